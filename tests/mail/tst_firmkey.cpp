#include "core/webkey.h"
#include "mail/firmkey.h"
#include "kit/countdown.h"
#include "mail/wyslij.h"
#include "orderfile/zapisz.h"
#include "scriptedpeer.h"
#include "testauthority.h"
#include "windowtest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace {

const QString kMailbox = QStringLiteral("zamowienia@valdor.test");
const QString kAdvancedHost = QStringLiteral("openpgpkey.valdor.test");
const QString kDirectHost = QStringLiteral("valdor.test");
// gpg makes and changes keys within this on a busy machine, the sanitizer run included.
constexpr int kGpgMs = 120000;
// One call of the key module: the directory within its bound, and GnuPG's work.
constexpr int kCallMs = kFirmKeyCheckMs + kGpgMs;
// GnuPG's own work in one call (reading and merging copies), on a busy machine and in the
// sanitizer run: a call that waits for a silent host longer than its bound plus this has no bound.
constexpr qint64 kGpgWorkMs = 15000;

// An HTTPS server on 127.0.0.1 with a certificate for one host name, that serves files by path
// (HTTP/1.1, one request a connection) and keeps the request lines it read.
class WebServer : public QObject {
public:
    bool start(const QString &certificateFile, const QString &keyFile)
    {
        QFile certificate(certificateFile);
        QFile key(keyFile);
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
        tls.setLocalCertificate(QSslCertificate(&certificate));
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &WebServer::accept);
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    void serve(const QString &path, const QByteArray &body) { m_files[path] = body; }
    const QStringList &requests() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void answer(QTcpSocket *socket)
    {
        QByteArray &read = m_pending[socket];
        read += socket->readAll();
        if (!read.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = read.left(read.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        const QString target = QString::fromLatin1(requestLine.value(1));
        m_requests << target;
        const QString path = target.section(u'?', 0, 0);
        const bool found = requestLine.value(0) == "GET" && m_files.contains(path);
        const QByteArray body = found ? m_files[path] : QByteArray("not here\n");
        socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                      + QByteArray("Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: ")
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QSslServer m_server;
    QHash<QString, QByteArray> m_files;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_requests;
};

// A host that takes connections and never says a word, as a web server whose site hangs.
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};

// Every text a label shows, in order: the outcome line shows itself anew with each new text.
class ShownTexts : public QObject {
public:
    explicit ShownTexts(QLabel *label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            texts << static_cast<QLabel *>(watched)->text();
        return false;
    }
};

// The PEM text of an authority's certificates, as VALDOR_ORDER_CA_FILE gives them.
QByteArray pemOf(const TestAuthority &authority)
{
    QByteArray pem;
    for (const QSslCertificate &certificate : authority.certificates())
        pem += certificate.toPem();
    return pem;
}

// The path part of a directory address.
QString pathOf(const QUrl &url)
{
    return url.path(QUrl::FullyEncoded);
}

} // namespace

// The firm's key renewed through the Web Key Directory: keys made by gpg in a GnuPG home of the
// test's own (one of them with a creation time in the past, so that it has expired), served by
// HTTPS servers on 127.0.0.1 with certificates of the test's own authority for the two host
// names of the directory, and the module called from a worker thread as the send will call it.
class TestFirmKey : public QObject {
    Q_OBJECT

    QTemporaryDir keyring;
    TestAuthority authority;
    QString advancedCertificate, advancedKey, directCertificate, directKey;
    QByteArray expiredKey;  // the firm's key as built in long ago, armoured
    QByteArray renewedKey;  // the same primary key extended, as the firm publishes it (binary)
    QByteArray strangerKey; // another primary key for the same address (binary)
    QString fingerprint;
    QTemporaryDir cache;

