#include "kit/servermemo.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

namespace {

constexpr int kFrameMilliseconds = 16; // one frame of a 60 Hz screen

// A glyph is rasterised once for each position within a pixel at which it is drawn: the
// narrowed window font is hinted vertically only, so a line puts its glyphs at fractions of a
// pixel. Drawn ahead at this many evenly spaced positions, the glyphs of a first send are all
// but always ready (fewer leave a quarter of its rasterising).
constexpr int kWarmUpPositions = 16;

// What a dialogue shows: commands, replies, base64 lines, and the Polish letters of the texts.
QString dialogueGlyphs()
{
    QString glyphs;
    for (char16_t ch = u' '; ch <= u'~'; ++ch)
        glyphs += QChar(ch);
    return glyphs + QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ…");
}

// The lines a text takes in the box: a CR, an LF, the paragraph separator and the document's
// frame marks (U+FDD0, U+FDD1) each start a new one, as the text box splits what it is given.
int linesIn(const QString &text)
{
    int lines = 1;
    for (const QChar ch : text) {
        if (ch > u'\r' && ch < QChar::ParagraphSeparator)
            continue; // the letters of nearly every line, in one test
        if (ch == u'\r' || ch == u'\n' || ch == QChar::ParagraphSeparator || ch == u'\xFDD0'
            || ch == u'\xFDD1')
            ++lines;
    }
    return lines;
}

// Where the bridge to the screen reader's bus took the updates before the boxes did; none: the
// bridge itself.
QAccessible::UpdateHandler passOn = nullptr;

// What a box's text change tells a reader: the text, its caret, its scroll bars' positions.
bool isTextNews(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::ValueChanged:
    case QAccessible::VisibleDataChanged:
        return true;
    default:
        return false;
    }
}

void passOnToReader(QAccessibleEvent *event)
{
    if (passOn) {
        passOn(event);
        return;
    }
    // Without a handler the update goes to the bridge.
    const QAccessible::UpdateHandler ours = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ours);
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

TServerMemo::TServerMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMilliseconds);
    connect(&m_frame, &QTimer::timeout, this, &TServerMemo::frameEnded);
    m_readerQuiet.setSingleShot(true);
    m_readerQuiet.setInterval(kReaderQuietMilliseconds);
    connect(&m_readerQuiet, &QTimer::timeout, this, &TServerMemo::tellReaderWhatChanged);
    static const bool installed = (passOn = QAccessible::installUpdateHandler(&TServerMemo::tellReader), true);
    Q_UNUSED(installed);
    // Shaping a line costs more than sending it; without it, a line looks the same but for kerning.
    QFont unshaped; // the rest of the font follows the window's
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
}

void TServerMemo::appendMessage(const QString &msg)
{
    if (!hasPending())
        m_lines = document()->isEmpty() ? 0 : document()->blockCount();
    if (m_lines > kMaxLines) {
        m_pending.clear();
        m_emptyFirst = true;
        m_lines = 0;
    }
    QString text = msg;
    if (text.contains(u'\r')) // seldom: looking first spares the copy and search of every line
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")); // one line break, not two
    // Appending nothing to an empty box leaves it empty, without a line.
    if (m_lines > 0 || !text.isEmpty()) {
        m_lines += linesIn(text);
        m_pending.append(std::move(text));
    }
    if (!m_frame.isActive()) {
        showPending();
        m_frame.start();
    }
}

void TServerMemo::showPending()
{
    if (m_emptyFirst)
        clear();
    if (!m_pending.isEmpty())
        appendPlainText(m_pending.join(u'\n'));
    m_pending.clear();
    m_emptyFirst = false;
}

void TServerMemo::clearMessages()
{
    m_pending.clear();
    m_emptyFirst = false;
    clear();
}

void TServerMemo::showLastLine()
{
    showPending();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Shows what the frame held, and holds later texts until the next frame ends.
void TServerMemo::frameEnded()
{
    if (!hasPending())
        return;
    showPending();
    m_frame.start();
}

void TServerMemo::showEvent(QShowEvent *e)
{
    QPlainTextEdit::showEvent(e);
    if (!m_warmedUp) {
        m_warmedUp = true;
        QTimer::singleShot(0, this, &TServerMemo::warmUpGlyphs); // once the window is painted
    }
}

// Draws the glyphs of a dialogue in the box's font and in its window's, which the outcome of a
// send is shown in, once, some milliseconds while the user has yet to type the address.
void TServerMemo::warmUpGlyphs()
{
    const QString glyphs = dialogueGlyphs();
    const QFontMetrics metrics(font());
    QImage image(metrics.horizontalAdvance(glyphs) * 2, metrics.height() * 2, QImage::Format_RGB32);
    QPainter painter(&image);
    for (const QFont &each : {font(), window()->font()}) {
        painter.setFont(each);
        for (int position = 0; position < kWarmUpPositions; ++position)
            painter.drawText(QPointF(qreal(position) / kWarmUpPositions, metrics.height()), glyphs);
    }
}

bool TServerMemo::event(QEvent *e)
{
    if (hasPending() && isUserInput(e->type()))
        showPending();
    return QPlainTextEdit::event(e);
}

bool TServerMemo::viewportEvent(QEvent *e)
{
    if (hasPending() && isUserInput(e->type()))
        showPending();
    return QPlainTextEdit::viewportEvent(e);
}

// Every update for a reader passes here: a box's own text news waits while it holds them.
void TServerMemo::tellReader(QAccessibleEvent *event)
{
    for (QObject *o = event->object(); o; o = o->parent()) {
        if (auto *memo = qobject_cast<TServerMemo *>(o)) {
            if (memo->holdsFromReader(event))
                return;
            break;
        }
    }
    passOnToReader(event);
}

bool TServerMemo::holdsFromReader(QAccessibleEvent *event)
{
    if (!isTextNews(event->type()))
        return false;
    if (hasFocus() && !m_readerQuiet.isActive()) {
        m_toldText = toPlainText();
        return false;
    }
    m_readerQuiet.start();
    return true;
}

// The text as it is now, told in one update after the quiet while.
void TServerMemo::tellReaderWhatChanged()
{
    m_readerQuiet.stop();
    const QString text = toPlainText();
    if (text == m_toldText)
        return;
    QAccessibleTextUpdateEvent update(this, 0, std::exchange(m_toldText, text), text);
    passOnToReader(&update);
}

void TServerMemo::focusInEvent(QFocusEvent *e)
{
    if (m_readerQuiet.isActive())
        tellReaderWhatChanged(); // what the keyboard comes to, told before it changes further
    QPlainTextEdit::focusInEvent(e);
}
