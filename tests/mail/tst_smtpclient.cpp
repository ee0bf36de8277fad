/*
 * Drives an SMTP client against a peer that plays a script, then compares what the two sides saw.
 * A script is a list of steps. "S: " is sent to the client, "C: " is a line expected from it, "C~
 * " is expected to match a pattern, and "D" takes in a whole message for later inspection. A test
 * builds the peer first, because the session needs its port, then runs client operations and
 * checks their results, the kept error, the displayed texts and the state of the connection.
 * Finally it asks the peer whether the script was used up and whether any line differed. Hooks on
 * the client and a replaceable host lookup let tests supply content, failures and delays from
 * outside.
 */
#include "mail/smtpclient.h"
#include "scriptedpeer.h"
#include "testauthority.h"

#include <QDir>
#include <QHostInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

// QFETCH and addColumn carry values inside QVariant, which needs both enumerations registered
// before the data tables can hold them as columns.
Q_DECLARE_METATYPE(TSmtpStage)
Q_DECLARE_METATYPE(SmtpFailure)

namespace {

// A regular expression, not literal text: it belongs after "C~ " in a script, or between "^" and
// "$" when a test matches a received line itself.
const QString kDateLine = QStringLiteral("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} "
                                         "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                         "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}");
// A random identifier at the local host's name (or "localhost").
const QString kMessageIdLine = QStringLiteral("Message-ID: <[0-9a-f]{32}@[A-Za-z0-9.-]+>");
// The fixture's subject as one quoted-printable encoded word: blanks turn into "_", and each
// Polish letter into its two UTF-8 bytes, so "ó" is =C3=B3 and "ł" is =C5=82.
const QString kEncodedSubject = QStringLiteral("Subject: =?UTF-8?Q?Formularz_zam=C3=B3wienia_us=C5=82ugi?=");

// Greeting and HELO, accepted.
QStringList hello()
{
    // The greeting has to stay the first element: tests that need another greeting put their own
    // in front of hello().mid(1).
    return {"S: 220 peer ready", "C: HELO klient.test", "S: 250 hello"};
}

// Envelope of the fixture's message, accepted, up to the start of the data.
QStringList envelope()
{
    // The order matters to callers that cut the list: mid(0, 5) ends with "C: DATA", so a test can
    // put its own answer in place of the 354.
    return {"C: MAIL FROM:<jan@klient.test>", "S: 250 sender ok", "C: RCPT TO:<zamowienia@valdor.test>",
            "S: 250 recipient ok", "C: DATA", "S: 354 go ahead"};
}

// Needed at the end of a script only where the client is still connected when Quit runs; without a
// connection Quit sends nothing.
QStringList quit()
{
    return {"C: QUIT", "S: 221 bye"};
}

// The fixture's plain-text message with an empty body, as the peer must see it.
QStringList plainMessage()
{
    // Ten steps, of which the first nine are the client's and the last is the peer's answer, so
    // mid(0, 9) gives the message without its acceptance. The empty line ends the headers, and the
    // lone dot ends the data.
    return {"C: From: Jan <jan@klient.test>",
            "C: To: zamowienia@valdor.test",
            "C: " + kEncodedSubject,
            "C: Mime-Version: 1.0",
            "C: Content-Type: text/plain; charset=\"iso-8859-1\"",
            "C~ " + kDateLine,
            "C~ " + kMessageIdLine,
            "C: ",
            "C: .",
            "S: 250 queued"};
}

// Gives the same bytes on each call, so a test can write a file and later work out the expected
// base64 from a second call. A size of 0 gives an empty array.
QByteArray fileBytes(int size)
{
    QByteArray bytes;
    // Steps of 7 modulo 256 run through all 256 values before repeating: 3, 10, 17 and so on up to
    // 255 at i = 36, then 6. Files of 46 bytes therefore already hold bytes above 127, and two
    // neighbouring base64 lines differ.
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 7 + 3) % 256));
    return bytes;
}

// True only if the file opened and took all the bytes. The QFile closes as the function returns,
// so the caller can open the path at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A client of the fixture's settings talking to a peer, with every displayed text kept.
template <class Client>
struct SessionOf {
    // Takes just the port from the peer; the peer has to exist already, and is best declared
    // before the session so that it outlives it.
    explicit SessionOf(const ScriptedPeer &peer) : SessionOf(peer.portText()) {}
    // Taking a bare port lets connection failures be tested with no peer at all, including a
    // service name in place of a number.
    explicit SessionOf(const QString &port)
    {
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(port);
        // The client is given the address of a member of this object, which is one reason a
        // session must stay where it was built.
        client.SetWait(&wait);
        client.SetSignOn(QStringLiteral("klient.test"));
        client.SetFromName(QStringLiteral("jan@klient.test"));
        // The envelope addresses set here and the header texts below are separate settings. A test
        // can empty the sender, for instance, and still expect the same From line in the message.
        client.SetRcptName({QStringLiteral("zamowienia@valdor.test")});
        client.SetHdrFrom(QStringLiteral("Jan <jan@klient.test>"));
        client.SetHdrTo(QStringLiteral("zamowienia@valdor.test"));
        client.SetHdrSubject(QString::fromUtf8("Formularz zamówienia usługi"));
        // Captures this, so a copied or moved session would go on writing to the old object's
        // list. A test that produces huge output replaces this hook with nullptr.
        client.OnDisplay = [this](TCustomSmtpClient *, const QString &msg) { shown << msg; };
    }

    // Runs operations named in `ops` ("Connect Mail Quit") and gives their results ("TFT").
    QString run(const QString &ops)
    {
        // One letter per operation, in order. A failure does not end the loop, so "Connect Quit"
        // can give "FT", which shows how the client behaves after a failed step.
        QString results;
        for (const QString &op : ops.split(u' ', Qt::SkipEmptyParts)) {
            // A name that matches no branch below leaves this false and reads as a failed
            // operation, so a misspelt operation in a data row shows up as "F".
            bool ok = false;
            if (op == QLatin1String("Connect"))
                ok = client.Connect();
            else if (op == QLatin1String("Mail"))
                ok = client.Mail();
            else if (op == QLatin1String("Quit"))
                ok = client.Quit();
            else if (op == QLatin1String("Reset"))
                ok = client.Reset();
            else if (op == QLatin1String("Abort"))
                ok = client.Abort();
            results += ok ? u'T' : u'F';
        }
        return results;
    }

