#include "mail/smtpsend.h"

#include "core/ordermail.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"
#include "mail/smtpsession.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Translated at use: the program's statics are made before its translation is installed.
constexpr char kStoppedText[] = QT_TRANSLATE_NOOP("TCustomSmtpClient", "Stopped by the user");
constexpr char kNoWaitText[] = QT_TRANSLATE_NOOP("TCustomSmtpClient", "No wait object");
constexpr char kNoHostText[] = QT_TRANSLATE_NOOP("TCustomSmtpClient", "No host specified");
constexpr char kTooSlowText[] = QT_TRANSLATE_NOOP("TCustomSmtpClient", "Making the message took too long");

// The client's texts, in the client's translation context.
QString Text(const char *text)
{
    return QCoreApplication::translate("TCustomSmtpClient", text);
}

// Making a message may begin with waiting for what it needs (the firm's key, checked within a
// bound of its own), then encrypting it: it gets this many TimeOuts.
constexpr int kComposeTimeOuts = 3;

// The wait for the reply to a whole message: RFC 5321 4.5.3.2.6 gives the server ten minutes, since
// it may scan or queue the message first. Given up sooner, a message the server takes would be
// reported as not sent.
constexpr int kFinalReplySeconds = 10 * 60;

// What a composer made on its worker thread: the message, or why it could not be made.
struct Composed {
    std::optional<OutgoingMessage> message;
    QString problem;
};

} // namespace

SmtpSend::SmtpSend(const SmtpServer &server, std::function<void(const QString &)> display)
    : m_server(server), m_display(std::move(display))
{
}

SmtpSend::~SmtpSend() = default;

void SmtpSend::SetComposer(std::shared_ptr<const MessageComposer> composer)
{
    m_composer = std::move(composer);
    m_composed.reset();
    m_composedNote.clear();
}

TSmtpStage SmtpSend::Stage() const
{
    return m_session ? m_session->Stage() : TSmtpStage::NotConnected;
}

QString SmtpSend::LastResponse() const
{
    return m_session ? m_session->LastResponse() : m_lastResponse;
}

bool SmtpSend::TimedOut() const
{
    return m_session && m_session->TimedOut();
}

QString SmtpSend::LoginRefusalNote() const
{
    const QStringList refused = m_road.RefusedLogins();
    if (m_server.user.isEmpty() || refused.isEmpty() || Stage() == TSmtpStage::NotConnected || m_session->LoggedIn())
        return {};
    return ::LoginRefusalNote(refused);
}

bool SmtpSend::Connect()
{
    if (Stage() == TSmtpStage::NotConnected) {
        m_stopped = false;
        BeginWalk(); // a new send starts the road from its first endpoint
    }
    return Guarded([this] {
        // The composer's message is made before anything goes out: one that cannot be made
        // sends nothing.
        if (m_composer && !m_composed && !ComposeOffThread(QString()))
            return false;
        return Walk({});
    });
}

bool SmtpSend::Mail(const OwnMessage &own)
{
    return Guarded([this, &own] {
        if (m_stopped)
            return false; // the user ended this send: it is not begun again
        if (m_composer && !m_composed && (m_first.failure == SmtpFailure::Compose || !ComposeOffThread(QString())))
            return false; // a message that could not be made is not made again for nothing
        return Walk([this, &own](SmtpSession &session) { return Transfer(session, own); });
    });
}

// Counts the operation as running, so that Stop may end it, and turns a socket that fails under
// it into a result: the session ends, and the failure is kept and shown.
template <class Operation>
bool SmtpSend::Guarded(Operation operation)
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
bool SmtpSend::Counted(Operation operation)
{
    ++m_operations;
    const auto done = qScopeGuard([this] { --m_operations; });
    return operation();
}

void SmtpSend::BeginWalk()
{
    const bool list = !m_server.endpoints.isEmpty();
    m_road.Begin({m_server.host, list ? m_server.endpoints : QList<SmtpEndpoint>{{m_server.port, m_server.tls}},
                  list ? TSmtpServerProperties::kConnectSeconds : m_server.TimeOutSteps(), list, m_server.trusted,
                  m_server.wait, m_display});
}

