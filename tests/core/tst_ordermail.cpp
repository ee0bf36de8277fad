/*
 * Checks the number an order gets, the subject and status texts built from it, and the
 * quoted-printable text part. The number is derived from a save date and the file's bytes; the
 * customer name comes from the order file's decoded lines. The text part is checked by decoding it
 * here, independently of the encoder, and comparing the result with the file's own text.
 */
#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "coretest.h"

#include <QRegularExpression>
#include <QTest>

// The order as the firm receives it: its number and its text part.
class TestOrderMail : public QObject {
    Q_OBJECT

    static QByteArray fixture() { return readBytes(QStringLiteral(FIXTURE_DIR "/full-order.txt")); }

    // What a reader makes of quoted-printable lines (RFC 2045 6.7): "=" at the end joins a line
    // to the next, every other line ends with CR LF, "=XX" is the byte XX.
    static QByteArray decodedQp(const QStringList &lines)
    {
        QByteArray out;
        for (const QString &line : lines) {
            const bool soft = line.endsWith(u'=');
            const QByteArray text = (soft ? line.chopped(1) : line).toLatin1();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '=') {
                    // Takes the two hex digits after the sign; with the loop's own step, i += 2
                    // passes the whole escape. "=C5=BC" thus gives the two UTF-8 bytes of "ż".
                    out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
                    i += 2;
                } else {
                    out += text[i];
                }
            }
            if (!soft)
                out += "\r\n";
        }
        return out;
    }

private slots:
    void numberIsTheSaveDateAndACheckOfTheContent()
    {
        const QByteArray file = fixture();
        const QDate saved(2026, 12, 16);
        const QString number = OrderNumber(saved, file);
        QVERIFY2(QRegularExpression(QStringLiteral("^20261216-[0-9A-F]{6}$")).match(number).hasMatch(), qPrintable(number));
        QCOMPARE(OrderNumber(saved, QByteArray(file)), number); // the same file: the same number
        // Flipping the lowest bit of the first, a middle and the last byte shows that the check
        // reaches both ends of the file.
        for (const qsizetype at : {qsizetype(0), file.size() / 2, file.size() - 1}) {
            QByteArray changed = file;
            changed[at] = char(changed[at] ^ 0x01);
            QVERIFY2(OrderNumber(saved, changed) != number, qPrintable(QString::number(at)));
        }
        QVERIFY(OrderNumber(saved, file + "\r\n") != number);
        QCOMPARE(OrderNumber(saved.addDays(1), file).left(9), QStringLiteral("20261217-"));
    }

    void subjectNamesNumberAndCustomer()
    {
        const QStringList lines = OrderFileLines(fixture());
        QCOMPARE(CustomerName(lines), u("Żaneta Kowalska-?"));
        QCOMPARE(OrderSubject(QStringLiteral("20261216-7F3A2C"), CustomerName(lines)),
                 u("Formularz zamówienia usługi nr 20261216-7F3A2C – Żaneta Kowalska-?"));
        // Labels without values give an empty name, and the subject then ends after the number,
        // without the dash.
        QCOMPARE(CustomerName({u("Imię: "), u("Nazwisko: ")}), QString());
        QCOMPARE(OrderSubject(QStringLiteral("20261216-7F3A2C"), QString()), u("Formularz zamówienia usługi nr 20261216-7F3A2C"));
        QCOMPARE(SentWithNumberText(QStringLiteral("20261216-7F3A2C")), u("Formularz został wysłany (nr 20261216-7F3A2C)."));
    }

    void textPartHoldsTheFileLinesInUtf8_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("a full order") << fixture();
        // Each "ż" is two UTF-8 bytes and so six characters when escaped: 200 of them need 1200,
        // which must be spread over soft-broken lines.
        QTest::newRow("long line of Polish letters")
            << OrderFileBytes({QString(200, QChar(u'ż')), u("Imię: ") + QString(75, u'x') + u("ą")});
        // The literal "=3D" must come back as these three characters, so the encoder has to escape
        // its "=" as well.
        QTest::newRow("blanks at the ends, equals signs, a dot")
            << OrderFileBytes({u("Telefon: "), u("a=b =3D ="), u("."), u(".kropka"), u("\tTab\t"), QString()});
        QTest::newRow("exactly the line's room") << OrderFileBytes({QString(76, u'a'), QString(75, u'a') + u' ', QString(77, u'a')});
    }
    void textPartHoldsTheFileLinesInUtf8()
    {
        QFETCH(QByteArray, file);
        const QStringList lines = OrderFileLines(file);
        const QStringList qp = QuotedPrintableLines(lines);
        for (const QString &line : qp) {
            QVERIFY2(line.size() <= kMimeLineChars, qPrintable(line));
            QVERIFY2(IsAsciiText(line), qPrintable(line));
            QVERIFY2(!line.endsWith(u' ') && !line.endsWith(u'\t'), qPrintable(line));
        }
        const QString decoded = QString::fromUtf8(decodedQp(qp));
        // The file is in the code page and the mail in UTF-8, so texts are compared, not bytes.
        QCOMPARE(decoded, FromCodePage1250(file));
        // The CR LF after the last line leaves an empty item at the end of the split; mid() cuts
        // it off.
        QCOMPARE(decoded.split(QStringLiteral("\r\n")).mid(0, lines.size()), lines);
    }

private:
    // Printable ASCII and the tab, which quoted-printable keeps inside a line.
    static bool IsAsciiText(const QString &line)
    {
        for (const QChar c : line) {
            if ((c.unicode() < 32 && c != u'\t') || c.unicode() > 126)
                return false;
        }
        return true;
    }
};

QTEST_GUILESS_MAIN(TestOrderMail)
#include "tst_ordermail.moc"
