#pragma once

// The order file read back into the order's values: the exact inverse of the writer, for the
// firm's machine-readable order and its importer, and for opening a saved order again.
//
//   disk --> ReadOrderFileBytes() (orderfile.h) --> ReadOrderFile() --> OrderValues

#include "core/errors.h"
#include "core/ordervalues.h"
#include "core/settings.h"

#include <QByteArray>

// The order's values from the bytes of an order file (code page 1250, as WriteOrderFile makes
// it): the exact inverse of ComposeOrderLines + OrderFileBytes. What the file leaves out reads as
// empty (-1 for a choice): REGON and NIP of a simplified bill, the mailbox rows after the
// package's, the city unless the domain lies under one, the domain kind of packages 4 and 5.
// "Rachunek uproszczony" reads as kBillSimplified, which no choice of a bill writes too.
//  - A mailbox line is split at its first " Hasło: ": a password may hold that text and reads
//    back as typed; a user name cannot (the form's check takes letters, digits and . _ - only).
//  - A domain address that a kind without the city's name also makes (the city "com" beside
//    ".com.pl") reads as that kind: the address is the same.
// Throws OrderFileFormatError naming the first line (1-based) that the writer would not have
// written so: another text, a cut file, a line missing or out of place, a line end other than
// CR LF, bytes that are not code page 1250 text, a footer of other settings. Nothing is guessed:
// writing the values read gives the same bytes again.
OrderValues ReadOrderFile(const QByteArray &bytes, const Settings &settings);
