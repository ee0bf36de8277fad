#include "app/valdor.h"

#include "kit/application.h"
#include "kit/textcolor.h"
#include "kit/windowlook.h"
#include "ui_valdor.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QToolButton>
#include <QUrl>

TForm1::TForm1(const Settings &settings) : m_settings(settings), ui(std::make_unique<Ui::TForm1>())
{
    setUpWindow(this, QStringLiteral("Program zamówienia usługi"), QRect(0, 0, 544, 374), true);
    ui->setupUi(this);
    if (settings.FirmBuild)
        addFirmControls();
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

// Below "Przejrzyj", right of the author's lines: reopening a saved order, and the line that
// tells what became of the kept form. The `local` build's window has none of them.
void TForm1::addFirmControls()
{
    auto *open = new QToolButton(this);
    open->setObjectName(QStringLiteral("SpeedButton4"));
    open->setText(QStringLiteral("Otwórz zapisany formularz…"));
    open->setGeometry(176, 256, 193, 25);
    auto *note = new QLabel(this);
    note->setObjectName(QStringLiteral("Label7"));
    note->setGeometry(160, 288, 368, 26); // two lines at most
    note->setWordWrap(true);
    note->hide();
    auto *fresh = new QToolButton(this);
    fresh->setObjectName(QStringLiteral("SpeedButton5"));
    fresh->setText(QStringLiteral("Nowy formularz"));
    fresh->setGeometry(160, 316, 105, 25);
    fresh->hide();
    for (QToolButton *button : {open, fresh})
        button->setAutoRaise(true);
    setTabOrder(ui->SpeedButton3, open);
    setTabOrder(open, fresh);
    connect(open, &QToolButton::clicked, this, &TForm1::openSavedRequested);
    connect(fresh, &QToolButton::clicked, this, &TForm1::newFormRequested);
}

void TForm1::showNote(const QString &text, bool offerNewForm, const QString &details)
{
    auto *note = findChild<QLabel *>(QStringLiteral("Label7"));
    auto *fresh = findChild<QToolButton *>(QStringLiteral("SpeedButton5"));
    if (!note)
        return; // the `local` build keeps no form
    note->setText(text);
    note->setToolTip(details);
    note->setAccessibleDescription(details);
    note->setVisible(!text.isEmpty());
    fresh->setVisible(!text.isEmpty() && offerNewForm);
}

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
