/*
 * Builds the base64 login response and masks secrets for display; a line with no blank in it is
 * masked whole.
 */
#include "core/smtpauth.h"

#include <QByteArray>

QString PlainCredentials(const QString &user, const QString &password)
{
    const QByteArray response = '\0' + user.toUtf8() + '\0' + password.toUtf8();
    return QString::fromLatin1(response.toBase64());
}

QString ShownSecretLine(const QString &line)
{
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    return line.left(lastBlank + 1) + QStringLiteral("****");
}
