#pragma once

// The order in the firm's form, made before the session starts and handed to the SMTP client
// through its hooks: the numbered subject, the order's text and file as one MIME entity, and,
// with the firm's key, that entity encrypted as PGP/MIME. Nothing of it is sent when it cannot
// be made: the order never goes out in the clear when a key is set.

#include "core/settings.h"
#include "mail/smtpclient.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct FirmOrderMail {
    // What the body is made of, kept so that it can be made again with a note for the firm.
    QStringList lines;
    QByteArray bytes;
    QString fileName;
    QString fullSubject;
    QString from;
    QString to;
    QByteArray key;

    QString number;
    QString subject;     // the Subject text; without the customer's name when encrypted
    QString contentType; // the header lines that stand in place of the client's own
    QString date;
    QString messageId;
    QStringList body;
};

// Whether the settings ask for the firm's form.
bool WantsFirmOrderMail(const Settings &settings);

// The full subject of the order file at `path`, with its number and the customer's name. Throws
// an AppError when the file cannot be read.
QString FirmOrderSubject(const QString &path);

// The message for the order file at `path`; `from` is the From text the client is given. Throws
// an AppError when the file cannot be read, an OpenPgpError (in Polish) when it cannot be
// encrypted.
FirmOrderMail PrepareFirmOrderMail(const QString &path, const Settings &settings, const QString &from,
                                   const QDateTime &now);

// Makes the body of `mail` (and its subject and content type) again, its text beginning with
// `note` when one is given. Throws an OpenPgpError when it cannot be encrypted.
void ComposeFirmOrderBody(FirmOrderMail &mail, const QString &note = QString());

// While it lives, the client sends `mail` in place of its own body and header lines; its earlier
// hooks come back after. A note the client has for the firm (a refused login) goes at the top of
// the order's text. With no mail, it changes nothing.
class FirmOrderHooks {
public:
    FirmOrderHooks(TCustomSmtpClient *client, FirmOrderMail *mail);
    ~FirmOrderHooks();
    FirmOrderHooks(const FirmOrderHooks &) = delete;
    FirmOrderHooks &operator=(const FirmOrderHooks &) = delete;

private:
    TCustomSmtpClient *m_client;
    bool m_active = false;
    TSmtpHeaderReadyEvent m_headerReady;
    TSmtpGetDataEvent m_getData;
};
