#pragma once

// One received message as the importer reads it: a few header fields, and the leaf parts of its
// body (of the decrypted entity when it came encrypted). Plain values, made by ReadMail
// (mailread.h) and read by the order's reader (orderimport.h). No part of a message is trusted:
// every size is bounded before it is read.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A larger message is no order: an order mail, encrypted, is a few tens of kilobytes. Within this
// bound a mail program's fallback with a picture in its signature still reads.
inline constexpr qint64 kLargestMessageBytes = 16 * 1024 * 1024;

// A larger part is neither the order's data nor its file: its content is not kept.
inline constexpr qint64 kLargestKeptPartBytes = 1024 * 1024;

struct MessagePart {
    QString mimeType;   // "application/json", lower case
    QString charset;    // as declared, lower case; empty when none is
    QString fileName;   // the name it is given (RFC 2231 decoded); empty when none
    bool attachment = false;
    QByteArray content; // its transfer encoding undone; empty when it was larger than kLargestKeptPartBytes
    bool tooLarge = false;
};

struct MailFacts {
    QString messageId;    // without the angle brackets; empty when the message has none
    QString from;         // the address of From (of Reply-To when there is one: the customer's)
    QString subject;      // the outer subject, decoded
    QString innerSubject; // the subject among the protected headers of an encrypted entity
    QString firstReceived; // the topmost Received field, unfolded: the one the firm's own server wrote
    QDateTime date;       // Date, invalid when missing or unreadable
    QDateTime received;   // the date of the topmost Received field, invalid when it has none
    bool encrypted = false;
    QString decryptError; // set when it came encrypted and could not be decrypted: why, for the firm
    QList<MessagePart> parts;
};
