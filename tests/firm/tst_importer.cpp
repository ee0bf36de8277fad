#include "core/orderfile.h"
#include "core/ordermail.h"
#include "core/orderjson.h"
#include "core/ordermailplan.h"
#include "core/prices.h"
#include "coretest.h"
#include "firm/csv.h"
#include "firm/orderimport.h"
#include "importsettings.h"
#include "mail/firmorder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// gpg makes a key within this on a busy machine, the sanitizer run included; the importer reads
// a dozen messages, each decrypted by gpg, within the same.
constexpr int kGpgMs = 120000;

// The program's login on the firm's server, as its Received line names it.
const QString kLogin = QStringLiteral("zamowienia-program");

// The topmost Received line of the firm's own Postfix: with the program's login, or from
// anyone to port 25.
QByteArray receivedLine(bool authenticated)
{
    return QByteArray("Received: from [127.0.0.1] (localhost [127.0.0.1])\r\n")
           + (authenticated ? "\t(Authenticated sender: " + kLogin.toUtf8() + ")\r\n" : QByteArray())
           + "\tby mail.valdor.test (Postfix) with " + (authenticated ? "ESMTPSA" : "ESMTPS")
           + " id 4F1A2B3C4D\r\n\tfor <zamowienia@valdor.test>; Fri, 18 Dec 2026 10:15:00 +0100 (CET)\r\n";
}

// A message made by hand, as a mail program makes one: a text and the files attached.
QByteArray handMadeMail(const QString &subject, const QList<std::pair<QString, QByteArray>> &files,
                        const QByteArray &contentType = "application/octet-stream")
{
    // A Received line of the sender's own making, as a forger would write it.
    QByteArray mail = "Received: from [10.0.0.7] (unknown [10.0.0.7])\r\n\t(Authenticated sender: " + kLogin.toUtf8()
                      + ")\r\n\tby mail.valdor.test (Postfix) with ESMTPSA id 1; Fri, 18 Dec 2026 08:59:00 +0100\r\n"
                      + "From: klient@example.pl\r\nTo: zamowienia@valdor.test\r\nSubject: " + subject.toUtf8()
                      + "\r\nDate: Fri, 18 Dec 2026 09:00:00 +0100\r\nMessage-ID: <" + QByteArray::number(qHash(subject))
                      + "@example.pl>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      + "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nW załączniku.\r\n";
    for (const auto &[name, bytes] : files) {
        mail += "--b\r\nContent-Type: " + contentType + "; name=\"" + name.toUtf8()
                + "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name.toUtf8()
                + "\"\r\n\r\n" + bytes.toBase64() + "\r\n";
    }
    return mail + "--b--\r\n";
}

} // namespace

// valdor-orders on a Maildir that holds what reaches a firm: orders made by the program's own
// composer (encrypted to the firm's key, readable, sent twice, sent without the login), an order
// sent through the customer's own mail program (the file attached alone), a letter, a broken
// order and one encrypted to another key. gpg makes the keys; the importer decrypts through its
// GnuPG home and agent, as the firm's would.
class TestImporter : public QObject {
    Q_OBJECT

    QTemporaryDir home;      // the firm's GnuPG home, with its secret key
    QTemporaryDir otherHome; // another firm's, whose key the firm does not hold
    QByteArray firmKey, otherKey;
    QTemporaryDir work;
    int delivered = 0;

