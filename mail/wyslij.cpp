#include "mail/wyslij.h"

#include "app/application.h"
#include "app/registry.h"
#include "app/windowlook.h"
#include "ui_wyslij.h"

TForm7::TForm7(Registry &registry) : m_registry(registry), ui(std::make_unique<Ui::TForm7>())
{
    ui->setupUi(this);
    setUpWindow(this, QStringLiteral("Wyślij formularz zamówienia usługi"), QRect(200, 108, 382, 358));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
    runHandler([this] { FormCreate(); });
}

TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    ui->Memo1->clear();
    ui->Edit1->clear();
    ui->Label3->clear();
}

void TForm7::SpeedButton1Click()
{
    // Sending comes with the SMTP client.
}

void TForm7::SpeedButton2Click()
{
    close();
}
