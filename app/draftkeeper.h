#pragma once

#include "core/orderdraft.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// Keeps the order form's draft file in step with the form (the firm's build): a change is
// written within about a second, never more often, and whatever waits is written at once when
// the program ends. Writing never interrupts the customer: a failure is announced, the earlier
// draft stays, and the next change tries again.
class DraftKeeper : public QObject {
    Q_OBJECT
public:
    // `order` gives the form's values at the moment of writing.
    DraftKeeper(QString folder, std::function<OrderValues()> order);

    // What the start finds: the draft to put into the form, or, for one that cannot be read, the
    // name it was set aside under and why (empty when there was nothing to set aside).
    struct Start {
        std::optional<OrderDraft> draft;
        QString asidePath;
        QString problem;
    };
    Start takeStartDraft();

    QString path() const { return m_path; }

    // The main window's lines about the draft.
    static QString restoredNote(const QDateTime &saved);
    static QString setAsideNote(const QString &asidePath);
    static QString failedNote();

    // The form changed: written within kWriteDelay.
    void changed();
    // Writes a change that waits, now: the program is ending.
    void flush();
    // The order went to the firm, or the customer starts anew: no draft, until the next change.
    void discard();

    // Between two writes: no more than one a second, while typing stays smooth.
    static constexpr int kWriteDelayMs = 1000;

signals:
    void written();
    // A write failed: the reason, for the customer. The draft before it stays.
    void writeFailed(const QString &reason);

private:
    void write();

    const QString m_path;
    const std::function<OrderValues()> m_order;
    QTimer m_timer;
    bool m_pending = false;
};
