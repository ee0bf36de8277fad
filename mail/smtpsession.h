#pragma once

// One connection to a mail server, from its greeting to its QUIT, speaking SMTP over its
// dialogue (smtpdialogue.h): what the server offered, and the message it hands over.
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
// happened. The body is handed to the socket as it drains, a bounded amount at a time. Whether a
// stop may end the session, what a refusal stands for and whether the connection closes follow
// from the step alone (smtpstep.h).

#include "core/outgoingmessage.h"
#include "mail/smtpdialogue.h"

#include <QString>

#include <memory>

class SmtpSession : public SmtpDialogue {
public:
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

    // Up to a session ready for MAIL; false with the failure kept, the connection closed unless a
    // refusal left it open for QUIT.
    bool Open();
    Transfer Send(const OutgoingMessage &message);
    // QUIT and its reply, whatever it says, and the connection closed; true when it was 221.
    bool Quit();
    // RSET; true when it was answered 250.
    bool Reset();
    // Drops the connection at once when the step allows it; true when it did.
    bool Stop();

    // Whether the session is ready with the account's login.
    bool LoggedIn() const;
    // "port: reply" when the server refused the account, for the firm's note; empty otherwise.
    QString RefusedLogin() const { return m_refusedLogin; }

private:
    struct Command {
        SmtpStep step;
        QString line;
        int accepted;
        int alsoAccepted;
    };

    bool ProtectSession();
    QString SignOnName() const;
    QString EhloName() const;
    bool SayHelo(const QString &name);
    bool SayEhlo();
    QString LoginMechanism() const;
    bool Authenticate();
    bool RefuseLogin();
    bool RefuseClearText(const QString &reason);
    Transfer SendEnvelope(const QList<Command> &commands, const QByteArray *chunk);
    Transfer SendFlight(const QList<Command> &commands, const QByteArray *chunk);
    Transfer SendData(const OutgoingMessage &message);
    Transfer NotTaken() const;
    bool WriteBody(const OutgoingMessage &message);

    const QString m_port;
    SmtpCapabilities m_capabilities; // what the server offered in its last EHLO reply
    QString m_refusedLogin;
};
