/*
 * Checks the rules for an order form: single texts first, then a whole OrderValues. A single check
 * returns the reason for a refusal in Polish, or an empty string when the text is fine.
 * OrderProblems() gives a list of problems, each with a field name and a reason, for the fields
 * that the chosen package, domain and bill bring into play. The tables of texts share
 * addTextColumns() and checkRow(), while the whole-order tests start from validOrder() and spoil a
 * few values at a time.
 */
#include "core/ordercheck.h"
#include "coretest.h"

#include <QTest>

// Lets an OrderValues be stored as a column of a test table and fetched back in wholeOrder().
Q_DECLARE_METATYPE(OrderValues)

namespace {

// Plain ASCII, so it can stay a C string and turn into a QString when it is put into a row.
const char *const kEmpty = "pole jest puste";

// The full order with passwords that pass: nothing in it is a typing mistake.
OrderValues validOrder()
{
    // Each call builds a new order, so a test can spoil its copy without touching the next one.
    // Only the passwords are replaced, one for each of the five mailbox rows; the rest comes from
    // fullOrder(), whose own passwords are too weak to pass.
    OrderValues o = fullOrder();
    o.mailboxPassword = {u("ąę1-długie"), u("tajne-hasło"), u(""), u("sekretne"), u("")};
    return o;
}

// Each check by a table of texts and the reason it gives ("" for fine).
void addTextColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
}

// QFETCH reads the row that Qt Test is running, so it works in this helper too. The table must
// come from addTextColumns(), because the columns are looked up by name and type.
void checkRow(QString (*check)(const QString &))
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QCOMPARE(check(text), reason);
}

} // namespace

class TestOrderCheck : public QObject {
    Q_OBJECT
private slots:
    void required_data()
    {
        addTextColumns();
        QTest::newRow("typed") << "Jan" << "";
        QTest::newRow("with blanks and Polish letters") << u(" Żaneta ") << "";
        QTest::newRow("empty") << "" << kEmpty;
        // Blanks alone count as nothing typed, while blanks around real text, as in the row for
        // "Żaneta", do no harm.
        QTest::newRow("blanks alone") << "   " << kEmpty;
    }
    void required() { checkRow(RequiredProblem); }

    // The code is looked for anywhere in the text, because the town may stand before or after it.
    void postalCode_data()
    {
        addTextColumns();
        const QString missing = u("brak kodu pocztowego 00-000");
        QTest::newRow("code first") << u("98-300 Wieluń") << "";
        QTest::newRow("code last") << u("Wieluń, 98-300") << "";
        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("town alone") << u("Wieluń") << missing;
        QTest::newRow("no hyphen") << u("98300 Wieluń") << missing;
        // The sign here is the longer dash U+2013, which looks much like a hyphen but isn't
        // accepted as one.
        QTest::newRow("dash for hyphen") << u("98–300 Wieluń") << missing;
        // "98-300" is contained in this text, and also in the next row's. A code counts only when
        // no further digit touches it, so a plain search for the pattern isn't enough.
        QTest::newRow("four digits after") << u("98-3000 Wieluń") << missing;
        QTest::newRow("three digits before") << u("198-300 Wieluń") << missing;
    }
    void postalCode() { checkRow(PostalCodeProblem); }

    // Digits are counted without the signs between them: "+48 (43) 843-21-00" has 11 and passes,
    // "843 21 00" has 7 and fails. An empty text is fine, as the number is optional.
    void phone_data()
    {
        addTextColumns();
        const QString chars = u("dozwolone są tylko cyfry, spacje i znaki + ( ) -");
        const QString few = u("za mało cyfr (co najmniej 9)");
        QTest::newRow("empty: the firm answers by e-mail") << "" << "";
        QTest::newRow("nine digits") << "438 432 100" << "";
        QTest::newRow("country and area code") << "+48 (43) 843-21-00" << "";
        QTest::newRow("the firm's own notation") << "(0-43) 843 21 00" << "";
        QTest::newRow("seven digits") << "843 21 00" << few;
        QTest::newRow("no digit") << "+ ( )" << few;
        // There are nine digits here, so the slash alone is the reason. A sign that isn't allowed
        // is reported in place of the count.
        QTest::newRow("slash") << "43/843 21 00" << chars;
        QTest::newRow("words") << "tel. 438432100" << chars;
    }
    void phone() { checkRow(PhoneProblem); }

