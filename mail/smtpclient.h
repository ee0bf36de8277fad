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
// On a TLS session whose server offers PIPELINING, MAIL, RCPT and DATA go in one flight; with
// CHUNKING the message, built in memory, goes in that flight as one "BDAT <size> LAST" (250).
// Sessions in the clear speak one command a reply, as above.
//
// Every operation runs the whole step on the window thread and returns only when it is over,
// processing window messages while it waits (TCountdown). Results are reported by the Boolean
// result, Failure (the step that failed), ErrorMessage and LastResponse, never by an exception
// of the socket: a connection that goes at any moment ends the session with "554 not connected".
// Every line sent and received goes to OnDisplay. Stop ends a session from the owner's handlers
// while an operation waits, until the final "." has gone out. TSmtpClient adds file attachments
// as a MIME multipart body.
//
// smtpclient.cpp holds the dialogue, smtpmessage.cpp the message (its texts, header, body and
// attachments); core/ holds what needs no socket: replies, capabilities, the attachment's file.

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/settings.h"
#include "core/smtpfailure.h"
#include "core/smtpreply.h"
#include "kit/countdown.h"
#include "mail/asyncsocket.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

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
    QString ErrorMessage() const { return m_errorMessage; }
    // The step of the first failure of the current connection attempt, kept with ErrorMessage;
    // once a walk of Endpoints has failed as a whole, its most telling failure (TellsMore).
    SmtpFailure Failure() const { return m_failure; }
    QString LastResponse() const { return m_lastResponse; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    TSmtpStage Stage() const;

    // Set when a wait ran out; every later reply then reads "554 receive timeout" until Connect.
    bool TimedOut() const { return m_timedOut; }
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
    // part of the message begins with it.
    QString LoginRefusalNote() const;
    // Whether the client begins the message's text with that note itself (the default); an owner
    // that hands over a whole MIME body places the note in its own text part.
    void SetNotesLoginRefusal(bool notes) { m_notesLoginRefusal = notes; }

    // How long a connection of the endpoint list may take before the next endpoint is tried.
    // A provider that blocks a port drops the SYN, which the system retries after 1 s and 3 s:
    // 5 s lets two retries through and leaves TimeOut for the endpoints that do answer.
    static constexpr int kConnectSeconds = 5;
    // Authorities trusted in place of the system's store (tests trust their own so); empty: the
    // system's store.
    void SetTrustedCertificates(const QList<QSslCertificate> &certificates)
    {
        m_socket->SetTrustedCertificates(certificates);
    }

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
    // further line, so the server keeps nothing of a message; the operation then fails with
    // SmtpFailure::Stopped, and Mail does not connect again until Quit or the next Connect. False,
    // changing nothing, when no operation runs or once the message's final "." has gone out (its
    // QUIT included): the server may already hold the message, and its reply decides.
    bool Stop();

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
    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason);

