#include "app/formularz2.h"
#include "app/wybor.h"
#include "kit/application.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The titles that reach the window system, read back from the X server (the test runs on an
// Xvfb of its own): a toolkit may add to a caption on the way, which windowTitle() never shows.

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The title a window manager shows: the window's _NET_WM_NAME property on the X server.
QString shownTitle(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        qFatal("not on an X server: run through tests/support/own-display");
    xcb_connection_t *connection = x11->connection();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, false, xcb_window_t(window->winId()), atom(connection, "_NET_WM_NAME"),
                         atom(connection, "UTF8_STRING"), 0, 4096);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    QString title;
    if (reply) {
        title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return title;
}

} // namespace

class TestTitles : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;

    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }

    // Runs an action that opens a message box, and returns the title the box showed.
    QString messageBoxTitle(const std::function<void()> &action)
    {
        QString title = QStringLiteral("(no message box)");
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            title = shownTitle(box);
            box->buttons().first()->click();
        });
        poll.start();
        action();
        return title;
    }

private slots:
    void init() { registry = startProgram(); }
    void cleanup() { registry.reset(); }

    void windowsShowTheirCaptions_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("caption");
        const QStringList captions{u("Program zamówienia usługi"),
                                   u("Wybierz rodzaj formularza"),
                                   u("Formularz dla usług podstawowych"),
                                   u("Zapisz formularz"),
                                   u("Formularz dla usług rozszerzonych"),
                                   u("Przejrzyj zawartość pliku formularza"),
                                   u("Wyślij formularz zamówienia usługi")};
        for (int i = 0; i < captions.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("Form%1").arg(i + 1))) << i << captions[i];
    }
    void windowsShowTheirCaptions()
    {
        QFETCH(int, window);
        QFETCH(QString, caption);
        QWidget *form = windows()[window];
        form->show();
        QCOMPARE(shownTitle(form), caption);
    }

    // The standard error box bears the program's name, the send window's box for an empty
    // address "Błąd"; neither gets the program's name added.
    void messageBoxesShowTheirTitles()
    {
        // The viewer reports a missing order file in the standard error box.
        control<QLineEdit>(registry->Form4, "Edit2")->setText(QStringLiteral("nie ma takiego pliku.txt"));
        registry->Form1->enableViewButton();
        QCOMPARE(messageBoxTitle([this] { click(registry->Form1, "SpeedButton3"); }), QStringLiteral("Valdor"));

        registry->Form7->show();
        QCOMPARE(messageBoxTitle([this] { click(registry->Form7, "SpeedButton1"); }), QString::fromUtf8("Błąd"));
    }
};

// The program's own application object, which decides what the window system is told.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestTitles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_titles.moc"
