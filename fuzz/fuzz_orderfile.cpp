// The order file written from any field texts, line breaks and NULs included: every text stays in
// its own line after its label, CR LF stands only at line ends, and the file on disk reads back
// as the lines composed.

#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "fuzzcheck.h"
#include "orderinput.h"
#include "testsettings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// What stands before a field's text in a line: up to its first colon; a line without one holds
// no text of the customer and is the same for every order.
QString labelOf(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    return colon < 0 ? line : line.left(colon + 1);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    OrderValues o;
    o.billKind = int(data[0] % 3) - 1;
    o.package = int(data[1] % 6) - 1;
    o.domainKind = int(data[2] % 9) - 1;
    o.consent = data[3] & 1;
    o.statistics = data[3] & 2;
    const bool utf16 = data[3] & 4;

    // The rest: the texts.
    fillTexts(o, QByteArray(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4)), utf16);

    OrderValues empty;
    empty.billKind = o.billKind;
    empty.package = o.package;
    empty.domainKind = o.domainKind;
    empty.consent = o.consent;
    empty.statistics = o.statistics;
    empty.otherService = o.otherService.isEmpty() ? QString() : QStringLiteral("x");

    const Settings settings = testSettings();
    const QStringList lines = ComposeOrderLines(o, settings);
    const QStringList blank = ComposeOrderLines(empty, settings);
    // One line a field: the texts add no line and take none away, and each stays behind its label.
    FUZZ_CHECK(lines.size() == blank.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(lines[i].startsWith(labelOf(blank[i])));

    // CR LF only at line ends, and no NUL anywhere.
    const QByteArray bytes = OrderFileBytes(lines);
    FUZZ_CHECK(!bytes.contains('\0'));
    FUZZ_CHECK(bytes.count('\n') == lines.size());
    FUZZ_CHECK(bytes.count('\r') == lines.size());
    FUZZ_CHECK(bytes.count("\r\n") == lines.size());
    FUZZ_CHECK(bytes.endsWith("\r\n"));

    // The same file through the disk: written whole, read back line for line.
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Formularz 1.txt"));
    WriteOrderFile(path, o, settings);
    FUZZ_CHECK(fileBytes(path) == bytes);
    const QStringList back = ReadOrderFileLines(path);
    FUZZ_CHECK(back.size() == lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(back[i] == FromCodePage1250(ToCodePage1250(lines[i])));
    return 0;
}
