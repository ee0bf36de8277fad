#include "mail/asyncsocket.h"

#include "core/codepage.h"
#include "kit/countdown.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QUrl>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// Bytes held for lines not yet asked for. A peer that sends more waits for the client, as TCP
// makes it, instead of growing the client's memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

QString unresolvable(const QString &name)
{
    return QCoreApplication::translate("TAsyncSocket", "Can't resolve hostname '%1'").arg(name);
}

} // namespace

QHostAddress TAsyncSocket::LiteralAddress(const QString &text)
{
    QHostAddress address;
    if (address.setAddress(text))
        return address;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    const QByteArray latin1 = text.toLatin1();
    if (text.isEmpty() || getaddrinfo(latin1.constData(), nullptr, &hints, &found) != 0 || !found)
        return QHostAddress();
    address.setAddress(found->ai_addr);
    freeaddrinfo(found);
    return address;
}

// RFC 6761 (6.4): names under "invalid" never resolve, and are answered at once instead of being
// asked of a name server; so is a name that is no name (IDNA gives it no form).
QString TAsyncSocket::UnresolvableName(const QString &name)
{
    if (name.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".invalid."), Qt::CaseInsensitive) || QUrl::toAce(name).isEmpty())
        return unresolvable(name);
    return {};
}

TAsyncSocket::HostLookup &TAsyncSocket::Lookup()
{
    static HostLookup lookup = [](const QString &name, QObject *context,
                                  std::function<void(const QList<QHostAddress> &)> found) {
        QHostInfo::lookupHost(name, context, [found = std::move(found)](const QHostInfo &info) {
            found(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    };
    return lookup;
}

TAsyncSocket::TAsyncSocket(QObject *parent) : QObject(parent) {}

// Made at a connection, of the kind it needs: a TLS socket loads the TLS library, which neither
// the program's start nor a session in the clear need.
void TAsyncSocket::makeSocket()
{
    if (m_socket && (tlsSocket() != nullptr) == m_tlsWanted)
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_tlsWanted) {
        auto tls = std::make_unique<QSslSocket>();
        m_tls = tls.get();
        m_socket = std::move(tls);
    } else {
        m_tls = nullptr;
        m_socket = std::make_unique<QTcpSocket>();
    }
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket.get(), &QAbstractSocket::stateChanged, this, &TAsyncSocket::stateChanged);
    connect(m_socket.get(), &QIODevice::bytesWritten, this, &TAsyncSocket::bytesWritten);
    connect(m_socket.get(), &QIODevice::readyRead, this, &TAsyncSocket::readyRead);
    if (QSslSocket *tls = tlsSocket()) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &TAsyncSocket::bytesWritten);
        connect(tls, &QSslSocket::sslErrors, this, &TAsyncSocket::sslErrors);
        connect(tls, &QSslSocket::encrypted, this, [this] {
            if (m_awaitingTls && m_countdown)
                m_countdown->Stop();
        });
    }
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this] {
        // Qt still tries to write what is queued once the peer has closed; it never reaches
        // the peer's program.
        if (m_open && m_unsentAtClose == 0)
            m_unsentAtClose = BytesToWrite();
        if (m_awaitingTls && m_tlsError.isEmpty())
            m_tlsError = tr("TLS handshake failed: ") + m_socket->errorString();
    });
}

TAsyncSocket::~TAsyncSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this); // its last reports would reach a half-destroyed object
    m_socket->abort();
}

void TAsyncSocket::SetProto(const QString &proto)
{
    if (State() != TSocketState::ssClosed)
        throw ESocketError(tr("Can't change the protocol while the socket is open"));
    m_proto = proto;
}

void TAsyncSocket::SetPort(const QString &port)
{
    if (!port.isEmpty() && port[0].isDigit()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535)
            throw ESocketError(tr("Invalid port number '%1'").arg(port));
        m_portNumber = static_cast<quint16>(number);
    } else {
        const servent *service = getservbyname(port.toLocal8Bit().constData(), m_proto.toLocal8Bit().constData());
        if (!service)
            throw ESocketError(tr("Can't resolve port for service '%1'").arg(port));
        m_portNumber = ntohs(static_cast<uint16_t>(service->s_port));
    }
    m_port = port;
}

