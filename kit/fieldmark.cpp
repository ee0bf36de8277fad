#include "kit/fieldmark.h"

#include <QString>
#include <QWidget>

namespace {

// Added to the field's own style sheet, which may already choose its password character. One
// pixel wide, as the frame it stands in for, so that the text inside does not move.
constexpr QLatin1String kMarkStyle("border: 1px solid red;");

} // namespace

void setFieldMark(QWidget *field, const QString &reason)
{
    const bool marked = hasFieldMark(field);
    if (!reason.isEmpty() && !marked)
        field->setStyleSheet(field->styleSheet() + kMarkStyle);
    else if (reason.isEmpty() && marked)
        field->setStyleSheet(field->styleSheet().chopped(kMarkStyle.size()));
    field->setToolTip(reason);
    field->setAccessibleDescription(reason);
}

bool hasFieldMark(const QWidget *field)
{
    return field->styleSheet().endsWith(kMarkStyle);
}
