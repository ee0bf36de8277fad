// Writes a picture of each of the seven windows, of the order form's question about typing
// mistakes, of the send window's box for a desktop without a mail program, of an order as the
// firm reads it in its mail program, of the send window with each of the three outcomes of a
// send, and of the main window, the order form's costs and the outcomes on a dark palette, into a
// folder, as PNG files:
//   valdor_screenshots <folder>
// The windows are those of the program as it starts, with its built-in settings; the viewer shows
// an order saved by the save window into a temporary folder. tools/screenshots runs it offscreen.

#include "app/formularz2.h"
#include "app/registry.h"
#include "app/valdor.h"
#include "app/wybor.h"
#include "core/mailmessage.h"
#include "core/orderfile.h"
#include "core/ordermail.h"
#include "core/sendoutcome.h"
#include "kit/application.h"
#include "kit/outcomelabel.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "settings_builtin.h"

#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// The folder the save window shows in the picture: the saved order itself goes to a temporary one.
constexpr char kShownFolder[] = "/home/klient";

bool shoot(QWidget *window, const QString &path)
{
    showWindow(window);
    QCoreApplication::processEvents(); // the first-show sizing of labels and frame
    return window->grab().toImage().save(path, "PNG", 0); // 0: smallest file
}

// The message box that a click on `button` of `window` opens, drawn while it waits for an answer
// (in the box's own loop, which the click enters), then answered with its safe button.
bool shootBox(QWidget *window, const char *button, const QString &path)
{
    bool saved = false;
    QTimer::singleShot(0, window, [&saved, &path] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            saved = box->grab().toImage().save(path, "PNG", 0);
            box->escapeButton()->click();
        }
    });
    window->findChild<QToolButton *>(QString::fromLatin1(button))->click();
    return saved;
}

// The question that "OK" asks about an order with a few typing mistakes, drawn while it waits for
// an answer, then answered "Popraw".
bool shootQuestion(TForm3 *form, const QString &path)
{
    const std::pair<const char *, const char *> typed[] = {
        {"Edit1", "Jan"},  {"Edit2", "Kowalski"}, {"Edit4", "Wieluń"}, {"Edit6", "jan@example"},
        {"Edit7", "jan"},  {"Edit8", "jan"},      {"Edit42", "123-456-32-19"},
    };
    for (const auto &[name, text] : typed)
        form->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(QString::fromUtf8(text));
    form->findChild<QComboBox *>(QStringLiteral("ComboBox4"))->setCurrentIndex(0); // "Faktura Vat"
    return shootBox(form, "SpeedButton1", path);
}

// The day the order in the firm's picture was saved, so that its number stays the same.
const QDate kShownSaveDate(2026, 12, 16);

// An order as the firm reads it, decrypted, in a mail program: the protected subject with the
// number and the customer's name, and the message's text part, which holds the order's lines.
bool shootFirmView(const QString &orderFile, const QString &path)
{
    const QByteArray bytes = ReadOrderFileBytes(orderFile);
    const QStringList lines = OrderFileLines(bytes);
    const QString number = OrderNumber(kShownSaveDate, bytes);
    QWidget reader;
    setUpWindow(&reader, QStringLiteral("Zamówienie nr ") + number, QRect(0, 0, 560, 720));
    auto *layout = new QVBoxLayout(&reader);
    auto *header = new QFormLayout;
    const std::pair<const char *, QString> fields[] = {
        {"Od:", QStringLiteral("\"Formularz od jan@example.pl\" <zamowienia@valdor.example>")},
        {"Do:", QStringLiteral("zamowienia@valdor.example")},
        {"Temat:", OrderSubject(number, CustomerName(lines))},
        {"Data:", MailDate(QDateTime(kShownSaveDate, QTime(10, 15), Qt::OffsetFromUTC, 3600))},
        {"Szyfrowanie:", QStringLiteral("OpenPGP, odszyfrowane kluczem firmy")},
        {"Załącznik:", AttachmentName(orderFile) + QStringLiteral(" (text/plain, windows-1250)")},
    };
    for (const auto &[label, text] : fields)
        header->addRow(QString::fromUtf8(label), new QLabel(text));
    layout->addLayout(header);
    auto *body = new QPlainTextEdit(lines.join(u'\n'));
    body->setReadOnly(true);
    body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(body);
    return shoot(&reader, path);
}

