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
constexpr std::array<int, 8> kRegon9Weights{8, 9, 2, 3, 4, 5, 6, 7};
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

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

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
    static const QRegularExpression postalCode(QStringLiteral("(?<![0-9])[0-9]{2}-[0-9]{3}(?![0-9])"));
    if (text.trimmed().isEmpty())
        return emptyField();
    return postalCode.match(text).hasMatch() ? QString() : tr8("brak kodu pocztowego 00-000");
}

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

QString EmailProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return emptyField();
    const qsizetype at = text.indexOf(u'@');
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
    QString digits = withoutSeparators(text);
    if (digits.startsWith(QLatin1String("PL"), Qt::CaseInsensitive))
        digits.remove(0, 2);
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
    if (digits.isEmpty())
        return {};
    if (!allAsciiDigits(digits) || (digits.size() != 9 && digits.size() != 14))
        return tr8("REGON musi mieć 9 albo 14 cyfr");
    const int remainder = digits.size() == 9 ? weightedSumMod11(digits, kRegon9Weights)
                                             : weightedSumMod11(digits, kRegon14Weights);
    // A remainder of 10 stands for the check digit 0.
    if (remainder % 10 != digits.back().digitValue())
        return wrongCheckDigit();
    return {};
}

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
    if (ascii.isEmpty() || ascii.size() > kMaxLabel)
        return tr8("ponad 63 znaki w zapisie ASCII albo niedozwolony znak");
    for (const char c : ascii) {
        if (!isAsciiLetterOrDigit(QLatin1Char(c)) && c != '-')
            return tr8("dozwolone są tylko litery, cyfry i myślnik");
    }
    return {};
}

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
        p.password = tr8("słabe hasło: krótsze niż 8 znaków");
    } else if (password.compare(user, Qt::CaseInsensitive) == 0) {
        p.password = tr8("słabe hasło: równe nazwie użytkownika");
    }
    return p;
}

QList<FieldProblem> OrderProblems(const OrderValues &o)
{
    QList<FieldProblem> problems;
    const auto add = [&problems](const char *field, const QString &reason) {
        if (!reason.isEmpty())
            problems.append({QString::fromLatin1(field), reason});
    };
    // "Dane ogólne"
    add("Edit1", RequiredProblem(o.firstName));
    add("Edit2", RequiredProblem(o.surname));
    add("Edit4", PostalCodeProblem(o.city));
    add("Edit5", PhoneProblem(o.phone));
    add("Edit6", EmailProblem(o.email));
    // "Firma"
    if (companyGiven(o))
        add("Edit39", PostalCodeProblem(o.companyCity));
    add("Edit40", PhoneProblem(o.companyPhone));
    if (o.billKind == kBillVat) {
        add("Edit41", RegonProblem(o.regon));
        add("Edit42", NipProblem(o.nip));
    }
    // "Specyfikacja zamówienia": the mailbox rows shown (the first one while no package is
    // chosen), then the words of the web address that the kind of domain shows.
    constexpr std::array<const char *, 5> users{"Edit7", "Edit9", "Edit11", "Edit13", "Edit15"};
    constexpr std::array<const char *, 5> passwords{"Edit8", "Edit10", "Edit12", "Edit14", "Edit16"};
    const int rows = MailboxRows(o.package).value_or(1);
    for (int k = 0; k < rows; ++k) {
        const std::size_t row = std::size_t(k);
        const MailboxProblems mailbox = MailboxProblemsOf(o.mailboxUser[row], o.mailboxPassword[row]);
        add(users[row], mailbox.user);
        add(passwords[row], mailbox.password);
    }
    if (o.domainKind >= 0 && o.domainKind < kDomainKinds && o.package != kPackageMini)
        add("Edit17", HostLabelProblem(o.addressName));
    if (o.domainKind == kDomainCity)
        add("Edit18", HostLabelProblem(o.domainCity));
    return problems;
}
