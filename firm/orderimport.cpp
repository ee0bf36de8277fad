#include "firm/orderimport.h"

#include "core/errors.h"
#include "core/orderjson.h"
#include "core/ordermail.h"
#include "core/ordermailplan.h"
#include "core/orderread.h"
#include "firm/csv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The subject of every order mail begins so ("… nr <number> – <name>", " (bez logowania)" at
// its end when the program's login was refused or there is none).
const QString kOrderSubject = QStringLiteral("Formularz zamówienia usługi");
const QString kWithoutLogin = QStringLiteral("(bez logowania)");

// An order's number: the day its file was saved, and a check of the file's bytes.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{8}-[0-9A-F]{6}$"));
    return pattern;
}

QString numberInSubject(const QString &subject)
{
    static const QRegularExpression pattern(QStringLiteral("\\bnr ([0-9]{8}-[0-9A-F]{6})\\b"));
    return pattern.match(subject).captured(1);
}

// The number of an order read from its file: the one its subject names when that number's check
// is this file's (the day it was saved is known only from there), otherwise the day it arrived.
QString fileNumber(const QByteArray &fileBytes, const MailFacts &mail)
{
    const QDateTime arrived = mail.received.isValid() ? mail.received : mail.date;
    const QString own = OrderNumber(arrived.isValid() ? arrived.date() : QDate(2000, 1, 1), fileBytes);
    for (const QString &subject : {mail.innerSubject, mail.subject}) {
        const QString named = numberInSubject(subject);
        if (!named.isEmpty() && named.section(u'-', 1) == own.section(u'-', 1))
            return named;
    }
    return own;
}

// The program names its JSON part "zamowienie-<number>.json"; other JSON is no order's.
bool isOrderJsonPart(const MessagePart &part)
{
    return part.mimeType == u"application/json" && part.fileName.startsWith(QStringLiteral("zamowienie-"))
           && part.fileName.endsWith(QStringLiteral(".json"));
}

// Every key of a JSON part with a value of its type: the part the program makes, of an empty order.
const QJsonObject &dataShape()
{
    static const QJsonObject shape = [] {
        OrderMailPlan plan;
        plan.data = OrderDataJson(OrderValues{}, Settings{}, u'.');
        return QJsonDocument::fromJson(OrderMailJson(plan, QDateTime::fromSecsSinceEpoch(0, Qt::UTC))).object();
    }();
    return shape;
}

// A value as JSON writes it, for a message.
QString jsonText(const QJsonValue &value)
{
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

[[noreturn]] void wrongValue(const QString &key)
{
    throw AppError(QStringLiteral("klucza „%1” brak albo jego wartość jest złego typu").arg(key));
}

// `value` of the shape of `shape`: the same JSON type, and, for an object, every key of the
// shape present and of its shape in turn (others are left out); a list as long as the shape's,
// each element of the shape's first. Throws AppError naming the key.
QJsonValue shaped(const QJsonValue &value, const QJsonValue &shape, const QString &key)
{
    if (value.type() != shape.type())
        wrongValue(key);
    if (shape.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonObject shapeObject = shape.toObject();
        QJsonObject kept;
        for (auto it = shapeObject.begin(); it != shapeObject.end(); ++it)
            kept.insert(it.key(), shaped(object.value(it.key()), it.value(), key.isEmpty() ? it.key() : key + u'.' + it.key()));
        return kept;
    }
    if (shape.isArray()) {
        const QJsonArray list = value.toArray();
        const QJsonArray shapeList = shape.toArray();
        if (list.size() != shapeList.size())
            wrongValue(key);
        QJsonArray kept;
        for (qsizetype i = 0; i < list.size(); ++i)
            kept.append(shaped(list[i], shapeList[0], QStringLiteral("%1[%2]").arg(key).arg(i)));
        return kept;
    }
    return value;
}

void flatten(const QJsonValue &value, const QString &key, QList<std::pair<QString, QJsonValue>> &into)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            flatten(it.value(), key.isEmpty() ? it.key() : key + u'.' + it.key(), into);
    } else if (value.isArray()) {
        const QJsonArray list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            flatten(list[i], key + u'.' + QString::number(i + 1), into);
    } else {
        into.append({key, value});
    }
}

} // namespace

ImportedOrder ReadOrderMail(const MailFacts &mail, const Settings &settings)
{
    ImportedOrder order;
    if (mail.encrypted && !mail.decryptError.isEmpty()) {
        order.kind = ImportedOrder::Unreadable;
        order.reason = QStringLiteral("nie można odszyfrować: ") + mail.decryptError;
        return order;
    }
    const bool namedOrder = mail.subject.startsWith(kOrderSubject) || mail.innerSubject.startsWith(kOrderSubject);
    order.withoutLogin = mail.subject.endsWith(kWithoutLogin) || mail.innerSubject.endsWith(kWithoutLogin);
    try {
        for (const MessagePart &part : mail.parts) {
            if (!isOrderJsonPart(part))
                continue;
            if (part.tooLarge)
                throw AppError(QStringLiteral("część JSON „%1” jest większa niż %2 KiB").arg(part.fileName).arg(kLargestJsonPartBytes / 1024));
            try {
                order.data = ReadOrderJsonPart(part.content);
            } catch (const AppError &e) {
                throw AppError(QStringLiteral("część JSON „%1”: %2").arg(part.fileName, e.message()));
            }
            order.number = order.data.value(QStringLiteral("order_number")).toString();
            order.kind = ImportedOrder::Order;
            return order;
        }
        // No JSON part: the first attached file that reads as an order file.
        QString firstProblem;
        for (const MessagePart &part : mail.parts) {
            if (part.fileName.isEmpty() || part.tooLarge || part.content.size() > kLargestOrderFileBytes)
                continue;
            try {
                const QString number = fileNumber(part.content, mail);
                order.data = OrderFileData(part.content, number, mail, settings);
                order.number = number;
                order.fromFile = true;
                order.kind = ImportedOrder::Order;
                return order;
            } catch (const AppError &e) {
                if (firstProblem.isEmpty())
                    firstProblem = QStringLiteral("załącznik „%1”: %2").arg(part.fileName, e.message());
            }
        }
        if (namedOrder)
            throw AppError(firstProblem.isEmpty() ? QStringLiteral("brak danych zamówienia i pliku zamówienia") : firstProblem);
    } catch (const AppError &e) {
        order.kind = ImportedOrder::Unreadable;
        order.reason = e.message();
    }
    return order;
}

