#pragma once

// The firm's key, renewed without a new build. The key built into the program is the firm's
// identity: its primary fingerprint. Its current copy (a later expiry, a new encryption subkey,
// a revocation) is published in the Web Key Directory of the order mailbox's domain
// (core/webkey.h), asked over verified TLS at every send, so that a revocation or a newer copy
// counts from the next order on; merged with the built-in one (only what that primary key signed
// counts), and kept in a cache folder. When the directory cannot be asked within its bound, the
// last good copy (built in, or kept) goes on, but never one that a fetched copy revoked: the
// revocation is kept with it.
//
// CurrentFirmKey blocks its thread: it waits in an event loop of its own, with a network manager
// of its own, the whole check bounded by kFirmKeyCheckMs. Call it from a worker thread
// (StartFirmKeyCheck), never from the window thread.

#include "mail/openpgp.h"

#include "core/settings.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>

// The whole check of the directory at a send, both forms, the TLS handshakes and a redirect
// included: a web server that answers does so well within it, and one that accepts and never
// answers holds the order up no longer; the last good copy goes on then.
inline constexpr int kFirmKeyCheckMs = 3000;
// A published key of one address is a few kilobytes; anything much larger is not the firm's key.
inline constexpr qint64 kFirmKeyMaxBytes = 512 * 1024;
// A web server may send the direct form on to its www. host, over HTTPS only.
inline constexpr int kFirmKeyMaxRedirects = 3;

struct FirmKeySource {
    QByteArray EmbeddedKey;  // the ASCII-armoured key built into the program (Settings::OrderOpenPgpKey)
    QString Mailbox;         // the order mailbox: its domain publishes the key
    QString CacheFolder;     // the program's QStandardPaths::CacheLocation; a folder of its own in tests
    QList<QSslCertificate> TrustedCertificates; // empty: the system's trust store; set: these alone
    // For tests only; the program leaves it empty. Set, every request goes to 127.0.0.1 on the
    // port given for the URL's host name (the certificate still verified for that name), a host
    // not named here is not asked at all, and no redirect is followed: nothing leaves the machine.
    QHash<QString, quint16> LoopbackPortsForTests;
};

// The source of the firm's key that `settings` build in: the built-in key, the mailbox, the cache
// folder, and the firm's own authority when it has one.
FirmKeySource FirmKeySourceOf(const Settings &settings);

// The certificates of Settings::OrderCaCertificates: the only authorities trusted, when any, for
// the mail server and the key's host. Empty: the system's trust store.
QList<QSslCertificate> FirmAuthorities(const QByteArray &pem);

// The key to encrypt the order to, ASCII-armoured: after asking the directory (advanced form,
// then direct, within kFirmKeyCheckMs), the built-in copy merged with the kept one and with what
// the directory published under the same primary fingerprint. A fetch that fails or runs out
// leaves the last good copy in use. Throws OpenPgpError, its message in Polish for the customer,
// when no usable copy is found: "klucz szyfrowania firmy wygasł, a jego nowej wersji nie udało
// się pobrać", "klucz szyfrowania firmy został unieważniony" and the like.
QByteArray CurrentFirmKey(const FirmKeySource &source);

// What one check of the key found: the key, or why there is none (in Polish).
struct FirmKeyCheck {
    QByteArray Key;
    QString Problem;
};
// CurrentFirmKey on a worker thread, begun now: a send starts it at once and takes its result
// when the message is made.
QFuture<FirmKeyCheck> StartFirmKeyCheck(const FirmKeySource &source);
