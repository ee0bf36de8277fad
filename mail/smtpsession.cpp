#include "mail/smtpsession.h"

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/smtpauth.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"

#include <QCoreApplication>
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

// The body goes to the socket this many bytes at a time, each slice in one write, with the
// window's events let in after it: small enough that a slice and the showing of its lines take a
// fraction of a frame, large enough that a large message costs few writes.
constexpr qsizetype kSliceBytes = 16 * 1024;

} // namespace

SmtpSession::SmtpSession(std::unique_ptr<TAsyncSocket> socket, SmtpSessionSetup setup, QString port)
    : SmtpDialogue(std::move(socket), std::move(setup)), m_port(std::move(port))
{
}

SmtpSession::~SmtpSession() = default;

bool SmtpSession::Open()
{
    if (m_setup.tls == SmtpTls::Implicit) {
        SetStep(SmtpStep::Tls);
        if (!ProtectSession())
            return false; // TLS from the first byte (RFC 8314): nothing goes in the clear
    }
    Show(QCoreApplication::translate("SmtpSession", "Connected with SMTP server"));
    SetStep(SmtpStep::Greeting);
    if (!ExpectReply(220)) // 220: service ready
        return false;
    if (!(m_setup.tls == SmtpTls::Off ? SayHelo(SignOnName()) : SayEhlo()))
        return false;
    if (!Authenticate())
        return false;
    SetStep(SmtpStep::Ready);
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
    SetStep(SmtpStep::Hello);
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
    SetStep(SmtpStep::Hello);
    WriteLine(QStringLiteral("EHLO ") + name);
    const SmtpReply reply = ReadReply();
    if (reply.is(500) || reply.is(502)) { // 500, 502: EHLO not known
        if (!SayHelo(name))
            return false;
        return required ? RefuseClearText(notOffered) : true;
    }
    if (!Accepted(reply, 250, 250, CurrentStep())) // 250: EHLO accepted, with the server's extensions
        return false;
    m_capabilities = ParseEhloReply(reply.lines);
    if (m_setup.tls == SmtpTls::Implicit)
        return true;
    if (!m_capabilities.startTls)
        return required ? RefuseClearText(notOffered) : true;

    SetStep(SmtpStep::StartTls);
    WriteLine(QStringLiteral("STARTTLS"));
    const SmtpReply ready = ReadReply();
    if (!ready.is(220)) { // 220: ready to start TLS
        if (!ready.whole() || !Connected())
            return Accepted(ready, 220, 220, CurrentStep());
        // Refused: the session goes on as with a server that does not offer it.
        return required ? RefuseClearText(QCoreApplication::translate("SmtpSession", "TLS refused by the server: ") + LastResponse()) : true;
    }
    if (!ProtectSession())
        return false; // the connection is closed: nothing more goes out
    m_capabilities = {}; // what was offered in the clear no longer counts
    SetStep(SmtpStep::Hello);
    WriteLine(QStringLiteral("EHLO ") + name);
    const SmtpReply protectedReply = ReadReply();
    if (!Accepted(protectedReply, 250, 250, CurrentStep())) // 250: EHLO accepted, over TLS
        return false;
    m_capabilities = ParseEhloReply(protectedReply.lines);
    return true;
}

// The mechanism of AUTH (RFC 4954): PLAIN (RFC 4616, with the initial response), or else LOGIN,
// when an account is given, the session is verified TLS and the server offers one; empty
// otherwise.
QString SmtpSession::LoginMechanism() const
{
    if (m_setup.user.isEmpty() || !m_socket->Encrypted())
        return {};
    for (const QLatin1String mechanism : {QLatin1String("PLAIN"), QLatin1String("LOGIN")}) {
        if (m_capabilities.authMechanisms.contains(mechanism))
            return mechanism;
    }
    return {};
}

bool SmtpSession::LoggedIn() const
{
    return CurrentStep() >= SmtpStep::Ready && !LoginMechanism().isEmpty();
}

// AUTH with the account. The credentials go out as secret lines, never shown. Without a
// mechanism the session goes on unauthenticated: the server may still take mail for its own
// mailbox.
bool SmtpSession::Authenticate()
{
    const QString mechanism = LoginMechanism();
    if (mechanism.isEmpty())
        return true;
    SetStep(SmtpStep::Auth);
    if (mechanism == QLatin1String("PLAIN")) {
        WriteLine(QStringLiteral("AUTH PLAIN ") + PlainCredentials(m_setup.user, m_setup.password), LineKind::Secret);
    } else {
        WriteLine(QStringLiteral("AUTH LOGIN"));
        if (!ExpectReply(334)) // 334: the user name, please
            return RefuseLogin();
        WriteLine(QString::fromLatin1(m_setup.user.toUtf8().toBase64()), LineKind::Secret);
        if (!ExpectReply(334)) // 334: the password, please
            return RefuseLogin();
        WriteLine(QString::fromLatin1(m_setup.password.toUtf8().toBase64()), LineKind::Secret);
    }
    if (!ExpectReply(235)) // 235: authenticated
        return RefuseLogin();
    return true;
}