    // Declared before the client, so it is built first and destroyed last: the client holds a
    // pointer to it for its whole life.
    TCountdown wait;
    Client client;
    QStringList shown;
};

// Fails when an attachment's second base64 line cannot be read, and keeps the file it read.
class FailingReadClient : public TSmtpClient {
public:
    // Borrowed from the client, and null until an attachment has been opened, which is why the
    // test checks the pointer before it asks whether the file is open.
    QFile *dataFile = nullptr;

protected:
    void OpenDataFile(QFile &file, const QString &fileName) override
    {
        // The base class opens the file first, so the pointer is recorded only once that call has
        // returned normally.
        TSmtpClient::OpenDataFile(file, fileName);
        dataFile = &file;
    }
    void ReadBase64Line(QFile &file, QString &line, bool &more) override
    {
        // Counts calls over the whole life of the client, not per file. The first line is read
        // normally, so the failure comes when part of the attachment has already been read inside
        // DATA.
        if (++reads == 2)
            throw EInOutError(5, QStringLiteral("Can't read file 'zepsuty.bin': Input/output error"));
        TSmtpClient::ReadBase64Line(file, line, more);
    }

private:
    int reads = 0;
};

using Session = SessionOf<TSmtpClient>;

} // namespace

// QTest runs the private slots as tests, and a slot named like a test with "_data" added fills in
// its rows. The class itself keeps no state: peers, sessions and files are locals of a test, so no
// test depends on an earlier one.
class TestSmtpClient : public QObject {
    Q_OBJECT
private slots:
    // Each row is a complete conversation. The columns "error" and "failure" describe the first
    // failure, which is kept, while "lastResponse" follows the newest reply; a failed step
    // followed by a good Quit therefore gives two different texts.
    void dialogue_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastResponse");
        QTest::addColumn<TSmtpStage>("stage");
        QTest::addColumn<SmtpFailure>("failure");
        // The usual sender and recipient, the same as the fixture's, since envelope() expects
        // exactly these addresses.
        const QString sender = QStringLiteral("jan@klient.test");
        const QStringList office{QStringLiteral("zamowienia@valdor.test")};
        const auto NotConnected = TSmtpStage::NotConnected;
        const auto Ready = TSmtpStage::Ready;

