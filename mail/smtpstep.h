#pragma once

// The steps of one connection to a mail server, and what follows from each alone: the failure a
// refusal there stands for, whether a refusal ends the connection, whether a stop may end it,
// whether the message has gone out, and the stage the owner sees.

#include "core/smtpfailure.h"
#include "mail/smtpstage.h"

// In the order a send goes through them.
enum class SmtpStep : quint8 {
    Closed,     // no connection
    Tls,        // TLS from the first byte
    Greeting,   // the server's 220 awaited
    Hello,      // HELO or EHLO
    StartTls,   // STARTTLS and its handshake
    Auth,       // AUTH with the account
    Quit,       // QUIT of a session that handed over no message
    Ready,      // ready for a message
    Mail,       // MAIL FROM
    Rcpt,       // RCPT TO
    Data,       // DATA
    Body,       // the header block and body after 354, before the final "."
    DataEnded,  // the whole message has gone out (its "." or its BDAT): its reply decides
    Delivered,  // the server answered the message: ready for another
    QuitAfterMessage,   // QUIT once a message has gone out
    ClosedAfterMessage, // the connection ended once a message had gone out
};

// What a refusal at `step` is the failure of.
SmtpFailure FailureAt(SmtpStep step);
// Whether a refusal at `step` leaves nothing to go on with, so that the connection ends.
bool ClosesOnRefusal(SmtpStep step);
// Whether a stop at `step` may still end the session.
bool Stoppable(SmtpStep step);
// Whether the whole message has gone out (its "." or its BDAT): the server may hold it.
bool MessageOut(SmtpStep step);
// The step where the connection ends, from `step`.
SmtpStep ClosedFrom(SmtpStep step);
TSmtpStage StageOf(SmtpStep step);
