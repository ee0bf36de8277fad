/*
 * Checks that an order survives being written to its file and read back, that a damaged file is
 * refused at the right line, and that the JSON form gives back the same values. The file keeps
 * less than OrderValues does, so heldByFile() works out what should remain and the round trip
 * compares against that. Apart from an empty and a foreign text, the broken files are made from a
 * well-formed one, by cutting or replacing bytes or by exchanging lines through emptyWith().
 * Writing and reading use the same test settings, because the footer depends on them.
 */
#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/orderjson.h"
#include "core/orderread.h"
#include "core/ordertext.h"
#include "coretest.h"
#include "testsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(OrderValues)

namespace {

QByteArray written(const OrderValues &o)
{
    return OrderFileBytes(ComposeOrderLines(o, testSettings()));
}

// The values as the file holds them: texts on one line in the code page, and nothing of what
// the writer leaves out.
OrderValues heldByFile(OrderValues o)
{
    // Takes a text through the steps of writing and reading: one line first, then to the code page
    // and back, where a character it lacks becomes "?".
    const auto held = [](QString &text) { text = FromCodePage1250(ToCodePage1250(SingleLineText(text))); };
    for (QString *text : {&o.firstName, &o.surname, &o.street, &o.city, &o.phone, &o.email, &o.companyName,
                          &o.companyStreet, &o.companyCity, &o.companyPhone, &o.regon, &o.nip, &o.addressName,
                          &o.domainCity, &o.extraFtp, &o.extraMailboxes, &o.extraWww, &o.otherService})
        held(*text);
    // Anything but a VAT invoice, even no choice (-1), reads back as the simplified bill, and
    // REGON and NIP are dropped with it.
    if (o.billKind != kBillVat) {
        o.billKind = kBillSimplified;
        o.regon.clear();
        o.nip.clear();
    }
    // The domain kind is reset before the city is looked at, so a package without a domain line
    // loses its city too: package -1 with kind kDomainCity ends with kind -1 and an empty city.
    const bool domainWritten = o.package >= kPackage1 && o.package <= kPackage3;
    if (!domainWritten)
        o.domainKind = -1;
    if (o.domainKind != kDomainCity)
        o.domainCity.clear();
    if (o.package < 0 || o.package == kPackageMini)
        o.addressName.clear();
    // Mailbox rows by package index, 0 to 4: index 1 keeps three, so rows 3 and 4 are cleared
    // below. No package keeps none; that case is taken first because -1 must not index the array.
    const int rows = o.package < 0 ? 0 : std::array{5, 3, 2, 1, 1}[std::size_t(o.package)];
    for (int k = 0; k < 5; ++k) {
        held(o.mailboxUser[k]);
        held(o.mailboxPassword[k]);
        if (k >= rows) {
            o.mailboxUser[k].clear();
            o.mailboxPassword[k].clear();
        }
    }
    return o;
}

// Shows the values on a failure.
QByteArray shown(const OrderValues &o)
{
    return QJsonDocument(OrderValuesJson(o)).toJson();
}

// The lines of the empty order, with line `index` (0-based) replaced by `by` (none: removed).
QByteArray emptyWith(qsizetype index, const QStringList &by)
{
    QStringList lines = ComposeOrderLines(OrderValues{}, testSettings());
    // The old line goes first, then the new ones enter in order from its place on. Two lines for
    // one move all later lines down by one, which the expected line numbers in brokenFiles_data()
    // take into account.
    lines.remove(index);
    for (qsizetype i = 0; i < by.size(); ++i)
        lines.insert(index + i, by[i]);
    return OrderFileBytes(lines);
}

} // namespace

