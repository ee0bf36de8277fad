#pragma once

// Where the firm publishes its OpenPGP key: the Web Key Directory of the order mailbox's domain
// (draft-koch-openpgp-webkey-service). Only addresses here; the fetch lives in mail/firmkey.

#include <QList>
#include <QString>
#include <QUrl>

// The file name of an address's key: the SHA-1 of its local part with A-Z mapped to a-z (other
// letters stay as they are), in z-base-32. "zamowienia" gives "z5p7f744k3bdt9uef3oo6mfi1en5anfr".
QString WebKeyHash(const QString &localPart);

// The two places of `mailbox`'s key, in the order a client asks them: the advanced form on the
// host openpgpkey.<domain>, then the direct form on <domain> itself. The local part rides along
// unmapped in "?l=". Empty when `mailbox` is not local@domain.
QList<QUrl> WebKeyUrls(const QString &mailbox);
