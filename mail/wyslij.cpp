#include "mail/wyslij.h"

#include "core/errors.h"
#include "core/orderfile.h"
#include "core/mailmessage.h"
#include "core/oneline.h"
#include "core/ordercheck.h"
#include "core/ordermail.h"
#include "core/sendoutcome.h"
#include "kit/application.h"
#include "kit/desktopprogram.h"
#include "kit/fieldmark.h"
#include "kit/lineedits.h"
#include "kit/outcomelabel.h"
#include "kit/servermemo.h"
#include "kit/windowlook.h"
#include "core/ordermailplan.h"
#include "mail/firmorder.h"
#include "mail/smtpclient.h"
#include "ui_wyslij.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QScopeGuard>

#include <optional>

namespace {

constexpr int kGroupTop = 117;     // the server messages start below the buttons
constexpr int kGroupHeight = 248;  // and stick to the bottom edge when the window grows
constexpr int kMemoTop = 16;       // below the group box's title
constexpr int kGroupTopBelowButton = 164; // below the mail program's button and its note
constexpr int kNoteSpacing = 4;            // between the attachment note, its button and the group

// The box that tells the customer the folder did not open, and which it is.
AppError folderNotOpened(const QString &folder)
{
    return AppError(QStringLiteral("Nie udało się otworzyć folderu %1 - otwórz go samodzielnie")
                        .arg(QDir::toNativeSeparators(folder)));
}

// A message box button that does its work and leaves the box open.
void keepBoxOpen(QPushButton *button, const std::function<void()> &work)
{
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QAbstractButton::clicked, button, [work] { runHandler(work); });
}

} // namespace

TForm7::TForm7(const Settings &settings, std::function<QString()> orderFilePath,
               std::function<QString()> customerAddress)
    : m_settings(settings), m_orderFilePath(std::move(orderFilePath)), m_customerAddress(std::move(customerAddress)),
      ui(std::make_unique<Ui::TForm7>()), SmtpClient1(new TSmtpClient(this)),
      m_mailProgram(new TDesktopProgram(QStringLiteral("mailProgram"), this)),
      m_folderOpener(new TDesktopProgram(QStringLiteral("folderOpener"), this))
{
    setUpWindow(this, QStringLiteral("Wyślij formularz zamówienia usługi"), QRect(200, 108, 382, 358));
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    ui->Wait1->SetInterval(1000);
    allowLongTexts(this);
    layOutServerMessages();
    onEvent(m_mailProgram, &TDesktopProgram::Started, this, &TForm7::mailProgramStarted);
    connect(m_mailProgram, &TDesktopProgram::Ended, this, [this](bool failed) {
        runHandler([&] { mailProgramEnded(failed); });
    });
    connect(m_folderOpener, &TDesktopProgram::Ended, this, [this](bool failed) {
        runHandler([&] { folderOpenerEnded(failed); });
    });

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
    // The firm's own authority, when it has one, alone vouches for its mail server.
    if (!m_settings.OrderCaCertificates.isEmpty())
        SmtpClient1->SetTrustedCertificates(FirmAuthorities(m_settings.OrderCaCertificates));
    // "Anuluj" and Esc stop a send even while the client waits.
    ui->Wait1->LetThrough(ui->SpeedButton2);
    ui->Wait1->LetThrough(QKeySequence::Cancel);

    // The customer's own mail program cannot encrypt: the note says so when the firm has a key.
    if (!m_settings.OrderOpenPgpKey.isEmpty())
        ui->Label5->setText(QStringLiteral("Plik pójdzie bez szyfrowania przez Twojego dostawcę poczty."));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::pressed, this, &TForm7::SpeedButton2Press);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm7::SpeedButton3Click);
    onEvent(ui->SpeedButton4, &QToolButton::clicked, this, &TForm7::SpeedButton4Click);
    onEvent(ui->SpeedButton5, &QToolButton::clicked, this, &TForm7::SpeedButton5Click);
    onEvent(ui->Edit1, &QLineEdit::returnPressed, this, &TForm7::SpeedButton1Click);
    onEvent(ui->Edit1, &QLineEdit::textChanged, this, &TForm7::checkedAddressChanged);
    // Esc closes as the close box does: during a send, closeEvent stops it instead.
    connect(new TEscapeKey(this), &TEscapeKey::pressed, this, &QWidget::close);
    runHandler([this] { FormCreate(); });
}

