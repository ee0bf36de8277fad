#pragma once

// The order's values as JSON, under the keys of the "order" object of docs/order.schema.json:
// for the firm's machine-readable order and its importer, and for the draft of the form.

#include "core/ordervalues.h"
#include "core/settings.h"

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

// The version of the machine-readable order's keys (docs/order.schema.json): raised when a key
// changes its meaning or goes, so that an importer can refuse what it does not know.
inline constexpr int kOrderSchemaVersion = 1;

// What the order file gives the machine-readable order, under the schema's keys: "order" (the
// values), "web_address" (the address its lines name, empty for none) and "prices" (what the
// "Koszty" page shows for those values, as decimal texts with a dot, in złoty). Quantities are
// read with `decimalSeparator`, as the order form reads them.
QJsonObject OrderDataJson(const OrderValues &order, const Settings &settings, QChar decimalSeparator);
