#pragma once

// The order in the firm's form, made before anything is sent: the numbered subject, the order's
// text and file as one MIME entity, and, with the firm's key, that entity encrypted as PGP/MIME.
// Nothing of it is sent when it cannot be made: the order never goes out in the clear when a key
// is set.

#include "core/ordermailplan.h"
#include "core/outgoingmessage.h"
#include "mail/firmkey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// What encrypts the order: `plain` to the key in `armouredKey`, ASCII-armoured; throws an
// OpenPgpError. The engine's by default; tests put one of their own in its place. A composer
// takes the one in force when it is made.
using OrderEncryption = std::function<QByteArray(const QByteArray &armouredKey, const QByteArray &plain)>;
OrderEncryption &Encryption();

class FirmOrderComposer : public MessageComposer {
public:
    // The order of `plan` (its file read already), from the file named `fileName`, dated `now`,
    // encrypted to the firm's key of `key` (none: readable parts only). When the source names a
    // cache folder, the key's check (mail/firmkey.h) begins here, on a worker thread, so that it
    // runs while the send goes on; Compose takes its result.
    FirmOrderComposer(const OrderMailPlan &plan, const QString &fileName, const FirmKeySource &key,
                      const QDateTime &now);

    // The order's text begins with `note` when one is given, and the subject says that the
    // order came without the program's login (so it does in a build without an account), and
    // that it is a second send when the plan says so. Throws an OpenPgpError (in Polish) when it cannot
    // be encrypted.
    OutgoingMessage Compose(const QString &note) const override;

private:
    OrderMailPlan m_plan;
    QStringList m_lines;
    QByteArray m_json; // the machine-readable order, made from the file's bytes
    QString m_fileName;
    FirmKeySource m_key;
    QFuture<FirmKeyCheck> m_keyCheck; // not valid: the built-in key as it is
    OrderEncryption m_encrypt;
    QString m_date;
    QString m_messageId;
};
