#pragma once

// The order file's text: the lines of one order, composed from the order values and the firm's
// settings. Pure: no window and no file is touched here.
//
//   TForm3::orderValues() --> ComposeOrderLines() --> WriteOrderFile() (orderfile.h) --> disk
//                                                      ReadOrderFileLines() --> TForm6's Memo1

#include "core/ordervalues.h"
#include "core/settings.h"

#include <QString>
#include <QStringList>

// The address that a kind of domain (ComboBox2's index, -1 for none) makes of the customer's name
// (Edit17) and city (Edit18); empty for no kind chosen.
QString DomainAddress(int domainKind, const QString &name, const QString &city, const Settings &settings);

// A text as it may stand in one line: each line break (CR LF, a lone CR, a lone LF) and each NUL
// becomes one blank, so that no text can end its line early or add a line of its own.
QString SingleLineText(const QString &text);

// Every line of the order file in order, without line ends: the customer, the company and the
// bill, the package, the extras and the footer. Each text of the order goes in as SingleLineText.
QStringList ComposeOrderLines(const OrderValues &order, const Settings &settings);
