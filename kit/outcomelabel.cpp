#include "kit/outcomelabel.h"

#include <QAccessibleWidget>

namespace {

// The line as a reader sees it: an alert (the role readers speak when it becomes showing), named
// by its text. The interface Qt gives a label says "static text", which a reader speaks only
// when the customer goes there.
class OutcomeInterface : public QAccessibleWidget {
public:
    explicit OutcomeInterface(TOutcomeLabel *label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const QLabel *>(widget())->text();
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
}

void TOutcomeLabel::setOutcome(const QString &text)
{
    if (text == this->text() && isHidden() == text.isEmpty())
        return; // told already, or nothing to tell
    // Hidden and shown again, so that Qt tells a reader the line is showing anew; the keyboard
    // stays where it is, as a label never takes it.
    hide();
    setText(text);
    adjustSize();
    setVisible(!text.isEmpty());
}