void TAsyncSocket::SetAddr(const QString &addr)
{
    const QHostAddress address = LiteralAddress(addr);
    if (address.isNull()) {
        const QString refused = UnresolvableName(addr);
        throw ESocketError(refused.isEmpty() ? tr("Not an address: '%1'").arg(addr) : refused);
    }
    m_addr = addr;
    m_address = address;
}

void TAsyncSocket::Connect()
{
    if (State() != TSocketState::ssClosed)
        throw ESocketError(tr("The socket is already open"));
    m_unsentAtClose = 0;
    if (m_address.isNull() || m_portNumber == 0)
        throw ESocketError(tr("No address or port to connect to"));
    if (m_proto != QLatin1String("tcp"))
        throw ESocketError(tr("Unsupported protocol '%1'").arg(m_proto));
    makeSocket();
    m_open = true;
    m_lowDelay = false; // a new connection starts with the system's default
    m_lines = LineSplitter();
    m_tlsError.clear();
    m_socket->connectToHost(m_address, m_portNumber);
}

void TAsyncSocket::SendText(const QString &text)
{
    SendBytes(ToCodePage1250(text));
}

void TAsyncSocket::SendBytes(const QByteArray &bytes)
{
    if (State() != TSocketState::ssConnected)
        throw ESocketError(tr("Socket is not connected"));
    qsizetype sent = 0;
    // In the clear, with nothing queued before it, the line goes to the system at once: queueing
    // it would cost the event loop a round of switching the write notification on and off for
    // every line. Under TLS every byte goes through the socket's encryption.
    if (!Encrypted() && m_socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(m_socket->socketDescriptor()), bytes.constData(),
                                 static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = n > 0 ? n : 0;
    }
    if (sent < bytes.size())
        m_socket->write(bytes.constData() + sent, bytes.size() - sent); // an error shows there too
    else
        emit DataSent();
}

qint64 TAsyncSocket::BytesToWrite() const
{
    if (!m_socket)
        return 0;
    const QSslSocket *tls = tlsSocket();
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

bool TAsyncSocket::WaitWritten(qint64 bytes, int seconds)
{
    const auto written = [this, bytes] { return State() != TSocketState::ssConnected || BytesToWrite() <= bytes; };
    if (!written()) {
        m_awaitingWrite = true;
        countdown().WaitFor(written, seconds);
        m_awaitingWrite = false;
    }
    return BytesToWrite() <= bytes;
}

bool TAsyncSocket::ReadLine(const QDeadlineTimer &deadline, QString &line)
{
    pushSentLines();
    pullBytes();
    if (!m_lines.hasLine() && State() == TSocketState::ssConnected) {
        m_awaitingLine = true;
        countdown().WaitUntil(deadline, [this] {
            pullBytes();
            return m_lines.hasLine() || State() != TSocketState::ssConnected;
        });
        m_awaitingLine = false;
        pullBytes();
    }
    const bool whole = m_lines.hasLine();
    line = FromCodePage1250(whole ? m_lines.takeLine() : m_lines.takePartial());
    return whole;
}

bool TAsyncSocket::LineWaiting()
{
    pullBytes();
    return m_lines.hasLine();
}

bool TAsyncSocket::StartTls(const QString &peerName, int seconds)
{
    if (State() != TSocketState::ssConnected)
        throw ESocketError(tr("Socket is not connected"));
    QSslSocket *tls = tlsSocket();
    if (!tls) {
        m_tlsError = tr("TLS was not asked for on this connection");
        Close();
        return false;
    }
    m_lines = LineSplitter();
    m_socket->skip(m_socket->bytesAvailable());
    m_tlsError.clear();

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        config.setCaCertificates(m_trusted);
    tls->setSslConfiguration(config);
    tls->setPeerVerifyName(peerName);

    m_awaitingTls = true;
    tls->startClientEncryption();
    countdown().WaitFor(
        [this, tls] { return tls->isEncrypted() || State() != TSocketState::ssConnected || !m_tlsError.isEmpty(); },
        seconds);
    m_awaitingTls = false;
    if (tls->isEncrypted())
        return true;
    if (m_tlsError.isEmpty()) {
        m_tlsError = State() == TSocketState::ssConnected
                         ? tr("TLS handshake failed: no answer within the time-out")
                         : tr("TLS handshake failed: the server closed the connection");
    }
    Close();
    return false;
}

QString TAsyncSocket::TlsVersion() const
{
    if (!tlsSocket())
        return QStringLiteral("TLS");
    switch (tlsSocket()->sessionProtocol()) {
    case QSsl::TlsV1_3:
        return QStringLiteral("TLS 1.3");
    case QSsl::TlsV1_2:
        return QStringLiteral("TLS 1.2");
    default:
        return QStringLiteral("TLS");
    }
}

// Certificate faults, in the words of the TLS library; the handshake ends with them.
void TAsyncSocket::sslErrors(const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &error : errors)
        reasons << error.errorString();
    if (m_tlsError.isEmpty())
        m_tlsError = tr("TLS certificate not accepted: ") + reasons.join(QStringLiteral("; "));
}

