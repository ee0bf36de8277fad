/*
 * Holds the price tables and works out an order's prices from its values. OrderPricesOf reads the
 * three extra quantities, looks up the domain and the package, and adds up the totals. A lookup
 * with an index outside its table, such as -1 for no choice, gives nothing, which the sums take as
 * a price of zero. MailboxRows also decides how many mailbox lines the order file has, for writing
 * and for reading.
 */
#include "core/prices.h"

#include "core/errors.h"
#include "core/numbertext.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

// Net, then gross, in the order of PackageItem. Gross is stored, not computed, so both change
// together; each row is net plus 22 percent, as 20 to 24.4.
constexpr std::array<Price, 5> kPackages{{{200, 244}, {100, 122}, {50, 61}, {20, 24.4}, {12, 14.64}}};
// In the order of DomainItem: the first three kinds cost money, the firm's own domains nothing.
constexpr std::array<Price, kDomainKinds> kDomains{{{300, 366}, {150, 183}, {50, 61}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
// No entry may exceed 5, the size of the mailbox arrays in OrderValues.
constexpr std::array<int, 5> kMailboxRows{5, 3, 2, 1, 1};

// The monthly surcharge is a 32-bit integer: units x 10 must fit.
constexpr double kMaxUnits = std::numeric_limits<qint32>::max() / 10;

} // namespace

std::optional<Price> PackagePrice(int index)
{
    // The test for a negative index must come before the cast, which would turn -1 into a huge
    // position.
    if (index < 0 || index >= int(kPackages.size()))
        return std::nullopt;
    return kPackages[std::size_t(index)];
}

std::optional<Price> DomainPrice(int index)
{
    if (index < 0 || index >= int(kDomains.size()))
        return std::nullopt;
    return kDomains[std::size_t(index)];
}

std::optional<int> MailboxRows(int package)
{
    if (package < 0 || package >= int(kMailboxRows.size()))
        return std::nullopt;
    return kMailboxRows[std::size_t(package)];
}

int ReadQuantity(const QString &text, QChar decimalSeparator)
{
    if (text.isEmpty())
        return 0;
    const double value = ReadAmount(text, decimalSeparator);
    const double units = std::trunc(value);
    // The sign is tested before truncation, since -0.5 would truncate to zero and pass. 2.9 counts
    // as 2 units, and the largest count is 214748364.
    if (value < 0 || units > kMaxUnits)
        throw EConvertError(QCoreApplication::translate("Prices", "'%1' is not a valid quantity").arg(text));
    return int(units);
}

AccountPrices AccountPricesOf(int package, const std::array<int, 3> &extraUnits, bool statistics)
{
    // The package's price counts both as activation and as the monthly fee. Without a package both
    // start at zero, and extras are still added.
    const Price base = PackagePrice(package).value_or(Price{});
    AccountPrices prices{base, base};
    for (const int units : extraUnits) {
        if (units < 1)
            continue;
        // Activation is charged once for each extra, the monthly fee for each unit: 3 units add
        // one activation and three monthly fees.
        prices.activation.net += kExtraActivation.net;
        prices.activation.gross += kExtraActivation.gross;
        prices.monthly.net += units * kExtraMonthlyPerUnit.net;
        prices.monthly.gross += units * kExtraMonthlyPerUnit.gross;
    }
    // Statistics add an activation fee but no monthly one.
    if (statistics) {
        prices.activation.net += kExtraActivation.net;
        prices.activation.gross += kExtraActivation.gross;
    }
    return prices;
}

OrderPrices OrderPricesOf(const OrderValues &order, QChar decimalSeparator)
{
    OrderPrices p;
    const std::array<const QString *, 3> extras{&order.extraFtp, &order.extraMailboxes, &order.extraWww};
    for (std::size_t k = 0; k < extras.size(); ++k) {
        try {
            p.extraUnits[k] = ReadQuantity(*extras[k], decimalSeparator);
        } catch (const EConvertError &) {
            // A quantity that cannot be read counts as none, so the other prices still come out.
            p.extraUnits[k] = 0;
        }
    }
    p.domainActivation = p.domainYearly = DomainPrice(order.domainKind).value_or(Price{});
    p.account = AccountPricesOf(order.package, p.extraUnits, order.statistics);
    const auto sum = [](Price a, Price b) { return Price{a.net + b.net, a.gross + b.gross}; };
    p.totalActivation = sum(p.domainActivation, p.account.activation);
    p.totalMonthly = p.account.monthly;
    p.totalYearly = sum(p.domainYearly, p.account.monthly);
    // Gross only. Package index 0 with a .pl domain and no extras: activation 366 + 244 = 610,
    // plus 244 for the month, gives 854.
    p.firstPayment = p.totalActivation.gross + p.totalMonthly.gross;
    return p;
}
