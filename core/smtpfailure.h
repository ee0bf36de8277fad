#pragma once

// The step at which a mail session failed: what the client reports beside its ErrorMessage, so
// that its owner tells failures apart by value, never by reading texts.
enum class SmtpFailure {
    None,
    Setup,          // the client could not begin: no wait object, no host, a port it cannot use
    Message,        // a header text or an address was refused before anything was sent
    Attachment,     // a file to attach could not be opened or read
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
