#include "mail/wyslij.h"

#include "core/errors.h"
#include "core/orderfile.h"
#include "core/mailmessage.h"
#include "core/oneline.h"
#include "core/ordercheck.h"
#include "core/ordermail.h"
#include "core/sendoutcome.h"
#include "kit/application.h"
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
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

constexpr int kGroupTop = 117;     // the server messages start below the buttons
constexpr int kGroupHeight = 248;  // and stick to the bottom edge when the window grows
constexpr int kMemoTop = 16;       // below the group box's title
constexpr int kGroupTopBelowButton = 164; // below the mail program's button and its note
// A mail program that has not failed within this time has taken the mail over: it stays open
// while the customer writes, which is success.
constexpr int kHandOverMs = 10000;

// What a desktop program says, passed on to the program's standard error as it came.
void forwardToStandardError(QProcess *program)
{
    const QByteArray said = program->readAllStandardOutput();
    std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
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
      ui(std::make_unique<Ui::TForm7>()), SmtpClient1(new TSmtpClient(this)), m_handOver(new QTimer(this))
{
    setUpWindow(this, QStringLiteral("Wyślij formularz zamówienia usługi"), QRect(200, 108, 382, 358));
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    ui->Wait1->SetInterval(1000);
    allowLongTexts(this);
    layOutServerMessages();
    m_handOver->setObjectName(QStringLiteral("mailProgramHandOver"));
    m_handOver->setSingleShot(true);
    m_handOver->setInterval(kHandOverMs);
    connect(m_handOver, &QTimer::timeout, this, [this] { runHandler([this] { mailProgramEnded(false); }); });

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

    // The customer's own mail program cannot encrypt: the note says so when the firm has a key.
    if (!m_settings.OrderOpenPgpKey.isEmpty())
        ui->Label5->setText(QStringLiteral("Plik pójdzie bez szyfrowania przez Twojego dostawcę poczty."));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm7::SpeedButton3Click);
    onEvent(ui->Edit1, &QLineEdit::returnPressed, this, &TForm7::SpeedButton1Click);
    onEvent(ui->Edit1, &QLineEdit::textChanged, this, &TForm7::checkedAddressChanged);
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm7::SpeedButton2Click);
    runHandler([this] { FormCreate(); });
}

// A mail program still open is the customer's: it outlives the window. Its process object is let
// go, never deleted, since deleting it would end the program.
TForm7::~TForm7()
{
    static QList<QProcess *> leftOpen;
    for (QProcess *program : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (program->state() == QProcess::NotRunning)
            continue;
        program->disconnect(this);
        program->setParent(nullptr);
        leftOpen << program;
    }
}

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
    ui->Memo1->clearMessages(); // however this press ends, the server messages are its own
    const QString earlier = ui->Label3->text();
    ui->Label3->clear(); // the outcome of an earlier send no longer stands
    showMailProgramButton(false);
    if (ui->Edit1->text().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd"), QStringLiteral("Musisz podać swój adres e-mail"),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    QString outcome = SendFailedText(QStringLiteral("błąd programu"));
    const auto tell = qScopeGuard([this, &outcome] { showOutcome(outcome); });
    if (!sendOrder(outcome))
        outcome = earlier; // nothing sent: the earlier outcome stands
}

