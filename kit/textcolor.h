#pragma once

#include <QColor>

class QPalette;
class QWidget;

// The coloured texts of the layouts and the field mark, readable on every palette: on a light
// palette the layouts' own colours; on a dark one (the window colour darker than the text colour)
// a lighter variant of the same hue, as near to it as the contrast with what it stands on allows.

enum class TextColor { Red, Blue, Navy, Green };

// The minimum contrast of a text with its background, as WCAG 2 asks of ordinary text, and of a
// mark that is no text (a frame), as it asks of parts of a control.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

// The layouts' colour, the one a light palette shows.
QColor layoutColor(TextColor color);

// The contrast ratio of two colours by their relative luminance (WCAG 2), from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Whether the palette's window colour is darker than its text colour.
bool isDarkPalette(const QPalette &palette);

// The colour a widget stands on, as its ancestors paint it at its place, each drawn without its
// children: a tab page stands on its tab widget's pane, which a style paints in a colour of its
// own (Fusion's is lighter than the window colour on a dark palette).
QColor groundColor(const QWidget *widget);

// The colour to paint with on a palette: the layouts' colour on a light one; on a dark one the
// least lightened variant of its hue whose contrast with the ground is at least minimum (white
// when none is).
QColor readableColor(TextColor color, const QPalette &palette, const QColor &ground, double minimum = kTextContrast);

// The colour itself when its contrast with the ground is at least minimum; else the least darkened
// (on a ground lighter than it) or lightened (on a darker one) variant of its hue that is, or
// black or white when none is.
QColor contrastingColor(const QColor &color, const QColor &ground, double minimum = kTextContrast);

// Paints the widget's text in the colour, and keeps it readable whenever the palette around it
// changes.
void setTextColor(QWidget *widget, TextColor color);
// The same for a colour of the widget's own, readable (contrastingColor) on every palette.
void setContrastingTextColor(QWidget *widget, const QColor &color);

// The field mark's frame on a field of this palette, standing on this ground.
QColor markColor(const QPalette &palette, const QColor &ground);
