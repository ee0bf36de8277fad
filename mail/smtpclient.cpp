#include "mail/smtpclient.h"

#include "core/attachmentfile.h"
#include "mail/smtpsession.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QSysInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Translated at use: the program's statics are made before its translation is installed.
constexpr char kStoppedText[] = QT_TRANSLATE_NOOP("TCustomSmtpClient", "Stopped by the user");

// The Message-ID's right-hand side: the sender's domain, which the firm owns, when a sender is
// given; the local host's name otherwise.
QString MessageIdDomain(const QString &sender)
{
    const QString address = TrimControls(sender);
    const QString domain = address.section(u'@', -1);
    return address.contains(u'@') && IsDomainName(domain) ? domain : QSysInfo::machineHostName();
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

TCustomSmtpClient::TCustomSmtpClient(QObject *owner) : QObject(owner) {}

TCustomSmtpClient::~TCustomSmtpClient() = default;

void TCustomSmtpClient::SetWait(TCountdown *wait)
{
    m_wait = wait;
}

void TCustomSmtpClient::SetComposer(std::shared_ptr<const MessageComposer> composer)
{
    m_composer = std::move(composer);
    m_composed.reset();
    m_composedNote.clear();
}

TSmtpStage TCustomSmtpClient::Stage() const
{
    return m_session ? m_session->Stage() : TSmtpStage::NotConnected;
}

QString TCustomSmtpClient::LastResponse() const
{
    return m_session ? m_session->LastResponse() : m_lastResponse;
}

bool TCustomSmtpClient::TimedOut() const
{
    return m_session && m_session->TimedOut();
}

QString TCustomSmtpClient::LoginRefusalNote() const
{
    const QStringList refused = m_road.RefusedLogins();
    if (m_user.isEmpty() || refused.isEmpty() || Stage() == TSmtpStage::NotConnected || m_session->Authenticated())
        return {};
    return QStringLiteral("Uwaga: serwer odrzucił logowanie programu (%1); zamówienie doszło bez logowania.")
        .arg(refused.join(QStringLiteral("; ")));
}

bool TCustomSmtpClient::Connect()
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

bool TCustomSmtpClient::Mail()
{
    BeginMail();
    return Guarded([this] {
        if (m_stopped)
            return false; // the user ended this send: it is not begun again
        if (!m_composer) {
            const QString problem = MessageTextsProblem(m_hdrFrom, m_hdrTo, m_hdrSubject, m_fromName, m_rcptName);
            if (!problem.isEmpty())
                return Fail(SmtpFailure::Message, problem);
        } else if (!m_composed && (m_first.failure == SmtpFailure::Compose || !ComposeOffThread(QString()))) {
            return false; // a message that could not be made is not made again for nothing
        }
        return Walk([this](SmtpSession &session) { return Transfer(session); });
    });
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

void TCustomSmtpClient::BeginWalk()
{
    const bool list = !m_endpoints.isEmpty();
    m_road.Begin({m_host, list ? m_endpoints : QList<SmtpEndpoint>{{m_port, m_tls}},
                  list ? kConnectSeconds : TimeOutSteps(), list, m_trusted, m_wait,
                  [this](const QString &line) { DoDisplay(line); }});
}

// The one walk along the road, from where this send has got to: the session in force, else the
// next connection the road makes, until a ready session's `use` ends the walk (none: a ready
// session ends it). A session that fails, or whose server refused before it could take the
// message, gives way to the next endpoint; each endpoint is tried once a send, so the whole walk
// stays bounded. When it fails as a whole, its most telling failure stands.
bool TCustomSmtpClient::Walk(const std::function<Leg(SmtpSession &)> &use)
{
    if (!m_wait) {
        m_first = {}; // this failure is the first of the attempt, whatever came before
        return Fail(SmtpFailure::Setup, tr("No wait object"));
    }
    for (;;) {
        if (Stage() == TSmtpStage::NotConnected) {
            if (m_endpoints.isEmpty())
                BeginWalk(); // Port with Tls: every attempt is a connection afresh
            if (!OpenNext()) {
                if (!m_stopped && m_road.HasMore())
                    continue;
                return EndWalk();
            }
        }
        if (!use)
            return true;
        switch (use(*m_session)) {
        case Leg::Done:
            return true;
        case Leg::Failed:
            return false;
        case Leg::NextEndpoint:
            break;
        }
        if (m_stopped || !m_road.HasMore())
            return EndWalk();
        m_session->Quit(); // this endpoint is done with; its failure is shown
        if (m_stopped)
            return EndWalk(); // stopped while its QUIT was answered: the walk ends with it
    }
}

// The next connection of the road, up to a session ready for MAIL.
bool TCustomSmtpClient::OpenNext()
{
    m_first = {};
    if (m_session)
        m_lastResponse = m_session->LastResponse();
    m_session.reset();
    if (m_host.isEmpty()) {
        m_road.Stop();
        m_road.Note(SmtpFailure::Setup, tr("No host specified"));
        return Fail(SmtpFailure::Setup, tr("No host specified"));
    }
    SmtpEndpoint endpoint;
    std::unique_ptr<TAsyncSocket> socket = m_road.Connect(endpoint);
    if (!socket)
        return false;
    m_session = std::make_unique<SmtpSession>(
        std::move(socket),
        SmtpSessionSetup{m_host, endpoint.Tls, m_signOn, m_user, m_password, m_wait, TimeOutSteps(),
                         qMax(TimeOutSteps(), kFinalReplySeconds), [this](const QString &line) { DoDisplay(line); }},
        endpoint.Port);
    if (m_session->Open())
        return true;
    KeepSessionFailure();
    if (const QString refused = m_session->RefusedLogin(); !refused.isEmpty())
        m_road.NoteRefusedLogin(refused);
    return false;
}

// The walk has failed as a whole: its most telling failure stands. Returns false.
bool TCustomSmtpClient::EndWalk()
{
    if (m_road.Failure() != SmtpFailure::None)
        m_first = {m_road.Failure(), m_road.ErrorMessage()};
    return false;
}

// The message on a ready session. A refusal before the server could have taken it lets the next
// endpoint of the road have the whole envelope; once it may have been taken, nothing moves on, so
// an order never arrives twice.
TCustomSmtpClient::Leg TCustomSmtpClient::Transfer(SmtpSession &session)
{
    const std::optional<OutgoingMessage> message = Compose();
    if (!message)
        return Leg::Failed;
    switch (session.Send(*message)) {
    case SmtpSession::Transfer::Accepted:
        m_delivery = Delivery::Sent;
        return Leg::Done;
    case SmtpSession::Transfer::Unanswered:
        m_delivery = Delivery::Unknown;
        KeepSessionFailure();
        return Leg::Failed;
    case SmtpSession::Transfer::MessageFailed:
        KeepSessionFailure();
        return Leg::Failed;
    case SmtpSession::Transfer::Refused:
        break;
    }
    KeepSessionFailure();
    return Leg::NextEndpoint;
}

// The message for this session: the client's own, or the composer's, made again when the session
// owes the firm a note its last composition lacks. Should that fail, the message made before
// goes, so that the order still arrives.
std::optional<OutgoingMessage> TCustomSmtpClient::Compose()
{
    if (!m_composer)
        return OwnMessage();
    const QString note = LoginRefusalNote();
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
// and lets the user's stop in; bounded by kComposeTimeOuts. A composition stopped or run out is left to
// finish on its own, and what it makes is dropped.
bool TCustomSmtpClient::ComposeOffThread(const QString &note)
{
    if (!m_wait)
        return Fail(SmtpFailure::Setup, tr("No wait object"));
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
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] {
        if (m_wait)
            m_wait->Stop(); // the wait looks again
    });
    watcher.setFuture(made);
    m_wait->WaitFor([&] { return made.isFinished() || m_stopped; }, TimeOutSteps() * kComposeTimeOuts);
    if (m_stopped)
        return false;
    if (!made.isFinished())
        return Fail(SmtpFailure::Compose, QStringLiteral("przygotowanie wiadomości trwało zbyt długo"));
    Composed composed = made.result();
    if (!composed.message)
        return Fail(SmtpFailure::Compose, composed.problem);
    m_composed = std::move(composed.message);
    m_composedNote = note;
    return true;
}

// The client's own message: its texts, the owner's hooks, and the body its DoGetData hands out.
OutgoingMessage TCustomSmtpClient::OwnMessage()
{
    OutgoingMessage message;
    message.sender = m_fromName;
    message.recipients = m_rcptName;
    message.header = ComposeHeader();
    message.body = [this] {
        BeginBody();
        return BodyLines([this, lineNum = 0](QString &line) mutable { return NextBodyLine(++lineNum, line); });
    };
    return message;
}

// The header lines as they go out: composed, then each given to the owner's hook, which may
// rewrite or empty it (an emptied line is not sent).
QStringList TCustomSmtpClient::ComposeHeader()
{
    const QString messageId = MessageId(QUuid::createUuid().toString(QUuid::Id128), MessageIdDomain(m_fromName));
    QStringList lines = HeaderBlock(m_hdrFrom, m_hdrTo, m_hdrSubject, m_charSet,
                                    MailDate(QDateTime::currentDateTime()), messageId);
    DoHeaderReady(lines);
    QStringList header;
    for (const QString &line : std::as_const(lines)) {
        QString buffer = line;
        CutToBuffer(buffer, kLineBufferSize);
        DoHeaderLine(buffer, kLineBufferSize);
        CutToBuffer(buffer, kLineBufferSize); // what the hook wrote beyond the buffer is cut
        if (!buffer.isEmpty())
            header << buffer;
    }
    return header;
}

// The body's next line, cut to its buffer; false at its end, which a failing hook of the owner's
// makes too. An attachment that fails to read raises EInOutError.
bool TCustomSmtpClient::NextBodyLine(int lineNum, QString &line)
{
    bool more = true;
    try {
        DoGetData(lineNum, line, kBodyLineMaxLen, more);
    } catch (const EInOutError &) {
        throw;
    } catch (...) {
        return false;
    }
    if (more)
        CutToBuffer(line, kBodyLineMaxLen + 1);
    return more;
}

bool TCustomSmtpClient::Quit()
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

bool TCustomSmtpClient::Reset()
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

bool TCustomSmtpClient::Abort()
{
    if (m_session)
        m_session->Abort();
    return true;
}

// Allowed while an operation runs and the server's reply to the message is not in: during the
// road's race, the message's making, or a session whose step allows it.
bool TCustomSmtpClient::Stop()
{
    if (m_operations == 0 || m_stopped)
        return false;
    const bool connected = Stage() != TSmtpStage::NotConnected;
    if (m_session && (connected || m_session->CurrentStep() == SmtpSession::Step::ClosedAfterMessage)
        && !SmtpSession::Stoppable(m_session->CurrentStep()))
        return false;
    m_first = {SmtpFailure::Stopped, tr(kStoppedText)}; // the user's stop stands over whatever failed before it
    DoDisplay(tr(kStoppedText));
    m_stopped = true; // from here on nothing more is shown or sent
    m_road.Note(SmtpFailure::Stopped, tr(kStoppedText));
    m_road.Stop();
    if (m_session)
        m_session->Stop();
    if (m_wait)
        m_wait->Stop();
    return true;
}

void TCustomSmtpClient::DoDisplay(const QString &msg)
{
    if (OnDisplay)
        OnDisplay(this, msg);
}

// What the stop leaves behind is no failure of its own.
bool TCustomSmtpClient::Fail(SmtpFailure failure, const QString &reason)
{
    if (!m_stopped)
        DoDisplay(reason);
    return !m_stopped && m_first.fail(failure, reason);
}

// The session's failure is this connection's; the road weighs it against the other endpoints'.
void TCustomSmtpClient::KeepSessionFailure()
{
    if (m_stopped)
        return;
    m_first.keep(m_session->Failure(), m_session->ErrorMessage());
    m_road.Note(m_session->Failure(), m_session->ErrorMessage());
}

void TCustomSmtpClient::BeginBody()
{
    const QString note = LoginRefusalNote();
    m_noteLines = note.isEmpty() ? QStringList() : QStringList{note, QString()};
    m_noteLinesGiven = 0;
}

void TCustomSmtpClient::DoGetData(int lineNum, QString &msgLine, int maxLen, bool &more)
{
    if (m_noteLinesGiven < m_noteLines.size()) {
        msgLine = m_noteLines[m_noteLinesGiven++];
        more = true;
        return;
    }
    if (OnGetData)
        OnGetData(this, lineNum - m_noteLinesGiven, msgLine, maxLen, more);
    else
        more = false;
}

void TCustomSmtpClient::DoHeaderLine(QString &msg, int size)
{
    if (OnHeaderLine)
        OnHeaderLine(this, msg, size);
}

void TCustomSmtpClient::DoHeaderReady(QStringList &lines)
{
    if (OnHeaderReady)
        OnHeaderReady(this, lines);
}

void TCustomSmtpClient::OpenDataFile(QFile &file, const QString &fileName)
{
    OpenAttachmentFile(file, fileName);
}

void TCustomSmtpClient::ReadBase64Line(QFile &file, QString &line, bool &more)
{
    ReadAttachmentLine(file, line, more);
}

void TCustomSmtpClient::CloseDataFile(QFile &file)
{
    file.close();
}

TSmtpClient::TSmtpClient(QObject *owner) : TCustomSmtpClient(owner) {}

void TSmtpClient::SetEmailFiles(const QStringList &files)
{
    const QStringList given = files; // the owner may hand over our own list
    m_emailFiles.clear();
    for (const QString &line : given) {
        const QString name = TrimControls(line);
        if (name.isEmpty())
            continue;
        const QFileInfo info(name);
        if (!info.exists() || info.isDir())
            throw SmtpException(tr("File not found '%1'").arg(name));
        m_emailFiles << name;
    }
}

bool TSmtpClient::Mail()
{
    BeginMail();
    m_boundary = m_emailFiles.isEmpty() ? QString() : MultipartBoundary(QDateTime::currentDateTime());
    if (!CheckAttachments())
        return false;

    // However the dialogue ends, the attachment being read is released.
    const auto release = qScopeGuard([this] {
        m_dataFile.close();
        m_inAttachment = false;
    });
    return TCustomSmtpClient::Mail();
}

void TSmtpClient::BeginBody()
{
    TCustomSmtpClient::BeginBody();
    m_inUserText = true;
    m_fileIndex = 0;
    m_userLineNum = 0;
    m_dataFile.close();
    m_inAttachment = false;
    m_pendingLines = m_boundary.isEmpty() ? QStringList() : MultipartPreamble(m_boundary, CharSet());
}

// Every attachment must open before MAIL FROM: one that fails later would leave a message
// without it, or no message at all after the server was told one is coming.
bool TSmtpClient::CheckAttachments()
{
    for (const QString &path : std::as_const(m_emailFiles)) {
        QFile probe;
        try {
            OpenDataFile(probe, path);
            CloseDataFile(probe);
        } catch (const EInOutError &error) {
            return Fail(SmtpFailure::Attachment, error.message());
        }
    }
    return true;
}

void TSmtpClient::DoHeaderLine(QString &msg, int size)
{
    if (!m_boundary.isEmpty() && msg.left(13).compare(QLatin1String("CONTENT-TYPE:"), Qt::CaseInsensitive) == 0) {
        msg = MultipartContentType(m_boundary);
        CutToBuffer(msg, size);
    }
    TCustomSmtpClient::DoHeaderLine(msg, size);
}

// One call hands out one body line: queued lines first, then the owner's text, then each file
// as an empty line, its part header and its base64 lines, then the closing boundary.
void TSmtpClient::DoGetData(int, QString &msgLine, int maxLen, bool &more)
{
    if (!m_pendingLines.isEmpty()) {
        msgLine = m_pendingLines.takeFirst();
        CutToBuffer(msgLine, maxLen + 1);
        more = true;
        return;
    }
    if (m_inUserText) {
        TCustomSmtpClient::DoGetData(++m_userLineNum, msgLine, maxLen, more);
        if (more)
            return;
        m_inUserText = false;
    }
    if (!m_inAttachment) {
        if (m_fileIndex >= m_emailFiles.size()) {
            more = false; // all files sent, or none listed: the body ends
            return;
        }
        const QString path = m_emailFiles[m_fileIndex];
        msgLine.clear();
        OpenDataFile(m_dataFile, path);
        m_pendingLines = AttachmentPartHeader(m_boundary, AttachmentName(path));
        m_inAttachment = true;
        more = true;
        return;
    }
    ReadBase64Line(m_dataFile, msgLine, more);
    CutToBuffer(msgLine, maxLen + 1);
    if (more)
        return;
    CloseDataFile(m_dataFile);
    m_inAttachment = false;
    ++m_fileIndex;
    if (m_fileIndex >= m_emailFiles.size())
        m_pendingLines = MultipartClosing(m_boundary);
    more = true;
}
