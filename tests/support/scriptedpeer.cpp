/*
 * Plays the server's side of a line-based mail dialogue from a list of steps, and records where
 * the client departs from it. Control alternates between play(), which runs steps until one has to
 * wait, and the reading side, which checks a client line against the current step and calls play()
 * again. The step index is shared by both and lives on across connections, so one script can cover
 * several. Departures are collected as texts and not raised, so a test has to look at them at the
 * end.
 */
#include "scriptedpeer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Both directions use windows-1250, one byte a letter: "ł" in a step goes out as the byte 0xB3,
// and that byte from the client compares equal to "ł".
QString decode(const QByteArray &bytes)
{
    QStringDecoder toText("windows-1250");
    return toText(bytes);
}

QByteArray encode(const QString &text)
{
    QStringEncoder toBytes("windows-1250");
    return toBytes(text);
}

} // namespace

ScriptedPeer::ScriptedPeer(QStringList script, quint16 port, QObject *parent)
    : QObject(parent), m_script(std::move(script))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedPeer::accept);
    if (!m_server.listen(QHostAddress::LocalHost, port))
        qWarning("ScriptedPeer: cannot listen on port %u: %s", port, qPrintable(m_server.errorString()));
}

ScriptedPeer::~ScriptedPeer()
{
    // A socket that is destroyed says it disconnected; by then this object is half gone.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

// Holds the lines of a DATA message and its closing "." too, but not the bytes of a BDAT chunk,
// which never pass through takeLine().
QStringList ScriptedPeer::receivedLines() const
{
    QStringList lines;
    for (const QByteArray &line : m_received)
        lines << decode(line);
    return lines;
}

// The port was free a moment ago and nothing listens on it now, so a connection to it is refused
// unless another program takes it meanwhile.
quint16 ScriptedPeer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void ScriptedPeer::Server::incomingConnection(qintptr descriptor)
{
    // Each connection gets a socket able to do TLS, which acts as a plain one until startTls(). As
    // a child of the server it is also found by the destructor.
    auto *socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

void ScriptedPeer::useCertificate(const QString &certificateFile, const QString &keyFile)
{
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

void ScriptedPeer::startTls()
{
    auto *tls = qobject_cast<QSslSocket *>(m_socket.data());
    QFile certificate(m_certificateFile);
    QFile key(m_keyFile);
    if (!tls || !certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        m_mismatches << QStringLiteral("TLS step without a certificate");
        return;
    }
    tls->setLocalCertificate(QSslCertificate(&certificate));
    // The key is read as an elliptic-curve key; one of another kind would give a null key here.
    tls->setPrivateKey(QSslKey(&key, QSsl::Ec));
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    // The script rests until the handshake is done, so the steps after "TLS" travel encrypted.
    // Single shot, so that this signal resumes it just once.
    connect(tls, &QSslSocket::encrypted, this, &ScriptedPeer::play, Qt::SingleShotConnection);
    tls->startServerEncryption();
}

void ScriptedPeer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_socket) {
            m_socket->disconnect(this); // its close is no news any more
            m_socket->deleteLater();
        }
        m_socket = socket;
        ++m_connections;
        m_holding = false;
        m_closing = false;
        // An "A" step is used up by the connection it waited for. Without one, the new connection
        // carries on at the step where the last one stopped.
        if (m_step < m_script.size() && m_script[m_step] == QLatin1String("A"))
            ++m_step;
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedPeer::readLines);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Reports only a close by the client: the script's own closing steps set m_closing
            // first.
            if (socket == m_socket && !m_closing)
                emit clientClosed();
        });
        // The server speaks first in SMTP, so a greeting step must run before any line arrives.
        play();
    }
}

void ScriptedPeer::readLines()
{
    while (m_socket) {
        // Chunk bytes are counted, not split into lines, so they come first; a command behind them
        // in the same packet is read as a line once the count is back at 0.
        if (m_chunkLeft > 0 && m_socket->bytesAvailable() > 0) {
            takeChunkBytes();
        } else if (!m_holding && m_chunkLeft == 0 && m_socket->canReadLine()) {
            QByteArray line = m_socket->readLine();
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            takeLine(line);
        } else {
            break;
        }
    }
}

void ScriptedPeer::takeChunkBytes()
{
    const QByteArray got = m_socket->read(m_chunkLeft);
    m_chunk += got;
    m_chunkLeft -= got.size();
    if (m_chunkLeft > 0)
        return;
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty rest, and is kept as "a" and "b". A chunk
    // without a final line end keeps its last piece as a line.
    QList<QByteArray> lines = m_chunk.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // what follows the last line end
    QStringList message;
    for (QByteArray &line : lines)
        message << decode(line.endsWith('\r') ? line.chopped(1) : line);
    m_messages.append(message);
    m_chunk.clear();
    play();
}