    // An address can break several rules, but one reason comes back. The general form is judged
    // first, with exactly one "@" and text on both sides, and then the parts.
    void email_data()
    {
        addTextColumns();
        const QString form = u("adres musi mieć postać nazwa@domena.pl");
        const QString localChar = u("niedozwolony znak przed @");
        const QString localDot = u("kropka przed @ na początku, na końcu lub podwójna");
        const QString domain = u("błędna domena po @");
        QTest::newRow("plain") << "jan@example.pl" << "";
        QTest::newRow("dots and plus") << "jan.kowalski+zamowienie@poczta.example.com.pl" << "";
        // Polish letters are allowed after the "@" but not before it, as the row for "jań" shows.
        QTest::newRow("Polish letters in the domain") << u("jan@piekarnia-źródło.pl") << "";
        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("no @") << "jan.example.pl" << form;
        QTest::newRow("nothing before @") << "@example.pl" << form;
        QTest::newRow("nothing after @") << "jan@" << form;
        QTest::newRow("two addresses") << "jan@example.pl, ewa@example.pl" << form;
        // There is only one "@" here, so the form passes and the part before it, "Jan <jan", fails
        // on its blank and bracket. The send window does accept this notation, see
        // senderAddress().
        QTest::newRow("name and address") << "Jan <jan@example.pl>" << localChar;
        QTest::newRow("blank inside") << "jan kowalski@example.pl" << localChar;
        // Nothing is trimmed: a blank in front is blamed on the name, and one at the end, in the
        // last row, on the domain.
        QTest::newRow("blank before") << " jan@example.pl" << localChar;
        QTest::newRow("Polish letter before @") << u("jań@example.pl") << localChar;
        QTest::newRow("dot first") << ".jan@example.pl" << localDot;
        QTest::newRow("two dots") << "jan..k@example.pl" << localDot;
        QTest::newRow("65 characters before @") << QString(65, u'j') + "@example.pl"
                                                << u("za długa nazwa przed @ (najwyżej 64 znaki)");
        QTest::newRow("64 characters before @") << QString(64, u'j') + "@example.pl" << "";
        QTest::newRow("no dot in the domain") << "jan@example" << u("domena po @ musi mieć kropkę");
        QTest::newRow("empty domain word") << "jan@example..pl" << domain;
        QTest::newRow("hyphen first in the domain") << "jan@-example.pl" << domain;
        QTest::newRow("underscore in the domain") << "jan@exa_mple.pl" << domain;
        QTest::newRow("blank after") << "jan@example.pl " << domain;
    }
    void email() { checkRow(EmailProblem); }

    // The send window's address: the e-mail check, alone or inside "Name <address>".
    void senderAddress_data()
    {
        addTextColumns();
        QTest::newRow("address") << "jan@example.pl" << "";
        // The blank in front is harmless here, as only the text between the brackets is checked as
        // an address. Without brackets the same blank is refused, as the last row shows.
        QTest::newRow("name and address") << u(" Józef Kowalski <jozef@example.pl>") << "";
        QTest::newRow("no domain") << "malgorzata" << u("adres musi mieć postać nazwa@domena.pl");
        QTest::newRow("name with an address without a dot") << "Jan <jan@example>" << u("domena po @ musi mieć kropkę");
        // The brackets are there, so the empty text between them is judged, and not "Jan" as an
        // address.
        QTest::newRow("name with nothing inside") << "Jan <>" << kEmpty;
        QTest::newRow("blanks alone") << "   " << kEmpty;
        QTest::newRow("blank before the address alone") << " jan@example.pl" << u("niedozwolony znak przed @");
    }
    void senderAddress() { checkRow(SenderAddressProblem); }