class TestOrderRead : public QObject {
    Q_OBJECT
private slots:
    // Reading what was written gives the values the file holds; writing them again, the bytes.
    void roundTrip_data()
    {
        QTest::addColumn<OrderValues>("order");
        QTest::newRow("empty") << OrderValues{};
        QTest::newRow("full order, hidden row filled") << fullOrder();

        OrderValues o;
        o.firstName = u(" Jan ");
        o.surname = u("Żółć  ");
        o.street = u("  ");
        o.city = u("98-300 Wieluń");
        o.companyName = u("Łódź \"ŚĆ\" Sp. z o.o.\t");
        o.phone = u("line\r\nbreak\rand\nnul\0x"); // one line in the file
        o.email = u("jan@example.pl 中"); // outside the code page: "?"
        QTest::newRow("Polish letters, untrimmed blanks, breaks, no code page") << o;

        o = {};
        o.billKind = kBillVat;
        o.regon = u("123456785");
        o.nip = u("");
        QTest::newRow("VAT invoice, empty NIP") << o;
        // o still holds the REGON from the row before, which gives this row something to drop.
        o.billKind = kBillSimplified;
        o.consent = true;
        QTest::newRow("simplified bill drops REGON and NIP") << o;
        o.billKind = -1;
        QTest::newRow("no bill chosen reads as simplified") << o;

        // Every package, none included, meets every domain kind with the name, city and mailbox
        // fields filled, so values that the package does not write must be gone after reading.
        for (int package = -1; package <= kPackageMini; ++package) {
            for (int kind = -1; kind < kDomainKinds; ++kind) {
                o = {};
                o.package = package;
                o.domainKind = kind;
                o.addressName = u("sklep-ą");
                o.domainCity = u("lodz");
                for (int k = 0; k < 5; ++k) {
                    o.mailboxUser[k] = QStringLiteral("u%1").arg(k + 1);
                    o.mailboxPassword[k] = QStringLiteral("p %1 ").arg(k + 1);
                }
                QTest::addRow("package %d, domain kind %d", package, kind) << o;
            }
        }

        o = {};
        o.package = kPackage1;
        o.domainKind = kDomainCity;
        QTest::newRow("city domain, empty name and city") << o;
        // The row is split at the first " Hasło: ", leading blank included. "Hasło: Hasło: a
        // Hasło: b Hasło: " thus gives the user "Hasło:" and the password "a Hasło: b Hasło: ".
        o.mailboxUser[0] = u("Hasło:");
        o.mailboxPassword[0] = u("a Hasło: b Hasło: ");
        o.mailboxUser[1] = u("");
        o.mailboxPassword[1] = u(" Hasło: ");
        QTest::newRow("passwords holding the label read back as typed") << o;

        o = {};
        o.extraFtp = u("10,5");
        o.statistics = true;
        o.extraMailboxes = u("abc");
        o.extraWww = u(" 5");
        o.otherService = u("Inne usługi: Banner reklamowy");
        QTest::newRow("extras as typed, other service holding its label") << o;
        // A blank is not empty: it has to read back as " ", while brokenFiles_data() expects the
        // same label with nothing after it to be refused.
        o.otherService = u(" ");
        QTest::newRow("other service of a blank") << o;
    }

    void roundTrip()
    {
        QFETCH(OrderValues, order);
        const QByteArray bytes = written(order);
        const OrderValues read = ReadOrderFile(bytes, testSettings());
        // The JSON comparison goes first since its failure prints both sides; operator== then
        // compares the values themselves, and the last step shows that what was read writes the
        // same file.
        QCOMPARE(shown(read), shown(heldByFile(order)));
        QVERIFY(read == heldByFile(order));
        QCOMPARE(written(read), bytes);
    }