        // There is no Connect among the operations: Mail opens the connection itself when there is
        // none, so the script still begins with the greeting.
        QTest::newRow("plain message, line by line") << hello() + envelope() + plainMessage() + quit() << sender
                                                     << office << "Mail Quit" << "TT" << "" << "221 bye" << NotConnected << SmtpFailure::None;
        // A hyphen after the code announces a further line and a blank marks the last one. Only
        // the last line, "250 c", is kept as the last response.
        QTest::newRow("multi-line replies")
            << QStringList{"S: 220-first\r\n220-second\r\n220 last", "C: HELO klient.test",
                           "S: 250-a\r\n250-b\r\n250 c"}
            << sender << office << "Connect" << "T" << "" << "250 c" << Ready << SmtpFailure::None;
        // "P: " sends its text without ending the line, so "22" and "0 ready" arrive apart. The
        // client has to wait for the line end before it judges the code, or it would see 22 and
        // refuse.
        QTest::newRow("greeting in pieces")
            << QStringList{"P: 22", "S: 0 ready", "C: HELO klient.test", "S: 250 hello"} << sender << office
            << "Connect" << "T" << "" << "250 hello" << Ready << SmtpFailure::None;
        // Two blanks follow "S:", the second of which is sent, so the client has to skip it to
        // find the 220.
        QTest::newRow("blank before the code")
            << QStringList{"S:  220 ready", "C: HELO klient.test", "S: 250 hello"} << sender << office << "Connect"
            << "T" << "" << "250 hello" << Ready << SmtpFailure::None;
        // The script has no QUIT, because the failed Connect has already closed the connection;
        // the Quit after it succeeds without sending, and "421 busy" remains the last response.
        QTest::newRow("greeting other than 220 closes")
            << QStringList{"S: 421 busy"} << sender << office << "Connect Quit" << "FT" << "421 busy" << "421 busy"
            << NotConnected << SmtpFailure::Greeting;
        // A greeting with no code at all takes the same path as a wrong code, and its text becomes
        // the error as it stands.
        QTest::newRow("greeting without digits")
            << QStringList{"S: hello there"} << sender << office << "Connect" << "F" << "hello there"
            << "hello there" << NotConnected << SmtpFailure::Greeting;
        // A refusal at HELO is treated like a refused greeting: the connection is dropped without
        // a QUIT, though the failure is recorded as a different kind.
        QTest::newRow("HELO refused closes")
            << QStringList{"S: 220 ready", "C: HELO klient.test", "S: 501 bad name"} << sender << office
            << "Connect Quit" << "FT" << "501 bad name" << "501 bad name" << NotConnected << SmtpFailure::Hello;
        // 251 counts as success for a recipient only; the next row gets the same code for the
        // sender and fails.
        QTest::newRow("RCPT answered 251 is accepted")
            << hello() + QStringList{"C: MAIL FROM:<jan@klient.test>", "S: 250 ok",
                                     "C: RCPT TO:<zamowienia@valdor.test>", "S: 251 will forward", "C: DATA",
                                     "S: 354 go ahead"} + plainMessage()
            << sender << office << "Mail" << "T" << "" << "250 queued" << Ready << SmtpFailure::None;
        // A refused sender leaves the connection open, so QUIT still goes out. The error keeps the
        // 251 text while the last response moves on to 221.
        QTest::newRow("MAIL FROM answered 251 fails")
            << hello() + QStringList{"C: MAIL FROM:<jan@klient.test>", "S: 251 not for senders"} + quit()
            << sender << office << "Mail Quit" << "FT" << "251 not for senders" << "221 bye" << NotConnected << SmtpFailure::Sender;
        // The blanks around the first address are trimmed before it is sent. The second address,
        // which might have been accepted, is not tried, and neither DATA nor RSET follows.
        QTest::newRow("first refused recipient ends the envelope")
            << hello() + QStringList{"C: MAIL FROM:<jan@klient.test>", "S: 250 ok", "C: RCPT TO:<nikt@valdor.test>",
                                     "S: 550 no such user"}
            << sender << QStringList{" nikt@valdor.test ", "zamowienia@valdor.test"} << "Mail" << "F"
            << "550 no such user" << "550 no such user" << Ready << SmtpFailure::Recipient;
        // An empty sender is sent as "<>" and is not an error. With no recipients the client goes
        // straight from MAIL FROM to DATA and leaves the judgement to the server.
        QTest::newRow("empty sender and no recipients")
            << hello() + QStringList{"C: MAIL FROM:<>", "S: 250 ok", "C: DATA", "S: 354 go ahead"} + plainMessage()
            << "" << QStringList() << "Mail" << "T" << "" << "250 queued" << Ready << SmtpFailure::None;
        // The five steps kept from the envelope end with "C: DATA", so the 503 takes the place of
        // the 354 and no message line may follow.
        QTest::newRow("DATA refused")
            << hello() + envelope().mid(0, 5) + QStringList{"S: 503 bad sequence"} << sender << office << "Mail"
            << "F" << "503 bad sequence" << "503 bad sequence" << Ready << SmtpFailure::Data;
        // The second Mail runs on the same connection and fails in another way. The error and its
        // kind still come from the first failure, while the last response is the newest one, "451
        // later".
        QTest::newRow("end of data refused, first failure kept")
            << hello() + envelope() + plainMessage().mid(0, 9)
                   + QStringList{"S: 552 too big", "C: MAIL FROM:<jan@klient.test>", "S: 451 later"}
            << sender << office << "Mail Mail" << "FF" << "552 too big" << "451 later" << Ready << SmtpFailure::EndOfData;
        // The second envelope follows the first message directly: a repeated HELO or greeting
        // would show up as a mismatch.
        QTest::newRow("two messages on one connection")
            << hello() + envelope() + plainMessage() + envelope() + plainMessage() + quit() << sender << office
            << "Mail Mail Quit" << "TTT" << "" << "221 bye" << NotConnected << SmtpFailure::None;
        QTest::newRow("RSET while connected")
            << hello() + QStringList{"C: RSET", "S: 250 reset"} + quit() << sender << office
            << "Connect Reset Quit" << "TTT" << "" << "221 bye" << NotConnected << SmtpFailure::None;
        // Connect is harmless to repeat: the second call reports success, and the script has room
        // for one HELO only.
        QTest::newRow("Connect while connected sends nothing")
            << hello() + quit() << sender << office << "Connect Connect Quit" << "TTT" << "" << "221 bye"
            << NotConnected << SmtpFailure::None;
        // The empty script also makes the test check that the peer saw no connection.
        QTest::newRow("Quit and Reset when not connected send nothing")
            << QStringList() << sender << office << "Reset Quit" << "TT" << "" << "" << NotConnected << SmtpFailure::None;
        // No QUIT is expected after Abort, and the later Quit finds no connection and succeeds
        // silently. The last response is still the one to HELO.
        QTest::newRow("Abort drops the connection")
            << hello() << sender << office << "Connect Abort Quit" << "TTT" << "" << "250 hello" << NotConnected << SmtpFailure::None;
        // "X" makes the peer close in place of a reply. The 554 text is the client's own, put
        // where the missing reply would be, so it appears both as the error and as the last
        // response.
        QTest::newRow("server closes after the greeting")
            << QStringList{"S: 220 ready", "C: HELO klient.test", "X"} << sender << office << "Connect" << "F"
            << "554 not connected" << "554 not connected" << NotConnected << SmtpFailure::ConnectionLost;
    }
    void dialogue()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, fromName);
        QFETCH(QStringList, recipients);
        QFETCH(QString, ops);
        QFETCH(QString, results);
        QFETCH(QString, error);
        QFETCH(QString, lastResponse);
        QFETCH(TSmtpStage, stage);
        QFETCH(SmtpFailure, failure);

        ScriptedPeer peer(script);
        Session session(peer);
        // The row's sender and recipients replace the fixture's before the first operation;
        // RcptName() gives access to the client's own list, so assigning to it changes the client.
        session.client.SetFromName(fromName);
        session.client.RcptName() = recipients;

        QCOMPARE(session.run(ops), results);
        QCOMPARE(session.client.ErrorMessage(), error);
        QCOMPARE(session.client.LastResponse(), lastResponse);
        QCOMPARE(session.client.Stage(), stage);
        QCOMPARE(session.client.Failure(), failure);
        // Two separate checks: scriptDone tells whether the conversation got to its end, and
        // mismatches whether a line differed on the way. The lines received are printed if the
        // script stopped early.
        QVERIFY2(peer.scriptDone(), qPrintable(peer.receivedLines().join(u'|')));
        QCOMPARE(peer.mismatches(), QStringList());
        if (script.isEmpty())
            QCOMPARE(peer.connections(), 0);
    }

    // What the owner sees of a short session.
    void display()
    {
        // A greeting of two lines replaces the usual one, to show that the owner is given each
        // line of a reply separately.
        ScriptedPeer peer(QStringList{"S: 220-peer\r\n220 ready"} + hello().mid(1) + quit());
        Session session(peer);
        QCOMPARE(session.run("Connect Quit"), QString("TT"));
        // Replies are marked "< " and commands "> ", without line ends; the client's own notice
        // carries no mark.
        QCOMPARE(session.shown, (QStringList{"Connected with SMTP server", "< 220-peer", "< 220 ready",
                                              "> HELO klient.test", "< 250 hello", "> QUIT", "< 221 bye"}));
    }

    // A reply that goes on past kMaxReplyLines lines fails and drops the connection: the rest of
    // it would be read as the replies to later commands.
    void endlessReplyIsCut()
    {
        // Each line has the hyphen that promises another, so the client cannot stop at a final
        // line before the limit. The proper "220 ready" comes 50 lines too late.
        QStringList lines;
        for (int i = 0; i < kMaxReplyLines + 50; ++i)
            lines << "220-line " + QString::number(i);
        ScriptedPeer peer({"S: " + lines.join("\r\n") + "\r\n220 ready"});
        Session session(peer);
        QCOMPARE(session.run("Connect"), QString("F"));
        QCOMPARE(session.client.ErrorMessage(), QString("554 reply too long"));
        // The notice of the connection, then the kMaxReplyLines lines that were accepted, then the
        // error line.
        QCOMPARE(session.shown.size(), 1 + kMaxReplyLines + 1);
        QCOMPARE(session.shown.last(), QString("< 554 reply too long"));
        QCOMPARE(session.client.Stage(), TSmtpStage::NotConnected);
    }

    // A reply whose lines come one by one, slowly, is bounded as a whole by TimeOut: the peer
    // sends a continuation line every 200 ms, each well within TimeOut, for far longer.
    void dribbledReplyBoundedAsAWhole()
    {
        // Even the 50 extra lines alone take 50 * 200 ms = 10 s, so with a TimeOut of 1 s the time
        // limit is reached well before the reply could end.
        QStringList script;
        for (int i = 0; i < kMaxReplyLines + 50; ++i)
            script << "S: 220-line " + QString::number(i) << "T: 200";
        ScriptedPeer peer(script);
        Session session(peer);
        // In seconds. If the count started again at each line, 200 ms would never use it up, and
        // the reply would go on until the line limit gave a different error.
        session.client.SetTimeOut(1);
        QCOMPARE(session.run("Connect"), QString("F"));
        QCOMPARE(session.client.ErrorMessage(), QString("554 receive timeout"));
        // 1 s of a count holds at most a few lines of 200 ms, never the whole reply.
        QVERIFY2(session.shown.size() < 20, qPrintable(session.shown.join('\n')));
        QCOMPARE(session.shown.last(), QString("< 554 receive timeout"));
    }

    // The name is looked up off the window thread: the countdown runs meanwhile, and a lookup
    // that never answers ends with the wait for the connection, within TimeOut.
    void nameLookup_data()
    {
        // The length of "results" also chooses the operations: one letter means Connect alone, two
        // mean Connect and Quit.
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("never answers") << false << QStringList() << "F"
                                       << "Can't connect to host 'poczta.valdor.test'"
                                       << QStringList{"Can't connect to host 'poczta.valdor.test'"};
        // As a name refused at once: kept in ErrorMessage, not shown.
        QTest::newRow("no address") << true << QStringList() << "F" << "Can't resolve hostname 'poczta.valdor.test'"
                                    << QStringList();
        // The IPv6 address comes first in the answer, so the row passes only if the client chooses
        // by address family and not by position.
        QTest::newRow("IPv4 taken before IPv6") << true << QStringList{"::1", "127.0.0.1"} << "TT" << ""
                                                << QStringList{"Connected with SMTP server", "< 220 peer ready",
                                                               "> HELO klient.test", "< 250 hello", "> QUIT",
                                                               "< 221 bye"};
    }
    void nameLookup()
    {
        QFETCH(bool, answers);
        QFETCH(QStringList, addresses);
        QFETCH(QString, results);
        QFETCH(QString, error);
        QFETCH(QStringList, shown);
        ScriptedPeer peer(hello() + quit());
        Session session(peer);
        // The lookup is replaced below, so this name is not asked of the system, and the 1 s limit
        // keeps the row without an answer short.
        session.client.SetHost("poczta.valdor.test");
        session.client.SetTimeOut(1);

        // A reference to the hook shared by the sockets: assigning to it changes the lookup beyond
        // this session.
        TAsyncSocket::HostLookup &lookup = TAsyncSocket::Lookup();
        const TAsyncSocket::HostLookup system = lookup;
        // QCOMPARE leaves the function when it fails, so the guard is what puts the system lookup
        // back on each way out. The replacement also refers to locals of this function and must
        // not stay behind.
        const auto restore = qScopeGuard([&] { lookup = system; });
        QStringList asked;
        bool countingMeanwhile = false;
        lookup = [&](const QString &name, QObject *context, std::function<void(const QList<QHostAddress> &)> found) {
            // Recorded so that the test can check that one Connect asks once, and with the name as
            // it was set.
            asked << name;
            // Seen from the event loop while the lookup is out. (The control itself appears only
            // once a wait outlasts a frame; that is the countdown's own test.)
            QTimer::singleShot(0, context, [&] { countingMeanwhile = session.wait.Running(); });
            // Returning without calling found plays a lookup that stays out; the client then has
            // to end the wait by itself.
            if (!answers)
                return;
            QList<QHostAddress> list;
            for (const QString &address : addresses)
                list << QHostAddress(address);
            // The answer comes 50 ms later through the event loop, as a real one would, which
            // leaves time for the check above to see the countdown running. found and list are
            // captured by value because this call has returned by then. The context object cancels
            // the timer if it is destroyed first.
            QTimer::singleShot(50, context, [found, list] { found(list); });
        };

        QCOMPARE(session.run(results.size() == 1 ? "Connect" : "Connect Quit"), results);
        QCOMPARE(asked, QStringList{"poczta.valdor.test"});
        QVERIFY(countingMeanwhile);
        QCOMPARE(session.client.ErrorMessage(), error);
        QCOMPARE(session.shown, shown);
        QCOMPARE(session.client.Stage(), TSmtpStage::NotConnected);
        // Without a usable address the client has nowhere to connect to, so the peer must have
        // seen no connection in the two failing rows.
        QCOMPARE(peer.connections(), results.size() == 1 ? 0 : 1);
    }

    // HELO names the local host when SignOn is empty.
    void heloWithLocalHostName()
    {
        // The expected name is taken from the machine at run time, so the test does not depend on
        // where it is run.
        ScriptedPeer peer(QStringList{"S: 220 ready", "C: HELO " + QHostInfo::localHostName(), "S: 250 hello"});
        Session session(peer);
        session.client.SetSignOn(QString());
        QVERIFY(session.client.Connect());
        QCOMPARE(peer.mismatches(), QStringList());
    }

    // EHLO names the host by its full domain name, or else by the connection's address; the
    // account goes by AUTH LOGIN when only that is offered, over the TLS session, never shown.
    void ehloNameAndAuthLogin()
    {
        // The authority makes its own certificates for this test, so the client can check the
        // peer's certificate without relying on those installed on the machine.
        TestAuthority authority;
        QString certificate, key;
        // The authority has to be created before it can issue anything; the && keeps that order
        // and skips the second step if the first fails.
        QVERIFY2(authority.create() && authority.issue("localhost", certificate, key), qPrintable(authority.error()));
        const QString name = QHostInfo::localHostName();
        const QString ehlo = "C: EHLO " + (name.contains('.') ? name : QStringLiteral("[127.0.0.1]"));
        // The password holds a letter outside ASCII, so the test also fixes that the text is
        // turned into UTF-8 before base64.
        const QByteArray user = QByteArray("program"), password = QString::fromUtf8("hasło").toUtf8();
        // EHLO is expected twice, since what was offered before TLS no longer counts once the
        // session is encrypted. The peer offers AUTH only in the second answer, so the account can
        // be sent only after the handshake.
        ScriptedPeer peer({"S: 220 ready", ehlo, "S: 250-hello\r\n250 STARTTLS", "C: STARTTLS", "S: 220 go ahead",
                           "TLS", ehlo, "S: 250-hello\r\n250 AUTH LOGIN", "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6",
                           "C: " + QString::fromLatin1(user.toBase64()), "S: 334 UGFzc3dvcmQ6",
                           "C: " + QString::fromLatin1(password.toBase64()), "S: 235 welcome"});
        peer.useCertificate(certificate, key);
        Session session(peer);
        // The certificate was issued for this name; with the fixture's numeric address the name
        // check would have nothing to match.
        session.client.SetHost("localhost");
        session.client.SetSignOn(QString());
        session.client.SetTls(SmtpTls::Required);
        session.client.SetTrustedCertificates(authority.certificates());
        session.client.SetUser(QString::fromLatin1(user));
        session.client.SetPassword(QString::fromUtf8(password));
        QVERIFY(session.client.Connect());
        QCOMPARE(peer.mismatches(), QStringList());
        QVERIFY(peer.scriptDone());
        // One masked line for the user and one for the password: both are hidden from the owner,
        // though the peer receives them in full.
        QCOMPARE(session.shown.filter("****"), (QStringList{"> ****", "> ****"}));
        QVERIFY(session.shown.filter(QString::fromLatin1(password.toBase64())).isEmpty());
    }

    // The first rows use a closed port as well, yet expect other errors than a refused connection;
    // this fixes that the wait object and the host are checked before a connection is tried. A
    // service that cannot be resolved is kept in ErrorMessage but not displayed.
    void connectFailures_data()
    {
        QTest::addColumn<bool>("withWait");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("errorShown");
        // Asked for at run time, because a fixed number might be in use on some machine and the
        // connection would then not be refused.
        const QString closed = QString::number(ScriptedPeer::closedPort());
        QTest::newRow("no wait object") << false << "127.0.0.1" << closed << "Connect" << "No wait object" << true;
        QTest::newRow("no wait object for Mail") << false << "127.0.0.1" << closed << "Mail" << "No wait object" << true;
        QTest::newRow("no host") << true << "" << closed << "Connect" << "No host specified" << true;
        QTest::newRow("refused") << true << "127.0.0.1" << closed << "Connect" << "Can't connect to host '127.0.0.1'"
                                 << true;
        QTest::newRow("refused for Mail") << true << "127.0.0.1" << closed << "Mail"
                                          << "Can't connect to host '127.0.0.1'" << true;
        QTest::newRow("unknown service") << true << "127.0.0.1" << "no-such-service" << "Connect"
                                         << "Can't resolve port for service 'no-such-service'" << false;
    }
    void connectFailures()
    {
        QFETCH(bool, withWait);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, op);
        QFETCH(QString, error);
        QFETCH(bool, errorShown);
        Session session(port);
        session.client.SetHost(host);
        // The fixture always sets a wait object, so the rows without one have to take it away
        // again.
        if (!withWait)
            session.client.SetWait(nullptr);
        QCOMPARE(session.run(op), QString("F"));
        QCOMPARE(session.client.ErrorMessage(), error);
        QCOMPARE(session.shown, errorShown ? QStringList{error} : QStringList());
        QCOMPARE(session.client.Stage(), TSmtpStage::NotConnected);
    }

    // A missed reply fails the step, and every later reply reads as a time-out until Connect.
    void receiveTimeoutSticksUntilConnect()
    {
        // MAIL FROM gets no answer, yet the peer still answers the later QUIT in time. "A" then
        // accepts a second connection, on which the greeting and HELO are repeated.
        ScriptedPeer peer(hello() + QStringList{"C: MAIL FROM:<jan@klient.test>"} + quit()
                          + QStringList{"A", "S: 220 again"} + hello().mid(1) + quit());
        Session session(peer);
        session.client.SetTimeOut(1);
        QCOMPARE(session.run("Connect Mail"), QString("TF"));
        QCOMPARE(session.client.ErrorMessage(), QString("554 receive timeout"));
        QVERIFY(session.client.TimedOut());
        QVERIFY(session.shown.contains("< 554 receive timeout"));

        // Leaves only what Quit displays, so the exact list can be compared below.
        session.shown.clear();
        QVERIFY(!session.client.Quit()); // the peer says 221, but the reply reads as a time-out
        QCOMPARE(session.shown, (QStringList{"> QUIT", "< 554 receive timeout"}));

        // Connect opens a new connection here, as the failed Quit has nevertheless ended the old
        // one, and it clears both the time-out and the kept error. This differs from a second
        // Mail, which keeps the first error.
        QVERIFY2(session.client.Connect(), qPrintable(session.shown.join('\n') + peer.mismatches().join('\n')));
        QVERIFY(!session.client.TimedOut());
        QCOMPARE(session.client.ErrorMessage(), QString());
        QVERIFY(session.client.Quit());
        QVERIFY(peer.scriptDone());
        QCOMPARE(peer.mismatches(), QStringList());
    }

    // A peer that stops reading cannot hold a send for longer than TimeOut.
    void sendWaitBoundedByTimeOut()
    {
        // "H" stops the peer from reading once the data has begun, so the sent lines pile up in
        // the socket buffers until the client has to wait for room.
        ScriptedPeer peer(hello() + envelope() + QStringList{"H"});
        Session session(peer);
        session.client.SetTimeOut(1);
        const QString line(kBodyLineMaxLen, u'x');
        int lines = 0;
        // Counts a line only while no time-out has occurred. The limit of a million keeps the test
        // finite if the time-out never comes, and the check on lines afterwards tells the two
        // endings apart.
        session.client.OnGetData = [&](TCustomSmtpClient *sender, int, QString &msgLine, int, bool &more) {
            // Far more than the socket buffers hold; the body ends once a send has timed out.
            more = !sender->TimedOut() && ++lines < 1'000'000;
            msgLine = line;
        };
        session.client.OnDisplay = nullptr; // a million lines are not worth keeping
        QVERIFY(!session.client.Mail());
        QVERIFY(session.client.TimedOut());
        QVERIFY(lines < 1'000'000);
        QCOMPARE(session.client.ErrorMessage(), QString("554 receive timeout"));
        // Drops the connection without a QUIT, as the peer is no longer reading and no reply could
        // be expected.
        session.client.Abort();
    }

    // Line breaks in header texts or addresses, and header texts too long for one header line
    // once encoded, are refused before anything goes out: no header line is ever cut.
    void refusedTexts_data()
    {
        // "field" both selects the setting to change and begins the expected message. With
        // "connectFirst" false the refusal must come before any connection; with true, the open
        // connection must stay usable.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("connectFirst");
        QTest::addColumn<QString>("why");
        const QString breaks = QStringLiteral("holds a carriage return, line feed or NUL");
        const QString tooLong = QStringLiteral("is too long for one header line");
        QTest::newRow("From with CR LF") << "HdrFrom" << "jan@k.test\r\nBcc: wszyscy@k.test" << false << breaks;
        QTest::newRow("To with LF") << "HdrTo" << "a@k.test\nX-Evil: 1" << false << breaks;
        QTest::newRow("Subject with CR") << "HdrSubject" << "Zamówienie\rX" << true << breaks;
        // Put together from parts, because a NUL inside a plain literal would end the string after
        // "a".
        QTest::newRow("Subject with NUL") << "HdrSubject" << QString("a") + QChar(0) + "b" << true << breaks;
        QTest::newRow("sender with a command") << "FromName" << "jan@k.test>\r\nRSET" << false << breaks;
        QTest::newRow("second recipient with a command") << "RcptName line 2" << "b@k.test\nDATA" << true << breaks;
        // "From: " and 993 characters make 999, one more than a line may hold.
        QTest::newRow("From of 993 characters") << "HdrFrom" << QString(993, u'a') << false << tooLong;
        // "To: " takes 4 characters, so 4 + 995 = 999, again one too many; the shorter name leaves
        // room for two characters more than in From.
        QTest::newRow("To of 995 characters") << "HdrTo" << QString(995, u'a') << true << tooLong;
        // 170 Polish letters take over 1,200 characters encoded, more than the buffer holds.
        QTest::newRow("Subject too long once encoded") << "HdrSubject" << QString::fromUtf8("ż").repeated(170) << false
                                                       << tooLong;
    }
    void refusedTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, connectFirst);
        QFETCH(QString, why);
        // Between HELO and QUIT the script leaves no room for a command, so a MAIL FROM sent
        // before the refusal would be reported as a mismatch.
        ScriptedPeer peer(connectFirst ? hello() + quit() : QStringList());
        Session session(peer);
        if (field == "HdrFrom")
            session.client.SetHdrFrom(value);
        else if (field == "HdrTo")
            session.client.SetHdrTo(value);
        else if (field == "HdrSubject")
            session.client.SetHdrSubject(value);
        else if (field == "FromName")
            session.client.SetFromName(value);
        else
            session.client.RcptName() << value;
        if (connectFirst)
            QVERIFY(session.client.Connect());
        // Drops the lines of the connection, so that the refusal has to be the only text displayed
        // by Mail.
        session.shown.clear();

        QVERIFY(!session.client.Mail());
        const QString reason = field + " " + why + "; the message is not sent";
        QCOMPARE(session.client.ErrorMessage(), reason);
        QCOMPARE(session.shown, QStringList{reason});
        if (connectFirst)
            QVERIFY(session.client.Quit());
        QCOMPARE(peer.connections(), connectFirst ? 1 : 0);
        QCOMPARE(peer.mismatches(), QStringList());
    }

    // The longest texts that fit go out whole, each on its lines within the limit.
    void longestHeaderTexts()
    {
        ScriptedPeer peer(hello() + envelope() + QStringList{"D", "S: 250 queued"});
        Session session(peer);
        // "From: " and 992 characters make 998, exactly the limit; one more is refused in the test
        // above.
        session.client.SetHdrFrom(QString(992, u'a'));
        // Each letter takes 6 characters once encoded, 720 in all before the markers of the
        // encoded words, so the subject has to be spread over several lines.
        session.client.SetHdrSubject(QString::fromUtf8("ż").repeated(120));
        QVERIFY(session.client.Mail());
        const QStringList data = peer.messages().value(0);
        QCOMPARE(data.value(0), "From: " + QString(992, u'a'));
        const QStringList subject = data.mid(2, data.indexOf("Mime-Version: 1.0") - 2);
        QVERIFY(subject.size() > 1);
        // Joining the lines with CR LF has to give back the encoder's result, which shows that the
        // line breaks come from the encoding itself and that nothing was lost between.
        QCOMPARE(subject.join("\r\n"), "Subject: " + EncodedWords(QString::fromUtf8("ż").repeated(120)));
        for (const QString &line : data)
            QVERIFY(line.size() <= kMaxHeaderLineOctets);
    }

    // The owner's hooks change header lines as they like, within the buffer.
    void headerHooks()
    {
        ScriptedPeer peer(hello() + envelope() + QStringList{"D", "S: 250 queued"});
        Session session(peer);
        int sizeSeen = 0;
        // Called with the whole list of headers before the lines go out one at a time. Position 3
        // comes right after From, To and Subject.
        session.client.OnHeaderReady = [](TCustomSmtpClient *, QStringList &lines) {
            lines.insert(3, QStringLiteral("X-Mailer: Valdor"));
        };
        // Called for each header line, including the one added above, and may change it: a line
        // break inside makes two lines, an emptied text drops the line, and a text that is too
        // long is cut.
        session.client.OnHeaderLine = [&](TCustomSmtpClient *, QString &msg, int size) {
            sizeSeen = size;
            if (msg.startsWith(QLatin1String("FROM:"), Qt::CaseInsensitive))
                msg += QStringLiteral("\r\nKomentarz: Formularz zamówienia");
            else if (msg.startsWith(QLatin1String("Subject:")))
                msg.clear();
            else if (msg.startsWith(QLatin1String("To:")))
                msg += QString(5000, u'y'); // far beyond the buffer
        };
        QVERIFY(session.client.Mail());
        QCOMPARE(sizeSeen, kLineBufferSize);
        const QStringList data = peer.messages().value(0);
        QCOMPARE(data.mid(0, 5), (QStringList{"From: Jan <jan@klient.test>", "Komentarz: Formularz zamówienia",
                                              "To: zamowienia@valdor.test" + QString(1023 - 26, u'y'),
                                              "X-Mailer: Valdor", "Mime-Version: 1.0"}));
        QCOMPARE(data.size(), 9); // no Subject line; Content-Type, Date, Message-ID, the empty line
        QVERIFY(session.shown.contains("> From: Jan <jan@klient.test>\r\nKomentarz: Formularz zamówienia"));
    }

    // Body lines: numbered from 1, dot-stuffed, cut at MaxLen; a failing hook ends the body.
    void bodyLines()
    {
        ScriptedPeer peer(hello() + envelope() + QStringList{"D", "S: 250 queued"});
        Session session(peer);
        // Two lines start with a dot and need another in front; "a.b." has dots elsewhere and must
        // stay unchanged; the fourth line is longer than allowed.
        const QStringList text{".", ".ukryta", "a.b.", QString(3000, u'z'), "koniec"};
        QList<int> numbers;
        session.client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int maxLen, bool &more) {
            numbers << lineNum;
            QCOMPARE(maxLen, kBodyLineMaxLen);
            // The sixth call throws. Mail still succeeds with the five lines already given, so an
            // exception from this hook ends the text and not the session.
            if (lineNum > text.size())
                throw std::runtime_error("the owner's source failed");
            msgLine = text[lineNum - 1];
            more = true;
        };
        QVERIFY(session.client.Mail());
        QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5, 6}));
        // The first 8 lines are the seven headers and the empty line. The peer keeps the data as
        // it came over the wire, so the added dots are still there.
        QCOMPARE(peer.messages().value(0).mid(8),
                 (QStringList{"..", "..ukryta", "a.b.", QString(kBodyLineMaxLen, u'z'), "koniec"}));
    }

    // The multipart layout, line by line, for files of 0, 45 and 46 bytes, one or two of them.
    void multipart_data()
    {
        // A base64 line holds 45 bytes, which makes 60 characters: 45 bytes fill one line, 46 need
        // a second line for a single byte, and 91 need three. These sizes show a lost or an extra
        // line at the edge.
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QStringList>("ownerLines");
        QTest::addColumn<bool>("lowerCaseHeader");
        QTest::newRow("one file of 46 bytes") << QList<int>{46} << QStringList() << false;
        QTest::newRow("one file of 45 bytes") << QList<int>{45} << QStringList() << false;
        QTest::newRow("empty file") << QList<int>{0} << QStringList() << false;
        QTest::newRow("two files and the owner's text")
            << QList<int>{46, 91} << QStringList{"Dzień dobry,", "w załączniku formularz."} << false;
        QTest::newRow("content-type in lower case is rewritten") << QList<int>{10} << QStringList() << true;
    }
    void multipart()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QStringList, ownerLines);
        QFETCH(bool, lowerCaseHeader);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < sizes.size(); ++i) {
            // The first name holds a blank, so the test also covers a name that has to be quoted
            // in the part's headers.
            const QString path = dir.filePath(i == 0 ? "Formularz 1.txt" : QString("plik%1.bin").arg(i));
            QVERIFY(writeFile(path, fileBytes(sizes[i])));
            paths << path;
        }
        ScriptedPeer peer(hello() + envelope() + QStringList{"D", "S: 250 queued"});
        Session session(peer);
        session.client.SetCharSet("iso-8859-2");
        session.client.SetEmailFiles(paths);
        QList<int> numbers;
        // The text is changed only while lines remain; the call after the last one just sets more
        // to false, and no empty line may appear in the message because of it.
        session.client.OnGetData = [&](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
            numbers << lineNum;
            more = lineNum <= ownerLines.size();
            if (more)
                msgLine = ownerLines[lineNum - 1];
        };
        if (lowerCaseHeader) {
            session.client.OnHeaderReady = [](TCustomSmtpClient *, QStringList &lines) {
                // Index 4 is the Content-Type line, after From, To, Subject and Mime-Version. The
                // client has to find it whatever its case and put the multipart type in its place.
                lines[4] = QStringLiteral("content-type: text/plain");
            };
        }
        QVERIFY(session.client.Mail());

        // Read after Mail, as the expected lines need the boundary that this very message was sent
        // with.
        const QString boundary = session.client.Boundary();
        QVERIFY(boundary.startsWith("= Multipart Boundary "));
        // "DATE" and "ID" stand at positions 6 and 7 for the two lines whose content differs on
        // each run; they are matched by pattern below and then replaced, so the rest can be
        // compared exactly.
        QStringList expected{"From: Jan <jan@klient.test>", "To: zamowienia@valdor.test",
                             kEncodedSubject, "Mime-Version: 1.0",
                             "Content-Type: multipart/mixed;", "\tboundary=\"" + boundary + "\"", "DATE", "ID", "",
                             "This is a multipart MIME message.", "", "--" + boundary,
                             "Content-Type: text/plain; charset=\"iso-8859-2\"", "Content-Transfer-Encoding: 7bit", ""};
        expected += ownerLines;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name = QFileInfo(paths[i]).fileName();
            // The empty string in front is the line break that belongs to the boundary, and the
            // one at the end separates the part's headers from its content.
            expected += QStringList{"", "--" + boundary, "Content-Type: application/octet-stream;",
                                    "\tname=\"" + name + "\"", "Content-Transfer-Encoding: base64",
                                    "Content-Disposition: attachment;", "\tfilename=\"" + name + "\"", ""};
            const QByteArray bytes = fileBytes(sizes[i]);
            // An empty file still gives one empty line of content, which the loop below would not
            // add, since it does not run at all for 0 bytes.
            if (bytes.isEmpty())
                expected << QString();
            // For 46 bytes this runs at 0 and 45: the first line encodes 45 bytes, and the second
            // the one byte left, padded with "==".
            for (int at = 0; at < bytes.size(); at += 45)
                expected << QString::fromLatin1(bytes.mid(at, 45).toBase64());
        }
        expected += QStringList{"", "--" + boundary + "--"};

        QStringList data = peer.messages().value(0);
        // value() gives an empty text if the message is too short, which cannot match, so the test
        // stops here before the assignment to data[6] could go past the end.
        QVERIFY(QRegularExpression("^" + kDateLine + "$").match(data.value(6)).hasMatch());
        data[6] = "DATE";
        QVERIFY(QRegularExpression("^" + kMessageIdLine + "$").match(data.value(7)).hasMatch());
        data[7] = "ID";
        QCOMPARE(data, expected);
        QCOMPARE(numbers.size(), ownerLines.size() + 1); // the owner is asked once past its last line
    }

    // Setting the list trims the blanks around each path, skips entries that are then empty, and
    // refuses what is not an existing file by throwing.
    void emailFilesWriting()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("a.txt"), second = dir.filePath("b.txt");
        QVERIFY(writeFile(first, QByteArray()));
        QVERIFY(writeFile(second, QByteArray()));
        TSmtpClient client;
        client.SetEmailFiles({"  " + first + " \t", "", "   "});
        QCOMPARE(client.EmailFiles(), QStringList{first});

        const QString missing = dir.filePath("brak.txt");
        try {
            // The paths are taken in order until one fails. The earlier content is gone, the path
            // before the missing one is kept, and the one after it is not reached, as the check
            // after the catch confirms.
            client.SetEmailFiles({second, " " + missing, first});
            QFAIL("a missing file was taken");
        } catch (const SmtpException &error) {
            // The message names the trimmed path, without the blank put in front of it above.
            QCOMPARE(error.message(), "File not found '" + missing + "'");
        }
        QCOMPARE(client.EmailFiles(), QStringList{second});
        // A directory exists but is not a file, so it is refused as well.
        QVERIFY_THROWS_EXCEPTION(SmtpException, client.SetEmailFiles({dir.path()}));
    }

    // An attachment that does not open stops Mail before MAIL FROM.
    // A FIFO would hold the session for good, an endless device would make the message endless.
    void unreadableAttachmentFoundFirst_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("directory") << "directory";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("endless device") << "device";
    }
    void unreadableAttachmentFoundFirst()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind == "directory" ? dir.path() : dir.filePath("brak.txt");
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
        // client that simply opened the path would hang the test.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "device")
            path = "/dev/zero";
        // A check that came only after MAIL FROM would send a line this script does not expect.
        ScriptedPeer peer(hello() + quit());
        Session session(peer);
        QVERIFY(session.client.Connect());
        session.shown.clear();
        // SetEmailFiles would throw for these paths; adding to the list itself gets past that, as
        // when a file vanishes after it was chosen, so Mail has to do its own check.
        session.client.EmailFiles() << path; // directly, unchecked
        QVERIFY(!session.client.Mail());
        // Only the beginning is compared, because the reason after the colon depends on the kind
        // of path and on the system.
        QVERIFY2(session.client.ErrorMessage().startsWith("Can't open file '" + path + "': "),
                 qPrintable(session.client.ErrorMessage()));
        QCOMPARE(session.shown, QStringList{session.client.ErrorMessage()});
        QVERIFY(session.client.Quit());
        QCOMPARE(peer.mismatches(), QStringList()); // nothing between HELO and QUIT
    }

    // A read failure inside DATA drops the connection without the final ".".
    void readFailureDropsTheMessage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("zepsuty.bin");
        // 200 bytes make five base64 lines, four of 45 bytes and one of 20, so the failure at the
        // second read falls in the middle of the attachment.
        QVERIFY(writeFile(path, fileBytes(200)));

        ScriptedPeer peer(hello() + envelope() + QStringList{"D", "S: 250 queued"});
        // Set up before Mail, since the peer may notice the closed connection while Mail is still
        // running, and the signal would otherwise be missed.
        QSignalSpy closed(&peer, &ScriptedPeer::clientClosed);
        SessionOf<FailingReadClient> session(peer);
        FailingReadClient &client = session.client;
        const QStringList &shown = session.shown;
        client.SetEmailFiles({path});

        QVERIFY(!client.Mail());
        const QString reason("Can't read file 'zepsuty.bin': Input/output error");
        QCOMPARE(client.ErrorMessage(), reason);
        QCOMPARE(shown.last(), reason);
        QCOMPARE(client.Stage(), TSmtpStage::NotConnected);
        // The file has to be closed although the reading ended in an exception.
        QVERIFY(client.dataFile && !client.dataFile->isOpen());
        // The signal may have come already or may still be on its way; waiting in the first case
        // would run into the time limit for nothing.
        QVERIFY(closed.count() == 1 || closed.wait());
        // A line with a lone dot would tell the server that the message is complete, and it would
        // then deliver the truncated attachment.
        QVERIFY(!peer.received().contains(QByteArray(".")));
        QVERIFY(!peer.scriptDone()); // the message never ended
    }
};

// Supplies main with the application object whose event loop the sockets and timers need. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