    // The first nine digits are multiplied by 6, 5, 7, 2, 3, 4, 5, 6, 7 and added up; the sum's
    // remainder by 11 must equal the tenth. For 123456321 the sum is 118 and the remainder 8, so
    // 1234563218 passes.
    void nip_data()
    {
        addTextColumns();
        const QString digits = u("NIP musi mieć 10 cyfr");
        const QString check = u("błędna cyfra kontrolna");
        QTest::newRow("hyphens") << "123-456-32-18" << "";
        QTest::newRow("digits alone") << "1234563218" << "";
        QTest::newRow("blanks") << "526 000 60 54" << "";
        QTest::newRow("PL in front") << "PL 5260006054" << "";
        // The sum for 123456789 is 230, which leaves 10. No single digit can match that, so the
        // number is refused whatever its last digit; taking 10 as 0 would let this one through.
        QTest::newRow("remainder 10") << "1234567890" << check;
        QTest::newRow("wrong check digit") << "123-456-32-19" << check;
        // With 2 and 3 swapped the sum is 119 and the remainder 9, but the last digit is 8. The
        // different weights are what make a swap visible.
        QTest::newRow("digits swapped") << "123-456-23-18" << check;
        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("nine digits") << "123-456-32-1" << digits;
        QTest::newRow("eleven digits") << "12345632180" << digits;
        // Hyphens, blanks and a leading "PL" may be typed, but dots are not skipped, although ten
        // digits are there.
        QTest::newRow("dots") << "123.456.32.18" << digits;
        QTest::newRow("letter") << "123-456-32-1O" << digits;
        QTest::newRow("other country") << "DE1234563218" << digits;
    }
    void nip() { checkRow(NipProblem); }

    // Optional, unlike the NIP, so an empty text is fine. The nine-digit form uses the weights 8,
    // 9, 2, 3, 4, 5, 6, 7 and the remainder by 11: for 12345678 the sum is 192, which leaves 5,
    // hence 123456785.
    void regon_data()
    {
        addTextColumns();
        const QString digits = u("REGON musi mieć 9 albo 14 cyfr");
        const QString check = u("błędna cyfra kontrolna");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("nine digits") << "123456785" << "";
        QTest::newRow("nine, leading zeros") << "000331501" << "";
        // The sum is 1*8 + 5*7 = 43, which leaves 10. Here 10 counts as 0, the opposite of the NIP
        // rule, so the two checks can't share this step.
        QTest::newRow("nine, remainder 10 is 0") << "100000050" << "";
        // The long form has weights of its own, 2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8. The sum for
        // the first thirteen digits is 260, which leaves 7, the last digit.
        QTest::newRow("fourteen digits") << "12345678512347" << "";
        QTest::newRow("fourteen, remainder 10 is 0") << "12345678512480" << "";
        QTest::newRow("fourteen, with blanks") << "123456785 12347" << "";
        QTest::newRow("nine, wrong check digit") << "123456786" << check;
        QTest::newRow("nine, remainder 10 taken as 10") << "100000051" << check;
        QTest::newRow("fourteen, wrong check digit") << "12345678512348" << check;
        QTest::newRow("ten digits") << "1234567850" << digits;
        QTest::newRow("letter") << "12345678S" << digits;
    }
    void regon() { checkRow(RegonProblem); }

    void hostLabel_data()
    {
        addTextColumns();
        const QString chars = u("dozwolone są tylko litery, cyfry i myślnik");
        const QString hyphen = u("myślnik nie może stać na początku ani na końcu");
        const QString longer = u("ponad 63 znaki w zapisie ASCII albo niedozwolony znak");
        QTest::newRow("word") << "firma" << "";
        QTest::newRow("capitals") << "Firma" << "";
        QTest::newRow("hyphen and digits") << "piekarnia-2" << "";
        QTest::newRow("Polish letters") << u("zażółćgęśląjaźń") << "";
        // The accent is a separate character after the "n". It must be joined with its letter
        // before the letters are judged, or a correct name would be refused because of how it was
        // typed.
        QTest::newRow("accent as a mark of its own") << u("wielun\u0301") << "";
        QTest::newRow("63 characters") << QString(63, u'x') << "";
        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("64 characters") << QString(64, u'x') << longer;
        // 55 + 6 = 61 characters look short enough. In ASCII the label becomes "xn--", the 55
        // letters, a hyphen and at least one more character for each of the six Polish letters: 66
        // or more, over the limit of 63.
        QTest::newRow("61 characters, over 63 in ASCII") << QString(55, u'a') + u("żółćęą") << longer;
        QTest::newRow("hyphen first") << "-firma" << hyphen;
        QTest::newRow("hyphen last") << "firma-" << hyphen;
        QTest::newRow("a whole domain") << "firma.pl" << chars;
        QTest::newRow("underscore") << "moja_firma" << chars;
        QTest::newRow("blank") << "moja firma" << chars;
        // Domain software treats this character as a dot, so it would split the label in two. It
        // has to be refused just like "firma.pl".
        QTest::newRow("ideographic full stop") << u("firma\u3002pl") << chars;
    }
    void hostLabel() { checkRow(HostLabelProblem); }

