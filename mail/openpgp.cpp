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

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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

// A GnuPG home of the program's own (mode 0700) with a context on it, for one call.
class Engine {
public:
    Engine() : m_home(QDir::tempPath() + QStringLiteral("/valdor-gnupg-XXXXXX"))
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { GpgME::initializeLibrary(); });
        if (GpgME::checkEngine(GpgME::OpenPGP))
            refuse(QStringLiteral("brak programu gpg, który szyfruje formularz"));
        if (!m_home.isValid())
            refuse(QStringLiteral("nie można utworzyć folderu tymczasowego do szyfrowania"));
        // Public keys need no agent; gpg would start one on an import, which then outlives the
        // call in the folder being removed.
        QFile options(m_home.filePath(QStringLiteral("gpg.conf")));
        if (!options.open(QIODevice::WriteOnly) || options.write("no-autostart\n") < 0)
            refuse(QStringLiteral("nie można utworzyć folderu tymczasowego do szyfrowania"));
        options.close();
        m_context.reset(GpgME::Context::createForProtocol(GpgME::OpenPGP));
        if (!m_context)
            refuse(QStringLiteral("brak programu gpg, który szyfruje formularz"));
        if (const GpgME::Error error = m_context->setEngineHomeDirectory(QFile::encodeName(m_home.path()).constData()))
            refuse(QStringLiteral("szyfrowanie nie powiodło się (%1)").arg(engineText(error)));
        m_context->setArmor(true);
    }

    GpgME::Context &context() { return *m_context; }

    // Takes the keys in; false when the data held none.
    bool import(const QByteArray &keys)
    {
        const GpgME::ImportResult result = m_context->importKeys(GpgME::Data(keys.constData(), keys.size()));
        return !result.error() && result.numConsidered() > 0;
    }

    // The keys of the home, or those of one fingerprint.
    std::vector<GpgME::Key> keys(const QString &fingerprint = QString())
    {
        std::vector<GpgME::Key> found;
        const QByteArray pattern = fingerprint.toLatin1();
        GpgME::Error error = m_context->startKeyListing(fingerprint.isEmpty() ? nullptr : pattern.constData());
        while (!error) {
            GpgME::Key key = m_context->nextKey(error);
            if (!error)
                found.push_back(key);
        }
        m_context->endKeyListing();
        return found;
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<GpgME::Context> m_context;
};

// Why a key cannot take an encrypted message now, or empty when one of its subkeys is for
// encryption and usable.
QString unusable(const GpgME::Key &key)
{
    if (key.isRevoked())
        return QStringLiteral("klucz szyfrowania firmy został unieważniony");
    if (key.isExpired())
        return QStringLiteral("klucz szyfrowania firmy wygasł");
    bool expiredOnly = false;
    for (const GpgME::Subkey &subkey : key.subkeys()) {
        if (!subkey.canEncrypt())
            continue;
        if (!subkey.isBad())
            return {};
        expiredOnly = expiredOnly || subkey.isExpired();
    }
    return expiredOnly ? QStringLiteral("klucz szyfrowania firmy wygasł")
                       : QStringLiteral("klucz szyfrowania firmy nie służy do szyfrowania");
}

// When a subkey stops; nothing: never.
std::optional<qint64> expiry(const GpgME::Subkey &subkey)
{
    if (subkey.neverExpires())
        return std::nullopt;
    return qint64(subkey.expirationTime());
}

// When the key stops taking messages: its primary's expiry, or the latest end of its encryption
// subkeys if that comes first; nothing: never.
std::optional<qint64> lastEncryption(const GpgME::Key &key)
{
    bool any = false;
    bool never = false;
    qint64 latest = 0;
    for (const GpgME::Subkey &subkey : key.subkeys()) {
        if (!subkey.canEncrypt() || subkey.isRevoked() || subkey.isDisabled() || subkey.isInvalid())
            continue;
        any = true;
        if (const std::optional<qint64> until = expiry(subkey))
            latest = std::max(latest, *until);
        else
            never = true;
    }
    const std::optional<qint64> primary = expiry(key.subkey(0));
    if (!any || never)
        return primary;
    return primary ? std::min(*primary, latest) : latest;
}

OpenPgpKeyFacts facts(const GpgME::Key &key)
{
    OpenPgpKeyFacts f;
    f.Fingerprint = QString::fromLatin1(key.primaryFingerprint());
    f.UserId = QString::fromUtf8(key.userID(0).id());
    if (const std::optional<qint64> until = lastEncryption(key))
        f.Expires = QDateTime::fromSecsSinceEpoch(*until, Qt::UTC);
    f.Unusable = unusable(key);
    return f;
}

} // namespace

QList<OpenPgpKeyFacts> ReadKeys(const QByteArray &keys)
{
    Engine engine;
    QList<OpenPgpKeyFacts> found;
    if (!engine.import(keys))
        return found;
    for (const GpgME::Key &key : engine.keys())
        found << facts(key);
    return found;
}

QByteArray MergeKey(const QByteArray &base, const QByteArray &update, const QString &fingerprint)
{
    Engine engine;
    if (!engine.import(base) || engine.keys(fingerprint).size() != 1)
        return {};
    // GnuPG checks every signature it takes in: a copy of another key, or a subkey or expiry
    // that the primary key did not sign, adds nothing to this one.
    engine.import(update);
    GpgME::Data exported;
    const QByteArray pattern = fingerprint.toLatin1();
    if (const GpgME::Error error = engine.context().exportPublicKeys(pattern.constData(), exported, GpgME::Context::ExportMinimal))
        refuse(QStringLiteral("szyfrowanie nie powiodło się (%1)").arg(engineText(error)));
    return QByteArray::fromStdString(exported.toString());
}

QByteArray EncryptToKey(const QByteArray &armouredKey, const QByteArray &plain)
{
    Engine engine;
    if (!engine.import(armouredKey))
        refuse(QStringLiteral("wbudowany klucz szyfrowania firmy jest nieczytelny"));
    const std::vector<GpgME::Key> keys = engine.keys();
    if (keys.size() != 1)
        refuse(QStringLiteral("wbudowany klucz szyfrowania firmy jest nieczytelny"));
    if (const QString reason = unusable(keys.front()); !reason.isEmpty())
        refuse(reason);

    GpgME::Data cipher;
    // Trusted for this use alone: the key came with the program, not from the customer's keyring.
    // The home is new and empty, so no configured extra recipient can join in.
    const auto flags = GpgME::Context::AlwaysTrust;
    const GpgME::EncryptionResult result =
        engine.context().encrypt(keys, GpgME::Data(plain.constData(), plain.size()), cipher, flags);
    if (result.error())
        refuse(QStringLiteral("szyfrowanie nie powiodło się (%1)").arg(engineText(result.error())));
    const std::string armoured = cipher.toString();
    if (armoured.empty())
        refuse(QStringLiteral("szyfrowanie nie powiodło się"));
    return QByteArray::fromStdString(armoured);
}