    std::optional<QByteArray> gpg(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcess process;
        process.start(QStringLiteral("gpg"), QStringList{"--homedir", keyring.path(), "--batch", "--yes", "--passphrase",
                                                         "", "--pinentry-mode", "loopback"}
                                                 + arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(kGpgMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("gpg %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    // The servers of the two forms; the one not wanted stays unstarted, as a host that does not exist.
    struct Directory {
        WebServer advanced;
        WebServer direct;
        QHash<QString, quint16> ports;
        int requests() const { return int(advanced.requests().size() + direct.requests().size()); }
    };
    std::unique_ptr<Directory> directory(const QByteArray &advancedKeyFile, const QByteArray &directKeyFile)
    {
        auto d = std::make_unique<Directory>();
        const QList<QUrl> urls = WebKeyUrls(kMailbox);
        d->ports[kAdvancedHost] = ScriptedPeer::closedPort();
        d->ports[kDirectHost] = ScriptedPeer::closedPort();
        if (!advancedKeyFile.isNull() && d->advanced.start(advancedCertificate, advancedKey)) {
            d->advanced.serve(pathOf(urls[0]), advancedKeyFile);
            d->ports[kAdvancedHost] = d->advanced.port();
        }
        if (!directKeyFile.isNull() && d->direct.start(directCertificate, directKey)) {
            d->direct.serve(pathOf(urls[1]), directKeyFile);
            d->ports[kDirectHost] = d->direct.port();
        }
        return d;
    }

    FirmKeySource source(const QByteArray &embedded, const Directory &d, bool trusted = true)
    {
        FirmKeySource s;
        s.EmbeddedKey = embedded;
        s.Mailbox = kMailbox;
        s.CacheFolder = cache.path();
        if (trusted)
            s.TrustedCertificates = authority.certificates();
        s.LoopbackPortsForTests = d.ports;
        return s;
    }

    // CurrentFirmKey on a worker thread, as the send calls it, while this thread serves: the key,
    // or the OpenPgpError's message.
    struct Answer {
        QByteArray key;
        QString error;
    };
    Answer call(const FirmKeySource &s)
    {
        Answer answer;
        std::unique_ptr<QThread> worker(QThread::create([&answer, s] {
            try {
                answer.key = CurrentFirmKey(s);
            } catch (const OpenPgpError &e) {
                answer.error = e.message();
            }
        }));
        worker->start();
        const QDeadlineTimer deadline(kCallMs);
        while (!worker->isFinished() && !deadline.hasExpired())
            QTest::qWait(20);
        if (!worker->wait(deadline))
            qFatal("the key module did not return within its bounds");
        return answer;
    }

    // The send window of a firm's build whose key's hosts never answer, and whose mail server
    // listens nowhere, with an order file saved.
    std::unique_ptr<Registry> sendWindow(const QByteArray &builtIn, const SilentServer &advancedHost,
                                         const SilentServer &directHost)
    {
        Settings settings = testSettings();
        settings.OrderSmtpPort = QString::number(ScriptedPeer::closedPort());
        settings.OrderOpenPgpKey = builtIn;
        settings.OrderKeyCacheFolder = cache.path();
        settings.OrderWebKeyPortsForTests = {{kAdvancedHost, advancedHost.serverPort()},
                                             {kDirectHost, directHost.serverPort()}};
        auto registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        QFile order(cache.filePath(QStringLiteral("Formularz 1.txt")));
        if (order.open(QIODevice::WriteOnly))
            order.write("Imi\xea: Jan\r\n--- END OF MESSAGE ---\r\n");
        control<QLineEdit>(registry->Form4, "Edit1")->setText(cache.path());
        control<QLineEdit>(registry->Form7, "Edit1")->setText(QStringLiteral("jan@klient.test"));
        registry->Form7->show();
        return registry;
    }

    void clearCache()
    {
        QDir(cache.path()).removeRecursively();
        QDir().mkpath(cache.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(keyring.isValid() && cache.isValid());
        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QVERIFY2(authority.issue(kAdvancedHost, advancedCertificate, advancedKey), qPrintable(authority.error()));
        QVERIFY2(authority.issue(kDirectHost, directCertificate, directKey), qPrintable(authority.error()));

        // The firm's key made in 2020 for a year, exported as the program built it in; then
        // extended now, as the README says, and published.
        QVERIFY(gpg({"--faked-system-time", "20200101T000000", "--quick-gen-key", "Firma <zamowienia@valdor.test>",
                     "future-default", "default", "1y"}));
        const QByteArray listing = gpg({"--with-colons", "--list-keys", "Firma <zamowienia@valdor.test>"}).value_or("");
        fingerprint = QString::fromLatin1(listing.mid(listing.indexOf("\nfpr:") + 1).split(':').value(9));
        QCOMPARE(fingerprint.size(), 40);
        expiredKey = gpg({"--armor", "--export", fingerprint}).value_or("");
        QVERIFY(gpg({"--quick-set-expire", fingerprint, "2y"}));
        QVERIFY(gpg({"--quick-set-expire", fingerprint, "2y", "*"}));
        renewedKey = gpg({"--export-options", "export-minimal", "--export", fingerprint}).value_or("");
        // Someone else's key for the order mailbox.
        QVERIFY(gpg({"--quick-gen-key", "Obcy <zamowienia@valdor.test>", "future-default", "default", "1y"}));
        const QByteArray all = gpg({"--with-colons", "--list-keys", "Obcy <zamowienia@valdor.test>"}).value_or("");
        const QString stranger = QString::fromLatin1(all.mid(all.indexOf("\nfpr:") + 1).split(':').value(9));
        strangerKey = gpg({"--export", stranger}).value_or("");

        const QList<OpenPgpKeyFacts> expired = ReadKeys(expiredKey);
        QCOMPARE(expired.size(), 1);
        QCOMPARE(expired[0].Unusable, QString::fromUtf8("klucz szyfrowania firmy wygasł"));
        QVERIFY(!renewedKey.isEmpty() && !strangerKey.isEmpty());
    }

    void cleanupTestCase()
    {
        QProcess::execute(QStringLiteral("gpgconf"), {"--homedir", keyring.path(), "--kill", "all"});
    }

    void init() { clearCache(); }

    // The built-in key has expired; the directory publishes it extended, under either form: that
    // copy is used, an order encrypted to it is one the firm's secret key reads, and it is kept,
    // so that the next send needs no directory.
    void expiredKeyRenewed_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("advanced form") << true;
        QTest::newRow("direct form, no openpgpkey host") << false;
    }
    void expiredKeyRenewed()
    {
        QFETCH(bool, advanced);
        auto d = directory(advanced ? renewedKey : QByteArray(), advanced ? QByteArray() : renewedKey);
        const Answer answer = call(source(expiredKey, *d));
        QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
        QCOMPARE(d->requests(), 1);
        const QStringList asked = advanced ? d->advanced.requests() : d->direct.requests();
        QCOMPARE(asked.value(0), WebKeyUrls(kMailbox).value(advanced ? 0 : 1).toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority));

        const QList<OpenPgpKeyFacts> used = ReadKeys(answer.key);
        QCOMPARE(used.size(), 1);
        QCOMPARE(used[0].Fingerprint, fingerprint);
        QCOMPARE(used[0].Unusable, QString());
        QVERIFY(used[0].Expires > QDateTime::currentDateTimeUtc().addYears(1));

        const QByteArray order = QString::fromUtf8("Zamówienie: Pakiet 2\r\n").toUtf8();
        const QByteArray encrypted = EncryptToKey(answer.key, order);
        QCOMPARE(gpg({"--decrypt"}, encrypted).value_or("(gpg failed)"), order);

        // Kept: with the directory gone, the next send still has the renewed key.
        d.reset();
        auto none = directory({}, {});
        const Answer again = call(source(expiredKey, *none));
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(ReadKeys(again.key).value(0).Unusable, QString());
    }

    // Nothing usable found: the send stops with the reason in Polish.
    void notRenewed_data()
    {
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        const QString expired = QString::fromUtf8("klucz szyfrowania firmy wygasł, ");
        QTest::newRow("no server") << QByteArray() << true << expired + QString::fromUtf8("a jego nowej wersji nie udało się pobrać");
        QTest::newRow("another primary key") << strangerKey << true << expired + QString::fromUtf8("a pobrany klucz nie należy do firmy");
        QTest::newRow("certificate of an authority not trusted")
            << renewedKey << false << expired + QString::fromUtf8("a jego nowej wersji nie udało się pobrać");
        QTest::newRow("the same expired copy")
            << expiredKey << true << expired + QString::fromUtf8("a na serwerze firmy nie ma jego nowej wersji");
    }
    void notRenewed()
    {
        QFETCH(QByteArray, published);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        auto d = directory(published, published);
        const Answer answer = call(source(expiredKey, *d, trusted));
        QCOMPARE(answer.error, error);
        QVERIFY(answer.key.isEmpty());
    }

    // A usable built-in key: the directory is asked at every send all the same, since only it
    // can say that the key was revoked or renewed meanwhile.
    void usableKeyAskedAtEverySend()
    {
        auto d = directory(renewedKey, renewedKey);
        const QByteArray builtIn = gpg({"--armor", "--export", fingerprint}).value_or("");
        for (int send = 0; send < 2; ++send) {
            const Answer answer = call(source(builtIn, *d));
            QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
            QCOMPARE(ReadKeys(answer.key).value(0).Fingerprint, fingerprint);
        }
        QCOMPARE(d->requests(), 2);
    }

    // A revocation published after a send stops the next one, and every one after it, also
    // when the directory cannot be reached then: the revocation is kept, never forgotten for the
    // built-in copy.
    void revocationStopsTheNextSend()
    {
        const QString uid = QStringLiteral("Odwolany <zamowienia@valdor.test>");
        QVERIFY(gpg({"--quick-gen-key", uid, "future-default", "default", "2y"}));
        const QByteArray listing = gpg({"--with-colons", "--list-keys", uid}).value_or("");
        const QString revoked = QString::fromLatin1(listing.mid(listing.indexOf("\nfpr:") + 1).split(':').value(9));
        const QByteArray builtIn = gpg({"--armor", "--export", revoked}).value_or("");
        auto d = directory(builtIn, builtIn);
        const Answer first = call(source(builtIn, *d));
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));

        // gpg keeps a revocation certificate of every key it makes, with a colon before its
        // armour line against an accidental import.
        QFile certificate(keyring.filePath(QStringLiteral("openpgp-revocs.d/%1.rev").arg(revoked)));
        QVERIFY(certificate.open(QIODevice::ReadOnly));
        QVERIFY(gpg({"--import"}, certificate.readAll().replace(":-----BEGIN", "-----BEGIN")));
        d->advanced.serve(pathOf(WebKeyUrls(kMailbox)[0]), gpg({"--export", revoked}).value_or(""));
        const QString refused = QString::fromUtf8("klucz szyfrowania firmy został unieważniony");
        QCOMPARE(call(source(builtIn, *d)).error, refused);

        d.reset();
        auto none = directory({}, {});
        const Answer later = call(source(builtIn, *none));
        QVERIFY2(later.error.startsWith(refused), qPrintable(later.error));
        QVERIFY(later.key.isEmpty());
    }

    // A newer copy (extended) published after a send is the one the next send encrypts to.
    void newerCopyUsedAtTheNextSend()
    {
        const QByteArray builtIn = renewedKey;
        auto d = directory(renewedKey, renewedKey);
        const Answer first = call(source(builtIn, *d));
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        const QDateTime before = ReadKeys(first.key).value(0).Expires;
        QVERIFY(before < QDateTime::currentDateTimeUtc().addYears(3));

        QVERIFY(gpg({"--quick-set-expire", fingerprint, "4y"}));
        QVERIFY(gpg({"--quick-set-expire", fingerprint, "4y", "*"}));
        d->advanced.serve(pathOf(WebKeyUrls(kMailbox)[0]),
                          gpg({"--export-options", "export-minimal", "--export", fingerprint}).value_or(""));
        const Answer next = call(source(builtIn, *d));
        QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
        QVERIFY(ReadKeys(next.key).value(0).Expires > QDateTime::currentDateTimeUtc().addYears(3));
    }

    // Hosts that accept and never answer cost the check's bound, not a bound per form: a usable
    // last copy goes on, an expired one is refused saying so.
    void silentDirectory_data()
    {
        QTest::addColumn<bool>("usable");
        QTest::newRow("a usable built-in copy") << true;
        QTest::newRow("an expired built-in copy") << false;
    }
    void silentDirectory()
    {
        QFETCH(bool, usable);
        SilentServer advancedHost, directHost;
        Directory silent;
        silent.ports = {{kAdvancedHost, advancedHost.serverPort()}, {kDirectHost, directHost.serverPort()}};
        QElapsedTimer clock;
        clock.start();
        const Answer answer = call(source(usable ? renewedKey : expiredKey, silent));
        QVERIFY2(clock.elapsed() < kFirmKeyCheckMs + kGpgWorkMs, qPrintable(QString::number(clock.elapsed())));
        if (usable) {
            QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
            QCOMPARE(ReadKeys(answer.key).value(0).Fingerprint, fingerprint);
        } else {
            QCOMPARE(answer.error, QString::fromUtf8("klucz szyfrowania firmy wygasł, a jego nowej wersji nie udało się pobrać"));
        }
    }

    // The send window names the check as soon as it begins, its countdown running, and
    // "Anuluj" ends the send at once, while the check still waits for the silent host.
    void windowShowsTheCheckAndStopsIt()
    {
        SilentServer advancedHost, directHost;
        const auto registry = sendWindow(gpg({"--armor", "--export", fingerprint}).value_or(""), advancedHost, directHost);
        TForm7 *form = registry->Form7;
        auto *countdown = control<TCountdown>(form, "Wait1");
        const QString step = QString::fromUtf8("Sprawdzanie klucza szyfrowania firmy…");
        bool shown = false;
        int count = 0;
        QTimer poll;
        poll.setInterval(1);
        connect(&poll, &QTimer::timeout, form, [&] {
            if (!countdown->Running() || !countdown->isVisible())
                return;
            poll.stop();
            shown = control<QPlainTextEdit>(form, "Memo1")->toPlainText().split(u'\n').contains(step);
            count = countdown->text().toInt();
            QTest::mouseClick(control<QToolButton>(form, "SpeedButton2"), Qt::LeftButton);
        });
        poll.start();
        const auto waitForTheCheck = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
        click(form, "SpeedButton1");
        const bool stillChecking = QThreadPool::globalInstance()->activeThreadCount() > 0;
        QVERIFY(shown);
        QVERIFY(count > 0);
        QVERIFY(stillChecking);
        QCOMPARE(control<QLabel>(form, "Label3")->text(),
                 QString::fromUtf8("Nie udało się wysłać formularza: przerwano na żądanie"));
    }

    // A key that cannot be used ends the send with the reason in the outcome line, set once: no
    // other text stands there before it.
    void outcomeLineSetOnce()
    {
        SilentServer advancedHost, directHost;
        const auto registry = sendWindow(expiredKey, advancedHost, directHost);
        ShownTexts outcome(control<QLabel>(registry->Form7, "Label3"));
        ModalWatcher boxes;
        click(registry->Form7, "SpeedButton1");
        const QString reason = QString::fromUtf8("klucz szyfrowania firmy wygasł, a jego nowej wersji nie udało się pobrać");
        QCOMPARE(outcome.texts, QStringList{QString::fromUtf8("Nie udało się wysłać formularza: ") + reason});
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, reason + u'.');
    }

    // The firm's own authority (VALDOR_ORDER_CA_FILE) vouches for the key's host, and alone: the
    // system's authorities do not know it, and another authority's certificate is refused with it.
    void ownAuthority_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<bool>("another");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("the firm's authority given") << true << false << true;
        QTest::newRow("no authority given") << false << false << false;
        QTest::newRow("another authority given") << true << true << false;
    }
    void ownAuthority()
    {
        QFETCH(bool, given);
        QFETCH(bool, another);
        QFETCH(bool, fetched);
        TestAuthority other;
        QVERIFY2(other.create(), qPrintable(other.error()));
        auto d = directory(renewedKey, renewedKey);
        Settings settings;
        settings.OrderOpenPgpKey = expiredKey;
        settings.OrderMailbox = kMailbox;
        settings.OrderKeyCacheFolder = cache.path();
        settings.OrderCaCertificates = given ? pemOf(another ? other : authority) : QByteArray();
        settings.OrderWebKeyPortsForTests = d->ports;
        const Answer answer = call(FirmKeySourceOf(settings));
        QCOMPARE(answer.error.isEmpty(), fetched);
    }
};

QTEST_MAIN(TestFirmKey)
#include "tst_firmkey.moc"
