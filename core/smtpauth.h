#pragma once

// What AUTH (RFC 4954) sends, and what of it may be shown.

#include <QString>

// PLAIN's initial response (RFC 4616): base64 of NUL, the user, NUL, the password, in UTF-8.
QString PlainCredentials(const QString &user, const QString &password);

// A line that carries a secret as the display shows it: its last word replaced by "****", so
// "AUTH PLAIN AGphbgB0YWpuZQ==" shows as "AUTH PLAIN ****" and a LOGIN line as "****".
QString ShownSecretLine(const QString &line);
