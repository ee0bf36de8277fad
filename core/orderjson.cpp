/*
 * Turns an order's values into a JSON object and back, and builds the larger object that sets
 * those values beside the web address and the prices. Tables pair a JSON key with a pointer to a
 * member of OrderValues; writer and reader loop over the same tables, so a row added to one is
 * written and read without further code. The mailbox rows stand outside the tables and must be
 * changed in both functions. Reading throws at the first wrong value, so a caller gets a complete
 * order or none.
 */
#include "core/orderjson.h"

#include "core/errors.h"
#include "core/ordertext.h"
#include "core/prices.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>
#include <utility>

namespace {

// The keys of the texts, in the order of the form's pages.
const std::pair<const char *, QString OrderValues::*> kTexts[] = {
    {"first_name", &OrderValues::firstName},
    {"surname", &OrderValues::surname},
    {"street", &OrderValues::street},
    {"city", &OrderValues::city},
    {"phone", &OrderValues::phone},
    {"email", &OrderValues::email},
    {"company_name", &OrderValues::companyName},
    {"company_street", &OrderValues::companyStreet},
    {"company_city", &OrderValues::companyCity},
    {"company_phone", &OrderValues::companyPhone},
    {"regon", &OrderValues::regon},
    {"nip", &OrderValues::nip},
    {"address_name", &OrderValues::addressName},
    {"domain_city", &OrderValues::domainCity},
    {"extra_ftp", &OrderValues::extraFtp},
    {"extra_mailboxes", &OrderValues::extraMailboxes},
    {"extra_www", &OrderValues::extraWww},
    {"other_service", &OrderValues::otherService},
};

// The choices, each with the number of its items.
struct Choice {
    const char *key;
    int OrderValues::*value;
    // Exclusive upper bound of the index: 5 for "package" admits 0 to 4, and -1 for none. For the
    // bill kind and the package it has to equal the length of the name list below, or the reader
    // refuses an item that has a name or accepts one that has none.
    int items;
};
const Choice kChoices[] = {
    {"bill_kind", &OrderValues::billKind, 2},
    {"package", &OrderValues::package, 5},
    {"domain_kind", &OrderValues::domainKind, kDomainKinds},
};

const std::pair<const char *, bool OrderValues::*> kTicks[] = {
    {"consent", &OrderValues::consent},
    {"statistics", &OrderValues::statistics},
};

// Taken from the array's own size, so the loops follow a change of it; the error texts below say
// "five" in words and do not.
constexpr int kMailboxes = int(std::tuple_size_v<decltype(OrderValues::mailboxUser)>);

// The position in the list is the index kept in the order and written to JSON, so moving an item
// changes what stored numbers mean. New items belong at the end.
const QStringList &billNames()
{
    static const QStringList names{QStringLiteral("Faktura Vat"), QStringLiteral("Rachunek uproszczony")};
    return names;
}

const QStringList &packageNames()
{
    static const QStringList names{QStringLiteral("Pakiet 1"), QStringLiteral("Pakiet 2"), QStringLiteral("Pakiet 3"),
                                   QStringLiteral("Pakiet 4 - maxi"), QStringLiteral("Pakiet 5 - mini")};
    return names;
}

// The caller marks `expected` with QT_TRANSLATE_NOOP in the "OrderJson" context, because the
// lookup here sees only a variable and a text left unmarked would not be collected for
// translation.
[[noreturn]] void wrongKey(const QString &key, const char *expected)
{
    throw AppError(QCoreApplication::translate("OrderJson", "The order's key \"%1\" is missing or is not %2")
                       .arg(key, QCoreApplication::translate("OrderJson", expected)));
}

// A missing key yields an undefined value, which fails the type test like a value of another type.
// Without the test, toString() or toBool() would quietly turn it into an empty text or false.
QJsonValue valueOf(const QJsonObject &json, const QString &key, bool (QJsonValue::*is)() const, const char *expected)
{
    const QJsonValue value = json.value(key);
    if (!(value.*is)())
        wrongKey(key, expected);
    return value;
}

QString textOf(const QJsonObject &json, const QString &key)
{
    return valueOf(json, key, &QJsonValue::isString, QT_TRANSLATE_NOOP("OrderJson", "a text")).toString();
}

// Money as the firm's books take it: złoty with two decimals and a dot.
QString amount(double value)
{
    // QString::number ignores the locale, so 12.5 becomes "12.50" on a machine that writes a
    // decimal comma too.
    return QString::number(value, 'f', 2);
}

QJsonObject priceJson(const Price &price)
{
    return {{QStringLiteral("net"), amount(price.net)}, {QStringLiteral("gross"), amount(price.gross)}};
}

// The address the order file names: the domain's, or the maxi package's folder.
QString webAddress(const OrderValues &o, const Settings &s)
{
    // The package is looked at before the domain: with the maxi package the domain kind and city
    // have no effect on the address.
    if (o.package == kPackageMaxi)
        return QStringLiteral("www.") + s.HostingDomainA + QLatin1Char('/') + o.addressName;
    if (o.package == kPackageMini)
        return QString();
    return DomainAddress(o.domainKind, o.addressName, o.domainCity, s);
}

} // namespace

QString BillKindName(int billKind)
{
    // value() gives an empty text for an index outside the list, where operator[] would be out of
    // bounds; -1 depends on this.
    return billNames().value(billKind);
}

QString PackageName(int package)
{
    return packageNames().value(package);
}

