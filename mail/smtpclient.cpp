#include "mail/smtpclient.h"

#include "core/codepage.h"
#include "core/smtpauth.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimer>

namespace {

} // namespace

// What a refusal at each step of the session is the failure of.
SmtpFailure TCustomSmtpClient::FailureAt(Step step)
{
    switch (step) {
    case Step::Lookup:
        return SmtpFailure::Lookup;
    case Step::Connect:
        return SmtpFailure::Connect;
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
    case Step::EndOfData:
        return SmtpFailure::EndOfData;
    case Step::Closed:
    case Step::Ready:
    case Step::Quit:
        break;
    }
    return SmtpFailure::ConnectionLost;
}

// Before the session is ready, a server that refuses leaves nothing to go on with: the
// connection ends. A refused login ends it politely (QUIT); a refused transaction keeps it.
bool TCustomSmtpClient::ClosesOnRefusal(Step step)
{
    return step == Step::Greeting || step == Step::Hello || step == Step::StartTls;
}

TSmtpStage TCustomSmtpClient::Stage() const
{
    switch (m_step) {
    case Step::Closed:
    case Step::Lookup:
    case Step::Connect:
    case Step::Tls:
        return TSmtpStage::NotConnected;
    case Step::Greeting:
    case Step::Hello:
    case Step::StartTls:
    case Step::Auth:
    case Step::Quit:
        return TSmtpStage::Connected;
    case Step::Ready:
    case Step::Mail:
    case Step::Rcpt:
    case Step::Data:
    case Step::Body:
    case Step::EndOfData:
        break;
    }
    return TSmtpStage::Ready;
}

namespace {

const QString kStoppedText = QStringLiteral("Stopped by the user");

// A refused login is named in the firm's note with its reply cut here, so that the note of a
// whole walk stays one readable line.
constexpr int kNotedReplyChars = 160;

// A whole reply, however many lines it has, must come within this many TimeOuts: a server that
// sends its lines one by one, slowly, cannot hold a step longer than that.
constexpr int kReplyTimeOuts = 1;

} // namespace

TCustomSmtpClient::TCustomSmtpClient(QObject *owner) : QObject(owner), m_socket(std::make_unique<TAsyncSocket>())
{
    connect(m_socket.get(), &TAsyncSocket::SessionClosed, this, &TCustomSmtpClient::HandleSessionClosed);
    connect(m_socket.get(), &TAsyncSocket::DataSent, this, &TCustomSmtpClient::HandleDataSent);
}

TCustomSmtpClient::~TCustomSmtpClient() = default;

void TCustomSmtpClient::SetWait(TCountdown *wait)
{
    m_wait = wait;
    m_socket->SetCountdownCtrl(wait);
}

bool TCustomSmtpClient::Connect()
{
    if (Stage() == TSmtpStage::NotConnected)
        BeginWalk(); // a new send starts the route from its first endpoint
    return Guarded([this] { return Open(); });
}

// Counts the operation as running, so that Stop may end it, and turns a socket that fails under
// it into a result: the session ends, and the failure is kept and shown.
template <class Operation>
bool TCustomSmtpClient::Guarded(Operation operation)
{
    return Counted([this, &operation] {
        try {
            return operation();
        } catch (const ESocketError &error) {
            Abort();
            return Fail(SmtpFailure::ConnectionLost, error.message());
        }
    });
}

// Counts the operation as running while it runs, so that Stop may end it.
template <class Operation>
bool TCustomSmtpClient::Counted(Operation operation)
{
    ++m_operations;
    const auto done = qScopeGuard([this] { --m_operations; });
    return operation();
}

