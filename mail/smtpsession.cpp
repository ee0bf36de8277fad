#include "mail/smtpsession.h"

#include "core/codepage.h"
#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/smtpauth.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"
#include "mail/smtpclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>

namespace {

// A refused login is named in the firm's note with its reply cut here, so that the note of a
// whole walk stays one readable line.
constexpr int kNotedReplyChars = 160;

// A message up to this size is built in memory and carried by one BDAT where the server offers
// CHUNKING; an order with its file is far smaller. A larger one goes line by line after DATA.
constexpr qsizetype kChunkedMessageBytes = 16 * 1024 * 1024;

// The body is handed to the socket up to this many bytes ahead of the network, and topped up
// when half of it has gone: a large file never sits whole in memory, and a peer that stops
// reading holds the send only as long as TimeOut.
constexpr qint64 kSendBufferBytes = 64 * 1024;

// A whole reply, however many lines it has, must come within this many TimeOuts: a server that
// sends its lines one by one, slowly, cannot hold a step longer than that.
constexpr int kReplyTimeOuts = 1;

} // namespace

SmtpSession::SmtpSession(std::unique_ptr<TAsyncSocket> socket, SmtpSessionSetup setup, QString port)
    : m_socket(std::move(socket)), m_setup(std::move(setup)), m_port(std::move(port))
{
    QObject::connect(m_socket.get(), &TAsyncSocket::SessionClosed, m_socket.get(), [this] {
        m_step = MessageOut(m_step) ? Step::ClosedAfterMessage : Step::Closed;
        if (m_setup.wait)
            m_setup.wait->Stop();
    });
}

SmtpSession::~SmtpSession() = default;

// What a refusal at each step of the session is the failure of.
SmtpFailure SmtpSession::FailureAt(Step step)
{
    switch (step) {
    case Step::Tls:
    case Step::StartTls:
        return SmtpFailure::Tls;
    case Step::Greeting:
        return SmtpFailure::Greeting;
    case Step::Hello:
        return SmtpFailure::Hello;
    case Step::Auth:
        return SmtpFailure::Auth;
    case Step::Mail:
        return SmtpFailure::Sender;
    case Step::Rcpt:
        return SmtpFailure::Recipient;
    case Step::Data:
        return SmtpFailure::Data;
    case Step::Body:
        return SmtpFailure::Attachment;
    case Step::DataEnded:
        return SmtpFailure::EndOfData;
    case Step::Closed:
    case Step::Quit:
    case Step::Ready:
    case Step::Delivered:
    case Step::QuitAfterMessage:
    case Step::ClosedAfterMessage:
        break;
    }
    return SmtpFailure::ConnectionLost;
}

// Before the session is ready, a server that refuses leaves nothing to go on with: the
// connection ends. A refused login ends it politely (QUIT); a refused transaction keeps it.
bool SmtpSession::ClosesOnRefusal(Step step)
{
    return step == Step::Greeting || step == Step::Hello || step == Step::StartTls;
}

// Until the whole message has gone out, a stop drops the connection and the server keeps
// nothing. While its reply is awaited, a stop ends the wait, and what became of the message stays
// unknown. Once the reply is in, it has decided: nothing is left to stop.
bool SmtpSession::Stoppable(Step step)
{
    switch (step) {
    case Step::Closed:
    case Step::Delivered:
    case Step::QuitAfterMessage:
    case Step::ClosedAfterMessage:
        return false;
    default:
        return true;
    }
}

// Whether the whole message has gone out (its "." or its BDAT): the server may hold it.
bool SmtpSession::MessageOut(Step step)
{
    switch (step) {
    case Step::DataEnded:
    case Step::Delivered:
    case Step::QuitAfterMessage:
    case Step::ClosedAfterMessage:
        return true;
    default:
        return false;
    }
}

TSmtpStage SmtpSession::Stage() const
{
    switch (m_step) {
    case Step::Closed:
    case Step::ClosedAfterMessage:
    case Step::Tls:
        return TSmtpStage::NotConnected;
    case Step::Greeting:
    case Step::Hello:
    case Step::StartTls:
    case Step::Auth:
    case Step::Quit:
    case Step::QuitAfterMessage:
        return TSmtpStage::Connected;
    default:
        return TSmtpStage::Ready;
    }
}

bool SmtpSession::Connected() const
{
    return m_step != Step::Closed && m_step != Step::ClosedAfterMessage
           && m_socket->State() == TSocketState::ssConnected;
}

