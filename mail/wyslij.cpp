#include "mail/wyslij.h"

#include "core/errors.h"
#include "core/orderfile.h"
#include "core/mailmessage.h"
#include "core/oneline.h"
#include "core/sendoutcome.h"
#include "kit/application.h"
#include "kit/lineedits.h"
#include "kit/servermemo.h"
#include "kit/windowlook.h"
#include "mail/smtpclient.h"
#include "ui_wyslij.h"

#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>

#include <unistd.h>

namespace {

constexpr int kGroupTop = 117;     // the server messages start below the buttons
constexpr int kGroupHeight = 248;  // and stick to the bottom edge when the window grows
constexpr int kMemoTop = 16;       // below the group box's title
constexpr int kGroupTopBelowButton = 164; // below the mail program's button and its note

// The comment line that follows the From line; its text is not ASCII, so it goes encoded.
QString commentLine()
{
    return QStringLiteral("Komentarz: ") + EncodeHeaderText(QStringLiteral("Formularz zamówienia"));
}

// The From text: the customer's address; or, when the firm's server wants a sender of its own,
// that sender under a name that names the customer, so the firm's inbox lists orders by customer.
QString fromText(const QString &address, const QString &sender)
{
    if (sender.isEmpty())
        return address;
    return QuotedParameter(QStringLiteral("Formularz od ") + address.trimmed()) + QStringLiteral(" <%1>").arg(sender);
}

// With a sender of the firm's, answers go to the customer.
QString replyToLine(const QString &address)
{
    return QStringLiteral("Reply-To: ") + EncodeMailbox(address);
}

// The From line as the header hook leaves it: the From text, the comment line after it, and
// Reply-To when the firm's sender stands in From.
QString fromLines(const QString &address, const QString &sender)
{
    QString lines = QStringLiteral("From: ") + EncodeMailbox(fromText(address, sender)) + QStringLiteral("\r\n") + commentLine();
    if (!sender.isEmpty())
        lines += QStringLiteral("\r\n") + replyToLine(address);
    return lines;
}

const QString kSubject = QStringLiteral("Formularz zamówienia usługi");

} // namespace

TForm7::TForm7(const Settings &settings, std::function<QString()> orderFilePath)
    : m_settings(settings), m_orderFilePath(std::move(orderFilePath)), ui(std::make_unique<Ui::TForm7>()),
      SmtpClient1(new TSmtpClient(this))
{
    setUpWindow(this, QStringLiteral("Wyślij formularz zamówienia usługi"), QRect(200, 108, 382, 358));
    ui->setupUi(this);
    ui->Wait1->SetInterval(1000);
    allowLongTexts(this);
    layOutServerMessages();

    SmtpClient1->SetPort(QStringLiteral("smtp"));
    SmtpClient1->SetWait(ui->Wait1);
    SmtpClient1->SetCharSet(QStringLiteral("iso-8859-2"));
    SmtpClient1->SetTimeOut(15);
    SmtpClient1->SetTag(0);
    SmtpClient1->OnDisplay = [this](TCustomSmtpClient *sender, const QString &msg) {
        SmtpClient1Display(sender, msg);
    };
    SmtpClient1->OnHeaderLine = [this](TCustomSmtpClient *sender, QString &msg, int size) {
        SmtpClient1HeaderLine(sender, msg, size);
    };
    // "Anuluj" and Esc stop a send even while the client waits.
    ui->Wait1->LetThrough(ui->SpeedButton2);
    ui->Wait1->LetThrough(QKeySequence::Cancel);

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm7::SpeedButton3Click);
    onEvent(ui->Edit1, &QLineEdit::returnPressed, this, &TForm7::SpeedButton1Click);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm7::SpeedButton2Click);
    runHandler([this] { FormCreate(); });
}

TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    ui->Memo1->clear();
    ui->Edit1->clear();
    ui->Label3->clear();
}

