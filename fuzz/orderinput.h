#pragma once

// An order's texts from fuzz input, for the targets that compose order files.

#include "core/ordervalues.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QList>

// The texts of the order form, in the order the fields are filled from the input.
inline QList<QString *> textFields(OrderValues &o)
{
    QList<QString *> fields{&o.firstName, &o.surname, &o.street, &o.city, &o.phone, &o.email,
                            &o.companyName, &o.companyStreet, &o.companyCity, &o.companyPhone,
                            &o.regon, &o.nip, &o.addressName, &o.domainCity,
                            &o.extraFtp, &o.extraMailboxes, &o.extraWww, &o.otherService};
    for (int k = 0; k < 5; ++k)
        fields << &o.mailboxUser[k] << &o.mailboxPassword[k];
    return fields;
}

// Fills the texts from `rest`, one text per part between 0x01 bytes (in UTF-8, CR, LF and NUL are
// single bytes), as UTF-16 when `utf16`.
inline void fillTexts(OrderValues &o, const QByteArray &rest, bool utf16)
{
    const QList<QByteArray> parts = rest.split('\x01');
    const QList<QString *> fields = textFields(o);
    for (qsizetype i = 0; i < parts.size() && i < fields.size(); ++i) {
        const QByteArray &part = parts[i];
        *fields[i] = utf16 ? anyText(reinterpret_cast<const uint8_t *>(part.constData()), size_t(part.size()))
                           : QString::fromUtf8(part);
    }
}
