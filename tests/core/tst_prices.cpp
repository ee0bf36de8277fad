/*
 * Checks the price tables, the reading of an ordered quantity, and the sums for a whole account
 * against fixed figures. Qt Test runs a slot once per row of the slot that has the same name plus
 * "_data"; the row's values fill the columns in the order they were added, and QFETCH reads them
 * back by name and exact type. Table amounts are compared as numbers, account sums as "net/gross"
 * text. No state passes from row to row, so a single row can be run alone.
 */
#include "core/errors.h"
#include "core/numbertext.h"
#include "core/prices.h"

#include <QTest>

class TestPrices : public QObject {
    Q_OBJECT
private slots:
    // The price list by item: packages with their mailbox rows, then kinds of domain.
    void tables_data()
    {
        // Both tables count from 0, so this flag decides what an item means: item 0 is 200/244 as
        // a package and 300/366 as a domain. Domain rows carry 0 in the last column only to fill
        // it, since mailbox rows are compared for packages alone.
        QTest::addColumn<bool>("isPackage");
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("gross");
        QTest::addColumn<int>("rows"); // mailbox rows of a package
        QTest::newRow("Pakiet 1") << true << 0 << 200.0 << 244.0 << 5;
        QTest::newRow("Pakiet 2") << true << 1 << 100.0 << 122.0 << 3;
        QTest::newRow("Pakiet 3") << true << 2 << 50.0 << 61.0 << 2;
        QTest::newRow("Pakiet 4 - maxi") << true << 3 << 20.0 << 24.4 << 1;
        QTest::newRow("Pakiet 5 - mini") << true << 4 << 12.0 << 14.64 << 1;
        QTest::newRow("domain .pl") << false << 0 << 300.0 << 366.0 << 0;
        QTest::newRow("domain .com.pl") << false << 1 << 150.0 << 183.0 << 0;
        QTest::newRow("domain of a city") << false << 2 << 50.0 << 61.0 << 0;
        // These items have a price, and it is zero. That differs from an item outside the table:
        // item 7 gives 0/0, item 8 gives no price at all.
        for (int item = 3; item < 8; ++item)
            QTest::addRow("domain item %d, the firm's own", item) << false << item << 0.0 << 0.0 << 0;
    }
    void tables()
    {
        QFETCH(bool, isPackage);
        QFETCH(int, item);
        QFETCH(double, net);
        QFETCH(double, gross);
        QFETCH(int, rows);
        const std::optional<Price> price = isPackage ? PackagePrice(item) : DomainPrice(item);
        // A failed check leaves the slot, so the lines below never read an empty optional.
        // QCOMPARE allows doubles a small relative difference, so 14.64 need not match to the last
        // bit.
        QVERIFY(price);
        QCOMPARE(price->net, net);
        QCOMPARE(price->gross, gross);
        if (isPackage)
            QCOMPARE(MailboxRows(item), rows);
    }

    void outsideTheTables()
    {
        // One step past either end: packages run from 0 to 4, domains from 0 to 7. A longer table
        // moves the upper bounds here, and for packages that means both the price and the mailbox
        // rows.
        QVERIFY(!PackagePrice(-1));
        QVERIFY(!PackagePrice(5));
        QVERIFY(!DomainPrice(-1));
        QVERIFY(!DomainPrice(8));
        QVERIFY(!MailboxRows(-1));
        QVERIFY(!MailboxRows(5));
    }

