/*
 * Parses the bytes of an order file into OrderValues and refuses a file that the writer would not
 * reproduce. strictLines turns the bytes into text lines, and one LineReader carries the position
 * through the four read functions, which must run in the order of the file's sections. Labels and
 * section layout have to match those in ordertext.cpp. At the end the values are composed into
 * lines again and compared with the file, which covers the footer and whatever the section readers
 * let through. Each failure leaves as an OrderFileFormatError with a 1-based line number.
 */
#include "core/orderread.h"

#include "core/codepage.h"
#include "core/orderfile.h"
#include "core/ordertext.h"
#include "core/prices.h"

#include <QCoreApplication>
#include <QList>

namespace {

QString tr8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The reason is filled in last, so a percent sign in it is not taken for a place marker. Being
// noreturn, it lets callers go on after a check without an else branch.
[[noreturn]] void fail(int line, const QString &reason)
{
    throw OrderFileFormatError(line, QCoreApplication::translate("OrderRead", "line %1: %2").arg(line).arg(reason));
}

QString noChoice()
{
    return QCoreApplication::translate("OrderRead", "the line names no choice of the order form");
}

// The file's lines as text, each checked to have ended with CR LF and to be code page 1250 text.
QStringList strictLines(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        fail(1, QCoreApplication::translate("OrderRead", "the file is empty"));
    // "A" CR LF "B" CR LF gives three pieces: "A" CR, "B" CR and an empty one. Each piece still
    // holds its CR, which the loop below checks and removes.
    QList<QByteArray> raw = bytes.split('\n');
    // The last piece follows the last LF: empty when the file ends with its line end.
    if (!raw.last().isEmpty())
        fail(int(raw.size()), QCoreApplication::translate("OrderRead", "the line does not end with CR LF; the file may be cut"));
    raw.removeLast();
    QStringList lines;
    lines.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray &line = raw[i];
        const int number = int(i + 1);
        // The first CR must also be the last byte, so a stray CR inside the line is refused too.
        // An empty line is a single CR and passes.
        if (!line.endsWith('\r') || line.indexOf('\r') != line.size() - 1)
            fail(number, QCoreApplication::translate("OrderRead", "the line does not end with CR LF"));
        line.chop(1);
        const QString text = FromCodePage1250(line);
        // The writer never makes a byte that the code page leaves without a character.
        if (ToCodePage1250(text) != line)
            fail(number, QCoreApplication::translate("OrderRead", "the line is not code page 1250 text"));
        lines << text;
    }
    return lines;
}

// Walks the lines from the top, one expected line at a time.
class LineReader {
public:
    explicit LineReader(const QStringList &lines) : m_lines(lines) {}

    // The 1-based number of the line to be read next. Once after() has taken a line, that line is
    // number() - 1, which is why the checks on its content subtract one.
    int number() const { return int(m_at + 1); }
    bool atEnd() const { return m_at >= m_lines.size(); }
    // Looks without moving on, for the lines that the writer may leave out.
    bool nextStartsWith(const QString &label) const { return !atEnd() && m_lines[m_at].startsWith(label); }

    // The rest of the next line after `label`.
    QString after(const QString &label)
    {
        if (atEnd())
            fail(number(), QCoreApplication::translate("OrderRead", "the file ends where \"%1\" belongs").arg(label));
        if (!m_lines[m_at].startsWith(label))
            fail(number(), QCoreApplication::translate("OrderRead", "\"%1\" expected").arg(label));
        // The position moves only when the label matched, so the failures above name the offending
        // line with number() itself. An empty label matches whatever line comes next and returns
        // it whole.
        return m_lines[m_at++].mid(label.size());
    }

    // The next line is exactly `line`.
    void expect(const QString &line)
    {
        // The line has been taken by the time its rest is tested, hence number() - 1. With an
        // empty `line` the rest is the whole line, so only an empty one passes.
        if (!after(line).isEmpty())
            fail(number() - 1, line.isEmpty() ? QCoreApplication::translate("OrderRead", "an empty line expected")
                                              : QCoreApplication::translate("OrderRead", "\"%1\" expected").arg(line));
    }

