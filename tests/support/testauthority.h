#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

// A certificate authority of the test's own, made with the openssl command line in a temporary
// folder, that issues server certificates for the host names a test asks for. A client that
// trusts certificates() trusts what it issued, and nothing else changes on the machine.
class TestAuthority {
public:
    // Makes the authority's key and certificate; false with the reason in error().
    bool create();
    // A certificate for `hostName` and its key, as files; false with the reason in error().
    bool issue(const QString &hostName, QString &certificateFile, QString &keyFile);
    QList<QSslCertificate> certificates() const;
    QString error() const { return m_error; }

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_folder;
    QString m_error;
    int m_issued = 0;
};
