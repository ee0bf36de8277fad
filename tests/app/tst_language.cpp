#include "app/wybor.h"
#include "kit/countdown.h"
#include "kit/language.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "modalwatcher.h"
#include "scriptedpeer.h"
#include "testauthority.h"
#include "windowtest.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Words of the program's original English texts and of Qt's own English, none of them Polish
// ("to" and "by" are Polish words too, so they are left out).
const QStringList kEnglishWords = {
    "access",  "accepted", "already",  "answer",   "can't",  "cannot",  "certificate", "closed",
    "connect", "connected", "connection", "denied", "disk",   "error",   "established", "failed",
    "file",    "filename", "for",      "found",    "full",   "handshake", "host",      "hostname",
    "invalid", "issuer",   "not",      "open",     "refused", "remote",  "resolve",     "server",
    "socket",  "stopped",  "the",      "time-out", "timed",  "unknown", "user",        "verified",
    "with",    "within"};

// The English words in a text, as whole words in any case.
QStringList englishWordsIn(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z'-]+"));
    QStringList found;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const QString candidate = match.next().captured().toLower();
        if (kEnglishWords.contains(candidate))
            found << candidate;
    }
    return found;
}

// The greeting, EHLO, STARTTLS and the handshake; the order after it; a session of one order.
const QStringList kUpToTls{"S: 220 ready",     "C~ EHLO .+", "S: 250-hello\r\n250 STARTTLS", "C: STARTTLS",
                           "S: 220 go ahead", "TLS"};
const QStringList kOrderAfterTls{"C~ EHLO .+", "S: 250 hello", "C: MAIL FROM:<>", "S: 250 ok",
                                 "C: RCPT TO:<zamowienia@valdor.test>", "S: 250 ok", "C: DATA",
                                 "S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye"};

} // namespace

