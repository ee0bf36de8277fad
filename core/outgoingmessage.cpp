/*
 * Builds a message's bytes, supplies bodies made of fixed lines, and checks header texts and
 * addresses before a send. Whole writes the header, an empty line and then the body, pulled line
 * by line from a newly begun BodyLines. MessageTextsProblem does not throw: it returns the first
 * problem found as text, or an empty string.
 */
#include "core/outgoingmessage.h"

#include "core/codepage.h"
#include "core/mailmessage.h"
#include "core/oneline.h"

#include <QCoreApplication>

#include <memory>

std::optional<QByteArray> OutgoingMessage::Whole(qsizetype limit) const
{
    QByteArray bytes;
    // The limit counts the CR LF as well and may be reached exactly: with a limit of 10, one line
    // of 8 characters still fits. The line is added before the test, so the buffer can pass the
    // limit by that line before the message is given up.
    const auto add = [&bytes, limit](const QString &line) {
        bytes += ToCodePage1250(line) + "\r\n";
        return bytes.size() <= limit;
    };
    for (const QString &line : header) {
        if (!add(line))
            return std::nullopt;
    }
    // The empty line that ends the header goes in even when there is no body.
    if (!add(QString()))
        return std::nullopt;
    // A message without a body leaves `lines` empty. The loop tests that first, because calling an
    // empty std::function throws.
    const BodyLines lines = body ? body() : BodyLines();
    QString line;
    while (lines && lines(line)) {
        if (!add(line))
            return std::nullopt;
    }
    return bytes;
}

std::function<BodyLines()> FixedBody(QStringList lines)
{
    // Two layers: each call of the outer function makes a reader with its own position, starting
    // at 0, so a message begun again starts from its first line.
    return [lines = std::move(lines)] {
        return BodyLines([lines, next = qsizetype(0)](QString &line) mutable {
            if (next >= lines.size())
                return false;
            line = lines[next++];
            return true;
        });
    };
}

QString MessageTextsProblem(const QString &from, const QString &to, const QString &subject, const QString &sender,
                            const QStringList &recipients)
{
    const auto breaks = [](const QString &field) {
        return QCoreApplication::translate("OutgoingMessage",
                                           "%1 holds a carriage return, line feed or NUL; the message is not sent")
            .arg(field);
    };
    if (HoldsLineBreak(from))
        return breaks(QStringLiteral("HdrFrom"));
    if (HoldsLineBreak(to))
        return breaks(QStringLiteral("HdrTo"));
    if (HoldsLineBreak(subject))
        return breaks(QStringLiteral("HdrSubject"));
    const auto tooLong = [](const QString &field) {
        return QCoreApplication::translate("OutgoingMessage", "%1 is too long for one header line; the message is not sent")
            .arg(field);
    };
    // The length is measured on the encoded text together with its field name, not on the text as
    // typed.
    if (!FitsHeaderBuffer(QStringLiteral("From: ") + EncodeMailbox(from)))
        return tooLong(QStringLiteral("HdrFrom"));
    if (!FitsHeaderBuffer(QStringLiteral("To: ") + EncodeMailbox(to)))
        return tooLong(QStringLiteral("HdrTo"));
    if (!FitsHeaderBuffer(QStringLiteral("Subject: ") + EncodeHeaderText(subject)))
        return tooLong(QStringLiteral("HdrSubject"));
    // Addresses go out trimmed, so only what is left after trimming counts.
    if (HoldsLineBreak(TrimControls(sender)))
        return breaks(QStringLiteral("FromName"));
    // The message counts the recipients from 1.
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        if (HoldsLineBreak(TrimControls(recipients[i])))
            return breaks(QCoreApplication::translate("OutgoingMessage", "RcptName line %1").arg(i + 1));
    }
    return {};
}
