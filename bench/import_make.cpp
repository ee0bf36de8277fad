// The Maildir of the import benchmark: orders made by the program's own composer, each encrypted
// to the firm's key as the firm receives it, behind the Received line of the firm's server.
// Usage: bench_import_make <maildir> <count> <armoured public key>

#include "core/orderfile.h"
#include "core/ordermailplan.h"
#include "coretest.h"
#include "importsettings.h"
#include "mail/firmorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: bench_import_make <maildir> <count> <armoured public key>\n", stderr);
        return 2;
    }
    const QString maildir = arguments[1];
    const int count = arguments[2].toInt();
    QFile keyFile(arguments[3]);
    if (!keyFile.open(QIODevice::ReadOnly))
        return 2;
    Settings settings = importSettings();
    settings.OrderReadableMail = true;
    settings.OrderSender = settings.OrderMailbox;
    settings.OrderOpenPgpKey = keyFile.readAll();
    FirmKeySource key;
    key.EmbeddedKey = settings.OrderOpenPgpKey;
    key.Mailbox = settings.OrderMailbox;
    for (const char *sub : {"new", "cur", "tmp"})
        QDir().mkpath(maildir + u'/' + QLatin1StringView(sub));
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("Formularz 1.txt"));
    for (int i = 0; i < count; ++i) {
        OrderValues order = fullOrder();
        order.firstName += QString::number(i); // each order its own file and number
        WriteOrderFile(path, order, settings);
        const OrderMailPlan plan = PlanOrderMail(settings, QStringLiteral("klient@example.pl"), path);
        const FirmOrderComposer composer(plan, QFileInfo(path).fileName(), key, QDateTime::currentDateTime());
        const std::optional<QByteArray> message = composer.Compose(QString()).Whole(1024 * 1024);
        QFile out(QStringLiteral("%1/new/%2.V801I%3.bench").arg(maildir).arg(1766000000 + i).arg(i));
        if (!message || !out.open(QIODevice::WriteOnly))
            return 1;
        out.write("Received: from [127.0.0.1] (localhost [127.0.0.1])\r\n\t(Authenticated sender: zamowienia-program)\r\n"
                  "\tby mail.valdor.test (Postfix) with ESMTPSA id 4F1A2B3C4D\r\n"
                  "\tfor <zamowienia@valdor.test>; Fri, 18 Dec 2026 10:15:00 +0100 (CET)\r\n"
                  + *message);
    }
    return 0;
}