TForm7::~TForm7() = default;

void TForm7::FormCreate()
{
    ui->Memo1->clear();
    ui->Edit1->clear();
    showOutcome({});
}

// "Wyślij": one whole session, connect, the order with its file, quit. However it ends, the
// line under the buttons says what became of the order.
void TForm7::SpeedButton1Click()
{
    if (m_sending)
        return; // the client serves one session at a time
    ui->Memo1->clearMessages(); // however this press ends, the server messages are its own
    m_stopPressed = false;
    const Outcome earlier{ui->Label3->text(), ui->Label3->delivery()};
    showOutcome({}); // the outcome of an earlier send no longer stands
    showMailProgramButton(false);
    if (ui->Edit1->text().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), QStringLiteral("Musisz podać swój adres e-mail"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    Outcome outcome{SendFailedText(QStringLiteral("błąd programu"))};
    const auto tell = qScopeGuard([this, &outcome] { showOutcome(outcome); });
    if (!sendOrder(outcome))
        outcome = earlier; // nothing sent: the earlier outcome stands
}

// Checks what goes into the message, asks before an order goes a second time, then runs the
// session. `outcome` is the line the send ends with, also when a check throws the reason to the
// error box; false when the customer chose not to send.
bool TForm7::sendOrder(Outcome &outcome)
{
    const QString address = ui->Edit1->text();
    outcome = {SendFailedText(QStringLiteral("błędny adres e-mail"))};
    checkAddress(address);
    // The order file as the save window names it now; an order without it is never sent. Its
    // name goes into the message's header lines, and a FIFO would hold the window for good.
    outcome = {SendFailedText(QStringLiteral("nie można otworzyć pliku formularza"))};
    const QString path = m_orderFilePath();
    CheckOrderFilePath(path);
    const OrderFileStamp stamp = OrderFileStampOf(path);
    if (stamp.size < 0)
        throw AppError(CannotOpenFileText(path));
    const bool again = m_sent && m_sent->stamp == stamp;
    if (again && !askToSendAgain(m_sent->delivery))
        return false;
    m_plan = PlanOrderMail(m_settings, address, path);
    m_plan.again = again;
    outcome = {SendFailedText(QStringLiteral("błąd programu"))};

    const SendEnd end = runSession(path);
    if (end.delivery != Delivery::NotSent)
        m_sent = SentOrder{stamp, end.delivery};
    if (end.delivery == Delivery::Sent)
        emit orderSent();
    // An order that did not go can still go through the customer's own mail program; one that
    // may have gone must not go twice.
    showMailProgramButton(end.delivery == Delivery::NotSent && end.failure != SmtpFailure::Stopped);
    // A message that could not be made says why, in the outcome and in the error box.
    outcome = outcomeOf(end);
    if (end.failure == SmtpFailure::Compose)
        throw AppError(SmtpClient1->ErrorMessage());
    return true;
}

// What became of the order, in the one line shown as soon as the send has ended: a message that
// could not be made says why (the firm's key, in Polish), every other end its table's reason.
TForm7::Outcome TForm7::outcomeOf(const SendEnd &end) const
{
    if (end.failure == SmtpFailure::Compose)
        return {SendFailedText(SmtpClient1->ErrorMessage())};
    return {SendOutcomeText(end.delivery, end.failure, m_plan.number), end.delivery};
}

// The address as the message carries it: nothing in it may end its header line, the firm must
// be able to answer it (the order form checks it so), and the From line with its followers must
// fit whole, or the hook would have to cut a header line.
void TForm7::checkAddress(const QString &address)
{
    if (HoldsLineBreak(address))
        throw AppError(QStringLiteral("Adres e-mail nie może zawierać znaku końca wiersza"));
    if (const QString problem = SenderAddressProblem(address); !problem.isEmpty()) {
        setFieldMark(ui->Edit1, problem);
        throw AppError(QStringLiteral("Adres e-mail jest błędny: ") + problem);
    }
    if (!FitsHeaderBuffer(FromLines(m_settings, address)))
        throw AppError(QStringLiteral("Adres e-mail jest za długi, by zmieścić się w wierszu nagłówka"));
}

// One session of the plan along the firm's road: connect, the order with its file, and QUIT. The
// outcome stands as soon as the server's final reply is in; QUIT does not hold it up.
TForm7::SendEnd TForm7::runSession(const QString &path)
{
    m_sending = true;
    const auto done = qScopeGuard([this] {
        // A stop the customer asked for while the send ran is taken as such, also when the send
        // ended before it was handled: it must not close the window over the outcome.
        ui->Wait1->Settle();
        m_sending = false;
        // However the session ends, its last lines need not wait for the end of the frame.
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
    SmtpClient1->SetHost(m_settings.OrderSmtpHost);
    SmtpClient1->SetPort(m_settings.OrderSmtpPort);
    SmtpClient1->SetTls(m_settings.OrderSmtpTls);
    SmtpClient1->SetEndpoints(m_settings.OrderSmtpEndpoints);
    SmtpClient1->SetUser(m_settings.OrderSmtpUser);
    SmtpClient1->SetPassword(m_settings.OrderSmtpPassword);
    SmtpClient1->SetFromName(m_plan.sender);
    const FirmKeySource key = FirmKeySourceOf(m_settings);
    SmtpClient1->SetComposer(m_plan.firmForm ? std::make_shared<FirmOrderComposer>(m_plan, AttachmentName(path), key,
                                                                                  QDateTime::currentDateTime())
                                             : nullptr);
    // The composer has begun checking the firm's key; the wait for it shows its step, never an
    // empty box.
    if (m_plan.firmForm && !key.EmbeddedKey.isEmpty() && !key.CacheFolder.isEmpty())
        SmtpClient1Display(SmtpClient1, QStringLiteral("Sprawdzanie klucza szyfrowania firmy…"));
    run(&TCustomSmtpClient::Connect);
    SmtpClient1->RcptName().clear();
    SmtpClient1->RcptName().append(m_plan.mailbox);
    SmtpClient1->EmailFiles().clear();
    SmtpClient1->EmailFiles().append(path); // the firm's composer carries the file in its own body
    SmtpClient1->SetHdrFrom(m_plan.from);
    SmtpClient1->SetHdrTo(m_plan.mailbox);
    SmtpClient1->SetHdrSubject(m_plan.subject);
    const bool accepted = run(&TCustomSmtpClient::Mail); // 250 to the final "."
    const SendEnd end{SmtpClient1->MessageDelivery(), accepted ? SmtpFailure::None : SmtpClient1->Failure()};
    showOutcome(outcomeOf(end));
    ui->Label3->repaint();
    SmtpClient1->Quit();
    return end;
}

// The same order file once more, after a send that delivered it or may have: only "Tak" sends it;
// Enter and Esc keep it from going twice.
bool TForm7::askToSendAgain(Delivery earlier)
{
    const QString question = earlier == Delivery::Sent
                                 ? QStringLiteral("Ten formularz został już wysłany. Wysłać go jeszcze raz?")
                                 : QStringLiteral("Nie wiadomo, czy ten formularz doszedł do firmy. Wysłać go jeszcze raz?");
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), question, QMessageBox::NoButton, this);
    QPushButton *yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

// A marked address loses its mark as soon as it is fine, and tells its problem as it is now.
void TForm7::checkedAddressChanged()
{
    if (hasFieldMark(ui->Edit1))
        setFieldMark(ui->Edit1, SenderAddressProblem(ui->Edit1->text()));
}

// "Wyślij własnym programem pocztowym": the desktop's mail program, with the firm's mailbox, the
// subject and the order file attached. What becomes of that mail is the customer's to see: the
// outcome line stays as it is. When no mail program takes it, a box says how to send the file.
// Started without a shell, and watched without holding the window: its exit status tells whether
// a mail program took the mail. Until the watch ends, the button does not start another.
void TForm7::SpeedButton3Click()
{
    if (m_mailProgram->Watching())
        return;
    m_ownMailFile = QFileInfo(m_orderFilePath()).absoluteFilePath();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        showOwnMailBox(m_ownMailFile);
        return;
    }
    ui->SpeedButton3->setEnabled(false);
    m_mailProgram->Start(program, {QStringLiteral("--subject"), OrderMailSubject(m_settings, m_ownMailFile),
                                   QStringLiteral("--attach"), m_ownMailFile, m_settings.OrderMailbox});
}

// Not every mail program takes the file it is given: the note under the button names the file to
// look for in the mail, and where it is.
void TForm7::mailProgramStarted()
{
    ui->Label6->setText(QStringLiteral("Sprawdź, czy plik „%1” jest dołączony do wiadomości. Plik jest w folderze %2")
                            .arg(QFileInfo(m_ownMailFile).fileName(),
                                 QDir::toNativeSeparators(QFileInfo(m_ownMailFile).absolutePath())));
    showAttachmentNote(true);
}

// The watch ends: the program failed, or it ended well or took over the mail. A failed one
// leaves no note, but the box that tells how to send the file.
void TForm7::mailProgramEnded(bool failed)
{
    ui->SpeedButton3->setEnabled(true);
    if (!failed)
        return;
    showAttachmentNote(false);
    showOwnMailBox(m_ownMailFile);
}

// "Otwórz folder" under the note.
void TForm7::SpeedButton4Click()
{
    openFolder(QFileInfo(m_ownMailFile).absolutePath());
}

// The desktop's file manager at `folder`, through xdg-open, watched as the mail program is: a
// failure shows the box that names the folder.
void TForm7::openFolder(const QString &folder)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        throw folderNotOpened(folder);
    if (m_folderOpener->Watching())
        return; // the file manager is on its way
    m_openedFolder = folder;
    m_folderOpener->Start(program, {folder});
}

