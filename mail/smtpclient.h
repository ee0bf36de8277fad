#pragma once

// The SMTP client component: sends mail to one server on behalf of a window.
//
//   owner sets Host, Port, Wait, the envelope and header texts
//     -> Connect: TCP connection, greeting 220, HELO 250            (Stage NotConnected -> Ready)
//                 or, with Tls set: EHLO 250 (HELO on 500/502), STARTTLS 220, TLS, EHLO 250
//                 then AUTH (PLAIN or LOGIN) 235 when an account is given, over TLS only
//     -> Mail:    MAIL FROM 250, RCPT TO 250/251, DATA 354,
//                 header block (OnHeaderReady, OnHeaderLine), body (OnGetData), "." 250
//     -> Quit:    QUIT 221, close                                   (Stage -> NotConnected)
//
// Four parts do the work: the message (core/outgoingmessage.h), made whole before anything of it
// is sent, by the client from its own texts and hooks or by a composer the owner hands over; the
// send (smtpsend.h), which walks the road (smtproad.h), the endpoints and addresses raced to a
// connection, so that a session that fails before the server could have taken the message gives
// way to the next endpoint; and the session (smtpsession.h), one connection from its greeting to
// its QUIT. This class holds the properties (smtpproperties.h), events and results.
//
// Every operation runs the whole step on the window thread and returns only when it is over,
// processing window messages while it waits (TCountdown). Results are reported by the Boolean
// result, Failure (the step that failed), ErrorMessage and LastResponse, never by an exception
// of the socket: a connection that goes at any moment ends the session with "554 not connected".
// Every line sent and received goes to OnDisplay. Stop ends a session from the owner's handlers
// while an operation waits, until the server's reply to the message is in. TSmtpClient adds file
// attachments as a MIME multipart body.

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/outgoingmessage.h"
#include "core/smtpfailure.h"
#include "core/smtpreply.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"
#include "mail/smtpproperties.h"
#include "mail/smtpsend.h"
#include "mail/smtpstage.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

// Raised by the attachment list when a file named in it does not exist.
class SmtpException : public AppError {
public:
    using AppError::AppError;
};

class TCustomSmtpClient;

// One text for the user.
using TSmtpDisplay = std::function<void(TCustomSmtpClient *sender, const QString &msg)>;
// `msg` holds one header line in a buffer of `size` bytes, terminating zero included; the
// handler may rewrite it, append to it (a CR LF inside makes a second header line) or empty it.
// Whatever goes beyond the buffer is cut.
using TSmtpHeaderLineEvent = std::function<void(TCustomSmtpClient *sender, QString &msg, int size)>;
// Writes body line `lineNum` (from 1) of at most `maxLen` characters into `msgLine`, or sets
// `more` to false when there is none. Longer lines are cut.
using TSmtpGetDataEvent =
    std::function<void(TCustomSmtpClient *sender, int lineNum, QString &msgLine, int maxLen, bool &more)>;
// The composed header lines, which the handler may change, add to or remove.
using TSmtpHeaderReadyEvent = std::function<void(TCustomSmtpClient *sender, QStringList &lines)>;

class TCustomSmtpClient : public QObject, public TSmtpServerProperties, public TSmtpMessageProperties {
    Q_OBJECT
public:
    explicit TCustomSmtpClient(QObject *owner = nullptr);
    ~TCustomSmtpClient() override;

    QString ErrorMessage() const { return m_send.First().message; }
    // The step of the first failure of the current connection attempt, kept with ErrorMessage;
    // once a walk of Endpoints has failed as a whole, its most telling failure (TellsMore).
    SmtpFailure Failure() const { return m_send.First().failure; }
    QString LastResponse() const { return m_send.LastResponse(); }
    TSmtpStage Stage() const { return m_send.Stage(); }
    // Set when a wait ran out; every later reply then reads "554 receive timeout" until Connect.
    bool TimedOut() const { return m_send.TimedOut(); }
    // The message's maker in place of the client's own texts, hooks and attachments: the
    // envelope, header and body come from it, made off the window thread. Connect makes the
    // message first, so that nothing goes out when it cannot be made (SmtpFailure::Compose, with
    // the composer's reason in ErrorMessage); when the walk ends at a server without login after
    // refused logins, it is made again with the firm's note. Null: the client's own message,
    // whose text then begins with that note.
    void SetComposer(std::shared_ptr<const MessageComposer> composer) { m_send.SetComposer(std::move(composer)); }

