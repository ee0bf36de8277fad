/*
 * Composes the text of an order file from the order values and the settings. ComposeOrderLines
 * first makes a copy whose texts hold no line breaks, then passes one list through the five add
 * functions, whose call order is the layout of the file. ReadOrderFile expects the same labels in
 * the same order and composes the lines again as its check, so a changed label or line here needs
 * the same change in orderread.cpp, and files saved earlier then no longer read back.
 * DomainAddress serves both directions: it writes the address and lets the reader recognise its
 * kind.
 */
#include "core/ordertext.h"

#include "core/prices.h"

namespace {

QString tr8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// An empty field still gets its line, with nothing after the label, so this section has seven
// lines for any order.
void addCustomer(QStringList &lines, const OrderValues &o)
{
    lines << tr8("Imię: ") + o.firstName
          << QStringLiteral("Nazwisko: ") + o.surname
          << QStringLiteral("Ulica: ") + o.street
          << QStringLiteral("Miasto: ") + o.city
          << QStringLiteral("Telefon: ") + o.phone
          << QStringLiteral("e-mail: ") + o.email
          << QString();
}

void addCompany(QStringList &lines, const OrderValues &o)
{
    lines << QStringLiteral("Dane firmy:")
          << QStringLiteral("Nazwa firmy: ") + o.companyName
          << QStringLiteral("Ulica: ") + o.companyStreet
          << QStringLiteral("Miasto: ") + o.companyCity
          << QStringLiteral("Telefon: ") + o.companyPhone;
    // REGON and NIP go into the file only for a VAT bill; what was typed there for another kind is
    // left out and cannot be read back.
    if (o.billKind == kBillVat) {
        lines << QStringLiteral("Rodzaj rachunku: Faktura VAT")
              << QStringLiteral("REGON: ") + o.regon
              << QStringLiteral("NIP: ") + o.nip;
    } else {
        // Any other kind, and none chosen, is the simplified bill.
        lines << QStringLiteral("Rodzaj rachunku: Rachunek uproszczony");
    }
    // The file says "faktury VAT" where the check box says "rachunku VAT".
    lines << (o.consent ? tr8("Wyrażam zgodę na wystawienie faktury VAT bez podpisu odbiorcy.")
                        : tr8("Nie wyrażam zgody na wystawienie faktury VAT bez podpisu odbiorcy."))
          << QString();
}

// Rows are written by package alone, empty or hidden ones too.
void addMailboxes(QStringList &lines, const OrderValues &o, int count)
{
    // `count` must not exceed 5, the size of the mailbox arrays. For package index 1 it is 3: rows
    // 1 to 3 are written even when empty, and text in rows 4 and 5 is left out.
    for (int k = 0; k < count; ++k)
        lines << QString::number(k + 1) + QStringLiteral(" e-mail: ") + o.mailboxUser[k] + tr8(" Hasło: ")
                     + o.mailboxPassword[k];
}

void addPackage(QStringList &lines, const OrderValues &o, const Settings &s)
{
    lines << tr8("Specyfikacja zamówienia:");
    const std::optional<int> rows = MailboxRows(o.package);
    // With no package chosen the section ends at its heading, and the extras follow directly. The
    // reader tells this case by the absence of the package line.
    if (!rows)
        return;
    // The index counts from 0 and the name from 1: index 0 is "Pakiet 1".
    lines << QStringLiteral("Rodzaj pakietu: Pakiet ") + QString::number(o.package + 1);
    switch (o.package) {
    case kPackageMaxi:
        // The maxi package always lives on the first hosting domain, whatever ComboBox2 shows.
        lines << QStringLiteral("Adres www: www.") + s.HostingDomainA + QLatin1Char('/') + o.addressName;
        break;
    // The mini package has no address lines; its one mailbox row follows the package line.
    case kPackageMini:
        break;
    // Package indexes 0 to 2. With no domain kind chosen the label stands with nothing after it,
    // which the reader takes as -1.
    default:
        lines << tr8("Nazwa użytkownika/firmy: ") + o.addressName
              << QStringLiteral("Rodzaj domeny: ") + DomainAddress(o.domainKind, o.addressName, o.domainCity, s);
        break;
    }
    addMailboxes(lines, o, *rows);
}

void addExtras(QStringList &lines, const OrderValues &o)
{
    // The amounts go in as typed. A text that OrderPricesOf counts as 0 units still stands here.
    lines << tr8("Pojemność dla serwera FTP: ") + o.extraFtp
          << tr8("Statystyka wejść na strony: ") + (o.statistics ? QStringLiteral("TAK") : QStringLiteral("NIE"))
          << tr8("Dodatkowa ilość kont e-mail: ") + o.extraMailboxes
          << tr8("Dodatkowa pojemność dla serwera WWW: ") + o.extraWww;
    // The other service is negotiated by telephone, but the firm has to know it was asked for.
    if (!o.otherService.isEmpty())
        lines << tr8("Inne usługi: ") + o.otherService;
    lines << QString();
}

void addFooter(QStringList &lines, const Settings &s)
{
    // The footer holds no order values, only fixed text and settings. The reader compares it line
    // by line, so after a change of ContactEmail or of the postal address, files with the earlier
    // footer are refused.
    lines << QStringLiteral("* ").repeated(29)
          << tr8("Powyższy formularz należy wysłać za pomocą poczty elektronicznej")
          << QStringLiteral("na adres ") + s.ContactEmail + tr8(" lub za pomocą zwykłej poczty na adres:");
    // value() gives an empty text for a missing entry, so the footer keeps its three address lines
    // however few the settings hold.
    for (int i = 0; i < 3; ++i)
        lines << s.ContactPostalAddress.value(i);
    lines << QString()
          << QStringLiteral("U W A G A!!!")
          << tr8("Powyższy adres nie jest jednoznaczny z adresem lokalizacji serwera")
          << QString()
          << QStringLiteral("--- END OF MESSAGE ---");
}

// The order with every text on one line: a pasted "Jan" CR LF "Rodzaj rachunku: ..." must not
// forge a line of the file that the firm reads as the customer's choice.
OrderValues withTextsOnOneLine(OrderValues o)
{
    // The parameter is a copy, so the caller's values stay as typed. Each text of OrderValues has
    // to be covered here or in the two loops below; one left out could still bring a line break
    // into the file.
    for (QString *text : {&o.firstName, &o.surname, &o.street, &o.city, &o.phone, &o.email, &o.companyName,
                          &o.companyStreet, &o.companyCity, &o.companyPhone, &o.regon, &o.nip, &o.addressName,
                          &o.domainCity, &o.extraFtp, &o.extraMailboxes, &o.extraWww, &o.otherService})
        *text = SingleLineText(*text);
    for (QString &text : o.mailboxUser)
        text = SingleLineText(text);
    for (QString &text : o.mailboxPassword)
        text = SingleLineText(text);
    return o;
}

} // namespace

