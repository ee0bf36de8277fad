#include "kit/windowlook.h"

#include "kit/countdown.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace {

// Frame of a classic sizeable window (borders and caption bar): the client size we start with
// until the window manager tells the real one.
constexpr int kGuessedFrameWidth = 8;
constexpr int kGuessedFrameHeight = 27;

// The substitutes of the classic 8-point sans (Liberation Sans, Arial) run about 4 % wider than
// it, and the layouts leave its texts a few pixels at most: condensed to 95 % every text fits the
// room before the next control, and the main window's lines stay one line each. Only vertical
// hinting, so that widths are the same whatever hinting the desktop asks for (full hinting would
// round every advance up to a whole pixel and undo the stretch).
constexpr int kSubstituteStretch = 95;

// The graphic buttons of a window from the keyboard: Enter presses the one that has the keyboard
// (Space does already), and a flat one shows its frame while it has the keyboard, so that the
// customer sees where Enter goes. A click leaves the keyboard where it was.
class ButtonKeys : public QObject {
public:
    explicit ButtonKeys(QWidget *window) : QObject(window)
    {
        for (QToolButton *button : window->findChildren<QToolButton *>()) {
            button->setFocusPolicy(Qt::TabFocus);
            button->installEventFilter(this);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QToolButton *>(watched);
        if (!button)
            return false; // a button being destroyed is no button any more
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
                button->click();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            if (button->autoRaise()) {
                button->setProperty(kFlat, true);
                button->setAutoRaise(false);
            }
            break;
        case QEvent::FocusOut:
            if (button->property(kFlat).toBool()) {
                button->setProperty(kFlat, false);
                button->setAutoRaise(true);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr char kFlat[] = "flatWithoutKeyboard";
};

// Sizes the labels of a window to their texts when it is first shown, and then keeps its outer
// size once its real frame is known. Sizing waits for the show: most windows stay hidden for a
// long while or for good, and laying out their texts (and loading their fonts) at start-up is
// what made it slow. The show event comes before the first paint, so no label is ever seen
// unsized.
class FirstShow : public QObject {
public:
    FirstShow(QWidget *window, QSize outer) : QObject(window), m_window(window), m_outer(outer) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_done) {
            m_done = true;
            sizeLabels();
            QTimer::singleShot(0, this, [this] { fit(); });
        }
        return false;
    }

private:
    void sizeLabels()
    {
        for (QLabel *label : m_window->findChildren<QLabel *>()) {
            // A countdown keeps the room the layout gives it: sized to its caption, a longer
            // count would be cut.
            if (!label->wordWrap() && !qobject_cast<TCountdown *>(label))
                label->adjustSize();
        }
    }

    void fit()
    {
        const QSize frame = m_window->frameGeometry().size() - m_window->geometry().size();
        if (frame.width() > 0 || frame.height() > 0)
            m_window->resize(m_outer - frame);
    }

    QWidget *m_window;
    QSize m_outer;
    bool m_done = false;
};

// Remembers that a window was minimised, until it is hidden. Elsewhere Qt knows whether a window
// is minimised; on Wayland it forgets the state at once, as the compositor never tells a client
// whether its window is minimised or came back (a compositor may even make it active while it is
// still out of sight).
class MinimisedWatch : public QObject {
public:
    explicit MinimisedWatch(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }

    static constexpr char kName[] = "minimisedWatch";

    static bool wasMinimised(const QWidget *window)
    {
        if (window->isMinimized())
            return true;
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            return false;
        const auto *watch = static_cast<const MinimisedWatch *>(
            window->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
        return watch && watch->m_minimised;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange
            && (static_cast<QWidget *>(watched)->windowState() & Qt::WindowMinimized))
            m_minimised = true;
        else if (event->type() == QEvent::Hide)
            m_minimised = false;
        return false;
    }

private:
    bool m_minimised = false;
};

// The first family of the list that is installed, alone: that is the font the list gives, but
// the font database then matches one family, instead of searching fallbacks for every missing
// family before it each time a font is made. With none installed, the list as it is.
QStringList firstInstalled(const QStringList &families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    }
    return families;
}

// Marks the windows that setUpWindow made, for the accessible interface below.
constexpr char kProgramWindow[] = "programWindow";

// A screen reader is told that each of the program's windows is a window (a frame): the interface
// Qt gives a plain widget says "filler", as it would of a pane inside a window.
QAccessibleInterface *windowInterface(const QString &, QObject *object)
{
    auto *window = qobject_cast<QWidget *>(object);
    if (window && window->isWindow() && window->property(kProgramWindow).toBool())
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

QPixmap programIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit grid and scaled, so every size is the same picture.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(Qt::darkBlue, 2));
    painter.setBrush(QColor(0, 128, 128));
    painter.drawEllipse(2, 2, 28, 28);
    // The V is stroked, not written: a glyph would load a bold font face for this alone.
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF v[] = {{10.5, 9.5}, {16, 23}, {21.5, 9.5}};
    painter.drawPolyline(v, 3);
    painter.end();
    return pixmap;
}

QFont classicSans(int pixelSize, bool bold, bool italic, bool underline)
{
    QFont font = windowFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                             QStringLiteral("Arial"), QStringLiteral("sans-serif")},
                            pixelSize, bold, italic, underline);
    if (font.families() != QStringList{QStringLiteral("MS Sans Serif")}) {
        font.setStretch(kSubstituteStretch);
        font.setHintingPreference(QFont::PreferVerticalHinting);
    }
    return font;
}

QFont defaultFont()
{
    return classicSans(11);
}

QFont windowFont(const QStringList &families, int pixelSize, bool bold, bool italic, bool underline)
{
    QFont font;
    font.setFamilies(firstInstalled(families));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

QIcon programIcon()
{
    // Drawn once for all seven windows: the picture never changes.
    static const QIcon icon(programIconPixmap(32));
    return icon;
}

void setUpWindow(QWidget *window, const QString &caption, const QRect &outer, bool centred)
{
    static const bool windowRoleKnown = (QAccessible::installFactory(windowInterface), true);
    Q_UNUSED(windowRoleKnown);
    window->setProperty(kProgramWindow, true);
    window->setWindowTitle(caption);
    window->setWindowIcon(programIcon());
    window->setFont(defaultFont());

    window->resize(outer.width() - kGuessedFrameWidth, outer.height() - kGuessedFrameHeight);
    QPoint topLeft = outer.topLeft();
    if (centred) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            topLeft = screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
    }
    window->move(topLeft);
    window->installEventFilter(new FirstShow(window, outer.size()));
    new MinimisedWatch(window);
}

TEscapeKey::TEscapeKey(QWidget *window) : QObject(window)
{
    window->installEventFilter(this);
}

bool TEscapeKey::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
        emit pressed();
        return true;
    }
    return false;
}

void reachButtonsByKeyboard(QWidget *window)
{
    new ButtonKeys(window);
}

void widenDropDownLists(QWidget *window)
{
    for (QComboBox *combo : window->findChildren<QComboBox *>()) {
        QAbstractItemView *list = combo->view();
        int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
        if (combo->count() > combo->maxVisibleItems())
            width += list->verticalScrollBar()->sizeHint().width();
        list->setMinimumWidth(width);
    }
}

void showWindow(QWidget *window)
{
    // A minimised window is shown anew: a Wayland client cannot bring a minimised surface back,
    // and a desktop without a task bar leaves the customer no way to. It keeps its size.
    if (window->isVisible() && MinimisedWatch::wasMinimised(window))
        window->hide();
    // Out of the task bar with its other states kept: showNormal() would undo a maximised one.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
