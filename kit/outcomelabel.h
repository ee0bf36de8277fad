#pragma once

#include <QLabel>

// A line that tells the outcome of something the customer started, such as a send. A screen
// reader speaks it without the keyboard moving there: to the reader it is an alert named by its
// text, and each new text makes it showing anew, which is when a reader speaks an alert.
class TOutcomeLabel : public QLabel {
    Q_OBJECT
public:
    explicit TOutcomeLabel(QWidget *parent = nullptr);

    // Shows `text` sized to it and tells it to a reader; the same text again is not told twice.
    // An empty text hides the line: there is nothing to tell.
    void setOutcome(const QString &text);
};
