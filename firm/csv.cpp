/*
 * Builds CSV records from texts, and the texts themselves from JSON values.
 */
#include "firm/csv.h"

#include <QJsonDocument>
#include <QJsonArray>

QString CsvCell(const QString &text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    QString cell = text;
    // The apostrophe goes in before the quoting, so it stands inside the quotes: =1+"a" becomes
    // "'=1+""a""".
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    cell.replace(u'"', QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

QByteArray CsvRecord(const QStringList &texts)
{
    QStringList cells;
    cells.reserve(texts.size());
    for (const QString &text : texts)
        cells << CsvCell(text);
    return (cells.join(u',') + QStringLiteral("\r\n")).toUtf8();
}

QString CsvText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A JSON document holds an array or an object, not a bare number, so the number is wrapped in
    // an array: 12.5 is written as [12.5], and the brackets are cut off again.
    case QJsonValue::Double: {
        // As JSON writes it: 12 and 12.5, never 1.2e+01.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    case QJsonValue::Array:
    case QJsonValue::Object: // flattened into columns of their own before this
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}