// The one walk along the road, from where this send has got to: the session in force, else the
// next connection the road makes, until a ready session's `use` ends the walk (none: a ready
// session ends it). A session that fails, or whose server refused before it could take the
// message, gives way to the next endpoint; each endpoint is tried once a send, so the whole walk
// stays bounded. When it fails as a whole, its most telling failure stands.
bool SmtpSend::Walk(const std::function<Leg(SmtpSession &)> &use)
{
    if (!m_server.wait) {
        m_first = {}; // this failure is the first of the attempt, whatever came before
        return Fail(SmtpFailure::Setup, Text(kNoWaitText));
    }
    for (;;) {
        if (Stage() == TSmtpStage::NotConnected) {
            if (m_server.endpoints.isEmpty())
                BeginWalk(); // Port with Tls: every attempt is a connection afresh
            if (!OpenNext()) {
                if (!m_stopped && m_road.HasMore())
                    continue;
                return EndWalk();
            }
        }
        if (!use)
            return true;
        const Leg leg = use(*m_session);
        if (leg != Leg::NextEndpoint)
            return leg == Leg::Done;
        if (m_stopped || !m_road.HasMore())
            return EndWalk();
        m_session->Quit(); // this endpoint is done with; its failure is shown
        if (m_stopped)
            return EndWalk(); // stopped while its QUIT was answered: the walk ends with it
    }
}

// The next connection of the road, up to a session ready for MAIL.
bool SmtpSend::OpenNext()
{
    m_first = {};
    if (m_session)
        m_lastResponse = m_session->LastResponse();
    m_session.reset();
    if (m_server.host.isEmpty()) {
        m_road.End();
        m_road.Note(SmtpFailure::Setup, Text(kNoHostText));
        return Fail(SmtpFailure::Setup, Text(kNoHostText));
    }
    SmtpEndpoint endpoint;
    std::unique_ptr<TAsyncSocket> socket = m_road.Connect(endpoint);
    if (!socket)
        return false;
    const int steps = m_server.TimeOutSteps();
    m_session = std::make_unique<SmtpSession>(
        std::move(socket),
        SmtpSessionSetup{m_server.host, endpoint.Tls, m_server.signOn, m_server.user, m_server.password, m_server.wait,
                         steps, qMax(steps, kFinalReplySeconds), m_display, [this] { return m_stopped; }},
        endpoint.Port);
    if (m_session->Open())
        return true;
    KeepSessionFailure();
    if (const QString refused = m_session->RefusedLogin(); !refused.isEmpty())
        m_road.NoteRefusedLogin(refused);
    return false;
}

// The walk has failed as a whole: its most telling failure stands. Returns false.
bool SmtpSend::EndWalk()
{
    if (m_road.Failure() != SmtpFailure::None)
        m_first = {m_road.Failure(), m_road.ErrorMessage()};
    return false;
}

// The message on a ready session. A refusal before the server could have taken it lets the next
// endpoint of the road have the whole envelope; once it may have been taken, nothing moves on, so
// an order never arrives twice.
SmtpSend::Leg SmtpSend::Transfer(SmtpSession &session, const OwnMessage &own)
{
    const std::optional<OutgoingMessage> message = Compose(own);
    if (!message)
        return Leg::Failed;
    const SmtpSession::Transfer transfer = session.Send(*message);
    if (transfer == SmtpSession::Transfer::Accepted) {
        m_delivery = Delivery::Sent;
        return Leg::Done;
    }
    if (transfer == SmtpSession::Transfer::Unanswered)
        m_delivery = Delivery::Unknown;
    KeepSessionFailure();
    return transfer == SmtpSession::Transfer::Refused ? Leg::NextEndpoint : Leg::Failed;
}

