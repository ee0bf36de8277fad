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
// Three parts do the work: the message (core/outgoingmessage.h), made whole before anything of it
// is sent, by the client from its own texts and hooks or by a composer the owner hands over; the
// session (smtpsession.h), one connection from its greeting to its QUIT; and the road
// (smtproad.h), the endpoints and addresses raced to a connection. This class holds the
// properties and events, and walks the road: a session that fails before the server could have
// taken the message gives way to the next endpoint.
//
// Every operation runs the whole step on the window thread and returns only when it is over,
// processing window messages while it waits (TCountdown). Results are reported by the Boolean
// result, Failure (the step that failed), ErrorMessage and LastResponse, never by an exception
// of the socket: a connection that goes at any moment ends the session with "554 not connected".
// Every line sent and received goes to OnDisplay. Stop ends a session from the owner's handlers
// while an operation waits, until the server's reply to the message is in. TSmtpClient adds file attachments
// as a MIME multipart body.

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/outgoingmessage.h"
#include "core/settings.h"
#include "core/smtpfailure.h"
#include "core/smtpreply.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"
#include "mail/smtproad.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class SmtpSession;

// Raised by the attachment list when a file named in it does not exist.
class SmtpException : public AppError {
public:
    using AppError::AppError;
};

enum class TSmtpStage : quint8 {
    NotConnected,
    Connected, // TCP connection up, HELO not yet accepted
    Ready,     // HELO accepted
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

class TCustomSmtpClient : public QObject {
    Q_OBJECT
public:
    explicit TCustomSmtpClient(QObject *owner = nullptr);
    ~TCustomSmtpClient() override;

    QString Host() const { return m_host; }
    void SetHost(const QString &host) { m_host = host; }
    QString Port() const { return m_port; }
    void SetPort(const QString &port) { m_port = port; }
    QString SignOn() const { return m_signOn; }
    void SetSignOn(const QString &signOn) { m_signOn = signOn; }
    QString FromName() const { return m_fromName; }
    void SetFromName(const QString &fromName) { m_fromName = fromName; }
    // The component's own list; the owner may change it directly.
    QStringList &RcptName() { return m_rcptName; }
    void SetRcptName(const QStringList &lines) { m_rcptName = lines; }
    QString HdrFrom() const { return m_hdrFrom; }
    void SetHdrFrom(const QString &text) { m_hdrFrom = text; }
    QString HdrTo() const { return m_hdrTo; }
    void SetHdrTo(const QString &text) { m_hdrTo = text; }
    QString HdrSubject() const { return m_hdrSubject; }
    void SetHdrSubject(const QString &text) { m_hdrSubject = text; }
    // Not owned; required by Connect. Also the control the socket waits with.
    TCountdown *Wait() const { return m_wait; }
    void SetWait(TCountdown *wait);
    QString CharSet() const { return m_charSet; }
    void SetCharSet(const QString &charSet) { m_charSet = charSet; }
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int seconds) { m_timeOut = seconds; }
    QString ErrorMessage() const { return m_first.message; }
    // The step of the first failure of the current connection attempt, kept with ErrorMessage;
    // once a walk of Endpoints has failed as a whole, its most telling failure (TellsMore).
    SmtpFailure Failure() const { return m_first.failure; }
    QString LastResponse() const;
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    TSmtpStage Stage() const;

    // Set when a wait ran out; every later reply then reads "554 receive timeout" until Connect.
    bool TimedOut() const;
    // STARTTLS: Off speaks HELO in the clear; the others say EHLO and protect the session when
    // the server offers it, Required sending nothing of a message without it. TLS failures are
    // reported by result, with an ErrorMessage that begins with "TLS".
    SmtpTls Tls() const { return m_tls; }
    void SetTls(SmtpTls tls) { m_tls = tls; }
    // Endpoints tried in order, each once a send, in place of Port and Tls: on to the next when
    // the connection fails (within kConnectSeconds), TLS fails, or the server refuses before it
    // may have taken the message (354, or a BDAT with an accepted envelope). Empty: Port with
    // Tls, connected within TimeOut.
    QList<SmtpEndpoint> Endpoints() const { return m_endpoints; }
    void SetEndpoints(const QList<SmtpEndpoint> &endpoints) { m_endpoints = endpoints; }
    // The account for AUTH, used only over a verified TLS session; an empty user: no AUTH.
    void SetUser(const QString &user) { m_user = user; }
    void SetPassword(const QString &password) { m_password = password; }
    // For the message of a session without login after endpoints of the walk refused the
    // account: the line that tells the firm so, naming each refusal; empty otherwise. The text
    // of the message begins with it.
    QString LoginRefusalNote() const;
    // The message's maker in place of the client's own texts, hooks and attachments: the
    // envelope, header and body come from it, made off the window thread. Connect makes the
    // message first, so that nothing goes out when it cannot be made (SmtpFailure::Compose, with
    // the composer's reason in ErrorMessage); when the walk ends at a server without login after
    // refused logins, it is made again with the note. Null: the client's own message.
    void SetComposer(std::shared_ptr<const MessageComposer> composer);