QJsonObject ReadOrderJsonPart(const QByteArray &bytes)
{
    if (bytes.size() > kLargestJsonPartBytes)
        throw AppError(QStringLiteral("większa niż %1 KiB").arg(kLargestJsonPartBytes / 1024));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("to nie jest JSON (bajt %1: %2)").arg(error.offset).arg(error.errorString()));
    if (!document.isObject())
        throw AppError(QStringLiteral("to nie jest obiekt JSON"));
    const QJsonObject json = document.object();
    const QJsonValue version = json.value(QStringLiteral("schema_version"));
    if (version != QJsonValue(kOrderSchemaVersion))
        throw AppError(QStringLiteral("nieznana wersja schematu: %1").arg(jsonText(version)));
    const QJsonObject data = shaped(json, dataShape(), QString()).toObject();
    if (!numberPattern().match(data.value(QStringLiteral("order_number")).toString()).hasMatch())
        throw AppError(QStringLiteral("klucz „order_number” nie jest numerem zamówienia"));
    OrderValuesFromJson(data.value(QStringLiteral("order")).toObject()); // the values themselves, each item's index
    return data;
}

QJsonObject OrderFileData(const QByteArray &fileBytes, const QString &number, const MailFacts &mail, const Settings &settings)
{
    OrderMailPlan plan;
    plan.number = number;
    plan.address = mail.from;
    // Quantities as a Polish desktop writes them, with a decimal comma: the file does not say.
    plan.data = OrderDataJson(ReadOrderFile(fileBytes, settings), settings, u',');
    QJsonObject data = QJsonDocument::fromJson(OrderMailJson(plan, mail.date.isValid() ? mail.date : QDateTime())).object();
    // What only the program's own JSON part can say.
    for (const char *unknown : {"program_version", "saved_at", "second_send"})
        data.insert(QLatin1StringView(unknown), QJsonValue::Null);
    if (!mail.date.isValid())
        data.insert(QStringLiteral("sent_at"), QJsonValue::Null);
    return data;
}

bool ThroughAccount(const QString &firstReceived, const QString &login)
{
    if (login.isEmpty())
        return false;
    // Postfix writes "from HELO (NAME [ADDRESS])", the login, then "by" its own name. The HELO
    // name is the client's text: a login written in it stands before the server's own client
    // clause, so only the last such clause counts.
    static const QRegularExpression clause(QStringLiteral("\\([^\\s()]+ \\[[^\\s()\\[\\]]+\\]\\)"
                                                          "(?: \\(Authenticated sender: ([^()]*)\\))? by "));
    QString named;
    bool found = false;
    for (QRegularExpressionMatchIterator it = clause.globalMatch(firstReceived); it.hasNext();) {
        named = it.next().captured(1);
        found = true;
    }
    return found && named == login;
}

QJsonObject OrderRecord(const ImportMarks &marks, const ImportedOrder &order)
{
    QJsonObject record = order.data;
    record.insert(QStringLiteral("import"),
                  QJsonObject{{QStringLiteral("message_id"), marks.messageId},
                              {QStringLiteral("received"), marks.received.isValid()
                                                               ? QJsonValue(marks.received.toUTC().toString(Qt::ISODate))
                                                               : QJsonValue()},
                              {QStringLiteral("encrypted"), marks.encrypted},
                              {QStringLiteral("without_login"), marks.withoutLogin},
                              {QStringLiteral("through_mail_program"), marks.throughMailProgram},
                              {QStringLiteral("through_program_account"), marks.throughAccount},
                              {QStringLiteral("duplicate"), marks.duplicate}});
    return record;
}

QStringList CsvColumns()
{
    // Every column of a record made from an empty order: the importer's marks, then its data.
    ImportedOrder empty;
    empty.data = dataShape();
    QList<std::pair<QString, QJsonValue>> leaves;
    const QJsonObject record = OrderRecord(ImportMarks{}, empty);
    flatten(record.value(QStringLiteral("import")), QStringLiteral("import"), leaves);
    QJsonObject data = record;
    data.remove(QStringLiteral("import"));
    // The number first, as the firm names the order; the other keys by name.
    flatten(data.take(QStringLiteral("order_number")), QStringLiteral("order_number"), leaves);
    flatten(data, QString(), leaves);
    QStringList columns;
    for (const auto &leaf : leaves)
        columns << leaf.first;
    return columns;
}

QStringList CsvTexts(const QJsonObject &record, const QStringList &columns)
{
    QList<std::pair<QString, QJsonValue>> leaves;
    flatten(record, QString(), leaves);
    QHash<QString, QJsonValue> byColumn(leaves.begin(), leaves.end());
    QStringList texts;
    for (const QString &column : columns)
        texts << CsvText(byColumn.value(column));
    return texts;
}
