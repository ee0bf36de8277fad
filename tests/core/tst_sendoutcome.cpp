/*
 * Checks the Polish sentence that SendOutcomeText builds from a delivery state and a failed step,
 * with and without an order number. The first test puts the expected sentence together from a
 * fixed opening and the row's reason, then searches it for English words; the second compares
 * whole sentences. Delivery picks the opening and SmtpFailure the reason, so one reason can follow
 * two openings.
 */
#include "core/sendoutcome.h"

#include <QRegularExpression>
#include <QTest>

// Makes the enum known to Qt's meta-type system, through which test columns store their values. It
// has to stand outside any class and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Delivery)

// The send window's outcome line: what became of the order, and the step at which the client's
// session failed.
class TestSendOutcome : public QObject {
    Q_OBJECT
private slots:
    void outcome_data()
    {
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<SmtpFailure>("failure");
        // SendOutcomeText is never given this text. It is a sample of what the mail client says at
        // that step, and serves only as a source of English words that must not turn up in the
        // sentence.
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QString>("reason"); // empty: sent
        QTest::newRow("accepted") << Delivery::Sent << SmtpFailure::None << "" << "";
        // The client's own refusals are told in Polish too; its English words stay in the memo.
        QTest::newRow("no host") << Delivery::NotSent << SmtpFailure::Setup << "No host specified"
                                 << QString::fromUtf8("błąd ustawień połączenia z serwerem poczty");
        // Two different client messages of the Setup step share one reason, which shows that the
        // step decides and not the wording. The Message rows below do the same.
        QTest::newRow("no wait object") << Delivery::NotSent << SmtpFailure::Setup << "No wait object"
                                        << QString::fromUtf8("błąd ustawień połączenia z serwerem poczty");
        QTest::newRow("text refused") << Delivery::NotSent << SmtpFailure::Message << "HdrTo holds a carriage return, line feed or NUL; the message is not sent"
                                      << QString::fromUtf8("niedozwolony tekst w nagłówku wiadomości");
        QTest::newRow("header too long") << Delivery::NotSent << SmtpFailure::Message << "HdrFrom is too long for one header line; the message is not sent"
                                         << QString::fromUtf8("niedozwolony tekst w nagłówku wiadomości");
        QTest::newRow("attachment unreadable") << Delivery::NotSent << SmtpFailure::Attachment << "Can't read file 'x': Input/output error"
                                               << QString::fromUtf8("nie można odczytać pliku formularza");
        // Every other failure is told by its step, whatever the server's words.
        QTest::newRow("name not found") << Delivery::NotSent << SmtpFailure::Lookup << "Can't resolve hostname 'x'" << "nie znaleziono serwera poczty";
        // Plain literals with Polish letters work here because Qt Test turns a char string in a
        // row into a QString as UTF-8. Where a QString is built outside a row, fromUtf8 says so
        // openly.
        QTest::newRow("no connection") << Delivery::NotSent << SmtpFailure::Connect << "Can't connect to host 'x'" << "brak połączenia z serwerem";
        QTest::newRow("TLS") << Delivery::NotSent << SmtpFailure::Tls << "TLS handshake failed: x" << "nieudane szyfrowanie połączenia (TLS)";
        // Some steps share a reason on purpose: Greeting and Hello both read as a refusal of
        // service, Data and EndOfData both as a refused message.
        QTest::newRow("greeting refused") << Delivery::NotSent << SmtpFailure::Greeting << "554 go away" << "serwer odmówił obsługi";
        QTest::newRow("HELO refused") << Delivery::NotSent << SmtpFailure::Hello << "501 bad name" << "serwer odmówił obsługi";
        QTest::newRow("account refused") << Delivery::NotSent << SmtpFailure::Auth << "535 5.7.8 no" << "serwer odrzucił logowanie";
        QTest::newRow("sender refused") << Delivery::NotSent << SmtpFailure::Sender << "553 sender" << "serwer odrzucił adres nadawcy";
        QTest::newRow("recipient refused") << Delivery::NotSent << SmtpFailure::Recipient << "550 no such user" << "serwer odrzucił adres odbiorcy";
        QTest::newRow("DATA refused") << Delivery::NotSent << SmtpFailure::Data << "451 later" << "serwer odrzucił wiadomość";
        QTest::newRow("message refused") << Delivery::NotSent << SmtpFailure::EndOfData << "552 too big" << "serwer odrzucił wiadomość";
        // The same failure appears again below with Delivery::Unknown. A time-out before the
        // message is complete means it was not sent; after that point only the opening of the
        // sentence changes.
        QTest::newRow("time-out") << Delivery::NotSent << SmtpFailure::TimeOut << "554 receive timeout" << "serwer nie odpowiedział na czas";
        QTest::newRow("connection lost") << Delivery::NotSent << SmtpFailure::ConnectionLost << "554 not connected" << "połączenie zostało przerwane";
        QTest::newRow("stopped") << Delivery::NotSent << SmtpFailure::Stopped << "Stopped by the user" << "przerwano na żądanie";
        // The whole message went out and no reply came: the server may hold it.
        QTest::newRow("no reply to the message") << Delivery::Unknown << SmtpFailure::TimeOut << "554 receive timeout"
                                                 << "serwer nie odpowiedział na czas";
        QTest::newRow("closed after the message") << Delivery::Unknown << SmtpFailure::ConnectionLost
                                                  << "554 not connected" << "połączenie zostało przerwane";
        QTest::newRow("stopped after the message") << Delivery::Unknown << SmtpFailure::Stopped
                                                   << "Stopped by the user" << "przerwano na żądanie";
    }
    void outcome()
    {
        QFETCH(Delivery, delivery);
        QFETCH(SmtpFailure, failure);
        QFETCH(QString, errorMessage);
        QFETCH(QString, reason);
        const QString line = SendOutcomeText(delivery, failure);
        // The endings differ: the sent and unknown sentences close with a full stop, the not-sent
        // one has none. For a sent order the reason column is not looked at.
        if (delivery == Delivery::Sent)
            QCOMPARE(line, QString::fromUtf8("Formularz został wysłany."));
        else if (delivery == Delivery::NotSent)
            QCOMPARE(line, QString::fromUtf8("Nie udało się wysłać formularza: ") + reason);
        else
            QCOMPARE(line, QString::fromUtf8("Nie wiadomo, czy formularz doszedł do firmy: ") + reason + ".");
        // One language: no word of the client's English text, nor a common English word (an
        // abbreviation such as TLS is no word of a language).
        static const QRegularExpression word(QStringLiteral("(?=[A-Za-z']*[a-z])[A-Za-z']{3,}"));
        // The fixed words apply to every row. The pattern above adds runs of at least three
        // letters or apostrophes with a small letter among them: "TLS handshake failed: x" yields
        // "handshake" and "failed", but not "TLS", which the Polish reason for that step contains
        // itself.
        QStringList english{"the", "not", "can't", "host", "file", "error", "message", "server", "failed", "by", "to"};
        for (auto it = word.globalMatch(errorMessage); it.hasNext();)
            english << it.next().captured();
        // Whole words are compared, so "to" inside a longer Polish word does no harm. Without the
        // Unicode option \w matches ASCII only, so a word also breaks at Polish letters: "wysłany"
        // becomes "wys" and "any". Adding a word to the English list has to reckon with such
        // pieces.
        const QStringList words = line.toLower().split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts);
        for (const QString &w : english)
            QVERIFY2(!words.contains(w.toLower()), qPrintable(w));
    }

    // The firm's form names the order by its number where it went or may have gone.
    void withTheOrdersNumber_data()
    {
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<QString>("line");
        // This row is run with TimeOut as well, yet the sentence gives no reason: for a sent order
        // the failure is ignored.
        QTest::newRow("sent") << Delivery::Sent << QString::fromUtf8("Formularz został wysłany (nr 20261218-0A1B2C).");
        QTest::newRow("unknown") << Delivery::Unknown
                                 << QString::fromUtf8("Nie wiadomo, czy formularz (nr 20261218-0A1B2C) doszedł do firmy: "
                                                      "serwer nie odpowiedział na czas.");
        // The number is passed in here too and must be left out, as no order reached the firm that
        // it could name.
        QTest::newRow("not sent") << Delivery::NotSent
                                  << QString::fromUtf8("Nie udało się wysłać formularza: serwer nie odpowiedział na czas");
    }
    void withTheOrdersNumber()
    {
        QFETCH(Delivery, delivery);
        QFETCH(QString, line);
        // The failure is the same for all rows, so a difference between the sentences can come
        // only from the delivery state.
        QCOMPARE(SendOutcomeText(delivery, SmtpFailure::TimeOut, QStringLiteral("20261218-0A1B2C")), line);
    }
};

QTEST_GUILESS_MAIN(TestSendOutcome)
#include "tst_sendoutcome.moc"
