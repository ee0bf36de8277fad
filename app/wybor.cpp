/*
 * Turns two button clicks into signals and leaves opening a window to whoever is connected; the
 * third button and Escape close the chooser.
 */
#include "app/wybor.h"

#include "kit/application.h"
#include "kit/windowlook.h"
#include "ui_wybor.h"

TForm2::TForm2() : ui(std::make_unique<Ui::TForm2>())
{
    setUpWindow(this, QStringLiteral("Wybierz rodzaj formularza"), QRect(278, 177, 353, 196));
    ui->setupUi(this);
    reachButtonsByKeyboard(this);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm2::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm2::SpeedButton3Click);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm2::SpeedButton3Click);
}

// Must stay where Ui::TForm2 is complete, since unique_ptr deletes it here.
TForm2::~TForm2() = default;

void TForm2::SpeedButton1Click()
{
    emit basicFormRequested();
}

void TForm2::SpeedButton2Click()
{
    // Only announces the choice; this handler does not close the chooser.
    emit extendedFormRequested();
}

void TForm2::SpeedButton3Click()
{
    close();
}
