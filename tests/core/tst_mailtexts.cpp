/*
 * Checks the text functions beneath a mail client: splitting received bytes into lines, reading
 * reply codes, and building dates, boundaries, headers, encoded words and attachment parameters.
 * Apart from headerBlock(), a _data slot fills a table of inputs and expected results, and Qt Test
 * runs the slot of the same name once for each row. The whole run has a Polish default locale, so
 * a date function that relied on the default locale would show up. Encoded texts are compared with
 * the exact expected characters or checked for form, and several are then decoded again and
 * compared with the input.
 */
#include "core/mailmessage.h"
#include "core/oneline.h"
#include "core/smtpreply.h"
#include "mimedecode.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

// The texts of the mail dialogue, without socket or window.
class TestMailTexts : public QObject {
    Q_OBJECT
private slots:
    // With this default QLocale() yields Polish month names, while mail dates need English ones.
    // Under an English default, a function that asked the wrong locale would still pass the date
    // rows.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland)); }
    // Sets the C locale, which need not be the default the process had before initTestCase().
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    // Received bytes become the same lines in whatever chunks they come; "|" separates chunks.
    // The bound is small here (8 octets) to show the cut; the client's is kMaxReplyLineOctets.
    void lineSplitter_data()
    {
        // Since "|" is cut out by the test, a row can't contain it as data.
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        // What takePartial() must give once the input is used up: the text after the last line
        // end, still waiting for its own.
        QTest::addColumn<QByteArray>("partial");
        using L = QList<QByteArray>;
        QTest::newRow("one chunk") << QByteArray("250-a\r\n250 b\r\n") << L{"250-a", "250 b"} << QByteArray();
        // Nine chunks, one octet each. CR and LF arrive apart, so the splitter must remember the
        // CR between two feeds; the final "2" has no line end and stays as the partial.
        QTest::newRow("single bytes") << QByteArray("2|5|0| |o|k|\r|\n|2") << L{"250 ok"} << QByteArray("2");
        QTest::newRow("lone LF ends a line, lone CR does not") << QByteArray("a\nb\rc\r\n") << L{"a", "b\rc"}
                                                               << QByteArray();
        // A CR at the very end may be half of a CR LF, so takePartial() leaves it out. A CR
        // followed by another character, as in the row above, is part of the line.
        QTest::newRow("partial drops its CR") << QByteArray("221 by|e\r") << L{} << QByteArray("221 bye");
        // The bound counts the text without its CR LF: 8 octets fit whole, and no empty second
        // line follows from the line end.
        QTest::newRow("line at the bound") << QByteArray("12345678\r\n") << L{"12345678"} << QByteArray();
        // The ninth octet passes the bound, so "12345678" is the line. The "9" and the "abc" of
        // the next chunk are dropped up to the line end, after which "250 ok" is read normally:
        // the skipping outlives a chunk but not the line.
        QTest::newRow("longer line cut, rest skipped")
            << QByteArray("123456789|abc\r\n250 ok\r\n") << L{"12345678", "250 ok"} << QByteArray();
        // No line end ever comes here, yet the line is handed out. A peer that sends no LF can't
        // make the splitter hold more than the bound, and "xyz" is dropped rather than kept as a
        // partial.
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
            while (!rest.isEmpty()) {
                // feed() returns how many octets it used, and the rest is offered again. It has to
                // use at least one octet of a non-empty view, or this loop would not end.
                rest = rest.sliced(splitter.feed(rest));
                // The line is taken out before the next feed(), because one chunk can hold several
                // lines: "250-a\r\n250 b\r\n" goes round the loop once for each of its two lines.
                if (splitter.hasLine())
                    got << splitter.takeLine();
            }
        }
        QCOMPARE(got, lines);
        // Read last, since a partial is only final when no chunk is left to complete it.
        QCOMPARE(splitter.takePartial(), partial);
    }

    // Two functions read the same line: ReplyCode() gives the number at its start,
    // IsContinuationLine() tells whether more lines of the reply follow. A client that took a last
    // line for a continued one would wait for a line that never comes.
    void replyCode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("continued");
        QTest::newRow("plain") << "250 OK" << 250 << false;
        QTest::newRow("continuation") << "250-first" << 250 << true;
        QTest::newRow("code alone") << "221" << 221 << false;
        // The hyphen counts only after three characters. In "25-" it is the third, so the reply
        // ends here, though the code is still read as 25.
        QTest::newRow("three characters end the reply") << "25-" << 25 << false;
        QTest::newRow("blank before") << " 250 last" << 250 << false;
        // Tabs and line-end characters before the digits are skipped like blanks, so the code is
        // 220 and not 0.
        QTest::newRow("tab CR LF before") << "\t\r\n 220 x" << 220 << false;
        QTest::newRow("no digits") << "OK fine" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        // The sign is not read as part of a number, so the result is 0 and never negative.
        QTest::newRow("minus is no digit") << "-250" << 0 << false;
        // The third character is the letter O. Reading stops there and keeps the digits so far,
        // 25, instead of refusing the line.
        QTest::newRow("digits stop at a letter") << "25O OK" << 25 << false;
        // Twenty digits don't fit an int; the result stays at INT_MAX instead of wrapping round to
        // a number that might look like a real code.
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
        // The boundary is built from month, day, two-digit year, hour and minute: 7 March 2000,
        // 09:05 gives Mar 07 00 09 05. The day has two digits there, but in the date it is a plain
        // "7".
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("boundary");
        const QTimeZone warsaw("Europe/Warsaw");
        QTest::newRow("morning in March, winter time")
            << QDateTime(QDate(2000, 3, 7), QTime(9, 5, 3), warsaw) << "Tue, 7 Mar 2000 09:05:03 +0100"
            << "= Multipart Boundary Mar07000905";
        // Warsaw leaves summer time in the night that follows, so the offset is still +0200. It
        // must come from the date given, not from the zone's standard time.
        QTest::newRow("October, not ASCII in Polish; summer time")
            << QDateTime(QDate(2021, 10, 30), QTime(23, 59, 59), warsaw) << "Sat, 30 Oct 2021 23:59:59 +0200"
            << "= Multipart Boundary Oct30212359";
        QTest::newRow("midnight of New Year in UTC")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0), QTimeZone::utc()) << "Mon, 1 Jan 2024 00:00:00 +0000"
            << "= Multipart Boundary Jan01240000";
        // Seconds are no part of the boundary: 00:00:59 gives the same text as 00:00:00 in the row
        // above. Two messages of the same minute therefore share it.
        QTest::newRow("last second of the minute keeps the boundary")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 59), QTimeZone::utc()) << "Mon, 1 Jan 2024 00:00:59 +0000"
            << "= Multipart Boundary Jan01240000";
        // The offset is -(10800 + 1800) = -12600 seconds, to be written as hours and minutes:
        // -0330. Dividing by 3600 alone would lose the half hour, and the sign must apply to both
        // parts.
        QTest::newRow("zone west of Greenwich, half hours")
            << QDateTime(QDate(2026, 12, 15), QTime(8, 10, 14), QTimeZone(-(3 * 3600 + 30 * 60)))
            << "Tue, 15 Dec 2026 08:10:14 -0330" << "= Multipart Boundary Dec15260810";
    }
    void dates()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, date);
        QFETCH(QString, boundary);
        // Taken before the calls and compared after them, so that a function which got its English
        // names by switching the default locale, and left it switched, is noticed.
        const QString octoberBefore = QLocale().monthName(10, QLocale::ShortFormat);
        QCOMPARE(MailDate(when), date);
        QCOMPARE(MultipartBoundary(when), boundary);
        // The characters MIME allows in a boundary (bcharsnospace and an inner blank).
        static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z'()+_,./:=? -]{0,69}[0-9A-Za-z'()+_,./:=?-]$"));
        // The pattern takes 1 to 70 characters, the last of them no blank. The boundaries in the
        // table have 32: 21 for "= Multipart Boundary " and 11 for the time.
        QVERIFY(allowed.match(MultipartBoundary(when)).hasMatch());
        QCOMPARE(QLocale().monthName(10, QLocale::ShortFormat), octoberBefore);
    }

    // Both functions get the untrimmed text, so "breaks" speaks of the text as typed: a line end
    // that TrimControls() would remove still counts.
    void trimAndLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("plain") << "jan@klient.test" << "jan@klient.test" << false;
        // The escape \x01 ends only because "j" is no hex digit; a name starting with a to f would
        // be swallowed into it.
        QTest::newRow("blanks and controls around") << QString::fromLatin1(" \t\x01jan@k.test\r\n ") << "jan@k.test" << true;
        QTest::newRow("inner blank stays") << " a b " << "a b" << false;
        QTest::newRow("only blanks") << " \t " << "" << false;
        // Trimming touches the ends only. Sent as part of a command, this text would put RSET on a
        // line of its own, which the server would read as a second command; HoldsLineBreak() is
        // what tells the caller.
        QTest::newRow("inner line feed") << "a\nRSET" << "a\nRSET" << true;
        QTest::newRow("inner carriage return") << "a\rb" << "a\rb" << true;
        // NUL counts as a break too. The text is put together from pieces because a plain C string
        // would end at the NUL and the row would test just "a".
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

    // The size is that of a buffer with a closing zero, so at most size - 1 characters stay: 1023
    // of 1024. A size of 1 leaves room for the zero alone and gives an empty text.
    void cutToBuffer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kept");
        QTest::newRow("fits") << "From: a" << 1024 << "From: a";
        QTest::newRow("exactly size-1") << QString(1023, u'x') << 1024 << QString(1023, u'x');
        QTest::newRow("one too many") << QString(1024, u'x') << 1024 << QString(1023, u'x');
        QTest::newRow("far too many") << QString(5000, u'x') << 1024 << QString(1023, u'x');
        // The text is far below the size, but as in a C buffer it ends at the first NUL, so "cd"
        // is lost.
        QTest::newRow("NUL ends the text") << QString(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")) << 1024 << "ab";
        QTest::newRow("room for the zero only") << "abc" << 1 << "";
    }
    void cutToBuffer()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, kept);
        // CutToBuffer() changes its argument in place; QFETCH made a local copy, so the table row
        // stays as it was.
        CutToBuffer(text, size);
        QCOMPARE(text, kept);
    }

    // In SMTP a line with a single period ends the message, so a period at the start of a line is
    // doubled and the receiver takes one off. Periods further on are left alone.
    void dotStuffed_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("sent");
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

    // The name is what follows the last "/", "\" or ":", whichever system the path comes from. No
    // file has to exist for this.
    void attachmentName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("Unix path") << "/home/jan/Formularz 1.txt" << "Formularz 1.txt";
        QTest::newRow("backslashes") << "C:\\Moje\\Formularz 1.txt" << "Formularz 1.txt";
        QTest::newRow("drive and name") << "C:Formularz 1.txt" << "Formularz 1.txt";
        // Three kinds of separator in one path: the colon comes last, so cutting at the last slash
        // alone would leave "c:d.txt".
        QTest::newRow("mixed, last separator wins") << "a\\b/c:d.txt" << "d.txt";
        QTest::newRow("bare name") << "plik.txt" << "plik.txt";
    }
    void attachmentName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(AttachmentName(path), name);
    }

    // Three bytes become four characters, and a shorter last group is filled up with "=". Only the
    // last chunk of a file may have a length not divisible by three, or fill characters would land
    // in the middle of the data.
    void base64Line_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing") << QByteArray() << "";
        QTest::newRow("one byte, two fill characters") << QByteArray("a") << "YQ==";
        QTest::newRow("two bytes, one fill character") << QByteArray("ab") << "YWI=";
        // The length 3 is given because the second byte is zero and would otherwise end the array.
        // The bytes must also be taken as unsigned: FF 00 80 splits into the six-bit values 63,
        // 48, 2 and 0, that is "/wCA".
        QTest::newRow("bytes above 127") << QByteArray("\xff\x00\x80", 3) << "/wCA";
        // 45 bytes are 15 groups of three, so the line has 60 characters and no fill.
        QTest::newRow("full line of 45 bytes")
            << QByteArray(45, '\0') << QString(60, u'A');
    }
    void base64Line()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, line);
        QCOMPARE(Base64Line(chunk), line);
    }

    // Header texts: ASCII byte for byte; anything else as UTF-8 encoded-words that decode back.
    void headerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::newRow("ASCII stays") << "Formularz zamowienia uslugi" << "Formularz zamowienia uslugi";
        // Sent as it stands, this would reach the reader as "x". So text that looks like an
        // encoded word is encoded itself, "=" as =3D and "?" as =3F, although it is plain ASCII.
        QTest::newRow("ASCII that a reader would decode") << "=?UTF-8?Q?x?=" << "=?UTF-8?Q?=3D=3FUTF-8=3FQ=3Fx=3F=3D?=";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("Polish subject")
            << QString::fromUtf8("Formularz zamówienia usługi")
            << "=?UTF-8?Q?Formularz_zam=C3=B3wienia_us=C5=82ugi?=";
        // Within a Q word "_" means a blank, "=" starts a code and "?" ends the text, so the three
        // are written as codes when they are meant literally. The quote is coded as well.
        QTest::newRow("specials and underscore encoded")
            << QString::fromUtf8("ą_b=c?d\"e") << "=?UTF-8?Q?=C4=85=5Fb=3Dc=3Fd=22e?=";
        // One character, but two UTF-16 units in a QString. Its four UTF-8 bytes must come from
        // the pair together; each half converted alone would not give valid UTF-8.
        QTest::newRow("character beyond the basic plane") << QString::fromUtf8("ż😀")
                                                         << "=?UTF-8?Q?=C5=BC=F0=9F=98=80?=";
    }
    void headerTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QCOMPARE(EncodeHeaderText(text), sent);
        QCOMPARE(DecodeHeaderText(EncodeHeaderText(text)), text);
    }

    // Long texts are split between characters into words of at most 75 characters, one a line.
    void longHeaderTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Polish letters") << QString::fromUtf8("zażółć gęślą jaźń ").repeated(20);
        QTest::newRow("four-byte characters") << QString::fromUtf8("a😀").repeated(40);
        // Of 75 characters the frame "=?UTF-8?Q?" and "?=" takes 12, which leaves 63. One letter
        // is "=C3=B3", six characters: ten letters take 60, the eleventh would make 66 and has to
        // open a second word.
        QTest::newRow("one word's worth and one more") << QString::fromUtf8("ó").repeated(11);
    }
    void longHeaderTexts()
    {
        QFETCH(QString, text);
        const QString sent = EncodedWords(text);
        const QStringList lines = sent.split(QStringLiteral("\r\n"));
        // Without a second line the loop below would check nothing about splitting.
        QVERIFY(lines.size() > 1);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Each line after the first begins with the blank that marks a folded header; it is no
            // part of the word and doesn't count towards its length.
            const QString word = i == 0 ? lines[i] : lines[i].mid(1);
            QVERIFY2(i == 0 || lines[i].startsWith(u' '), qPrintable(lines[i]));
            QVERIFY2(word.size() <= kMaxEncodedWordChars, qPrintable(word));
            QVERIFY(word.startsWith(QLatin1String("=?UTF-8?Q?")) && word.endsWith(QLatin1String("?=")));
            // Every word holds whole characters, so each decodes on its own.
            QVERIFY2(!DecodeHeaderText(word).contains(QChar::ReplacementCharacter), qPrintable(word));
        }
        // Decoders drop the white space between neighbouring encoded words. Blanks of the text
        // itself must therefore be coded inside the words, or some of them would be missing here.
        QCOMPARE(DecodeHeaderText(sent), text);
    }

    // Address texts: the name before an ASCII address is encoded, the address stays readable.
    void mailboxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::newRow("ASCII address") << "jan@klient.test" << "jan@klient.test";
        QTest::newRow("ASCII name and address") << "Jan <jan@klient.test>" << "Jan <jan@klient.test>";
        // ASCII text is returned untouched, so even a blank that names nobody is not trimmed away.
        QTest::newRow("blank alone") << " " << " ";
        QTest::newRow("Polish name")
            << QString::fromUtf8("Józef Kowalski <jozef@klient.test>")
            << "=?UTF-8?Q?J=C3=B3zef_Kowalski?= <jozef@klient.test>";
        // The quotes only protected the comma, so they go and the comma becomes =2C. The two
        // blanks before the address shrink to one, and the blank at the end is dropped.
        QTest::newRow("quoted name with a comma")
            << QString::fromUtf8("\"Kowalski, Józef\"  <j@k.test> ")
            << "=?UTF-8?Q?Kowalski=2C_J=C3=B3zef?= <j@k.test>";
        // The backslashes are undone before encoding: \" stands for a quote that belongs to the
        // name, and it appears as =22.
        QTest::newRow("quoted pair inside the quotes")
            << QString::fromUtf8("\"Ż \\\"Żak\\\"\" <z@k.test>") << "=?UTF-8?Q?=C5=BB_=22=C5=BBak=22?= <z@k.test>";
        QTest::newRow("ASCII name a reader would decode")
            << "=?UTF-8?Q?x?= <jan@klient.test>" << "=?UTF-8?Q?=3D=3FUTF-8=3FQ=3Fx=3F=3D?= <jan@klient.test>";
        // No part can stay readable when the address itself isn't ASCII. The whole text is
        // encoded, "@" as =40 and the period as =2E.
        QTest::newRow("letters in the address itself: all encoded")
            << QString::fromUtf8("józef@klient.test") << "=?UTF-8?Q?j=C3=B3zef=40klient=2Etest?=";
    }
    void mailboxes()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QCOMPARE(EncodeMailbox(text), sent);
        QVERIFY(IsAscii(EncodeMailbox(text)));
    }

    // A host name that can't stand after the "@" is replaced whole by "localhost" and never
    // repaired. Unlike the check in domainNames(), a single label is good enough here.
    void messageIds_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("id");
        QTest::newRow("dotted name") << "stacja.klient.test" << "<abc123@stacja.klient.test>";
        QTest::newRow("single label") << "stacja-1" << "<abc123@stacja-1>";
        QTest::newRow("empty") << "" << "<abc123@localhost>";
        QTest::newRow("blank and bracket") << "moja stacja>" << "<abc123@localhost>";
        QTest::newRow("empty label") << "a..b" << "<abc123@localhost>";
        QTest::newRow("Polish letters") << QString::fromUtf8("żak") << "<abc123@localhost>";
        // The period at the end leaves an empty last label, which is refused like the one inside
        // "a..b".
        QTest::newRow("trailing dot") << "stacja." << "<abc123@localhost>";
    }
    void messageIds()
    {
        QFETCH(QString, host);
        QFETCH(QString, id);
        QCOMPARE(MessageId(QStringLiteral("abc123"), host), id);
    }

    // EHLO names the host by such a name only; anything else gives way to an address literal.
    void domainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("full");
        QTest::newRow("full name") << "stacja.klient.test" << true;
        QTest::newRow("bare host name") << "vm" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("empty label") << "a..b" << false;
        QTest::newRow("leading dot") << ".klient.test" << false;
        QTest::newRow("Polish letters") << QString::fromUtf8("żak.pl") << false;
    }
    void domainNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, full);
        QCOMPARE(IsDomainName(name), full);
    }

    void headerBlock()
    {
        // The order of the lines is compared too. The subject goes out as UTF-8 although the
        // body's character set is iso-8859-2, because an encoded word names its own. The expected
        // list stands in parentheses since the QCOMPARE macro would otherwise split it at its
        // commas.
        QCOMPARE(HeaderBlock(QString::fromUtf8("Ala <ala@k.test>"), "z@v.test", QString::fromUtf8("Zamówienie"),
                             "iso-8859-2", "Tue, 15 Dec 2026 08:10:14 +0100", "<id@h>"),
                 (QStringList{"From: Ala <ala@k.test>", "To: z@v.test", "Subject: =?UTF-8?Q?Zam=C3=B3wienie?=",
                              "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"iso-8859-2\"",
                              "Date: Tue, 15 Dec 2026 08:10:14 +0100", "Message-ID: <id@h>"}));
    }

    // A header field fits when no line passes 998 characters and the whole fits the buffer.
    void fitsHeaderBuffer_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << "From: a" << true;
        QTest::newRow("line of 998") << QString(998, u'x') << true;
        // 999 characters would fit the buffer, but the limit for one line refuses them.
        QTest::newRow("line of 999") << QString(999, u'x') << false;
        // 500 + 2 + 521 = 1023: the CR LF between the lines counts, and one place stays free for
        // the closing zero. One more character, in the next row, is too many.
        QTest::newRow("two lines, 1023 in all") << QString(500, u'x') + "\r\n" + QString(521, u'y') << true;
        QTest::newRow("two lines, 1024 in all") << QString(500, u'x') + "\r\n" + QString(522, u'y') << false;
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0)) << false;
    }
    void fitsHeaderBuffer()
    {
        QFETCH(QString, field);
        QFETCH(bool, fits);
        QCOMPARE(FitsHeaderBuffer(field), fits);
    }

    // A line is appended whole or not at all, never cut.
    void appendHeaderLine_data()
    {
        QTest::addColumn<int>("fieldLength");
        QTest::addColumn<bool>("appended");
        QTest::newRow("room to spare") << 10 << true;
        // Appending adds 2 characters for CR LF and 9 for "Comment: ". A field of 1012 then
        // reaches 1023, the most that a buffer of 1024 holds; the next row starts at 1013 and
        // would reach 1024. A longer text in the test would need new numbers here.
        QTest::newRow("exactly fills size-1") << 1023 - 2 - 9 << true;
        QTest::newRow("one character too many") << 1023 - 2 - 8 << false;
        QTest::newRow("field already full") << 1023 << false;
    }
    void appendHeaderLine()
    {
        QFETCH(int, fieldLength);
        QFETCH(bool, appended);
        QString field(fieldLength, u'f');
        QCOMPARE(AppendHeaderLine(field, QStringLiteral("Comment: "), kLineBufferSize), appended);
        // On refusal the field must be exactly as before, without even the CR LF.
        QCOMPARE(field, appended ? QString(fieldLength, u'f') + "\r\nComment: " : QString(fieldLength, u'f'));
    }

    // Attachment names: quoted correctly; outside printable ASCII, RFC 2231 beside an ASCII name.
    void attachmentParameters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nameLine");
        QTest::addColumn<QString>("filenameLine");
        // A printable ASCII name goes into both lines in quotes, and the "filename*" form isn't
        // used.
        QTest::newRow("ASCII as before") << "Formularz 1.txt" << "\tname=\"Formularz 1.txt\""
                                         << "\tfilename=\"Formularz 1.txt\"";
        QTest::newRow("quote and backslash escaped") << "a\"b\\c.txt" << "\tname=\"a\\\"b\\\\c.txt\""
                                                     << "\tfilename=\"a\\\"b\\\\c.txt\"";
        QTest::newRow("Polish letters") << QString::fromUtf8("Zamówienie łąki.txt")
                                        << "\tname=\"Zamowienie laki.txt\""
                                        << "\tfilename*=UTF-8''Zam%C3%B3wienie%20%C5%82%C4%85ki.txt";
        QTest::newRow("Polish capitals") << QString::fromUtf8("ŁÓDŹ.txt") << "\tname=\"LODZ.txt\""
                                         << "\tfilename*=UTF-8''%C5%81%C3%93D%C5%B9.txt";
        // CR, LF and tab each become "_" in the plain name and a %XX code in the other, so the
        // name can't start a new header line.
        QTest::newRow("line break and tab") << "a\r\n.\tb" << "\tname=\"a__._b\""
                                            << "\tfilename*=UTF-8''a%0D%0A.%09b";
        // "*", "'" and "%" have a meaning of their own in the coded form and must be written as
        // codes there; between quotes they stay as they are.
        QTest::newRow("specials of RFC 2231") << QString::fromUtf8("ó*'%;=.txt") << "\tname=\"o*'%;=.txt\""
                                              << "\tfilename*=UTF-8''%C3%B3%2A%27%25%3B%3D.txt";
        QTest::newRow("other script") << QString::fromUtf8("заказ.txt") << "\tname=\"_____.txt\""
                                      << "\tfilename*=UTF-8''%D0%B7%D0%B0%D0%BA%D0%B0%D0%B7.txt";
    }
    void attachmentParameters()
    {
        QFETCH(QString, name);
        QFETCH(QString, nameLine);
        QFETCH(QString, filenameLine);
        const QStringList lines = AttachmentPartHeader(QStringLiteral("B"), name);
        // The empty string at the end is the blank line that closes the part's header; without it
        // the base64 text would be taken for more header lines.
        QCOMPARE(lines, (QStringList{"--B", "Content-Type: application/octet-stream;", nameLine,
                                     "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                                     filenameLine, ""}));
        for (const QString &line : lines)
            QVERIFY2(IsAscii(line) && !HoldsLineBreak(line), qPrintable(line));
        // mid(1) takes off the leading tab. Whatever the plain name lost, the full name must come
        // back from this line.
        QCOMPARE(DecodeParameter(filenameLine.mid(1)), name);
    }
};

// Needs no window system, since the texts use QtCore only. The moc include below is required
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestMailTexts)
#include "tst_mailtexts.moc"
