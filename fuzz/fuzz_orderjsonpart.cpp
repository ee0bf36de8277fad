// The JSON part of an order mail, as anyone may send it to the order mailbox: the importer
// either refuses it with a reason or takes exactly the schema's keys, each of its type, and what
// it takes makes one CSV record of the importer's columns and reads back as itself.

#include "core/errors.h"
#include "firm/csv.h"
#include "firm/orderimport.h"
#include "fuzzcheck.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonObject read;
    try {
        read = ReadOrderJsonPart(bytes);
    } catch (const AppError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    // Taken again as it was taken: nothing of it depends on what was left out.
    FUZZ_CHECK(ReadOrderJsonPart(QJsonDocument(read).toJson(QJsonDocument::Compact)) == read);
    // Every column of the CSV filled from it, and nothing beyond them.
    static const QStringList columns = CsvColumns();
    ImportedOrder order;
    order.kind = ImportedOrder::Order;
    order.data = read;
    const QStringList texts = CsvTexts(OrderRecord(ImportMarks{}, order), columns);
    FUZZ_CHECK(texts.size() == columns.size());
    const QByteArray record = CsvRecord(texts);
    FUZZ_CHECK(record.endsWith("\r\n"));
    // A cell never begins with what a spreadsheet would run.
    for (const QString &text : texts)
        FUZZ_CHECK(!CsvCell(text).startsWith(QStringLiteral("\"=")) && !CsvCell(text).startsWith(QStringLiteral("\"+"))
                   && !CsvCell(text).startsWith(QStringLiteral("\"-")) && !CsvCell(text).startsWith(QStringLiteral("\"@")));
    return 0;
}
