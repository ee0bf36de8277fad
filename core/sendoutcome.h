#pragma once

#include "core/smtpfailure.h"

#include <QString>

// The send window's one line under its buttons: what became of the order. "Formularz został
// wysłany." for SmtpFailure::None (the server answered 250 to the final "."), otherwise "Nie
// udało się wysłać formularza: " and the reason the failure names, in Polish for every failure.
QString SendOutcomeText(SmtpFailure failure);

// "Nie udało się wysłać formularza: " and the reason: a send that ended before the session did.
QString SendFailedText(const QString &reason);