void SmtpSession::Show(const QString &line) const
{
    if (m_setup.display)
        m_setup.display(line);
}

bool SmtpSession::Open()
{
    if (m_setup.tls == SmtpTls::Implicit) {
        m_step = Step::Tls;
        if (!ProtectSession())
            return false; // TLS from the first byte (RFC 8314): nothing goes in the clear
    }
    Show(QCoreApplication::translate("SmtpSession", "Connected with SMTP server"));
    m_step = Step::Greeting;
    if (!ExpectReply(220)) // 220: service ready
        return false;
    if (!(m_setup.tls == SmtpTls::Off ? SayHelo(SignOnName()) : SayEhlo()))
        return false;
    if (!Authenticate())
        return false;
    m_step = Step::Ready;
    return true;
}

// The TLS handshake on the connection, the certificate verified for the host; false with the
// connection closed when it fails.
bool SmtpSession::ProtectSession()
{
    if (!m_socket->StartTls(m_setup.host, m_setup.timeOutSteps))
        return Fail(SmtpFailure::Tls, m_socket->TlsError());
    Show(QCoreApplication::translate("SmtpSession", "%1 established, certificate verified for %2").arg(m_socket->TlsVersion(), m_setup.host));
    return true;
}

// EHLO's name: SignOn, or the local host's name when it is a full domain name (RFC 5321 4.1.4;
// a bare name is refused by servers that check it), else the connection's address literal.
QString SmtpSession::EhloName() const
{
    if (!m_setup.signOn.isEmpty())
        return m_setup.signOn;
    const QString name = QSysInfo::machineHostName();
    return IsDomainName(name) ? name : m_socket->LocalAddressLiteral();
}

// HELO's name: SignOn, or the local host's name; a host without one names itself by its address
// on this connection (RFC 5321 4.1.4), so that the greeting never fails for want of a name.
QString SmtpSession::SignOnName() const
{
    if (!m_setup.signOn.isEmpty())
        return m_setup.signOn;
    try {
        return m_socket->LocalHostName();
    } catch (const ESocketError &) {
        return m_socket->LocalAddressLiteral();
    }
}

bool SmtpSession::SayHelo(const QString &name)
{
    m_step = Step::Hello;
    WriteLine(QStringLiteral("HELO ") + name);
    return ExpectReply(250); // 250: HELO accepted
}

// EHLO, and STARTTLS when the server offers it (RFC 3207): the session then starts afresh over
// TLS, with a second EHLO, before anything of the message is sent. A server that does not know
// EHLO gets HELO. Without a verified TLS session, Required sends nothing more but QUIT. A session
// under TLS from the first byte only says EHLO.
bool SmtpSession::SayEhlo()
{
    const QString name = EhloName();
    const bool required = m_setup.tls == SmtpTls::Required;
    const QString notOffered = QCoreApplication::translate("SmtpSession", "TLS required, but the server does not offer STARTTLS");
    m_step = Step::Hello;
    WriteLine(QStringLiteral("EHLO ") + name);
    const SmtpReply reply = ReadReply();
    if (reply.is(500) || reply.is(502)) { // 500, 502: EHLO not known
        if (!SayHelo(name))
            return false;
        return required ? RefuseClearText(notOffered) : true;
    }
    if (!Accepted(reply, 250, 250, m_step)) // 250: EHLO accepted, with the server's extensions
        return false;
    m_capabilities = ParseEhloReply(reply.lines);
    if (m_setup.tls == SmtpTls::Implicit)
        return true;
    if (!m_capabilities.startTls)
        return required ? RefuseClearText(notOffered) : true;

    m_step = Step::StartTls;
    WriteLine(QStringLiteral("STARTTLS"));
    const SmtpReply ready = ReadReply();
    if (!ready.is(220)) { // 220: ready to start TLS
        if (!ready.whole() || !Connected())
            return Accepted(ready, 220, 220, m_step);
        // Refused: the session goes on as with a server that does not offer it.
        return required ? RefuseClearText(QCoreApplication::translate("SmtpSession", "TLS refused by the server: ") + m_lastResponse) : true;
    }
    if (!ProtectSession())
        return false; // the connection is closed: nothing more goes out
    m_capabilities = {}; // what was offered in the clear no longer counts
    m_step = Step::Hello;
    WriteLine(QStringLiteral("EHLO ") + name);
    const SmtpReply protectedReply = ReadReply();
    if (!Accepted(protectedReply, 250, 250, m_step)) // 250: EHLO accepted, over TLS
        return false;
    m_capabilities = ParseEhloReply(protectedReply.lines);
    return true;
}

