#pragma once

// Checks of the order as typed, so that typing mistakes are caught before the order reaches the
// firm. They only advise: the customer may save anyway, and nothing here changes a text or what
// the order file says.
//
//   TForm3::orderValues() --> OrderProblems() --> marks on the fields, the question on "OK"
//
// Each check takes a field's text and returns a short reason in Polish, or an empty text when the
// field is fine.

#include "core/ordervalues.h"

#include <QList>
#include <QString>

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

// A problem of the order: the control that holds it ("Edit42") and the reason.
struct FieldProblem {
    QString field;
    QString reason;
};

// Every problem of the fields that the order form shows for the choices made, in the order of its
// pages and of their tab order.
QList<FieldProblem> OrderProblems(const OrderValues &order);
