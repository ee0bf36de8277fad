#pragma once

// What the tests of the windows share: the program's windows built by the composition root with
// test settings, controls found by name, graphic buttons clicked as a mouse clicks them, the order
// form's "OK" for an order with typing mistakes.

#include "app/registry.h"
#include "app/valdor.h"
#include "coretest.h"
#include "modalwatcher.h"
#include "testsettings.h"

#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>

// A control of a window by its name; a missing one ends the test program, naming it.
template <class T = QWidget>
T *control(QWidget *window, const char *name)
{
    T *c = window->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s in %s", name, qPrintable(window->objectName()));
    return c;
}

// A mouse click on a graphic button (a click leaves the keyboard where it was).
inline void click(QWidget *window, const char *button)
{
    QTest::mouseClick(control<QToolButton>(window, button), Qt::LeftButton);
}

// The order form's "OK" for the order as it stands, whatever it holds: the question about typing
// mistakes, when there are some, is answered "Zapisz mimo to", which goes on as "OK" always did.
inline void okAnyway(QWidget *orderForm)
{
    const BoxAnswer anyway(u("Sprawdź formularz"), BoxAnswer::press(u("Zapisz mimo to")));
    click(orderForm, "SpeedButton1");
}

// The program as start-up leaves it: the seven windows built and wired, the main window shown.
inline std::unique_ptr<Registry> startProgram(const Settings &settings = testSettings())
{
    auto registry = std::make_unique<Registry>(settings);
    registry->createWindows();
    registry->Form1->show();
    return registry;
}