    // How long a connection of the endpoint list may take before that endpoint is given up.
    // A provider that blocks a port drops the SYN, which the system retries after 1 s and 3 s:
    // 5 s lets two retries through. The next endpoint's connection starts meanwhile, after a
    // head start of SmtpRoad::kHeadStartMs.
    static constexpr int kConnectSeconds = 5;
    // Authorities trusted in place of the system's store (tests trust their own so); empty: the
    // system's store.
    void SetTrustedCertificates(const QList<QSslCertificate> &certificates) { m_trusted = certificates; }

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
    bool Stop();
    // What became of the message of the last Mail: Sent when the server accepted it; Unknown when
    // it went out whole and no reply came (a time-out, a closed connection, Stop); else NotSent.
    Delivery MessageDelivery() const { return m_delivery; }

protected:
    // Called before the first line of a message's body is asked for, and again when the body
    // is begun afresh: the body's source starts from its beginning.
    virtual void BeginBody();
    virtual void DoGetData(int lineNum, QString &msgLine, int maxLen, bool &more);
    virtual void DoHeaderLine(QString &msg, int size);
    virtual void DoHeaderReady(QStringList &lines);
    // The three below raise EInOutError when the file fails.
    virtual void OpenDataFile(QFile &file, const QString &fileName);
    // The next chunk of at most kBase64LineBytes bytes as one base64 line; `more` is false at the end.
    virtual void ReadBase64Line(QFile &file, QString &line, bool &more);
    virtual void CloseDataFile(QFile &file);

    void DoDisplay(const QString &msg);
    // A Mail begins: no message of it has been taken yet.
    void BeginMail() { m_delivery = Delivery::NotSent; }
    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason);

private:
    // How a session's part of a walk ended.
    enum class Leg { Done, Failed, NextEndpoint };

    bool Walk(const std::function<Leg(SmtpSession &)> &use);
    void BeginWalk();
    bool OpenNext();
    bool EndWalk();
    Leg Transfer(SmtpSession &session);
    std::optional<OutgoingMessage> Compose();
    bool ComposeOffThread(const QString &note);
    OutgoingMessage OwnMessage();
    QStringList ComposeHeader();
    bool NextBodyLine(int lineNum, QString &line);
    template <class Operation>
    bool Guarded(Operation operation);
    template <class Operation>
    bool Counted(Operation operation);
    void KeepSessionFailure();
    // TimeOut in the countdown's steps; one that gives none waits as long as a countdown does.
    int TimeOutSteps() const { return m_timeOut > 0 ? m_timeOut : TCountdown::kDefaultCount; }

    QString m_host;
    QString m_port = QStringLiteral("smtp");
    QString m_signOn;
    QString m_fromName;
    QStringList m_rcptName;
    QString m_hdrFrom;
    QString m_hdrTo;
    QString m_hdrSubject;
    QString m_charSet = QStringLiteral("iso-8859-1");
    QString m_lastResponse; // of the last session, once it is gone
    FirstFailure m_first;   // of the connection in force; of the whole walk once it failed
    int m_operations = 0;   // operations running, nested ones included
    bool m_stopped = false; // Stop ended this send
    Delivery m_delivery = Delivery::NotSent;
    QPointer<TCountdown> m_wait;
    int m_timeOut = 15;
    int m_tag = 0;
    SmtpTls m_tls = SmtpTls::Off;
    QList<SmtpEndpoint> m_endpoints;
    QString m_user;
    QString m_password;
    QList<QSslCertificate> m_trusted;
    SmtpRoad m_road;
    std::unique_ptr<SmtpSession> m_session; // the connection in force, or the last one
    std::shared_ptr<const MessageComposer> m_composer;
    std::optional<OutgoingMessage> m_composed; // the composer's message, and the note it holds
    QString m_composedNote;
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
