// The toolkit's floor: one empty window shown, then the same idle report.
#include "probe.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(536, 347);
    window.show();
    QTimer::singleShot(0, &app, [] {
        printMonotonicNow("idle");
        QCoreApplication::quit();
    });
    return app.exec();
}
