#pragma once

// What the send window sends for one order, decided once before the send: who it is from, to
// whom, under which subject, in which form, and the number the customer reads once it has gone.

#include "core/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct OrderMailPlan {
    // The firm's form (the order's text and file as readable parts, its number, PGP/MIME with
    // the firm's key); otherwise the plain message with the file attached.
    bool firmForm = false;
    QString from;              // the From text: the customer, or the firm's sender naming the customer
    QStringList fromFollowers; // header lines after From: the comment, and Reply-To with the firm's sender
    QString sender;            // MAIL FROM; empty: "<>"
    QString mailbox;           // the one recipient
    QString subject;           // the plain form's Subject; the firm's form makes its own
    QString number;            // the order's number (firm's form); empty for the plain one
    QByteArray fileBytes;      // the order file as it was read for the number (firm's form)
    // The firm's machine-readable order (firm's form):
    QString address;           // the customer's address as typed in the send window
    QDateTime saved;           // when the file was saved (its modification time)
    QJsonObject data;          // OrderDataJson of the file read back; empty when it does not read back
    bool again = false;        // a second send of the same file, which the customer confirmed
    bool loginless = false;    // the build has no account: the order goes without the program's login
};

// The plan for the order file at `path`, sent from the customer's `address`. Throws an AppError
// when the firm's form needs the file and it cannot be read.
OrderMailPlan PlanOrderMail(const Settings &settings, const QString &address, const QString &path);

// The machine-readable order of the plan, sent at `sent`, as UTF-8 JSON bytes: the schema's and
// the program's versions, the number, the times, the second-send mark, the address, and the
// plan's data. Empty when the file did not read back: the order then goes without it.
QByteArray OrderMailJson(const OrderMailPlan &plan, const QDateTime &sent);

// The subject of the order file at `path` as the plan gives it; the plain one when the firm's
// form cannot read the file.
QString OrderMailSubject(const Settings &settings, const QString &path);

// The From line and the lines that follow it, as the header carries them: of a plan, or of the
// plan that `address` would get.
QString FromLines(const OrderMailPlan &plan);
QString FromLines(const Settings &settings, const QString &address);
