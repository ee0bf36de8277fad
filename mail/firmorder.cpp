#include "mail/firmorder.h"

#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "mail/openpgp.h"

#include <QSysInfo>
#include <QUuid>

namespace {

// The Message-ID's domain: the sender's, when the firm's own address sends the order.
QString messageIdDomain(const QString &sender)
{
    const qsizetype at = sender.lastIndexOf(u'@');
    return at >= 0 ? sender.mid(at + 1) : QSysInfo::machineHostName();
}

// The key a check found, or its reason as the composer's failure.
QByteArray checkedKey(const FirmKeyCheck &check)
{
    if (!check.Problem.isEmpty())
        throw OpenPgpError(check.Problem);
    return check.Key;
}

// The header's Content-Type stands in the place the plain form gives it.
constexpr int kContentTypeLine = 4;

} // namespace

OrderEncryption &Encryption()
{
    static OrderEncryption encryption = EncryptToKey;
    return encryption;
}

FirmOrderComposer::FirmOrderComposer(const OrderMailPlan &plan, const QString &fileName, const FirmKeySource &key,
                                     const QDateTime &now)
    : m_plan(plan), m_lines(OrderFileLines(plan.fileBytes)), m_fileName(fileName), m_key(key), m_encrypt(Encryption()), m_date(MailDate(now)),
      // The number leads the identifier, which stays unique: a second send of one order is a
      // message of its own, which no mailbox may drop as a copy of the first.
      m_messageId(MessageId(plan.number + u'.' + QUuid::createUuid().toString(QUuid::Id128),
                            messageIdDomain(plan.sender)))
{
    if (!m_key.EmbeddedKey.isEmpty() && !m_key.CacheFolder.isEmpty())
        m_keyCheck = StartFirmKeyCheck(m_key);
}

OutgoingMessage FirmOrderComposer::Compose(const QString &note) const
{
    const QStringList text = note.isEmpty() ? m_lines : QStringList{note, QString()} + m_lines;
    // Told in the inbox's list too: an order without login bypassed the firm's own restrictions.
    const QString unauthenticated = note.isEmpty() ? QString() : QStringLiteral(" (bez logowania)");
    QString subject = m_plan.subject + unauthenticated;
    QString contentType;
    QStringList body;
    if (m_key.EmbeddedKey.isEmpty()) {
        const MimeEntity entity = OrderEntity(m_plan.number, text, m_plan.fileBytes, m_fileName);
        contentType = entity.header.join(QStringLiteral("\r\n"));
        body = entity.body;
    } else {
        const QByteArray key = m_keyCheck.isValid() ? checkedKey(m_keyCheck.result()) : m_key.EmbeddedKey;
        const ProtectedHeaders inner{subject, m_plan.from, m_plan.mailbox, m_date, m_messageId};
        const QByteArray armoured =
            m_encrypt(key, OrderEntity(m_plan.number, text, m_plan.fileBytes, m_fileName, inner).bytes());
        const QString boundary = OrderBoundary(m_plan.number, QStringLiteral("encrypted"));
        subject = OrderSubject(m_plan.number) + unauthenticated; // the customer's name stays inside
        contentType = EncryptedContentType(boundary);
        body = EncryptedBody(boundary, armoured);
    }
    OutgoingMessage message;
    message.sender = m_plan.sender;
    message.recipients = {m_plan.mailbox};
    message.header = HeaderBlock(m_plan.from, m_plan.mailbox, subject, QString(), m_date, m_messageId);
    message.header[0] = FromLines(m_plan);
    message.header[kContentTypeLine] = contentType;
    message.body = FixedBody(body);
    return message;
}
