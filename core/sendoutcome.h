#pragma once

#include "core/smtpfailure.h"

#include <QString>

// The send window's one line under its buttons: what became of the order.
//   Sent:    "Formularz został wysłany." (the firm's form: with the order's number)
//   NotSent: "Nie udało się wysłać formularza: " and the reason `failure` names
//   Unknown: "Nie wiadomo, czy formularz doszedł do firmy: " and the reason, with a full stop
// Every reason is Polish, whatever the failure. `number` is the order's number; empty: none.
QString SendOutcomeText(Delivery delivery, SmtpFailure failure, const QString &number = QString());

// "Nie udało się wysłać formularza: " and the reason: a send that ended before the session did.
QString SendFailedText(const QString &reason);
