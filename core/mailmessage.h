#pragma once

// The message and its lines, with no socket and no window: the Date line, header texts and their
// encoding, the MIME boundary and part headers, base64 lines, dot-stuffing.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

// Size of the buffer that header hooks and body hooks write into: 1023 characters and the
// terminating zero, the longest line the component has ever handed to its owner.
inline constexpr int kLineBufferSize = 1024;
inline constexpr int kBodyLineMaxLen = kLineBufferSize - 1;

// RFC 2045 allows 76 characters a line; 45 bytes make 60 characters, a whole number of groups.
inline constexpr int kBase64LineBytes = 45;

// "Tue, 7 Mar 2000 09:05:03 +0100": English names under every locale, the numeric zone of
// `when` (RFC 5322 3.3).
QString MailDate(const QDateTime &when);

// "= Multipart Boundary Mar07000905": the English month keeps it within MIME's boundary characters.
QString MultipartBoundary(const QDateTime &when);

// Removes characters with codes 0 to 32 at both ends.
QString TrimControls(const QString &text);

// What a hook left in a zero-terminated buffer of `size` bytes: up to the first NUL, at most size-1.
void CutToBuffer(QString &text, int size);

// A body line that begins with "." gets one more in front, so that it cannot end the data.
QString DotStuffed(const QString &line);

// The standard base64 encoding of one chunk of at most kBase64LineBytes bytes.
QString Base64Line(const QByteArray &chunk);

// The file's own name: the part of the path after its last "/", "\" or ":".
QString AttachmentName(const QString &path);

// RFC 5322 2.1.1: a line of a message holds at most 998 characters without its CR LF.
inline constexpr int kMaxHeaderLineOctets = 998;

// RFC 2047 2: an encoded-word is at most 75 characters long.
inline constexpr int kMaxEncodedWordChars = 75;

// Holds only characters below 128.
bool IsAscii(QStringView text);

// The text as RFC 2047 encoded-words in UTF-8 ("=?UTF-8?Q?...?="), as many as its length needs,
// folded one to a line ("\r\n "). Decoding them gives the text back exactly.
QString EncodedWords(const QString &text);

// An unstructured header text (Subject, a comment): ASCII goes as it is, anything else as
// encoded-words; so does ASCII holding "=?", which a reader would take for the start of one.
QString EncodeHeaderText(const QString &text);

// An address header text (From, To): ASCII goes as it is (as above); "Name <address>" with an ASCII
// address gets its name encoded (quotes around it dropped, since the encoded-word replaces the
// quoted string); any other text is encoded whole, which keeps it readable, though no mail
// program can answer an address that needs encoding.
QString EncodeMailbox(const QString &text);

// A full domain name: two or more labels of letters, digits and hyphens, joined by dots.
bool IsDomainName(const QString &name);

// The Message-ID's right-hand side: the domain of the `sender` address, which the sender owns,
// when it is a full domain name; the local host's name otherwise.
QString MessageIdDomain(const QString &sender);

// "<unique@host>" (RFC 5322 3.6.4); a host name that is not a plain dotted name gives way to
// "localhost", so the identifier always parses.
QString MessageId(const QString &unique, const QString &hostName);

// The seven header lines of a plain-text message, in sending order, with the texts encoded
// where they need it.
QStringList HeaderBlock(const QString &from, const QString &to, const QString &subject,
                        const QString &charSet, const QString &date, const QString &messageId);

// Puts `field` ("Name: value", possibly folded by its own CR LF) in the place of the header's
// field of the same name, whatever its case; appends it when the header has none.
void SetHeaderField(QStringList &header, const QString &field);

// A header field (possibly folded over several lines by its own CR LF) that neither breaks
// RFC 5322's line limit nor overflows the header buffer, so that it never has to be cut.
bool FitsHeaderBuffer(const QString &field);

// Appends `line` to the header field in a buffer of `size` bytes as a line of its own, when the
// whole of it fits; otherwise leaves the field as it was. A header line is never cut.
bool AppendHeaderLine(QString &field, const QString &line, int size);

// The header line of a multipart message, folded over two lines by its own CR LF.
QString MultipartContentType(const QString &boundary);

// The lines before the owner's text: the preamble and the header of the text part.
QStringList MultipartPreamble(const QString &boundary, const QString &charSet);

// A MIME parameter value as a quoted string, with "\" and \" escaped (RFC 2045 5.1, RFC 5322 3.2.4).
QString QuotedParameter(const QString &value);

// A file name in ASCII for readers that know no RFC 2231: Polish letters lose their marks,
// other characters outside printable ASCII become "_".
QString AsciiFileName(const QString &name);

// An RFC 2231 extended value: "UTF-8''" and the name's UTF-8 bytes, percent-encoded.
QString ExtendedParameterValue(const QString &name);

// The header of one attachment part, after the empty line that opens it. A name outside
// printable ASCII goes as "filename*=" (RFC 2231) in Content-Disposition, and in ASCII as the
// Content-Type's plain "name" that older readers show. The two are not put side by side in one
// header: a strict reader takes a name and its extended form there for a duplicate parameter.
// File names are at most 255 bytes (NAME_MAX), so either line stays far within kMaxHeaderLineOctets.
QStringList AttachmentPartHeader(const QString &boundary, const QString &fileName);

// The lines after the last attachment.
QStringList MultipartClosing(const QString &boundary);
