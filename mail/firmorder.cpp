#include "mail/firmorder.h"

#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "mail/openpgp.h"

#include <QUuid>

namespace {

// The key a check found, or its reason as the composer's failure.
QByteArray checkedKey(const FirmKeyCheck &check)
{
    if (!check.Problem.isEmpty())
        throw OpenPgpError(check.Problem);
    return check.Key;
}

} // namespace

OrderEncryption &Encryption()
{
    static OrderEncryption encryption = EncryptToKey;
    return encryption;
}

FirmOrderComposer::FirmOrderComposer(const OrderMailPlan &plan, const QString &fileName, const FirmKeySource &key,
                                     const QDateTime &now)
    : m_plan(plan), m_lines(OrderFileLines(plan.fileBytes)), m_json(OrderMailJson(plan, now)), m_fileName(fileName), m_key(key),
      m_encrypt(Encryption()), m_date(MailDate(now)),
      // The number leads the identifier, which stays unique: a second send of one order is a
      // message of its own, which no mailbox may drop as a copy of the first.
      m_messageId(MessageId(plan.number + u'.' + QUuid::createUuid().toString(QUuid::Id128),
                            MessageIdDomain(plan.sender)))
{
    if (!m_key.EmbeddedKey.isEmpty() && !m_key.CacheFolder.isEmpty())
        m_keyCheck = StartFirmKeyCheck(m_key);
}

OutgoingMessage FirmOrderComposer::Compose(const QString &note) const
{
    const QStringList text = note.isEmpty() ? m_lines : QStringList{note, QString()} + m_lines;
    // Told in the inbox's list too: an order without login bypassed the firm's own restrictions,
    // and a second send of one file is no new order.
    const QString marks = QString(m_plan.again ? QStringLiteral(" (ponownie)") : QString())
                          + (note.isEmpty() && !m_plan.loginless ? QString() : QStringLiteral(" (bez logowania)"));
    QString subject = m_plan.subject + marks;
    QString contentType;
    QStringList body;
    if (m_key.EmbeddedKey.isEmpty()) {
        const MimeEntity entity = OrderEntity(m_plan.number, text, m_plan.fileBytes, m_fileName, {}, m_json);
        contentType = entity.header.join(QStringLiteral("\r\n"));
        body = entity.body;
    } else {
        const QByteArray key = m_keyCheck.isValid() ? checkedKey(m_keyCheck.result()) : m_key.EmbeddedKey;
        const ProtectedHeaders inner{subject, m_plan.from, m_plan.mailbox, m_date, m_messageId};
        const QByteArray armoured =
            m_encrypt(key, OrderEntity(m_plan.number, text, m_plan.fileBytes, m_fileName, inner, m_json).bytes());
        const QString boundary = OrderBoundary(m_plan.number, QStringLiteral("encrypted"));
        subject = OrderSubject(m_plan.number) + marks; // the customer's name stays inside
        contentType = EncryptedContentType(boundary);
        body = EncryptedBody(boundary, armoured);
    }
    OutgoingMessage message;
    message.sender = m_plan.sender;
    message.recipients = {m_plan.mailbox};
    message.header = HeaderBlock(m_plan.from, m_plan.mailbox, subject, QString(), m_date, m_messageId);
    SetHeaderField(message.header, FromLines(m_plan));
    SetHeaderField(message.header, contentType);
    message.body = FixedBody(body);
    return message;
}
