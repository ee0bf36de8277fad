#pragma once

// The firm's OpenPGP key through GnuPG's library (GPGME): encryption of an order to it, and what
// the key module (firmkey) reads of a key and its copies. Each call works in a GnuPG home of the
// program's own, made for that call and removed after it: the customer's own keys and settings
// are never read or changed, and no agent is needed.

#include "core/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Raised when the order cannot be encrypted; its message says why in Polish, for the customer.
class OpenPgpError : public AppError {
public:
    using AppError::AppError;
};

// What GnuPG reads of one public key.
struct OpenPgpKeyFacts {
    QString Fingerprint;   // of the primary key: the firm's identity, 40 hexadecimal digits
    QString UserId;        // the first user ID, such as "Valdor zamówienia <zamowienia@…>"
    QDateTime Expires;     // when it stops taking messages (the primary key's or its last encryption
                           // subkey's expiry, whichever comes first), UTC; invalid: never
    QString Unusable;      // empty when it can encrypt now; otherwise why not, in Polish
};

// Every key in `keys` (ASCII-armoured or binary), in their order; empty when it holds none.
// Throws OpenPgpError only when the engine itself fails.
QList<OpenPgpKeyFacts> ReadKeys(const QByteArray &keys);

// The key `fingerprint` of `base` with what `update` adds to it, as GnuPG merges two copies of
// one key: only signatures made by that primary key count (a later expiry, a new subkey, a
// revocation), and other keys in `update` are left out. ASCII-armoured, that key alone; empty
// when `base` does not hold it. Throws OpenPgpError only when the engine itself fails.
QByteArray MergeKey(const QByteArray &base, const QByteArray &update, const QString &fingerprint);

// `plain` encrypted to the one public key in `armouredKey`, trusted for this use alone, as an
// ASCII-armoured OpenPGP message. Throws OpenPgpError when the key cannot be read or used now
// (expired, revoked, no encryption subkey) or the engine fails.
QByteArray EncryptToKey(const QByteArray &armouredKey, const QByteArray &plain);
