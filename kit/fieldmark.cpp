#include "kit/fieldmark.h"

#include <QString>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace {

// The mark is a property of the field, drawn by one rule of its window: the field's own style
// sheet (its password character) and its font are never touched. One pixel wide, as the frame
// it stands in for, so that the text inside does not move.
constexpr char kMarkProperty[] = "fieldMark";
constexpr QLatin1String kMarkRule("QLineEdit[fieldMark=\"true\"] { border: 1px solid red; }");

} // namespace

void setFieldMark(QWidget *field, const QString &reason)
{
    const bool marked = !reason.isEmpty();
    if (hasFieldMark(field) != marked) {
        field->setProperty(kMarkProperty, marked);
        // A rule keyed by a property is looked up again only when the field is polished anew.
        field->style()->unpolish(field);
        field->style()->polish(field);
        field->update();
    }
    field->setToolTip(reason);
    field->setAccessibleDescription(reason);
}

bool hasFieldMark(const QWidget *field)
{
    return field->property(kMarkProperty).toBool();
}

void drawFieldMarks(QWidget *window)
{
    if (!window->styleSheet().contains(kMarkRule))
        window->setStyleSheet(window->styleSheet() + kMarkRule);
}
