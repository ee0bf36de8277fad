#pragma once

#include "core/errors.h"
#include "core/smtpreply.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslSocket>

#include <functional>
#include <memory>

class TCountdown;

// A socket that could not be set up or used; the message says why.
class ESocketError : public AppError {
public:
    using AppError::AppError;
};

enum class TSocketState { ssClosed, ssConnecting, ssConnected };

// A TCP client whose network events arrive through the event loop, on Qt's sockets: name lookup
// runs off the window thread, and TLS (STARTTLS) is Qt's, with the system's trust store. Text
// goes out and comes in as code page 1250 bytes, the program's one encoding on the wire. Waits
// run the countdown control given in CountdownCtrl and end as soon as what they wait for has
// happened.
class TAsyncSocket : public QObject {
    Q_OBJECT
public:
    // Starts looking `name` up and calls `found` on the calling thread, through `context`'s event
    // loop, with its addresses (none when the lookup failed). The system's lookup runs on a
    // thread of its own; tests put a lookup of their own in its place.
    using HostLookup = std::function<void(const QString &name, QObject *context,
                                          std::function<void(const QList<QHostAddress> &)> found)>;
    static HostLookup &Lookup();

    explicit TAsyncSocket(QObject *parent = nullptr);
    ~TAsyncSocket() override;

    QString Proto() const { return m_proto; }
    // May be set only while the socket is closed.
    void SetProto(const QString &proto);

    QString Port() const { return m_port; }
    quint16 PortNumber() const { return m_portNumber; }
    // A port number, or a service name looked up for Proto ("smtp" is 25).
    void SetPort(const QString &port);

    QString Addr() const { return m_addr; }
    // A literal address: names are looked up before (Lookup), off the window thread. A name
    // that cannot be one (malformed, or under the reserved "invalid") is refused as such.
    void SetAddr(const QString &addr);
    // A literal address in any form the system reads ("127.1" too), without asking a name
    // server; null when `text` is no literal address.
    static QHostAddress LiteralAddress(const QString &text);
    // Why `name` can never be looked up ("Can't resolve hostname '…'"), or empty.
    static QString UnresolvableName(const QString &name);

    TCountdown *CountdownCtrl() const { return m_countdown; }
    void SetCountdownCtrl(TCountdown *countdown) { m_countdown = countdown; }

    // Certificates to trust in place of the system's store; empty: the system's store.
    void SetTrustedCertificates(const QList<QSslCertificate> &certificates) { m_trusted = certificates; }

    // Starts connecting to Addr and Port, without waiting.
    void Connect();

    // Queues the text, as code page 1250 bytes; DataSent fires once all queued bytes have gone
    // to the network.
    void SendText(const QString &text);
    // Bytes queued and not yet handed to the network.
    qint64 BytesToWrite() const;
    // Bytes that were still queued when the connection failed or the peer closed it: they never
    // reached the peer. 0 while the connection stands, or when everything had gone.
    qint64 UnsentAtClose() const { return m_unsentAtClose; }
    // Waits at most `seconds` until at most `bytes` are queued or the socket closed; true when
    // they are.
    bool WaitWritten(qint64 bytes, int seconds);
    // The one write path: queues the bytes as they are.
    void SendBytes(const QByteArray &bytes);
    // Whether small writes go out at once (TCP_NODELAY) for the rest of the connection; off,
    // lines are gathered into full packets and pushed out when a reply is due.
    void SetLowDelay(bool on);
    // The next received line without its line end; later bytes stay queued. When no whole line
    // is there, waits for one until `deadline`; after a time-out or a close, `line` holds what
    // came of it so far. True when the line is whole.
    bool ReadLine(const QDeadlineTimer &deadline, QString &line);
    // True when a whole received line is waiting to be read.
    bool LineWaiting();

    // Starts TLS on the connection and waits at most `seconds` for the handshake; the peer's
    // certificate must be valid for `peerName`. False with the reason in TlsError() when it
    // failed; the connection is then closed. Bytes received before are dropped: they came
    // unprotected and must not pass as part of the protected session.
    // Only a connection made while TLS was wanted can start it.
    bool StartTls(const QString &peerName, int seconds);
    bool Encrypted() const { return tlsSocket() && tlsSocket()->isEncrypted(); }
    // Whether the next connection may be upgraded to TLS.
    void SetTlsWanted(bool wanted) { m_tlsWanted = wanted; }
    // "TLS 1.3" and the like, for the session in force.
    QString TlsVersion() const;
    QString TlsError() const { return m_tlsError; }

    // Shuts the connection down and closes it.
    void Close();
    // Shuts down receiving (0), sending (1) or both (2) without closing.
    void Shutdown(int how);

    TSocketState State() const;
    QString LocalHostName() const;
    // The connection's local address as an address literal ("[192.0.2.10]", "[IPv6:…]", RFC 5321
    // 4.1.3); "[127.0.0.1]" when there is no connection.
    QString LocalAddressLiteral() const;

signals:
    // Once per connection, whoever closed it, a refused connection included.
    void SessionClosed();
    // Whenever State may have changed.
    void StateChanged();
    void DataSent();

private:
    void makeSocket();
    QSslSocket *tlsSocket() const { return m_tls; }
    void stateChanged();
    void bytesWritten();
    void readyRead();
    void sslErrors(const QList<QSslError> &errors);
    void pullBytes();
    void pushSentLines();
    TCountdown &countdown() const;

    // Made by Connect: a TLS socket only when TLS is wanted, since making one loads the TLS
    // library, which takes longer than a whole plain session.
    std::unique_ptr<QTcpSocket> m_socket;
    QSslSocket *m_tls = nullptr; // m_socket when it is a TLS socket: asked for every line sent
    bool m_tlsWanted = false;
    bool m_lowDelay = false;
    LineSplitter m_lines; // received bytes are taken from m_socket only as far as a line needs
    QString m_proto = QStringLiteral("tcp");
    QString m_port;
    quint16 m_portNumber = 0;
    QString m_addr;
    QHostAddress m_address; // null while Addr is a name
    QList<QSslCertificate> m_trusted;
    QPointer<TCountdown> m_countdown;
    QString m_tlsError;
    bool m_open = false;          // a connection was started and its close not yet reported
    qint64 m_unsentAtClose = 0;
    bool m_awaitingLine = false;  // a ReadLine wait is running
    bool m_awaitingTls = false;   // a StartTls wait is running
    bool m_awaitingWrite = false; // a WaitWritten wait is running
};