// The message for this session: the client's own, or the composer's, made again when the session
// owes the firm a note its last composition lacks. Should that fail, the message made before
// goes, so that the order still arrives.
std::optional<OutgoingMessage> SmtpSend::Compose(const OwnMessage &own)
{
    const QString note = LoginRefusalNote();
    if (!m_composer)
        return own(note);
    if (note != m_composedNote) {
        std::optional<OutgoingMessage> before = m_composed;
        if (!ComposeOffThread(note)) {
            if (m_stopped)
                return std::nullopt;
            m_composed = std::move(before);
            m_first = {};
        }
    }
    return m_composed;
}

// The composer's message made on a worker thread, while the countdown keeps the window alive
// and lets the user's stop in; bounded by kComposeTimeOuts. A composition stopped or run out is
// left to finish on its own, and what it makes is dropped.
bool SmtpSend::ComposeOffThread(const QString &note)
{
    if (!m_server.wait)
        return Fail(SmtpFailure::Setup, Text(kNoWaitText));
    const std::shared_ptr<const MessageComposer> composer = m_composer;
    QFuture<Composed> made = QtConcurrent::run([composer, note] {
        Composed composed;
        try {
            composed.message = composer->Compose(note);
        } catch (const AppError &error) {
            composed.problem = error.message();
        } catch (const std::exception &error) {
            composed.problem = QString::fromLocal8Bit(error.what());
        }
        return composed;
    });
    QFutureWatcher<Composed> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &watcher, [wait = m_server.wait] {
        if (wait)
            wait->Stop(); // the wait looks again
    });
    watcher.setFuture(made);
    m_server.wait->WaitFor([&] { return made.isFinished() || m_stopped; }, m_server.TimeOutSteps() * kComposeTimeOuts);
    if (m_stopped)
        return false;
    if (!made.isFinished())
        return Fail(SmtpFailure::Compose, Text(kTooSlowText));
    Composed composed = made.result();
    if (!composed.message)
        return Fail(SmtpFailure::Compose, composed.problem);
    m_composed = std::move(composed.message);
    m_composedNote = note;
    return true;
}

bool SmtpSend::Quit()
{
    // The send ends here, stopped or not: the next one starts afresh.
    const auto ended = qScopeGuard([this] {
        m_stopped = false;
        m_composed.reset();
        m_composedNote.clear();
        BeginWalk();
    });
    if (Stage() == TSmtpStage::NotConnected)
        return true;
    return Counted([this] {
        try {
            return m_session->Quit();
        } catch (const std::exception &) {
            m_session->Abort();
            return false;
        }
    });
}

bool SmtpSend::Reset()
{
    if (Stage() == TSmtpStage::NotConnected)
        return true;
    return Counted([this] {
        try {
            return m_session->Reset();
        } catch (const std::exception &) {
            return false;
        }
    });
}

void SmtpSend::Abort()
{
    if (m_session)
        m_session->Abort();
}

// Allowed while an operation runs and the server's reply to the message is not in: during the
// road's race, the message's making, or a session whose step allows it.
bool SmtpSend::Stop()
{
    if (m_operations == 0 || m_stopped)
        return false;
    const bool connected = Stage() != TSmtpStage::NotConnected;
    if (m_session && (connected || m_session->CurrentStep() == SmtpStep::ClosedAfterMessage)
        && !Stoppable(m_session->CurrentStep()))
        return false;
    m_first = {SmtpFailure::Stopped, Text(kStoppedText)}; // the user's stop stands over whatever failed before it
    m_display(Text(kStoppedText));
    m_stopped = true; // from here on nothing more is shown or sent
    m_road.Note(SmtpFailure::Stopped, Text(kStoppedText));
    m_road.End();
    if (m_session)
        m_session->Stop();
    if (m_server.wait)
        m_server.wait->Stop();
    return true;
}

// What the stop leaves behind is no failure of its own.
bool SmtpSend::Fail(SmtpFailure failure, const QString &reason)
{
    if (m_stopped)
        return false;
    m_display(reason);
    return m_first.fail(failure, reason);
}

// The session's failure is this connection's; the road weighs it against the other endpoints'.
void SmtpSend::KeepSessionFailure()
{
    if (m_stopped)
        return;
    m_first.keep(m_session->Failure(), m_session->ErrorMessage());
    m_road.Note(m_session->Failure(), m_session->ErrorMessage());
}
