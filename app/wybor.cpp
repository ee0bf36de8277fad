#include "app/wybor.h"

#include "app/application.h"
#include "app/formularz2.h"
#include "app/registry.h"
#include "app/windowlook.h"
#include "order/formularz1.h"
#include "ui_wybor.h"

TForm2::TForm2(Registry &registry) : m_registry(registry), ui(std::make_unique<Ui::TForm2>())
{
    setFont(defaultFont()); // the controls take the window's font as they are made
    ui->setupUi(this);
    setUpWindow(this, QStringLiteral("Wybierz rodzaj formularza"), QRect(278, 177, 353, 196));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm2::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm2::SpeedButton3Click);
}

TForm2::~TForm2() = default;

void TForm2::SpeedButton1Click()
{
    showWindow(m_registry.Form3);
}

void TForm2::SpeedButton2Click()
{
    showWindow(m_registry.Form5);
}

void TForm2::SpeedButton3Click()
{
    close();
}