// AUTH (RFC 4954) with the account, when one is given, the session is verified TLS and the
// server offers PLAIN (RFC 4616, with the initial response) or else LOGIN. The credentials go
// out as secret lines, never shown. Without an offer the session goes on unauthenticated: the
// server may still take mail for its own mailbox.
bool SmtpSession::Authenticate()
{
    if (m_setup.user.isEmpty() || !m_socket->Encrypted())
        return true;
    const QStringList &mechanisms = m_capabilities.authMechanisms;
    if (mechanisms.contains(QLatin1String("PLAIN"))) {
        m_step = Step::Auth;
        WriteLine(QStringLiteral("AUTH PLAIN ") + PlainCredentials(m_setup.user, m_setup.password), LineKind::Secret);
    } else if (mechanisms.contains(QLatin1String("LOGIN"))) {
        m_step = Step::Auth;
        WriteLine(QStringLiteral("AUTH LOGIN"));
        if (!ExpectReply(334)) // 334: the user name, please
            return RefuseLogin();
        WriteLine(QString::fromLatin1(m_setup.user.toUtf8().toBase64()), LineKind::Secret);
        if (!ExpectReply(334)) // 334: the password, please
            return RefuseLogin();
        WriteLine(QString::fromLatin1(m_setup.password.toUtf8().toBase64()), LineKind::Secret);
    } else {
        return true;
    }
    if (!ExpectReply(235)) // 235: authenticated
        return RefuseLogin();
    m_authenticated = true;
    return true;
}

// The server refused the account: the session ends politely, and the refusal is kept for the
// firm's note. A reply that did not come ends the connection without more. Returns false.
bool SmtpSession::RefuseLogin()
{
    if (!m_lastReply.whole() || !Connected()) {
        Close();
        return false;
    }
    m_refusedLogin = QStringLiteral("%1: %2").arg(m_port, m_lastResponse.left(kNotedReplyChars));
    Quit();
    return false;
}

// The session may not go on in the clear: it ends politely, and the reason is shown.
bool SmtpSession::RefuseClearText(const QString &reason)
{
    Quit();
    return Fail(SmtpFailure::Tls, reason);
}

// The envelope and the message. A refusal before the server could take the message may be this
// server's alone; once the message may have been taken (354, or a chunk that went out with an
// accepted envelope) no other server may be asked, so an order never arrives twice.
SmtpSession::Transfer SmtpSession::Send(const OutgoingMessage &message)
{
    std::optional<QByteArray> chunk;
    if (m_socket->Encrypted() && m_capabilities.chunking) {
        try {
            chunk = message.Whole(kChunkedMessageBytes);
        } catch (const EInOutError &error) {
            Fail(SmtpFailure::Attachment, error.message()); // nothing of the message went out
            return Transfer::MessageFailed;
        }
    }
    QList<Command> commands;
    // 250: sender accepted
    commands.append({Step::Mail, QStringLiteral("MAIL FROM:<%1>").arg(TrimControls(message.sender)), 250, 250});
    for (const QString &recipient : message.recipients) // 250: accepted, 251: will be forwarded
        commands.append({Step::Rcpt, QStringLiteral("RCPT TO:<%1>").arg(TrimControls(recipient)), 250, 251});
    if (chunk) // 250: the message accepted
        commands.append({Step::DataEnded, QStringLiteral("BDAT %1 LAST").arg(chunk->size()), 250, 250});
    else // 354: start mail input
        commands.append({Step::Data, QStringLiteral("DATA"), 354, 354});

    const Transfer envelope = m_socket->Encrypted() && m_capabilities.pipelining
                                  ? SendFlight(commands, chunk ? &*chunk : nullptr)
                                  : SendEnvelope(commands, chunk ? &*chunk : nullptr);
    if (envelope != Transfer::Accepted)
        return envelope;
    if (chunk) {
        m_step = Step::Delivered;
        return Transfer::Accepted;
    }
    return SendData(message);
}

// One command a reply.
SmtpSession::Transfer SmtpSession::SendEnvelope(const QList<Command> &commands, const QByteArray *chunk)
{
    for (const Command &command : commands) {
        m_step = command.step;
        if (command.step == Step::DataEnded)
            WriteFlight({command.line}, chunk);
        else
            WriteLine(command.line);
        if (!ExpectReply(command.accepted, command.alsoAccepted))
            return command.step == Step::DataEnded ? NotTaken() : Transfer::Refused;
    }
    return Transfer::Accepted;
}

