#pragma once

#include <QString>
#include <QStringList>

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
};
