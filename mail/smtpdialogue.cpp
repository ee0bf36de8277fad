#include "mail/smtpdialogue.h"

#include "core/codepage.h"
#include "core/smtpauth.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"

#include <QDeadlineTimer>

namespace {

// A whole reply, however many lines it has, must come within this many TimeOuts: a server that
// sends its lines one by one, slowly, cannot hold a step longer than that.
constexpr int kReplyTimeOuts = 1;

} // namespace

SmtpDialogue::SmtpDialogue(std::unique_ptr<TAsyncSocket> socket, SmtpSessionSetup setup)
    : m_socket(std::move(socket)), m_setup(std::move(setup))
{
    QObject::connect(m_socket.get(), &TAsyncSocket::SessionClosed, m_socket.get(), [this] {
        SetStep(ClosedFrom(m_step));
        if (m_setup.wait)
            m_setup.wait->Stop();
    });
}

SmtpDialogue::~SmtpDialogue() = default;

void SmtpDialogue::SetStep(SmtpStep step)
{
    m_step = step;
}

bool SmtpDialogue::Connected() const
{
    return m_step != SmtpStep::Closed && m_step != SmtpStep::ClosedAfterMessage
           && m_socket->State() == TSocketState::ssConnected;
}

void SmtpDialogue::Show(const QString &line) const
{
    if (m_setup.display)
        m_setup.display(line);
}

// A secret line is shown with its secret replaced. Nothing goes out once the connection has gone.
void SmtpDialogue::WriteLine(const QString &line, LineKind kind)
{
    if (!Connected())
        return;
    Show(QStringLiteral("> ") + (kind == LineKind::Secret ? ShownSecretLine(line) : line));
    if (Connected()) // the owner's handler of the shown line may have stopped the session
        m_socket->SendText(line + QStringLiteral("\r\n"));
}

// Lines that go out at once, and with them the message `chunk` when BDAT carries it: shown line
// by line, then written in one piece, so that the flight travels in as few packets as the
// network allows.
void SmtpDialogue::WriteFlight(const QStringList &lines, const QByteArray *chunk)
{
    if (!Connected())
        return;
    QByteArray bytes;
    for (const QString &line : lines) {
        Show(QStringLiteral("> ") + line);
        bytes += ToCodePage1250(line) + "\r\n";
    }
    if (chunk) {
        for (const QByteArray &line : chunk->chopped(qMin<qsizetype>(2, chunk->size())).split('\n'))
            Show(QStringLiteral("> ") + FromCodePage1250(line.endsWith('\r') ? line.chopped(1) : line));
        bytes += *chunk;
    }
    if (!Connected())
        return; // stopped by the owner's handler of a shown line
    m_socket->SetLowDelay(true); // a flight is written whole: nothing of it waits for an acknowledgement
    m_socket->SendBytes(bytes);
}

void SmtpDialogue::WriteSlice(const QStringList &lines)
{
    if (!Connected())
        return;
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += ToCodePage1250(line) + "\r\n";
    m_socket->SendBytes(bytes);
    for (const QString &line : lines) {
        if (!Connected())
            break; // stopped by the owner's handler of a shown line: nothing more is shown
        Show(QStringLiteral("> ") + line);
    }
}

// The stand-in "554 …" line of a reply that cannot come; a lost connection is not shown once the
// owner has stopped the send.
void SmtpDialogue::StandIn(SmtpReply &reply, ReplyEnd end, const char *line) const
{
    reply.end = end;
    reply.lines << QLatin1String(line);
    if (!m_setup.stopped() || end != ReplyEnd::ConnectionLost)
        Show(QStringLiteral("< ") + reply.lines.last());
}

// Reads one reply, however it ends; every line of it is shown. A reply that cannot come (the
// connection is gone, a wait ran out, it never ends) reads as its stand-in "554 …" line.
SmtpReply SmtpDialogue::ReadReply()
{
    SmtpReply reply;
    // A connection dropped for a time-out: its replies read as one.
    if (!Connected())
        StandIn(reply, m_timedOut ? ReplyEnd::TimedOut : ReplyEnd::ConnectionLost,
                m_timedOut ? kReceiveTimeoutLine : kNotConnectedLine);
    // The whole reply shares one bound. The reply to a whole message may come after the server
    // has scanned or queued it.
    const QDeadlineTimer deadline = m_setup.wait->DeadlineAfter(
        m_step == SmtpStep::DataEnded ? m_setup.finalReplySteps : m_setup.timeOutSteps * kReplyTimeOuts);
    while (reply.lines.isEmpty() || (reply.whole() && IsContinuationLine(reply.lastLine()))) {
        QString line;
        bool whole = false;
        if (!deadline.hasExpired() || m_socket->LineWaiting())
            whole = m_socket->ReadLine(deadline, line);
        if (!whole && Connected())
            m_timedOut = true;
        if (m_timedOut || !whole) { // nothing said after a time-out counts; what came of a line is no reply
            StandIn(reply, m_timedOut ? ReplyEnd::TimedOut : ReplyEnd::ConnectionLost,
                    m_timedOut ? kReceiveTimeoutLine : kNotConnectedLine);
            break;
        }
        Show(QStringLiteral("< ") + line);
        reply.lines << line;
        if (IsContinuationLine(line) && reply.lines.size() == kMaxReplyLines) {
            // The rest of the reply would stand where the next one is read: the dialogue is lost.
            StandIn(reply, ReplyEnd::TooLong, kTooLongReplyLine);
            Close();
        }
    }
    reply.code = ReplyCode(reply.lastLine());
    reply.enhanced = EnhancedStatusOf(reply.lastLine());
    m_lastReply = reply;
    return reply;
}

bool SmtpDialogue::ExpectReply(int code, int alsoAccepted)
{
    return Accepted(ReadReply(), code, alsoAccepted, m_step);
}

// A reply read at `step`, against the codes that let the session go on; any other keeps the
// step's failure, and ends the connection where the step says so.
bool SmtpDialogue::Accepted(const SmtpReply &reply, int code, int alsoAccepted, SmtpStep step)
{
    if (reply.is(code) || reply.is(alsoAccepted))
        return true;
    KeepReplyAsError(reply, FailureAt(step));
    if (ClosesOnRefusal(step))
        Close();
    return false;
}

void SmtpDialogue::Close()
{
    SetStep(ClosedFrom(m_step));
    m_socket->Close();
}

void SmtpDialogue::Abort()
{
    m_socket->Shutdown(2);
    Close();
}

// What the stop leaves behind is no failure of its own.
bool SmtpDialogue::Fail(SmtpFailure failure, const QString &reason)
{
    if (m_setup.stopped())
        return false;
    Show(reason);
    return m_first.fail(failure, reason);
}

// A reply that did not come fails as a time-out or a lost connection, whatever step awaited it;
// a refusal by what its code says.
void SmtpDialogue::KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure)
{
    switch (reply.end) {
    case ReplyEnd::TimedOut:
        failure = SmtpFailure::TimeOut;
        break;
    case ReplyEnd::ConnectionLost:
        failure = SmtpFailure::ConnectionLost;
        break;
    case ReplyEnd::Whole:
    case ReplyEnd::TooLong:
        failure = RefusalFailure(failure, reply.lastLine());
        break;
    }
    m_first.keep(failure, reply.lastLine());
}
