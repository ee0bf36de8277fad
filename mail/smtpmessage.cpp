#include "mail/smtpclient.h"

// The message: its texts checked, its header and body composed through the owner's hooks, and,
// for the send window, files attached as a MIME multipart body read from their files.

#include "core/attachmentfile.h"
#include "core/codepage.h"
#include "core/oneline.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QUuid>

namespace {

// A message up to this size is built in memory and carried by one BDAT where the server offers
// CHUNKING; an order with its file is far smaller. A larger one goes line by line after DATA.
constexpr qsizetype kChunkedMessageBytes = 16 * 1024 * 1024;

// The Message-ID's right-hand side: the sender's domain, which the firm owns, when a sender is
// given; the local host's name otherwise.
QString MessageIdDomain(const QString &sender)
{
    const QString address = TrimControls(sender);
    const QString domain = address.section(u'@', -1);
    return address.contains(u'@') && IsDomainName(domain) ? domain : QSysInfo::machineHostName();
}

} // namespace

QString TCustomSmtpClient::LoginRefusalNote() const
{
    if (m_user.isEmpty() || m_authenticated || m_refusedLogins.isEmpty() || Stage() == TSmtpStage::NotConnected)
        return {};
    return QStringLiteral("Uwaga: serwer odrzucił logowanie programu (%1); zamówienie doszło bez logowania.")
        .arg(m_refusedLogins.join(QStringLiteral("; ")));
}

void TCustomSmtpClient::BeginBody()
{
    const QString note = LoginRefusalNote();
    m_noteLines = note.isEmpty() || !m_notesLoginRefusal ? QStringList() : QStringList{note, QString()};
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

// A line break or NUL in a header text or an address would let it end its line and start
// commands or header lines of its own; such a message is refused before anything is sent.
bool TCustomSmtpClient::CheckMessageTexts()
{
    const auto refuse = [this](const QString &field) {
        return Fail(SmtpFailure::Message,
                    QStringLiteral("%1 holds a carriage return, line feed or NUL; the message is not sent").arg(field));
    };
    if (HoldsLineBreak(m_hdrFrom))
        return refuse(QStringLiteral("HdrFrom"));
    if (HoldsLineBreak(m_hdrTo))
        return refuse(QStringLiteral("HdrTo"));
    if (HoldsLineBreak(m_hdrSubject))
        return refuse(QStringLiteral("HdrSubject"));
    // A header line is never cut: a text whose line, encoded, would not fit is refused.
    const auto tooLong = [this](const QString &field) {
        return Fail(SmtpFailure::Message,
                    QStringLiteral("%1 is too long for one header line; the message is not sent").arg(field));
    };
    if (!FitsHeaderBuffer(QStringLiteral("From: ") + EncodeMailbox(m_hdrFrom)))
        return tooLong(QStringLiteral("HdrFrom"));
    if (!FitsHeaderBuffer(QStringLiteral("To: ") + EncodeMailbox(m_hdrTo)))
        return tooLong(QStringLiteral("HdrTo"));
    if (!FitsHeaderBuffer(QStringLiteral("Subject: ") + EncodeHeaderText(m_hdrSubject)))
        return tooLong(QStringLiteral("HdrSubject"));
    // Addresses go out trimmed, so only what is left after trimming counts.
    if (HoldsLineBreak(TrimControls(m_fromName)))
        return refuse(QStringLiteral("FromName"));
    for (qsizetype i = 0; i < m_rcptName.size(); ++i) {
        if (HoldsLineBreak(TrimControls(m_rcptName[i])))
            return refuse(QStringLiteral("RcptName line %1").arg(i + 1));
    }
    return true;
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

// The whole message in memory, as BDAT carries it (no dot-stuffing): true with `chunked` set
// when it was made within kChunkedMessageBytes; false when an attachment failed to read.
// A message over the bound is left to DATA, line by line, and its body begun afresh.
bool TCustomSmtpClient::ComposeMessage(QByteArray &chunk, bool &chunked)
{
    chunked = false;
    QStringList lines = ComposeHeader();
    lines << QString();
    qsizetype size = 0;
    for (int lineNum = 1;; ++lineNum) {
        QString line;
        try {
            if (!NextBodyLine(lineNum, line))
                break;
        } catch (const EInOutError &error) {
            return Fail(SmtpFailure::Attachment, error.message());
        }
        size += line.size() + 2;
        if (size > kChunkedMessageBytes) {
            BeginBody();
            return true;
        }
        lines << line;
    }
    for (const QString &line : std::as_const(lines))
        chunk += ToCodePage1250(line) + "\r\n";
    chunked = true;
    return true;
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
            throw SmtpException(QStringLiteral("File not found '%1'").arg(name));
        m_emailFiles << name;
    }
}

bool TSmtpClient::Mail()
{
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
