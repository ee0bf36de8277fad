#pragma once

#include "app/errors.h"
#include "mail/smtptext.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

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
class TAsyncSocket : public QObject {
    Q_OBJECT
public:
    explicit TAsyncSocket(QObject *parent = nullptr);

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
    void stateChanged(QAbstractSocket::SocketState state);
    void bytesWritten();
    void readyRead();
    void pushSentLines();
    void pullBytes();
    TCountdown &countdown() const;

    QTcpSocket m_socket;
    LineSplitter m_lines; // received bytes are taken from m_socket only as far as a line needs
    QString m_proto = QStringLiteral("tcp");
    QString m_port;
    quint16 m_portNumber = 0;
    QString m_addr;
    QHostAddress m_address;
    QPointer<TCountdown> m_countdown;
    bool m_open = false;          // a connection was started and its close not yet reported
    bool m_awaitingLine = false;  // a ReadLine wait is running
    TSocketState m_awaitedState = TSocketState::ssClosed;
    bool m_awaitingState = false; // a Wait is running
};
