#include "mail/openpgp.h"

#include <QDir>
#include <QTemporaryDir>

#include <gpgme++/context.h>
#include <gpgme++/data.h>
#include <gpgme++/encryptionresult.h>
#include <gpgme++/global.h>
#include <gpgme++/importresult.h>
#include <gpgme++/key.h>
#include <gpgme++/keylistresult.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

[[noreturn]] void refuse(const QString &reason)
{
    throw OpenPgpError(reason);
}

QString engineText(const GpgME::Error &error)
{
    return QString::fromUtf8(error.asString());
}

// A key that can take an encrypted message now: one of its subkeys is for encryption and usable.
void checkUsable(const GpgME::Key &key)
{
    if (key.isRevoked())
        refuse(QStringLiteral("klucz szyfrowania firmy został unieważniony"));
    if (key.isExpired())
        refuse(QStringLiteral("klucz szyfrowania firmy wygasł"));
    bool expiredOnly = false;
    for (const GpgME::Subkey &subkey : key.subkeys()) {
        if (!subkey.canEncrypt())
            continue;
        if (!subkey.isBad())
            return;
        expiredOnly = expiredOnly || subkey.isExpired();
    }
    refuse(expiredOnly ? QStringLiteral("klucz szyfrowania firmy wygasł")
                       : QStringLiteral("klucz szyfrowania firmy nie służy do szyfrowania"));
}

} // namespace

QByteArray EncryptToKey(const QByteArray &armouredKey, const QByteArray &plain)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { GpgME::initializeLibrary(); });
    if (GpgME::checkEngine(GpgME::OpenPGP))
        refuse(QStringLiteral("brak programu gpg, który szyfruje formularz"));

    const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/valdor-gnupg-XXXXXX")); // mode 0700
    if (!home.isValid())
        refuse(QStringLiteral("nie można utworzyć folderu tymczasowego do szyfrowania"));
    const std::unique_ptr<GpgME::Context> context(GpgME::Context::createForProtocol(GpgME::OpenPGP));
    if (!context)
        refuse(QStringLiteral("brak programu gpg, który szyfruje formularz"));
    if (const GpgME::Error error = context->setEngineHomeDirectory(QFile::encodeName(home.path()).constData()))
        refuse(QStringLiteral("szyfrowanie nie powiodło się (%1)").arg(engineText(error)));
    context->setArmor(true);

    const GpgME::ImportResult imported = context->importKeys(GpgME::Data(armouredKey.constData(), armouredKey.size()));
    if (imported.error() || imported.numConsidered() == 0)
        refuse(QStringLiteral("wbudowany klucz szyfrowania firmy jest nieczytelny"));
    std::vector<GpgME::Key> keys;
    GpgME::Error error = context->startKeyListing();
    while (!error) {
        GpgME::Key key = context->nextKey(error);
        if (!error)
            keys.push_back(key);
    }
    context->endKeyListing();
    if (keys.size() != 1)
        refuse(QStringLiteral("wbudowany klucz szyfrowania firmy jest nieczytelny"));
    checkUsable(keys.front());

    GpgME::Data cipher;
    // Trusted for this use alone: the key came with the program, not from the customer's keyring.
    // The home is new and empty, so no configured extra recipient can join in.
    const auto flags = GpgME::Context::AlwaysTrust;
    const GpgME::EncryptionResult result = context->encrypt(keys, GpgME::Data(plain.constData(), plain.size()), cipher, flags);
    if (result.error())
        refuse(QStringLiteral("szyfrowanie nie powiodło się (%1)").arg(engineText(result.error())));
    const std::string armoured = cipher.toString();
    if (armoured.empty())
        refuse(QStringLiteral("szyfrowanie nie powiodło się"));
    return QByteArray::fromStdString(armoured);
}