    std::optional<QByteArray> gpg(const QString &gnupgHome, const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("gpg"), QStringList{"--homedir", gnupgHome, "--batch", "--yes", "--passphrase", "",
                                                         "--pinentry-mode", "loopback"}
                                                 + arguments);
        if (!process.waitForFinished(kGpgMs) || process.exitCode() != 0) {
            qWarning("gpg %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    Settings settings(const QByteArray &key) const
    {
        Settings s = importSettings();
        s.OrderReadableMail = true;
        s.OrderSender = s.OrderMailbox;
        s.OrderOpenPgpKey = key;
        s.OrderSmtpUser = kLogin; // a build with the program's account
        return s;
    }

    // The order mail the program sends for `order`, saved on `saved`: encrypted when a key is given.
    QByteArray programMail(const OrderValues &order, const QByteArray &key, const QString &note = QString(),
                           const QString &fileName = QStringLiteral("Formularz 1.txt"), bool again = false)
    {
        const Settings s = settings(key);
        const QString path = work.filePath(fileName);
        if (!again)
            WriteOrderFile(path, order, s);
        OrderMailPlan plan = PlanOrderMail(s, QStringLiteral("klient@example.pl"), path);
        plan.again = again; // the customer answered "Tak"
        FirmKeySource source;
        source.EmbeddedKey = key;
        source.Mailbox = s.OrderMailbox;
        const FirmOrderComposer composer(plan, QFileInfo(path).fileName(), source, QDateTime::currentDateTime());
        return composer.Compose(note).Whole(kLargestMessage).value_or(QByteArray());
    }
    static constexpr qsizetype kLargestMessage = 1024 * 1024;

    // Puts a message into the Maildir's new/ under a name as Postfix gives it, in the order of arrival.
    void deliver(const QString &maildir, const QByteArray &message, bool authenticated = true)
    {
        QDir().mkpath(maildir + "/new");
        QDir().mkpath(maildir + "/cur");
        QDir().mkpath(maildir + "/tmp");
        ++delivered;
        QFile file(QStringLiteral("%1/new/%2.V801I%3.mail.valdor.test").arg(maildir).arg(1766000000 + delivered).arg(delivered));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Return-Path: <zamowienia@valdor.test>\r\nDelivered-To: biuro@valdor.test\r\n" + receivedLine(authenticated)
                   + message);
    }

    struct Run {
        int status = -1;
        QList<QByteArray> records; // lines of standard output
        QStringList errors;        // lines of standard error
    };
    Run importer(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GNUPGHOME"), home.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VALDOR_ORDERS), QStringList{"--account", kLogin} + arguments);
        Run run;
        if (!process.waitForFinished(kGpgMs) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.status = process.exitCode();
        run.records = process.readAllStandardOutput().split('\n');
        if (run.records.last().isEmpty())
            run.records.removeLast();
        for (const QByteArray &line : process.readAllStandardError().split('\n'))
            if (!line.isEmpty())
                run.errors << QString::fromUtf8(line);
        return run;
    }
    static QList<QJsonObject> jsonRecords(const Run &run)
    {
        QList<QJsonObject> records;
        for (const QByteArray &line : run.records)
            records << QJsonDocument::fromJson(line).object();
        return records;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(gpg(home.path(), {"--quick-gen-key", "Firma Testowa <zamowienia@valdor.test>", "default", "default", "1y"}));
        QVERIFY(gpg(otherHome.path(), {"--quick-gen-key", "Inna Firma <zamowienia@inna.test>", "default", "default", "1y"}));
        firmKey = gpg(home.path(), {"--armor", "--export", "zamowienia@valdor.test"}).value_or(QByteArray());
        otherKey = gpg(otherHome.path(), {"--armor", "--export", "zamowienia@inna.test"}).value_or(QByteArray());
        QVERIFY(firmKey.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
        QVERIFY(otherKey.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    }

    void cleanupTestCase()
    {
        for (const QTemporaryDir *gnupgHome : {&home, &otherHome})
            QProcess::execute(QStringLiteral("gpgconf"), {"--homedir", gnupgHome->path(), "--kill", "all"});
    }

    // Every kind of message a firm's order mailbox receives, in the order they arrived.
    void ordersOfAMaildir()
    {
        const QString maildir = work.filePath("Maildir");
        OrderValues first = fullOrder();
        first.firstName = u("=1+2"); // a formula, as anyone may type
        first.phone = u("+48 600 100 200");
        first.surname = u("Pierwsza"); // the full order's surname holds a letter the code page has not
        OrderValues readable = fullOrder();
        readable.surname = u("Czytelna");
        OrderValues unauthenticated = fullOrder();
        unauthenticated.surname = u("Bezlogowania");
        OrderValues fallback = fullOrder();
        fallback.surname = u("Przezprogram");
        const QString fallbackFile = work.filePath("Formularz 3.txt");
        WriteOrderFile(fallbackFile, fallback, settings({}));
        const OrderMailPlan fallbackPlan = PlanOrderMail(settings({}), u("klient@example.pl"), fallbackFile);

        deliver(maildir, programMail(first, firmKey));
        deliver(maildir, programMail(readable, {}, {}, u("Formularz 2.txt")));
        deliver(maildir, programMail(first, firmKey, {}, u("Formularz 1.txt"), true)); // the same file sent again
        deliver(maildir, programMail(unauthenticated, firmKey, u("Serwer odmówił logowania programu.")), false);
        deliver(maildir, handMadeMail(fallbackPlan.subject, {{u("Formularz 3.txt"), fallbackPlan.fileBytes}}), false);
        deliver(maildir, handMadeMail(u("Pytanie o cennik"), {{u("cennik.txt"), "Prosze o cennik.\r\n"}}));
        deliver(maildir, handMadeMail(OrderSubject(u("20261218-ABCDEF"), u("Jan Ucięty")),
                                      {{u("Formularz 4.txt"), fallbackPlan.fileBytes.left(fallbackPlan.fileBytes.size() / 2)}}),
                false);
        deliver(maildir, handMadeMail(OrderSubject(u("20261218-ABCDEF")), {{u("zamowienie-20261218-ABCDEF.json"), "{\"schema_version\": 2}"}},
                                      "application/json"));
        deliver(maildir, programMail(first, otherKey));

        const Run json = importer({"--format", "json", maildir});
        QCOMPARE(json.status, 1);
        const QStringList names = QDir(maildir + "/new").entryList(QDir::Files, QDir::Name);
        QCOMPARE(json.errors.size(), 3);
        QVERIFY2(json.errors[0].startsWith(u("valdor-orders: ") + maildir + "/new/" + names[6] + u(": załącznik „Formularz 4.txt”: ")),
                 qPrintable(json.errors[0]));
        QCOMPARE(json.errors[1], u("valdor-orders: ") + maildir + "/new/" + names[7]
                                     + u(": część JSON „zamowienie-20261218-ABCDEF.json”: nieznana wersja schematu: 2"));
        QVERIFY2(json.errors[2].startsWith(u("valdor-orders: ") + maildir + "/new/" + names[8] + u(": nie można odszyfrować: ")),
                 qPrintable(json.errors[2]));
        const QList<QJsonObject> records = jsonRecords(json);
        QCOMPARE(records.size(), 5);
        struct Expected {
            QString surname;
            bool encrypted, withoutLogin, mailProgram, account, duplicate;
        };
        const QList<Expected> expected{
            {first.surname, true, false, false, true, false},
            {readable.surname, false, false, false, true, false},
            {first.surname, true, false, false, true, true},
            {unauthenticated.surname, true, true, false, false, false},
            {fallback.surname, false, false, true, false, false},
        };
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonObject marks = records[i]["import"].toObject();
            const QJsonObject order = records[i]["order"].toObject();
            QCOMPARE(order["surname"].toString(), expected[i].surname);
            QCOMPARE(marks["encrypted"].toBool(), expected[i].encrypted);
            QCOMPARE(marks["without_login"].toBool(), expected[i].withoutLogin);
            QCOMPARE(marks["through_mail_program"].toBool(), expected[i].mailProgram);
            QCOMPARE(marks["through_program_account"].toBool(), expected[i].account);
            QCOMPARE(marks["duplicate"].toBool(), expected[i].duplicate);
            QCOMPARE(marks["received"].toString(), u("2026-12-18T09:15:00Z"));
            QVERIFY(!marks["message_id"].toString().isEmpty());
        }
        QCOMPARE(records[0]["order"].toObject()["first_name"].toString(), u("=1+2")); // kept as typed
        QCOMPARE(records[0]["order_number"], records[2]["order_number"]);
        QCOMPARE(records[0]["second_send"].toBool(), false);
        QCOMPARE(records[2]["second_send"].toBool(), true);
        QCOMPARE(records[0]["customer_address"].toString(), u("klient@example.pl"));
        QCOMPARE(records[0]["prices"].toObject()["price_list_version"].toString(), QString::fromLatin1(kPriceListVersion));
        // Read from the file alone: what only the program can say is null.
        QCOMPARE(records[4]["order_number"].toString(), fallbackPlan.number);
        QCOMPARE(records[4]["customer_address"].toString(), u("klient@example.pl"));
        QCOMPARE(records[4]["sent_at"].toString(), u("2026-12-18T09:00:00+01:00"));
        for (const char *unknown : {"program_version", "saved_at", "second_send"})
            QVERIFY2(records[4][QLatin1StringView(unknown)].isNull(), unknown);
        QCOMPARE(records[4]["prices"], records[0]["prices"]);
        QCOMPARE(OrderValuesFromJson(records[4]["order"].toObject()).mailboxPassword[0], fallback.mailboxPassword[0]);

        // The same as CSV, read back by Python's csv module: one record an order under the same
        // columns, each cell the JSON value's text, a formula neutralised.
        const Run csv = importer({maildir});
        QCOMPARE(csv.status, 1);
        QCOMPARE(csv.errors, json.errors);
        QFile file(work.filePath("orders.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv.records.join('\n') + '\n');
        file.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c", "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
                      file.fileName()});
        QVERIFY(python.waitForFinished(kGpgMs));
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 1 + 5);
        const QJsonArray header = rows[0].toArray();
        const auto cell = [&](int row, const QString &column) {
            for (qsizetype c = 0; c < header.size(); ++c)
                if (header[c].toString() == column)
                    return rows[row].toArray()[c].toString();
            return u("(no column ") + column + u(")");
        };
        for (int row = 1; row < rows.size(); ++row)
            QCOMPARE(rows[row].toArray().size(), header.size());
        QCOMPARE(cell(1, "order.first_name"), u("'=1+2"));
        QCOMPARE(cell(1, "order.phone"), u("'+48 600 100 200"));
        QCOMPARE(cell(1, "order.surname"), first.surname);
        QCOMPARE(cell(1, "order.mailboxes.2.password"), first.mailboxPassword[1]);
        QCOMPARE(cell(3, "import.duplicate"), u("true"));
        QCOMPARE(cell(4, "import.without_login"), u("true"));
        QCOMPARE(cell(5, "import.through_mail_program"), u("true"));
        QCOMPARE(cell(5, "order_number"), fallbackPlan.number);
        QCOMPARE(cell(5, "second_send"), QString());
        QCOMPARE(cell(3, "second_send"), u("true"));
        QCOMPARE(cell(1, "prices.total_monthly.gross"), records[0]["prices"].toObject()["total_monthly"].toObject()["gross"].toString());
    }

    // --new writes each order once: a second run over the same folder writes none and leaves
    // the state as it was, and reports the unreadable ones again; a new message is written next
    // time, a second send of an order written before marked as a duplicate. The folder is never
    // changed.
    void onlyNewOrders()
    {
        const QString maildir = work.filePath("Maildir-new");
        const QString state = work.filePath("orders.state");
        OrderValues order = fullOrder();
        order.surname = u("Nowa");
        deliver(maildir, programMail(order, firmKey));
        deliver(maildir, programMail(order, otherKey));
        const QStringList before = QDir(maildir + "/new").entryList(QDir::Files, QDir::Name);

        const Run first = importer({"--format", "json", "--new", state, maildir});
        QCOMPARE(first.status, 1);
        QCOMPARE(first.errors.size(), 1);
        QCOMPARE(first.records.size(), 1);
        const QByteArray recorded = readBytes(state);

        const Run second = importer({"--format", "json", "--new", state, maildir});
        QCOMPARE(second.status, 1);
        QCOMPARE(second.errors, first.errors);
        QCOMPARE(second.records.size(), 0);
        QCOMPARE(readBytes(state), recorded);

        deliver(maildir, programMail(order, firmKey));
        const Run third = importer({"--format", "json", "--new", state, maildir});
        QCOMPARE(third.records.size(), 1);
        QCOMPARE(jsonRecords(third)[0]["import"].toObject()["duplicate"].toBool(), true);
        QCOMPARE(jsonRecords(third)[0]["order_number"], jsonRecords(first)[0]["order_number"]);

        const Run fourth = importer({"--new", state, maildir});
        QCOMPARE(fourth.records.size(), 1); // the CSV header alone
        QCOMPARE(QDir(maildir + "/new").entryList(QDir::Files, QDir::Name).mid(0, before.size()), before);
        QVERIFY(QDir(maildir + "/cur").isEmpty());
    }

    // Wrong usage writes nothing and says how to call it.
    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no path") << QStringList{} << u("brak ścieżki do poczty");
        QTest::newRow("unknown format") << QStringList{"--format", "xml", "."} << u("nieznany format „xml”: csv albo json");
        QTest::newRow("missing path") << QStringList{"/nonexistent/Maildir"} << u("/nonexistent/Maildir nie istnieje");
        QTest::newRow("unknown option") << QStringList{"--all", "."} << u("nieznana opcja --all");
        QTest::newRow("state file of something else") << QStringList{"--new", QStringLiteral(VALDOR_ORDERS), "."}
                                                      << QStringLiteral(VALDOR_ORDERS) + u(" nie jest plikiem stanu valdor-orders");
    }
    void wrongUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const Run run = importer(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.records.isEmpty());
        QCOMPARE(run.errors.value(0), u("valdor-orders: ") + reason);
        QVERIFY(run.errors.value(1).startsWith(u("Użycie: valdor-orders ")));
    }

