#include "app/valdor.h"

#include "kit/application.h"
#include "kit/textcolor.h"
#include "kit/windowlook.h"
#include "ui_valdor.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>

TForm1::TForm1(const Settings &settings) : m_settings(settings), ui(std::make_unique<Ui::TForm1>())
{
    setUpWindow(this, QStringLiteral("Program zamówienia usługi"), QRect(0, 0, 544, 374), true);
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    ui->Label3->setText(settings.AuthorName);
    ui->Label6->setText(settings.ContactEmail);
    ui->Label5->setText(settings.ContactWebSite);

    ui->Label1->setFont(windowFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                                    QStringLiteral("Liberation Sans")},
                                   35, true));
    setTextColor(ui->Label1, TextColor::Red);
    for (TLinkLabel *link : {ui->Label5, ui->Label6}) {
        link->setFont(classicSans(11, false, false, true));
        setTextColor(link, TextColor::Blue);
    }
    ui->SpeedButton3->setEnabled(false);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    onEvent(ui->Label5, &TLinkLabel::clicked, this, &TForm1::Label5Click);
    onEvent(ui->Label6, &TLinkLabel::clicked, this, &TForm1::Label6Click);
}

TForm1::~TForm1() = default;

void TForm1::enableViewButton()
{
    ui->SpeedButton3->setEnabled(true);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program at once, whatever else is open: a send in
    // progress is dropped, and every waiting loop returns.
    event->accept();
    emit closing();
    QCoreApplication::exit(0);
}

void TForm1::SpeedButton1Click()
{
    emit chooserRequested();
}

void TForm1::SpeedButton2Click()
{
    close();
}

void TForm1::SpeedButton3Click()
{
    emit viewerRequested();
}

// The desktop decides which program takes the address; a failure is not reported.
void TForm1::Label5Click()
{
    QDesktopServices::openUrl(QUrl(m_settings.ContactWebSite));
}

void TForm1::Label6Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + m_settings.ContactEmail));
}
