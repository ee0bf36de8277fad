#include "kit/fieldmark.h"

#include "kit/textcolor.h"

#include <QEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace {

// The red frame, drawn over the field's own edge by a child of its own: the field itself is not
// touched. (A style sheet on the field, or a rule of its window polished anew, gives the field
// the application's font back.) One pixel wide, as the frame it stands on, so the text inside
// stays where it was; the mouse goes through it to the field.
class MarkFrame : public QWidget {
public:
    explicit MarkFrame(QWidget *field) : QWidget(field)
    {
        setObjectName(QLatin1String(kName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(field->rect());
        field->installEventFilter(this);
        followPalette();
        show();
    }

    static constexpr char kName[] = "fieldMark";

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    // Readable on what the field stands on, computed when the palette changes (not while
    // painting, which the ground's drawing would nest in).
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            followPalette();
        QWidget::changeEvent(event);
    }

private:
    void followPalette()
    {
        m_color = markColor(palette(), groundColor(parentWidget()));
        update();
    }

    QColor m_color;
};

MarkFrame *markOf(const QWidget *field)
{
    return field->findChild<MarkFrame *>(QLatin1String(MarkFrame::kName), Qt::FindDirectChildrenOnly);
}

} // namespace

void setFieldMark(QWidget *field, const QString &reason)
{
    MarkFrame *mark = markOf(field);
    if (!reason.isEmpty() && !mark)
        new MarkFrame(field);
    else if (reason.isEmpty() && mark)
        delete mark;
    field->setToolTip(reason);
    // Setting it tells a screen reader again, even unchanged: only a new reason is told.
    if (field->accessibleDescription() != reason)
        field->setAccessibleDescription(reason);
}

bool hasFieldMark(const QWidget *field)
{
    return markOf(field) != nullptr;
}
