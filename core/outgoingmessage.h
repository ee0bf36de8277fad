#pragma once

// A message as it goes out, made before anything of it is sent: its envelope, its header lines
// and its body. DATA sends the body line by line as the connection takes it; BDAT sends the same
// value as one chunk. No socket and no window: the SMTP session sends it, a composer makes it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Hands out a body's lines in order, one a call: false at the end. A file that fails to read
// raises EInOutError.
using BodyLines = std::function<bool(QString &line)>;

struct OutgoingMessage {
    QString sender;         // MAIL FROM, without the angle brackets
    QStringList recipients; // RCPT TO, one a recipient
    QStringList header;     // the header lines as they go out; a folded field holds its CR LF
    // Begins the body from its first line; a message may be begun again on another server.
    std::function<BodyLines()> body;

    // The whole message as BDAT carries it (header, empty line, body, no dot-stuffing), in code
    // page 1250; nothing when it would grow beyond `limit` bytes. Raises EInOutError as the body
    // does.
    std::optional<QByteArray> Whole(qsizetype limit) const;
};

// A body of lines known beforehand.
std::function<BodyLines()> FixedBody(QStringList lines);

// Makes the message of one form of the order. Compose runs off the window thread (encrypting
// may take a while): it reads only what it was given when made.
class MessageComposer {
public:
    virtual ~MessageComposer() = default;
    // The message; its text begins with `note` when one is given, a line the firm must read (a
    // login the server refused on the way). Throws an AppError whose message says in Polish why
    // the message cannot be made.
    virtual OutgoingMessage Compose(const QString &note) const = 0;
};

// The header texts and addresses of a message, checked before anything is sent: a line break
// or NUL would let a text end its line and start commands or header lines of its own, and a
// header line is never cut. The reason for refusing them, or empty.
QString MessageTextsProblem(const QString &from, const QString &to, const QString &subject, const QString &sender,
                            const QStringList &recipients);
