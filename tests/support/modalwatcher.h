#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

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