// Connects along the route: the endpoint list from where this send has got to, or Port with Tls.
bool TCustomSmtpClient::Open()
{
    if (!m_wait) {
        ClearError(); // this failure is the first of the attempt, whatever came before
        return Fail(SmtpFailure::Setup, QStringLiteral("No wait object"));
    }
    m_wait->OnTimeout = [self = QPointer(this)] {
        if (self)
            self->HandleWaitTimeout();
    };
    m_timedOut = false;
    if (Stage() != TSmtpStage::NotConnected)
        return true;
    if (m_endpoints.isEmpty())
        return OpenEndpoint({m_port, m_tls}, TimeOutSteps(), false);
    // Each endpoint is tried once a send, so the whole route stays bounded: when all have had
    // their try, the last one's failure stands. A name that is not found is not found on another
    // port either.
    while (m_nextEndpoint < m_endpoints.size()) {
        if (OpenEndpoint(m_endpoints[m_nextEndpoint++], kConnectSeconds, true))
            return true;
        if (m_stopped || m_failure == SmtpFailure::Lookup)
            break;
    }
    return EndWalk();
}

void TCustomSmtpClient::BeginWalk()
{
    m_nextEndpoint = 0;
    m_walkFailure = SmtpFailure::None;
    m_walkMessage.clear();
    m_refusedLogins.clear();
}

// An endpoint is given up: its failure may be the one that tells most about the walk.
void TCustomSmtpClient::NoteEndpointFailure()
{
    if (m_failure == SmtpFailure::None || !TellsMore(m_failure, m_walkFailure))
        return;
    m_walkFailure = m_failure;
    m_walkMessage = m_errorMessage;
}

// The walk has failed as a whole: its most telling failure stands. Returns false.
bool TCustomSmtpClient::EndWalk()
{
    NoteEndpointFailure();
    if (m_walkFailure != SmtpFailure::None) {
        m_failure = m_walkFailure;
        m_errorMessage = m_walkMessage;
    }
    return false;
}

// One connection, up to a session ready for MAIL: greeting, HELO or EHLO, TLS as `endpoint`
// asks, AUTH when an account is given. `announce`: say which endpoint is tried.
bool TCustomSmtpClient::OpenEndpoint(const SmtpEndpoint &endpoint, int connectSeconds, bool announce)
{
    NoteEndpointFailure();
    ClearError();
    m_authenticated = false;
    m_capabilities = {}; // nothing is offered until this server's EHLO reply says so
    m_timedOut = false; // a new connection: what an earlier one waited for in vain is no matter
    m_sessionTls = endpoint.Tls;
    if (m_host.isEmpty())
        return Fail(SmtpFailure::Setup, QStringLiteral("No host specified"));
    if (announce) {
        const QString how = endpoint.Tls == SmtpTls::Implicit ? QStringLiteral(" (TLS)")
                            : endpoint.Tls == SmtpTls::Off    ? QString()
                                                              : QStringLiteral(" (STARTTLS)");
        DoDisplay(QStringLiteral("Łączenie z %1:%2%3…").arg(m_host, endpoint.Port, how));
    }
    // Not shown, as a name refused at once: the owner reads ErrorMessage if it cares.
    SmtpFailure setting = SmtpFailure::Setup;
    try {
        m_socket->SetProto(QStringLiteral("tcp"));
        m_socket->SetPort(endpoint.Port);
        setting = SmtpFailure::Lookup;
        SetStep(Step::Lookup);
        m_socket->SetAddr(m_host);
        setting = SmtpFailure::Setup;
        m_socket->SetTlsWanted(endpoint.Tls != SmtpTls::Off);
        SetStep(Step::Connect);
        m_socket->Connect();
    } catch (const ESocketError &error) {
        KeepFailure(setting, error.message());
        return false;
    }
    // The wait covers the name lookup too, which runs off the window thread.
    if (!m_socket->Wait(connectSeconds, TSocketState::ssConnected)) {
        if (m_stopped)
            return false;
        if (!m_socket->LookupError().isEmpty()) {
            KeepFailure(SmtpFailure::Lookup, m_socket->LookupError()); // not shown, as above
            return false;
        }
        Fail(SmtpFailure::Connect, QStringLiteral("Can't connect to host '%1'").arg(m_host));
        m_socket->Close();
        return false;
    }
    if (endpoint.Tls == SmtpTls::Implicit) {
        SetStep(Step::Tls);
        if (!ProtectSession())
            return false; // TLS from the first byte (RFC 8314): nothing goes in the clear
    }
    DoDisplay(QStringLiteral("Connected with SMTP server"));
    SetStep(Step::Greeting);
    if (!ExpectReply(220)) // 220: service ready
        return false;
    if (!(endpoint.Tls == SmtpTls::Off ? SayHelo(SignOnName()) : SayEhlo()))
        return false;
    if (!Authenticate())
        return false;
    SetStep(Step::Ready);
    return true;
}

