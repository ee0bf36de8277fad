#include "mail/smtpclient.h"

#include "core/attachmentfile.h"
#include "core/mailmessage.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

TCustomSmtpClient::TCustomSmtpClient(QObject *owner)
    : QObject(owner), m_send(m_server, [this](const QString &line) { DoDisplay(line); })
{
}

TCustomSmtpClient::~TCustomSmtpClient() = default;

bool TCustomSmtpClient::Connect()
{
    return m_send.Connect();
}

bool TCustomSmtpClient::Mail()
{
    BeginMail();
    if (!Composes()) {
        const QString problem = MessageTextsProblem(m_hdrFrom, m_hdrTo, m_hdrSubject, m_fromName, m_rcptName);
        if (!problem.isEmpty())
            return Fail(SmtpFailure::Message, problem);
    }
    return m_send.Mail([this](const QString &note) { return OwnMessage(note); });
}

bool TCustomSmtpClient::Quit()
{
    return m_send.Quit();
}

bool TCustomSmtpClient::Reset()
{
    return m_send.Reset();
}

bool TCustomSmtpClient::Abort()
{
    m_send.Abort();
    return true;
}

// The client's own message: its texts, the owner's hooks, and the body its DoGetData hands out.
OutgoingMessage TCustomSmtpClient::OwnMessage(const QString &note)
{
    m_noteLines = note.isEmpty() ? QStringList() : QStringList{note, QString()};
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

void TCustomSmtpClient::DoDisplay(const QString &msg)
{
    if (OnDisplay)
        OnDisplay(this, msg);
}

void TCustomSmtpClient::BeginBody()
{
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

void TSmtpClient::OpenDataFile(QFile &file, const QString &fileName)
{
    OpenAttachmentFile(file, fileName);
}

void TSmtpClient::ReadBase64Line(QFile &file, QString &line, bool &more)
{
    ReadAttachmentLine(file, line, more);
}

void TSmtpClient::CloseDataFile(QFile &file)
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
    if (Composes()) {
        m_boundary.clear(); // the composer's message carries what it attaches in its own body
        return TCustomSmtpClient::Mail();
    }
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
