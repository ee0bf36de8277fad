#include "core/webkey.h"
#include "mail/firmkey.h"
#include "scriptedpeer.h"
#include "testauthority.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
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
// One call of the key module: a fetch of each form within its bound, and GnuPG's work.
constexpr int kCallMs = 2 * kFirmKeyFetchMs + kGpgMs;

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

    // A usable built-in key: the directory is asked once a day, not at every send.
    void usableKeyAskedOnceADay()
    {
        auto d = directory(renewedKey, renewedKey);
        const QByteArray builtIn = gpg({"--armor", "--export", fingerprint}).value_or("");
        for (int send = 0; send < 2; ++send) {
            const Answer answer = call(source(builtIn, *d));
            QVERIFY2(answer.error.isEmpty(), qPrintable(answer.error));
            QCOMPARE(ReadKeys(answer.key).value(0).Fingerprint, fingerprint);
        }
        QCOMPARE(d->requests(), 1);
    }
};

QTEST_MAIN(TestFirmKey)
#include "tst_firmkey.moc"
