#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// An SMTP server for tests: listens on 127.0.0.1 on a free port, plays a script of replies
// and records every line it receives. Script steps:
//   "S: text"   send text and CR LF (a CR LF inside the text sends several lines at once)
//   "P: text"   send text without a line end, on its own; the next step follows a loop pass later
//   "C: text"   take one line from the client, which must read `text`
//   "C~ regex"  take one line, which must match the regular expression
//   "C*"        take one line, whatever it says
//   "D"         take the message data: every line up to the lone "."
//   "B"         take a BDAT chunk: as many bytes as the client's last line ("BDAT <size> …") named,
//               kept as one message of lines
//   "X"         close the connection
//   "S+X: text" send text and CR LF with the close in the same TCP segment
//   "TLS"       start TLS as the server (after a "220" to STARTTLS), with the certificate given
//               to useCertificate; the next step follows once the session is up
//   "T: ms"     pause: the next step follows after `ms` milliseconds (a server that dribbles)
//   "H"         hold: stop reading, so that what the client sends piles up in its buffers
//   "A"         wait for the client's next connection
// After the last step the peer stalls: it records what comes but never answers; lines that no
// step took count as mismatches. A client that connects again continues the script.
class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    // Listens on `port`, or on a free port when it is 0 (a new peer may take over a port that an
    // earlier one left, so that a program with a fixed port meets a server of another script).
    explicit ScriptedPeer(QStringList script, quint16 port = 0, QObject *parent = nullptr);
    ~ScriptedPeer() override;

    quint16 port() const { return m_server.serverPort(); }
    // The certificate and key (PEM files) that a "TLS" step presents.
    void useCertificate(const QString &certificateFile, const QString &keyFile);
    QString portText() const { return QString::number(port()); }

    // Every line received, as sent: code page 1250 bytes without CR LF.
    const QList<QByteArray> &received() const { return m_received; }
    // The same lines as text.
    QStringList receivedLines() const;
    // The data lines of each message, as sent (dot-stuffed), without the final ".".
    const QList<QStringList> &messages() const { return m_messages; }
    // "C:" and "C~" steps that did not match, and lines that no step took, one text each.
    const QStringList &mismatches() const { return m_mismatches; }
    bool scriptDone() const { return m_step == m_script.size() && !m_inData && m_chunkLeft == 0; }
    int connections() const { return m_connections; }

    // A port on 127.0.0.1 where nothing listens, so a connection there is refused.
    static quint16 closedPort();

signals:
    void lineReceived(const QByteArray &line);
    void clientClosed();

private:
    void accept();
    void readLines();
    void takeLine(const QByteArray &line);
    void takeChunkBytes();
    void play();
    void startTls();

    // Makes a socket that can start TLS for every connection.
    class Server : public QTcpServer {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    Server m_server;
    QString m_certificateFile;
    QString m_keyFile;
    QPointer<QTcpSocket> m_socket;
    QStringList m_script;
    qsizetype m_step = 0;
    bool m_inData = false;
    qsizetype m_chunkLeft = 0; // bytes of a BDAT chunk still to take
    QByteArray m_chunk;
    bool m_holding = false;
    bool m_closing = false;
    int m_connections = 0;
    QList<QByteArray> m_received;
    QList<QStringList> m_messages;
    QStringList m_mismatches;
};
