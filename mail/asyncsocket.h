#pragma once

#include "core/errors.h"
#include "core/smtptext.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <memory>
#include <sys/socket.h>

class TCountdown;

// A socket that could not be set up or used; the message says why.
class ESocketError : public AppError {
public:
    using AppError::AppError;
};

enum class TSocketState { ssClosed, ssConnecting, ssConnected };

// A TCP client whose network events arrive through the event loop. Text goes out and comes in
// as code page 1250 bytes, the program's one encoding on the wire. Waits run the countdown
// control given in CountdownCtrl and end as soon as what they wait for has happened.
// Built on the system's sockets and the event loop's notifiers: the program needs no more of a
// network library, and leaving one out saves its loading at every start.
class TAsyncSocket : public QObject {
    Q_OBJECT
public:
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
    // A dotted address, or a host name resolved at once.
    void SetAddr(const QString &addr);

    TCountdown *CountdownCtrl() const { return m_countdown; }
    void SetCountdownCtrl(TCountdown *countdown) { m_countdown = countdown; }

    // Starts a non-blocking connection to Addr and Port.
    void Connect();
    // Waits at most `seconds` until State is `state` or the socket closed; true when it is `state`.
    bool Wait(int seconds, TSocketState state);
    // Queues the text; DataSent fires once all queued bytes have gone to the network.
    void SendText(const QString &text);
    // The next received line without its line end; later bytes stay queued. When no whole line
    // is there, waits at most `seconds` for one; after a time-out or a close, `line` holds what
    // came of it so far.
    void ReadLine(int seconds, QString &line);
    // Shuts the connection down and closes it.
    void Close();
    // Shuts down receiving (0), sending (1) or both (2) without closing.
    void Shutdown(int how);

    TSocketState State() const;
    QString LocalHostName() const;

signals:
    // Once per connection, whoever closed it, a refused connection included.
    void SessionClosed();
    void DataSent();

private:
    void setState(TSocketState state);
    void canWrite();
    void canRead();
    void writeQueued();
    // Ends the connection and reports its close; bytes received before a close by the peer or a
    // failure stay to be read, a Close() drops them.
    void closeSocket(bool keepReceived);
    void pushSentLines();
    void pullBytes();
    TCountdown &countdown() const;

    int m_fd = -1;
    TSocketState m_state = TSocketState::ssClosed;
    quint64 m_connection = 0; // counts connections, so that a late report of an old one is ignored
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QByteArray m_received;        // bytes taken from the system, not yet given to m_lines
    qsizetype m_receivedUsed = 0; // of them, those given to m_lines already
    QByteArray m_queued;          // bytes SendText could not hand to the system at once
    LineSplitter m_lines;
    QString m_proto = QStringLiteral("tcp");
    QString m_port;
    quint16 m_portNumber = 0;
    QString m_addr;
    sockaddr_storage m_address{};
    socklen_t m_addressLength = 0;
    QPointer<TCountdown> m_countdown;
    bool m_open = false;          // a connection was started and its close not yet reported
    bool m_awaitingLine = false;  // a ReadLine wait is running
    TSocketState m_awaitedState = TSocketState::ssClosed;
    bool m_awaitingState = false; // a Wait is running
};
