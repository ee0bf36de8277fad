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

// The keyword of one line of an EHLO reply ("250-AUTH PLAIN LOGIN" gives "AUTH").
QString EhloKeyword(const QString &line);

// The SASL mechanisms an EHLO reply offers on its AUTH line (RFC 4954), in capitals.
QStringList AuthMechanisms(const QStringList &replyLines);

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
