#pragma once

// One connection to a mail server, from its greeting to its QUIT: the step it has got to, its
// socket, the replies, what the server offered, and the message it hands over.
//
//   Open:  [TLS from the first byte] greeting 220, HELO 250 (TLS off) or EHLO 250 (HELO on
//          500/502), STARTTLS 220 and TLS and EHLO again, AUTH (PLAIN or LOGIN) 235
//   Send:  MAIL FROM 250, RCPT TO 250/251, DATA 354, header block and body, "." 250; on a TLS
//          session whose server offers PIPELINING the envelope goes in one flight, and with
//          CHUNKING the whole message rides in it as one "BDAT <size> LAST"
//   Quit:  QUIT, and the connection closed
//
// Every wait runs the owner's countdown (TCountdown), bounded by TimeOut (the reply to a whole
// message by the ten minutes of RFC 5321 4.5.3.2.6), and ends as soon as what it waits for has
// happened. The body is handed to the socket as it drains, a bounded amount at a
// time, each line shown as it goes. Whether a stop may end the session, what a refusal stands for
// and whether the connection closes follow from the step alone.

#include "core/outgoingmessage.h"
#include "core/settings.h"
#include "core/smtpfailure.h"
#include "core/smtpreply.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TAsyncSocket;
class TCountdown;
enum class TSmtpStage : quint8;

// What a session needs from its owner besides the connection.
struct SmtpSessionSetup {
    QString host;     // the name the server's certificate must be valid for
    SmtpTls tls = SmtpTls::Off;
    QString signOn;   // HELO's name; empty: the local host's
    QString user;     // the account for AUTH, used over verified TLS only; empty: no AUTH
    QString password;
    TCountdown *wait = nullptr;
    int timeOutSteps = 15; // the bound of every wait, in the countdown's steps
    int finalReplySteps = 600; // the bound of the wait for the reply to a whole message
    std::function<void(const QString &)> display; // every line sent and received, and each failure
};

class SmtpSession {
public:
    // The session's steps, in the order a send goes through them.
    enum class Step : quint8 {
        Closed,     // no connection
        Tls,        // TLS from the first byte
        Greeting,   // the server's 220 awaited
        Hello,      // HELO or EHLO
        StartTls,   // STARTTLS and its handshake
        Auth,       // AUTH with the account
        Quit,       // QUIT of a session that handed over no message
        Ready,      // ready for a message
        Mail,       // MAIL FROM
        Rcpt,       // RCPT TO
        Data,       // DATA
        Body,       // the header block and body after 354, before the final "."
        DataEnded,  // the whole message has gone out (its "." or its BDAT): its reply decides
        Delivered,  // the server answered the message: ready for another
        QuitAfterMessage,   // QUIT once a message has gone out
        ClosedAfterMessage, // the connection ended once a message had gone out
    };

    // How the hand-over of a message ended.
    enum class Transfer : quint8 {
        Accepted,      // the server took the message
        Refused,       // refused before it could take the message: another server may
        MessageFailed, // the server refused it after it could have taken it: no other server
        Unanswered,    // it went out whole and no reply came: the server may hold it
    };

    // Takes over a connected socket; `port` names the endpoint in notes.
    SmtpSession(std::unique_ptr<TAsyncSocket> socket, SmtpSessionSetup setup, QString port);
    ~SmtpSession();
    SmtpSession(const SmtpSession &) = delete;
    SmtpSession &operator=(const SmtpSession &) = delete;

    // Up to a session ready for MAIL; false with the failure kept, the connection closed unless a
    // refusal left it open for QUIT.
    bool Open();
    Transfer Send(const OutgoingMessage &message);
    // QUIT and its reply, whatever it says, and the connection closed; true when it was 221.
    bool Quit();
    // RSET; true when it was answered 250.
    bool Reset();
    // Drops the connection without a word.
    void Abort();
    // Drops the connection at once when the step allows it; true when it did.
    bool Stop();

    Step CurrentStep() const { return m_step; }
    TSmtpStage Stage() const;
    static bool Stoppable(Step step);
    static bool MessageOut(Step step);
    // The first failure of this connection, kept with its message.
    SmtpFailure Failure() const { return m_first.failure; }
    QString ErrorMessage() const { return m_first.message; }
    QString LastResponse() const { return m_lastResponse; }
    bool TimedOut() const { return m_timedOut; }
    bool Authenticated() const { return m_authenticated; }
    // "port: reply" when the server refused the account, for the firm's note; empty otherwise.
    QString RefusedLogin() const { return m_refusedLogin; }

    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason);

private:
    enum class LineKind { Plain, Secret };
    struct Command {
        Step step;
        QString line;
        int accepted;
        int alsoAccepted;
    };

    static SmtpFailure FailureAt(Step step);
    static bool ClosesOnRefusal(Step step);

    bool ProtectSession();
    QString SignOnName() const;
    QString EhloName() const;
    bool SayHelo(const QString &name);
    bool SayEhlo();
    bool Authenticate();
    bool RefuseLogin();
    bool RefuseClearText(const QString &reason);
    Transfer SendEnvelope(const QList<Command> &commands, const QByteArray *chunk);
    Transfer SendFlight(const QList<Command> &commands, const QByteArray *chunk);
    Transfer SendData(const OutgoingMessage &message);
    Transfer NotTaken() const;
    bool WriteBody(const OutgoingMessage &message);
    void WriteLine(const QString &line, LineKind kind = LineKind::Plain);
    void WriteFlight(const QStringList &lines, const QByteArray *chunk);
    void Close();
    SmtpReply ReadReply();
    bool ExpectReply(int code, int alsoAccepted);
    bool ExpectReply(int code) { return ExpectReply(code, code); }
    bool Accepted(const SmtpReply &reply, int code, int alsoAccepted, Step step);
    void KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure);
    bool Connected() const;
    void Show(const QString &line) const;

    std::unique_ptr<TAsyncSocket> m_socket;
    const SmtpSessionSetup m_setup;
    const QString m_port;
    Step m_step = Step::Greeting;
    bool m_stopped = false;
    bool m_timedOut = false;
    bool m_authenticated = false;
    SmtpCapabilities m_capabilities; // what the server offered in its last EHLO reply
    SmtpReply m_lastReply;
    QString m_lastResponse;
    FirstFailure m_first;
    QString m_refusedLogin;
};
