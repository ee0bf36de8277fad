#include "core/orderfile.h"
#include "coretest.h"
#include "mail/smtpclient.h"
#include "mail/wyslij.h"
#include "orderfile/zapisz.h"
#include "mimedecode.h"
#include "scriptedpeer.h"
#include "testauthority.h"
#include "windowtest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("zamowienia-program");
const QString kPassword = QString::fromUtf8("Tajne+hasło/42");
const QString kMailbox = QStringLiteral("zamowienia@valdor.test");
const QString kCustomer = QStringLiteral("jan@klient.test");
const QString kHostName = QStringLiteral("mail.valdor.test"); // the instance's myhostname
// The README's account that reads the orders, which the test makes under a name of its own.
const QString kReadmeReader = QStringLiteral("biuro");
const QString kReadmeAddUser = QStringLiteral("adduser --gecos \"\" biuro");

// How long Postfix may take to start, take a reload, deliver a message or write its log: far
// more than it needs, so that a busy machine does not fail the test.
constexpr int kPostfixMs = 30000;
// How long the test's own dialogue waits for a reply: a smtpd that cannot start leaves the
// connection waiting in the listen queue, and the test goes on to say why.
constexpr int kReplyMs = 10000;
// The rate limit of the README's sample, and how many messages show that it holds.
constexpr int kRateLimit = 20;
constexpr int kRateProbe = kRateLimit + 5;

// One block of the README's Postfix sample: a comment line `<!-- postfix-sample KIND [PATH] -->`
// and the fenced block after it.
struct SampleBlock {
    QString kind; // "file", "append" or "shell"
    QString path;
    QString text;
};

QList<SampleBlock> sampleBlocks(const QString &readme)
{
    QList<SampleBlock> blocks;
    static const QRegularExpression marker(QStringLiteral("^<!-- postfix-sample (\\w+) ?(\\S*) -->$"));
    const QStringList lines = readme.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = marker.match(lines[i]);
        if (!m.hasMatch() || i + 1 >= lines.size() || lines[i + 1] != QLatin1String("```"))
            continue;
        SampleBlock block{m.captured(1), m.captured(2), {}};
        for (i += 2; i < lines.size() && lines[i] != QLatin1String("```"); ++i)
            block.text += lines[i] + u'\n';
        blocks << block;
    }
    return blocks;
}

// The processes whose environment names the configuration folder: Postfix's master hands
// MAIL_CONFIG to every process it starts.
QList<pid_t> processesOf(const QString &configFolder)
{
    QList<pid_t> found;
    const QByteArray mark = "MAIL_CONFIG=" + configFolder.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (number && environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(mark))
            found << pid;
    }
    return found;
}

// A whole file's bytes, or empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The firm's side against a real Postfix: a private instance (its own folders and ports on
// 127.0.0.1, started and stopped by this test) configured from the README's sample as a firm
// would copy it, with Cyrus SASL and a certificate of the test's own authority. Orders go
// through the real send window of a firm-like build and are read back from the Maildir Postfix
// delivered them to, and from Postfix's own log.
class TestPostfix : public QObject {
    Q_OBJECT

    QTemporaryDir instance; // conf/, queue/, data/, mail/, log/
    QTemporaryDir folder;   // the order file
    TestAuthority authority;
    QString certificate, key;
    QMap<QString, quint16> ports; // by the service the README names: smtp, submission, submissions
    bool started = false;
    qint64 logSeen = 0; // what an earlier test already read of the log
    std::unique_ptr<Registry> registry;
    TForm7 *form = nullptr;

    // The account that reads the orders: one of this run's own, removed at the end.
    const QString reader = QStringLiteral("valdor-biuro-%1").arg(QCoreApplication::applicationPid());
    bool readerMade = false;

    QString conf() const { return instance.filePath(QStringLiteral("conf")); }
    QString readerHome() const { return instance.filePath(QStringLiteral("home/") + reader); }
    QString maildir() const { return readerHome() + QStringLiteral("/Maildir/new"); }
    QString logFile() const { return instance.filePath(QStringLiteral("log/maillog")); }
    QString orderFile() const { return folder.filePath(QStringLiteral("Formularz 1.txt")); }
    QString outcome() const { return control<QLabel>(form, "Label3")->text(); }
    QString memo() const { return control<QPlainTextEdit>(form, "Memo1")->toPlainText(); }

