#include "kit/textcolor.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cmath>
#include <functional>

namespace {

// Lightness steps of the search for a readable variant: far finer than the 8 bits a screen shows.
constexpr int kLightnessSteps = 24;

// A colour channel's linear light (sRGB transfer function, as WCAG 2 defines relative luminance).
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The colour as a screen shows it, 8 bits a channel: the contrast is checked on what is painted.
QColor painted(float hue, float saturation, float lightness)
{
    return QColor(QColor::fromHslF(hue, saturation, lightness).rgb());
}

// The colour to paint with, given the palette around a widget's text and the ground it stands on.
using ColorRule = std::function<QColor(const QPalette &around, const QColor &ground)>;

// The least change of the colour's lightness, towards `end` (0 black, 1 white), whose contrast
// with the ground is at least minimum; `end` itself when none is.
QColor shiftedLightness(const QColor &color, float end, const QColor &ground, double minimum)
{
    const float hue = color.hslHueF();
    const float saturation = color.hslSaturationF();
    float near = color.lightnessF();
    float far = end;
    if (contrastRatio(painted(hue, saturation, far), ground) < minimum)
        return painted(hue, saturation, far);
    for (int step = 0; step < kLightnessSteps; ++step) {
        const float middle = (near + far) / 2;
        if (contrastRatio(painted(hue, saturation, middle), ground) >= minimum)
            far = middle;
        else
            near = middle;
    }
    return painted(hue, saturation, far);
}

// Keeps one widget's text colour readable: computed again whenever the widget's palette changes
// (its own window's, or the application's). Setting the colour changes the palette once more;
// that change finds the colour already there and stops.
class TextColorKeeper : public QObject {
public:
    explicit TextColorKeeper(QWidget *widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QLatin1String(kName));
        widget->installEventFilter(this);
    }

    static constexpr char kName[] = "textColorKeeper";

    static TextColorKeeper *of(QWidget *widget)
    {
        auto *keeper = static_cast<TextColorKeeper *>(
            widget->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
        return keeper ? keeper : new TextColorKeeper(widget);
    }

    void setRule(ColorRule rule)
    {
        m_rule = std::move(rule);
        apply();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    // The palette around the widget's text, before its own colour: its parent's.
    QPalette around() const
    {
        if (const QWidget *parent = m_widget->parentWidget())
            return parent->palette();
        return QApplication::palette(m_widget);
    }

    void apply()
    {
        const QColor color = m_rule(around(), groundColor(m_widget));
        QPalette palette = m_widget->palette();
        if (palette.color(QPalette::WindowText) == color && palette.isBrushSet(QPalette::Active, QPalette::WindowText))
            return;
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, color);
        m_widget->setPalette(palette);
    }

    QWidget *m_widget;
    ColorRule m_rule;
};

} // namespace

QColor layoutColor(TextColor color)
{
    switch (color) {
    case TextColor::Red:
        return QColor(255, 0, 0);
    case TextColor::Blue:
        return QColor(0, 0, 255);
    case TextColor::Navy:
        return QColor(0, 0, 128);
    case TextColor::Green:
        return QColor(0, 128, 0);
    }
    return {};
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor groundColor(const QWidget *widget)
{
    const QPoint centre = widget->rect().center();
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        QImage spot(1, 1, QImage::Format_ARGB32_Premultiplied);
        spot.fill(Qt::transparent);
        QPainter painter(&spot);
        const QPoint at = widget->mapTo(w, centre);
        // Only a window fills its background whatever it paints; any other widget is drawn as it
        // draws itself.
        const QWidget::RenderFlags flags = w->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags();
        const_cast<QWidget *>(w)->render(&painter, QPoint(), QRegion(at.x(), at.y(), 1, 1), flags);
        painter.end();
        if (spot.pixelColor(0, 0).alpha() == 255)
            return spot.pixelColor(0, 0);
    }
    return widget->palette().color(QPalette::Window);
}

QColor readableColor(TextColor color, const QPalette &palette, const QColor &ground, double minimum)
{
    const QColor light = layoutColor(color);
    if (!isDarkPalette(palette))
        return light;
    if (contrastRatio(light, ground) >= minimum)
        return light;
    // Lighter means more contrast on a dark ground.
    return shiftedLightness(light, 1.0f, ground, minimum);
}

QColor contrastingColor(const QColor &color, const QColor &ground, double minimum)
{
    if (contrastRatio(color, ground) >= minimum)
        return color;
    return shiftedLightness(color, luminance(ground) > luminance(color) ? 0.0f : 1.0f, ground, minimum);
}

void setTextColor(QWidget *widget, TextColor color)
{
    TextColorKeeper::of(widget)->setRule(
        [color](const QPalette &around, const QColor &ground) { return readableColor(color, around, ground); });
}

void setContrastingTextColor(QWidget *widget, const QColor &color)
{
    TextColorKeeper::of(widget)->setRule(
        [color](const QPalette &, const QColor &ground) { return contrastingColor(color, ground); });
}

QColor markColor(const QPalette &palette, const QColor &ground)
{
    return readableColor(TextColor::Red, palette, ground, kMarkContrast);
}
