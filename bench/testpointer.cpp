/*
 * Fakes mouse input over one X connection, opened by the constructor and closed by the destructor.
 */
#include "testpointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <cstdlib>

TestPointer::TestPointer() : m_display(XOpenDisplay(nullptr))
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!m_display || !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        std::fputs("no X display with the XTest extension\n", stderr);
        // Exiting here means no object ever exists with a null display.
        std::exit(1);
    }
}

TestPointer::~TestPointer()
{
    XCloseDisplay(m_display);
}

void TestPointer::moveTo(int x, int y)
{
    // Screen -1 is whichever screen the pointer is on.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XFlush(m_display);
}

void TestPointer::click()
{
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    // Xlib buffers requests, so unflushed events could stay in this process.
    XFlush(m_display);
}
