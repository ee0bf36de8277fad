/*
 * Checks how replies of a mail server are read: the enhanced status in a line, the failure a
 * refusal stands for, the capabilities in an EHLO reply, and which of two failures is kept. The
 * first three work on reply text, the last on failure values alone. RefusalFailure starts from the
 * step at which the reply came and changes it only where the reply points to another; TellsMore
 * then ranks such failures over several attempts.
 */
#include "core/smtpreply.h"

#include <QTest>

Q_DECLARE_METATYPE(SmtpFailure)

// Replies read as a mail server means them: by their enhanced status codes where given.
class TestSmtpReplies : public QObject {
    Q_OBJECT
private slots:
    void enhancedStatus_data()
    {
        QTest::addColumn<QString>("line");
        // A class of 0 marks a line without a usable status; the two numbers after it are then
        // mere filler.
        QTest::addColumn<int>("klass");
        QTest::addColumn<int>("subject");
        QTest::addColumn<int>("detail");
        QTest::newRow("sender refused") << "553 5.7.1 <a@b.test>: Sender address rejected" << 5 << 7 << 1;
        QTest::newRow("continuation line") << "250-2.1.0 Ok" << 2 << 1 << 0;
        // Subject and detail may have one to three digits each. A single 0 is a valid number, as
        // in 2.1.0 above, but 01 and 1000 further down are not.
        QTest::newRow("three-digit numbers") << "451 4.123.456 x" << 4 << 123 << 456;
        QTest::newRow("code alone") << "250 Ok" << 0 << 0 << 0;
        // The class has to repeat the first digit of the reply code. Here 550 says permanent and
        // 4.1.1 says temporary, so the status is dropped rather than believed.
        QTest::newRow("class not the reply's") << "550 4.1.1 x" << 0 << 0 << 0;
        QTest::newRow("class 3 is none") << "354 3.0.0 go" << 0 << 0 << 0;
        QTest::newRow("leading zero") << "550 5.01.1 x" << 0 << 0 << 0;
        QTest::newRow("four digits") << "550 5.1.1000 x" << 0 << 0 << 0;
        QTest::newRow("no blank after it") << "550 5.1.1x" << 0 << 0 << 0;
        // The end of the line closes the status just as a blank does, whereas the letter in
        // "5.1.1x" spoils it.
        QTest::newRow("at the end of the line") << "550 5.1.1" << 5 << 1 << 1;
        // A status counts only directly after the code and its separator; three dotted numbers
        // later in the text do not.
        QTest::newRow("a version number in the text") << "220 mail 1.2.3 ready" << 0 << 0 << 0;
    }
    void enhancedStatus()
    {
        QFETCH(QString, line);
        QFETCH(int, klass);
        QFETCH(int, subject);
        QFETCH(int, detail);
        const EnhancedStatus status = EnhancedStatusOf(line);
        QCOMPARE(status.isValid(), klass != 0);
        // The numbers are compared only for a valid status. The extra brackets keep the macro from
        // taking the commas inside the braces for its own.
        if (status.isValid())
            QCOMPARE((QList<int>{status.klass, status.subject, status.detail}), (QList<int>{klass, subject, detail}));
    }

