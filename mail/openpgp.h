#pragma once

// Encryption of an order to the firm's OpenPGP key, through GnuPG's library (GPGME). The key is
// read into a GnuPG home of the program's own, made for the one message and removed after it:
// the customer's own keys and settings are never read or changed, and no agent is needed.

#include "core/errors.h"

#include <QByteArray>

// Raised when the order cannot be encrypted; its message says why in Polish, for the customer.
class OpenPgpError : public AppError {
public:
    using AppError::AppError;
};

// `plain` encrypted to the one public key in `armouredKey`, trusted for this use alone, as an
// ASCII-armoured OpenPGP message. Throws OpenPgpError when the key cannot be read or used now
// (expired, revoked, no encryption subkey) or the engine fails.
QByteArray EncryptToKey(const QByteArray &armouredKey, const QByteArray &plain);