    // Which of `choices` the rest of the next line after `label` is.
    int choice(const QString &label, const QStringList &choices)
    {
        const QString rest = after(label);
        // The whole rest has to match, not just its beginning. The index goes back as the value,
        // so callers must list the choices in the order of the item constants.
        const qsizetype index = choices.indexOf(rest);
        if (index < 0)
            fail(number() - 1, noChoice());
        return int(index);
    }

private:
    // A reference, not a copy: the list must outlive the reader.
    const QStringList &m_lines;
    qsizetype m_at = 0;
};

// The kind (and city) that makes `address` of `name`; false when none does. A kind without the
// city's name comes first: its address is the same.
bool readDomain(const QString &address, const QString &name, const Settings &s, OrderValues &o)
{
    // The writer leaves nothing after the label when no kind was chosen, so domainKind keeps its
    // -1.
    if (address.isEmpty())
        return true; // no kind chosen
    for (int kind = 0; kind < kDomainKinds; ++kind) {
        // Each candidate is built with the writer's own DomainAddress. Where two kinds give the
        // same address, the lower index wins.
        if (kind != kDomainCity && DomainAddress(kind, name, QString(), s) == address) {
            o.domainKind = kind;
            return true;
        }
    }
    const QString before = DomainAddress(kDomainCity, name, QString(), s); // "www.name..pl"
    const qsizetype split = before.size() - 3;                           // before ".pl"
    if (address.size() >= before.size() && address.startsWith(before.left(split)) && address.endsWith(before.mid(split))) {
        o.domainKind = kDomainCity;
        o.domainCity = address.mid(split, address.size() - before.size());
        return true;
    }
    return false;
}

// Texts are taken as they stand, blanks included: trimming one here would make the final
// comparison fail.
void readCustomer(LineReader &r, OrderValues &o)
{
    o.firstName = r.after(tr8("Imię: "));
    o.surname = r.after(QStringLiteral("Nazwisko: "));
    o.street = r.after(QStringLiteral("Ulica: "));
    o.city = r.after(QStringLiteral("Miasto: "));
    o.phone = r.after(QStringLiteral("Telefon: "));
    o.email = r.after(QStringLiteral("e-mail: "));
    r.expect(QString());
}

void readCompany(LineReader &r, OrderValues &o)
{
    r.expect(QStringLiteral("Dane firmy:"));
    o.companyName = r.after(QStringLiteral("Nazwa firmy: "));
    o.companyStreet = r.after(QStringLiteral("Ulica: "));
    o.companyCity = r.after(QStringLiteral("Miasto: "));
    o.companyPhone = r.after(QStringLiteral("Telefon: "));
    // The position in this list is the BillItem value: 0 for the VAT bill, 1 for the simplified
    // one.
    o.billKind = r.choice(QStringLiteral("Rodzaj rachunku: "),
                          {QStringLiteral("Faktura VAT"), QStringLiteral("Rachunek uproszczony")});
    if (o.billKind == kBillVat) {
        o.regon = r.after(QStringLiteral("REGON: "));
        o.nip = r.after(QStringLiteral("NIP: "));
    }
    // There is no label, so the whole line is compared. The refusal stands first, which makes
    // index 1 the consent.
    o.consent = r.choice(QString(), {tr8("Nie wyrażam zgody na wystawienie faktury VAT bez podpisu odbiorcy."),
                                     tr8("Wyrażam zgodę na wystawienie faktury VAT bez podpisu odbiorcy.")})
                == 1;
    r.expect(QString());
}