QString SingleLineText(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only a CR directly before an LF is dropped. "a" CR LF "b" becomes "a b", while LF CR
        // gives two blanks. A cleaned text comes through a second pass unchanged, which the
        // reader's comparison relies on.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the LF of the pair gives the one blank
        line += c == u'\r' || c == u'\n' || c == QChar(0) ? QChar(u' ') : c;
    }
    return line;
}

QString DomainAddress(int domainKind, const QString &name, const QString &city, const Settings &s)
{
    const QString www = QStringLiteral("www.");
    switch (domainKind) {
    case kDomainPl: return www + name + QStringLiteral(".pl");
    case kDomainComPl: return www + name + QStringLiteral(".com.pl");
    case kDomainCity: return www + name + QLatin1Char('.') + city + QStringLiteral(".pl");
    case kDomainSubA: return www + name + QLatin1Char('.') + s.HostingDomainA;
    case kDomainSubB: return www + name + QLatin1Char('.') + s.HostingDomainB;
    case kDomainSubRegional: return www + name + QLatin1Char('.') + s.RegionalDomain;
    case kDomainFolderA: return www + s.HostingDomainA + QLatin1Char('/') + name;
    case kDomainFolderB: return www + s.HostingDomainB + QLatin1Char('/') + name;
    default: return QString();
    }
}

QStringList ComposeOrderLines(const OrderValues &given, const Settings &settings)
{
    // From here on only the cleaned copy may be used; a text taken from `given` would bypass the
    // line break rule.
    const OrderValues order = withTextsOnOneLine(given);
    QStringList lines;
    addCustomer(lines, order);
    addCompany(lines, order);
    addPackage(lines, order, settings);
    addExtras(lines, order);
    addFooter(lines, settings);
    return lines;
}
