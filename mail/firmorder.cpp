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

QString FirmOrderSubject(const QString &path)
{
    const QByteArray bytes = ReadOrderFileBytes(path);
    return OrderSubject(OrderNumber(QFileInfo(path).lastModified().date(), bytes), CustomerName(OrderFileLines(bytes)));
}

FirmOrderMail PrepareFirmOrderMail(const QString &path, const Settings &settings, const QString &from,
                                   const QDateTime &now)
{
    FirmOrderMail mail;
    mail.bytes = ReadOrderFileBytes(path);
    mail.lines = OrderFileLines(mail.bytes);
    mail.fileName = AttachmentName(path);
    mail.from = from;
    mail.to = settings.OrderMailbox;
    mail.key = settings.OrderOpenPgpKey;
    mail.number = OrderNumber(QFileInfo(path).lastModified().date(), mail.bytes);
    mail.fullSubject = OrderSubject(mail.number, CustomerName(mail.lines));
    mail.date = MailDate(now);
    // The number leads the identifier, which stays unique: a second send of one order is a
    // message of its own, which no mailbox may drop as a copy of the first.
    mail.messageId = MessageId(mail.number + u'.' + QUuid::createUuid().toString(QUuid::Id128),
                               messageIdDomain(settings.OrderSender));
    ComposeFirmOrderBody(mail);
    return mail;
}

void ComposeFirmOrderBody(FirmOrderMail &mail, const QString &note)
{
    const QStringList text = note.isEmpty() ? mail.lines : QStringList{note, QString()} + mail.lines;
    if (mail.key.isEmpty()) {
        const MimeEntity entity = OrderEntity(mail.number, text, mail.bytes, mail.fileName);
        mail.subject = mail.fullSubject;
        mail.contentType = entity.header.join(QStringLiteral("\r\n"));
        mail.body = entity.body;
        return;
    }
    const ProtectedHeaders inner{mail.fullSubject, mail.from, mail.to, mail.date, mail.messageId};
    const QByteArray armoured = EncryptToKey(mail.key, OrderEntity(mail.number, text, mail.bytes, mail.fileName, inner).bytes());
    const QString boundary = OrderBoundary(mail.number, QStringLiteral("encrypted"));
    mail.subject = OrderSubject(mail.number); // the customer's name stays inside
    mail.contentType = EncryptedContentType(boundary);
    mail.body = EncryptedBody(boundary, armoured);
}

FirmOrderHooks::FirmOrderHooks(TCustomSmtpClient *client, FirmOrderMail *mail) : m_client(client)
{
    if (!mail)
        return;
    m_active = true;
    m_headerReady = client->OnHeaderReady;
    m_getData = client->OnGetData;
    client->SetNotesLoginRefusal(false);
    client->OnHeaderReady = [mail, earlier = m_headerReady](TCustomSmtpClient *sender, QStringList &lines) {
        // The walk is over when the header is made: a login refused on the way is told to the
        // firm in the order's own text. The key encrypted this order a moment ago; should it fail
        // now, the body made before goes, so that the order still arrives.
        if (const QString note = sender->LoginRefusalNote(); !note.isEmpty()) {
            try {
                ComposeFirmOrderBody(*mail, note);
            } catch (const AppError &) {
            }
        }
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
    m_client->SetNotesLoginRefusal(true);
}
