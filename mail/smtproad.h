#pragma once

// The way to the mail server for one send: the endpoints (a port and a TLS mode each) in order of
// preference, and every address of the server's name. Connections race as RFC 8305 races
// addresses: an attempt that has not connected within its head start does not hold up the next,
// which starts while the first may still complete; of the connections made, the first in order
// of preference wins, and the others are closed before a byte of SMTP. Each endpoint is tried
// once a send, within its own connect bound. The road also ranks the failures of the endpoints
// tried, and keeps the logins they refused.

#include "core/settings.h"
#include "core/smtpfailure.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TAsyncSocket;
class TCountdown;

class SmtpRoad {
public:
    // How long an attempt may go unanswered before the next one starts (RFC 8305 5: 250 ms).
    static constexpr int kHeadStartMs = 250;

    struct Setup {
        QString host;
        QList<SmtpEndpoint> endpoints; // in order of preference
        int connectSteps = 5;          // each connection's bound, in the countdown's steps
        bool announce = false;         // say which endpoint is tried
        QList<QSslCertificate> trusted;
        TCountdown *wait = nullptr;
        std::function<void(const QString &)> display;
    };

    // One attempt of a race, as the choice of its winner sees it.
    struct Contender {
        bool connected = false;
        bool failed = false;
        bool headStartOver = false;
    };
    // The attempt that wins now, of `attempts` in order of preference: the first connected one
    // before which every attempt still under way has had its head start; -1 while none does.
    static qsizetype Winner(const QList<Contender> &attempts);
    // RFC 8305 4: the first address's family first, then the families taking turns, so that a
    // broken route of one family costs a head start, not a time-out.
    static QList<QHostAddress> Interleaved(const QList<QHostAddress> &addresses);

    SmtpRoad();
    ~SmtpRoad();

    // A new send: every endpoint may be tried again, and nothing has failed yet.
    void Begin(Setup setup);
    // Whether an endpoint is left to try.
    bool HasMore() const;
    // The next connection made, among the endpoints not yet tried; `endpoint` tells which. Null
    // when none could be made (the failures are noted) or the road was stopped.
    std::unique_ptr<TAsyncSocket> Connect(SmtpEndpoint &endpoint);
    // Ends the road: every attempt at once, and nothing more is tried until Begin.
    void End();

    // An endpoint is given up with `failure`: it may be the one that tells most about the road.
    void Note(SmtpFailure failure, const QString &message);
    SmtpFailure Failure() const { return m_failure; }
    QString ErrorMessage() const { return m_message; }
    // "port: reply" for each endpoint that refused the account.
    void NoteRefusedLogin(const QString &refusal) { m_refusedLogins << refusal; }
    QStringList RefusedLogins() const { return m_refusedLogins; }

private:
    struct Attempt;
    struct Race;
    bool Resolve();
    void Announce(qsizetype endpoint);
    void NotConnected();
    std::unique_ptr<Attempt> Start(qsizetype endpoint, const QHostAddress &address);
    void Prepare(Race &race);
    bool CloseFailed(Race &race);
    std::unique_ptr<TAsyncSocket> TakeWinner(Race &race, SmtpEndpoint &chosen);
    void StartNext(Race &race);
    void GiveUpFailedEndpoints(const Race &race);
    void AwaitChange(Race &race);

    Setup m_setup;
    QList<bool> m_tried;
    bool m_resolved = false;
    bool m_ended = false; // the name cannot be reached, or the road was ended
    QList<QHostAddress> m_addresses;
    QList<Attempt *> m_running; // the attempts of the race under way, for End
    SmtpFailure m_failure = SmtpFailure::None;
    QString m_message;
    QStringList m_refusedLogins;
};
