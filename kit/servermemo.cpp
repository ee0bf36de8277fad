#include "kit/servermemo.h"

#include <QTextDocument>

namespace {

constexpr int kFrameMilliseconds = 16; // one frame of a 60 Hz screen

// The lines a text takes in the box: a CR, an LF, the paragraph separator and the document's
// frame marks (U+FDD0, U+FDD1) each start a new one, as the text box splits what it is given.
int linesIn(const QString &text)
{
    int lines = 1;
    for (const QChar ch : text) {
        if (ch == u'\r' || ch == u'\n' || ch == QChar::ParagraphSeparator || ch == u'\xFDD0'
            || ch == u'\xFDD1')
            ++lines;
    }
    return lines;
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

// Shows what the frame held, and holds later texts until the next frame ends.
void TServerMemo::frameEnded()
{
    if (!hasPending())
        return;
    showPending();
    m_frame.start();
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
