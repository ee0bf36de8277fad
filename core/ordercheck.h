#pragma once

// Checks of the order as typed, so that typing mistakes are caught before the order reaches the
// firm. They only advise: the customer may save anyway, and nothing here changes a text or what
// the order file says.
//
//   TForm3::orderValues() + which fields the form shows --> OrderProblems() --> marks on the
//   fields, the question on "OK"
//
// Each check takes a field's text and returns a short reason in Polish, or an empty text when the
// field is fine.

#include "core/ordervalues.h"

#include <QList>
#include <QString>
#include <array>
#include <functional>

// Name and surname, and the e-mail address: something must be typed.
QString RequiredProblem(const QString &text);

// "Miasto i kod pocztowy": a Polish postal code NN-NNN somewhere in the text.
QString PostalCodeProblem(const QString &text);

// A telephone number: digits, blanks, "+", "(", ")" and "-", with at least 9 digits. Empty is
// fine: the firm answers by e-mail.
QString PhoneProblem(const QString &text);

// One address local@domain, with a dot in the domain; Polish letters in the domain are fine.
QString EmailProblem(const QString &text);

// NIP: ten digits once blanks and hyphens are left out, "PL" in front allowed, and the right
// check digit.
QString NipProblem(const QString &text);

// REGON: nine or fourteen digits (blanks and hyphens left out) with the right check digit; empty
// is fine.
QString RegonProblem(const QString &text);

// One label of a host name, such as the word in place of "firma" or "miasto": letters, digits
// and hyphens, no hyphen at either end, at most 63 characters in its ASCII form (IDNA).
QString HostLabelProblem(const QString &text);

// One mailbox row: a user name a mail server accepts, a password for every user name and none
// without one, and a password that is not easily guessed. An empty row is fine.
struct MailboxProblems {
    QString user;
    QString password;
};
MailboxProblems MailboxProblemsOf(const QString &user, const QString &password);

// The send window's address: one address as EmailProblem checks it, alone or in the form
// "Name <address>". The firm answers the order there.
QString SenderAddressProblem(const QString &text);

// The fields of the order form that the checks look at, in the order of its pages and of their
// tab order. The order form and the checks share this one list.
enum class OrderField {
    FirstName, Surname, City, Phone, Email,
    CompanyCity, CompanyPhone, Regon, Nip,
    MailboxUser1, MailboxPassword1, MailboxUser2, MailboxPassword2, MailboxUser3, MailboxPassword3,
    MailboxUser4, MailboxPassword4, MailboxUser5, MailboxPassword5,
    AddressName, DomainCity,
};

// Which choice of the order form shows a field.
enum class ShownWhen {
    Always,
    NotSimplifiedBill, // hidden by "Rachunek uproszczony"
    MailboxRow,        // the mailbox rows of the chosen package (the first row while none is)
    AddressName,       // hidden by "Pakiet 5 - mini"
    CityDomain,        // the kind of domain under a city's name
};

struct OrderFieldInfo {
    OrderField field;
    const char *control; // its control in the order form, "Edit42"
    const char *label;   // what the customer reads beside it, as a screen reader names it
    ShownWhen shown;
    int row;             // MailboxRow: the row, 1 to 5
};

inline constexpr int kOrderFields = int(OrderField::DomainCity) + 1;
const std::array<OrderFieldInfo, kOrderFields> &OrderFields();

// Whether the choices alone show a field, for a caller without the form; the form answers for
// itself, since a typed text that names no item leaves its rows as the last choice made them.
bool ShownByChoices(OrderField field, const OrderValues &order);

// A problem of the order: the control that holds it ("Edit42") and the reason.
struct FieldProblem {
    QString field;
    QString reason;
};

// Every problem of the fields that `shown` says are shown, in the order of the form's pages and
// of their tab order.
QList<FieldProblem> OrderProblems(const OrderValues &order, const std::function<bool(OrderField)> &shown);

// The same, with the fields that the choices show.
QList<FieldProblem> OrderProblems(const OrderValues &order);