// The commands at once, without waiting for a reply between them (RFC 2920), with the message
// `chunk` when BDAT carries it; each reply matched to its command in order, the first refusal
// kept.
SmtpSession::Transfer SmtpSession::SendFlight(const QList<Command> &commands, const QByteArray *chunk)
{
    QStringList lines;
    for (const Command &command : commands)
        lines << command.line;
    m_step = commands.last().step; // the flight holds every command up to it
    WriteFlight(lines, chunk);
    bool refused = false;
    bool refusedWhole = false; // a command of the flight was refused in so many words
    SmtpReply last;
    for (const Command &command : commands) {
        last = ReadReply();
        if (Accepted(last, command.accepted, command.alsoAccepted, command.step))
            continue;
        refused = true;
        if (!last.whole())
            break; // no more replies come
        refusedWhole = true;
    }
    if (!refused)
        return Transfer::Accepted;
    if (chunk) {
        // The message went out with the flight: only a server that answered every command and
        // did not take the message (its envelope refused) holds nothing of it; one that stopped
        // answering with nothing refused may hold it.
        const bool untaken = last.whole() && m_first.failure != SmtpFailure::EndOfData && !last.is(250);
        if (untaken)
            return Transfer::Refused;
        return refusedWhole ? Transfer::MessageFailed : NotTaken();
    }
    if (last.is(354)) {
        // Ready for a message whose envelope was refused in part: dropping the connection makes
        // the server discard what it would take.
        Abort();
    }
    return Transfer::Refused;
}

// Lines that go out at once, and with them the message `chunk` when BDAT carries it: shown line
// by line, then written in one piece, so that the flight travels in as few packets as the
// network allows.
void SmtpSession::WriteFlight(const QStringList &lines, const QByteArray *chunk)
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

// After 354: the header block, the body, and the final ".".
SmtpSession::Transfer SmtpSession::SendData(const OutgoingMessage &message)
{
    m_step = Step::Body;
    if (!WriteBody(message))
        return Transfer::MessageFailed;
    if (Connected() && !m_timedOut) {
        m_step = Step::DataEnded;
        WriteLine(QStringLiteral("."));
    }
    if (!ExpectReply(250)) // 250: message accepted
        return MessageOut(m_step) ? NotTaken() : Transfer::MessageFailed;
    m_step = Step::Delivered;
    return Transfer::Accepted;
}

// The whole message was written and not accepted: refused when the server said so, or when its
// end never left this side before the connection closed; otherwise no reply came, and the server
// may hold it.
SmtpSession::Transfer SmtpSession::NotTaken() const
{
    const bool wentOut = m_socket->BytesToWrite() == 0 && m_socket->UnsentAtClose() == 0;
    return m_lastReply.whole() || !wentOut ? Transfer::MessageFailed : Transfer::Unanswered;
}

// The header block and the body as the connection drains, each line shown as it goes. False when
// the connection had to be dropped; true when the body ended, by its last line or by the
// connection closing.
bool SmtpSession::WriteBody(const OutgoingMessage &message)
{
    for (const QString &line : message.header)
        WriteLine(line);
    WriteLine(QString()); // the empty line that ends the header block
    const BodyLines lines = message.body ? message.body() : BodyLines();
    QString line;
    while (Connected() && lines) {
        try {
            if (!lines(line))
                break;
        } catch (const EInOutError &error) {
            // An attachment failed to read. Ending the data with "." would deliver a truncated
            // message; dropping the connection makes the server discard it.
            Abort();
            return Fail(SmtpFailure::Attachment, error.message());
        }
        WriteLine(DotStuffed(line));
        if (m_socket->BytesToWrite() > kSendBufferBytes && !m_socket->WaitWritten(kSendBufferBytes / 2, m_setup.timeOutSteps)
            && Connected()) {
            // A peer that stops reading: the message ends here without its ".", so the server
            // keeps nothing of it, and the reply due reads as a time-out.
            m_timedOut = true;
            break;
        }
    }
    return true;
}

// A secret line is shown with its secret replaced. Nothing goes out once the connection has gone.
void SmtpSession::WriteLine(const QString &line, LineKind kind)
{
    if (!Connected())
        return;
    Show(QStringLiteral("> ") + (kind == LineKind::Secret ? ShownSecretLine(line) : line));
    if (Connected()) // the owner's handler of the shown line may have stopped the session
        m_socket->SendText(line + QStringLiteral("\r\n"));
}

