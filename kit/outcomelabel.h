#pragma once

#include "core/smtpfailure.h"

#include <QLabel>

// A line that tells the outcome of something the customer started, such as a send. A screen
// reader speaks it without the keyboard moving there: to the reader it is a notification named by
// its text, and each new text makes it showing anew, which is when a reader speaks a
// notification. Each outcome has its own icon from the desktop's theme before the text, and its
// own colour, readable on light and dark palettes. The customer can select the text with the
// mouse or the keyboard (Tab reaches it) and copy it.
class TOutcomeLabel : public QLabel {
    Q_OBJECT
public:
    explicit TOutcomeLabel(QWidget *parent = nullptr);

    // Shows `text` sized to it, in the look of `delivery`, and tells it to a reader; the same
    // outcome again is not told twice. An empty text hides the line: there is nothing to tell.
    void setOutcome(const QString &text, Delivery delivery = Delivery::NotSent);
    Delivery delivery() const { return m_delivery; }

    // The colour an outcome is shown in where the palette is light: green, red, and amber for
    // one whose end is not known; each made readable on the ground it stands on.
    static QColor outcomeColor(Delivery delivery);
    // The icon an outcome is shown with: the theme's "done", "error" and "warning".
    QIcon outcomeIcon(Delivery delivery) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void makeIconRoom();
    void setLook();

    Delivery m_delivery = Delivery::NotSent;
};