void readPackage(LineReader &r, OrderValues &o, const Settings &s)
{
    r.expect(tr8("Specyfikacja zamówienia:"));
    const QString packageLabel = QStringLiteral("Rodzaj pakietu: ");
    // Without a package the section is its heading alone, and this line already belongs to the
    // extras.
    if (!r.nextStartsWith(packageLabel))
        return; // no package chosen
    QStringList packages;
    // The loop ends at the first index that has no mailbox rows, so the list is as long as the
    // table in prices.cpp and a position in it is the package's index.
    for (int p = 0; MailboxRows(p); ++p)
        packages << QStringLiteral("Pakiet ") + QString::number(p + 1);
    o.package = r.choice(packageLabel, packages);
    if (o.package == kPackageMaxi) {
        o.addressName = r.after(QStringLiteral("Adres www: www.") + s.HostingDomainA + QLatin1Char('/'));
    } else if (o.package != kPackageMini) {
        o.addressName = r.after(tr8("Nazwa użytkownika/firmy: "));
        const QString domainLabel = QStringLiteral("Rodzaj domeny: ");
        // The name has to be read before this line, because the kind is recognised by building
        // addresses from it.
        if (!readDomain(r.after(domainLabel), o.addressName, s, o))
            fail(r.number() - 1, noChoice());
    }
    const QString password = tr8(" Hasło: ");
    // MailboxRows holds a value here: the package came from the list above, which has only indexes
    // with rows.
    for (int k = 0; k < *MailboxRows(o.package); ++k) {
        const QString row = r.after(QString::number(k + 1) + QStringLiteral(" e-mail: "));
        // The separator begins with a blank, so "1 e-mail: jan Hasło: abc" splits into "jan" and
        // "abc". An empty user name gives position 0, which is valid.
        const qsizetype at = row.indexOf(password);
        if (at < 0)
            fail(r.number() - 1, QCoreApplication::translate("OrderRead", "\"%1\" expected").arg(password.trimmed()));
        o.mailboxUser[k] = row.left(at);
        o.mailboxPassword[k] = row.mid(at + password.size());
    }
}

void readExtras(LineReader &r, OrderValues &o)
{
    // Quantities stay text here and are not checked as numbers. The empty line after the extras is
    // left to the comparison in ReadOrderFile.
    o.extraFtp = r.after(tr8("Pojemność dla serwera FTP: "));
    o.statistics = r.choice(tr8("Statystyka wejść na strony: "), {QStringLiteral("NIE"), QStringLiteral("TAK")}) == 1;
    o.extraMailboxes = r.after(tr8("Dodatkowa ilość kont e-mail: "));
    o.extraWww = r.after(tr8("Dodatkowa pojemność dla serwera WWW: "));
    const QString otherLabel = tr8("Inne usługi: ");
    if (r.nextStartsWith(otherLabel))
        o.otherService = r.after(otherLabel);
}

} // namespace

OrderValues ReadOrderFile(const QByteArray &bytes, const Settings &settings)
{
    const QStringList lines = strictLines(bytes);
    // `lines` stays alive for the whole function, as the reader only refers to it.
    LineReader reader(lines);
    OrderValues order;
    readCustomer(reader, order);
    readCompany(reader, order);
    readPackage(reader, order, settings);
    readExtras(reader, order);

    // What follows is the footer, the settings' text alone; and every value read must write its
    // line again as it stands (a NUL, an empty "Inne usługi: ").
    const QStringList again = ComposeOrderLines(order, settings);
    // Both lists start at the file's first line, so an index here gives the file's line number
    // directly, and the first difference is the one reported.
    for (qsizetype i = 0; i < again.size(); ++i) {
        if (i >= lines.size())
            fail(int(i + 1), QCoreApplication::translate("OrderRead", "the file ends before the order's last line"));
        if (lines[i] != again[i])
            fail(int(i + 1), QCoreApplication::translate("OrderRead", "the line is not as the program writes it"));
    }
    if (lines.size() > again.size())
        fail(int(again.size() + 1), QCoreApplication::translate("OrderRead", "text after the order's last line"));
    return order;
}
