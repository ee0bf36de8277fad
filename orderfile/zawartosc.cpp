#include "orderfile/zawartosc.h"

#include "core/orderfile.h"
#include "kit/application.h"
#include "kit/windowlook.h"
#include "ui_zawartosc.h"

#include <QToolButton>

namespace {

// The text box lays each line out as one paragraph, in a time that grows with the square of its
// length: a line of a few megabytes would hold the program for hours. A longer line goes in as
// pieces of this many characters, which the box wraps at its edge like any other line.
constexpr qsizetype kLongestPiece = 4096;

QString viewerText(const QStringList &lines)
{
    QStringList pieces;
    for (const QString &line : lines) {
        if (line.size() <= kLongestPiece) {
            pieces << line;
            continue;
        }
        for (qsizetype at = 0; at < line.size(); at += kLongestPiece)
            pieces << line.mid(at, kLongestPiece);
    }
    return pieces.join(QLatin1Char('\n'));
}

} // namespace

TForm6::TForm6(std::function<QString()> orderFilePath, bool offerCorrection)
    : m_orderFilePath(std::move(orderFilePath)), ui(std::make_unique<Ui::TForm6>())
{
    setUpWindow(this, QStringLiteral("Przejrzyj zawartość pliku formularza"), QRect(200, 108, 544, 375));
    ui->setupUi(this);
    if (offerCorrection) {
        // Three buttons of the same width, centred as the two are, "Popraw" first.
        auto *correct = new QToolButton(this);
        correct->setObjectName(QStringLiteral("SpeedButton3"));
        correct->setText(QStringLiteral("Popraw"));
        correct->setAutoRaise(true);
        correct->setGeometry(56, 312, 129, 25);
        ui->SpeedButton2->move(200, 312);
        ui->SpeedButton1->move(344, 312);
        setTabOrder(ui->Memo1, correct);
        setTabOrder(correct, ui->SpeedButton2);
        onEvent(correct, &QToolButton::clicked, this, &TForm6::SpeedButton3Click);
    }
    reachButtonsByKeyboard(this);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm6::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm6::SpeedButton2Click);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm6::SpeedButton1Click);
}

TForm6::~TForm6() = default;

void TForm6::OpenViewer()
{
    ui->Memo1->clear();
    m_shownPath = m_orderFilePath();
    // A file that cannot be read is reported in the error box, and the viewer still opens, empty.
    runHandler([this] {
        ui->Memo1->setPlainText(viewerText(ReadOrderFileLines(m_shownPath)));
    });
    showWindow(this);
}

void TForm6::SpeedButton1Click()
{
    close();
}

void TForm6::SpeedButton2Click()
{
    emit sendWindowRequested();
}

void TForm6::SpeedButton3Click()
{
    emit correctionRequested(m_shownPath);
}