    // One call gives two reasons, one for the name and one for the password, so each row states
    // both. A bad name doesn't stop the password from being judged, and the other way round.
    void mailbox_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("userReason");
        QTest::addColumn<QString>("passwordReason");
        const QString chars = u("dozwolone są tylko litery bez ogonków, cyfry i znaki . _ -");
        const QString dot = u("kropka na początku, na końcu lub podwójna");
        const QString shortPassword = u("słabe hasło: krótsze niż 8 znaków");
        // A row left wholly empty is simply unused; only a half-filled one is a mistake.
        QTest::newRow("empty row") << "" << "" << "" << "";
        QTest::newRow("name and password") << "biuro" << u("Tajne-Hasło1") << "" << "";
        QTest::newRow("dot, underscore, hyphen") << "jan.kowalski_2-biuro" << "dlugiehaslo" << "" << "";
        QTest::newRow("eight characters, one Polish") << "biuro" << u("hasło123") << "" << "";
        QTest::newRow("64 characters") << QString(64, u'a') << "dlugiehaslo" << "" << "";
        QTest::newRow("no password") << "biuro" << "" << "" << u("brak hasła");
        QTest::newRow("password alone") << "" << "dlugiehaslo" << u("brak nazwy użytkownika do hasła") << "";
        QTest::newRow("short password") << "biuro" << "tajne" << "" << shortPassword;
        // Each of these takes two UTF-16 units, so QString::size() would give 8 and pass.
        // Characters are counted, and there are four.
        QTest::newRow("four characters outside 16 bits") << "biuro" << u("😀😀😀😀") << "" << shortPassword;
        // Nine characters are long enough, so the length isn't the reason. The comparison ignores
        // case, or the capital K would hide that both are the same.
        QTest::newRow("password is the name") << "kowalski1" << "Kowalski1" << ""
                                              << u("słabe hasło: równe nazwie użytkownika");
        QTest::newRow("Polish letter") << u("żaneta") << "dlugiehaslo" << chars << "";
        QTest::newRow("blank") << "jan kowalski" << "dlugiehaslo" << chars << "";
        QTest::newRow("whole address") << "jan@example.pl" << "dlugiehaslo" << chars << "";
        QTest::newRow("dot first") << ".jan" << "dlugiehaslo" << dot << "";
        QTest::newRow("dot last") << "jan." << "dlugiehaslo" << dot << "";
        QTest::newRow("two dots") << "jan..k" << "dlugiehaslo" << dot << "";
        QTest::newRow("65 characters") << QString(65, u'a') << "dlugiehaslo" << u("za długa nazwa (najwyżej 64 znaki)")
                                       << "";
    }
    void mailbox()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, userReason);
        QFETCH(QString, passwordReason);
        const MailboxProblems problems = MailboxProblemsOf(user, password);
        QCOMPARE(problems.user, userReason);
        QCOMPARE(problems.password, passwordReason);
    }

    // The fields checked are those the order form shows for the choices made; the problems come
    // in the order of the pages and of their tab order.
    void wholeOrder_data()
    {
        QTest::addColumn<OrderValues>("order");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("valid") << validOrder() << QStringList{};
        QTest::newRow("nothing typed") << OrderValues{} << QStringList{"Edit1", "Edit2", "Edit4", "Edit6"};
        OrderValues o = fullOrder();
        QTest::newRow("weak passwords of the shown rows; row 4 is hidden")
            << o << QStringList{"Edit8", "Edit10"};

        o = validOrder();
        o.nip = "1234567890";
        o.regon = "123456786";
        o.firstName.clear();
        QTest::newRow("Faktura Vat: REGON and NIP checked") << o << QStringList{"Edit1", "Edit41", "Edit42"};
        // The wrong NIP and REGON are still in the order; this kind of bill merely leaves them
        // unchecked. Edit1 stays in the list because the first name was cleared for the whole
        // group.
        o.billKind = kBillSimplified;
        QTest::newRow("Rachunek uproszczony: neither") << o << QStringList{"Edit1"};
        o.billKind = -1;
        QTest::newRow("no kind of bill: neither") << o << QStringList{"Edit1"};

        o = validOrder();
        // Without digits the postal code is missing, which shows that the city field needs the
        // code too.
        o.companyCity = u("Wieluń");
        QTest::newRow("company's postal code") << o << QStringList{"Edit39"};
        o.companyName = o.companyStreet = o.companyPhone = "";
        QTest::newRow("company city alone is a company") << o << QStringList{"Edit39"};
        o.companyCity = "";
        QTest::newRow("no company") << o << QStringList{};
        // A phone alone is enough to make the company part count. Its city, now empty, is then
        // required, and "123" has too few digits, so both are reported.
        o.companyPhone = "123";
        QTest::newRow("company phone alone is a company") << o << QStringList{"Edit39", "Edit40"};

        o = validOrder();
        o.addressName = "moja firma";
        // With the domain kind that fullOrder() sets, a city word is needed, so the empty one is
        // reported next to the blank in the address word. The group then changes kind and package
        // while the two bad values stay.
        o.domainCity = "";
        QTest::newRow("words of a city domain") << o << QStringList{"Edit17", "Edit18"};
        o.domainKind = kDomainPl;
        QTest::newRow("no city word outside kind 2") << o << QStringList{"Edit17"};
        // "moja firma" is still in the order, but a field that isn't shown must not hold up the
        // customer.
        o.package = kPackageMini;
        QTest::newRow("mini hides the address word") << o << QStringList{};
        o.package = kPackageMaxi;
        o.domainKind = kDomainFolderA;
        QTest::newRow("maxi shows it") << o << QStringList{"Edit17"};
        o.domainKind = -1;
        o.package = kPackage1;
        QTest::newRow("no kind of domain") << o << QStringList{};

        o = validOrder();
        o.package = -1;
        // "szef" has no password either, yet only Edit8 is reported: with no package chosen the
        // second row isn't shown. The next case picks a package with five rows, and then Edit10
        // appears.
        o.mailboxUser = {u("biuro"), u("szef"), u(""), u(""), u("")};
        o.mailboxPassword = {u(""), u(""), u(""), u(""), u("")};
        QTest::newRow("no package: the first row alone") << o << QStringList{"Edit8"};
        o.package = kPackage1;
        // Index 4 is the fifth row. Its name has Polish letters and its password is empty, so it
        // gives two problems, Edit15 and Edit16.
        o.mailboxUser[4] = u("ąę");
        QTest::newRow("Pakiet 1: five rows") << o << QStringList{"Edit8", "Edit10", "Edit15", "Edit16"};
    }
    // The form says which fields it shows, and only those are checked: rows that a package showed
    // stay checked while a typed text names no package.
    void fieldsTheFormShows()
    {
        OrderValues o = validOrder();
        o.package = -1;
        // The third name contains a blank; the other rows are either good or empty, so Edit11 can
        // be the only mailbox problem.
        o.mailboxUser = {u("biuro"), u(""), u("jan kowalski"), u(""), u("")};
        o.mailboxPassword = {u("tajne-haslo-1"), u(""), u("tajne-haslo-3"), u(""), u("")};
        QStringList found;
        // The second argument decides for each field whether it is shown, in place of the choices
        // in the order. As this one shows all of them, the rest of validOrder() must pass as well,
        // or more than Edit11 would be listed.
        for (const FieldProblem &problem : OrderProblems(o, [](OrderField) { return true; }))
            found << problem.field;
        QCOMPARE(found, QStringList{"Edit11"});
        QVERIFY(OrderProblems(o).isEmpty()); // by the values alone, no package shows one row
        found.clear();
        // Hides just the bad name. Its password is still shown and long enough, so the list must
        // be empty.
        for (const FieldProblem &problem : OrderProblems(o, [](OrderField f) { return f != OrderField::MailboxUser3; }))
            found << problem.field;
        QVERIFY(found.isEmpty());
    }

    void wholeOrder()
    {
        QFETCH(OrderValues, order);
        QFETCH(QStringList, fields);
        QStringList found;
        for (const FieldProblem &problem : OrderProblems(order)) {
            found << problem.field;
            // The table compares field names only, so this makes sure that a problem also tells
            // the user something.
            QVERIFY2(!problem.reason.isEmpty(), qPrintable(problem.field));
        }
        // Compared as a list, so a right set of fields in the wrong order fails too.
        QCOMPARE(found, fields);
    }
};

QTEST_GUILESS_MAIN(TestOrderCheck)
#include "tst_ordercheck.moc"
