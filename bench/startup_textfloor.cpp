// The floor of a window that shows text: the empty window with one label. Not a goal, a
// reference: what the toolkit's fonts and text cost before any window of the program's own.
#include "probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(536, 347);
    QLabel label(QStringLiteral("Program zamówienia usługi"), &window);
    window.show();
    reportStartUp(&window);
    return app.exec();
}
