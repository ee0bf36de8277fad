#pragma once

#include "core/smtpfailure.h"

#include <QString>

// The send window's one line under its buttons: what became of the order. "Formularz został
// wysłany." for SmtpFailure::None (the server answered 250 to the final "."), otherwise "Nie
// udało się wysłać formularza: " and the reason the failure names; a failure of the client's own
// (it could not begin, a text or the file was refused) gives its `errorMessage` as it stands.
QString SendOutcomeText(SmtpFailure failure, const QString &errorMessage);

// "Nie udało się wysłać formularza: " and the reason: a send that ended before the session did.
QString SendFailedText(const QString &reason);
