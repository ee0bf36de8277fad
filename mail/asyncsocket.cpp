#include "mail/asyncsocket.h"

#include "core/codepage.h"
#include "kit/countdown.h"

#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace {

// Bytes held for lines not yet asked for. A peer that sends more waits for the client, as TCP
// makes it, instead of growing the client's memory.
constexpr qsizetype kReadBufferBytes = 64 * 1024;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The first address of the name's that getaddrinfo gives, IPv4 where the name has it: mail
// servers of this program's world listen there.
bool lookUp(const QByteArray &name, int flags, sockaddr_storage &address, socklen_t &length)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *found = nullptr;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    const addrinfo *chosen = found;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    std::memcpy(&address, chosen->ai_addr, chosen->ai_addrlen);
    length = chosen->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

} // namespace

TAsyncSocket::TAsyncSocket(QObject *parent) : QObject(parent) {}

TAsyncSocket::~TAsyncSocket()
{
    m_readable.reset();
    m_writable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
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
    // RFC 6761 (6.4): names under "invalid" never resolve, and are answered at once instead of
    // being asked of a name server.
    if (addr.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive)
        || addr.endsWith(QLatin1String(".invalid."), Qt::CaseInsensitive))
        throw ESocketError(QStringLiteral("Can't resolve hostname '%1'").arg(addr));
    sockaddr_storage address{};
    socklen_t length = 0;
    // A plain literal address at once (the system's lookup takes far longer even for these),
    // other literal forms as the system reads them, a name in the form name servers know (IDNA).
    const QByteArray latin1 = addr.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, latin1.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, latin1.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else if (!lookUp(latin1, AI_NUMERICHOST, address, length) && !lookUp(QUrl::toAce(addr), 0, address, length)) {
        throw ESocketError(QStringLiteral("Can't resolve hostname '%1'").arg(addr));
    }
    m_addr = addr;
    m_address = address;
    m_addressLength = length;
}

void TAsyncSocket::Connect()
{
    if (State() != TSocketState::ssClosed)
        throw ESocketError(QStringLiteral("The socket is already open"));
    if (m_addressLength == 0 || m_portNumber == 0)
        throw ESocketError(QStringLiteral("No address or port to connect to"));
    if (m_proto != QLatin1String("tcp"))
        throw ESocketError(QStringLiteral("Unsupported protocol '%1'").arg(m_proto));

    sockaddr_storage peer = m_address;
    if (peer.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(peer).sin_port = htons(m_portNumber);
    else
        reinterpret_cast<sockaddr_in6 &>(peer).sin6_port = htons(m_portNumber);
    const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(QStringLiteral("Can't create a socket: ") + QString::fromLocal8Bit(std::strerror(errno)));

    m_fd = fd;
    m_open = true;
    ++m_connection;
    m_lines = LineSplitter();
    m_received.clear();
    m_receivedUsed = 0;
    m_queued.clear();
    m_state = TSocketState::ssConnecting;
    m_readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_readable->setEnabled(false); // once connected
    connect(m_readable.get(), &QSocketNotifier::activated, this, &TAsyncSocket::canRead);
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &TAsyncSocket::canWrite);

    // The outcome comes from the event loop, as it does for a connection that takes time: a
    // socket becomes writable when its connection is made or has failed.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), m_addressLength) < 0 && errno != EINPROGRESS) {
        m_writable->setEnabled(false);
        QTimer::singleShot(0, this, [this, connection = m_connection] {
            if (m_connection == connection && m_state == TSocketState::ssConnecting)
                closeSocket(false);
        });
    }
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
    if (!m_queued.isEmpty()) {
        m_queued += bytes;
        return;
    }
    // With nothing queued before it, the line goes to the system at once.
    const ssize_t n = ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == bytes.size()) {
        emit DataSent();
        return;
    }
    // The rest leaves when the system takes more; a failure is met there too, from the event loop.
    m_queued = bytes.mid(qMax<qsizetype>(n, 0));
    m_writable->setEnabled(true);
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

