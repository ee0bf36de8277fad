// The program of the firm's build as a child process for the draft's test: its windows built by
// the composition root with the test settings and the draft folder given as the first argument.
// It types the second argument into the first name and says "written" once the draft holds it,
// then types the third into the surname and says "changed" at once, before that change is
// written, and runs until it is ended.
#include "app/draftkeeper.h"
#include "kit/application.h"
#include "order/formularz1.h"
#include "windowtest.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <cstdio>

int main(int argc, char **argv)
{
    chooseEventDispatcher();
    TApplication app(argc, argv);
    if (argc != 4)
        return 2;
    Settings settings = testSettings();
    settings.FirmBuild = true;
    settings.DraftFolder = QString::fromLocal8Bit(argv[1]);
    auto registry = startProgram(settings);
    QSignalSpy written(registry->draft.get(), &DraftKeeper::written);
    control<QLineEdit>(registry->Form3, "Edit1")->setText(QString::fromUtf8(argv[2]));
    if (!written.wait(10000))
        return 3;
    std::puts("written");
    std::fflush(stdout);
    control<QLineEdit>(registry->Form3, "Edit2")->setText(QString::fromUtf8(argv[3]));
    std::puts("changed");
    std::fflush(stdout);
    return QApplication::exec();
}