    // Replies as Postfix gives them, at the step they came at.
    void refusals_data()
    {
        // The first column is where the reply came, the last is what it is about. Postfix by
        // default holds back a sender refusal until RCPT, so without this step a wrong sender
        // would be reported as a wrong recipient.
        QTest::addColumn<SmtpFailure>("step");
        QTest::addColumn<QString>("line");
        QTest::addColumn<SmtpFailure>("failure");
        using F = SmtpFailure;
        QTest::newRow("sender not owned, refused at RCPT")
            << F::Recipient << "553 5.7.1 <zamowienia@valdor.test>: Sender address rejected: not owned by user z" << F::Sender;
        QTest::newRow("sender domain unknown, refused at RCPT")
            << F::Recipient << "450 4.1.8 <a@nowhere.test>: Sender address rejected: Domain not found" << F::Sender;
        // Bad sender addresses are told by the subject and detail of the status, whatever the
        // class: 4.1.8 above and 5.1.7 here both end as Sender.
        QTest::newRow("sender syntax") << F::Sender << "501 5.1.7 Bad sender address syntax" << F::Sender;
        QTest::newRow("unknown user") << F::Recipient
                                      << "550 5.1.1 <nikt@valdor.test>: Recipient address rejected: User unknown in "
                                         "local recipient table"
                                      << F::Recipient;
        // Here 5.7.1 stays with the recipient, while the first row has the same status and becomes
        // Sender. That status alone therefore cannot settle whose fault it is.
        QTest::newRow("relay denied") << F::Recipient << "554 5.7.1 <a@gdzies.test>: Relay access denied" << F::Recipient;
        QTest::newRow("recipient refused at DATA") << F::Data << "550 5.1.1 <x@y.test>: Recipient address rejected" << F::Recipient;
        // A refusal at DATA is moved to the recipient for 5.1.1 but not for 5.5.1, which names no
        // address.
        QTest::newRow("no valid recipients") << F::Data << "554 5.5.1 Error: no valid recipients" << F::Data;
        QTest::newRow("login refused") << F::Auth << "535 5.7.8 Error: authentication failed: authentication failure"
                                       << F::Auth;
        QTest::newRow("login needed, at MAIL") << F::Sender << "530 5.7.0 Must issue a STARTTLS command first" << F::Sender;
        // 5.7.8 means the login even when it arrives at MAIL; 5.7.0 in the row before does not,
        // and keeps its step.
        QTest::newRow("login refused as the sender's") << F::Sender << "535 5.7.8 Authentication credentials invalid"
                                                       << F::Auth;
        QTest::newRow("too many recipients") << F::Recipient << "452 4.5.3 Error: too many recipients" << F::Recipient;
        QTest::newRow("message refused") << F::EndOfData << "550 5.7.1 Message content rejected" << F::EndOfData;
        QTest::newRow("rate limit") << F::Sender << "450 4.7.1 Error: too much mail from 127.0.0.1" << F::Sender;
        // Without an enhanced status there is nothing to correct by, so the step stands.
        QTest::newRow("code alone") << F::Recipient << "550 no such user" << F::Recipient;
        QTest::newRow("greeting keeps its step") << F::Greeting << "554 5.7.1 <unknown[192.0.2.1]>: Client host rejected"
                                                 << F::Greeting;
    }
    void refusals()
    {
        QFETCH(SmtpFailure, step);
        QFETCH(QString, line);
        QFETCH(SmtpFailure, failure);
        QCOMPARE(RefusalFailure(step, line), failure);
    }