QJsonObject OrderValuesJson(const OrderValues &order)
{
    QJsonObject json;
    for (const auto &[key, text] : kTexts)
        json.insert(QLatin1StringView(key), order.*text);
    // An unchosen item is written as -1 and not left out, because the reader treats a missing key
    // as an error.
    for (const Choice &choice : kChoices)
        json.insert(QLatin1StringView(choice.key), order.*choice.value);
    for (const auto &[key, tick] : kTicks)
        json.insert(QLatin1StringView(key), order.*tick);
    json.insert(QLatin1StringView("bill_kind_name"), BillKindName(order.billKind));
    json.insert(QLatin1StringView("package_name"), PackageName(order.package));
    QJsonArray mailboxes;
    // Empty rows are written too: the reader wants the full count, and a row's place tells which
    // mailbox it is.
    for (int k = 0; k < kMailboxes; ++k)
        mailboxes.append(QJsonObject{{QStringLiteral("user"), order.mailboxUser[k]},
                                     {QStringLiteral("password"), order.mailboxPassword[k]}});
    json.insert(QLatin1StringView("mailboxes"), mailboxes);
    return json;
}

OrderValues OrderValuesFromJson(const QJsonObject &json)
{
    OrderValues order;
    for (const auto &[key, text] : kTexts)
        order.*text = textOf(json, QLatin1StringView(key));
    for (const Choice &choice : kChoices) {
        const QString key = QLatin1StringView(choice.key);
        const double index = valueOf(json, key, &QJsonValue::isDouble, QT_TRANSLATE_NOOP("OrderJson", "an item's index")).toDouble();
        // JSON numbers arrive as doubles, so 2.0 passes and 1.5 does not. The range is tested
        // before the conversion, since turning a double such as 1e300 into an int is undefined.
        if (index != std::floor(index) || index < -1 || index >= choice.items)
            wrongKey(key, QT_TRANSLATE_NOOP("OrderJson", "an item's index"));
        order.*choice.value = int(index);
    }
    for (const auto &[key, tick] : kTicks)
        order.*tick = valueOf(json, QLatin1StringView(key), &QJsonValue::isBool, QT_TRANSLATE_NOOP("OrderJson", "true or false")).toBool();
    const QString listKey = QStringLiteral("mailboxes");
    const QJsonArray mailboxes =
        valueOf(json, listKey, &QJsonValue::isArray, QT_TRANSLATE_NOOP("OrderJson", "a list of five mailboxes")).toArray();
    // A longer list is refused as well; otherwise its extra rows would be lost without a word.
    if (mailboxes.size() != kMailboxes)
        wrongKey(listKey, QT_TRANSLATE_NOOP("OrderJson", "a list of five mailboxes"));
    for (int k = 0; k < kMailboxes; ++k) {
        // toObject() would make an empty object of anything else, and the error would then blame
        // the row's "user" key.
        if (!mailboxes[k].isObject())
            wrongKey(listKey, QT_TRANSLATE_NOOP("OrderJson", "a list of five mailboxes"));
        const QJsonObject row = mailboxes[k].toObject();
        // Names the row in the error, counted from 0: a bad password in the third row is reported
        // as "mailboxes[2].password".
        const QString at = listKey + QStringLiteral("[%1].").arg(k);
        const QString user = QStringLiteral("user"), password = QStringLiteral("password");
        if (!row.value(user).isString())
            wrongKey(at + user, QT_TRANSLATE_NOOP("OrderJson", "a text"));
        if (!row.value(password).isString())
            wrongKey(at + password, QT_TRANSLATE_NOOP("OrderJson", "a text"));
        order.mailboxUser[k] = row.value(user).toString();
        order.mailboxPassword[k] = row.value(password).toString();
    }
    return order;
}

QJsonObject OrderDataJson(const OrderValues &order, const Settings &settings, QChar decimalSeparator)
{
    // The separator serves only to read the typed quantities; the amounts below are written with a
    // dot whatever it is.
    const OrderPrices p = OrderPricesOf(order, decimalSeparator);
    const QJsonObject units{{QStringLiteral("ftp"), p.extraUnits[0]},
                            {QStringLiteral("mailboxes"), p.extraUnits[1]},
                            {QStringLiteral("www"), p.extraUnits[2]}};
    // Amounts go out as texts, since a JSON number would not keep the second decimal of "12.50".
    const QJsonObject prices{
        {QStringLiteral("price_list_version"), QLatin1StringView(kPriceListVersion)},
        {QStringLiteral("currency"), QStringLiteral("PLN")},
        {QStringLiteral("extra_units"), units},
        {QStringLiteral("domain_activation"), priceJson(p.domainActivation)},
        {QStringLiteral("domain_yearly"), priceJson(p.domainYearly)},
        {QStringLiteral("account_activation"), priceJson(p.account.activation)},
        {QStringLiteral("account_monthly"), priceJson(p.account.monthly)},
        {QStringLiteral("total_activation"), priceJson(p.totalActivation)},
        {QStringLiteral("total_monthly"), priceJson(p.totalMonthly)},
        {QStringLiteral("total_yearly"), priceJson(p.totalYearly)},
        {QStringLiteral("first_payment_gross"), amount(p.firstPayment)},
    };
    return {{QStringLiteral("order"), OrderValuesJson(order)},
            {QStringLiteral("web_address"), webAddress(order, settings)},
            {QStringLiteral("prices"), prices}};
}