// The TLS handshake on the connection, the certificate verified for Host; false with the
// connection closed when it fails.
bool TCustomSmtpClient::ProtectSession()
{
    if (!m_socket->StartTls(m_host, TimeOutSteps()))
        return Fail(SmtpFailure::Tls, m_socket->TlsError());
    DoDisplay(QStringLiteral("%1 established, certificate verified for %2").arg(m_socket->TlsVersion(), m_host));
    return true;
}

// The local host's name; a host without one names itself by its address on this connection
// (RFC 5321 4.1.4), so that the greeting never fails for want of a name.
// EHLO's name: SignOn, or the local host's name when it is a full domain name (RFC 5321 4.1.4;
// a bare name is refused by servers that check it), else the connection's address literal.
QString TCustomSmtpClient::EhloName() const
{
    if (!m_signOn.isEmpty())
        return m_signOn;
    const QString name = QSysInfo::machineHostName();
    return IsDomainName(name) ? name : m_socket->LocalAddressLiteral();
}

QString TCustomSmtpClient::SignOnName() const
{
    if (!m_signOn.isEmpty())
        return m_signOn;
    try {
        return m_socket->LocalHostName();
    } catch (const ESocketError &) {
        return m_socket->LocalAddressLiteral();
    }
}

bool TCustomSmtpClient::SayHelo(const QString &name)
{
    SetStep(Step::Hello);
    SendCommand(QStringLiteral("HELO ") + name);
    return ExpectReply(250); // 250: HELO accepted
}

// EHLO, and STARTTLS when the server offers it (RFC 3207): the session then starts afresh over
// TLS, with a second EHLO, before anything of the message is sent. A server that does not know
// EHLO gets HELO. Without a verified TLS session, Required sends nothing more but QUIT. A session
// under TLS from the first byte only says EHLO.
bool TCustomSmtpClient::SayEhlo()
{
    const QString name = EhloName();
    const bool required = m_sessionTls == SmtpTls::Required;
    const QString notOffered = QStringLiteral("TLS required, but the server does not offer STARTTLS");
    SetStep(Step::Hello);
    SendCommand(QStringLiteral("EHLO ") + name);
    const SmtpReply reply = ReadReply();
    if (reply.is(500) || reply.is(502)) { // 500, 502: EHLO not known
        if (!SayHelo(name))
            return false;
        return required ? RefuseClearText(notOffered) : true;
    }
    if (!Accepted(reply, 250)) // 250: EHLO accepted, with the server's extensions
        return false;
    m_capabilities = ParseEhloReply(reply.lines);
    if (m_sessionTls == SmtpTls::Implicit)
        return true;
    if (!m_capabilities.startTls)
        return required ? RefuseClearText(notOffered) : true;

    SetStep(Step::StartTls);
    SendCommand(QStringLiteral("STARTTLS"));
    const SmtpReply ready = ReadReply();
    if (!ready.is(220)) { // 220: ready to start TLS
        if (!ready.whole() || Stage() == TSmtpStage::NotConnected)
            return Accepted(ready, 220);
        // Refused: the session goes on as with a server that does not offer it.
        return required ? RefuseClearText(QStringLiteral("TLS refused by the server: ") + m_lastResponse) : true;
    }
    if (!ProtectSession())
        return false; // the connection is closed: nothing more goes out
    SetStep(Step::Hello);
    SendCommand(QStringLiteral("EHLO ") + name);
    const SmtpReply protectedReply = ReadReply();
    if (!Accepted(protectedReply, 250)) // 250: EHLO accepted, over TLS
        return false;
    m_capabilities = ParseEhloReply(protectedReply.lines); // what was offered in the clear no longer counts
    return true;
}

