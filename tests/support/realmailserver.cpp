/*
 * Runs a mail server as a child process on a loopback port and hands its stored messages to the
 * test as files. Starting picks the port, builds the command line and then blocks until the log
 * says that the server listens, so the port is of use only after a successful start. The
 * destructor asks the process to end before it resorts to killing it.
 */
#include "realmailserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>

RealMailServer::RealMailServer() = default;

RealMailServer::~RealMailServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

bool RealMailServer::start(const QString &certificateFile, const QString &keyFile)
{
    QTcpServer probe; // a free port for the server
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        m_error = probe.errorString();
        return false;
    }
    // Read before the probe closes, which must happen before the server can bind the same port.
    m_port = probe.serverPort();
    probe.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH", VALDOR_TEST_SUPPORT_DIR);
    env.insert("PYTHONDONTWRITEBYTECODE", "1"); // nothing written into the source tree
    m_process.setProcessEnvironment(env);
    // Debian's own interpreter: it is the one that has the server package.
    QStringList arguments{"-m", "aiosmtpd", "-n", "-d", "-l", QString("127.0.0.1:%1").arg(m_port)};
    if (!certificateFile.isEmpty())
        arguments << "--tlscert" << certificateFile << "--tlskey" << keyFile;
    m_process.start("/usr/bin/python3", arguments + QStringList{"-c", "smtpsink.Keeper", m_kept.path()});
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    // With -d the server says when it listens.
    QByteArray log;
    QSignalSpy said(&m_process, &QProcess::readyReadStandardError);
    while (!log.contains("Server is listening")) {
        // The 30 s run anew for each piece of output, and a server that has exited ends the wait
        // at once.
        if (m_process.state() != QProcess::Running || !said.wait(30000)) {
            m_error = QString::fromLocal8Bit(log + m_process.readAllStandardError());
            return false;
        }
        // Collected over all reads, as the awaited phrase may come split between two of them.
        log += m_process.readAllStandardError();
    }
    return true;
}

QString RealMailServer::messageFolder(int n) const
{
    return m_kept.filePath(QStringLiteral("message-%1").arg(n));
}

QByteArray RealMailServer::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(missing " + path.toUtf8() + ")";
    return file.readAll();
}