void TAsyncSocket::pullBytes()
{
    // A socket closed by Close() has dropped what it held; reading it would only warn.
    while (m_socket && m_socket->isOpen() && !m_lines.hasLine() && m_socket->bytesAvailable() > 0)
        m_socket->skip(m_lines.feed(m_socket->peek(kReadBufferBytes)));
}

// A reply is due: lines still held back by the system, waiting for the peer to acknowledge the
// ones before (Nagle), go out now. A peer that delays its acknowledgements while it receives
// would otherwise hold the last line of a message, and so its reply, for tens of milliseconds.
// Only now: body lines keep being gathered into full packets.
void TAsyncSocket::pushSentLines()
{
    if (State() != TSocketState::ssConnected || m_lowDelay)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // sends what is held back
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
}

void TAsyncSocket::SetLowDelay(bool on)
{
    if (on == m_lowDelay || State() != TSocketState::ssConnected)
        return;
    m_lowDelay = on;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, on ? 1 : 0);
}

void TAsyncSocket::Close()
{
    m_lines = LineSplitter();
    if (!m_socket)
        return;
    // Whatever was queued has been waited for; anything left would only hold the close up.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    else if (m_socket->isOpen())
        m_socket->close(); // closed by the peer: what it left unread goes now
}

void TAsyncSocket::Shutdown(int how)
{
    if (!m_socket || m_socket->socketDescriptor() == -1)
        return;
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    ::shutdown(static_cast<int>(m_socket->socketDescriptor()), mode);
}

TSocketState TAsyncSocket::State() const
{
    if (!m_socket)
        return TSocketState::ssClosed;
    switch (m_socket->state()) {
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
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        throw ESocketError(tr("Can't get the local host's name"));
    return name;
}

QString TAsyncSocket::LocalAddressLiteral() const
{
    QHostAddress address = m_socket ? m_socket->localAddress() : QHostAddress();
    if (address.isNull())
        address = QHostAddress(QHostAddress::LocalHost);
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    if (mapped)
        address = v4; // an IPv4 address seen through an IPv6 socket
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[IPv6:%1]").arg(address.toString())
               : QStringLiteral("[%1]").arg(address.toString());
}

void TAsyncSocket::stateChanged()
{
    const TSocketState state = State();
    if (m_countdown)
        m_countdown->Stop(); // a wait looks at what it waits for again
    emit StateChanged();
    if (state == TSocketState::ssClosed) {
        if (m_open) {
            m_open = false;
            emit SessionClosed();
        }
    }
}

void TAsyncSocket::bytesWritten()
{
    if (m_awaitingWrite && m_countdown)
        m_countdown->Stop(); // the wait looks again at what is still queued
    if (BytesToWrite() == 0)
        emit DataSent();
}

void TAsyncSocket::readyRead()
{
    if (!m_awaitingLine)
        return; // the bytes wait in m_socket until a line is asked for
    if (m_countdown)
        m_countdown->Stop(); // the line waited for may be whole now
}

TCountdown &TAsyncSocket::countdown() const
{
    if (!m_countdown)
        throw ESocketError(tr("No countdown control to wait with"));
    return *m_countdown;
}
