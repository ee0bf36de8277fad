#pragma once

// Texts of the mail dialogue and of the message, with no socket and no window: reply codes,
// the Date line, the MIME boundary and part headers, base64 lines, dot-stuffing.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Size of the buffer that header hooks and body hooks write into: 1023 characters and the
// terminating zero, the longest line the component has ever handed to its owner.
inline constexpr int kLineBufferSize = 1024;
inline constexpr int kBodyLineMaxLen = kLineBufferSize - 1;

// RFC 2045 allows 76 characters a line; 45 bytes make 60 characters, a whole number of groups.
inline constexpr int kBase64LineBytes = 45;

// RFC 5321 (4.5.3.1.5) caps a reply line at 512 octets with its CR LF. A longer line is cut
// there, so that a peer that never ends a line cannot make the client's memory grow.
inline constexpr int kMaxReplyLineOctets = 512;

// No reply of the dialogue needs more lines; one that goes on without end must not hold the
// client for good, however quickly each line comes.
inline constexpr int kMaxReplyLines = 100;

// Splits received bytes into lines, whatever chunks they arrive in. A line ends at LF, and a
// CR right before the LF is dropped. A line longer than `limit` octets is cut there and the rest
// of it, up to its LF, is skipped.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype limit = kMaxReplyLineOctets) : m_limit(limit) {}

    // Takes bytes from the front of `bytes` until a whole line is held (or all of them); returns
    // how many it took. Takes nothing while a line is held.
    qsizetype feed(QByteArrayView bytes);
    bool hasLine() const { return m_complete; }
    // The held line, without its line end.
    QByteArray takeLine();
    // What has come of the next line so far, taken as if it had ended (after a time-out or a
    // close); a trailing CR is dropped.
    QByteArray takePartial();

private:
    qsizetype m_limit;
    QByteArray m_line;
    bool m_complete = false;
    bool m_skipping = false; // the rest of a cut line is being passed over
};

// The number at the start of a reply line after tabs, CR, LF and blanks; 0 when there is none.
int ReplyCode(const QString &line);

// A line of a multi-line reply that more lines follow ("250-...").
bool IsContinuationLine(const QString &line);

// "Tue, 7 Mar 2000 09:05:03": English names under every locale, no time zone.
QString MailDate(const QDateTime &when);

// "= Multipart Boundary Mar07000905": the English month keeps it within MIME's boundary characters.
QString MultipartBoundary(const QDateTime &when);

// Removes characters with codes 0 to 32 at both ends.
QString TrimControls(const QString &text);

// A text that would break a command or header line apart: it holds CR, LF or NUL.
bool HoldsLineBreak(const QString &text);

// What a hook left in a zero-terminated buffer of `size` bytes: up to the first NUL, at most size-1.
void CutToBuffer(QString &text, int size);

// A body line that begins with "." gets one more in front, so that it cannot end the data.
QString DotStuffed(const QString &line);

// The standard base64 encoding of one chunk of at most kBase64LineBytes bytes.
QString Base64Line(const QByteArray &chunk);

// The file's own name: the part of the path after its last "/", "\" or ":".
QString AttachmentName(const QString &path);

// The six header lines of a plain-text message, in sending order.
QStringList HeaderBlock(const QString &from, const QString &to, const QString &subject,
                        const QString &charSet, const QString &date);

// The header line of a multipart message, folded over two lines by its own CR LF.
QString MultipartContentType(const QString &boundary);

// The lines before the owner's text: the preamble and the header of the text part.
QStringList MultipartPreamble(const QString &boundary, const QString &charSet);

// The header of one attachment part, after the empty line that opens it.
QStringList AttachmentPartHeader(const QString &boundary, const QString &fileName);

// The lines after the last attachment.
QStringList MultipartClosing(const QString &boundary);
