#pragma once

#include "core/ordervalues.h"

#include <QChar>
#include <QString>
#include <array>
#include <optional>

// The firm's price list and what the customer's choices cost. Plain values, no window: the order
// form writes the results into its price boxes.
//
// Every fixed price is stored net and gross (22 % VAT) and never derived one from the other; the
// activation surcharge of an extra is the one exception to the 1.22 ratio (92.4, not 85.4).

struct Price {
    double net = 0;
    double gross = 0;
};

// Package by item (PackageItem, "Pakiet 1" .. "Pakiet 5 - mini"): activation fee = monthly fee.
std::optional<Price> PackagePrice(int index);

// Kind of domain by item (DomainItem): activation fee = yearly fee.
std::optional<Price> DomainPrice(int index);

inline constexpr Price kExtraActivation{70, 92.4};
inline constexpr Price kExtraMonthlyPerUnit{10, 12.2};

// How many mailbox rows (1..5) a package shows and the order file lists; nullopt for no package.
std::optional<int> MailboxRows(int package);

// The units of an extra as typed: the whole part of its number. Empty text orders nothing (0).
// Refuses, with the standard error text, a text that is not a number, a negative quantity and one
// whose monthly surcharge (units x 10) would not fit a signed 32-bit integer.
int ReadQuantity(const QString &text, QChar decimalSeparator);

// The account's prices for the choices as they stand: the package's prices (none chosen: 0) plus,
// for every extra with at least one unit, its activation surcharge once and units x its monthly
// surcharge, plus the statistics' activation surcharge while ticked.
struct AccountPrices {
    Price activation;
    Price monthly;
};
AccountPrices AccountPricesOf(int package, const std::array<int, 3> &extraUnits, bool statistics);

// The price list above, as the firm's machine-readable order names it: a new one with every
// change of a price, so that the firm knows which prices the customer saw.
inline constexpr char kPriceListVersion[] = "1";

// Everything the order form's "Koszty" page shows for an order once "Oblicz wszystko" has run:
// the domain's and the account's prices for the choices, and the totals.
struct OrderPrices {
    std::array<int, 3> extraUnits{}; // FTP, mailboxes, WWW; a refused quantity orders nothing
    Price domainActivation;          // Edit19, Edit23
    Price domainYearly;              // Edit20, Edit24
    AccountPrices account;           // Edit21, Edit25; Edit22, Edit26
    Price totalActivation;           // Edit27, Edit30: the domain's and the account's activation
    Price totalMonthly;              // Edit28, Edit31: the account's monthly fee
    Price totalYearly;               // Edit29, Edit32: the domain's yearly fee and one monthly fee
    double firstPayment = 0;         // Edit33: activation and monthly fee, gross
};
OrderPrices OrderPricesOf(const OrderValues &order, QChar decimalSeparator);