void TForm7::folderOpenerEnded(bool failed)
{
    if (failed)
        throw folderNotOpened(m_openedFolder);
}

// How to send the order without the program: the file's full path, the firm's mailbox, and the
// two things the customer needs for it, the address to paste and the folder to take the file from.
void TForm7::showOwnMailBox(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Nie udało się otworzyć Twojego programu pocztowego.\n\n"
                                   "Wyślij formularz ze swojej poczty na adres:\n"
                                   "%1\n\n"
                                   "z tym plikiem jako załącznikiem:\n"
                                   "%2")
                        .arg(m_settings.OrderMailbox, QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    keepBoxOpen(box.addButton(QStringLiteral("Kopiuj adres"), QMessageBox::ActionRole),
                [this] { QGuiApplication::clipboard()->setText(m_settings.OrderMailbox); });
    keepBoxOpen(box.addButton(QStringLiteral("Otwórz folder"), QMessageBox::ActionRole),
                [this, folder] { openFolder(folder); });
    QPushButton *close = box.addButton(QStringLiteral("Zamknij"), QMessageBox::RejectRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.exec();
}

// The button and its notes take room above the server messages only while they are shown; the
// last server message stays in view.
void TForm7::showMailProgramButton(bool shown)
{
    ui->SpeedButton3->setVisible(shown);
    ui->Label5->setVisible(shown);
    showAttachmentNote(false);
    ui->Memo1->showLastLine();
}

// The note on the attachment and its "Otwórz folder" come and go together, below the button.
void TForm7::showAttachmentNote(bool shown)
{
    ui->Label6->setVisible(shown);
    ui->SpeedButton4->setVisible(shown);
    layOutServerMessages();
}

// One line under the buttons says what became of the order; its icon stands in the window's
// margin, its text where the buttons begin. When it holds the order's number
// (the firm's form), "Kopiuj numer" below it copies the number.
void TForm7::showOutcome(const Outcome &outcome)
{
    ui->Label3->setOutcome(outcome.text, outcome.delivery);
    const bool numbered = !outcome.text.isEmpty() && outcome.delivery != Delivery::NotSent && !m_plan.number.isEmpty()
                          && outcome.text.contains(m_plan.number);
    if (numbered != ui->SpeedButton5->isVisible()) {
        ui->SpeedButton5->setVisible(numbered);
        layOutServerMessages();
    }
}

// "Kopiuj numer": the order's number alone, which the customer keeps to ask the firm about it.
void TForm7::SpeedButton5Click()
{
    QGuiApplication::clipboard()->setText(m_plan.number);
}

// "Anuluj" pressed during a send stops it, and the window stays so that its outcome can be read;
// after the final "." the outcome is then unknown. A press that comes too late, once the server's
// reply is in, stops nothing, and the window shows that the order went.
void TForm7::SpeedButton2Press()
{
    m_stopPressed = m_sending;
    if (m_sending)
        SmtpClient1->Stop();
}

// "Anuluj" hides the window, unless its press belonged to a send.
void TForm7::SpeedButton2Click()
{
    if (!std::exchange(m_stopPressed, false))
        close();
}

// A window shown again starts afresh: the outcome of an earlier send no longer stands, and an
// empty address takes the one typed in the order form.
void TForm7::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_sending)
        return;
    showOutcome({});
    showMailProgramButton(false);
    if (ui->Edit1->text().isEmpty() && m_customerAddress)
        ui->Edit1->setText(m_customerAddress());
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

