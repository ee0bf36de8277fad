// The program's own root, which loads the mail part (the send window, Qt Network) only when the
// send window is first needed. This test stands beside the module as the program does, and links
// nothing of the network itself, so that it sees what the program loads and when. Built with
// MAILPART_MISSING it stands where no module is, as in a broken installation.
#include "app/registry.h"
#include "app/valdor.h"
#include "core/orderfile.h"
#include "mail/wyslij.h" // the type only: its code comes with the module
#include "coretest.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "testsettings.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#ifndef MAILPART_MISSING
bool networkLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Network");
}

// A port on 127.0.0.1 where nothing listens: one the system handed out and took back.
QString closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("no free port");
    close(fd);
    return QString::number(ntohs(address.sin_port));
}
#endif

template <class T = QWidget>
T *control(QWidget *window, const char *name)
{
    T *c = window->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace

class TestMailPart : public QObject {
    Q_OBJECT

private slots:
#ifdef MAILPART_MISSING
    // The error box names the module, and the program goes on without a send window.
    void missingMailPartIsReported()
    {
        QTemporaryDir folder;
        Registry registry(testSettings());
        registry.createWindows();
        registry.Form1->show();
        WriteOrderFile(folder.filePath(QStringLiteral("Formularz 1.txt")), fullOrder(), registry.settings);
        control<QLineEdit>(registry.Form4, "Edit1")->setText(folder.path());
        registry.Form6->OpenViewer();
        QString shown;
        QTimer poll;
        poll.callOnTimeout([&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        poll.start(10);
        QTest::mouseClick(control<QToolButton>(registry.Form6, "SpeedButton2"), Qt::LeftButton); // "Wyślij"
        QVERIFY2(shown.startsWith(QStringLiteral("Can't load the mail part of the program: ")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("libvaldor_mailpart")));
        QVERIFY(registry.Form1->isVisible());
        QVERIFY(registry.Form6->isVisible());
    }
#else
    void sendWindowComesWithTheMailPartWhenFirstNeeded()
    {
        QTemporaryDir folder;
        Settings settings = testSettings();
        settings.OrderSmtpPort = closedPort();
        Registry registry(settings);
        registry.createWindows();
        registry.Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(registry.Form1));
        QVERIFY2(!networkLoaded(), "Qt Network is loaded before any send window is needed");

        const QString path = folder.filePath(QStringLiteral("Formularz 1.txt"));
        WriteOrderFile(path, fullOrder(), settings);
        control<QLineEdit>(registry.Form4, "Edit1")->setText(folder.path());
        registry.Form6->OpenViewer();
        QTest::mouseClick(control<QToolButton>(registry.Form6, "SpeedButton2"), Qt::LeftButton); // "Wyślij"
        QWidget *send = registry.Form7;
        QVERIFY(send->isVisible());
        QCOMPARE(send->windowTitle(), u("Wyślij formularz zamówienia usługi"));
        QVERIFY(networkLoaded());

        // The loaded window sends as the linked one does: here to a port where nothing listens.
        control<QLineEdit>(send, "Edit1")->setText(QStringLiteral("zaneta@example.pl"));
        QTest::mouseClick(control<QToolButton>(send, "SpeedButton1"), Qt::LeftButton);
        QVERIFY2(control<QLabel>(send, "Label3")->text().startsWith(u("Nie udało się wysłać formularza")),
                 qPrintable(control<QLabel>(send, "Label3")->text()));
    }
#endif
};

QTEST_MAIN(TestMailPart)
#include "tst_mailpart.moc"
