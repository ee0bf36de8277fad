/*
 * Checks how numbers typed by a user are read and how results are written back, with the decimal
 * separator passed in by the caller. ReadNumber() returns an empty optional for text it refuses,
 * WriteNumber() writes at most 15 significant digits, and ReadAmount() throws where ReadNumber()
 * returns nothing. The round trip joins the first two: text that one writes must be accepted by
 * the other and give the value back.
 */
#include "core/errors.h"
#include "core/numbertext.h"

#include <QTest>
#include <cmath>

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    // On refused rows the 0.0 is only a filler that read() never looks at; a refusal is not the
    // same as the number zero.
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        const QChar comma(','), point('.');
        QTest::newRow("whole") << "12" << comma << true << 12.0;
        QTest::newRow("blanks around") << "  12  " << comma << true << 12.0;
        QTest::newRow("plus") << "+7" << comma << true << 7.0;
        QTest::newRow("minus") << "-3" << comma << true << -3.0;
        QTest::newRow("comma under Polish") << "2,9" << comma << true << 2.9;
        QTest::newRow("point under English") << "2.9" << point << true << 2.9;
        // The wrong separator is refused outright. Skipping it would give 29, and stopping at it
        // 2, both wrong without any warning.
        QTest::newRow("point under Polish") << "2.9" << comma << false << 0.0;
        QTest::newRow("comma under English") << "2,9" << point << false << 0.0;
        QTest::newRow("separator first") << ",5" << comma << true << 0.5;
        QTest::newRow("separator last") << "5," << comma << true << 5.0;
        // Digits may be missing on either side of the separator, and even on both, which reads as
        // 0. An empty text or a lone sign is refused all the same.
        QTest::newRow("separator alone") << "," << comma << true << 0.0;
        QTest::newRow("exponent") << "1,5E3" << comma << true << 1500.0;
        QTest::newRow("small exponent") << "25e-1" << comma << true << 2.5;
        QTest::newRow("exponent with plus") << "1e+2" << comma << true << 100.0;
        QTest::newRow("exponent without digits") << "1e" << comma << false << 0.0;
        QTest::newRow("exponent alone") << "e5" << comma << false << 0.0;
        QTest::newRow("empty") << "" << comma << false << 0.0;
        QTest::newRow("blanks alone") << "   " << comma << false << 0.0;
        QTest::newRow("lone minus") << "-" << comma << false << 0.0;
        QTest::newRow("letter") << "a" << comma << false << 0.0;
        QTest::newRow("trailing letter") << "12a" << comma << false << 0.0;
        QTest::newRow("inner blank") << "1 2" << comma << false << 0.0;
        QTest::newRow("thousands separator") << "1 000" << comma << false << 0.0;
        // Only the blank itself is skipped at the ends, so a general white-space trim would be too
        // generous here.
        QTest::newRow("tab is not a blank") << "\t1" << comma << false << 0.0;
        // A double ends near 1.8e308, so this would become infinity and is refused. Its
        // counterpart 1e-400 is merely too small and is accepted as 0.
        QTest::newRow("overflow") << "1e400" << comma << false << 0.0;
        QTest::newRow("underflow is zero") << "1e-400" << comma << true << 0.0;
        // One more than a signed 32-bit integer can hold, so whole numbers must not pass through
        // an int.
        QTest::newRow("large") << "2147483648" << comma << true << 2147483648.0;
        // A digit in Unicode's eyes, but only 0 to 9 are accepted.
        QTest::newRow("arabic digit") << QString::fromUtf8("١") << comma << false << 0.0;
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        const std::optional<double> got = ReadNumber(text, separator);
        QCOMPARE(got.has_value(), accepted);
        // A refused text leaves the optional empty, and reading its value then would be undefined.
        if (accepted)
            QCOMPARE(*got, value);
    }

    void write_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("text");
        const QChar comma(','), point('.');
        QTest::newRow("zero") << 0.0 << comma << "0";
        // The sign of a negative zero is dropped, so that no "-0" is shown.
        QTest::newRow("negative zero") << -0.0 << comma << "0";
        QTest::newRow("whole") << 244.0 << comma << "244";
        QTest::newRow("Polish fraction") << 24.4 << comma << "24,4";
        QTest::newRow("English fraction") << 24.4 << point << "24.4";
        QTest::newRow("representation error hidden") << 244 + 92.4 << comma << "336,4";
        // As a double the sum is 0.30000000000000004. Rounded to 15 digits it is 0.3, which hides
        // the error of binary fractions.
        QTest::newRow("sum of fractions") << 0.1 + 0.2 << point << "0.3";
        QTest::newRow("negative") << -36.6 << comma << "-36,6";
        QTest::newRow("smallest plain") << 0.0001 << point << "0.0001";
        // One step below the smallest plain number the exponent form begins, with no plus sign and
        // no leading zeros.
        QTest::newRow("below plain") << 0.00001 << point << "1E-5";
        QTest::newRow("largest plain") << 999999999999999.0 << point << "999999999999999";
        // Rounding comes before the choice of form. To 15 digits this is 1000000000000000, which
        // has 16 digits and so goes to exponent form, whereas the value in the row above still
        // fits.
        QTest::newRow("rounds up to exponent") << 999999999999999.9 << point << "1E15";
        QTest::newRow("exponent with fraction") << 1.5e20 << comma << "1,5E20";
        QTest::newRow("15 digits rounded") << 2.0 / 3.0 << point << "0.666666666666667";
        // Zeros are cut only after a separator; cutting them here would turn 1000 into 1.
        QTest::newRow("trailing zeros of whole") << 1000.0 << point << "1000";
        QTest::newRow("monthly surcharge") << 12 * 12.2 << point << "146.4";
    }
    void write()
    {
        QFETCH(double, value);
        QFETCH(QChar, separator);
        QFETCH(QString, text);
        QCOMPARE(WriteNumber(value, separator), text);
    }

    // What one handler writes, the next reads back to the same value.
    void roundTrip_data()
    {
        QTest::addColumn<double>("value");
        // None of these needs more than 15 digits, so writing loses nothing. A value such as 2.0 /
        // 3.0 would come back slightly changed. The ends of the list make the exponent form take
        // part as well.
        for (double v : {0.0, 1.0, 24.4, 14.64, 336.4, 92.4, 1e-4, 123456789012345.0, 1e300, -5e-300})
            QTest::addRow("%.17g", v) << v;
    }
    void roundTrip()
    {
        QFETCH(double, value);
        const QString text = WriteNumber(value, QLatin1Char(','));
        const std::optional<double> back = ReadNumber(text, QLatin1Char(','));
        // Checked before the value is read, and the text is printed on failure, since the fault
        // may lie in the writing or in the reading.
        QVERIFY2(back.has_value(), qPrintable(text));
        QCOMPARE(*back, value);
    }

    void refusalMessage()
    {
        try {
            ReadAmount(QStringLiteral("2.9"), QLatin1Char(','));
            // Reached only if nothing was thrown; without it a ReadAmount() that accepts the text
            // would pass the test.
            QFAIL("2.9 read under a comma separator");
        } catch (const EConvertError &e) {
            // The message quotes the text as typed, so its wording is part of what is checked.
            QCOMPARE(e.message(), QStringLiteral("'2.9' is not a valid floating point value"));
        }
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
