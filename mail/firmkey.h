#pragma once

// The firm's key, renewed without a new build. The key built into the program is the firm's
// identity: its primary fingerprint. Its current copy (a later expiry, a new encryption subkey,
// a revocation) is published in the Web Key Directory of the order mailbox's domain
// (core/webkey.h), fetched over verified TLS when the built-in copy cannot encrypt and at most
// once a day otherwise, merged with the built-in one (only what that primary key signed counts),
// and kept in a cache folder for the next send.
//
// CurrentFirmKey blocks its thread: it waits in an event loop of its own, with a network manager
// of its own, each request bounded by kFirmKeyFetchMs. Call it from a worker thread, never from
// the window thread.

#include "mail/openpgp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>

// How long a copy counts as current before the directory is asked again.
inline constexpr qint64 kFirmKeyRefreshSecs = 24 * 60 * 60;
// One request to the directory, the TLS handshake and a redirect included: a web server answers
// a small file well within this, and the customer waits no longer for the send to go on.
inline constexpr int kFirmKeyFetchMs = 15000;
// A published key of one address is a few kilobytes; anything much larger is not the firm's key.
inline constexpr qint64 kFirmKeyMaxBytes = 512 * 1024;
// A web server may send the direct form on to its www. host, over HTTPS only.
inline constexpr int kFirmKeyMaxRedirects = 3;

struct FirmKeySource {
    QByteArray EmbeddedKey;  // the ASCII-armoured key built into the program (Settings::OrderOpenPgpKey)
    QString Mailbox;         // the order mailbox: its domain publishes the key
    QString CacheFolder;     // the program's QStandardPaths::CacheLocation; a folder of its own in tests
    QList<QSslCertificate> TrustedCertificates; // empty: the system's trust store
    // For tests only; the program leaves it empty. Set, every request goes to 127.0.0.1 on the
    // port given for the URL's host name (the certificate still verified for that name), a host
    // not named here is not asked at all, and no redirect is followed: nothing leaves the machine.
    QHash<QString, quint16> LoopbackPortsForTests;
};

// The key to encrypt the order to, ASCII-armoured: the built-in copy merged with the cached one
// when it can encrypt and the directory was asked within kFirmKeyRefreshSecs; otherwise, after
// asking the directory (advanced form, then direct), merged with what it published under the
// same primary fingerprint. A fetch that fails leaves a usable copy in use. Throws OpenPgpError,
// its message in Polish for the customer, when no usable copy is found: "klucz szyfrowania firmy
// wygasł, a jego nowej wersji nie udało się pobrać" and the like.
QByteArray CurrentFirmKey(const FirmKeySource &source);
