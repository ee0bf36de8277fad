#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/orderjson.h"
#include "core/ordermail.h"
#include "core/orderread.h"
#include "app/wybor.h"
#include "kit/application.h"
#include "mail/wyslij.h"
#include "modalwatcher.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "realmailserver.h"
#include "windowtest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The order as the firm receives it from a firm-like build: through the real windows to the real
// mail server of the tests, read back with Python's strict MIME parser, and with the firm's key
// decrypted by gpg with the firm's secret key from a keyring the test makes.
class TestFirmMail : public QObject {
    Q_OBJECT

    RealMailServer server;
    int received = 0; // messages the server has kept so far
    QTemporaryDir keyring; // the firm's GnuPG home, made here
    QByteArray firmKey;    // its public key, armoured
    QByteArray expiredKey;

    // What the customer types; the surname and the password must never be readable on the way.
    const QString firstName = u("Łukasz");
    const QString surname = u("Kowalczyk");
    const QString city = u("98-300 Wieluń");
    const QString password = u("tajne-hasło-7");

    // gpg with the firm's GnuPG home; its standard output, or nothing on failure.
    std::optional<QByteArray> gpg(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcess process;
        process.start(QStringLiteral("gpg"), QStringList{"--homedir", keyring.path(), "--batch", "--yes"} + arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning("gpg %s: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
            return {};
        }
        return process.readAllStandardOutput();
    }
    QByteArray gpgOutput(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        return gpg(arguments, input).value_or(QByteArray());
    }

    static QJsonObject mimeRead(const QString &path)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VALDOR_TEST_SUPPORT_DIR "/mimeread.py"), path});
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            qWarning("mimeread: %s", python.readAllStandardError().constData());
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    static QJsonObject part(const QJsonObject &message, const QString &filename)
    {
        for (const QJsonValue value : message["parts"].toArray()) {
            if (value.toObject()["filename"].toString() == filename)
                return value.toObject();
        }
        return {};
    }

    static QByteArray payload(const QJsonObject &part) { return QByteArray::fromBase64(part["payload"].toString().toLatin1()); }

    Settings firmSettings(const QByteArray &key = QByteArray()) const
    {
        Settings settings = testSettings();
        settings.OrderSmtpPort = QString::number(server.port());
        settings.OrderSender = settings.OrderMailbox;
        settings.OrderReadableMail = true;
        settings.OrderOpenPgpKey = key;
        return settings;
    }

    struct Sent {
        QString outcome;   // the send window's outcome line (of the last send)
        OrderValues typed; // the order form's values
        QByteArray file;   // the saved order file
        QString number;    // the number it should carry
        QStringList boxes; // error boxes shown
        QString note;      // the note beside the customer's own mail program
        bool fallback = false; // the button of the customer's own mail program is offered
    };

    // An order typed, saved and sent through the windows of a program with these settings;
    // `twice`: sent once more, the customer answering "Tak" to the question.
    Sent placeOrder(const Settings &settings, bool twice = false)
    {
        Sent sent;
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path()); // the save window starts in the working folder
        const std::unique_ptr<Registry> program = startProgram(settings);
        QDir::setCurrent(before);
        ModalWatcher errors;
        click(program->Form1, "SpeedButton1");
        click(program->Form2, "SpeedButton1");
        TForm3 *order = program->Form3;
        const auto type = [order](const char *edit, const QString &text) { control<QLineEdit>(order, edit)->insert(text); };
        type("Edit1", firstName);
        type("Edit2", surname);
        type("Edit4", city);
        type("Edit6", "lukasz@klient.test");
        control<QComboBox>(order, "ComboBox1")->setCurrentIndex(2);
        control<QComboBox>(order, "ComboBox2")->setCurrentIndex(3);
        type("Edit17", "kowalczyk");
        type("Edit7", "lukasz");
        type("Edit8", password);
        type("Edit35", "2");
        control<QCheckBox>(order, "CheckBox1")->setChecked(true);
        sent.typed = order->orderValues();
        okAnyway(order);
        click(program->Form4, "SpeedButton1");
        const QString saved = folder.filePath("Formularz 1.txt");
        sent.file = RealMailServer::readFile(saved);
        sent.number = OrderNumber(QFileInfo(saved).lastModified().date(), sent.file);
        click(program->Form1, "SpeedButton3");
        click(program->Form6, "SpeedButton2");
        control<QLineEdit>(program->Form7, "Edit1")->setText("lukasz@klient.test");
        click(program->Form7, "SpeedButton1");
        if (twice) {
            BoxAnswer again(QString::fromLatin1(kApplicationTitle), BoxAnswer::press(u("Tak")));
            click(program->Form7, "SpeedButton1");
            if (again.boxes().size() != 1)
                sent.boxes << u("(no question before the second send)");
        }
        sent.outcome = control<QLabel>(program->Form7, "Label3")->text();
        sent.boxes = errors.texts();
        sent.note = control<QLabel>(program->Form7, "Label5")->text();
        sent.fallback = control<QToolButton>(program->Form7, "SpeedButton3")->isVisible();
        return sent;
    }

    // The text part holds the order, the attachment is the file itself under its declared
    // charset, which reads back as what was typed.
    void checkOrderEntity(const QJsonObject &entity, const Sent &sent)
    {
        QVERIFY2(entity["defects"].toArray().isEmpty(), QJsonDocument(entity["defects"].toArray()).toJson().constData());
        QCOMPARE(entity["content_type"].toString(), QStringLiteral("multipart/mixed"));
        const QJsonObject text = part(entity, QString());
        QCOMPARE(text["content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(text["charset"].toString(), QStringLiteral("utf-8"));
        QCOMPARE(QString::fromUtf8(payload(text)), FromCodePage1250(sent.file));
        const QJsonObject file = part(entity, QStringLiteral("Formularz 1.txt"));
        QCOMPARE(file["content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(file["disposition"].toString(), QStringLiteral("attachment"));
        QCOMPARE(payload(file), sent.file);
        QStringDecoder declared(file["charset"].toString().toLatin1().constData());
        QVERIFY(declared.isValid());
        const QString read = declared(payload(file));
        for (const QString &typed : {firstName, surname, city, password})
            QVERIFY2(read.contains(typed), qPrintable(typed));
        checkOrderJson(entity, sent, false);
    }

    // The machine-readable part: valid by the project's schema, and the values of the form, the
    // prices of the price list and the number and address of the send.
    void checkOrderJson(const QJsonObject &entity, const Sent &sent, bool again)
    {
        const QJsonObject part = TestFirmMail::part(entity, OrderJsonFileName(sent.number));
        QCOMPARE(part["content_type"].toString(), u("application/json"));
        QCOMPARE(part["charset"].toString(), u("utf-8"));
        QCOMPARE(part["disposition"].toString(), u("attachment"));
        QTemporaryDir folder;
        QFile file(folder.filePath("order.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(payload(part));
        file.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VALDOR_TEST_SUPPORT_DIR "/schemacheck.py"),
                                                           QStringLiteral(VALDOR_SOURCE_DIR "/docs/order.schema.json"), file.fileName()});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, (python.readAllStandardOutput() + python.readAllStandardError()).constData());

        const QJsonObject json = QJsonDocument::fromJson(payload(part)).object();
        QCOMPARE(json["order_number"].toString(), sent.number);
        QCOMPARE(json["second_send"].toBool(), again);
        QCOMPARE(json["customer_address"].toString(), u("lukasz@klient.test"));
        QCOMPARE(json["schema_version"].toInt(), kOrderSchemaVersion);
        const OrderValues read = OrderValuesFromJson(json["order"].toObject());
        QVERIFY(read == ReadOrderFile(sent.file, testSettings()));
        // Every value typed, each where the form holds it; the bill, chosen by none, is the file's.
        OrderValues typed = sent.typed;
        typed.billKind = kBillSimplified;
        QCOMPARE(QJsonDocument(OrderValuesJson(read)).toJson(), QJsonDocument(OrderValuesJson(typed)).toJson());
        QCOMPARE(json["web_address"].toString(), u("www.kowalczyk.valdor.test"));
        // "Pakiet 3" (50 / 61), a subdomain (free), two extra mailboxes and the statistics.
        const QJsonObject prices = json["prices"].toObject();
        const auto price = [&prices](const char *key) {
            const QJsonObject p = prices[QLatin1String(key)].toObject();
            return p["net"].toString() + u(" / ") + p["gross"].toString();
        };
        QCOMPARE(price("domain_activation"), u("0.00 / 0.00"));
        QCOMPARE(price("account_activation"), u("190.00 / 245.80"));
        QCOMPARE(price("account_monthly"), u("70.00 / 85.40"));
        QCOMPARE(price("total_yearly"), u("70.00 / 85.40"));
        QCOMPARE(prices["first_payment_gross"].toString(), u("331.20"));
        QCOMPARE(prices["extra_units"].toObject()["mailboxes"].toInt(), 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.error()));
        // The firm's key pair, and one that expired long ago, made as the README says.
        QVERIFY(gpg({"--passphrase", "", "--quick-gen-key", "Firma Testowa <zamowienia@valdor.test>", "default", "default", "1y"}));
        QVERIFY(gpg({"--passphrase", "", "--faked-system-time", "20200101T000000", "--quick-gen-key",
                      "Dawna Firma <dawna@valdor.test>", "default", "default", "1d"}));
        firmKey = gpgOutput({"--armor", "--export", "zamowienia@valdor.test"});
        expiredKey = gpgOutput({"--armor", "--export", "dawna@valdor.test"});
        QVERIFY(firmKey.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
        QVERIFY(expiredKey.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    }

    void cleanupTestCase()
    {
        QProcess::execute(QStringLiteral("gpgconf"), {"--homedir", keyring.path(), "--kill", "all"});
    }

    void readableInAnyMailProgram()
    {
        const Sent sent = placeOrder(firmSettings());
        QVERIFY2(sent.boxes.isEmpty(), qPrintable(sent.boxes.join('\n')));
        QCOMPARE(sent.outcome, SentWithNumberText(sent.number));
        QCOMPARE(sent.note, u("Plik zawiera hasła skrzynek i pójdzie przez Twojego dostawcę poczty."));
        const QString kept = server.messageFolder(++received);
        const QJsonObject message = mimeRead(kept + "/message.eml");
        checkOrderEntity(message, sent);
        const QJsonObject headers = message["headers"].toObject();
        // The build has no account of the program: the order comes without its login.
        QCOMPARE(headers["Subject"].toString(), OrderSubject(sent.number, firstName + ' ' + surname) + u(" (bez logowania)"));
        QVERIFY2(headers["Message-ID"].toString().startsWith('<' + sent.number + '.'), qPrintable(headers["Message-ID"].toString()));
    }

    void forTheFirmsEyesOnly()
    {
        const Sent sent = placeOrder(firmSettings(firmKey));
        QVERIFY2(sent.boxes.isEmpty(), qPrintable(sent.boxes.join('\n')));
        QCOMPARE(sent.outcome, SentWithNumberText(sent.number));
        const QString kept = server.messageFolder(++received);
        const QByteArray raw = RealMailServer::readFile(kept + "/message.eml");

        // Outside: PGP/MIME, the number alone in the subject, nothing of the order's texts.
        const QJsonObject message = mimeRead(kept + "/message.eml");
        QVERIFY2(message["defects"].toArray().isEmpty(), QJsonDocument(message["defects"].toArray()).toJson().constData());
        QCOMPARE(message["content_type"].toString(), QStringLiteral("multipart/encrypted"));
        QCOMPARE(message["protocol"].toString(), QStringLiteral("application/pgp-encrypted"));
        QCOMPARE(message["headers"].toObject()["Subject"].toString(), OrderSubject(sent.number) + u(" (bez logowania)"));
        // The customer's own mail program cannot encrypt, and its note says so.
        QCOMPARE(sent.note, u("Plik pójdzie bez szyfrowania przez Twojego dostawcę poczty."));
        const QJsonArray parts = message["parts"].toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].toObject()["content_type"].toString(), QStringLiteral("application/pgp-encrypted"));
        QCOMPARE(payload(parts[0].toObject()).trimmed(), QByteArray("Version: 1"));
        QCOMPARE(parts[1].toObject()["content_type"].toString(), QStringLiteral("application/octet-stream"));
        for (const QString &secret : {surname, password, u("Wieluń")}) {
            for (const QByteArray &form : {secret.toUtf8(), ToCodePage1250(secret), secret.toUtf8().toBase64()})
                QVERIFY2(!raw.contains(form), form.constData());
        }

        // Inside, for the firm's secret key: the order as it would have gone in the clear, with
        // the full subject among its protected headers.
        const QByteArray inner = gpgOutput({"--decrypt"}, payload(parts[1].toObject()));
        QVERIFY(!inner.isEmpty());
        QTemporaryDir folder;
        QFile decrypted(folder.filePath("inner.eml"));
        QVERIFY(decrypted.open(QIODevice::WriteOnly));
        decrypted.write(inner);
        decrypted.close();
        const QJsonObject entity = mimeRead(decrypted.fileName());
        checkOrderEntity(entity, sent);
        QCOMPARE(entity["headers"].toObject()["Subject"].toString(),
                 OrderSubject(sent.number, firstName + ' ' + surname) + u(" (bez logowania)"));
    }

    // A second send of the same file says so in the subject, outside the encryption too, and in
    // the machine-readable part; the first one does not.
    void secondSendSaysSo()
    {
        const Sent sent = placeOrder(firmSettings(firmKey), true);
        QVERIFY2(sent.boxes.isEmpty(), qPrintable(sent.boxes.join('\n')));
        QCOMPARE(sent.outcome, SentWithNumberText(sent.number));
        const auto subjectOf = [](const QJsonObject &message) { return message["headers"].toObject()["Subject"].toString(); };
        for (const bool again : {false, true}) {
            const QJsonObject message = mimeRead(server.messageFolder(++received) + "/message.eml");
            const QString marks = again ? u(" (ponownie) (bez logowania)") : u(" (bez logowania)");
            QCOMPARE(subjectOf(message), OrderSubject(sent.number) + marks);
            QTemporaryDir folder;
            QFile decrypted(folder.filePath("inner.eml"));
            QVERIFY(decrypted.open(QIODevice::WriteOnly));
            decrypted.write(gpgOutput({"--decrypt"}, payload(message["parts"].toArray()[1].toObject())));
            decrypted.close();
            const QJsonObject entity = mimeRead(decrypted.fileName());
            QCOMPARE(subjectOf(entity), OrderSubject(sent.number, firstName + ' ' + surname) + marks);
            checkOrderJson(entity, sent, again);
        }
    }

    // A key that cannot be used: nothing reaches the server, and the line says why in Polish.
    void unusableKeySendsNothing_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expired") << QByteArray("expired") << u("klucz szyfrowania firmy wygasł");
        QTest::newRow("no key at all") << QByteArray("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nnic\n-----END PGP PUBLIC KEY BLOCK-----\n")
                                       << u("wbudowany klucz szyfrowania firmy jest nieczytelny");
    }
    void unusableKeySendsNothing()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, reason);
        const Sent sent = placeOrder(firmSettings(key == "expired" ? expiredKey : key));
        QCOMPARE(sent.outcome, u("Nie udało się wysłać formularza: ") + reason);
        QCOMPARE(sent.boxes, QStringList{reason + '.'}); // the standard error box
        QVERIFY(sent.fallback);
        QVERIFY(!QFileInfo::exists(server.messageFolder(received + 1)));
    }
};

QTEST_MAIN(TestFirmMail)
#include "tst_firmmail.moc"