    void quantity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("error");
        const QChar comma(','), point('.');
        QTest::newRow("empty orders nothing") << "" << comma << 0 << "";
        QTest::newRow("zero") << "0" << comma << 0 << "";
        // The quantity is cut to its whole part, not rounded: 0,7 gives 0 and 2,9 gives 2.
        QTest::newRow("fraction below one") << "0,7" << comma << 0 << "";
        QTest::newRow("whole part, Polish") << "2,9" << comma << 2 << "";
        QTest::newRow("whole part, English") << "2.9" << point << 2 << "";
        // The limit comes from the monthly surcharge of 10 net per unit: 214748364 units make
        // 2147483640, which fits a signed 32-bit number, while 214748365 would make 2147483650.
        // The fraction in the next row does not count towards it.
        QTest::newRow("largest") << "214748364" << comma << 214748364 << "";
        QTest::newRow("largest with fraction") << "214748364,9" << comma << 214748364 << "";
        // Two messages are kept apart: text that is no number under the given separator, and a
        // number that is no acceptable quantity. A number too large for a double, such as 1e400,
        // belongs to the first kind.
        QTest::newRow("letter") << "a" << comma << 0 << "'a' is not a valid floating point value";
        QTest::newRow("lone minus") << "-" << comma << 0 << "'-' is not a valid floating point value";
        QTest::newRow("blanks alone") << "  " << comma << 0 << "'  ' is not a valid floating point value";
        QTest::newRow("point under Polish") << "2.9" << comma << 0 << "'2.9' is not a valid floating point value";
        QTest::newRow("comma under English") << "2,9" << point << 0 << "'2,9' is not a valid floating point value";
        QTest::newRow("beyond double") << "1e400" << comma << 0 << "'1e400' is not a valid floating point value";
        QTest::newRow("negative") << "-3" << comma << 0 << "'-3' is not a valid quantity";
        // Cutting -0,5 would give 0, a valid quantity, so the sign has to be judged before the
        // fraction is dropped.
        QTest::newRow("small negative") << "-0,5" << comma << 0 << "'-0,5' is not a valid quantity";
        QTest::newRow("surcharge beyond 32 bits") << "214748365" << comma << 0 << "'214748365' is not a valid quantity";
        QTest::newRow("beyond 32 bits") << "2147483648" << comma << 0 << "'2147483648' is not a valid quantity";
    }
    void quantity()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(int, units);
        QFETCH(QString, error);
        try {
            QCOMPARE(ReadQuantity(text, separator), units);
            // Refused rows hold 0 units, so a reader that wrongly returned 0 would pass the
            // comparison above; this check catches it. The other way round, an unexpected
            // exception fails below, where its message is compared with an empty text.
            QVERIFY2(error.isEmpty(), "accepted a refused quantity");
        } catch (const EConvertError &e) {
            QCOMPARE(e.message(), error);
        }
    }

    // Surcharges follow the extras as they stand: activation once per ordered extra, monthly per unit.
    void account_data()
    {
        QTest::addColumn<int>("package");
        QTest::addColumn<int>("ftp");
        QTest::addColumn<int>("mailboxes");
        QTest::addColumn<int>("www");
        QTest::addColumn<bool>("statistics");
        QTest::addColumn<QString>("activation"); // net/gross, written in English notation
        QTest::addColumn<QString>("monthly");
        // Package -1 stands for no choice and adds 0/0 here, although PackagePrice(-1) gives no
        // price.
        QTest::newRow("nothing chosen") << -1 << 0 << 0 << 0 << false << "0/0" << "0/0";
        QTest::newRow("package 1") << 0 << 0 << 0 << 0 << false << "200/244" << "200/244";
        QTest::newRow("package 4") << 3 << 0 << 0 << 0 << false << "20/24.4" << "20/24.4";
        QTest::newRow("package 5") << 4 << 0 << 0 << 0 << false << "12/14.64" << "12/14.64";
        // Twelve units add 70/92.4 to activation once and 12 times 10/12.2 to the monthly price:
        // 200 + 120 = 320 net, 244 + 146.4 = 390.4 gross. Statistics, further down, add to
        // activation only.
        QTest::newRow("12 units of FTP") << 0 << 12 << 0 << 0 << false << "270/336.4" << "320/390.4";
        QTest::newRow("1 unit of FTP") << 0 << 1 << 0 << 0 << false << "270/336.4" << "210/256.2";
        QTest::newRow("mailboxes alone") << 0 << 0 << 3 << 0 << false << "270/336.4" << "230/280.6";
        QTest::newRow("all three") << 0 << 1 << 1 << 1 << false << "410/521.2" << "230/280.6";
        QTest::newRow("statistics") << 0 << 0 << 0 << 0 << true << "270/336.4" << "200/244";
        QTest::newRow("extras without package") << -1 << 2 << 0 << 0 << true << "140/184.8" << "20/24.4";
    }
    void account()
    {
        QFETCH(int, package);
        QFETCH(int, ftp);
        QFETCH(int, mailboxes);
        QFETCH(int, www);
        QFETCH(bool, statistics);
        QFETCH(QString, activation);
        QFETCH(QString, monthly);
        // The three counts are plain ints in a braced list, so the compiler cannot notice a
        // swapped order.
        const AccountPrices p = AccountPricesOf(package, {ftp, mailboxes, www}, statistics);
        const QChar point('.');
        QCOMPARE(WriteNumber(p.activation.net, point) + '/' + WriteNumber(p.activation.gross, point), activation);
        QCOMPARE(WriteNumber(p.monthly.net, point) + '/' + WriteNumber(p.monthly.gross, point), monthly);
    }
};

// The class is defined in a .cpp file, so the moc output has to be included below it; without that
// the test does not link.
QTEST_GUILESS_MAIN(TestPrices)
#include "tst_prices.moc"
