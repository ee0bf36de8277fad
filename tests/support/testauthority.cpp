/*
 * Runs the openssl program to make a self-signed root certificate and then host certificates
 * signed by it, all as files in one temporary folder. create() has to succeed before issue(),
 * which signs with the ca.pem and ca.key left there. A failed step returns false and leaves its
 * reason in m_error.
 */
#include "testauthority.h"

#include <QFile>
#include <QProcess>

namespace {

// Elliptic-curve keys: made at once, where RSA keys take a noticeable time on a busy machine.
const QStringList kNewKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

} // namespace

bool TestAuthority::create()
{
    if (!m_folder.isValid()) {
        m_error = m_folder.errorString();
        return false;
    }
    return openssl(QStringList{"req", "-x509"} + kNewKey
                   + QStringList{"-keyout", m_folder.filePath("ca.key"), "-out", m_folder.filePath("ca.pem"), "-days",
                                 "30", "-subj", "/CN=Valdor test authority", "-addext",
                                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TestAuthority::issue(const QString &hostName, QString &certificateFile, QString &keyFile)
{
    // The counter gives each call its own files, host1.* and then host2.*, so a second certificate
    // for the same name does not overwrite the first.
    const QString stem = m_folder.filePath(QStringLiteral("host%1").arg(++m_issued));
    certificateFile = stem + ".pem";
    keyFile = stem + ".key";
    QFile extensions(stem + ".ext");
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = extensions.errorString();
        return false;
    }
    extensions.write("subjectAltName=DNS:" + hostName.toLatin1()
                     + "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl, a separate process, reads it.
    extensions.close();
    // The request must exist before it can be signed; && skips the signing when the request fails,
    // which keeps that first error.
    return openssl(QStringList{"req"} + kNewKey
                   + QStringList{"-keyout", keyFile, "-out", stem + ".csr", "-subj", "/CN=" + hostName})
           && openssl({"x509", "-req", "-in", stem + ".csr", "-CA", m_folder.filePath("ca.pem"), "-CAkey",
                       m_folder.filePath("ca.key"), "-CAcreateserial", "-out", certificateFile, "-days", "30",
                       "-extfile", extensions.fileName()});
}

QList<QSslCertificate> TestAuthority::certificates() const
{
    return QSslCertificate::fromPath(m_folder.filePath("ca.pem"));
}

bool TestAuthority::openssl(const QStringList &arguments)
{
    QProcess process;
    // openssl reports problems on standard error; merging the channels lets readAll() put them in
    // m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", arguments);
    // The wait also fails when openssl cannot be started or runs longer than a minute.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = "openssl " + arguments.join(' ') + ": " + process.errorString() + "\n"
                  + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}
