#pragma once

#include <QPlainTextEdit>
#include <QTimer>

// The send window's text box of server messages. Every text of the mail dialogue is added at
// once, but the screen follows at most once a frame: a send shows one text for every line it
// sends, and painting the box for each of them would cost far more than sending the line.
// The first text after a quiet frame is painted at once; the last text is always painted.
class TServerMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    // The box keeps at most this many lines before a new text starts it afresh.
    static constexpr int kMaxLines = 100;

    explicit TServerMemo(QWidget *parent = nullptr);

    // Adds one text as the new last line, after emptying a box that already holds more than
    // kMaxLines lines. A CR LF inside the text starts a second line.
    void appendMessage(const QString &msg);

private:
    void frameEnded();

    QTimer m_frame; // runs while texts added now wait for the end of the frame to be painted
};
