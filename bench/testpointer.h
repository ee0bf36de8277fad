#pragma once

// The X server's own pointer, moved and clicked through its XTest extension: the events reach the
// program from the server, as a real mouse's do, not from a call into the toolkit. The X headers
// stay in testpointer.cpp: their macros (None, KeyPress, Bool) would clash with Qt's names.
class TestPointer {
public:
    // Opens a connection of its own to the display named by DISPLAY; stops the program when
    // there is none or it lacks XTest.
    TestPointer();
    ~TestPointer();
    TestPointer(const TestPointer &) = delete;
    TestPointer &operator=(const TestPointer &) = delete;

    // Moves the pointer to a point of the screen.
    void moveTo(int x, int y);
    // Presses and releases the left button where the pointer is, and hands both to the server.
    void click();

private:
    struct _XDisplay *m_display;
};
