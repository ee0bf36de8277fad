#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// The send window's text box of server messages. A send shows one text for every line it sends,
// far faster than a screen refreshes, and laying out and painting the box for each of them would
// cost many times more than sending the line. So the box follows at most once a frame: a text
// after a quiet frame is shown at once, texts within a frame are held and shown together when it
// ends. The user's own input to the box first brings it up to date.
// A screen reader is told of the box's changes as they come only while the box has the keyboard;
// otherwise, as during a send, it is told once, when the box has been quiet for a while, so that
// the box does not crowd out what the reader must speak then (the outcome). It reads the box as
// it is whenever it asks.
// Its lines are laid out without text shaping, which Latin letters do not need. The first time
// it is shown, it draws the glyphs a dialogue shows while the window waits for the user, so that
// the first send does not rasterise them as the user waits for it.
class QAccessibleEvent;

class TServerMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    // The box keeps at most this many lines before a new text starts it afresh.
    static constexpr int kMaxLines = 100;
    // How long the box is quiet before a reader is told what changed while it did not have the
    // keyboard: longer than the pauses between a send's lines, short enough to read it at once.
    static constexpr int kReaderQuietMilliseconds = 500;

    explicit TServerMemo(QWidget *parent = nullptr);

    // Adds one text as the new last line, after emptying a box that already holds more than
    // kMaxLines lines. A line break inside the text starts a further line.
    void appendMessage(const QString &msg);

    // Shows the texts held for the end of the frame now.
    void showPending();

    // Empties the box, texts held for the frame included.
    void clearMessages();

    // Scrolls so that the last line stands in view, as after the box changed its size.
    void showLastLine();

protected:
    bool event(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    bool hasPending() const { return m_emptyFirst || !m_pending.isEmpty(); }
    void frameEnded();
    void warmUpGlyphs();
    static void tellReader(QAccessibleEvent *event);
    bool holdsFromReader(QAccessibleEvent *event);
    void tellReaderWhatChanged();

    QTimer m_frame;          // runs while texts added now wait for the end of the frame
    QStringList m_pending;   // texts not yet in the box, oldest first
    bool m_emptyFirst = false; // the 100-line rule empties the box before the held texts
    int m_lines = 0;         // lines the box holds, held texts included, while any are held
    bool m_warmedUp = false; // the glyphs have been drawn ahead, or are about to be
    QTimer m_readerQuiet;    // runs while changes wait to be told to a reader
    QString m_toldText;      // the text as a reader was last told it
};
