#pragma once

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QStringList>

class QWidget;

// The look shared by every window: fonts, icon, outer geometry in pixels, showing.

// The classic sans of the layouts at a pixel size, or its substitute condensed to the same widths.
QFont classicSans(int pixelSize, bool bold = false, bool italic = false, bool underline = false);

// The default font of every window: the classic 8-point sans at 11 pixels.
QFont defaultFont();

// A font by family list (first one present wins) and pixel size.
QFont windowFont(const QStringList &families, int pixelSize, bool bold = false, bool italic = false,
                 bool underline = false);

// The program's window icon: 32 x 32 pixels, drawn, so there is no binary to keep.
QIcon programIcon();

// The same picture at any size, for the desktop's icon theme.
QPixmap programIconPixmap(int size);

// Gives a top-level window its caption, icon, default font and outer geometry (frame included).
// With centred, the window stands in the middle of the screen instead of at outer's top left.
// Labels are sized to their texts when the window is first shown, as the layouts expect.
void setUpWindow(QWidget *window, const QString &caption, const QRect &outer, bool centred = false);

// Esc in a window, when the control that has the keyboard leaves the key unused: the keyboard's
// way to what the window's cancel or close button does, wherever the keyboard is. An open
// list takes the key itself and only closes (a shortcut would close the window too).
class TEscapeKey : public QObject {
    Q_OBJECT
public:
    explicit TEscapeKey(QWidget *window);

signals:
    void pressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Every graphic button of the window can be reached with Tab and pressed with Enter or Space; a
// flat one keeps its look until the keyboard reaches it. Call once its buttons are built.
void reachButtonsByKeyboard(QWidget *window);

// The drop-down list of each combo box of the window is as wide as its longest item; the closed
// box keeps its size. Call once the items are there.
void widenDropDownLists(QWidget *window);

// Shows a window without waiting: visible, out of the task bar (a maximised one maximised again),
// in front and active. Every "show" of a window goes through here.
void showWindow(QWidget *window);