    // Only the login the firm's server writes counts, never one a client wrote.
    void throughAccount_data()
    {
        QTest::addColumn<QString>("received");
        QTest::addColumn<bool>("through");
        const QString tail = u(" by mail.valdor.test (Postfix) with ESMTPSA id 4F1A2B3C4D for <zamowienia@valdor.test>; "
                               "Fri, 18 Dec 2026 10:15:00 +0100 (CET)");
        QTest::newRow("the program's login") << u("from [10.0.0.7] (unknown [10.0.0.7]) (Authenticated sender: zamowienia-program)") + tail
                                             << true;
        QTest::newRow("over IPv6") << u("from klient.example.pl (klient.example.pl [IPv6:2001:db8::7]) (Authenticated sender: zamowienia-program)") + tail
                                   << true;
        QTest::newRow("another login") << u("from x.pl (x.pl [10.0.0.7]) (Authenticated sender: biuro)") + tail << false;
        QTest::newRow("a longer login") << u("from x.pl (x.pl [10.0.0.7]) (Authenticated sender: zamowienia-program2)") + tail << false;
        QTest::newRow("no login") << u("from x.pl (x.pl [10.0.0.7])") + tail << false;
        QTest::newRow("in the greeting") << u("from x.pl (y.pl [1.2.3.4]) (Authenticated sender: zamowienia-program) by (x.pl [10.0.0.7])") + tail
                                         << false;
        QTest::newRow("none") << QString() << false;
    }
    void throughAccount()
    {
        QFETCH(QString, received);
        QFETCH(bool, through);
        QCOMPARE(ThroughAccount(received, kLogin), through);
    }

    // A cell that a spreadsheet would run is shown as text; every cell is quoted (RFC 4180).
    void csvCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << u("Łukasz") << u("\"Łukasz\"");
        QTest::newRow("quotes doubled") << u("Firma \"Ala\", s.c.") << u("\"Firma \"\"Ala\"\", s.c.\"");
        QTest::newRow("line break kept") << u("a\r\nb") << u("\"a\r\nb\"");
        QTest::newRow("formula") << u("=HYPERLINK(\"http://x\")") << u("\"'=HYPERLINK(\"\"http://x\"\")\"");
        QTest::newRow("plus") << u("+48 600 100 200") << u("\"'+48 600 100 200\"");
        QTest::newRow("minus") << u("-2+3") << u("\"'-2+3\"");
        QTest::newRow("at") << u("@SUM(A1)") << u("\"'@SUM(A1)\"");
        QTest::newRow("tab") << u("\t=1") << u("\"'\t=1\"");
        QTest::newRow("carriage return") << u("\r=1") << u("\"'\r=1\"");
        QTest::newRow("inside only") << u("a=b") << u("\"a=b\"");
        QTest::newRow("empty") << QString() << u("\"\"");
    }
    void csvCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(CsvCell(text), cell);
    }
};

QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
