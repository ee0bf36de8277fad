// The message as the client composes it, from fuzzed header texts, file names and file bytes,
// read back as a mail program reads it: a well-formed header block of ASCII lines within the
// line limit, the texts decoding to what was typed, one part per file with its name and its bytes.
//
// Input: a byte of flags, then length-prefixed fields (one length byte each): From, To, Subject,
// and for each file its name and its bytes; up to three files.

#include "core/mailmessage.h"
#include "core/oneline.h"
#include "fuzzcheck.h"
#include "mimedecode.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace {

// NAME_MAX: a file's own name is at most 255 bytes, which keeps its parameter lines short.
constexpr int kNameMaxBytes = 255;
constexpr int kMaxFiles = 3;

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    QByteArray take()
    {
        if (at >= size)
            return {};
        const size_t wanted = data[at++];
        const size_t length = qMin(wanted, size - at);
        const QByteArray field(reinterpret_cast<const char *>(data + at), qsizetype(length));
        at += length;
        return field;
    }
};

// What a text can be once the system has it: well-formed UTF-16 (lone surrogates become U+FFFD).
QString wellFormed(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

const QString kComment = QStringLiteral("Komentarz: ") + EncodeHeaderText(QStringLiteral("Formularz zamówienia"));

// A header text, as the client and the send window take it: refused (here: left out) when it
// holds a line break or does not fit its header field (the From field with its comment line).
QString headerText(const QByteArray &field, const QString &name, bool address)
{
    const QString text = wellFormed(anyText(reinterpret_cast<const uint8_t *>(field.constData()), size_t(field.size())));
    QString line = name + QStringLiteral(": ") + (address ? EncodeMailbox(text) : EncodeHeaderText(text));
    if (name == QLatin1String("From"))
        line += QStringLiteral("\r\n") + kComment;
    return HoldsLineBreak(text) || !FitsHeaderBuffer(line) ? QString() : text;
}

QString fileName(const QByteArray &field)
{
    QString name = wellFormed(anyText(reinterpret_cast<const uint8_t *>(field.constData()), size_t(field.size())));
    name = AttachmentName(name); // the client sends a path's last part
    while (name.toUtf8().size() > kNameMaxBytes)
        name.chop(1);
    return wellFormed(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Reader in{data, size, 1};
    const int files = 1 + data[0] % kMaxFiles;
    const QString from = headerText(in.take(), QStringLiteral("From"), true);
    const QString to = headerText(in.take(), QStringLiteral("To"), true);
    const QString subject = headerText(in.take(), QStringLiteral("Subject"), false);
    QStringList names;
    QList<QByteArray> contents;
    for (int i = 0; i < files; ++i) {
        names << fileName(in.take());
        contents << in.take();
    }

    // Composed as the client and the send window's From hook compose it.
    const QDateTime when(QDate(2026, 12, 15), QTime(8, 10, 14), QTimeZone(3600));
    const QString boundary = MultipartBoundary(when);
    QStringList header = HeaderBlock(from, to, subject, QStringLiteral("iso-8859-2"), MailDate(when),
                                     MessageId(QStringLiteral("0123456789abcdef"), QStringLiteral("stacja.test")));
    const bool commented = AppendHeaderLine(header[0], kComment, kLineBufferSize);
    header[4] = MultipartContentType(boundary);
    QStringList body = MultipartPreamble(boundary, QStringLiteral("iso-8859-2"));
    for (int i = 0; i < files; ++i) {
        body << QString() << AttachmentPartHeader(boundary, names[i]);
        if (contents[i].isEmpty())
            body << QString();
        for (qsizetype at = 0; at < contents[i].size(); at += kBase64LineBytes)
            body << Base64Line(contents[i].mid(at, kBase64LineBytes));
    }
    body << MultipartClosing(boundary);

    // Nothing is ever cut: every header field fits its buffer and every line the limit.
    for (const QString &field : header)
        FUZZ_CHECK(FitsHeaderBuffer(field));
    FUZZ_CHECK(commented);
    for (const QString &line : body)
        FUZZ_CHECK(line.size() <= kBodyLineMaxLen && !HoldsLineBreak(line));

    // The wire, then read back.
    QStringList sent;
    for (const QString &field : header)
        sent << field.split(QStringLiteral("\r\n"));
    sent << QString();
    for (const QString &line : body)
        sent << DotStuffed(line);
    for (const QString &line : sent)
        FUZZ_CHECK(IsAscii(line) && line.size() <= kMaxHeaderLineOctets && !HoldsLineBreak(line));

    // The header block: "Name: value" lines and their continuations, up to the first empty line.
    QStringList fieldNames, values;
    qsizetype at = 0;
    for (; !sent[at].isEmpty(); ++at) {
        const QString &line = sent[at];
        if (line.startsWith(u' ') || line.startsWith(u'\t')) {
            FUZZ_CHECK(!values.isEmpty());
            values.last() += QStringLiteral("\r\n") + line;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        FUZZ_CHECK(colon > 0);
        for (const QChar c : line.left(colon))
            FUZZ_CHECK(c.unicode() > 32 && c.unicode() < 127);
        fieldNames << line.left(colon);
        values << line.mid(colon + 1);
    }
    FUZZ_CHECK(fieldNames == (QStringList{"From", "Komentarz", "To", "Subject", "Mime-Version", "Content-Type",
                                          "Date", "Message-ID"}));
    const auto decoded = [&values](int i) { return DecodeHeaderText(values[i].mid(1)); };
    FUZZ_CHECK(decoded(1) == QStringLiteral("Formularz zamówienia"));
    FUZZ_CHECK(decoded(3) == subject);
    for (const int i : {0, 2}) {
        const QString &typed = i == 0 ? from : to;
        // A name before an address may lose its quotes; the address itself comes back as typed.
        const QString back = decoded(i);
        FUZZ_CHECK(back == typed || (back.endsWith(u'>') && typed.trimmed().endsWith(back.mid(back.lastIndexOf(u'<')))));
    }

    // The body: one part per file after the text part, each with its name and its bytes.
    QList<QStringList> parts;
    bool closed = false;
    for (++at; at < sent.size(); ++at) {
        QString line = sent[at];
        if (line.startsWith(u'.'))
            line.remove(0, 1);
        FUZZ_CHECK(!closed);
        if (line == QStringLiteral("--") + boundary)
            parts << QStringList();
        else if (line == QStringLiteral("--") + boundary + QStringLiteral("--"))
            closed = true;
        else if (!parts.isEmpty())
            parts.last() << line;
    }
    FUZZ_CHECK(closed);
    FUZZ_CHECK(parts.size() == files + 1);
    for (int i = 0; i < files; ++i) {
        const QStringList &part = parts[i + 1];
        const qsizetype end = part.indexOf(QString());
        FUZZ_CHECK(end > 0);
        QString name;
        for (const QString &line : part.mid(0, end)) {
            if (line.startsWith(QLatin1String("\tfilename")))
                name = DecodeParameter(line.mid(1));
        }
        FUZZ_CHECK(name == names[i]);
        QByteArray base64;
        for (const QString &line : part.mid(end + 1))
            base64 += line.toLatin1();
        FUZZ_CHECK(QByteArray::fromBase64(base64) == contents[i]);
    }
    return 0;
}
