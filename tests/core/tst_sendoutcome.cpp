#include "core/sendoutcome.h"

#include <QRegularExpression>
#include <QTest>

// The send window's outcome line, from the step at which the client's session failed.
class TestSendOutcome : public QObject {
    Q_OBJECT
private slots:
    void outcome_data()
    {
        QTest::addColumn<SmtpFailure>("failure");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QString>("reason"); // empty: sent
        QTest::newRow("accepted") << SmtpFailure::None << "" << "";
        // The client's own refusals are told in Polish too; its English words stay in the memo.
        QTest::newRow("no host") << SmtpFailure::Setup << "No host specified"
                                 << QString::fromUtf8("błąd ustawień połączenia z serwerem poczty");
        QTest::newRow("no wait object") << SmtpFailure::Setup << "No wait object"
                                        << QString::fromUtf8("błąd ustawień połączenia z serwerem poczty");
        QTest::newRow("text refused") << SmtpFailure::Message << "HdrTo holds a carriage return, line feed or NUL; the message is not sent"
                                      << QString::fromUtf8("niedozwolony tekst w nagłówku wiadomości");
        QTest::newRow("header too long") << SmtpFailure::Message << "HdrFrom is too long for one header line; the message is not sent"
                                         << QString::fromUtf8("niedozwolony tekst w nagłówku wiadomości");
        QTest::newRow("attachment unreadable") << SmtpFailure::Attachment << "Can't read file 'x': Input/output error"
                                               << QString::fromUtf8("nie można odczytać pliku formularza");
        // Every other failure is told by its step, whatever the server's words.
        QTest::newRow("name not found") << SmtpFailure::Lookup << "Can't resolve hostname 'x'" << "nie znaleziono serwera poczty";
        QTest::newRow("no connection") << SmtpFailure::Connect << "Can't connect to host 'x'" << "brak połączenia z serwerem";
        QTest::newRow("TLS") << SmtpFailure::Tls << "TLS handshake failed: x" << "nieudane szyfrowanie połączenia (TLS)";
        QTest::newRow("greeting refused") << SmtpFailure::Greeting << "554 go away" << "serwer odmówił obsługi";
        QTest::newRow("HELO refused") << SmtpFailure::Hello << "501 bad name" << "serwer odmówił obsługi";
        QTest::newRow("account refused") << SmtpFailure::Auth << "535 5.7.8 no" << "serwer odrzucił logowanie";
        QTest::newRow("sender refused") << SmtpFailure::Sender << "553 sender" << "serwer odrzucił adres nadawcy";
        QTest::newRow("recipient refused") << SmtpFailure::Recipient << "550 no such user" << "serwer odrzucił adres odbiorcy";
        QTest::newRow("DATA refused") << SmtpFailure::Data << "451 later" << "serwer odrzucił wiadomość";
        QTest::newRow("message refused") << SmtpFailure::EndOfData << "552 too big" << "serwer odrzucił wiadomość";
        QTest::newRow("time-out") << SmtpFailure::TimeOut << "554 receive timeout" << "serwer nie odpowiedział na czas";
        QTest::newRow("connection lost") << SmtpFailure::ConnectionLost << "554 not connected" << "połączenie zostało przerwane";
        QTest::newRow("stopped") << SmtpFailure::Stopped << "Stopped by the user" << "przerwano na żądanie";
    }
    void outcome()
    {
        QFETCH(SmtpFailure, failure);
        QFETCH(QString, errorMessage);
        QFETCH(QString, reason);
        const QString line = SendOutcomeText(failure);
        QCOMPARE(line, reason.isEmpty() ? QString::fromUtf8("Formularz został wysłany.")
                                        : QString::fromUtf8("Nie udało się wysłać formularza: ") + reason);
        // One language: no word of the client's English text, nor a common English word (an
        // abbreviation such as TLS is no word of a language).
        static const QRegularExpression word(QStringLiteral("(?=[A-Za-z']*[a-z])[A-Za-z']{3,}"));
        QStringList english{"the", "not", "can't", "host", "file", "error", "message", "server", "failed", "by", "to"};
        for (auto it = word.globalMatch(errorMessage); it.hasNext();)
            english << it.next().captured();
        const QStringList words = line.toLower().split(QRegularExpression(QStringLiteral("[^\\w']+")), Qt::SkipEmptyParts);
        for (const QString &w : english)
            QVERIFY2(!words.contains(w.toLower()), qPrintable(w));
    }
};

QTEST_GUILESS_MAIN(TestSendOutcome)
#include "tst_sendoutcome.moc"
