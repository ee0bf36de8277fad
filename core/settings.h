#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How the connection that carries an order is protected: STARTTLS (RFC 3207) or TLS from the
// first byte (RFC 8314), the certificate verified for the host.
enum class SmtpTls {
    Off,           // HELO and plain text, as a local test server speaks
    Opportunistic, // EHLO; TLS with a verified certificate when the server offers it, else plain
    Required,      // EHLO and a verified TLS session, or nothing of the message is sent
    Implicit,      // a verified TLS session before the greeting, then EHLO
};

// One port of the mail server and how it is spoken to.
struct SmtpEndpoint {
    QString Port; // a number or a service name
    SmtpTls Tls = SmtpTls::Off;
};

// The firm's built-in values. The program hands the built-in set (builtInSettings(), generated
// from the CMake cache) to the windows at start; tests hand their own.
struct Settings {
    QString AuthorName;
    QString ContactEmail;
    QString ContactWebSite;
    QStringList ContactPostalAddress; // three lines: name; street and number; postal code and town
    QString ContactPhone;
    QString HostingDomainA;  // bare domain names, no "www." and no dots at the ends
    QString HostingDomainB;
    QString RegionalDomain;
    QString OrderSmtpHost;
    QString OrderSmtpPort;   // a port number or a service name ("smtp")
    QString OrderMailbox;
    SmtpTls OrderSmtpTls = SmtpTls::Off;
    QList<SmtpEndpoint> OrderSmtpEndpoints; // tried in order; empty: OrderSmtpPort with OrderSmtpTls
    QString OrderSmtpUser;     // empty: no AUTH
    QString OrderSmtpPassword;
    QString OrderSender;       // empty: MAIL FROM:<> and the customer in From
    // The firm's form of the order mail: a number, the order's text in UTF-8, the file declared
    // in its code page. Off: the message as it always was.
    bool OrderReadableMail = false;
    // The firm's OpenPGP public key, ASCII-armoured; set: the order goes only encrypted to it
    // (and in the firm's form).
    QByteArray OrderOpenPgpKey;
    // Where renewed copies of that key are kept (the program's cache folder): set, its current
    // copy is asked of the Web Key Directory of OrderMailbox's domain when needed; empty, the key
    // is used as built in (tests that do not look for renewal, so that nothing leaves the machine).
    QString OrderKeyCacheFolder;
    // The firm's build: the order form kept as a draft between runs, and a saved order opened
    // again into the form (the main window's and the viewer's controls for it). Off: the windows
    // and files as they always were.
    bool FirmBuild = false;
    // Where the firm's build keeps the draft (the program's data folder); empty: no draft is kept
    // (tests that do not look at it).
    QString DraftFolder;
    // The firm's own certificate authority, PEM; set: the mail server's and the key's host's
    // certificates are verified against it alone, not the system's authorities.
    QByteArray OrderCaCertificates;
    // For tests only; the program leaves it empty. Set, the key's host names go to 127.0.0.1 on
    // these ports (mail/firmkey.h), so that nothing leaves the machine.
    QHash<QString, quint16> OrderWebKeyPortsForTests;
};