// The From line carries the plan's lines after it, when the whole of it fits in the buffer (the
// address was checked before the send, so it does).
void TForm7::SmtpClient1HeaderLine(TCustomSmtpClient *, QString &msg, int size)
{
    if (msg.left(5).compare(QLatin1String("From:"), Qt::CaseInsensitive) != 0)
        return;
    for (const QString &line : std::as_const(m_plan.fromFollowers))
        AppendHeaderLine(msg, line, size);
}

void TForm7::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutServerMessages();
}

// The attachment note and its button follow the mail program's button. The group box spans the
// width and reaches the bottom edge; the memo fills it below its title.
void TForm7::layOutServerMessages()
{
    int top = ui->SpeedButton3->isHidden() ? kGroupTop : kGroupTopBelowButton;
    if (!ui->SpeedButton5->isHidden()) // never shown with the mail program's button
        top = ui->SpeedButton5->geometry().bottom() + 1 + kNoteSpacing;
    if (!ui->Label6->isHidden()) {
        const int noteWidth = width() - 2 * ui->Label6->x();
        ui->Label6->setGeometry(ui->Label6->x(), top, noteWidth, ui->Label6->heightForWidth(noteWidth));
        ui->SpeedButton4->move(ui->SpeedButton4->x(), ui->Label6->geometry().bottom() + 1 + kNoteSpacing);
        top = ui->SpeedButton4->geometry().bottom() + 1 + kNoteSpacing;
    }
    top = qMax(top, height() - kGroupHeight);
    ui->GroupBox1->setGeometry(0, top, width(), height() - top);
    ui->Memo1->setGeometry(2, kMemoTop, ui->GroupBox1->width() - 4, ui->GroupBox1->height() - kMemoTop - 2);
}
