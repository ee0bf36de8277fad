#include "orderfile/zawartosc.h"

#include "app/application.h"
#include "app/registry.h"
#include "app/windowlook.h"
#include "mail/wyslij.h"
#include "orderfile/orderfile.h"
#include "orderfile/zapisz.h"
#include "ui_zawartosc.h"

TForm6::TForm6(Registry &registry) : m_registry(registry), ui(std::make_unique<Ui::TForm6>())
{
    ui->setupUi(this);
    setUpWindow(this, QStringLiteral("Przejrzyj zawartość pliku formularza"), QRect(200, 108, 544, 375));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm6::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm6::SpeedButton2Click);
}

TForm6::~TForm6() = default;

void TForm6::OpenViewer()
{
    ui->Memo1->clear();
    // A file that cannot be read is reported in the error box, and the viewer still opens, empty.
    runHandler([this] {
        ui->Memo1->setPlainText(readOrderFileLines(m_registry.Form4->OrderFilePath()).join(QLatin1Char('\n')));
    });
    showWindow(this);
}

void TForm6::SpeedButton1Click()
{
    close();
}

void TForm6::SpeedButton2Click()
{
    showWindow(m_registry.Form7);
}
