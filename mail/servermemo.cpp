#include "mail/servermemo.h"

#include <QTextDocument>

namespace {

constexpr int kFrameMilliseconds = 16; // one frame of a 60 Hz screen

} // namespace

TServerMemo::TServerMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMilliseconds);
    connect(&m_frame, &QTimer::timeout, this, &TServerMemo::frameEnded);
}

void TServerMemo::appendMessage(const QString &msg)
{
    const int lines = document()->isEmpty() ? 0 : document()->blockCount();
    if (lines > kMaxLines)
        clear();
    QString text = msg;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_frame.isActive())
        setUpdatesEnabled(false); // painted when the frame ends
    else
        m_frame.start();
    appendPlainText(text);
}

// Paints what the frame added, and holds later texts until the next frame ends.
void TServerMemo::frameEnded()
{
    if (updatesEnabled())
        return;
    setUpdatesEnabled(true);
    m_frame.start();
}
