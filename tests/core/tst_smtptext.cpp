/*
 * Checks the text helpers of the mail dialogue one by one: cutting received bytes into lines,
 * reading reply codes, writing dates and boundaries, cleaning and shortening header text, and
 * encoding attachment data. The helpers take plain values, and each test feeds them rows of input
 * and expected output. The one thing the tests share is the default locale, which is Polish from
 * before the first test until after the last, so that a helper relying on it would give itself
 * away.
 */
#include "core/smtptext.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

// The texts of the mail dialogue, without socket or window.
class TestSmtpText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots. A QLocale built without arguments is Polish
    // from here on, which the date test needs: under the C locale, wrong month names would go
    // unnoticed.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland)); }
    // The default locale belongs to the whole process, so it is put back to C.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    // Received bytes become the same lines in whatever chunks they come; "|" separates chunks.
    // The bound is small here (8 octets) to show the cut; the client's is kMaxReplyLineOctets.
    void lineSplitter_data()
    {
        // "|" is where the test splits the input into chunks, so it cannot be part of the received
        // bytes themselves.
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("partial");
        using L = QList<QByteArray>;
        QTest::newRow("one chunk") << QByteArray("250-a\r\n250 b\r\n") << L{"250-a", "250 b"} << QByteArray();
        QTest::newRow("single bytes") << QByteArray("2|5|0| |o|k|\r|\n|2") << L{"250 ok"} << QByteArray("2");
        // A carriage return is dropped only directly before the line feed; the one between b and c
        // stays in the line.
        QTest::newRow("lone LF ends a line, lone CR does not") << QByteArray("a\nb\rc\r\n") << L{"a", "b\rc"}
                                                               << QByteArray();
        QTest::newRow("partial drops its CR") << QByteArray("221 by|e\r") << L{} << QByteArray("221 bye");
        // The bound counts the text without its CR LF, so eight characters pass whole.
        QTest::newRow("line at the bound") << QByteArray("12345678\r\n") << L{"12345678"} << QByteArray();
        // The line is cut to "12345678"; the 9, and abc from the next chunk, are thrown away up to
        // the line feed. The following reply is therefore read from its true start.
        QTest::newRow("longer line cut, rest skipped")
            << QByteArray("123456789|abc\r\n250 ok\r\n") << L{"12345678", "250 ok"} << QByteArray();
        // The cut line is handed out without waiting for a line feed, so a peer that never ends
        // its line cannot make the buffer grow. What follows counts as the skipped rest, which is
        // why the partial text is empty.
        QTest::newRow("unended long line cut at once") << QByteArray("1234567890|xyz") << L{"12345678"} << QByteArray();
    }
    void lineSplitter()
    {
        QFETCH(QByteArray, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, partial);
        LineSplitter splitter(8);
        QList<QByteArray> got;
        for (const QByteArray &chunk : chunks.split('|')) {
            QByteArrayView rest(chunk);
            // One chunk may hold several lines. feed() returns how many octets it used, and a
            // finished line is taken before the rest goes in. The loop ends only because each call
            // uses at least one octet.
            while (!rest.isEmpty()) {
                rest = rest.sliced(splitter.feed(rest));
                if (splitter.hasLine())
                    got << splitter.takeLine();
            }
        }
        QCOMPARE(got, lines);
        // What is left is a line without its end, such as the last words of a server that closed
        // the connection.
        QCOMPARE(splitter.takePartial(), partial);
    }

    void replyCode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("continued");
        QTest::newRow("plain") << "250 OK" << 250 << false;
        QTest::newRow("continuation") << "250-first" << 250 << true;
        QTest::newRow("code alone") << "221" << 221 << false;
        // A hyphen marks a continuation only after three digits. "25-" has just two, so it is read
        // as the code 25 and as a final line.
        QTest::newRow("three characters end the reply") << "25-" << 25 << false;
        QTest::newRow("blank before") << " 250 last" << 250 << false;
        QTest::newRow("tab CR LF before") << "\t\r\n 220 x" << 220 << false;
        QTest::newRow("no digits") << "OK fine" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        // Only digits are read, not a signed number: the minus stops the reading at once and
        // leaves 0, the value for no code.
        QTest::newRow("minus is no digit") << "-250" << 0 << false;
        QTest::newRow("digits stop at a letter") << "25O OK" << 25 << false;
        // A number too large for an int stays at INT_MAX instead of wrapping round to something
        // that might look like a real code.
        QTest::newRow("too long to be a code") << "99999999999999999999 x" << INT_MAX << false;
    }
    void replyCode()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(bool, continued);
        QCOMPARE(ReplyCode(line), code);
        QCOMPARE(IsContinuationLine(line), continued);
    }

    // English names under a Polish locale, and the locale's own names untouched.
    void dates_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("boundary");
        QTest::newRow("morning in March")
            << QDateTime(QDate(2000, 3, 7), QTime(9, 5, 3)) << "Tue, 7 Mar 2000 09:05:03"
            << "= Multipart Boundary Mar07000905";
        // The Polish short name of October has a letter outside ASCII, so a month name taken from
        // the default locale would show here in both texts.
        QTest::newRow("October, not ASCII in Polish")
            << QDateTime(QDate(2021, 10, 31), QTime(23, 59, 59)) << "Sun, 31 Oct 2021 23:59:59"
            << "= Multipart Boundary Oct31212359";
        QTest::newRow("midnight of New Year")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)) << "Mon, 1 Jan 2024 00:00:00"
            << "= Multipart Boundary Jan01240000";
        // The boundary is made of month, day, two-digit year, hour and minute: Jan, 01, 24, 00,
        // 00. Seconds are left out, so two messages of the same minute get the same boundary.
        QTest::newRow("last second of the minute keeps the boundary")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 59)) << "Mon, 1 Jan 2024 00:00:59"
            << "= Multipart Boundary Jan01240000";
    }
    void dates()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, date);
        QFETCH(QString, boundary);
        // Read before and after the calls, so that a helper which switched the default locale to
        // English and left it so would be caught.
        const QString octoberBefore = QLocale().monthName(10, QLocale::ShortFormat);
        QCOMPARE(MailDate(when), date);
        QCOMPARE(MultipartBoundary(when), boundary);
        // The characters MIME allows in a boundary (bcharsnospace and an inner blank).
        static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z'()+_,./:=? -]{0,69}[0-9A-Za-z'()+_,./:=?-]$"));
        // MIME allows at most 70 characters and no blank at the end, hence up to 69 of the wider
        // set and one of the narrower. The inner blanks oblige a header that names the boundary to
        // put it in quotes.
        QVERIFY(allowed.match(MultipartBoundary(when)).hasMatch());
        QCOMPARE(QLocale().monthName(10, QLocale::ShortFormat), octoberBefore);
    }

    void trimAndLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("plain") << "jan@klient.test" << "jan@klient.test" << false;
        // Line breaks are looked for in the text as given: this row reports one although trimming
        // removes it. A caller that trims first gets a different answer than one that checks
        // first.
        QTest::newRow("blanks and controls around") << QString::fromLatin1(" \t\x01jan@k.test\r\n ") << "jan@k.test" << true;
        QTest::newRow("inner blank stays") << " a b " << "a b" << false;
        QTest::newRow("only blanks") << " \t " << "" << false;
        // Trimming works on the ends alone. A break inside would start a new line in the dialogue,
        // here one reading RSET, so it has to be found by the second helper.
        QTest::newRow("inner line feed") << "a\nRSET" << "a\nRSET" << true;
        QTest::newRow("inner carriage return") << "a\rb" << "a\rb" << true;
        // Put together from pieces, because a text taken from a plain C string would end at the
        // NUL.
        QTest::newRow("inner NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << true;
        QTest::newRow("Polish letters are no controls") << QString::fromUtf8(" zamówienie ") << QString::fromUtf8("zamówienie") << false;
    }
    void trimAndLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QFETCH(bool, breaks);
        QCOMPARE(TrimControls(text), trimmed);
        QCOMPARE(HoldsLineBreak(text), breaks);
    }

    void cutToBuffer_data()
    {
        QTest::addColumn<QString>("text");
        // The size is that of a C buffer with its closing zero, so one character fewer fits: 1024
        // keeps 1023, and 1 keeps nothing.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kept");
        QTest::newRow("fits") << "From: a" << 1024 << "From: a";
        QTest::newRow("exactly size-1") << QString(1023, u'x') << 1024 << QString(1023, u'x');
        QTest::newRow("one too many") << QString(1024, u'x') << 1024 << QString(1023, u'x');
        QTest::newRow("far too many") << QString(5000, u'x') << 1024 << QString(1023, u'x');
        QTest::newRow("NUL ends the text") << QString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")) << 1024 << "ab";
        QTest::newRow("room for the zero only") << "abc" << 1 << "";
    }
    void cutToBuffer()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, kept);
        // The text is shortened in place, so the variable fetched from the row is also the result.
        CutToBuffer(text, size);
        QCOMPARE(text, kept);
    }

    void dotStuffed_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sent");
        // In the DATA phase a line of a single period ends the message. A leading period is
        // doubled, and the receiver takes one off again; periods elsewhere stay as they are.
        QTest::newRow("period alone") << "." << "..";
        QTest::newRow("period and text") << ".hidden" << "..hidden";
        QTest::newRow("period inside") << "a.b." << "a.b.";
        QTest::newRow("empty") << "" << "";
    }
    void dotStuffed()
    {
        QFETCH(QString, line);
        QFETCH(QString, sent);
        QCOMPARE(DotStuffed(line), sent);
    }

    void attachmentName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("Unix path") << "/home/jan/Formularz 1.txt" << "Formularz 1.txt";
        QTest::newRow("backslashes") << "C:\\Moje\\Formularz 1.txt" << "Formularz 1.txt";
        QTest::newRow("drive and name") << "C:Formularz 1.txt" << "Formularz 1.txt";
        // Slash, backslash and colon all count as separators, whatever system the test runs on,
        // and the last one of any kind decides.
        QTest::newRow("mixed, last separator wins") << "a\\b/c:d.txt" << "d.txt";
        QTest::newRow("bare name") << "plik.txt" << "plik.txt";
    }
    void attachmentName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(AttachmentName(path), name);
    }

    void base64Line_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing") << QByteArray() << "";
        QTest::newRow("one byte, two fill characters") << QByteArray("a") << "YQ==";
        QTest::newRow("two bytes, one fill character") << QByteArray("ab") << "YWI=";
        // The length is given because the zero byte would otherwise end the array after one byte.
        QTest::newRow("bytes above 127") << QByteArray("\xff\x00\x80", 3) << "/wCA";
        // 45 is a multiple of 3, so a full line turns into 45 / 3 * 4 = 60 characters without fill
        // characters. Only the last line of a file may need them; otherwise they would stand in
        // the middle of the data.
        QTest::newRow("full line of 45 bytes")
            << QByteArray(45, '\0') << QString(60, u'A');
    }
    void base64Line()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, line);
        QCOMPARE(Base64Line(chunk), line);
    }
};

QTEST_GUILESS_MAIN(TestSmtpText)
#include "tst_smtptext.moc"
