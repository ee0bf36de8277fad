#pragma once

// The lines of one connection to a mail server: what goes out (each line shown as it goes), the
// replies that come back within their bounds, the step the connection has got to, and its first
// failure. Every change of step goes through SetStep. The session (smtpsession.h) speaks SMTP
// over it.

#include "core/settings.h"
#include "core/smtpfailure.h"
#include "core/smtpreply.h"
#include "mail/smtpstep.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TAsyncSocket;
class TCountdown;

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
    // The owner's stop: once it holds, nothing more is shown or sent, and what it leaves behind
    // is no failure of its own.
    std::function<bool()> stopped = [] { return false; };
};

class SmtpDialogue {
public:
    // Takes over a connected socket.
    SmtpDialogue(std::unique_ptr<TAsyncSocket> socket, SmtpSessionSetup setup);
    ~SmtpDialogue();
    SmtpDialogue(const SmtpDialogue &) = delete;
    SmtpDialogue &operator=(const SmtpDialogue &) = delete;

    SmtpStep CurrentStep() const { return m_step; }
    TSmtpStage Stage() const { return StageOf(m_step); }
    // The first failure of this connection, kept with its message.
    SmtpFailure Failure() const { return m_first.failure; }
    QString ErrorMessage() const { return m_first.message; }
    QString LastResponse() const { return m_lastReply.lastLine(); }
    // A wait ran out: every later reply reads "554 receive timeout".
    bool TimedOut() const { return m_timedOut; }
    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason);
    // Drops the connection without a word.
    void Abort();

protected:
    enum class LineKind { Plain, Secret };

    void SetStep(SmtpStep step);
    bool Connected() const;
    void Show(const QString &line) const;
    void WriteLine(const QString &line, LineKind kind = LineKind::Plain);
    void WriteFlight(const QStringList &lines, const QByteArray *chunk);
    // Lines of a message's data written in one piece, then shown while the connection stands.
    void WriteSlice(const QStringList &lines);
    SmtpReply ReadReply();
    bool ExpectReply(int code, int alsoAccepted);
    bool ExpectReply(int code) { return ExpectReply(code, code); }
    bool Accepted(const SmtpReply &reply, int code, int alsoAccepted, SmtpStep step);
    void Close();
    // The peer stopped taking what is written: the connection counts as timed out.
    void WriteTimedOut() { m_timedOut = true; }
    const SmtpReply &LastReply() const { return m_lastReply; }

    const std::unique_ptr<TAsyncSocket> m_socket;
    const SmtpSessionSetup m_setup;

private:
    void KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure);
    void StandIn(SmtpReply &reply, ReplyEnd end, const char *line) const;

    SmtpStep m_step = SmtpStep::Greeting;
    bool m_timedOut = false; // how the connection ended, when a wait ran out
    SmtpReply m_lastReply;
    FirstFailure m_first;
};
