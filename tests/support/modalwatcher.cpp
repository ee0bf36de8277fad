/*
 * Handles message boxes from inside the nested event loop that a modal box runs, where the test's
 * own code is blocked. One class polls for the active modal box on a timer, the other filters the
 * application's events for a show event; both copy what the box says before they press anything,
 * since the press may close it.
 */
#include "modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace {

ModalWatcher::Box whatItSays(const QMessageBox *box)
{
    ModalWatcher::Box said{box->windowTitle(), box->text(), box->icon(), {}};
    for (QAbstractButton *button : box->buttons())
        said.buttons << button->text();
    return said;
}

} // namespace

ModalWatcher::ModalWatcher()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
}

QStringList ModalWatcher::texts() const
{
    QStringList out;
    for (const Box &box : m_boxes)
        out << box.text;
    return out;
}

void ModalWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // The cast gives null for a modal dialog that is no QMessageBox, so such a dialog stays open
    // and unrecorded.
    if (!box || !box->isVisible())
        return;
    m_boxes << whatItSays(box);
    box->buttons().first()->click();
}

BoxAnswer::BoxAnswer(QString title, Answer answer) : m_title(std::move(title)), m_answer(std::move(answer))
{
    qApp->installEventFilter(this);
}

BoxAnswer::Answer BoxAnswer::press(const QString &button)
{
    return [button](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
    };
}

BoxAnswer::Answer BoxAnswer::key(Qt::Key key)
{
    return [key](QMessageBox *box) { QTest::keyClick(box, key); };
}

// The answer is posted when the box shows: the box's loop delivers posted events before it runs
// any timer.
bool BoxAnswer::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (event->type() == QEvent::Show && box && box->windowTitle() == m_title) {
        m_boxes << whatItSays(box);
        // With the box as context, the queued call is dropped if the box is destroyed first; the
        // answer is copied in, so it does not depend on this object.
        QMetaObject::invokeMethod(box, [box, answer = m_answer] { answer(box); }, Qt::QueuedConnection);
    }
    return false;
}
