#pragma once

#include <QString>
#include <QStringList>

// How the connection that carries an order is protected, by STARTTLS (RFC 3207).
enum class SmtpTls {
    Off,           // HELO and plain text, as a local test server speaks
    Opportunistic, // EHLO; TLS with a verified certificate when the server offers it, else plain
    Required,      // EHLO and a verified TLS session, or nothing of the message is sent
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
};
