#pragma once

// The order in the firm's form, made before anything is sent: the numbered subject, the order's
// text and file as one MIME entity, and, with the firm's key, that entity encrypted as PGP/MIME.
// Nothing of it is sent when it cannot be made: the order never goes out in the clear when a key
// is set.

#include "core/ordermailplan.h"
#include "core/outgoingmessage.h"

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
    // The order of `plan` (its file read already), from the file named `fileName`, to the firm's
    // `key` (empty: readable parts only), dated `now`; the Message-ID on `sender`'s domain.
    FirmOrderComposer(const OrderMailPlan &plan, const QString &fileName, const QByteArray &key, const QDateTime &now);

    // The order's text begins with `note` when one is given. Throws an OpenPgpError (in Polish)
    // when it cannot be encrypted.
    OutgoingMessage Compose(const QString &note) const override;

private:
    OrderMailPlan m_plan;
    QStringList m_lines;
    QString m_fileName;
    QByteArray m_key;
    OrderEncryption m_encrypt;
    QString m_date;
    QString m_messageId;
};