// The box that "Wyślij własnym programem pocztowym" shows when the desktop has no mail program:
// drawn with no xdg-email on PATH, then closed. Nothing is sent.
bool shootOwnMailBox(TForm7 *send, const QString &path)
{
    QTemporaryDir noPrograms;
    const QByteArray programPath = qgetenv("PATH");
    qputenv("PATH", noPrograms.path().toLocal8Bit());
    const bool saved = shootBox(send, "SpeedButton3", path);
    qputenv("PATH", programPath);
    return saved;
}

// The send window with each outcome of a send on its line: send-sent, send-not-sent and
// send-unknown, with `suffix` after the name.
bool shootOutcomes(TForm7 *send, const QDir &out, const QString &suffix)
{
    showWindow(send);
    QCoreApplication::processEvents();
    const std::tuple<const char *, Delivery, SmtpFailure> outcomes[] = {
        {"send-sent", Delivery::Sent, SmtpFailure::None},
        {"send-not-sent", Delivery::NotSent, SmtpFailure::Connect},
        {"send-unknown", Delivery::Unknown, SmtpFailure::ConnectionLost},
    };
    auto *line = send->findChild<TOutcomeLabel *>(QStringLiteral("Label3"));
    for (const auto &[name, delivery, failure] : outcomes) {
        line->setOutcome(SendOutcomeText(delivery, failure), delivery);
        const QString path = out.filePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
        if (!send->grab().toImage().save(path, "PNG", 0))
            return false;
    }
    line->setOutcome(QString());
    return true;
}

// A dark palette as a desktop's dark theme gives it (Fusion's colours, light text on dark grey).
QPalette darkPalette()
{
    QPalette palette(QColor(53, 53, 53)); // buttons and windows, and the rest derived from them
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(42, 42, 42));
    palette.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return palette;
}

// The main window and the order form's costs, with prices in them, on a dark palette.
bool shootDark(Registry &registry, const QDir &out)
{
    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents(); // the palette reaches the windows through the event loop
    auto *form = static_cast<QWidget *>(registry.Form3);
    form->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
    form->findChild<QToolButton *>(QStringLiteral("SpeedButton3"))->click(); // "Oblicz wszystko"
    form->findChild<QTabWidget *>(QStringLiteral("PageControl1"))
        ->setCurrentWidget(form->findChild<QWidget *>(QStringLiteral("TabSheet3")));
    return shoot(registry.Form1, out.filePath(QStringLiteral("main-window-dark.png"))) &&
           shoot(form, out.filePath(QStringLiteral("order-form-costs-dark.png"))) &&
           shootOutcomes(registry.Form7, out, QStringLiteral("-dark"));
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir orders;
    if (args.size() != 2 || !QDir().mkpath(args[1]) || !orders.isValid()) {
        std::fprintf(stderr, "usage: valdor_screenshots <folder>\n");
        return 2;
    }
    const QDir out(args[1]);
    Registry registry(builtInSettings());
    registry.createWindows();

    auto *folder = registry.Form4->findChild<QLineEdit *>(QStringLiteral("Edit1"));
    folder->setText(orders.path());
    registry.Form4->findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
    registry.Form6->OpenViewer();
    folder->setText(QString::fromLatin1(kShownFolder));

    const auto cannotWrite = [](const QString &path) {
        std::fprintf(stderr, "valdor_screenshots: cannot write %s\n", qPrintable(path));
        return 1;
    };
    const std::pair<QWidget *, const char *> shots[] = {
        {registry.Form1, "main-window"}, {registry.Form2, "chooser"},   {registry.Form3, "order-form"},
        {registry.Form4, "save-window"}, {registry.Form5, "notice"},    {registry.Form6, "viewer"},
        {registry.Form7, "send-window"},
    };
    for (const auto &[window, name] : shots) {
        const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        if (!shoot(window, path))
            return cannotWrite(path);
    }
    const QString question = out.filePath(QStringLiteral("form-check.png"));
    if (!shootQuestion(registry.Form3, question))
        return cannotWrite(question);
    const QString ownMail = out.filePath(QStringLiteral("own-mail-program.png"));
    if (!shootOwnMailBox(registry.Form7, ownMail))
        return cannotWrite(ownMail);
    if (!shootOutcomes(registry.Form7, out, QString()))
        return cannotWrite(out.filePath(QStringLiteral("send-*.png")));

    // The order the question was asked about, saved, as it reaches the firm.
    folder->setText(orders.path());
    registry.Form4->findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
    const QString firmView = out.filePath(QStringLiteral("firm-order.png"));
    if (!shootFirmView(registry.Form4->OrderFilePath(), firmView))
        return cannotWrite(firmView);
    if (!shootDark(registry, out))
        return cannotWrite(out.filePath(QStringLiteral("*-dark.png")));
    return 0;
}