    // The EHLO reply read once, as servers give it.
    void capabilities_data()
    {
        QTest::addColumn<QStringList>("reply");
        QTest::addColumn<QString>("offered"); // the capabilities found, in a fixed order
        // The expected text follows the fixed order in which the test asks for capabilities, not
        // the server's: PIPELINING is offered before AUTH here and listed after it. Keywords the
        // test does not ask for, such as ETRN and DSN, leave no trace.
        QTest::newRow("Postfix on 465 after login is offered")
            << QStringList{"250-mail.valdor.test", "250-PIPELINING", "250-SIZE 10240000", "250-ETRN",
                           "250-AUTH PLAIN LOGIN", "250-ENHANCEDSTATUSCODES", "250-8BITMIME", "250-DSN",
                           "250-SMTPUTF8", "250 CHUNKING"}
            << "AUTH PLAIN LOGIN; PIPELINING; CHUNKING; ENHANCEDSTATUSCODES; 8BITMIME; SIZE 10240000";
        QTest::newRow("Postfix on 25 in the clear")
            << QStringList{"250-mail.valdor.test", "250-PIPELINING", "250-SIZE", "250-STARTTLS",
                           "250-ENHANCEDSTATUSCODES", "250 8BITMIME"}
            << "STARTTLS; PIPELINING; ENHANCEDSTATUSCODES; 8BITMIME";
        // Keywords and mechanisms are matched without regard to case and come out in capitals.
        // Extra blanks vanish, but the order of the mechanisms is the server's.
        QTest::newRow("lower case and blanks") << QStringList{"250-peer", "250-starttls ", "250 auth  login   plain"}
                                               << "STARTTLS; AUTH LOGIN PLAIN";
        QTest::newRow("the first line is the server's name") << QStringList{"250 STARTTLS"} << "";
        // A keyword has to be the whole first word of its line, so neither a prefix nor a suffix
        // passes.
        QTest::newRow("a keyword inside a longer one is none")
            << QStringList{"250-peer", "250-XPIPELINING", "250-STARTTLSX", "250 AUTHX PLAIN"} << "";
        QTest::newRow("SIZE that is no number") << QStringList{"250-peer", "250 SIZE lots"} << "";
        QTest::newRow("no reply lines") << QStringList() << "";
    }
    void capabilities()
    {
        QFETCH(QStringList, reply);
        QFETCH(QString, offered);
        const SmtpCapabilities found = ParseEhloReply(reply);
        QStringList names;
        if (found.startTls)
            names << "STARTTLS";
        if (!found.authMechanisms.isEmpty())
            names << "AUTH " + found.authMechanisms.join(' ');
        if (found.pipelining)
            names << "PIPELINING";
        if (found.chunking)
            names << "CHUNKING";
        if (found.enhancedStatusCodes)
            names << "ENHANCEDSTATUSCODES";
        if (found.eightBitMime)
            names << "8BITMIME";
        // A limit of 0 means that none was given. SIZE without a number, as in the second row, and
        // SIZE with a word both end there.
        if (found.sizeLimit > 0)
            names << "SIZE " + QString::number(found.sizeLimit);
        QCOMPARE(names.join("; "), offered);
    }

    // Which failure of a walk stands: a later one only when it tells more.
    void tellsMore_data()
    {
        QTest::addColumn<SmtpFailure>("kept");
        QTest::addColumn<SmtpFailure>("later");
        QTest::addColumn<bool>("replaces");
        using F = SmtpFailure;
        QTest::newRow("nothing kept yet") << F::None << F::Connect << true;
        QTest::newRow("a login refusal over no connection") << F::Connect << F::Auth << true;
        QTest::newRow("no connection after a login refusal") << F::Auth << F::Connect << false;
        QTest::newRow("time-out after a refused sender") << F::Sender << F::TimeOut << false;
        QTest::newRow("first refusal stands") << F::Auth << F::Sender << false;
        // Between two failures that never got as far as a refusal, the later one wins; between two
        // refusals the first one does, as the row above shows. A stop by the user replaces even a
        // refusal.
        QTest::newRow("last of the unreached stands") << F::Connect << F::TimeOut << true;
        QTest::newRow("TLS over no connection") << F::Connect << F::Tls << true;
        QTest::newRow("a refusal over TLS") << F::Tls << F::Recipient << true;
        QTest::newRow("stop over everything") << F::Auth << F::Stopped << true;
    }
    void tellsMore()
    {
        QFETCH(SmtpFailure, kept);
        QFETCH(SmtpFailure, later);
        QFETCH(bool, replaces);
        // The later failure goes in first, although the columns list the kept one first. Both have
        // the same type, so a swap would compile.
        QCOMPARE(TellsMore(later, kept), replaces);
    }
};

// QTEST_MAIN chooses the application object by the Qt modules the test is built with; with Qt Gui
// or Widgets it needs a display platform at start, which QTEST_GUILESS_MAIN does not.
QTEST_MAIN(TestSmtpReplies)
#include "tst_smtpreplies.moc"