// The Polish build: with its translation installed, what the customer reads when something
// fails holds no English word: the error boxes, the send window's outcome line and the client's
// own lines among the server messages. The server's words and the dialogue's lines ("> ", "< ")
// stay as they went.
class TestLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    TestAuthority authority;
    QString certificate, key;
    std::unique_ptr<Registry> registry;
    QStringList ownLines; // what the client showed of its own, beside the dialogue's "> " and "< " lines

    QString outcome() { return control<QLabel>(registry->Form7, "Label3")->text(); }
    QStringList memoLines() { return control<QPlainTextEdit>(registry->Form7, "Memo1")->toPlainText().split('\n'); }

    void start(quint16 port = ScriptedPeer::closedPort(), SmtpTls tls = SmtpTls::Off, bool trusted = true)
    {
        Settings settings = testSettings();
        settings.OrderSmtpHost = QStringLiteral("localhost"); // the name the certificate is for
        settings.OrderSmtpPort = QString::number(port);
        settings.OrderSmtpTls = tls;
        registry = startProgram(settings);
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        auto *client = registry->Form7->findChild<TSmtpClient *>();
        client->SetTimeOut(5);
        if (trusted)
            client->SetTrustedCertificates(authority.certificates());
        // Each text the client shows, whole: a line sent may hold several lines of the memo.
        ownLines.clear();
        client->OnDisplay = [this, shown = client->OnDisplay](TCustomSmtpClient *sender, const QString &msg) {
            if (!msg.startsWith("> ") && !msg.startsWith("< "))
                ownLines << msg;
            shown(sender, msg);
        };
        control<QLineEdit>(registry->Form7, "Edit1")->setText("jan@klient.test");
        registry->Form7->show();
    }
    void send() { click(registry->Form7, "SpeedButton1"); }
    // The order form's "OK" and the save window's "OK": an order saved where the save window points.
    void save()
    {
        click(registry->Form1, "SpeedButton1");
        click(registry->Form2, "SpeedButton1");
        okAnyway(registry->Form3);
        click(registry->Form4, "SpeedButton1");
    }
    // "Anuluj" of the send window as soon as the client waits for the greeting.
    void stopAtTheGreeting()
    {
        auto *poll = new QTimer(registry->Form7);
        poll->setInterval(1);
        connect(poll, &QTimer::timeout, poll, [this, poll] {
            const auto *client = registry->Form7->findChild<TSmtpClient *>();
            if (!control<TCountdown>(registry->Form7, "Wait1")->Running() || client->Stage() != TSmtpStage::Connected)
                return;
            poll->stop();
            click(registry->Form7, "SpeedButton2");
        });
        poll->start();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(installLanguage(QStringLiteral("pl")));
        QVERIFY(folder.isValid());
        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QVERIFY2(authority.issue("localhost", certificate, key), qPrintable(authority.error()));
        QFile order(folder.filePath("Formularz 1.txt"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
    }
    void cleanup() { registry.reset(); }

    // Each failure as the customer meets it; `shown` is a Polish text among what it shows.
    void failuresInPolish_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("order file missing, viewer") << "viewer" << u("Nie można otworzyć pliku ");
        QTest::newRow("order file missing, send window") << "send without file" << u("Nie można otworzyć pliku ");
        QTest::newRow("folder missing, save window") << "bad folder" << u("Nieprawidłowa nazwa pliku lub folderu.");
        QTest::newRow("no connection") << "no connection" << u("Nie można połączyć się z serwerem „localhost”");
        QTest::newRow("stopped by the customer") << "stop" << u("Zatrzymane przez użytkownika");
        QTest::newRow("TLS session") << "tls" << u("certyfikat sprawdzony dla localhost");
        QTest::newRow("TLS certificate not trusted") << "untrusted" << u("Certyfikat TLS nie został przyjęty: ");
    }
    void failuresInPolish()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        std::unique_ptr<ScriptedPeer> peer;
        if (failure == "stop")
            peer = std::make_unique<ScriptedPeer>(QStringList{"S: 220 ready", "C: never"});
        else if (failure == "tls")
            peer = std::make_unique<ScriptedPeer>(kUpToTls + kOrderAfterTls);
        else if (failure == "untrusted") // the order's own connection after the first, refused the same
            peer = std::make_unique<ScriptedPeer>(kUpToTls + QStringList{"A"} + kUpToTls);
        if (peer)
            peer->useCertificate(certificate, key);
        const SmtpTls tls = peer && failure != "stop" ? SmtpTls::Required : SmtpTls::Off;
        start(peer ? peer->port() : ScriptedPeer::closedPort(), tls, failure != "untrusted");

        ModalWatcher watcher;
        bool sendWindow = true;
        if (failure == "viewer" || failure == "bad folder") {
            sendWindow = false;
            if (failure == "viewer") {
                save();
                control<QLineEdit>(registry->Form4, "Edit2")->setText(u("nie ma.txt"));
                click(registry->Form1, "SpeedButton3");
            } else {
                control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.filePath("nie ma"));
                save();
            }
        } else {
            if (failure == "send without file")
                control<QLineEdit>(registry->Form4, "Edit2")->setText(u("nie ma.txt"));
            if (failure == "stop")
                stopAtTheGreeting();
            send();
        }

        QStringList texts = watcher.texts();
        for (const ModalWatcher::Box &box : watcher.boxes())
            texts << box.title << box.buttons;
        if (sendWindow)
            texts << outcome() << ownLines;
        QVERIFY2(texts.join('\n').contains(shown), qPrintable(texts.join('\n')));
        for (const QString &text : std::as_const(texts)) {
            QVERIFY2(englishWordsIn(text).isEmpty(), qPrintable(text));
        }
    }

    // The client's own line is Polish beside a refusal, and the server's words stay as it wrote them.
    void serverWordsStay()
    {
        ScriptedPeer peer({"S: 554 no service for you", "A", "S: 554 no service for you"});
        start(peer.port());
        send();
        const QStringList lines = memoLines();
        QVERIFY2(lines.contains("< 554 no service for you"), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(u("Połączono z serwerem SMTP")), qPrintable(lines.join('\n')));
        QCOMPARE(outcome(), u("Nie udało się wysłać formularza: serwer odmówił obsługi"));
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