private:
    bool CheckMessageTexts();
    enum class LineKind { Plain, Secret };
    // The session's steps, in the order a send goes through them.
    enum class Step : quint8 {
        Closed,    // no connection
        Lookup,    // the server's name looked up
        Connect,   // the connection made
        Tls,       // TLS from the first byte
        Greeting,  // the server's 220 awaited
        Hello,     // HELO or EHLO
        StartTls,  // STARTTLS and its handshake
        Auth,      // AUTH with the account
        Ready,     // ready for a message
        Mail,      // MAIL FROM
        Rcpt,      // RCPT TO
        Data,      // DATA
        Body,      // the header block and body after 354
        EndOfData, // the final "." (or the BDAT that carries the message) and its reply
        Quit,      // QUIT and its reply
    };
    static SmtpFailure FailureAt(Step step);
    static bool ClosesOnRefusal(Step step);

    bool Open();
    bool OpenEndpoint(const SmtpEndpoint &endpoint, int connectSeconds, bool announce);
    bool ProtectSession();
    bool Authenticate();
    enum class EnvelopeEnd {
        Accepted,      // ready for the message (354), or the message accepted (BDAT)
        Refused,       // refused before the server could take the message: another endpoint may
        MessageFailed, // the message went out and was not accepted: no other endpoint
    };
    bool Send();
    EnvelopeEnd SendEnvelope(const QByteArray *chunk);
    bool SendData();
    void SendFlight(const QStringList &lines, const QByteArray *chunk);
    QStringList ComposeHeader();
    bool ComposeMessage(QByteArray &chunk, bool &chunked);
    bool NextBodyLine(int lineNum, QString &line);
    QString SignOnName() const;
    QString EhloName() const;
    bool SayHelo(const QString &name);
    bool SayEhlo();
    bool RefuseClearText(const QString &reason);
    void EndSession();
    void SendCommand(const QString &line, LineKind kind = LineKind::Plain);
    void AwaitDataSent();
    SmtpReply ReadReply();
    bool ExpectReply(int code) { return ExpectReply(code, code); }
    bool ExpectReply(int code, int alsoAccepted);
    bool Accepted(const SmtpReply &reply, int code);
    bool Accepted(const SmtpReply &reply, int code, int alsoAccepted, Step step);
    bool ReadyAgain();
    template <class Operation>
    bool Guarded(Operation operation);
    template <class Operation>
    bool Counted(Operation operation);
    void SetStep(Step step) { m_step = step; }
    bool SendBody();
    void ClearError();
    void KeepFailure(SmtpFailure failure, const QString &message);
    void KeepReplyAsError(const SmtpReply &reply, SmtpFailure failure);
    void BeginWalk();
    void NoteEndpointFailure();
    bool EndWalk();
    bool RefuseLogin();

    // TimeOut in the countdown's steps; one that gives none waits as long as a countdown does.
    int TimeOutSteps() const { return m_timeOut > 0 ? m_timeOut : TCountdown::kDefaultCount; }
    void HandleWaitTimeout() { m_timedOut = true; }
    void HandleDataSent();
    void HandleSessionClosed();

    std::unique_ptr<TAsyncSocket> m_socket;
    QString m_host;
    QString m_port = QStringLiteral("smtp");
    QString m_signOn;
    QString m_fromName;
    QStringList m_rcptName;
    QString m_hdrFrom;
    QString m_hdrTo;
    QString m_hdrSubject;
    Step m_step = Step::Closed; // changed by SetStep alone
    QString m_charSet = QStringLiteral("iso-8859-1");
    QString m_lastResponse;
    SmtpReply m_lastReply;
    SmtpCapabilities m_capabilities; // what the server offered in its last EHLO reply
    QString m_errorMessage;
    SmtpFailure m_failure = SmtpFailure::None;
    int m_operations = 0;     // operations running, nested ones included
    bool m_stopped = false;   // Stop ended this session
    bool m_dataEnded = false; // the final "." of the message has gone out: no more stopping
    QPointer<TCountdown> m_wait;
    int m_timeOut = 15;
    bool m_timedOut = false;
    bool m_dataSent = false;
    int m_tag = 0;
    SmtpTls m_tls = SmtpTls::Off;
    QList<SmtpEndpoint> m_endpoints;
    qsizetype m_nextEndpoint = 0; // the endpoint of the list this send tries next
    SmtpTls m_sessionTls = SmtpTls::Off; // the connected endpoint's mode
    QString m_user;
    QString m_password;
    bool m_authenticated = false;  // the session in force logged in with the account
    SmtpFailure m_walkFailure = SmtpFailure::None; // the most telling failure of the walk so far
    QString m_walkMessage;
    QStringList m_refusedLogins;   // "port: reply" for each endpoint of the walk that refused the account
    QStringList m_noteLines;       // lines the message's text begins with
    int m_noteLinesGiven = 0;
    bool m_notesLoginRefusal = true;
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
