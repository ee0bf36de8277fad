#include "core/ordermailplan.h"

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "core/orderjson.h"
#include "core/orderread.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>

namespace {

const QString kSubject = QStringLiteral("Formularz zamówienia usługi");

// The From text: the customer's address; or, when the firm's server wants a sender of its own,
// that sender under a name that names the customer, so the firm's inbox lists orders by customer.
QString fromText(const QString &address, const QString &sender)
{
    if (sender.isEmpty())
        return address;
    return QuotedParameter(QStringLiteral("Formularz od ") + address.trimmed()) + QStringLiteral(" <%1>").arg(sender);
}

// The lines after From: the comment, whose text is not ASCII and so goes encoded; and, with a
// sender of the firm's, Reply-To, so that answers go to the customer.
QStringList fromFollowers(const Settings &settings, const QString &address)
{
    QStringList lines{QStringLiteral("Komentarz: ") + EncodeHeaderText(QStringLiteral("Formularz zamówienia"))};
    if (!settings.OrderSender.isEmpty())
        lines << QStringLiteral("Reply-To: ") + EncodeMailbox(address);
    return lines;
}

QString fromLines(const QString &from, const QStringList &followers)
{
    return (QStringList{QStringLiteral("From: ") + EncodeMailbox(from)} + followers).join(QStringLiteral("\r\n"));
}

} // namespace

OrderMailPlan PlanOrderMail(const Settings &settings, const QString &address, const QString &path)
{
    OrderMailPlan plan;
    plan.firmForm = settings.OrderReadableMail || !settings.OrderOpenPgpKey.isEmpty();
    plan.from = fromText(address, settings.OrderSender);
    plan.fromFollowers = fromFollowers(settings, address);
    plan.sender = settings.OrderSender;
    plan.mailbox = settings.OrderMailbox;
    plan.subject = kSubject;
    if (!plan.firmForm)
        return plan;
    plan.fileBytes = ReadOrderFileBytes(path);
    plan.saved = QFileInfo(path).lastModified();
    plan.number = OrderNumber(plan.saved.date(), plan.fileBytes);
    plan.subject = OrderSubject(plan.number, CustomerName(OrderFileLines(plan.fileBytes)));
    plan.address = address;
    plan.loginless = settings.OrderSmtpUser.isEmpty();
    try {
        // Quantities read as the order form reads them on this machine.
        const QString point = QLocale().decimalPoint();
        plan.data = OrderDataJson(ReadOrderFile(plan.fileBytes, settings), settings,
                                  point.isEmpty() ? QLatin1Char('.') : point.front());
    } catch (const OrderFileFormatError &) {
        // A file edited by hand still goes, as it is; the firm reads it by eye.
    }
    return plan;
}

QString OrderMailSubject(const Settings &settings, const QString &path)
{
    try {
        return PlanOrderMail(settings, QString(), path).subject;
    } catch (const AppError &) {
        return kSubject;
    }
}

QString FromLines(const OrderMailPlan &plan)
{
    return fromLines(plan.from, plan.fromFollowers);
}

QString FromLines(const Settings &settings, const QString &address)
{
    return fromLines(fromText(address, settings.OrderSender), fromFollowers(settings, address));
}

QByteArray OrderMailJson(const OrderMailPlan &plan, const QDateTime &sent)
{
    if (plan.data.isEmpty())
        return {};
    QJsonObject json{
        {QStringLiteral("schema_version"), kOrderSchemaVersion},
        {QStringLiteral("program_version"), QStringLiteral(VALDOR_PROGRAM_VERSION)},
        {QStringLiteral("order_number"), plan.number},
        {QStringLiteral("saved_at"), plan.saved.toOffsetFromUtc(plan.saved.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("sent_at"), sent.toOffsetFromUtc(sent.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("second_send"), plan.again},
        {QStringLiteral("customer_address"), plan.address},
    };
    for (auto it = plan.data.begin(); it != plan.data.end(); ++it)
        json.insert(it.key(), it.value());
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}
