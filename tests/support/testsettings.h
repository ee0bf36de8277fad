/*
 * Builds a fresh Settings value on each call, so a test can change its own without affecting
 * another's. The domains end in .test, a suffix reserved for testing.
 */
#pragma once

#include "core/settings.h"

// Fixed settings for tests, independent of how the program was configured.
inline Settings testSettings()
{
    Settings s;
    s.AuthorName = QStringLiteral("Anna Testowa");
    s.ContactEmail = QStringLiteral("biuro@valdor.test");
    s.ContactWebSite = QStringLiteral("http://www.valdor.test");
    s.ContactPostalAddress = {QStringLiteral("Valdor S.C."), QStringLiteral("ul. Testowa 1"),
                              QString::fromUtf8("00-001 Łódź")};
    s.ContactPhone = QStringLiteral("(0-00) 123 45 67");
    s.HostingDomainA = QStringLiteral("valdor.test");
    s.HostingDomainB = QStringLiteral("valdor-net.test");
    s.RegionalDomain = QStringLiteral("miasto.test");
    // The loopback address keeps connections to this host on the machine; the port is text, not a
    // number.
    s.OrderSmtpHost = QStringLiteral("127.0.0.1");
    s.OrderSmtpPort = QStringLiteral("2525");
    s.OrderMailbox = QStringLiteral("zamowienia@valdor.test");
    return s;
}