// Reads one reply, however it ends; every line of it is shown. A reply that cannot come (the
// connection is gone, a wait ran out, it never ends) reads as its stand-in "554 …" line.
SmtpReply SmtpSession::ReadReply()
{
    SmtpReply reply;
    const auto standIn = [this, &reply](ReplyEnd end, const char *line) {
        reply.end = end;
        reply.lines << QLatin1String(line);
        if (!m_stopped || end != ReplyEnd::ConnectionLost)
            Show(QStringLiteral("< ") + reply.lines.last());
    };
    if (!Connected()) {
        // A connection dropped for a time-out: its replies read as one.
        if (m_timedOut)
            standIn(ReplyEnd::TimedOut, kReceiveTimeoutLine);
        else
            standIn(ReplyEnd::ConnectionLost, kNotConnectedLine);
    } else {
        // The whole reply shares one bound, counted in the countdown's steps.
        const int interval = qMax(1, m_setup.wait->Interval());
        // The reply to a whole message may come after the server has scanned or queued it.
        const qint64 steps = m_step == Step::DataEnded ? m_setup.finalReplySteps
                                                       : qint64(m_setup.timeOutSteps) * kReplyTimeOuts;
        const QDeadlineTimer deadline(steps * interval);
        for (;;) {
            const qint64 left = deadline.remainingTime();
            QString line;
            bool whole = false;
            if (left > 0 || m_socket->LineWaiting())
                whole = m_socket->ReadLine(int(qMax<qint64>(1, (left + interval - 1) / interval)), line);
            if (!whole && Connected())
                m_timedOut = true;
            if (m_timedOut) { // nothing said after a time-out counts
                standIn(ReplyEnd::TimedOut, kReceiveTimeoutLine);
                break;
            }
            if (!whole) {
                standIn(ReplyEnd::ConnectionLost, kNotConnectedLine); // what came of it is no reply
                break;
            }
            Show(QStringLiteral("< ") + line);
            reply.lines << line;
            if (!IsContinuationLine(line))
                break;
            if (reply.lines.size() == kMaxReplyLines) {
                // The rest of the reply would stand where the next one is read: the dialogue is lost.
                standIn(ReplyEnd::TooLong, kTooLongReplyLine);
                Close();
                break;
            }
        }
    }
    reply.code = ReplyCode(reply.lastLine());
    reply.enhanced = EnhancedStatusOf(reply.lastLine());
    m_lastResponse = reply.lastLine();
    m_lastReply = reply;
    return reply;
}

bool SmtpSession::ExpectReply(int code, int alsoAccepted)
{
    return Accepted(ReadReply(), code, alsoAccepted, m_step);
}

// A reply read at `step`, against the codes that let the session go on; any other keeps the
// step's failure, and ends the connection where the step says so.
bool SmtpSession::Accepted(const SmtpReply &reply, int code, int alsoAccepted, Step step)
{
    if (reply.is(code) || reply.is(alsoAccepted))
        return true;
    KeepReplyAsError(reply, FailureAt(step));
    if (ClosesOnRefusal(step))
        Close();
    return false;
}

bool SmtpSession::Quit()
{
    const bool afterMessage = MessageOut(m_step);
    if (!Connected()) {
        Close();
        return false;
    }
    m_step = afterMessage ? Step::QuitAfterMessage : Step::Quit;
    WriteLine(QStringLiteral("QUIT"));
    const bool closing = ReadReply().is(221); // 221: closing
    Close();
    return closing;
}

bool SmtpSession::Reset()
{
    if (!Connected())
        return true;
    WriteLine(QStringLiteral("RSET"));
    return ReadReply().is(250); // 250: transaction cleared
}

void SmtpSession::Close()
{
    if (m_step != Step::ClosedAfterMessage)
        m_step = MessageOut(m_step) ? Step::ClosedAfterMessage : Step::Closed;
    m_socket->Close();
}

void SmtpSession::Abort()
{
    m_socket->Shutdown(2);
    Close();
}

bool SmtpSession::Stop()
{
    if (!Stoppable(m_step))
        return false;
    m_stopped = true; // from here on nothing more is shown or sent
    Abort();
    return true;
}

// What the stop leaves behind is no failure of its own.
bool SmtpSession::Fail(SmtpFailure failure, const QString &reason)
{
    if (!m_stopped)
        Show(reason);
    return !m_stopped && m_first.fail(failure, reason);
}

// A reply that did not come fails as a time-out or a lost connection, whatever step awaited it;
// a refusal by what its code says.
void SmtpSession::KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure)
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