// AUTH (RFC 4954) with the account, when one is given, the session is verified TLS and the
// server offers PLAIN (RFC 4616, with the initial response) or else LOGIN. The credentials go
// out as secret lines, never shown. Without an offer the session goes on unauthenticated: the
// server may still take mail for its own mailbox.
bool TCustomSmtpClient::Authenticate()
{
    if (m_user.isEmpty() || !m_socket->Encrypted())
        return true;
    const QStringList &mechanisms = m_capabilities.authMechanisms;
    if (mechanisms.contains(QLatin1String("PLAIN")) || mechanisms.contains(QLatin1String("LOGIN")))
        SetStep(Step::Auth);
    if (mechanisms.contains(QLatin1String("PLAIN"))) {
        SendCommand(QStringLiteral("AUTH PLAIN ") + PlainCredentials(m_user, m_password), LineKind::Secret);
    } else if (mechanisms.contains(QLatin1String("LOGIN"))) {
        SendCommand(QStringLiteral("AUTH LOGIN"));
        if (!ExpectReply(334)) // 334: the user name, please
            return RefuseLogin();
        SendCommand(QString::fromLatin1(m_user.toUtf8().toBase64()), LineKind::Secret);
        if (!ExpectReply(334)) // 334: the password, please
            return RefuseLogin();
        SendCommand(QString::fromLatin1(m_password.toUtf8().toBase64()), LineKind::Secret);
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
bool TCustomSmtpClient::RefuseLogin()
{
    if (!m_lastReply.whole() || Stage() == TSmtpStage::NotConnected) {
        m_socket->Close();
        return false;
    }
    m_refusedLogins << QStringLiteral("%1: %2").arg(m_socket->Port(), m_lastResponse.left(kNotedReplyChars));
    EndSession();
    return false;
}

// The session may not go on in the clear: it ends politely, and the reason is shown.
bool TCustomSmtpClient::RefuseClearText(const QString &reason)
{
    EndSession();
    return Fail(SmtpFailure::Tls, reason);
}

bool TCustomSmtpClient::Mail()
{
    return Guarded([this] { return Send(); });
}

bool TCustomSmtpClient::Send()
{
    if (m_stopped)
        return false; // the user ended this session: it is not begun again
    m_dataEnded = false; // a new message: it may be stopped until its final "." has gone out
    if (!CheckMessageTexts())
        return false;
    // A refusal before the server took the message on may be this endpoint's alone: the next one
    // of the route gets the whole envelope. Once the message may have been taken (354, or a
    // chunk that went out with an accepted envelope) nothing moves on, so an order never
    // arrives twice.
    for (;;) {
        if (Stage() == TSmtpStage::NotConnected && !Open())
            return false;
        BeginBody();
        QByteArray chunk;
        bool chunked = false;
        if (m_socket->Encrypted() && m_capabilities.chunking && !ComposeMessage(chunk, chunked))
            return false; // an attachment failed to read: nothing of the message went out
        switch (SendEnvelope(chunked ? &chunk : nullptr)) {
        case EnvelopeEnd::Accepted:
            return chunked ? ReadyAgain() : SendData();
        case EnvelopeEnd::MessageFailed:
            return false;
        case EnvelopeEnd::Refused:
            break;
        }
        if (m_endpoints.isEmpty())
            return false;
        if (m_stopped || m_nextEndpoint >= m_endpoints.size())
            return EndWalk();
        EndSession(); // this endpoint is done with; its failure is shown
        if (m_stopped)
            return EndWalk(); // stopped while its QUIT was answered: the walk ends with it
    }
}

// After 354: the header block, the body line by line, and the final ".".
bool TCustomSmtpClient::SendData()
{
    SetStep(Step::Body);
    for (const QString &line : ComposeHeader())
        SendCommand(line);
    SendCommand(QString()); // the empty line that ends the header block
    if (!SendBody())
        return false;
    SetStep(Step::EndOfData);
    SendCommand(QStringLiteral("."));
    return ExpectReply(250) && ReadyAgain(); // 250: message accepted
}

// MAIL FROM, RCPT TO and DATA, each answered before the next goes; or, where the server offers
// PIPELINING on a protected session, all in one flight, each reply matched to its command in
// order and the first refusal kept. With `chunk`, BDAT (CHUNKING) carries the whole message in
// place of DATA.
TCustomSmtpClient::EnvelopeEnd TCustomSmtpClient::SendEnvelope(const QByteArray *chunk)
{
    struct Command {
        Step step;
        QString line;
        int accepted;
        int alsoAccepted;
    };
    QList<Command> commands;
    // 250: sender accepted
    commands.append({Step::Mail, QStringLiteral("MAIL FROM:<%1>").arg(TrimControls(m_fromName)), 250, 250});
    for (const QString &recipient : std::as_const(m_rcptName)) // 250: accepted, 251: will be forwarded
        commands.append({Step::Rcpt, QStringLiteral("RCPT TO:<%1>").arg(TrimControls(recipient)), 250, 251});
    if (chunk) // 250: the message accepted
        commands.append({Step::EndOfData, QStringLiteral("BDAT %1 LAST").arg(chunk->size()), 250, 250});
    else // 354: start mail input
        commands.append({Step::Data, QStringLiteral("DATA"), 354, 354});

    if (!(m_socket->Encrypted() && m_capabilities.pipelining)) {
        for (const Command &command : std::as_const(commands)) {
            SetStep(command.step);
            if (command.step == Step::EndOfData)
                SendFlight({command.line}, chunk);
            else
                SendCommand(command.line);
            if (!ExpectReply(command.accepted, command.alsoAccepted))
                return command.step == Step::EndOfData ? EnvelopeEnd::MessageFailed : EnvelopeEnd::Refused;
        }
        return EnvelopeEnd::Accepted;
    }

    QStringList lines;
    for (const Command &command : std::as_const(commands))
        lines << command.line;
    SetStep(chunk ? Step::EndOfData : Step::Data); // the flight holds every command up to it
    SendFlight(lines, chunk);
    bool refused = false;
    SmtpReply last;
    for (const Command &command : std::as_const(commands)) {
        last = ReadReply();
        if (Accepted(last, command.accepted, command.alsoAccepted, command.step))
            continue;
        refused = true;
        if (!last.whole())
            break; // no more replies come
    }
    if (!refused)
        return EnvelopeEnd::Accepted;
    if (chunk) {
        // The message went out with the flight: only a server that answered every command and
        // did not take the message (its envelope refused) holds nothing of it.
        const bool untaken = last.whole() && m_failure != SmtpFailure::EndOfData && !last.is(250);
        return untaken ? EnvelopeEnd::Refused : EnvelopeEnd::MessageFailed;
    }
    if (last.is(354)) {
        // Ready for a message whose envelope was refused in part: dropping the connection makes
        // the server discard what it would take.
        Abort();
    }
    return EnvelopeEnd::Refused;
}

// QUIT and its reply, whatever it says, and the connection closed.
void TCustomSmtpClient::EndSession()
{
    SetStep(Step::Quit);
    SendCommand(QStringLiteral("QUIT"));
    ReadReply();
    SetStep(Step::Closed);
    m_socket->Close();
}

bool TCustomSmtpClient::Quit()
{
    // The session ends here, stopped or not: the next send starts afresh.
    const auto ended = qScopeGuard([this] {
        m_stopped = false;
        BeginWalk();
    });
    if (Stage() == TSmtpStage::NotConnected)
        return true;
    const bool accepted = Counted([this] {
        try {
            SetStep(Step::Quit);
            SendCommand(QStringLiteral("QUIT"));
            return ReadReply().is(221); // 221: closing
        } catch (const std::exception &) {
            return false;
        }
    });
    SetStep(Step::Closed);
    m_socket->Close();
    return accepted;
}

bool TCustomSmtpClient::Reset()
{
    if (Stage() == TSmtpStage::NotConnected)
        return true;
    return Counted([this] {
        try {
            SendCommand(QStringLiteral("RSET"));
            return ReadReply().is(250); // 250: transaction cleared
        } catch (const std::exception &) {
            return false;
        }
    });
}

bool TCustomSmtpClient::Abort()
{
    SetStep(Step::Closed);
    m_socket->Shutdown(2);
    m_socket->Close();
    return true;
}

bool TCustomSmtpClient::Stop()
{
    if (m_operations == 0 || m_dataEnded || m_stopped)
        return false;
    m_failure = SmtpFailure::Stopped; // the user's stop stands over whatever failed before it
    m_errorMessage = kStoppedText;
    DoDisplay(kStoppedText);
    m_stopped = true; // from here on nothing more is shown or sent
    Abort();
    return true;
}

void TCustomSmtpClient::DoDisplay(const QString &msg)
{
    if (OnDisplay)
        OnDisplay(this, msg);
}

bool TCustomSmtpClient::Fail(SmtpFailure failure, const QString &reason)
{
    if (m_stopped)
        return false; // what the stop leaves behind is no failure of its own
    KeepFailure(failure, reason);
    DoDisplay(reason);
    return false;
}

// A secret line is shown with its secret replaced; once the final "." of a message is handed
// over, Stop no longer ends the session.
void TCustomSmtpClient::SendCommand(const QString &line, LineKind kind)
{
    if (Stage() == TSmtpStage::NotConnected)
        return;
    DoDisplay(QStringLiteral("> ") + (kind == LineKind::Secret ? ShownSecretLine(line) : line));
    QCoreApplication::processEvents(); // let the owner show the line before the network wait
    // The connection may have gone meanwhile, closed by the server or stopped: nothing goes out,
    // and the reply due reads "554 not connected", whenever the close came.
    if (Stage() == TSmtpStage::NotConnected || m_socket->State() != TSocketState::ssConnected)
        return;
    m_dataSent = false;
    m_socket->SendText(line + QStringLiteral("\r\n"));
    if (m_step == Step::EndOfData)
        m_dataEnded = true;
    AwaitDataSent();
}

// Lines that go out at once, without waiting for a reply between them (a PIPELINING group),
// and with them the message `chunk` when BDAT carries it: shown line by line, then written in
// one piece, so that the group travels in as few packets as the network allows. Once a chunk
// has gone, the server may hold the message: Stop no longer ends the session.
void TCustomSmtpClient::SendFlight(const QStringList &lines, const QByteArray *chunk)
{
    if (Stage() == TSmtpStage::NotConnected)
        return;
    QByteArray bytes;
    for (const QString &line : lines) {
        DoDisplay(QStringLiteral("> ") + line);
        bytes += ToCodePage1250(line) + "\r\n";
    }
    if (chunk) {
        for (const QByteArray &line : chunk->chopped(qMin<qsizetype>(2, chunk->size())).split('\n'))
            DoDisplay(QStringLiteral("> ") + FromCodePage1250(line.endsWith('\r') ? line.chopped(1) : line));
        bytes += *chunk;
    }
    QCoreApplication::processEvents(); // let the owner show the lines before the network wait
    if (Stage() == TSmtpStage::NotConnected || m_socket->State() != TSocketState::ssConnected)
        return;
    m_dataSent = false;
    m_socket->SetLowDelay(true); // a flight is written whole: nothing of it waits for an acknowledgement
    m_socket->SendBytes(bytes);
    if (m_step == Step::EndOfData)
        m_dataEnded = true;
    AwaitDataSent();
}

// Processes window messages until the socket has handed the line to the network, at most
// TimeOut seconds (counted as the countdown counts them): a peer that stops reading must not
// hold the program for good. Running out has the effect of a receive time-out (TimedOut is
// set); once that has happened, later lines are only queued, since the step fails at its next
// reply anyway. The countdown is not run here: a line leaves at once unless the peer stalls,
// and showing a count for every line would cost more than sending it.
void TCustomSmtpClient::AwaitDataSent()
{
    if (m_dataSent || m_timedOut || m_socket->State() != TSocketState::ssConnected || !m_wait)
        return;
    m_wait->WaitFor([this] { return m_dataSent || m_socket->State() != TSocketState::ssConnected; }, TimeOutSteps());
}

// Reads one reply, however it ends; every line of it is shown. A reply that cannot come (the
// connection is gone, the wait ran out, it never ends) reads as its stand-in "554 …" line.
SmtpReply TCustomSmtpClient::ReadReply()
{
    SmtpReply reply;
    const auto standIn = [this, &reply](ReplyEnd end, const char *line) {
        reply.end = end;
        reply.lines << QLatin1String(line);
        if (!m_stopped || end != ReplyEnd::ConnectionLost)
            DoDisplay(QStringLiteral("< ") + reply.lines.last());
    };
    if (Stage() == TSmtpStage::NotConnected) {
        standIn(ReplyEnd::ConnectionLost, kNotConnectedLine);
    } else {
        // The whole reply shares one bound, counted in the countdown's steps.
        const int interval = m_wait ? qMax(1, m_wait->Interval()) : 1000;
        const QDeadlineTimer deadline(qint64(TimeOutSteps()) * kReplyTimeOuts * interval);
        for (;;) {
            const qint64 left = deadline.remainingTime();
            QString line;
            bool whole = true;
            if (left <= 0 && m_socket->State() == TSocketState::ssConnected && !m_socket->LineWaiting())
                HandleWaitTimeout();
            else
                whole = m_socket->ReadLine(int(qMax<qint64>(1, (left + interval - 1) / interval)), line);
            if (m_timedOut) {
                standIn(ReplyEnd::TimedOut, kReceiveTimeoutLine);
                break;
            }
            if (!whole) {
                standIn(ReplyEnd::ConnectionLost, kNotConnectedLine); // what came of it is no reply
                break;
            }
            DoDisplay(QStringLiteral("< ") + line);
            reply.lines << line;
            if (!IsContinuationLine(line))
                break;
            if (reply.lines.size() == kMaxReplyLines) {
                // The rest of the reply would stand where the next one is read: the dialogue is lost.
                standIn(ReplyEnd::TooLong, kTooLongReplyLine);
                m_socket->Close();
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

bool TCustomSmtpClient::ExpectReply(int code, int alsoAccepted)
{
    return Accepted(ReadReply(), code, alsoAccepted, m_step);
}

bool TCustomSmtpClient::Accepted(const SmtpReply &reply, int code)
{
    return Accepted(reply, code, code, m_step);
}

// A reply read at `step`, against the codes that let the session go on; any other keeps the
// step's failure, and ends the connection where the step says so.
bool TCustomSmtpClient::Accepted(const SmtpReply &reply, int code, int alsoAccepted, Step step)
{
    if (reply.is(code) || reply.is(alsoAccepted))
        return true;
    KeepReplyAsError(reply, FailureAt(step));
    if (ClosesOnRefusal(step))
        m_socket->Close();
    return false;
}

// The message was taken: the session may carry another.
bool TCustomSmtpClient::ReadyAgain()
{
    SetStep(Step::Ready);
    return true;
}

// False when the connection had to be dropped; true when the body ended, by its last line or
// by the connection closing.
bool TCustomSmtpClient::SendBody()
{
    for (int lineNum = 1; Stage() == TSmtpStage::Ready; ++lineNum) {
        QString line;
        try {
            if (!NextBodyLine(lineNum, line))
                break;
        } catch (const EInOutError &error) {
            // An attachment failed to read. Ending the data with "." would deliver a truncated
            // message; dropping the connection makes the server discard it.
            Abort();
            return Fail(SmtpFailure::Attachment, error.message());
        }
        // SendCommand's pass of the event loop shows the line and lets the user's stop in; a
        // second pass a line would only slow a large file down.
        SendCommand(DotStuffed(line));
    }
    return true;
}

void TCustomSmtpClient::ClearError()
{
    m_errorMessage.clear();
    m_failure = SmtpFailure::None;
    m_stopped = false;
    m_dataEnded = false;
}

// The first failure of the connection is the telling one.
void TCustomSmtpClient::KeepFailure(SmtpFailure failure, const QString &message)
{
    if (m_failure != SmtpFailure::None)
        return;
    m_failure = failure;
    m_errorMessage = message;
}

// A reply that did not come fails as a time-out or a lost connection, whatever step awaited it;
// a refusal by what its code says.
void TCustomSmtpClient::KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure)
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
    KeepFailure(failure, reply.lastLine());
}

void TCustomSmtpClient::HandleDataSent()
{
    m_dataSent = true;
    if (m_wait)
        m_wait->Stop(); // a wait looks at what it waits for again
}

void TCustomSmtpClient::HandleSessionClosed()
{
    if (m_wait)
        m_wait->Stop();
    SetStep(Step::Closed);
}
