/*
 * Checks an order's fields and gives the reasons, in Polish, why a field can't be accepted. Each
 * check returns a text, and an empty one means there is no problem. OrderProblems walks the table
 * from OrderFields, skips the fields its `shown` predicate rejects, sends each other value to its
 * check and collects the control's name with the reason. By default the predicate is
 * ShownByChoices, which reads the order's own choices. The simpler checks serve the larger ones:
 * HostLabelProblem, for one, judges each part of an e-mail domain.
 */
#include "core/ordercheck.h"

#include "core/prices.h"

#include <QRegularExpression>
#include <QStringView>
#include <QUrl>
#include <array>

namespace {

// RFC 1035 2.3.4: a label of a host name is at most 63 octets.
constexpr qsizetype kMaxLabel = 63;
// RFC 5321 4.5.3.1.1: the local part of an address (a mailbox name) is at most 64 octets.
constexpr qsizetype kMaxLocalPart = 64;
// A Polish telephone number has nine digits; a country or area code adds more.
constexpr int kMinPhoneDigits = 9;
// Shorter passwords are guessed in little time.
constexpr qsizetype kMinPassword = 8;

// NIP and REGON: the official weights of each digit before the check digit.
constexpr std::array<int, 9> kNipWeights{6, 5, 7, 2, 3, 4, 5, 6, 7};
// REGON 123456785: the weighted sum of the first eight digits is 192, and 192 mod 11 = 5, the last
// digit.
constexpr std::array<int, 8> kRegon9Weights{8, 9, 2, 3, 4, 5, 6, 7};
// The fifth weight is 0, so the check digit does not depend on the fifth digit.
constexpr std::array<int, 13> kRegon14Weights{2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};

QString tr8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString emptyField()
{
    return tr8("pole jest puste");
}

QString wrongCheckDigit()
{
    return tr8("błędna cyfra kontrolna");
}

// QChar::isDigit would also accept digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// True for an empty text too, so callers check the length themselves.
bool allAsciiDigits(const QString &text)
{
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// A number as typed, without the blanks and hyphens that group its digits.
QString withoutSeparators(QString text)
{
    return text.remove(u' ').remove(u'-');
}

// The weighted sum of the leading digits modulo 11, as NIP and REGON compute their check digit.
template <std::size_t N>
int weightedSumMod11(const QString &digits, const std::array<int, N> &weights)
{
    // The text must hold at least N characters, all of them digits; callers check that first. The
    // check digit stands after the weighted ones and is left out. NIP 1234563218:
    // 6+10+21+8+15+24+15+12+7 = 118, and 118 mod 11 = 8, its last digit.
    int sum = 0;
    for (std::size_t i = 0; i < N; ++i)
        sum += digits[qsizetype(i)].digitValue() * weights[i];
    return sum % 11;
}

// A dot at either end or two in a row: no mail server takes such a mailbox name.
bool hasStrayDot(const QString &name)
{
    return name.startsWith(u'.') || name.endsWith(u'.') || name.contains(QStringLiteral(".."));
}

// The characters of an address's local part besides letters and digits (RFC 5322 atext, and the
// dot between its words).
bool isLocalPartChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || QStringLiteral("!#$%&'*+-/=?^_`{|}~.").contains(c);
}

// Narrower than isLocalPartChar: a mailbox name takes only dot, underscore and hyphen besides
// letters and digits. An empty name passes here; MailboxProblemsOf deals with that case.
QString mailboxNameProblem(const QString &user)
{
    for (const QChar c : user) {
        if (!isAsciiLetterOrDigit(c) && c != u'.' && c != u'_' && c != u'-')
            return tr8("dozwolone są tylko litery bez ogonków, cyfry i znaki . _ -");
    }
    if (hasStrayDot(user))
        return tr8("kropka na początku, na końcu lub podwójna");
    if (user.size() > kMaxLocalPart)
        return tr8("za długa nazwa (najwyżej 64 znaki)");
    return {};
}

// Any of the company's own texts makes the order a company's.
bool companyGiven(const OrderValues &o)
{
    // A field of blanks alone does not count as given.
    for (const QString *text : {&o.companyName, &o.companyStreet, &o.companyCity, &o.companyPhone}) {
        if (!text->trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace

QString RequiredProblem(const QString &text)
{
    return text.trimmed().isEmpty() ? emptyField() : QString();
}

QString PostalCodeProblem(const QString &text)
{
    // The code may stand anywhere in the text, so "00-950 Warszawa" passes. The conditions on both
    // sides refuse a longer run of digits: neither "100-950" nor "00-9501" holds a postal code.
    static const QRegularExpression postalCode(QStringLiteral("(?<![0-9])[0-9]{2}-[0-9]{3}(?![0-9])"));
    if (text.trimmed().isEmpty())
        return emptyField();
    return postalCode.match(text).hasMatch() ? QString() : tr8("brak kodu pocztowego 00-000");
}

// An empty text is accepted, so a phone number is optional. Once anything but blanks is typed, the
// digits are counted: "+48 22 123 45 67" has 11, while "+" alone has none and is refused.
QString PhoneProblem(const QString &text)
{
    int digits = 0;
    for (const QChar c : text) {
        if (isAsciiDigit(c))
            ++digits;
        else if (!QStringLiteral(" +()-").contains(c))
            return tr8("dozwolone są tylko cyfry, spacje i znaki + ( ) -");
    }
    if (!text.trimmed().isEmpty() && digits < kMinPhoneDigits)
        return tr8("za mało cyfr (co najmniej 9)");
    return {};
}

// The text is not trimmed, so a blank at either end is refused as a character that does not belong
// there. The first problem found is the one returned.
QString EmailProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return emptyField();
    const qsizetype at = text.indexOf(u'@');
    // `at` is -1 without an "@" and 0 with nothing before it; the other two conditions refuse a
    // second "@" and an empty domain.
    if (at <= 0 || at != text.lastIndexOf(u'@') || at == text.size() - 1)
        return tr8("adres musi mieć postać nazwa@domena.pl");
    const QString local = text.left(at);
    const QString domain = text.mid(at + 1);
    for (const QChar c : local) {
        if (!isLocalPartChar(c))
            return tr8("niedozwolony znak przed @");
    }
    if (hasStrayDot(local))
        return tr8("kropka przed @ na początku, na końcu lub podwójna");
    if (local.size() > kMaxLocalPart)
        return tr8("za długa nazwa przed @ (najwyżej 64 znaki)");
    if (!domain.contains(u'.'))
        return tr8("domena po @ musi mieć kropkę");
    // split keeps empty pieces, so a domain with two dots in a row or a dot at either end yields
    // an empty label, which HostLabelProblem refuses.
    for (const QString &label : domain.split(u'.')) {
        if (!HostLabelProblem(label).isEmpty())
            return tr8("błędna domena po @");
    }
    return {};
}

QString NipProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return emptyField();
    // The separators go first, so that "PL 123-456-32-18" becomes "PL1234563218" and loses its
    // prefix to leave ten digits.
    QString digits = withoutSeparators(text);
    if (digits.startsWith(QLatin1String("PL"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    // Has to come before the weighted sum, which reads nine digits without checking that they are
    // there.
    if (digits.size() != 10 || !allAsciiDigits(digits))
        return tr8("NIP musi mieć 10 cyfr");
    // A remainder of 10 is no digit: no NIP is given such a number.
    if (weightedSumMod11(digits, kNipWeights) != digits.back().digitValue())
        return wrongCheckDigit();
    return {};
}

QString RegonProblem(const QString &text)
{
    const QString digits = withoutSeparators(text);
    // Unlike a NIP, a REGON may be left out; a text of only blanks and hyphens counts as empty.
    if (digits.isEmpty())
        return {};
    if (!allAsciiDigits(digits) || (digits.size() != 9 && digits.size() != 14))
        return tr8("REGON musi mieć 9 albo 14 cyfr");
    // The length picks the weights: eight digits are weighted for the short form, thirteen for the
    // long one.
    const int remainder = digits.size() == 9 ? weightedSumMod11(digits, kRegon9Weights)
                                             : weightedSumMod11(digits, kRegon14Weights);
    // A remainder of 10 stands for the check digit 0.
    if (remainder % 10 != digits.back().digitValue())
        return wrongCheckDigit();
    return {};
}

// Takes a single label, without dots. Letters outside ASCII are allowed as long as their ASCII
// form is valid and fits the limit.
QString HostLabelProblem(const QString &text)
{
    if (text.isEmpty())
        return emptyField();
    for (const QChar c : text) {
        // Marks: a Polish letter may arrive as a letter and its accent apart.
        if (!c.isLetterOrNumber() && !c.isMark() && c != u'-')
            return tr8("dozwolone są tylko litery, cyfry i myślnik");
    }
    if (text.startsWith(u'-') || text.endsWith(u'-'))
        return tr8("myślnik nie może stać na początku ani na końcu");
    // The toolkit's IDNA conversion refuses a label it cannot write, or one too long.
    const QByteArray ascii = QUrl::toAce(text);
    // The limit applies to the ASCII form, which is longer than the typed one when it holds
    // letters such as "ż", so a label of fewer than 63 typed characters may still be too long.
    if (ascii.isEmpty() || ascii.size() > kMaxLabel)
        return tr8("ponad 63 znaki w zapisie ASCII albo niedozwolony znak");
    // The converted form is checked again, as the test above let through letters and numbers of
    // any script.
    for (const char c : ascii) {
        if (!isAsciiLetterOrDigit(QLatin1Char(c)) && c != '-')
            return tr8("dozwolone są tylko litery, cyfry i myślnik");
    }
    return {};
}

// Judges the two fields as a pair: both empty means an unused mailbox and no problem, while one
// without the other is reported at the empty field.
MailboxProblems MailboxProblemsOf(const QString &user, const QString &password)
{
    MailboxProblems p;
    if (!user.isEmpty())
        p.user = mailboxNameProblem(user);
    else if (!password.isEmpty())
        p.user = tr8("brak nazwy użytkownika do hasła");

    if (password.isEmpty()) {
        if (!user.isEmpty())
            p.password = tr8("brak hasła");
    } else if (QStringView(password).toUcs4().size() < kMinPassword) {
        // The length is counted in code points, not UTF-16 units: four characters outside the
        // basic plane take eight units but count as four.
        p.password = tr8("słabe hasło: krótsze niż 8 znaków");
    } else if (password.compare(user, Qt::CaseInsensitive) == 0) {
        // Case is ignored, so "JanKowalski" is refused for the user "jankowalski".
        p.password = tr8("słabe hasło: równe nazwie użytkownika");
    }
    return p;
}

QString SenderAddressProblem(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype open = trimmed.lastIndexOf(u'<');
    if (trimmed.endsWith(u'>') && open >= 0)
        return EmailProblem(trimmed.mid(open + 1, trimmed.size() - open - 2));
    // The text goes on untrimmed, so blanks around a bare address are refused, unlike those around
    // the bracketed form.
    return EmailProblem(text);
}

const std::array<OrderFieldInfo, kOrderFields> &OrderFields()
{
    using F = OrderField;
    using S = ShownWhen;
    // The order of the rows matters twice: ShownByChoices finds a row by the numeric value of its
    // field, and OrderProblems reports problems in this order. The last number is the mailbox row,
    // counted from 1, and 0 for fields outside the mailbox rows.
    static const std::array<OrderFieldInfo, kOrderFields> fields{{
        // "Dane ogólne"
        {F::FirstName, "Edit1", "Imię", S::Always, 0},
        {F::Surname, "Edit2", "Nazwisko", S::Always, 0},
        {F::City, "Edit4", "Miasto i kod pocztowy", S::Always, 0},
        {F::Phone, "Edit5", "Telefon", S::Always, 0},
        {F::Email, "Edit6", "e-mail", S::Always, 0},
        // "Firma"
        {F::CompanyCity, "Edit39", "Miasto i kod pocztowy", S::Always, 0},
        {F::CompanyPhone, "Edit40", "Telefon", S::Always, 0},
        {F::Regon, "Edit41", "REGON", S::NotSimplifiedBill, 0},
        {F::Nip, "Edit42", "NIP", S::NotSimplifiedBill, 0},
        // "Specyfikacja zamówienia"
        {F::MailboxUser1, "Edit7", "1 e-mail: Użytkownik", S::MailboxRow, 1},
        {F::MailboxPassword1, "Edit8", "1 e-mail: Hasło", S::MailboxRow, 1},
        {F::MailboxUser2, "Edit9", "2 e-mail: Użytkownik", S::MailboxRow, 2},
        {F::MailboxPassword2, "Edit10", "2 e-mail: Hasło", S::MailboxRow, 2},
        {F::MailboxUser3, "Edit11", "3 e-mail: Użytkownik", S::MailboxRow, 3},
        {F::MailboxPassword3, "Edit12", "3 e-mail: Hasło", S::MailboxRow, 3},
        {F::MailboxUser4, "Edit13", "4 e-mail: Użytkownik", S::MailboxRow, 4},
        {F::MailboxPassword4, "Edit14", "4 e-mail: Hasło", S::MailboxRow, 4},
        {F::MailboxUser5, "Edit15", "5 e-mail: Użytkownik", S::MailboxRow, 5},
        {F::MailboxPassword5, "Edit16", "5 e-mail: Hasło", S::MailboxRow, 5},
        {F::AddressName, "Edit17", "Nazwa firmy", S::AddressName, 0},
        {F::DomainCity, "Edit18", "Miasto", S::CityDomain, 0},
    }};
    return fields;
}

bool ShownByChoices(OrderField field, const OrderValues &o)
{
    // The field's numeric value is the index, so a new field needs the same place in the
    // enumeration and in the table.
    const OrderFieldInfo &info = OrderFields()[std::size_t(field)];
    switch (info.shown) {
    case ShownWhen::Always:
        return true;
    case ShownWhen::NotSimplifiedBill:
        return o.billKind != kBillSimplified;
    case ShownWhen::MailboxRow:
        // When MailboxRows gives no count for the package, only the first row is shown.
        return info.row <= MailboxRows(o.package).value_or(1);
    case ShownWhen::AddressName:
        return o.package != kPackageMini;
    case ShownWhen::CityDomain:
        return o.domainKind == kDomainCity;
    }
    return false;
}

QList<FieldProblem> OrderProblems(const OrderValues &o)
{
    // The lambda holds `o` by reference, which is enough because it is used only during this call.
    return OrderProblems(o, [&o](OrderField field) { return ShownByChoices(field, o); });
}

// The check of each field; some look only under a choice (REGON and NIP on a VAT invoice, the
// word of the web address once a kind of domain is chosen).
QList<FieldProblem> OrderProblems(const OrderValues &o, const std::function<bool(OrderField)> &shown)
{
    QList<FieldProblem> problems;
    for (const OrderFieldInfo &info : OrderFields()) {
        // A hidden field is never reported, whatever text is still in it.
        if (!shown(info.field))
            continue;
        QString reason;
        // Used only in the mailbox cases, whose rows run from 1 to 5 and give the indexes 0 to 4.
        // For other fields the row is 0 and the result is a huge number that must not be used as
        // an index.
        const std::size_t row = std::size_t(info.row - 1);
        switch (info.field) {
        case OrderField::FirstName: reason = RequiredProblem(o.firstName); break;
        case OrderField::Surname: reason = RequiredProblem(o.surname); break;
        case OrderField::City: reason = PostalCodeProblem(o.city); break;
        case OrderField::Phone: reason = PhoneProblem(o.phone); break;
        case OrderField::Email: reason = EmailProblem(o.email); break;
        case OrderField::CompanyCity:
            // The city is itself one of the texts companyGiven looks at. A company phone alone is
            // enough to make the postal code required, while a wholly empty company part raises
            // nothing.
            if (companyGiven(o))
                reason = PostalCodeProblem(o.companyCity);
            break;
        case OrderField::CompanyPhone: reason = PhoneProblem(o.companyPhone); break;
        case OrderField::Regon:
            if (o.billKind == kBillVat)
                reason = RegonProblem(o.regon);
            break;
        case OrderField::Nip:
            if (o.billKind == kBillVat)
                reason = NipProblem(o.nip);
            break;
        case OrderField::MailboxUser1: case OrderField::MailboxUser2: case OrderField::MailboxUser3:
        case OrderField::MailboxUser4: case OrderField::MailboxUser5:
            // The user and password cases each run the check of the whole pair and take their own
            // half, so each control gets its own reason.
            reason = MailboxProblemsOf(o.mailboxUser[row], o.mailboxPassword[row]).user;
            break;
        case OrderField::MailboxPassword1: case OrderField::MailboxPassword2: case OrderField::MailboxPassword3:
        case OrderField::MailboxPassword4: case OrderField::MailboxPassword5:
            reason = MailboxProblemsOf(o.mailboxUser[row], o.mailboxPassword[row]).password;
            break;
        case OrderField::AddressName:
            // While no valid kind of domain is chosen, the field may be shown but its text is not
            // judged.
            if (o.domainKind >= 0 && o.domainKind < kDomainKinds)
                reason = HostLabelProblem(o.addressName);
            break;
        case OrderField::DomainCity: reason = HostLabelProblem(o.domainCity); break;
        }
        // At most one entry a field, under the name of its control, so that the caller can find
        // the box the reason belongs to.
        if (!reason.isEmpty())
            problems.append({QString::fromLatin1(info.control), reason});
    }
    return problems;
}