void ScriptedPeer::takeLine(const QByteArray &line)
{
    m_received << line;
    emit lineReceived(line);
    // Message lines are kept as sent, with a doubled leading dot left in place, and use up no
    // step; the lone "." resumes the script.
    if (m_inData) {
        if (line == ".") {
            m_inData = false;
            play();
        } else {
            m_messages.last() << decode(line);
        }
        return;
    }
    const QString text = decode(line);
    if (m_step == m_script.size()) {
        m_mismatches << QStringLiteral("unexpected '%1'").arg(text);
        return;
    }
    const QString step = m_script[m_step];
    if (step.startsWith(QLatin1String("C: "))) {
        // A wrong text is noted but still uses up the step, so that the dialogue goes on and the
        // client is not left without a reply.
        if (text != step.mid(3))
            m_mismatches << QStringLiteral("expected '%1', got '%2'").arg(step.mid(3), text);
    } else if (step.startsWith(QLatin1String("C~ "))) {
        // The pattern must cover the whole line: "C~ EHLO .+" takes "EHLO host" but not "EHLO".
        if (!QRegularExpression(QRegularExpression::anchoredPattern(step.mid(3))).match(text).hasMatch())
            m_mismatches << QStringLiteral("expected /%1/, got '%2'").arg(step.mid(3), text);
    } else if (step != QLatin1String("C*")) {
        m_mismatches << QStringLiteral("unexpected '%1' at step '%2'").arg(text, step);
        return;
    }
    ++m_step;
    play();
}

// Steps that wait advance m_step before they return, so whoever resumes the script finds the next
// step and does not repeat the same one.
void ScriptedPeer::play()
{
    while (m_socket && m_step < m_script.size()) {
        const QString step = m_script[m_step];
        if (step.startsWith(QLatin1String("S: "))) {
            m_socket->write(encode(step.mid(3) + QStringLiteral("\r\n")));
            ++m_step;
        } else if (step.startsWith(QLatin1String("P: "))) {
            m_socket->write(encode(step.mid(3)));
            m_socket->flush();
            ++m_step;
            // Text without a line end goes out now and the rest from a later turn of the event
            // loop, so the client can meet a reply in pieces.
            QTimer::singleShot(0, this, &ScriptedPeer::play);
            return;
        } else if (step.startsWith(QLatin1String("T: "))) {
            ++m_step;
            // The event loop runs on during the pause: a line that comes in is checked against the
            // step after this one.
            QTimer::singleShot(step.mid(3).toInt(), this, &ScriptedPeer::play);
            return;
        } else if (step == QLatin1String("B")) {
            ++m_step;
            const QList<QByteArray> command = m_received.isEmpty() ? QList<QByteArray>() : m_received.last().split(' ');
            // "BDAT 86 LAST" splits into three words and gives 86. A missing, zero or unreadable
            // size gives 0, which is noted, and the script goes on without a chunk.
            m_chunkLeft = command.size() > 1 ? command[1].toLongLong() : 0;
            if (m_chunkLeft <= 0) {
                m_mismatches << QStringLiteral("B step without a BDAT size");
                continue;
            }
            // Bytes already buffered bring no new readyRead, so they must be fetched here.
            readLines(); // bytes of the chunk that came with the command
            return;
        } else if (step == QLatin1String("D")) {
            m_inData = true;
            m_messages.append(QStringList());
            ++m_step;
            return;
        } else if (step.startsWith(QLatin1String("S+X: "))) {
            ++m_step;
            m_closing = true;
            if (auto *tls = qobject_cast<QSslSocket *>(m_socket.data()); tls && tls->isEncrypted()) {
                m_socket->write(encode(step.mid(5) + QStringLiteral("\r\n")));
                m_socket->disconnectFromHost(); // the TLS records go first, then the close
                return;
            }
            // Held back by the cork until the close, so that the reply and the FIN go together.
            const int fd = int(m_socket->socketDescriptor());
            const int on = 1;
            const QByteArray bytes = encode(step.mid(5) + QStringLiteral("\r\n"));
            ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
            ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            m_socket->disconnectFromHost();
            return;
        } else if (step == QLatin1String("TLS")) {
            ++m_step;
            startTls();
            return;
        } else if (step == QLatin1String("X")) {
            ++m_step;
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        } else if (step == QLatin1String("H")) {
            ++m_step;
            m_holding = true;
            // Nothing is read as lines from now on. With small buffers in the system and in Qt, a
            // client that keeps sending soon finds its writes held up.
            m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            m_socket->setReadBufferSize(1);
            return;
        } else {
            return; // a "C" step waits for the client's line, an "A" step for a connection
        }
    }
}
