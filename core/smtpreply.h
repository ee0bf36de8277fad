#pragma once

// The server's side of the dialogue, with no socket: received bytes split into reply lines, and
// the code a reply line carries.

#include "core/smtpfailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// RFC 5321 (4.5.3.1.5) caps a reply line at 512 octets with its CR LF. A longer line is cut
// there, so that a peer that never ends a line cannot make the client's memory grow.
inline constexpr int kMaxReplyLineOctets = 512;

// No reply of the dialogue needs more lines; one that goes on without end must not hold the
// client for good, however quickly each line comes.
inline constexpr int kMaxReplyLines = 100;

// What the client reads in place of a reply that did not come: the wait ran out, the connection
// was gone, or the reply had more lines than kMaxReplyLines.
inline constexpr char kReceiveTimeoutLine[] = "554 receive timeout";
inline constexpr char kNotConnectedLine[] = "554 not connected";
inline constexpr char kTooLongReplyLine[] = "554 reply too long";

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

// An enhanced status code (RFC 3463) as a reply line gives it after its code (RFC 2034):
// "553 5.7.1 <a@b>: ..." gives 5, 7, 1. Not valid when the line gives none, or one whose class
// is not the reply code's first digit.
struct EnhancedStatus {
    int klass = 0;
    int subject = 0;
    int detail = 0;
    bool isValid() const { return klass != 0; }
};
EnhancedStatus EnhancedStatusOf(const QString &line);

// The failure that a refusal `line` at the step `step` stands for, read by its enhanced status
// code where it gives one: X.1.7, X.1.8, and a 5.7.1 that names the sender, are the sender's;
// X.1.1 to X.1.6 the recipient's; X.7.8 the login's. Servers may refuse the sender only at
// RCPT, so the code, not the step, says whose failure it is. Steps before the login keep their
// own failure.
SmtpFailure RefusalFailure(SmtpFailure step, const QString &line);

// How reading a reply ended.
enum class ReplyEnd : quint8 {
    Whole,          // the server's reply, every line of it
    TimedOut,       // the wait ran out (the reply reads kReceiveTimeoutLine)
    ConnectionLost, // the connection was gone before the reply ended (kNotConnectedLine)
    TooLong,        // more than kMaxReplyLines lines (kTooLongReplyLine); the connection is closed
};

// One reply as the client read it: its code, its lines as shown (the stand-in line last when it
// did not end whole), its enhanced status code when given, and how it ended.
struct SmtpReply {
    int code = 0;
    QStringList lines;
    EnhancedStatus enhanced;
    ReplyEnd end = ReplyEnd::Whole;

    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last(); }
    bool whole() const { return end == ReplyEnd::Whole; }
    // The server answered, with one of the codes given.
    bool is(int expected) const { return whole() && code == expected; }
};

// What a server offers in its EHLO reply (RFC 5321 4.1.1.1): the lines after the first, one
// keyword each, in any case.
struct SmtpCapabilities {
    bool startTls = false;            // RFC 3207
    QStringList authMechanisms;       // RFC 4954, in capitals
    bool pipelining = false;          // RFC 2920
    bool chunking = false;            // RFC 3030
    bool enhancedStatusCodes = false; // RFC 2034
    bool eightBitMime = false;        // RFC 6152
    qint64 sizeLimit = 0;             // RFC 1870: the largest message taken; 0 when none is stated
};
SmtpCapabilities ParseEhloReply(const QStringList &replyLines);
