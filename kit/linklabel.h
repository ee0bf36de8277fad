#pragma once

#include <QLabel>

// A label that acts as a link: blue, underlined, hand pointer, and a click signal.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
