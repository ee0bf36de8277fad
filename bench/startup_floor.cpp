// The toolkit's floor: one empty window shown, then the same report once it is painted and idle.
#include "probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(536, 347);
    window.show();
    reportStartUp(&window);
    return app.exec();
}
