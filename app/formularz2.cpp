/*
 * Builds a small notice window in which both buttons and the Escape key end in close().
 */
#include "app/formularz2.h"

#include "kit/application.h"
#include "kit/textcolor.h"
#include "kit/windowlook.h"
#include "ui_formularz2.h"

TForm5::TForm5() : ui(std::make_unique<Ui::TForm5>())
{
    setUpWindow(this, QStringLiteral("Formularz dla usług rozszerzonych"), QRect(199, 120, 544, 164));
    // Creates the widgets that the lines below reach through ui, so it has to run before them.
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    ui->StaticText1->setFont(windowFont({QStringLiteral("Viner Hand ITC"), QStringLiteral("Dancing Script"),
                                         QStringLiteral("cursive")},
                                        48, true, true));
    setTextColor(ui->StaticText1, TextColor::Green);
    // Tab can reach this widget, while a click gives it no focus.
    ui->StaticText1->setFocusPolicy(Qt::TabFocus);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm5::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm5::SpeedButton2Click);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm5::SpeedButton1Click);
}

// Defined here because unique_ptr needs the complete Ui::TForm5 to delete it, and the header only
// declares that type.
TForm5::~TForm5() = default;

void TForm5::SpeedButton1Click()
{
    close();
}

// Lies below the lower edge until the user makes the window taller.
void TForm5::SpeedButton2Click()
{
    close();
}