    TSmtpDisplay OnDisplay;
    TSmtpGetDataEvent OnGetData;
    TSmtpHeaderLineEvent OnHeaderLine;
    TSmtpHeaderReadyEvent OnHeaderReady;

    // True when HELO was accepted, or when already connected.
    virtual bool Connect();
    // True when the server accepted the message; connects first when not connected.
    virtual bool Mail();
    // True when QUIT was answered 221, or when not connected. Always closes.
    virtual bool Quit();
    // True when RSET was answered 250, or when not connected.
    virtual bool Reset();
    // Drops the connection without a command. Always true.
    virtual bool Abort();
    // From a handler that runs while an operation waits: drops the connection at once without a
    // further line; the operation then fails with SmtpFailure::Stopped, and Mail does not connect
    // again until Quit or the next Connect. Before the message's final "." has gone out the server
    // keeps nothing of it; while its reply is awaited, the message's Delivery becomes Unknown.
    // False, changing nothing, when no operation runs or once that reply is in (QUIT included).
    bool Stop() { return m_send.Stop(); }
    // What became of the message of the last Mail: Sent when the server accepted it; Unknown when
    // it went out whole and no reply came (a time-out, a closed connection, Stop); else NotSent.
    Delivery MessageDelivery() const { return m_send.MessageDelivery(); }

protected:
    // Called before the first line of a message's body is asked for, and again when the body
    // is begun afresh: the body's source starts from its beginning.
    virtual void BeginBody();
    virtual void DoGetData(int lineNum, QString &msgLine, int maxLen, bool &more);
    virtual void DoHeaderLine(QString &msg, int size);
    virtual void DoHeaderReady(QStringList &lines);

    void DoDisplay(const QString &msg);
    // A Mail begins: no message of it has been taken yet.
    void BeginMail() { m_send.BeginMail(); }
    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason) { return m_send.Fail(failure, reason); }
    // Whether a composer makes the message, in place of the client's texts, hooks and files.
    bool Composes() const { return m_send.Composes(); }

private:
    OutgoingMessage OwnMessage(const QString &note);
    QStringList ComposeHeader();
    bool NextBodyLine(int lineNum, QString &line);

    SmtpSend m_send;
    QStringList m_noteLines; // lines the client's own message text begins with
    int m_noteLinesGiven = 0;
};

// The component the send window uses: a message with files attached as a MIME multipart body.
class TSmtpClient : public TCustomSmtpClient {
    Q_OBJECT
public:
    explicit TSmtpClient(QObject *owner = nullptr);

    // The component's own list; the owner may change it directly, unchecked.
    QStringList &EmailFiles() { return m_emailFiles; }
    // Takes the lines trimmed, skipping empty ones; raises SmtpException "File not found '…'"
    // at the first missing file, keeping the files taken before it.
    void SetEmailFiles(const QStringList &files);
    // The boundary of the last message; empty when it had no attachment.
    QString Boundary() const { return m_boundary; }

    bool Mail() override;

protected:
    void BeginBody() override;
    void DoGetData(int lineNum, QString &msgLine, int maxLen, bool &more) override;
    void DoHeaderLine(QString &msg, int size) override;
    // The three below raise EInOutError when the file fails.
    virtual void OpenDataFile(QFile &file, const QString &fileName);
    // The next chunk of at most kBase64LineBytes bytes as one base64 line; `more` is false at the end.
    virtual void ReadBase64Line(QFile &file, QString &line, bool &more);
    virtual void CloseDataFile(QFile &file);

private:
    bool CheckAttachments();

    QStringList m_pendingLines;
    QStringList m_emailFiles;
    int m_fileIndex = 0;
    QString m_boundary;
    QFile m_dataFile;
    bool m_inAttachment = false;
    bool m_inUserText = false;
    int m_userLineNum = 0;
};