    // The format cannot tell these from other values; what is read writes the same bytes.
    void ambiguousTextsReadAsTheFileShows()
    {
        OrderValues o;
        o.package = kPackage1;
        o.domainKind = kDomainCity;
        o.addressName = u("firma");
        o.domainCity = u("com"); // www.firma.com.pl: the address of the .com.pl kind
        o.mailboxUser[0] = u("jan Hasło: x"); // no mailbox name: the form's check marks it
        o.mailboxPassword[0] = u("tajne");
        const OrderValues read = ReadOrderFile(written(o), testSettings());
        QCOMPARE(read.domainKind, int(kDomainComPl));
        QCOMPARE(read.domainCity, QString());
        // The row holds "jan Hasło: x Hasło: tajne"; the first label ends the name, and all that
        // follows becomes the password.
        QCOMPARE(read.mailboxUser[0], u("jan"));
        QCOMPARE(read.mailboxPassword[0], u("x Hasło: tajne"));
        QCOMPARE(written(read), written(o));
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        // The expected number is the 1-based line where reading stops. For a cut file that is the
        // first line not there in full: cut before "Telefon", four lines remain and the fifth is
        // named.
        const QByteArray full = written(fullOrder());
        QTest::newRow("empty file") << QByteArray() << 1;
        QTest::newRow("another text") << QByteArray("Dear firm,\r\nplease host us.\r\n") << 1;
        QTest::newRow("cut in a line") << full.left(full.indexOf("Ulica") + 3) << 3;
        QTest::newRow("cut at a line end") << full.left(full.indexOf("Telefon")) << 5;
        QTest::newRow("cut in the footer") << full.left(full.indexOf("U W A G A")) << 38;
        QTest::newRow("a line missing") << emptyWith(2, {}) << 3;
        QTest::newRow("lines out of place") << emptyWith(0, {u("Nazwisko: "), u("Imię: ")}) << 1;
        QTest::newRow("LF line ends") << QByteArray(full).replace("\r\n", "\n") << 1;
        QTest::newRow("a lone CR") << QByteArray(full).replace("Polna", "P\rolna") << 10;
        QTest::newRow("no line end at the end") << full.chopped(2) << 41;
        QTest::newRow("a byte the code page lacks") << QByteArray(full).replace("Ulica: ", "Ulica: \x81") << 3;
        QTest::newRow("a NUL") << emptyWith(4, {u("Telefon: 1")}).replace("1", QByteArray(1, '\0')) << 5;
        QTest::newRow("no such bill") << emptyWith(12, {u("Rodzaj rachunku: Paragon")}) << 13;
        QTest::newRow("VAT invoice without NIP") << emptyWith(12, {u("Rodzaj rachunku: Faktura VAT"), u("REGON: 1")}) << 15;
        QTest::newRow("no consent line") << emptyWith(13, {u("Zgoda.")}) << 14;
        QTest::newRow("no such package") << emptyWith(15, {u("Specyfikacja zamówienia:"), u("Rodzaj pakietu: Pakiet 9")}) << 17;
        QTest::newRow("no such domain")
            << emptyWith(15, {u("Specyfikacja zamówienia:"), u("Rodzaj pakietu: Pakiet 3"), u("Nazwa użytkownika/firmy: a"),
                              u("Rodzaj domeny: www.b.pl"), u("1 e-mail: x Hasło: y"), u("2 e-mail: x Hasło: y")})
            << 19;
        QTest::newRow("maxi on another domain")
            << emptyWith(15, {u("Specyfikacja zamówienia:"), u("Rodzaj pakietu: Pakiet 4"), u("Adres www: www.inna.test/a"),
                              u("1 e-mail: x Hasło: y")})
            << 18;
        QTest::newRow("a mailbox row missing")
            << emptyWith(15, {u("Specyfikacja zamówienia:"), u("Rodzaj pakietu: Pakiet 5"), u("Pojemność dla serwera FTP: ")}) << 18;
        QTest::newRow("a mailbox row without its password")
            << emptyWith(15, {u("Specyfikacja zamówienia:"), u("Rodzaj pakietu: Pakiet 5"), u("1 e-mail: x Haslo: y")}) << 18;
        QTest::newRow("statistics neither TAK nor NIE") << emptyWith(17, {u("Statystyka wejść na strony: tak")}) << 18;
        QTest::newRow("other service empty") << emptyWith(19, {u("Dodatkowa pojemność dla serwera WWW: "), u("Inne usługi: ")}) << 21;
        QTest::newRow("footer of other settings") << QByteArray(full).replace("biuro@valdor.test", "biuro@inna.test") << 33;
        QTest::newRow("text after the end") << full + "P.S.\r\n" << 42;
        QTest::newRow("a blank line after the end") << full + "\r\n" << 42;
    }

