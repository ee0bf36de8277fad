#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SMTP server for end-to-end tests: Debian's aiosmtpd on a free port of 127.0.0.1, with
// the handler of smtpsink.py, which keeps every message, and each of its parts as Python's MIME
// parser decodes it, in a temporary folder. Stopped when destroyed.
class RealMailServer {
public:
    RealMailServer();
    ~RealMailServer();

    // Starts the server and waits until it listens; false with the reason in error(). With a
    // certificate and its key the server offers STARTTLS, and requires it before MAIL.
    bool start(const QString &certificateFile = QString(), const QString &keyFile = QString());
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // The folder of the n-th message received (from 1): message.eml, content-type.txt, tls.txt
    // (the TLS version the message came under, or "none"), parts/.
    QString messageFolder(int n) const;
    // A file's bytes, or a text that says it is missing.
    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_kept;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