// Gives received bytes to m_lines until a line is whole, and takes more from the system once
// the bytes held have gone below their bound.
void TAsyncSocket::pullBytes()
{
    while (!m_lines.hasLine() && m_receivedUsed < m_received.size())
        m_receivedUsed += m_lines.feed(QByteArrayView(m_received).sliced(m_receivedUsed));
    if (m_receivedUsed == m_received.size() || m_receivedUsed >= kReadBufferBytes) {
        m_received.remove(0, m_receivedUsed);
        m_receivedUsed = 0;
    }
    if (m_state == TSocketState::ssConnected && m_received.size() - m_receivedUsed < kReadBufferBytes)
        m_readable->setEnabled(true);
}

// A reply is due: lines still held back by the system, waiting for the peer to acknowledge the
// ones before (Nagle), go out now. A peer that delays its acknowledgements while it receives
// would otherwise hold the last line of a message, and so its reply, for tens of milliseconds.
// Only now: body lines keep being gathered into full packets.
void TAsyncSocket::pushSentLines()
{
    if (State() != TSocketState::ssConnected)
        return;
    for (const int delay : {1, 0}) // switching delays off sends what is held back
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &delay, sizeof delay);
}

void TAsyncSocket::Close()
{
    // Whatever was queued has been waited for; anything left would only hold the close up.
    if (m_fd >= 0)
        closeSocket(false);
}

void TAsyncSocket::Shutdown(int how)
{
    if (m_fd < 0)
        return;
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    ::shutdown(m_fd, mode);
}

TSocketState TAsyncSocket::State() const
{
    return m_state;
}

QString TAsyncSocket::LocalHostName() const
{
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        throw ESocketError(QStringLiteral("Can't get the local host's name"));
    return name;
}

void TAsyncSocket::setState(TSocketState state)
{
    m_state = state;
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

void TAsyncSocket::closeSocket(bool keepReceived)
{
    // The notifiers may be the ones reporting now: they go when the event loop next runs, or
    // with the socket.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&m_readable, &m_writable}) {
        if (QSocketNotifier *old = notifier->release()) {
            old->setEnabled(false);
            old->setParent(this);
            old->deleteLater();
        }
    }
    ::close(m_fd);
    m_fd = -1;
    m_queued.clear();
    if (!keepReceived) {
        m_received.clear();
        m_receivedUsed = 0;
    }
    setState(TSocketState::ssClosed);
}

void TAsyncSocket::canWrite()
{
    if (m_state == TSocketState::ssConnecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (error != 0) {
            closeSocket(false); // refused, or out of reach
            return;
        }
        m_writable->setEnabled(false);
        m_readable->setEnabled(true);
        setState(TSocketState::ssConnected);
        return;
    }
    writeQueued();
}

void TAsyncSocket::writeQueued()
{
    while (!m_queued.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_queued.constData(), static_cast<size_t>(m_queued.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return; // the notifier stays on until the system takes more
        if (n < 0) {
            closeSocket(true); // the connection is lost; what came before stays to be read
            return;
        }
        m_queued.remove(0, n);
    }
    m_writable->setEnabled(false);
    emit DataSent();
}

// Takes what has come, as far as the bound of bytes held.
void TAsyncSocket::canRead()
{
    const qsizetype held = m_received.size() - m_receivedUsed;
    if (held >= kReadBufferBytes) {
        m_readable->setEnabled(false); // until lines have been taken
        return;
    }
    const qsizetype start = m_received.size();
    m_received.resize(start + (kReadBufferBytes - held));
    ssize_t n;
    do {
        n = ::recv(m_fd, m_received.data() + start, static_cast<size_t>(kReadBufferBytes - held), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    m_received.resize(start + qMax<ssize_t>(n, 0));
    if (n == 0 || (n < 0 && !wouldBlock(errno))) {
        closeSocket(true); // closed by the peer, or lost; what came before stays to be read
        return;
    }
    if (!m_awaitingLine)
        return; // the bytes wait until a line is asked for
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