    void brokenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        try {
            ReadOrderFile(bytes, testSettings());
            QFAIL("read as an order file");
        } catch (const OrderFileFormatError &e) {
            QCOMPARE(e.line(), line);
            QVERIFY2(e.message().startsWith(QStringLiteral("line %1: ").arg(line)), qPrintable(e.message()));
            // The full order holds "tajne" as a mailbox password, and a message that quoted the
            // wrong part of the file would carry it out.
            QVERIFY2(!e.message().contains(u("tajne")), "a password in the message");
        }
    }

    // The JSON of the values gives them back, hidden values and all.
    void jsonRoundTrip()
    {
        OrderValues o = fullOrder();
        o.billKind = -1;
        // The full order's package shows three mailboxes, so the fifth is hidden. The file would
        // drop it; the JSON must keep it.
        o.mailboxUser[4] = u("ukryty \"5\"");
        const QJsonObject json = OrderValuesJson(o);
        QVERIFY(OrderValuesFromJson(json) == o);
        QVERIFY(OrderValuesFromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()) == o);
        QCOMPARE(json.value(u("package")).toInt(), 1);
        QCOMPARE(json.value(u("package_name")).toString(), u("Pakiet 2"));
        QCOMPARE(json.value(u("bill_kind_name")).toString(), QString());
        QCOMPARE(json.value(u("mailboxes")).toArray().size(), 5);
        QCOMPARE(json.value(u("mailboxes"))[1].toObject().value(u("password")).toString(), u("tajne"));
    }

    void jsonErrorsNameTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is left out
        QTest::addColumn<QString>("named");
        QTest::newRow("missing text") << u("surname") << QJsonValue(QJsonValue::Undefined) << u("surname");
        QTest::newRow("number for a text") << u("nip") << QJsonValue(832) << u("nip");
        QTest::newRow("text for an index") << u("package") << QJsonValue(u("Pakiet 2")) << u("package");
        QTest::newRow("index beyond the items") << u("domain_kind") << QJsonValue(8) << u("domain_kind");
        // -1 stands for no choice and is valid, so -2 is the first index below the range.
        QTest::newRow("index below none") << u("bill_kind") << QJsonValue(-2) << u("bill_kind");
        QTest::newRow("fraction for an index") << u("package") << QJsonValue(1.5) << u("package");
        QTest::newRow("text for a tick") << u("consent") << QJsonValue(u("true")) << u("consent");
        // The numbers are no mailbox objects either, but the error has to name the whole list, not
        // "mailboxes[0]": the count is judged before the rows.
        QTest::newRow("four mailboxes") << u("mailboxes") << QJsonValue(QJsonArray{1, 2, 3, 4}) << u("mailboxes");
        QJsonArray rows = OrderValuesJson({}).value(u("mailboxes")).toArray();
        rows[2] = QJsonObject{{u("user"), u("a")}};
        QTest::newRow("a row without password") << u("mailboxes") << QJsonValue(rows) << u("mailboxes[2].password");
    }

    void jsonErrorsNameTheKey()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, named);
        QJsonObject json = OrderValuesJson(fullOrder());
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        try {
            OrderValuesFromJson(json);
            QFAIL("read");
        } catch (const AppError &e) {
            // The quotes make the match exact: "package_name" in a message would not pass for
            // "package".
            QVERIFY2(e.message().contains(QLatin1Char('"') + named + QLatin1Char('"')), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestOrderRead)
#include "tst_orderread.moc"
