// The floor of the import benchmark: the same messages decrypted in one process with GPGME alone,
// one context for them all, nothing parsed but the armoured block. Prints the seconds it took and
// the peak memory (KiB).
// Usage: bench_import_floor <maildir>   (GNUPGHOME names the firm's GnuPG home)

#include <gpgme.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

#include "probe.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    gpgme_check_version(nullptr);
    gpgme_ctx_t context = nullptr;
    if (gpgme_new(&context) != 0)
        return 1;
    QElapsedTimer timer;
    timer.start();
    const QDir folder(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/new"));
    int decrypted = 0;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray message = file.readAll();
        const qsizetype begin = message.indexOf("-----BEGIN PGP MESSAGE-----");
        const qsizetype end = message.indexOf("-----END PGP MESSAGE-----", begin);
        if (begin < 0 || end < 0)
            return 1;
        const QByteArray armoured = message.mid(begin, end + 25 - begin);
        gpgme_data_t cipher = nullptr, plain = nullptr;
        gpgme_data_new_from_mem(&cipher, armoured.constData(), size_t(armoured.size()), 0);
        gpgme_data_new(&plain);
        if (gpgme_op_decrypt(context, cipher, plain) == 0)
            ++decrypted;
        gpgme_data_release(cipher);
        gpgme_data_release(plain);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    gpgme_release(context);
    std::printf("seconds %.6f\ndecrypted %d\npeak %lld\n", seconds, decrypted, peakMemoryKiB());
    return 0;
}