    // The README's names and paths made the instance's: only these differ from what a firm copies.
    QString substituted(QString text) const
    {
        text.replace(QLatin1String("/etc/letsencrypt/live/mail.example.pl/fullchain.pem"), certificate);
        text.replace(QLatin1String("/etc/letsencrypt/live/mail.example.pl/privkey.pem"), key);
        text.replace(QLatin1String("/etc/postfix"), conf());
        text.replace(QLatin1String("/etc/aliases"), conf() + QStringLiteral("/aliases"));
        text.replace(QLatin1String("example.pl"), QLatin1String("valdor.test"));
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(kReadmeReader)), reader);
        return text;
    }
    // ... and the listening services of master.cf on the instance's own address and ports.
    QString onOwnPorts(QString text) const
    {
        for (const QString &service : ports.keys()) {
            const QRegularExpression line(QStringLiteral("^%1(?= +inet )").arg(service), QRegularExpression::MultilineOption);
            text.replace(line, QStringLiteral("127.0.0.1:%1").arg(ports[service]));
        }
        return text;
    }

    // Runs a Postfix command (or a shell script) against the instance; its output.
    QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {}, int *code = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MAIL_CONFIG"), conf());
        // Postfix's and Cyrus's commands live in sbin, which a root shell finds but not every
        // environment a test runs in.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/sbin:") + env.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        const bool finished = process.waitForFinished(kPostfixMs);
        const QString output = QString::fromUtf8(process.readAll());
        if (code)
            *code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return output;
    }
    bool write(const QString &path, const QString &text, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(path);
        return file.open(mode) && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    // The log lines written since the last call (Postfix writes them through its own logger,
    // postlogd, so a test waits for the line it needs).
    QString newLog()
    {
        const QByteArray all = fileBytes(logFile());
        const QString added = QString::fromUtf8(all.mid(logSeen));
        logSeen = all.size();
        return added;
    }
    // Waits until the log has `count` lines more that hold `text`; all the log read meanwhile.
    QString waitForLog(const QString &text, int count = 1)
    {
        QString read;
        QDeadlineTimer deadline(kPostfixMs);
        while (read.count(text) < count && !deadline.hasExpired()) {
            QTest::qWait(50);
            read += newLog();
        }
        return read;
    }

    // The messages delivered so far, oldest first.
    QStringList delivered() const
    {
        QStringList files = QDir(maildir()).entryList(QDir::Files, QDir::Time | QDir::Reversed);
        for (QString &file : files)
            file = QDir(maildir()).filePath(file);
        return files;
    }
    // The parts of a delivered message as Python's MIME parser decodes them: "text" and the
    // attachments under their names.
    QMap<QString, QByteArray> parts(const QString &messageFile)
    {
        QTemporaryDir out;
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(VALDOR_TEST_SUPPORT_DIR));
        env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
        python.setProcessEnvironment(env);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, smtpsink; smtpsink.keep_parts(open(sys.argv[1], 'rb').read(), sys.argv[2])"),
                      messageFile, out.path()});
        python.waitForFinished(kPostfixMs);
        QMap<QString, QByteArray> found;
        for (const QString &name : QDir(out.path()).entryList(QDir::Files))
            found[name] = fileBytes(out.filePath(name));
        return found;
    }

    // The send window of the firm build: host "localhost", the endpoints of the firm preset
    // (465:implicit;587:required;25:required) on the instance's ports or on the ports given, the
    // program's account and the firm's sender.
    void openSendWindow(const QList<SmtpEndpoint> &endpoints, const QString &password = kPassword,
                        const QString &sender = kMailbox)
    {
        Settings settings = testSettings();
        settings.OrderSmtpHost = QStringLiteral("localhost");
        settings.OrderSmtpTls = SmtpTls::Required;
        settings.OrderSmtpEndpoints = endpoints;
        settings.OrderSmtpUser = kUser;
        settings.OrderSmtpPassword = password;
        settings.OrderSender = sender;
        settings.OrderMailbox = kMailbox;
        settings.OrderReadableMail = true; // the firm preset's form of the order
        registry = std::make_unique<Registry>(settings);
        registry->createWindows();
        control<QLineEdit>(registry->Form4, "Edit1")->setText(folder.path());
        form = registry->Form7;
        form->findChild<TSmtpClient *>()->SetTrustedCertificates(authority.certificates());
        control<QLineEdit>(form, "Edit1")->setText(kCustomer);
        form->show();
    }
    QList<SmtpEndpoint> firmEndpoints(quint16 implicit, quint16 submission, quint16 smtp) const
    {
        return {{QString::number(implicit), SmtpTls::Implicit},
                {QString::number(submission), SmtpTls::Required},
                {QString::number(smtp), SmtpTls::Required}};
    }
    QList<SmtpEndpoint> firmEndpoints() const
    {
        return firmEndpoints(ports["submissions"], ports["submission"], ports["smtp"]);
    }

    // A dialogue of the test's own with the instance, for what the send window never asks: the
    // greeting, the reply to EHLO (and to AUTH PLAIN with the program's account when `login`),
    // and the reply to each command, each reply whole.
    QStringList dialogue(quint16 port, bool implicitTls, bool login, const QStringList &commands)
    {
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(authority.certificates());
        socket.setSslConfiguration(tls);
        if (implicitTls)
            socket.connectToHostEncrypted(QStringLiteral("localhost"), port);
        else
            socket.connectToHost(QStringLiteral("localhost"), port);
        const auto reply = [&socket]() -> QString {
            QString whole, line;
            do {
                while (!socket.canReadLine() && socket.waitForReadyRead(kReplyMs)) {
                }
                line = QString::fromUtf8(socket.readLine()).trimmed();
                whole += (whole.isEmpty() ? QString() : QStringLiteral("\n")) + line;
            } while (line.size() > 3 && line[3] == u'-');
            return whole;
        };
        const auto say = [&socket, &reply](const QString &command) {
            socket.write(command.toUtf8() + "\r\n");
            return reply();
        };
        if (implicitTls ? !socket.waitForEncrypted(kReplyMs) : !socket.waitForConnected(kReplyMs))
            return {QStringLiteral("no connection: ") + socket.errorString()};
        QStringList replies{reply()};
        if (!replies.first().startsWith(QLatin1String("220 ")))
            return replies;
        replies << say(QStringLiteral("EHLO test.valdor.test"));
        if (login)
            replies << say(QStringLiteral("AUTH PLAIN ")
                           + QString::fromLatin1(('\0' + kUser.toUtf8() + '\0' + kPassword.toUtf8()).toBase64()));
        for (const QString &command : commands)
            replies << say(command);
        say(QStringLiteral("QUIT"));
        return replies;
    }

    // Whether a service greets within the bound (a new service once a reload has taken it in).
    bool greets(const QString &service)
    {
        const QDeadlineTimer deadline(kPostfixMs);
        while (!dialogue(ports[service], service == QLatin1String("submissions"), false, {})
                    .value(0)
                    .startsWith(QLatin1String("220 "))) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    void removeReader()
    {
        if (readerMade)
            run(QStringLiteral("/usr/sbin/userdel"), {reader});
        readerMade = false;
    }

    void stopInstance()
    {
        if (!started)
            return;
        started = false;
        run(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("stop")});
        // Whatever is left of it after a bound: killed by its process id.
        QDeadlineTimer deadline(kPostfixMs / 3);
        while (!processesOf(conf()).isEmpty() && !deadline.hasExpired())
            QTest::qWait(100);
        for (const pid_t pid : processesOf(conf()))
            ::kill(pid, SIGKILL);
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("a private Postfix instance needs root, as CI runs the tests");
        // Postfix, Cyrus's tools and its PLAIN mechanism (in the folder of the machine's
        // architecture).
        const QStringList plain = QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu")}, QDir::Dirs);
        const bool hasPlain = std::any_of(plain.begin(), plain.end(), [](const QString &triplet) {
            return QFile::exists(QStringLiteral("/usr/lib/%1/sasl2/libplain.so.2").arg(triplet));
        });
        for (const QString &needed : {QStringLiteral("/usr/sbin/postfix"), QStringLiteral("/usr/sbin/saslpasswd2")})
            if (!QFile::exists(needed) || !hasPlain)
                QSKIP(qPrintable(QStringLiteral("%1 is missing: ./test installs postfix, sasl2-bin and libsasl2-modules")
                                     .arg(hasPlain ? needed : QStringLiteral("Cyrus SASL's PLAIN mechanism"))));
        QVERIFY(instance.isValid() && folder.isValid());
        QVERIFY2(authority.create(), qPrintable(authority.error()));
        QVERIFY2(authority.issue(QStringLiteral("localhost"), certificate, key), qPrintable(authority.error()));

        // The order file: code page 1250 with CRLF, as the save window writes it.
        QFile order(orderFile());
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.write("Imi\xea i nazwisko: Jan \xa3\xf3\x64\xbf\x6b\x61\r\nE-mail: jan@klient.test\r\n--- END OF MESSAGE ---\r\n");
        order.close();

        // The folders: Postfix's user needs a way in, its data folder, and the reader a way to
        // its home.
        QFile::setPermissions(instance.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        for (const char *sub : {"conf/sasl", "queue", "data", "home", "log"})
            QVERIFY(QDir(instance.path()).mkpath(QString::fromLatin1(sub)));
        const passwd *postfixUser = ::getpwnam("postfix");
        QVERIFY2(postfixUser, "no user postfix");
        QCOMPARE(::chown(QFile::encodeName(instance.filePath(QStringLiteral("data"))).constData(), postfixUser->pw_uid,
                         postfixUser->pw_gid),
                 0);
        int code = 0;
        for (const QString &service : {QStringLiteral("smtp"), QStringLiteral("submission"), QStringLiteral("submissions")})
            ports[service] = ScriptedPeer::closedPort();

        // What a machine's Postfix has by default, made the instance's own: its folders, its
        // address, no IPv6, its log in a file of its own, and the rate limit applied to
        // 127.0.0.1 too (Postfix exempts its own networks by default). Everything else comes
        // from the README, starting with the lines a fresh server lacks.
        const QString base = QStringLiteral(
                                 "queue_directory = %1/queue\n"
                                 "data_directory = %1/data\n"
                                 "inet_interfaces = 127.0.0.1\n"
                                 "inet_protocols = ipv4\n"
                                 "maillog_file = %1/log/maillog\n"
                                 "maillog_file_prefixes = %1\n"
                                 "smtpd_client_event_limit_exceptions =\n")
                                 .arg(instance.path());
        QVERIFY(write(conf() + "/main.cf", base));
        // The aliases Debian's postfix package leaves, which the README adds to.
        QVERIFY(write(conf() + "/aliases", QStringLiteral("# See man 5 aliases for format\npostmaster:    root\n")));
        // Debian's services, outside the chroot (it would need copies of system files), and
        // port 25's smtpd.
        QString master = QStringLiteral("smtp inet n - n - - smtpd\n");
        for (const char *service :
             {"pickup unix n - n 60 1 pickup", "cleanup unix n - n - 0 cleanup", "qmgr unix n - n 300 1 qmgr",
              "tlsmgr unix - - n 1000? 1 tlsmgr", "rewrite unix - - n - - trivial-rewrite", "bounce unix - - n - 0 bounce",
              "defer unix - - n - 0 bounce", "trace unix - - n - 0 bounce", "verify unix - - n - 1 verify",
              "flush unix n - n 1000? 0 flush", "proxymap unix - - n - - proxymap", "proxywrite unix - - n - 1 proxymap",
              "smtp unix - - n - - smtp", "relay unix - - n - - smtp", "showq unix n - n - - showq",
              "error unix - - n - - error", "retry unix - - n - - error", "discard unix - - n - - discard",
              "local unix - n n - - local", "virtual unix - n n - - virtual", "anvil unix - - n - 1 anvil",
              "scache unix - - n - 1 scache", "postlog unix-dgram n - n - 1 postlogd"})
            master += QString::fromLatin1(service) + u'\n';
        QVERIFY(write(conf() + "/master.cf", onOwnPorts(master)));
        // Should the test itself be killed (CTest's time-out), a watcher stops the instance and
        // removes its folders and its reader once the test's process is gone.
        QProcess watcher;
        watcher.setProgram(QStringLiteral("/bin/sh"));
        watcher.setArguments({QStringLiteral("-c"),
                              QStringLiteral("tail --pid=\"$1\" -f /dev/null; MAIL_CONFIG=\"$2\" /usr/sbin/postfix stop; "
                                             "rm -rf \"$3\" \"$4\"; /usr/sbin/userdel \"$5\""),
                              QStringLiteral("watcher"), QString::number(QCoreApplication::applicationPid()), conf(),
                              instance.path(), folder.path(), reader});
        watcher.setStandardOutputFile(QProcess::nullDevice());
        watcher.setStandardErrorFile(QProcess::nullDevice());
        QVERIFY(watcher.startDetached());

        // The README's sample, as a firm copies it from a fresh server on: the files, the lines
        // of main.cf and master.cf, then the commands, which start Postfix and later reload it.
        // The reader is made without a password of its own and cannot log in; saslpasswd2 takes
        // the password from its input (-p) where a firm types it.
        started = true;
        QString readme = QString::fromUtf8(fileBytes(QStringLiteral(VALDOR_SOURCE_DIR "/README.md")));
        const QList<SampleBlock> blocks = sampleBlocks(readme);
        QStringList kinds;
        for (const SampleBlock &block : blocks)
            kinds << block.kind + u' ' + block.path;
        QCOMPARE(kinds, (QStringList{"append /etc/postfix/main.cf", "append /etc/aliases", "shell ",
                                     "file /etc/postfix/sasl/smtpd.conf", "append /etc/postfix/main.cf",
                                     "append /etc/postfix/master.cf", "file /etc/postfix/valdor_accounts",
                                     "file /etc/postfix/valdor_orders", "file /etc/postfix/valdor_senders", "shell "}));
        QString shellOutput;
        for (const SampleBlock &block : blocks) {
            const QString text = block.path.endsWith(QLatin1String("master.cf")) ? onOwnPorts(substituted(block.text))
                                                                                 : substituted(block.text);
            if (block.kind == QLatin1String("shell")) {
                QString script = text;
                script.replace(QLatin1String("saslpasswd2 -c "), QLatin1String("saslpasswd2 -p -c "));
                const QString addUser = substituted(kReadmeAddUser);
                if (script.contains(addUser)) {
                    script.replace(addUser, QStringLiteral("useradd --system --user-group --no-create-home --home-dir '%1' "
                                                           "--shell /usr/sbin/nologin %2 && install -d -o %2 -g %2 -m 700 '%1'")
                                                .arg(readerHome(), reader));
                    readerMade = true;
                }
                shellOutput += run(QStringLiteral("/bin/bash"), {QStringLiteral("-euo"), QStringLiteral("pipefail"),
                                                                QStringLiteral("-c"), script},
                                  kPassword.toUtf8(), &code);
                QVERIFY2(code == 0, qPrintable(script + "\n" + shellOutput));
            } else {
                QVERIFY(write(substituted(block.path), text,
                              block.kind == QLatin1String("append") ? QIODevice::Append : QIODevice::WriteOnly));
            }
        }
        // What the README says its checks print.
        QVERIFY2(shellOutput.contains(QStringLiteral("zamowienia-program@%1: userPassword").arg(kHostName)),
                 qPrintable(shellOutput));
        QVERIFY2(shellOutput.contains(QLatin1String("\nvaldor_orders_only\nzamowienia-program\n")), qPrintable(shellOutput));
        QCOMPARE(shellOutput.count(QLatin1String("/inet/smtpd_client_message_rate_limit = 20\n")), 2);
        QVERIFY2(!shellOutput.contains(QLatin1String("warning")) && !shellOutput.contains(QLatin1String("fatal")),
                 qPrintable(shellOutput));

        // The reload took the new services in (each port greets; port 25 once the others show
        // that the reload is done), and no Postfix process warned or gave up: no smtpd exits on
        // a value it cannot read, where `postfix check` says nothing.
        for (const QString &service : {QStringLiteral("submission"), QStringLiteral("submissions"), QStringLiteral("smtp")})
            QVERIFY2(greets(service), qPrintable(service + ": " + QString::fromUtf8(fileBytes(logFile()))));
        const QString log = QString::fromUtf8(fileBytes(logFile()));
        static const QRegularExpression trouble(QStringLiteral("(fatal|panic|warning|error):"));
        QVERIFY2(!trouble.match(log).hasMatch(), qPrintable(log));
    }

    void cleanupTestCase()
    {
        registry.reset();
        stopInstance();
        removeReader();
        QVERIFY(processesOf(conf()).isEmpty());
    }

    void init() { newLog(); }
    void cleanup()
    {
        registry.reset();
        for (const QString &file : delivered())
            QFile::remove(file);
    }

    // Every setting of the sample's main.cf block is read by Postfix as written (a comment on a
    // value line would become part of the value).
    void sampleReadAsWritten()
    {
        const QList<SampleBlock> blocks = sampleBlocks(QString::fromUtf8(fileBytes(QStringLiteral(VALDOR_SOURCE_DIR "/README.md"))));
        for (const SampleBlock &block : blocks) {
            if (block.path != QLatin1String("/etc/postfix/main.cf"))
                continue;
            for (const QString &line : substituted(block.text).split(u'\n', Qt::SkipEmptyParts)) {
                if (line.startsWith(u'#'))
                    continue;
                const QString name = line.section(u'=', 0, 0).trimmed();
                const QString value = line.section(u'=', 1).trimmed();
                QCOMPARE(run(QStringLiteral("/usr/sbin/postconf"), {QStringLiteral("-h"), name}).trimmed(), value);
            }
        }
        // The rate limit stands on the submission services alone.
        QCOMPARE(run(QStringLiteral("/usr/sbin/postconf"), {QStringLiteral("-h"), QStringLiteral("smtpd_client_message_rate_limit")})
                     .trimmed(),
                 QStringLiteral("0"));
        // EHLO on 465 offers the two mechanisms of smtpd.conf, and port 25 none.
        const QString ehlo = dialogue(ports["submissions"], true, false, {}).value(1);
        QVERIFY2(ehlo.contains(QLatin1String("\n250-AUTH PLAIN LOGIN\n")), qPrintable(ehlo));
        QVERIFY(!dialogue(ports["smtp"], false, false, {}).value(1).contains(QLatin1String("AUTH")));
    }

    // The main road: the order goes in on 465 under TLS with the program's login, from the
    // firm's sender with the customer in the name and in Reply-To, and arrives whole.
    void mainRoad()
    {
        openSendWindow(firmEndpoints());
        click(form, "SpeedButton1");
        QVERIFY2(outcome().startsWith(QString::fromUtf8("Formularz został wysłany (nr ")), qPrintable(outcome()));
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 1, kPostfixMs);
        const QString file = delivered().first();
        const QString message = QString::fromLatin1(fileBytes(file));
        const QString log = waitForLog(QStringLiteral("status=sent"));

        // Postfix's own account of it: the login as it sees it, on the service of port 465.
        QVERIFY2(log.contains(QStringLiteral("postfix/submissions/smtpd")) &&
                     log.contains(QStringLiteral("sasl_method=PLAIN, sasl_username=zamowienia-program\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("from=<zamowienia@valdor.test>")), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("reject")), qPrintable(log));
        // The login named in the Received line, as the firm's importer reads it.
        static const QRegularExpression received(QStringLiteral("^Received: from .*\\r?\\n\\s+\\(Authenticated sender: zamowienia-program\\)\\r?\\n\\s+by %1 \\(Postfix\\) with ESMTPSA id ")
                                                     .arg(QRegularExpression::escape(kHostName)),
                                                 QRegularExpression::MultilineOption);
        QVERIFY2(received.match(message).hasMatch(), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("Return-Path: <zamowienia@valdor.test>\n")), qPrintable(message));
        QVERIFY(message.contains(QLatin1String("From: \"Formularz od jan@klient.test\" <zamowienia@valdor.test>\n")));
        QVERIFY(message.contains(QLatin1String("Reply-To: jan@klient.test\n")));
        QVERIFY(message.contains(QLatin1String("To: zamowienia@valdor.test\n")));
        // The order file, byte for byte.
        QCOMPARE(parts(file).value(QStringLiteral("Formularz 1.txt")), fileBytes(orderFile()));
        // The message is named in the sender's domain, not after the machine.
        static const QRegularExpression messageId(QStringLiteral("^Message-ID: <[^@>]+@valdor\\.test>$"),
                                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(messageId.match(QString(message).remove(u'\r')).hasMatch(), qPrintable(message.left(2000)));
        // The password is in no line shown.
        QVERIFY(!memo().contains(kPassword) && !outcome().contains(kPassword));
        QVERIFY(memo().contains(QLatin1String("> AUTH PLAIN ****")));
    }

    // Port 465 refuses the connection: 587 takes the order with STARTTLS and the login.
    void implicitRefusedThenSubmission()
    {
        openSendWindow(firmEndpoints(ScriptedPeer::closedPort(), ports["submission"], ports["smtp"]));
        click(form, "SpeedButton1");
        QVERIFY2(outcome().startsWith(QString::fromUtf8("Formularz został wysłany (nr ")), qPrintable(outcome()));
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 1, kPostfixMs);
        const QString message = QString::fromLatin1(fileBytes(delivered().first()));
        QVERIFY2(message.contains(QStringLiteral(" with ESMTPSA id ")), qPrintable(message));
        const QString log = waitForLog(QStringLiteral("status=sent"));
        QVERIFY2(log.contains(QStringLiteral("postfix/submission/smtpd")) &&
                     log.contains(QStringLiteral("sasl_username=zamowienia-program\n")),
                 qPrintable(log));
    }

    // The account restriction holds: logged in as the program, only the order mailbox is a
    // recipient; any other, outside or of the firm, is refused. A login with a domain appended
    // (smtpd_sasl_local_domain) would miss the class and fail open.
    void accountWritesToTheOrderMailboxOnly()
    {
        const QStringList replies = dialogue(ports["submissions"], true, true,
                                             {QStringLiteral("MAIL FROM:<zamowienia@valdor.test>"),
                                              QStringLiteral("RCPT TO:<kto@inna-firma.test>"),
                                              QStringLiteral("RCPT TO:<biuro@valdor.test>"),
                                              QStringLiteral("RCPT TO:<zamowienia@valdor.test>"), QStringLiteral("RSET")});
        const QString all = replies.join(u'\n');
        QCOMPARE(replies.size(), 8);
        QVERIFY2(replies[2].startsWith(QLatin1String("235 ")), qPrintable(all));
        QVERIFY2(replies[3].startsWith(QLatin1String("250 ")), qPrintable(all));
        QVERIFY2(replies[4].startsWith(QLatin1String("554 5.7.1 ")), qPrintable(all));
        QVERIFY2(replies[5].startsWith(QLatin1String("554 5.7.1 ")), qPrintable(all));
        QVERIFY2(replies[6].startsWith(QLatin1String("250 ")), qPrintable(all));
        QCOMPARE(run(QStringLiteral("/usr/sbin/postconf"), {QStringLiteral("-h"), QStringLiteral("smtpd_sasl_local_domain")}).trimmed(),
                 QString());
    }

    // A wrong (say rotated) password: 465 and 587 refuse the login, port 25 takes the order
    // without one. The customer reads that it went; the firm reads in the message that the
    // program's login was refused. Each refused session ends with QUIT.
    void wrongPasswordStillArrivesButSaysSo()
    {
        openSendWindow(firmEndpoints(), QStringLiteral("stare-haslo"));
        click(form, "SpeedButton1");
        QVERIFY2(outcome().startsWith(QString::fromUtf8("Formularz został wysłany (nr ")), qPrintable(outcome()));
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 1, kPostfixMs);
        const QString file = delivered().first();
        const QString message = QString::fromLatin1(fileBytes(file));
        QVERIFY2(message.contains(QStringLiteral(" with ESMTPS id ")), qPrintable(message)); // TLS, no login
        QVERIFY2(!message.contains(QStringLiteral("(Authenticated sender:")), qPrintable(message));
        QCOMPARE(parts(file).value(QStringLiteral("Formularz 1.txt")), fileBytes(orderFile()));

        const QString log = waitForLog(QStringLiteral("status=sent"));
        QCOMPARE(log.count(QLatin1String("SASL PLAIN authentication failed")), 2);
        QVERIFY2(!log.contains(QLatin1String("lost connection after AUTH")), qPrintable(log));
        static const QRegularExpression refusedThenQuit(QStringLiteral("disconnect from \\S+ .*auth=0/1 quit=1 commands="));
        QCOMPARE(log.count(refusedThenQuit), 2);

        // The note at the top of the text part names both refusals (its first paragraph, however
        // its lines are wrapped).
        const QString text = QString::fromUtf8(parts(file).value(QStringLiteral("text")));
        const QString note = QString(text).remove(u'\r').section(QStringLiteral("\n\n"), 0, 0).simplified();
        QVERIFY2(note.startsWith(QString::fromUtf8("Uwaga: serwer odrzucił logowanie programu (%1: 535 ").arg(ports["submissions"])),
                 qPrintable(text));
        QVERIFY2(note.contains(QStringLiteral("; %1: 535 ").arg(ports["submission"])), qPrintable(note));
        QVERIFY2(note.endsWith(QString::fromUtf8("); zamówienie doszło bez logowania.")), qPrintable(note));
        QVERIFY(!memo().contains(QLatin1String("stare-haslo")));
        // The inbox's list tells it too.
        static const QRegularExpression subject(QStringLiteral("\\nSubject: (.*(\\r?\\n[ \\t].*)*)\\r?\\n"));
        const QString header = message.section(QStringLiteral("\n\r\n"), 0, 0).section(QStringLiteral("\n\n"), 0, 0);
        const QString subjectText = DecodeHeaderText(subject.match(header).captured(1).remove(u'\r').replace(u'\n', QString()));
        QVERIFY2(subjectText.endsWith(QStringLiteral(" (bez logowania)")), qPrintable(header));
    }

    // The same with port 25 out of reach: nothing arrives, and the outcome names the refused
    // login, not the port that could not be reached.
    void wrongPasswordAndNoPort25()
    {
        openSendWindow(firmEndpoints(ports["submissions"], ports["submission"], ScriptedPeer::closedPort()),
                       QStringLiteral("stare-haslo"));
        click(form, "SpeedButton1");
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: serwer odrzucił logowanie"));
        const QString log = waitForLog(QStringLiteral("disconnect from"), 2);
        QCOMPARE(log.count(QLatin1String("SASL PLAIN authentication failed")), 2);
        QVERIFY(delivered().isEmpty());
    }

    // A sender the program's login does not own (reject_sender_login_mismatch, by the table
    // smtpd_sender_login_maps reads): Postfix refuses it at RCPT, and the outcome names the sender.
    void senderNotOwnedByTheLogin()
    {
        openSendWindow(firmEndpoints().mid(0, 2), kPassword, QStringLiteral("biuro@valdor.test"));
        click(form, "SpeedButton1");
        const QString log = waitForLog(QStringLiteral("Sender address rejected"), 2);
        QVERIFY2(log.contains(QLatin1String("553 5.7.1 <biuro@valdor.test>: Sender address rejected: not owned by user "
                                            "zamowienia-program")),
                 qPrintable(log));
        QCOMPARE(outcome(), QString::fromUtf8("Nie udało się wysłać formularza: serwer odrzucił adres nadawcy"));
        QVERIFY(delivered().isEmpty());
    }

    // The firm's importer on what Postfix delivered: the order that came through the program's
    // account is marked so; a copy of it sent to port 25 by hand, under a Received line of its
    // own that claims the login, is not, and shows as a second order of the same number.
    void importerTellsTheProgramsAccount()
    {
        // A whole order this time, which the program describes in its JSON part.
        const QByteArray sample = fileBytes(orderFile());
        const auto restore = qScopeGuard([&] {
            QFile file(orderFile());
            if (file.open(QIODevice::WriteOnly))
                file.write(sample);
        });
        WriteOrderFile(orderFile(), fullOrder(), testSettings());
        openSendWindow(firmEndpoints());
        click(form, "SpeedButton1");
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 1, kPostfixMs);
        const QByteArray original = fileBytes(delivered().first());
        const QByteArray forged = "Received: from [10.0.0.7] (unknown [10.0.0.7])\r\n\t(Authenticated sender: " + kUser.toUtf8()
                                  + ")\r\n\tby " + kHostName.toUtf8() + " (Postfix) with ESMTPSA id 1; Fri, 18 Dec 2026 08:59:00 +0100\r\n"
                                  + original.mid(original.indexOf("\nFrom: ") + 1);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import smtplib, sys\n"
                                     "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), local_hostname='klient.example.pl') as s:\n"
                                     "    s.sendmail('klient@example.pl', ['zamowienia@valdor.test'], sys.stdin.buffer.read())\n"),
                      QString::number(ports["smtp"])});
        python.write(forged);
        python.closeWriteChannel();
        QVERIFY2(python.waitForFinished(kPostfixMs) && python.exitCode() == 0, python.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(delivered().size(), 2, kPostfixMs);

        QProcess importer;
        importer.start(QStringLiteral(VALDOR_ORDERS), {QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--account"),
                                                       kUser, QFileInfo(maildir()).path()});
        QVERIFY(importer.waitForFinished(kPostfixMs));
        QCOMPARE(importer.readAllStandardError(), QByteArray());
        QCOMPARE(importer.exitCode(), 0);
        const QList<QByteArray> lines = importer.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject program = QJsonDocument::fromJson(lines[0]).object()["import"].toObject();
        const QJsonObject byHand = QJsonDocument::fromJson(lines[1]).object()["import"].toObject();
        QCOMPARE(program["through_program_account"].toBool(), true);
        QCOMPARE(program["duplicate"].toBool(), false);
        QCOMPARE(byHand["through_program_account"].toBool(), false);
        QCOMPARE(byHand["duplicate"].toBool(), true);
    }

    // The rate limit holds back the program's account on the submission service, and never the
    // firm's incoming mail on port 25. Last: it leaves the submission service refusing for a
    // minute.
    void rateLimitOnSubmissionOnly()
    {
        QStringList commands;
        for (int i = 0; i < kRateProbe; ++i)
            commands << QStringLiteral("MAIL FROM:<zamowienia@valdor.test>") << QStringLiteral("RSET");
        // The program's account: the first messages of the minute go (a few went in the tests
        // before), the rest wait.
        const QStringList onSubmission = dialogue(ports["submissions"], true, true, commands);
        const qsizetype accepted = onSubmission.filter(QRegularExpression(QStringLiteral("^250 2\\.1\\.0 "))).size();
        QVERIFY2(accepted > 0 && accepted <= kRateLimit, qPrintable(onSubmission.join(u'\n')));
        QCOMPARE(onSubmission.filter(QRegularExpression(QStringLiteral("^450 4\\.7\\.1 .*too much mail"))).size(),
                 kRateProbe - accepted);
        // Port 25: every one.
        const QStringList on25 = dialogue(ports["smtp"], false, false, commands);
        QCOMPARE(on25.filter(QRegularExpression(QStringLiteral("^250 2\\.[01]\\.0 "))).size(), 2 * kRateProbe);
    }
};

QTEST_MAIN(TestPostfix)
#include "tst_postfix.moc"
