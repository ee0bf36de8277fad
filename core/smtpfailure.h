#pragma once

#include <QString>

// The step at which a mail session failed: what the client reports beside its ErrorMessage, so
// that its owner tells failures apart by value, never by reading texts.
enum class SmtpFailure {
    None,
    Setup,          // the client could not begin: no wait object, no host, a port it cannot use
    Message,        // a header text or an address was refused before anything was sent
    Attachment,     // a file to attach could not be opened or read
    Compose,        // the message could not be made (ErrorMessage says why, for the customer)
    Lookup,         // the server's name was not found
    Connect,        // no connection within the time-out, or refused
    Tls,            // no verified TLS session where one is asked for
    Greeting,       // the greeting was not 220
    Hello,          // HELO or EHLO was refused
    Auth,           // the server refused the account (AUTH)
    Sender,         // MAIL FROM was refused
    Recipient,      // a RCPT TO was refused
    Data,           // DATA was not answered 354
    EndOfData,      // the final "." was not answered 250
    TimeOut,        // a reply, or the hand-over of a line, did not come within the time-out
    ConnectionLost, // the connection closed while a reply was due
    Stopped,        // the owner stopped the session (the user's "Anuluj")
};

// What became of a message handed to a server. Only the server's reply to the whole message says
// it was taken; a message that went out whole and got no reply (a time-out, a closed connection,
// the user's stop while the reply was awaited) may or may not be held by the server.
enum class Delivery : quint8 {
    NotSent, // not taken: it did not go out whole, or the server refused it
    Sent,    // the server answered the whole message with 250
    Unknown, // it went out whole and no reply came
};

// How much a failure of one endpoint tells about the whole walk: a refusal of the order by a
// server says more than a greeting or TLS that failed, and either more than an endpoint that
// could not be reached; a stop by the user says the most.
constexpr int FailureWeight(SmtpFailure failure)
{
    switch (failure) {
    case SmtpFailure::None:
        return 0;
    case SmtpFailure::Lookup:
    case SmtpFailure::Connect:
    case SmtpFailure::TimeOut:
    case SmtpFailure::ConnectionLost:
        return 1;
    case SmtpFailure::Tls:
    case SmtpFailure::Greeting:
    case SmtpFailure::Hello:
        return 2;
    case SmtpFailure::Auth:
    case SmtpFailure::Sender:
    case SmtpFailure::Recipient:
    case SmtpFailure::Data:
    case SmtpFailure::EndOfData:
        return 3;
    case SmtpFailure::Setup:
    case SmtpFailure::Message:
    case SmtpFailure::Attachment:
    case SmtpFailure::Compose:
        return 4;
    case SmtpFailure::Stopped:
        return 5;
    }
    return 0;
}

// Whether `candidate`, met later in a walk, stands for the walk in place of `kept`. Of equal
// refusals the first stands (a refused login explains a sender refused later without it); of
// equal lesser failures the last, as the last endpoint tried says the most about the route.
constexpr bool TellsMore(SmtpFailure candidate, SmtpFailure kept)
{
    const int weight = FailureWeight(candidate);
    const int keptWeight = FailureWeight(kept);
    return weight > keptWeight || (weight == keptWeight && weight < FailureWeight(SmtpFailure::Auth));
}

// The first failure of a connection or an attempt, with its message: the telling one, which a
// later failure caused by it does not replace.
struct FirstFailure {
    SmtpFailure failure = SmtpFailure::None;
    QString message;

    void keep(SmtpFailure candidate, const QString &text)
    {
        if (failure != SmtpFailure::None)
            return;
        failure = candidate;
        message = text;
    }
    // The same, for a step that fails with it: always false.
    bool fail(SmtpFailure candidate, const QString &text)
    {
        keep(candidate, text);
        return false;
    }
};
