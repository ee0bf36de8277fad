/*
 * Settles which OpenPGP key an order is encrypted to. CurrentFirmKey takes the primary fingerprint
 * of the built-in key as the identity every other copy must match, merges in the cached copy, then
 * asks the web key addresses in turn through fetch until one answers with that fingerprint. What
 * comes of the merge goes back to the cache file, which is how one call passes its findings to the
 * next. StartFirmKeyCheck runs all this on a worker thread and hands errors over as text.
 */
#include "mail/firmkey.h"

#include "core/webkey.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

// The last three are sentence endings, joined with a comma to a key's Unusable reason; kUnreadable
// stands alone.
const QString kUnreadable = QStringLiteral("wbudowany klucz szyfrowania firmy jest nieczytelny");
const QString kNotFetched = QStringLiteral("a jego nowej wersji nie udało się pobrać");
const QString kNotTheFirms = QStringLiteral("a pobrany klucz nie należy do firmy");
const QString kNotRenewed = QStringLiteral("a na serwerze firmy nie ma jego nowej wersji");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing cache file reads as empty bytes, so a first run takes the same path through
    // MergeKey as later ones.
    return file.open(QIODevice::ReadOnly) ? file.read(kFirmKeyMaxBytes) : QByteArray();
}

// Written whole or not at all; the cache is a help, so a failure only means asking again.
void keep(const QString &path, const QByteArray &bytes)
{
    // QSaveFile does not create folders. Without commit it drops its temporary file, so a short
    // write leaves the previous copy in place.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

// The one key of `keys` with `fingerprint`.
std::optional<OpenPgpKeyFacts> keyOf(const QByteArray &keys, const QString &fingerprint)
{
    for (const OpenPgpKeyFacts &facts : ReadKeys(keys))
        if (facts.Fingerprint == fingerprint)
            return facts;
    return std::nullopt;
}

// What one address of the directory gives: its bytes on 200 over verified TLS, before `deadline`
// and within the size; nothing otherwise.
std::optional<QByteArray> fetch(QNetworkAccessManager &manager, const QUrl &url, const FirmKeySource &source,
                                const QDeadlineTimer &deadline)
{
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!source.TrustedCertificates.isEmpty())
        tls.setCaCertificates(source.TrustedCertificates);
    if (source.LoopbackPortsForTests.isEmpty()) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(kFirmKeyMaxRedirects);
    } else {
        if (!source.LoopbackPortsForTests.contains(url.host()))
            return std::nullopt;
        QUrl loopback = url;
        loopback.setHost(QStringLiteral("127.0.0.1"));
        loopback.setPort(source.LoopbackPortsForTests.value(url.host()));
        request.setUrl(loopback);
        request.setPeerVerifyName(url.host());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    request.setSslConfiguration(tls);

    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The total is -1 while the server gives no length, so the received count has to be watched as
    // well.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kFirmKeyMaxBytes || total > kFirmKeyMaxBytes)
            reply->abort();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, reply, &QNetworkReply::abort);
    // The deadline is shared by all addresses: if the first used 2000 of the 3000 ms, the second
    // gets 1000.
    bound.start(int(qMax<qint64>(0, deadline.remainingTime())));
    // A finished signal sent before exec would be lost, and the loop would then have nothing left
    // to end it.
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError
                    && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // One byte over the limit is asked for, so that 524289 bytes are seen as too many instead of
    // being cut to 524288 and accepted.
    const QByteArray bytes = ok ? reply->read(kFirmKeyMaxBytes + 1) : QByteArray(); // an aborted reply is closed
    delete reply;
    if (!ok || bytes.isEmpty() || bytes.size() > kFirmKeyMaxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

FirmKeySource FirmKeySourceOf(const Settings &settings)
{
    // Filled by position: the order must follow FirmKeySource's fields, and swapping the two
    // neighbouring strings would still compile.
    return {settings.OrderOpenPgpKey, settings.OrderMailbox, settings.OrderKeyCacheFolder,
            FirmAuthorities(settings.OrderCaCertificates), settings.OrderWebKeyPortsForTests};
}

QList<QSslCertificate> FirmAuthorities(const QByteArray &pem)
{
    return pem.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromData(pem, QSsl::Pem);
}

QByteArray CurrentFirmKey(const FirmKeySource &source)
{
    const QList<OpenPgpKeyFacts> embedded = ReadKeys(source.EmbeddedKey);
    if (embedded.size() != 1)
        throw OpenPgpError(kUnreadable);
    const QString fingerprint = embedded.first().Fingerprint;
    const QString keyFile = QDir(source.CacheFolder).filePath(fingerprint + QStringLiteral(".asc"));

    // The last good copy: the built-in one with what earlier fetches added to it, a revocation
    // among them.
    const QByteArray current = MergeKey(source.EmbeddedKey, fileBytes(keyFile), fingerprint);
    // An expired key is not refused yet, since the directory may hold its renewal.
    const std::optional<OpenPgpKeyFacts> now = keyOf(current, fingerprint);
    if (!now)
        throw OpenPgpError(kUnreadable);

    // The directory, at every send: the first address that publishes this primary key, both
    // within one bound.
    QNetworkAccessManager manager;
    if (!source.LoopbackPortsForTests.isEmpty())
        manager.setProxy(QNetworkProxy::NoProxy);
    const QDeadlineTimer deadline(kFirmKeyCheckMs);
    QString failure = kNotFetched;
    std::optional<QByteArray> published;
    for (const QUrl &url : WebKeyUrls(source.Mailbox)) {
        if (deadline.hasExpired())
            break;
        const std::optional<QByteArray> bytes = fetch(manager, url, source, deadline);
        if (!bytes)
            continue;
        if (keyOf(*bytes, fingerprint)) {
            published = bytes;
            break;
        }
        // Stays set if a later address fails, so a foreign key is reported in preference to a
        // failed fetch.
        failure = kNotTheFirms;
    }

    if (published) {
        const QByteArray renewed = MergeKey(current, *published, fingerprint);
        const std::optional<OpenPgpKeyFacts> facts = keyOf(renewed, fingerprint);
        if (!facts)
            throw OpenPgpError(kUnreadable);
        keep(keyFile, renewed); // a revocation is kept too, so no later send forgets it
        if (facts->Unusable.isEmpty())
            return renewed;
        // The same reason before and after the merge means the published copy renewed nothing; a
        // new one, such as a revocation, is told by itself.
        throw OpenPgpError(facts->Unusable == now->Unusable ? facts->Unusable + QStringLiteral(", ") + kNotRenewed
                                                            : facts->Unusable);
    }
    if (now->Unusable.isEmpty())
        return current;
    throw OpenPgpError(now->Unusable + QStringLiteral(", ") + failure);
}

QFuture<FirmKeyCheck> StartFirmKeyCheck(const FirmKeySource &source)
{
    // The source is captured by copy, as the caller's may be gone before the worker runs.
    return QtConcurrent::run([source] {
        FirmKeyCheck check;
        try {
            check.Key = CurrentFirmKey(source);
        } catch (const AppError &error) {
            check.Problem = error.message();
        }
        return check;
    });
}
