// Writes the program's icon into an icon theme folder, one PNG per size:
//   valdor_icons <theme folder> <icon name> <size>...
// gives <theme folder>/<size>x<size>/apps/<icon name>.png. Run at build time, offscreen.

#include "kit/windowlook.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: valdor_icons <theme folder> <icon name> <size>...\n");
        return 2;
    }
    for (const QString &sizeText : args.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        const QString path = folder + QLatin1Char('/') + args[2] + QStringLiteral(".png");
        if (!ok || size <= 0 || !QDir().mkpath(folder) || !programIconPixmap(size).save(path, "PNG")) {
            std::fprintf(stderr, "valdor_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