// The server refused the account: the session ends politely, and the refusal is kept for the
// firm's note. A reply that did not come ends the connection without more. Returns false.
bool SmtpSession::RefuseLogin()
{
    if (!LastReply().whole() || !Connected()) {
        Close();
        return false;
    }
    m_refusedLogin = QStringLiteral("%1: %2").arg(m_port, LastResponse().left(kNotedReplyChars));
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
    commands.append({SmtpStep::Mail, QStringLiteral("MAIL FROM:<%1>").arg(TrimControls(message.sender)), 250, 250});
    for (const QString &recipient : message.recipients) // 250: accepted, 251: will be forwarded
        commands.append({SmtpStep::Rcpt, QStringLiteral("RCPT TO:<%1>").arg(TrimControls(recipient)), 250, 251});
    if (chunk) // 250: the message accepted
        commands.append({SmtpStep::DataEnded, QStringLiteral("BDAT %1 LAST").arg(chunk->size()), 250, 250});
    else // 354: start mail input
        commands.append({SmtpStep::Data, QStringLiteral("DATA"), 354, 354});

    const Transfer envelope = m_socket->Encrypted() && m_capabilities.pipelining
                                  ? SendFlight(commands, chunk ? &*chunk : nullptr)
                                  : SendEnvelope(commands, chunk ? &*chunk : nullptr);
    if (envelope != Transfer::Accepted)
        return envelope;
    if (chunk) {
        SetStep(SmtpStep::Delivered);
        return Transfer::Accepted;
    }
    return SendData(message);
}

// One command a reply.
SmtpSession::Transfer SmtpSession::SendEnvelope(const QList<Command> &commands, const QByteArray *chunk)
{
    for (const Command &command : commands) {
        SetStep(command.step);
        if (command.step == SmtpStep::DataEnded)
            WriteFlight({command.line}, chunk);
        else
            WriteLine(command.line);
        if (!ExpectReply(command.accepted, command.alsoAccepted))
            return command.step == SmtpStep::DataEnded ? NotTaken() : Transfer::Refused;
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
    SetStep(commands.last().step); // the flight holds every command up to it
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
        const bool untaken = last.whole() && Failure() != SmtpFailure::EndOfData && !last.is(250);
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

// After 354: the header block, the body, and the final ".".
SmtpSession::Transfer SmtpSession::SendData(const OutgoingMessage &message)
{
    SetStep(SmtpStep::Body);
    if (!WriteBody(message))
        return Transfer::MessageFailed;
    if (Connected() && !TimedOut()) {
        SetStep(SmtpStep::DataEnded);
        WriteLine(QStringLiteral("."));
    }
    if (!ExpectReply(250)) // 250: message accepted
        return MessageOut(CurrentStep()) ? NotTaken() : Transfer::MessageFailed;
    SetStep(SmtpStep::Delivered);
    return Transfer::Accepted;
}

// The whole message was written and not accepted: refused when the server said so, or when its
// end never left this side before the connection closed; otherwise no reply came, and the server
// may hold it.
SmtpSession::Transfer SmtpSession::NotTaken() const
{
    const bool wentOut = m_socket->BytesToWrite() == 0 && m_socket->UnsentAtClose() == 0;
    return LastReply().whole() || !wentOut ? Transfer::MessageFailed : Transfer::Unanswered;
}

// The header block and the body as the connection drains, in slices: each is written in one
// piece and then shown, and the window's events come in between, so that neither writing nor
// showing a large message holds the window up. False when the connection had to be dropped;
// true when the body ended, by its last line or by the connection closing.
bool SmtpSession::WriteBody(const OutgoingMessage &message)
{
    QStringList slice = message.header;
    slice << QString(); // the empty line that ends the header block
    const BodyLines lines = message.body ? message.body() : BodyLines();
    bool more = bool(lines);
    while (Connected()) {
        qsizetype bytes = 0;
        QString line;
        while (more && bytes < kSliceBytes) {
            try {
                more = lines(line);
            } catch (const EInOutError &error) {
                // An attachment failed to read. Ending the data with "." would deliver a truncated
                // message; dropping the connection makes the server discard it.
                Abort();
                return Fail(SmtpFailure::Attachment, error.message());
            }
            if (more) {
                slice << DotStuffed(line);
                bytes += line.size() + 2;
            }
        }
        WriteSlice(slice);
        slice.clear();
        if (!more || !Connected())
            break;
        m_setup.wait->Settle(); // the window's events, the user's stop among them
        if (m_socket->BytesToWrite() > kSendBufferBytes && !m_socket->WaitWritten(kSendBufferBytes / 2, m_setup.timeOutSteps)
            && Connected()) {
            // A peer that stops reading: the message ends here without its ".", so the server
            // keeps nothing of it, and the reply due reads as a time-out.
            WriteTimedOut();
            break;
        }
    }
    return true;
}

bool SmtpSession::Quit()
{
    const bool afterMessage = MessageOut(CurrentStep());
    if (!Connected()) {
        Close();
        return false;
    }
    SetStep(afterMessage ? SmtpStep::QuitAfterMessage : SmtpStep::Quit);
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

bool SmtpSession::Stop()
{
    if (!Stoppable(CurrentStep()))
        return false;
    Abort();
    return true;
}

