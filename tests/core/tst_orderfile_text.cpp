/*
 * Feeds filled-in order values to the composer and compares the text lines, then checks the code
 * page 1250 bytes made from those lines and the lines split back out of such bytes. A hand-written
 * list of the 32 lines of an untouched order is the shared base: most expected results are that
 * list with single lines replaced or extended. The cases are independent and leave no state
 * behind, and nothing touches the disk since lines and bytes are passed in memory. Expected texts
 * are literals, so a change to the wording, the test settings or the line order has to be repeated
 * here.
 */
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "coretest.h"
#include "testsettings.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#include <algorithm>

// Lets an OrderValues be a column type in the data tables and be fetched back by QFETCH. The macro
// has to stand outside any namespace and ahead of the first addColumn that names the type.
Q_DECLARE_METATYPE(OrderValues)

namespace {

// What an order form in which nothing was typed or chosen gives.
QStringList emptyOrderLines()
{
    // Positions in this list are used as numbers further down: 0 to 5 for the customer, 15 for the
    // heading of the specification, 16 to 19 for the extras, 21 for the row of stars. A line added
    // or removed here shifts all those after it. Labels without a value keep their trailing blank.
    return {
        u("Imię: "),
        u("Nazwisko: "),
        u("Ulica: "),
        u("Miasto: "),
        u("Telefon: "),
        u("e-mail: "),
        u(""),
        u("Dane firmy:"),
        u("Nazwa firmy: "),
        u("Ulica: "),
        u("Miasto: "),
        u("Telefon: "),
        u("Rodzaj rachunku: Rachunek uproszczony"),
        u("Nie wyrażam zgody na wystawienie faktury VAT bez podpisu odbiorcy."),
        u(""),
        u("Specyfikacja zamówienia:"),
        u("Pojemność dla serwera FTP: "),
        u("Statystyka wejść na strony: NIE"),
        u("Dodatkowa ilość kont e-mail: "),
        u("Dodatkowa pojemność dla serwera WWW: "),
        u(""),
        u("* * * * * * * * * * * * * * * * * * * * * * * * * * * * * "),
        u("Powyższy formularz należy wysłać za pomocą poczty elektronicznej"),
        u("na adres biuro@valdor.test lub za pomocą zwykłej poczty na adres:"),
        u("Valdor S.C."),
        u("ul. Testowa 1"),
        u("00-001 Łódź"),
        u(""),
        u("U W A G A!!!"),
        u("Powyższy adres nie jest jednoznaczny z adresem lokalizacji serwera"),
        u(""),
        u("--- END OF MESSAGE ---"),
    };
}

// The empty order's lines with the first line equal to `line` replaced by `by`.
QStringList emptyOrderWith(const QString &line, const QStringList &by)
{
    // Works on a fresh copy of the base. Some texts occur twice in it, such as "Ulica: " and
    // "Telefon: ", and the search stops at the customer's one, so the company's lines cannot be
    // replaced through this helper.
    QStringList lines = emptyOrderLines();
    const qsizetype at = lines.indexOf(line);
    // A text that is not in the base gives -1 and stops a debug build here, before it is used as a
    // position.
    Q_ASSERT(at >= 0);
    // The matched line itself goes, so a caller that only wants to add lines after it must repeat
    // it as the first element of `by`. With the bill line at 12 and three replacements, the new
    // lines land at 12, 13 and 14 and the consent line moves from 13 to 15.
    lines.remove(at);
    for (qsizetype i = 0; i < by.size(); ++i)
        lines.insert(at + i, by[i]);
    return lines;
}

// An order with every mailbox row filled, so that a package writing a wrong row shows.
OrderValues withPackage(int package)
{
    OrderValues o;
    o.package = package;
    o.domainKind = 0;
    o.addressName = QStringLiteral("firma");
    for (int k = 0; k < 5; ++k) {
        o.mailboxUser[k] = QStringLiteral("u%1").arg(k + 1);
        o.mailboxPassword[k] = QStringLiteral("p%1").arg(k + 1);
    }
    return o;
}

// Expected rows for withPackage(), which numbers its users and passwords from 1 in the same way.
// One arg() call fills all three %1 marks, so row 2 reads "2 e-mail: u2 Hasło: p2".
QStringList mailboxLines(int count)
{
    QStringList lines;
    for (int k = 1; k <= count; ++k)
        lines << u("%1 e-mail: u%1 Hasło: p%1").arg(k);
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test; one whose name ends in _data only fills the table for
// its namesake, which then runs once per row.
class TestOrderText : public QObject {
    Q_OBJECT
private slots:
    void emptyOrderIsTheBaseLines()
    {
        const QStringList lines = ComposeOrderLines(OrderValues{}, testSettings());
        QCOMPARE(lines, emptyOrderLines());
        QCOMPARE(lines.size(), 32);
        QCOMPARE(lines[4].size(), 9); // "Telefon: " keeps its blank
        // 29 stars, each followed by a blank, the last one included: 29 * 2 = 58.
        QCOMPARE(lines[21].size(), 58);
    }

    void compose_data()
    {
        QTest::addColumn<OrderValues>("order");
        QTest::addColumn<QStringList>("expected");
        const QString heading = u("Specyfikacja zamówienia:");
        const QString simplified = u("Rodzaj rachunku: Rachunek uproszczony");

        // One variable is reused for several rows. Each row keeps its own copy of the value
        // streamed into it, so later changes do not reach rows already added.
        OrderValues o;
        o.firstName = u(" Jan ");
        o.surname = u("Żółć");
        o.street = u("Długa 1");
        o.city = u("98-300 Wieluń");
        o.phone = u("123");
        o.email = u("jan@example.pl");
        QStringList customer = emptyOrderLines();
        customer.replace(0, u("Imię:  Jan "));
        customer.replace(1, u("Nazwisko: Żółć"));
        customer.replace(2, u("Ulica: Długa 1"));
        customer.replace(3, u("Miasto: 98-300 Wieluń"));
        customer.replace(4, u("Telefon: 123"));
        customer.replace(5, u("e-mail: jan@example.pl"));
        QTest::newRow("customer texts as typed, untrimmed") << o << customer;

        o = {};
        o.billKind = 0;
        o.regon = u("123456785");
        o.nip = u("832-000-00-00");
        QTest::newRow("VAT invoice adds REGON and NIP")
            << o << emptyOrderWith(simplified, {u("Rodzaj rachunku: Faktura VAT"), u("REGON: 123456785"),
                                                u("NIP: 832-000-00-00")});
        // REGON and NIP are still set from the row above; only the bill kind changes. Their
        // absence from the expected lines therefore shows that the kind decides, not whether the
        // fields are empty.
        o.billKind = 1;
        o.consent = true;
        QTest::newRow("simplified bill drops REGON and NIP, consent still written")
            << o << emptyOrderWith(u("Nie wyrażam zgody na wystawienie faktury VAT bez podpisu odbiorcy."),
                                   {u("Wyrażam zgodę na wystawienie faktury VAT bez podpisu odbiorcy.")});

        QTest::newRow("Pakiet 1: name, domain, five mailboxes")
            << withPackage(0)
            << emptyOrderWith(heading, QStringList{heading, u("Rodzaj pakietu: Pakiet 1"),
                                                         u("Nazwa użytkownika/firmy: firma"),
                                                         u("Rodzaj domeny: www.firma.pl")}
                                                 + mailboxLines(5));
        // All five mailboxes are filled in, so u4 and u5 would show up here if the package wrote
        // more than its three rows.
        QTest::newRow("Pakiet 2: name, domain, three mailboxes")
            << withPackage(1)
            << emptyOrderWith(heading, QStringList{heading, u("Rodzaj pakietu: Pakiet 2"),
                                                         u("Nazwa użytkownika/firmy: firma"),
                                                         u("Rodzaj domeny: www.firma.pl")}
                                                 + mailboxLines(3));
        QTest::newRow("Pakiet 3: name, domain, two mailboxes")
            << withPackage(2)
            << emptyOrderWith(heading, QStringList{heading, u("Rodzaj pakietu: Pakiet 3"),
                                                         u("Nazwa użytkownika/firmy: firma"),
                                                         u("Rodzaj domeny: www.firma.pl")}
                                                 + mailboxLines(2));
        QTest::newRow("Pakiet 4: first hosting domain whatever kind is chosen, one mailbox")
            << withPackage(3)
            << emptyOrderWith(heading, QStringList{heading, u("Rodzaj pakietu: Pakiet 4"),
                                                         u("Adres www: www.valdor.test/firma")}
                                                 + mailboxLines(1));
        QTest::newRow("Pakiet 5: one mailbox only")
            << withPackage(4)
            << emptyOrderWith(heading,
                              QStringList{heading, u("Rodzaj pakietu: Pakiet 5")} + mailboxLines(1));

        // Only the package is set. With no domain kind chosen the line stops after its label, and
        // the mailbox rows are written even though users and passwords are empty.
        o = {};
        o.package = 0;
        QTest::newRow("Pakiet 1 with empty rows still writes five mailbox lines")
            << o << emptyOrderWith(heading, {heading, u("Rodzaj pakietu: Pakiet 1"),
                                                   u("Nazwa użytkownika/firmy: "), u("Rodzaj domeny: "),
                                                   u("1 e-mail:  Hasło: "), u("2 e-mail:  Hasło: "),
                                                   u("3 e-mail:  Hasło: "), u("4 e-mail:  Hasło: "),
                                                   u("5 e-mail:  Hasło: ")});

        // No package is chosen, so nothing is inserted after the heading and the base positions 16
        // to 19 still hold.
        o = {};
        o.extraFtp = u("10");
        o.statistics = true;
        o.extraMailboxes = u("2");
        o.extraWww = u("5");
        QStringList extras = emptyOrderLines();
        extras.replace(16, u("Pojemność dla serwera FTP: 10"));
        extras.replace(17, u("Statystyka wejść na strony: TAK"));
        extras.replace(18, u("Dodatkowa ilość kont e-mail: 2"));
        extras.replace(19, u("Dodatkowa pojemność dla serwera WWW: 5"));
        QTest::newRow("extras and statistics") << o << extras;

        o = {};
        o.otherService = u("Powiadamianie o poczcie na telefon GSM");
        // Passed as the line to find and again as the first replacement, as the helper removes
        // what it finds; the new line then follows it.
        const QString www = u("Dodatkowa pojemność dla serwera WWW: ");
        QTest::newRow("other service closes block D")
            << o << emptyOrderWith(www, {www, u("Inne usługi: Powiadamianie o poczcie na telefon GSM")});
    }

    void compose()
    {
        QFETCH(OrderValues, order);
        QFETCH(QStringList, expected);
        QCOMPARE(ComposeOrderLines(order, testSettings()), expected);
    }

    void domainLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none chosen") << -1 << "lodz" << "Rodzaj domeny: ";
        QTest::newRow("0 own .pl") << 0 << "lodz" << "Rodzaj domeny: www.sklep.pl";
        QTest::newRow("1 own .com.pl") << 1 << "lodz" << "Rodzaj domeny: www.sklep.com.pl";
        QTest::newRow("2 regional") << 2 << "lodz" << "Rodzaj domeny: www.sklep.lodz.pl";
        // An empty city is not caught or skipped: the two dots around it remain side by side.
        QTest::newRow("2 regional, empty city") << 2 << "" << "Rodzaj domeny: www.sklep..pl";
        QTest::newRow("3 hosting A") << 3 << "lodz" << "Rodzaj domeny: www.sklep.valdor.test";
        QTest::newRow("4 hosting B") << 4 << "lodz" << "Rodzaj domeny: www.sklep.valdor-net.test";
        // The city "lodz" is given in this row too but does not appear; among these kinds only 2
        // uses it.
        QTest::newRow("5 regional domain") << 5 << "lodz" << "Rodzaj domeny: www.sklep.miasto.test";
        QTest::newRow("6 folder on A") << 6 << "lodz" << "Rodzaj domeny: www.valdor.test/sklep";
        QTest::newRow("7 folder on B") << 7 << "lodz" << "Rodzaj domeny: www.valdor-net.test/sklep";
    }

    void domainLine()
    {
        QFETCH(int, kind);
        QFETCH(QString, city);
        QFETCH(QString, expected);
        OrderValues o;
        // Pakiet 2, one of the packages that write the chosen domain. Pakiet 4 and 5 would have no
        // such line to look at.
        o.package = 1;
        o.domainKind = kind;
        o.addressName = QStringLiteral("sklep");
        o.domainCity = city;
        const QStringList lines = ComposeOrderLines(o, testSettings());
        // The heading is at 15, so the package is at 16, the user's name at 17 and the domain at
        // 18. value() gives an empty string when the list is too short, which fails the comparison
        // instead of stopping the program.
        QCOMPARE(lines.value(18), expected);
    }

    // The example words give back the order form's item texts.
    void examplesGiveTheItemTexts()
    {
        const Settings s = testSettings();
        QCOMPARE(DomainAddress(2, u("firma"), u("miasto"), s), u("www.firma.miasto.pl"));
        QCOMPARE(DomainAddress(7, u("firma"), u("miasto"), s), u("www.valdor-net.test/firma"));
    }

    void codePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ż is 0xBF") << u("ż") << QByteArray("\xBF");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ASCII as it is") << u("MAIL FROM:<zaneta@example.pl>\x7f") << QByteArray("MAIL FROM:<zaneta@example.pl>\x7f");
        QTest::newRow("one letter at the end of ASCII") << u("RCPT TO:<zamowienia@valdor.example>ł")
                                                        << QByteArray("RCPT TO:<zamowienia@valdor.example>\xB3");
        QTest::newRow("Polish letters") << u("ąęłńóśźćĄĘŁŃÓŚŹŻĆ")
                                        << QByteArray("\xB9\xEA\xB3\xF1\xF3\x9C\x9F\xE6\xA5\xCA\xA3\xD1\xD3\x8C\x8F\xAF\xC6");
        QTest::newRow("euro sign") << u("€") << QByteArray("\x80");
        QTest::newRow("missing letter becomes ?") << u("a中b") << QByteArray("a?b");
        QTest::newRow("surrogate pair is one ?") << u("a😀b") << QByteArray("a?b");
        QTest::newRow("control SUB stays itself") << u("a\x1a") << QByteArray("a\x1a");
        // Five bytes have no character in the code page; the codec would pass these controls
        // through as them.
        QTest::newRow("controls on the code page's holes become ?")
            << QString::fromUtf16(u"a\u0081\u0083\u0088\u0090\u0098b") << QByteArray("a?????b");
    }

    void codePage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToCodePage1250(text), bytes);
    }

    // The conversion agrees with the system's codec for every byte and every character, but
    // that a character the code page lacks, or one on its holes, becomes "?".
    void codePageAgreesWithTheCodec()
    {
        // The array starts uninitialized and the loop sets all 256 bytes. The counter is an int
        // because a char could not reach 256 to end it.
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = static_cast<char>(b);
        QCOMPARE(FromCodePage1250(all), QStringDecoder("windows-1250").decode(all));

        const QByteArray holes("\x81\x83\x88\x90\x98");
        // A 32-bit counter is needed: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
        // not end.
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            // Half of a surrogate pair is no character by itself; pairs and stray halves are
            // checked after the loop.
            if (QChar::isSurrogate(c))
                continue;
            const QString text(QChar(static_cast<char16_t>(c)));
            // Made anew for each character, since an encoder keeps its error state and one missing
            // letter would mark those after it as failed.
            QStringEncoder codec("windows-1250");
            QByteArray expected = codec.encode(text);
            // The hole check is needed beside the error check: the codec turns U+0081 into the
            // single byte 0x81 without reporting an error, while the conversion must give "?".
            if (codec.hasError() || expected.size() != 1 || holes.contains(expected[0]))
                expected = "?";
            // A plain comparison, so that the message is built only on a mismatch and not for each
            // of some 63,000 characters. It names the character, for example U+0105.
            if (ToCodePage1250(text) != expected)
                QFAIL(qPrintable(QString("U+%1").arg(uint(c), 4, 16, QChar('0'))));
        }
        QCOMPARE(ToCodePage1250(u("\U0001F600\U0001F600")), QByteArray("??"));
        // A high half and a low half with a letter between them do not form a pair, so each
        // becomes its own "?".
        QCOMPARE(ToCodePage1250(QString(QChar(0xD800)) + "a" + QChar(0xDC00)), QByteArray("?a?"));
    }

    void fileBytesEndEveryLineWithCrLf()
    {
        const QByteArray bytes = OrderFileBytes(ComposeOrderLines(OrderValues{}, testSettings()));
        QVERIFY(bytes.startsWith("Imi\xEA: \r\nNazwisko: \r\n")); // no byte-order mark
        QVERIFY(bytes.endsWith("\r\n\r\n--- END OF MESSAGE ---\r\n"));
        // The three equal counts belong together: 32 pairs, 32 LF and 32 CR leave no room for a CR
        // or LF outside a pair.
        QCOMPARE(bytes.count("\r\n"), 32);
        QCOMPARE(bytes.count('\n'), 32);
        QCOMPARE(bytes.count('\r'), 32);
    }

    // A text with a line break or a NUL stays in its own line: each break is one blank, and the
    // file has as many lines as without it.
    void textsStayInTheirLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("CR LF: a forged line") << u("Jan\r\nRodzaj rachunku: Faktura VAT")
                                              << u("Jan Rodzaj rachunku: Faktura VAT");
        QTest::newRow("lone LF") << u("a\nb") << u("a b");
        QTest::newRow("lone CR") << u("a\rb") << u("a b");
        // Only CR directly followed by LF counts as one break. Here the first CR gives one blank
        // and the CR LF after it another; in LF CR the two are separate breaks as well.
        QTest::newRow("CR CR LF") << u("a\r\r\nb") << u("a  b");
        QTest::newRow("LF CR") << u("a\n\rb") << u("a  b");
        // The length is passed explicitly because a search for the terminator would end the string
        // at the NUL.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << u("a b");
        QTest::newRow("breaks only") << u("\r\n\r\n") << u("  ");
        QTest::newRow("other controls kept") << u("a\tb\x0b\x0c") << u("a\tb\x0b\x0c");
    }

    void textsStayInTheirLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        OrderValues o;
        // These three choices open the lines the text is to reach: the VAT bill writes NIP, the
        // first package writes all five mailbox rows, and the city kind writes the city.
        o.billKind = kBillVat;
        o.package = kPackage1;
        o.domainKind = kDomainCity;
        // Taken while the texts are still empty, as the measure for the line count below.
        const QStringList before = ComposeOrderLines(o, testSettings());
        o.firstName = o.nip = o.domainCity = o.mailboxPassword[4] = o.extraWww = o.otherService = text;

        const QStringList lines = ComposeOrderLines(o, testSettings());
        QCOMPARE(lines.size(), before.size() + 1); // the other service's line
        QCOMPARE(lines[0], u("Imię: ") + line);
        // REGON comes right after the bill line and NIP after that, hence + 2. The search wants
        // the whole line, so a first name containing the same words is not mistaken for it.
        QCOMPARE(lines[lines.indexOf(u("Rodzaj rachunku: Faktura VAT")) + 2], u("NIP: ") + line);
        // The address name was left empty, which gives the two dots before the city.
        QVERIFY(lines.contains(u("Rodzaj domeny: www..") + line + u(".pl")));
        QVERIFY(lines.contains(u("5 e-mail:  Hasło: ") + line));
        QVERIFY(lines.contains(u("Dodatkowa pojemność dla serwera WWW: ") + line));
        QVERIFY(lines.contains(u("Inne usługi: ") + line));
        // In the forged-line row the text contains a complete bill line; it must stay inside other
        // lines, so only the real one starts this way.
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                                [](const QString &l) { return l.startsWith(u("Rodzaj rachunku:")); }),
                 1);
        const QByteArray bytes = OrderFileBytes(lines);
        QCOMPARE(bytes.count("\r\n"), lines.size());
        QCOMPARE(bytes.count('\r'), lines.size());
        QCOMPARE(bytes.count('\n'), lines.size());
        QVERIFY(!bytes.contains('\0'));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        // Gives the same lines as the row above: an end after the last line does not open another,
        // empty one.
        QTest::newRow("no end after the last line") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone CR and lone LF") << QByteArray("a\rb\nc") << QStringList{"a", "b", "c"};
        QTest::newRow("LF CR is two ends") << QByteArray("\n\r") << QStringList{"", ""};
        // The first CR ends "a", and the CR LF after it ends an empty line, so a CR is joined only
        // to an LF that directly follows it.
        QTest::newRow("CR before CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
        // Four ends give four lines. The last empty line has an end of its own and is therefore
        // kept.
        QTest::newRow("blank lines kept") << QByteArray("a\r\n\r\nb\r\n\r\n") << QStringList{"a", "", "b", ""};
        QTest::newRow("code page 1250") << QByteArray("\xBF\xF3\xB3\xE6") << QStringList{u("żółć")};
    }

    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(OrderFileLines(bytes), lines);
    }
};

// Runs the tests without a graphical display. The .moc include below has to stay because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOrderText)
#include "tst_orderfile_text.moc"
