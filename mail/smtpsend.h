#pragma once

// One send of the SMTP client: the walk along the road (smtproad.h) to a session (smtpsession.h)
// ready for the message, the message's making on a worker thread when a composer makes it, the
// session in force, and the user's stop. Its first failure is the client's ErrorMessage and
// Failure. The client (smtpclient.h) holds the properties and events, and asks this for each
// operation.

#include "core/outgoingmessage.h"
#include "core/smtpfailure.h"
#include "mail/smtproad.h"
#include "mail/smtpproperties.h"
#include "mail/smtpstage.h"

#include <functional>
#include <memory>
#include <optional>

class SmtpSession;

class SmtpSend {
public:
    // The client's own message, made on the window thread: its text begins with `note` when one
    // is given.
    using OwnMessage = std::function<OutgoingMessage(const QString &note)>;

    // `server` is the client's, read at each operation; `display` shows every line.
    SmtpSend(const SmtpServer &server, std::function<void(const QString &)> display);
    ~SmtpSend();
    SmtpSend(const SmtpSend &) = delete;
    SmtpSend &operator=(const SmtpSend &) = delete;

    // The message's maker in place of the client's own message; null: the client's own.
    void SetComposer(std::shared_ptr<const MessageComposer> composer);
    bool Composes() const { return m_composer != nullptr; }
    // Up to a session ready for MAIL, the composer's message made first.
    bool Connect();
    // The message, on the session in force or along the road; `own` when no composer makes it.
    bool Mail(const OwnMessage &own);
    bool Quit();
    bool Reset();
    void Abort();
    bool Stop();

    TSmtpStage Stage() const;
    QString LastResponse() const;
    bool TimedOut() const;
    const FirstFailure &First() const { return m_first; }
    // A failure found outside the replies: kept as the first failure and shown. Returns false.
    bool Fail(SmtpFailure failure, const QString &reason);
    // What became of the message of the last Mail.
    Delivery MessageDelivery() const { return m_delivery; }
    // A Mail begins: no message of it has been taken yet.
    void BeginMail() { m_delivery = Delivery::NotSent; }
    // The firm's note, when the walk ended at a server without the login other endpoints refused.
    QString LoginRefusalNote() const;

private:
    // How a session's part of a walk ended.
    enum class Leg { Done, Failed, NextEndpoint };

    template <class Operation>
    bool Guarded(Operation operation);
    template <class Operation>
    bool Counted(Operation operation);
    bool Walk(const std::function<Leg(SmtpSession &)> &use);
    void BeginWalk();
    bool OpenNext();
    bool EndWalk();
    Leg Transfer(SmtpSession &session, const OwnMessage &own);
    std::optional<OutgoingMessage> Compose(const OwnMessage &own);
    bool ComposeOffThread(const QString &note);
    void KeepSessionFailure();

    const SmtpServer &m_server;
    std::function<void(const QString &)> m_display;
    FirstFailure m_first;   // of the connection in force; of the whole walk once it failed
    int m_operations = 0;   // operations running, nested ones included
    bool m_stopped = false; // the user's stop ended this send
    Delivery m_delivery = Delivery::NotSent;
    SmtpRoad m_road;
    std::unique_ptr<SmtpSession> m_session; // the connection in force, or the last one
    QString m_lastResponse;                 // of the last session, once it is gone
    std::shared_ptr<const MessageComposer> m_composer;
    std::optional<OutgoingMessage> m_composed; // the composer's message, and the note it holds
    QString m_composedNote;
};
