#pragma once

// A received message read with GMime (mailfacts.h says what of it). PGP/MIME (RFC 3156) is
// decrypted through GPGME with the user's own GnuPG home and agent, as gpg does.

#include "firm/mailfacts.h"

// Raised when the bytes are no message at all (GMime finds no header).
struct MailReadError {
    QString reason;
};

// Makes GMime ready once, with OpenPGP through GPGME.
void StartMailReading();

// The message of `bytes`, at most kLargestMessageBytes. Throws MailReadError.
MailFacts ReadMail(const QByteArray &bytes);
