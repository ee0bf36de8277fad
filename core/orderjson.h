#pragma once

// The order's values as JSON, under the keys of the "order" object of docs/order.schema.json:
// for the firm's machine-readable order and its importer, and for the draft of the form.

#include "core/ordervalues.h"

#include <QJsonObject>
#include <QString>

// Every value of OrderValues under stable keys: texts as typed, choices as the item's index (-1
// for none) and, for a reader, the item's text beside it ("package_name"); the five mailbox rows
// as a list of {user, password}.
QJsonObject OrderValuesJson(const OrderValues &order);

// The inverse; throws AppError naming the key for a missing key, a value of the wrong type or an
// index that names no item. The item texts are for readers and are not read back.
OrderValues OrderValuesFromJson(const QJsonObject &json);

// The texts of the order form's items, as its lists show them; empty for -1.
QString BillKindName(int billKind);
QString PackageName(int package);
