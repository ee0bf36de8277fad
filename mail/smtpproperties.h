#pragma once

// The SMTP client's properties, as its owner sets them: where the server is and how to reach it,
// and the texts of the client's own message. Plain values; the client (smtpclient.h) acts on them.

#include "core/settings.h"
#include "kit/countdown.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// The way to the server and the account on it, for one send.
struct SmtpServer {
    QString host;
    QString port = QStringLiteral("smtp");
    QString signOn;
    SmtpTls tls = SmtpTls::Off;
    QList<SmtpEndpoint> endpoints;
    QString user;
    QString password;
    QList<QSslCertificate> trusted;
    QPointer<TCountdown> wait;
    int timeOut = 15;

    // TimeOut in the countdown's steps; one that gives none waits as long as a countdown does.
    int TimeOutSteps() const { return timeOut > 0 ? timeOut : TCountdown::kDefaultCount; }
};

class TSmtpServerProperties {
public:
    QString Host() const { return m_server.host; }
    void SetHost(const QString &host) { m_server.host = host; }
    QString Port() const { return m_server.port; }
    void SetPort(const QString &port) { m_server.port = port; }
    QString SignOn() const { return m_server.signOn; }
    void SetSignOn(const QString &signOn) { m_server.signOn = signOn; }
    // Not owned; required by Connect. Also the control the socket waits with.
    TCountdown *Wait() const { return m_server.wait; }
    void SetWait(TCountdown *wait) { m_server.wait = wait; }
    int TimeOut() const { return m_server.timeOut; }
    void SetTimeOut(int seconds) { m_server.timeOut = seconds; }
    // STARTTLS: Off speaks HELO in the clear; the others say EHLO and protect the session when
    // the server offers it, Required sending nothing of a message without it. TLS failures are
    // reported by result, with an ErrorMessage that begins with "TLS".
    SmtpTls Tls() const { return m_server.tls; }
    void SetTls(SmtpTls tls) { m_server.tls = tls; }
    // Endpoints tried in order, each once a send, in place of Port and Tls: on to the next when
    // the connection fails (within kConnectSeconds), TLS fails, or the server refuses before it
    // may have taken the message (354, or a BDAT with an accepted envelope). Empty: Port with
    // Tls, connected within TimeOut.
    QList<SmtpEndpoint> Endpoints() const { return m_server.endpoints; }
    void SetEndpoints(const QList<SmtpEndpoint> &endpoints) { m_server.endpoints = endpoints; }
    // The account for AUTH, used only over a verified TLS session; an empty user: no AUTH.
    void SetUser(const QString &user) { m_server.user = user; }
    void SetPassword(const QString &password) { m_server.password = password; }
    // Authorities trusted in place of the system's store (tests trust their own so); empty: the
    // system's store.
    void SetTrustedCertificates(const QList<QSslCertificate> &certificates) { m_server.trusted = certificates; }

    // How long a connection of the endpoint list may take before that endpoint is given up.
    // A provider that blocks a port drops the SYN, which the system retries after 1 s and 3 s:
    // 5 s lets two retries through. The next endpoint's connection starts meanwhile, after a
    // head start of SmtpRoad::kHeadStartMs.
    static constexpr int kConnectSeconds = 5;

protected:
    SmtpServer m_server;
};

class TSmtpMessageProperties {
public:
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
    QString CharSet() const { return m_charSet; }
    void SetCharSet(const QString &charSet) { m_charSet = charSet; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

protected:
    QString m_fromName;
    QStringList m_rcptName;
    QString m_hdrFrom;
    QString m_hdrTo;
    QString m_hdrSubject;
    QString m_charSet = QStringLiteral("iso-8859-1");
    int m_tag = 0;
};
