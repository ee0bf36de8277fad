#include "core/ordermailplan.h"

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"

#include <QFileInfo>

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
    plan.number = OrderNumber(QFileInfo(path).lastModified().date(), plan.fileBytes);
    plan.subject = OrderSubject(plan.number, CustomerName(OrderFileLines(plan.fileBytes)));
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
