#pragma once

// What the tests of core/ share: no widget here, so that they link Qt Core and Qt Test alone.

#include "core/ordervalues.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A text from a UTF-8 literal, Polish letters and all.
inline QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A file's bytes, or a text that says it could not be read (never equal to real contents).
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot read " + path.toUtf8() + ")";
    return file.readAll();
}

// A full order, every block of the file filled: the order behind tests/orderfile/full-order.txt.
inline OrderValues fullOrder()
{
    OrderValues o;
    o.firstName = u("Żaneta");
    o.surname = u("Kowalska-中");
    o.street = u("Długa 5");
    o.city = u("98-300 Wieluń");
    o.email = u("zaneta@example.pl");
    o.companyName = u("Piekarnia Źródło");
    o.companyStreet = u("Polna 2");
    o.companyCity = u("98-300 Wieluń");
    o.companyPhone = u("43 111 22 33");
    o.billKind = kBillVat;
    o.regon = u("123456785");
    o.nip = u("832-000-00-00");
    o.consent = true;
    o.package = kPackage2;
    o.domainKind = kDomainCity;
    o.addressName = u("zrodlo");
    o.domainCity = u("wielun");
    o.mailboxUser = {u("biuro"), u("szef"), u(""), u("ukryty"), u("")};
    o.mailboxPassword = {u("ąę1"), u("tajne"), u(""), u("sekret"), u("")};
    o.extraFtp = u("10");
    o.statistics = true;
    o.extraMailboxes = u("2");
    o.extraWww = u("5");
    o.otherService = u("Banner reklamowy");
    return o;
}
