#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Answers every message box that opens while it lives, pressing its first button, and records
// what the box said. Modal boxes run their own loop; the watcher's timer runs inside it.
class ModalWatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    ModalWatcher();
    const QList<Box> &boxes() const { return m_boxes; }
    QStringList texts() const;

private:
    void poll();

    QTimer m_timer;
    QList<Box> m_boxes;
};

// Answers the message box of one title as soon as it shows, before its loop runs a timer, so that
// no ModalWatcher sees it; records what the box said.
class BoxAnswer : public QObject {
public:
    using Answer = std::function<void(QMessageBox *)>;

    BoxAnswer(QString title, Answer answer);
    const QList<ModalWatcher::Box> &boxes() const { return m_boxes; }

    // A click on the button with this text.
    static Answer press(const QString &button);
    // A key pressed in the box.
    static Answer key(Qt::Key key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_title;
    Answer m_answer;
    QList<ModalWatcher::Box> m_boxes;
};