// Checks what goes into the message, asks before an order goes a second time, then runs the
// session. `outcome` is the line the send ends with, also when a check throws the reason to the
// error box; false when the customer chose not to send.
bool TForm7::sendOrder(QString &outcome)
{
    const QString address = ui->Edit1->text();
    outcome = SendFailedText(QStringLiteral("błędny adres e-mail"));
    checkAddress(address);
    // The order file as the save window names it now; an order without it is never sent. Its
    // name goes into the message's header lines, and a FIFO would hold the window for good.
    outcome = SendFailedText(QStringLiteral("nie można otworzyć pliku formularza"));
    const QString path = m_orderFilePath();
    CheckOrderFilePath(path);
    const OrderFileStamp stamp = OrderFileStampOf(path);
    if (stamp.size < 0)
        throw AppError(QStringLiteral("Cannot open file ") + path);
    if (m_sent == stamp && !askToSendAgain())
        return false;
    m_plan = PlanOrderMail(m_settings, address, path);
    outcome = SendFailedText(QStringLiteral("błąd programu"));

    const SmtpFailure failure = runSession(path);
    if (failure == SmtpFailure::None)
        m_sent = stamp;
    // An order that did not go can still go through the customer's own mail program.
    showMailProgramButton(failure != SmtpFailure::None && failure != SmtpFailure::Stopped);
    // A message that could not be made says why, in the outcome and in the error box.
    if (failure == SmtpFailure::Compose) {
        outcome = SendFailedText(SmtpClient1->ErrorMessage());
        throw AppError(SmtpClient1->ErrorMessage());
    }
    outcome = failure == SmtpFailure::None ? m_plan.sentText : SendOutcomeText(failure);
    return true;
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
SmtpFailure TForm7::runSession(const QString &path)
{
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
    SmtpClient1->SetHost(m_settings.OrderSmtpHost);
    SmtpClient1->SetPort(m_settings.OrderSmtpPort);
    SmtpClient1->SetTls(m_settings.OrderSmtpTls);
    SmtpClient1->SetEndpoints(m_settings.OrderSmtpEndpoints);
    SmtpClient1->SetUser(m_settings.OrderSmtpUser);
    SmtpClient1->SetPassword(m_settings.OrderSmtpPassword);
    SmtpClient1->SetFromName(m_plan.sender);
    const FirmKeySource key{m_settings.OrderOpenPgpKey, m_settings.OrderMailbox, m_settings.OrderKeyCacheFolder, {}, {}};
    SmtpClient1->SetComposer(m_plan.firmForm ? std::make_shared<FirmOrderComposer>(m_plan, AttachmentName(path), key,
                                                                                  QDateTime::currentDateTime())
                                             : nullptr);
    run(&TCustomSmtpClient::Connect);
    SmtpClient1->RcptName().clear();
    SmtpClient1->RcptName().append(m_plan.mailbox);
    SmtpClient1->EmailFiles().clear();
    SmtpClient1->EmailFiles().append(path); // the firm's composer carries the file in its own body
    SmtpClient1->SetHdrFrom(m_plan.from);
    SmtpClient1->SetHdrTo(m_plan.mailbox);
    SmtpClient1->SetHdrSubject(m_plan.subject);
    const bool accepted = run(&TCustomSmtpClient::Mail); // 250 to the final "."
    const SmtpFailure failure = accepted ? SmtpFailure::None : SmtpClient1->Failure();
    showOutcome(failure == SmtpFailure::None ? m_plan.sentText : SendOutcomeText(failure));
    ui->Label3->repaint();
    SmtpClient1->Quit();
    return failure;
}

// The same order file once more: only "Tak" sends it; Enter and Esc keep it from going twice.
bool TForm7::askToSendAgain()
{
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Ten formularz został już wysłany. Wysłać go jeszcze raz?"), QMessageBox::NoButton,
                    this);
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
void TForm7::SpeedButton3Click()
{
    if (m_mailProgram)
        return; // one is being started already
    const QString path = QFileInfo(m_orderFilePath()).absoluteFilePath();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        showOwnMailBox(path);
    else
        startMailProgram(program, path);
}

// Started without a shell and watched without holding the window: its exit status tells whether
// a mail program took the mail ("no method available" is status 3). Its words, and the mail
// program's, are no server's: they go to the program's standard error.
void TForm7::startMailProgram(const QString &program, const QString &path)
{
    m_mailProgram = new QProcess(this);
    m_mailProgram->setObjectName(QStringLiteral("mailProgram"));
    m_mailProgram->setProcessChannelMode(QProcess::MergedChannels);
    m_mailProgram->setProperty("orderFile", path);
    connect(m_mailProgram, &QProcess::readyReadStandardOutput, this, [this] { mailProgramOutput(); });
    connect(m_mailProgram, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        runHandler([&] { mailProgramEnded(status != QProcess::NormalExit || code != 0); });
    });
    connect(m_mailProgram, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // no finished signal follows
            runHandler([this] { mailProgramEnded(true); });
    });
    ui->SpeedButton3->setEnabled(false);
    m_handOver->start();
    m_mailProgram->start(program, {QStringLiteral("--subject"), ownMailSubject(path), QStringLiteral("--attach"), path,
                                   m_settings.OrderMailbox});
}

// The subject of the customer's own mail: in the firm's form with the order's number and name, as
// the program would have sent it, so that the firm knows the order by its number either way. A
// file that cannot be read keeps the plain subject; the mail program says the rest.
QString TForm7::ownMailSubject(const QString &path) const
{
    return OrderMailSubject(m_settings, path);
}

void TForm7::mailProgramOutput()
{
    forwardToStandardError(m_mailProgram);
}

// The watch ends: the program failed, or it ended well or took over the mail. A program that is
// still open then goes on by itself; its process object goes when it ends.
void TForm7::mailProgramEnded(bool failed)
{
    if (!m_mailProgram)
        return;
    mailProgramOutput();
    QProcess *program = std::exchange(m_mailProgram, nullptr);
    m_handOver->stop();
    ui->SpeedButton3->setEnabled(true);
    const QString path = program->property("orderFile").toString();
    program->disconnect(this);
    if (program->state() == QProcess::NotRunning) {
        program->deleteLater();
    } else {
        // What it says from now on goes where its earlier words went.
        connect(program, &QProcess::readyReadStandardOutput, program, [program] { forwardToStandardError(program); });
        connect(program, &QProcess::finished, program, &QObject::deleteLater);
    }
    if (failed)
        showOwnMailBox(path);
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
    keepBoxOpen(box.addButton(QStringLiteral("Otwórz folder"), QMessageBox::ActionRole), [folder] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            throw AppError(QStringLiteral("Nie udało się otworzyć folderu %1 - otwórz go samodzielnie")
                               .arg(QDir::toNativeSeparators(folder)));
    });
    QPushButton *close = box.addButton(QStringLiteral("Zamknij"), QMessageBox::RejectRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.exec();
}

// The button and its note take room above the server messages only while they are shown; the
// last server message stays in view.
void TForm7::showMailProgramButton(bool shown)
{
    ui->SpeedButton3->setVisible(shown);
    ui->Label5->setVisible(shown);
    layOutServerMessages();
    ui->Memo1->showLastLine();
}

// One line under the buttons says what became of the order.
void TForm7::showOutcome(const QString &text)
{
    ui->Label3->setOutcome(text);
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

// A window shown again starts afresh: the outcome of an earlier send no longer stands, and an
// empty address takes the one typed in the order form.
void TForm7::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_sending)
        return;
    showOutcome(QString());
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

// The group box spans the width and reaches the bottom edge; the memo fills it below its title.
void TForm7::layOutServerMessages()
{
    const int top = qMax(ui->SpeedButton3->isHidden() ? kGroupTop : kGroupTopBelowButton, height() - kGroupHeight);
    ui->GroupBox1->setGeometry(0, top, width(), height() - top);
    ui->Memo1->setGeometry(2, kMemoTop, ui->GroupBox1->width() - 4, ui->GroupBox1->height() - kMemoTop - 2);
}
