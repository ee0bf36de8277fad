#include "kit/outcomelabel.h"

#include "kit/textcolor.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Before the icon, and between the icon and the text.
constexpr int kIconLead = 1;
constexpr int kIconSpacing = 2;

// The line as a reader sees it: a notification (the role a reader speaks, without moving the
// keyboard, when it becomes showing), named by its text. The interface Qt gives a label says
// "static text", which a reader speaks only when the customer goes there; an alert it does not
// speak at all when it shows. Empty, it is named by its accessible name.
class OutcomeInterface : public QAccessibleWidget {
public:
    explicit OutcomeInterface(TOutcomeLabel *label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString outcome = static_cast<const QLabel *>(widget())->text();
            return outcome.isEmpty() ? widget()->accessibleName() : outcome; // what the line is for
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *outcomeInterface(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<TOutcomeLabel *>(object))
        return new OutcomeInterface(label);
    return nullptr;
}

} // namespace

TOutcomeLabel::TOutcomeLabel(QWidget *parent) : QLabel(parent)
{
    static const bool roleKnown = (QAccessible::installFactory(outcomeInterface), true);
    Q_UNUSED(roleKnown);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus); // a selectable label takes only clicks, not Tab
    makeIconRoom();
    // Coloured with its first outcome: its window is still being built, and the line is hidden.
}

QColor TOutcomeLabel::outcomeColor(Delivery delivery)
{
    switch (delivery) {
    case Delivery::Sent:
        return QColor(0, 128, 0);
    case Delivery::Unknown:
        return QColor(176, 96, 0);
    case Delivery::NotSent:
        break;
    }
    return QColor(192, 0, 0);
}

QIcon TOutcomeLabel::outcomeIcon(Delivery delivery) const
{
    switch (delivery) {
    case Delivery::Sent:
        return style()->standardIcon(QStyle::SP_DialogApplyButton, nullptr, this);
    case Delivery::Unknown:
        return style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    case Delivery::NotSent:
        break;
    }
    return style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
}

void TOutcomeLabel::setOutcome(const QString &text, Delivery delivery)
{
    if (text == this->text() && delivery == m_delivery && isHidden() == text.isEmpty())
        return; // told already, or nothing to tell
    // Hidden and shown again, so that Qt tells a reader the line is showing anew; the keyboard
    // stays where it is, as a label takes it only by Tab or a click.
    hide();
    m_delivery = delivery;
    setLook();
    setText(text);
    // A label with an accessible name of its own (what the empty line is for) does not tell that
    // its text, which names the outcome, changed: a reader would keep the old name.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    adjustSize();
    setVisible(!text.isEmpty());
}

// Room for the icon, the size of a line of text, before the text.
void TOutcomeLabel::makeIconRoom()
{
    setContentsMargins(kIconLead + fontMetrics().height() + kIconSpacing, 0, 0, 0);
}

void TOutcomeLabel::setLook()
{
    makeIconRoom();
    setContrastingTextColor(this, outcomeColor(m_delivery));
}

void TOutcomeLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    const int side = fontMetrics().height();
    QPainter painter(this);
    outcomeIcon(m_delivery).paint(&painter, QRect(kIconLead, (height() - side) / 2, side, side));
}

// Tab selects the whole line, so that the customer sees where the keyboard is and Ctrl+C copies it.
void TOutcomeLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setSelection(0, int(text().size()));
}

void TOutcomeLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        makeIconRoom();
}