// "Wyślij": one whole session, connect, the order with its file, quit. However it ends, the
// line under the buttons says what became of the order.
void TForm7::SpeedButton1Click()
{
    if (m_sending)
        return; // the client serves one session at a time
    ui->Label3->clear(); // the outcome of an earlier send no longer stands
    showMailProgramButton(false);
    if (ui->Edit1->text().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Musisz podać swój adres e-mail"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QString outcome = SendFailedText(QStringLiteral("błąd programu"));
    const auto tell = qScopeGuard([this, &outcome] { showOutcome(outcome); });
    try {
        outcome = sendOrder();
    } catch (const AppError &error) {
        outcome = SendFailedText(error.message()); // the error box shows it too
        throw;
    }
}

// Checks what goes into the message, then runs the session; the outcome line it ended with.
QString TForm7::sendOrder()
{
    // The typed address goes into a header line as it stands: nothing in it may end that line.
    if (HoldsLineBreak(ui->Edit1->text()))
        throw AppError(QStringLiteral("Adres e-mail nie może zawierać znaku końca wiersza"));
    // The From line and its comment must fit whole, or the hook would have to cut a header line.
    if (!FitsHeaderBuffer(fromLines(ui->Edit1->text(), m_settings.OrderSender)))
        throw AppError(QStringLiteral("Adres e-mail jest za długi, by zmieścić się w wierszu nagłówka"));

    // The order file as the save window names it now; an order without it is never sent. Its
    // name goes into the message's header lines, and a FIFO would hold the window for good.
    const QString path = m_orderFilePath();
    CheckOrderFilePath(path);
    if (const int fd = OpenRegularFile(path); fd < 0)
        throw AppError(QStringLiteral("Cannot open file ") + path);
    else
        ::close(fd);

    const Settings &settings = m_settings;
    m_sending = true;
    // However the session ends, its last lines need not wait for the end of the frame.
    const auto done = qScopeGuard([this] {
        m_sending = false;
        ui->Memo1->showPending();
    });

    // A name that cannot be resolved is a failure the client keeps to itself; it is shown as
    // well, so the user sees what became of each attempt.
    const auto run = [this](bool (TCustomSmtpClient::*operation)()) {
        const bool succeeded = (SmtpClient1->*operation)();
        if (!succeeded && SmtpClient1->Failure() == SmtpFailure::Lookup)
            SmtpClient1Display(SmtpClient1, SmtpClient1->ErrorMessage());
        return succeeded;
    };

    SmtpClient1->SetHost(settings.OrderSmtpHost);
    SmtpClient1->SetPort(settings.OrderSmtpPort);
    SmtpClient1->SetTls(settings.OrderSmtpTls);
    SmtpClient1->SetEndpoints(settings.OrderSmtpEndpoints);
    SmtpClient1->SetUser(settings.OrderSmtpUser);
    SmtpClient1->SetPassword(settings.OrderSmtpPassword);
    SmtpClient1->SetFromName(settings.OrderSender);
    run(&TCustomSmtpClient::Connect);
    SmtpClient1->RcptName().clear();
    SmtpClient1->RcptName().append(settings.OrderMailbox);
    SmtpClient1->EmailFiles().clear();
    SmtpClient1->EmailFiles().append(path);
    SmtpClient1->SetHdrFrom(fromText(ui->Edit1->text(), settings.OrderSender));
    SmtpClient1->SetHdrTo(settings.OrderMailbox);
    SmtpClient1->SetHdrSubject(kSubject);
    const bool accepted = run(&TCustomSmtpClient::Mail); // 250 to the final "."
    const SmtpFailure failure = accepted ? SmtpFailure::None : SmtpClient1->Failure();
    const QString outcome = SendOutcomeText(failure, SmtpClient1->ErrorMessage());
    // The outcome stands as soon as the server's final reply is in; QUIT does not hold it up.
    showOutcome(outcome);
    ui->Label3->repaint();
    SmtpClient1->Quit();
    // An order that did not go can still go through the customer's own mail program.
    showMailProgramButton(failure != SmtpFailure::None && failure != SmtpFailure::Stopped);
    return outcome;
}

// "Wyślij własnym programem pocztowym": the desktop's mail program, with the firm's mailbox, the
// subject and the order file attached. What becomes of that mail is the customer's to see: the
// outcome line stays as it is.
void TForm7::SpeedButton3Click()
{
    const QString path = m_orderFilePath();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    const QStringList arguments{QStringLiteral("--subject"), kSubject, QStringLiteral("--attach"), path,
                                m_settings.OrderMailbox};
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        throw AppError(QStringLiteral("Nie udało się uruchomić programu pocztowego. Wyślij plik %1 jako załącznik "
                                      "na adres %2")
                           .arg(QDir::toNativeSeparators(path), m_settings.OrderMailbox));
}

// The button and its note take room above the server messages only while they are shown.
void TForm7::showMailProgramButton(bool shown)
{
    ui->SpeedButton3->setVisible(shown);
    ui->Label5->setVisible(shown);
    layOutServerMessages();
}

// One line under the buttons says what became of the order.
void TForm7::showOutcome(const QString &text)
{
    ui->Label3->setText(text);
    ui->Label3->adjustSize();
}

// "Anuluj" hides the window; during a send it stops the send instead, and the window stays so
// that its outcome can be read. Once the final "." has gone out, the server's reply decides.
void TForm7::SpeedButton2Click()
{
    if (m_sending)
        SmtpClient1->Stop();
    else
        close();
}

void TForm7::closeEvent(QCloseEvent *event)
{
    if (m_sending) {
        SmtpClient1->Stop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm7::AbortSend()
{
    if (m_sending && !SmtpClient1->Stop())
        SmtpClient1->Abort();
}

void TForm7::SmtpClient1Display(TCustomSmtpClient *, const QString &msg)
{
    ui->Memo1->appendMessage(msg);
}

// The From line carries a comment line after it, when the whole of it fits in the buffer (the
// address was checked before the send, so it does).
void TForm7::SmtpClient1HeaderLine(TCustomSmtpClient *, QString &msg, int size)
{
    if (msg.left(5).compare(QLatin1String("From:"), Qt::CaseInsensitive) != 0)
        return;
    AppendHeaderLine(msg, commentLine(), size);
    if (!m_settings.OrderSender.isEmpty())
        AppendHeaderLine(msg, replyToLine(ui->Edit1->text()), size);
}

void TForm7::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutServerMessages();
}

// The group box spans the width and reaches the bottom edge; the memo fills it below its title.
void TForm7::layOutServerMessages()
{
    const int top = qMax(ui->SpeedButton3->isHidden() ? kGroupTop : kGroupTopBelowButton, height() - kGroupHeight);
    ui->GroupBox1->setGeometry(0, top, width(), height() - top);
    ui->Memo1->setGeometry(2, kMemoTop, ui->GroupBox1->width() - 4, ui->GroupBox1->height() - kMemoTop - 2);
}
