#include "mail/firmorder.h"

#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "mail/openpgp.h"
#include "mail/smtpclient.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

namespace {

// The Message-ID's domain: the sender's, when the firm's own address sends the order.
QString messageIdDomain(const QString &sender)
{
    const qsizetype at = sender.lastIndexOf(u'@');
    return at >= 0 ? sender.mid(at + 1) : QSysInfo::machineHostName();
}

bool startsWithField(const QString &line, QLatin1String field)
{
    return line.startsWith(field, Qt::CaseInsensitive);
}

} // namespace

bool WantsFirmOrderMail(const Settings &settings)
{
    return settings.OrderReadableMail || !settings.OrderOpenPgpKey.isEmpty();
}

FirmOrderMail PrepareFirmOrderMail(const QString &path, const Settings &settings, const QString &from,
                                   const QDateTime &now)
{
    const QByteArray bytes = ReadOrderFileBytes(path);
    const QStringList lines = OrderFileLines(bytes);
    FirmOrderMail mail;
    mail.number = OrderNumber(QFileInfo(path).lastModified().date(), bytes);
    const QString fullSubject = OrderSubject(mail.number, CustomerName(lines));
    mail.date = MailDate(now);
    // The number leads the identifier, which stays unique: a second send of one order is a
    // message of its own, which no mailbox may drop as a copy of the first.
    mail.messageId = MessageId(mail.number + u'.' + QUuid::createUuid().toString(QUuid::Id128),
                               messageIdDomain(settings.OrderSender));
    const QString fileName = AttachmentName(path);
    if (settings.OrderOpenPgpKey.isEmpty()) {
        const MimeEntity entity = OrderEntity(mail.number, lines, bytes, fileName);
        mail.subject = fullSubject;
        mail.contentType = entity.header.join(QStringLiteral("\r\n"));
        mail.body = entity.body;
        return mail;
    }
    const ProtectedHeaders inner{fullSubject, from, settings.OrderMailbox, mail.date, mail.messageId};
    const QByteArray armoured = EncryptToKey(settings.OrderOpenPgpKey, OrderEntity(mail.number, lines, bytes, fileName, inner).bytes());
    const QString boundary = OrderBoundary(mail.number, QStringLiteral("encrypted"));
    mail.subject = OrderSubject(mail.number); // the customer's name stays inside
    mail.contentType = EncryptedContentType(boundary);
    mail.body = EncryptedBody(boundary, armoured);
    mail.encrypted = true;
    return mail;
}

FirmOrderHooks::FirmOrderHooks(TCustomSmtpClient *client, const FirmOrderMail *mail) : m_client(client)
{
    if (!mail)
        return;
    m_active = true;
    m_headerReady = client->OnHeaderReady;
    m_getData = client->OnGetData;
    client->OnHeaderReady = [mail, earlier = m_headerReady](TCustomSmtpClient *sender, QStringList &lines) {
        for (QString &line : lines) {
            if (startsWithField(line, QLatin1String("Content-Type:")))
                line = mail->contentType;
            else if (startsWithField(line, QLatin1String("Date:")))
                line = QStringLiteral("Date: ") + mail->date;
            else if (startsWithField(line, QLatin1String("Message-ID:")))
                line = QStringLiteral("Message-ID: ") + mail->messageId;
        }
        if (earlier)
            earlier(sender, lines);
    };
    client->OnGetData = [mail](TCustomSmtpClient *, int lineNum, QString &msgLine, int, bool &more) {
        more = lineNum >= 1 && lineNum <= mail->body.size();
        if (more)
            msgLine = mail->body[lineNum - 1];
    };
}

FirmOrderHooks::~FirmOrderHooks()
{
    if (!m_active)
        return;
    m_client->OnHeaderReady = m_headerReady;
    m_client->OnGetData = m_getData;
}
