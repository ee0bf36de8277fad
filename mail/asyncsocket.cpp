#include "mail/asyncsocket.h"

#include "app/codepage.h"
#include "mail/countdown.h"

#include <QHostInfo>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Bytes held for lines not yet asked for. A peer that sends more waits for the client, as TCP
// makes it, instead of growing the client's memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

} // namespace

TAsyncSocket::TAsyncSocket(QObject *parent) : QObject(parent)
{
    m_socket.setReadBufferSize(kReadBufferBytes);
    connect(&m_socket, &QAbstractSocket::stateChanged, this, &TAsyncSocket::stateChanged);
    connect(&m_socket, &QIODevice::bytesWritten, this, &TAsyncSocket::bytesWritten);
    connect(&m_socket, &QIODevice::readyRead, this, &TAsyncSocket::readyRead);
}

void TAsyncSocket::SetProto(const QString &proto)
{
    if (State() != TSocketState::ssClosed)
        throw ESocketError(QStringLiteral("Can't change the protocol while the socket is open"));
    m_proto = proto;
}

void TAsyncSocket::SetPort(const QString &port)
{
    if (!port.isEmpty() && port[0].isDigit()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535)
            throw ESocketError(QStringLiteral("Invalid port number '%1'").arg(port));
        m_portNumber = static_cast<quint16>(number);
    } else {
        const servent *service = getservbyname(port.toLocal8Bit().constData(), m_proto.toLocal8Bit().constData());
        if (!service)
            throw ESocketError(QStringLiteral("Can't resolve port for service '%1'").arg(port));
        m_portNumber = ntohs(static_cast<uint16_t>(service->s_port));
    }
    m_port = port;
}

void TAsyncSocket::SetAddr(const QString &addr)
{
    QHostAddress address;
    if (!address.setAddress(addr)) {
        // RFC 6761 (6.4): names under "invalid" never resolve, and are answered at once instead of
        // being asked of a name server.
        if (addr.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive)
            || addr.endsWith(QLatin1String(".invalid."), Qt::CaseInsensitive))
            throw ESocketError(QStringLiteral("Can't resolve hostname '%1'").arg(addr));
        const QHostInfo info = QHostInfo::fromName(addr);
        const QList<QHostAddress> found = info.addresses();
        if (info.error() != QHostInfo::NoError || found.isEmpty())
            throw ESocketError(QStringLiteral("Can't resolve hostname '%1'").arg(addr));
        // Take IPv4 when the name has it: mail servers of this program's world listen there.
        address = found.first();
        for (const QHostAddress &candidate : found) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
    }
    m_addr = addr;
    m_address = address;
}

void TAsyncSocket::Connect()
{
    if (State() != TSocketState::ssClosed)
        throw ESocketError(QStringLiteral("The socket is already open"));
    if (m_address.isNull() || m_portNumber == 0)
        throw ESocketError(QStringLiteral("No address or port to connect to"));
    if (m_proto != QLatin1String("tcp"))
        throw ESocketError(QStringLiteral("Unsupported protocol '%1'").arg(m_proto));
    m_open = true;
    m_lines = LineSplitter();
    m_socket.connectToHost(m_address, m_portNumber);
}

bool TAsyncSocket::Wait(int seconds, TSocketState state)
{
    if (State() != state && State() != TSocketState::ssClosed) {
        m_awaitedState = state;
        m_awaitingState = true;
        countdown().RunFor(seconds);
        m_awaitingState = false;
    }
    return State() == state;
}

void TAsyncSocket::SendText(const QString &text)
{
    if (State() != TSocketState::ssConnected)
        throw ESocketError(QStringLiteral("Socket is not connected"));
    const QByteArray bytes = toCodePage1250(text);
    qsizetype sent = 0;
    // With nothing queued before it, the line goes to the system at once: queueing it would cost
    // the event loop a round of switching the write notification on and off for every line.
    if (m_socket.bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(m_socket.socketDescriptor()), bytes.constData(),
                                 static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = n > 0 ? n : 0;
    }
    if (sent < bytes.size())
        m_socket.write(bytes.constData() + sent, bytes.size() - sent); // an error shows there too
    else
        emit DataSent();
}

void TAsyncSocket::ReadLine(int seconds, QString &line)
{
    pushSentLines();
    pullBytes();
    if (!m_lines.hasLine() && State() == TSocketState::ssConnected) {
        m_awaitingLine = true;
        countdown().RunFor(seconds);
        m_awaitingLine = false;
        pullBytes();
    }
    line = fromCodePage1250(m_lines.hasLine() ? m_lines.takeLine() : m_lines.takePartial());
}

void TAsyncSocket::pullBytes()
{
    // A socket closed by Close() has dropped what it held; reading it would only warn.
    while (m_socket.isOpen() && !m_lines.hasLine() && m_socket.bytesAvailable() > 0)
        m_socket.skip(m_lines.feed(m_socket.peek(kReadBufferBytes)));
}

// A reply is due: lines still held back by the system, waiting for the peer to acknowledge the
// ones before (Nagle), go out now. A peer that delays its acknowledgements while it receives
// would otherwise hold the last line of a message, and so its reply, for tens of milliseconds.
// Only now: body lines keep being gathered into full packets.
void TAsyncSocket::pushSentLines()
{
    if (State() != TSocketState::ssConnected)
        return;
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // sends what is held back
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 0);
}

void TAsyncSocket::Close()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    // Whatever was queued has been waited for; anything left would only hold the close up.
    m_socket.abort();
}

void TAsyncSocket::Shutdown(int how)
{
    if (m_socket.socketDescriptor() == -1)
        return;
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    ::shutdown(static_cast<int>(m_socket.socketDescriptor()), mode);
}

TSocketState TAsyncSocket::State() const
{
    switch (m_socket.state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return TSocketState::ssConnecting;
    case QAbstractSocket::ConnectedState:
        return TSocketState::ssConnected;
    default:
        return TSocketState::ssClosed;
    }
}

QString TAsyncSocket::LocalHostName() const
{
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty())
        throw ESocketError(QStringLiteral("Can't get the local host's name"));
    return name;
}

void TAsyncSocket::stateChanged(QAbstractSocket::SocketState)
{
    const TSocketState state = State();
    if (m_awaitingState && (state == m_awaitedState || state == TSocketState::ssClosed) && m_countdown)
        m_countdown->Stop();
    if (state == TSocketState::ssClosed) {
        if (m_awaitingLine && m_countdown)
            m_countdown->Stop();
        if (m_open) {
            m_open = false;
            emit SessionClosed();
        }
    }
}

void TAsyncSocket::bytesWritten()
{
    if (m_socket.bytesToWrite() == 0)
        emit DataSent();
}

void TAsyncSocket::readyRead()
{
    if (!m_awaitingLine)
        return; // the bytes wait in m_socket until a line is asked for
    pullBytes();
    if (m_lines.hasLine() && m_countdown)
        m_countdown->Stop();
}

TCountdown &TAsyncSocket::countdown() const
{
    if (!m_countdown)
        throw ESocketError(QStringLiteral("No countdown control to wait with"));
    return *m_countdown;
}
