/*
 * Asks for a folder and a file name and writes the order there. The two edits alone hold the
 * location: the constructor fills them through FormCreate, pointAt overwrites them, and saving
 * reads them afresh. Cancelling, by button or Escape, closes the window without emitting saved and
 * leaves the edits as typed.
 */
#include "orderfile/zapisz.h"

#include "core/orderfile.h"
#include "kit/application.h"
#include "kit/lineedits.h"
#include "kit/textcolor.h"
#include "kit/windowlook.h"
#include "ui_zapisz.h"

#include <QFileInfo>

TForm4::TForm4(const Settings &settings, std::function<OrderValues()> order, QString startFolder)
    : m_settings(settings), m_order(std::move(order)), m_startFolder(std::move(startFolder)),
      ui(std::make_unique<Ui::TForm4>())
{
    setUpWindow(this, QStringLiteral("Zapisz formularz"), QRect(200, 165, 544, 260));
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    ui->Label3->setFont(classicSans(16, true, false, true));
    setTextColor(ui->Label3, TextColor::Red);
    // A folder or name with a line break is refused when saving, not changed while typed.
    allowLongTexts(this);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm4::SpeedButton2Click);
    onEvent(ui->Edit1, &QLineEdit::returnPressed, this, &TForm4::SpeedButton1Click);
    onEvent(ui->Edit2, &QLineEdit::returnPressed, this, &TForm4::SpeedButton1Click);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm4::SpeedButton2Click);
    runHandler([this] { FormCreate(); });
}

// Defined here because unique_ptr needs the complete Ui::TForm4 to delete it, and the header only
// declares that class.
TForm4::~TForm4() = default;

QString TForm4::OrderFilePath() const
{
    // Folder "/tmp" and name "a.txt" give "/tmp/a.txt"; an empty folder gives "/a.txt", which is
    // in the root, not the working folder.
    return ui->Edit1->text() + QLatin1Char('/') + ui->Edit2->text();
}

QString TForm4::Folder() const
{
    return ui->Edit1->text();
}

void TForm4::pointAt(const QString &path)
{
    const QFileInfo file(path);
    // A relative path is resolved against the current directory, so the edit receives a full
    // folder.
    ui->Edit1->setText(file.absolutePath());
    ui->Edit2->setText(file.fileName());
}

void TForm4::FormCreate()
{
    ui->Edit1->setText(m_startFolder);
    ui->Edit2->setText(QStringLiteral("Formularz 1.txt"));
}

void TForm4::SpeedButton1Click()
{
    // A failed write throws before the window hides: both edits and the view button stay as they were.
    WriteOrderFile(OrderFilePath(), m_order(), m_settings);
    close();
    emit saved();
}

void TForm4::SpeedButton2Click()
{
    close();
}
