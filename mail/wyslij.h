#pragma once

#include "core/orderfile.h"
#include "core/ordermailplan.h"
#include "core/settings.h"
#include "core/smtpfailure.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TForm7;
}
class TCustomSmtpClient;
class TDesktopProgram;
class TSmtpClient;

// The send window: e-mails the saved order file to the firm's order mailbox and shows the whole
// mail dialogue in its text box of server messages.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    // `orderFilePath` gives the order file's location at the moment of sending; `customerAddress`
    // the e-mail address typed in the order form, which an empty address field takes on showing.
    TForm7(const Settings &settings, std::function<QString()> orderFilePath,
           std::function<QString()> customerAddress = {});
    ~TForm7() override;

    bool Sending() const { return m_sending; }
    // Ends a send in progress at once, even after the final ".": the program is closing.
    void AbortSend();

signals:
    // The firm's server accepted the order: its final reply came.
    void orderSent();

private:
    // How a send ended: what became of the order, and why when it was not sent.
    struct SendEnd {
        Delivery delivery = Delivery::NotSent;
        SmtpFailure failure = SmtpFailure::None;
    };
    // The line under the buttons: what it says, and in which look.
    struct Outcome {
        QString text;
        Delivery delivery = Delivery::NotSent;
    };
    // An order file that went, or may have gone, as it was then.
    struct SentOrder {
        OrderFileStamp stamp;
        Delivery delivery;
    };

    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton2Press();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void showMailProgramButton(bool shown);
    void showAttachmentNote(bool shown);
    void SmtpClient1Display(TCustomSmtpClient *sender, const QString &msg);
    void SmtpClient1HeaderLine(TCustomSmtpClient *sender, QString &msg, int size);
    bool sendOrder(Outcome &outcome);
    void checkAddress(const QString &address);
    SendEnd runSession(const QString &path);
    Outcome outcomeOf(const SendEnd &end) const;
    bool askToSendAgain(Delivery earlier);
    void checkedAddressChanged();
    void mailProgramStarted();
    void mailProgramEnded(bool failed);
    void openFolder(const QString &folder);
    void folderOpenerEnded(bool failed);
    void showOwnMailBox(const QString &path);
    void layOutServerMessages();
    void showOutcome(const Outcome &outcome);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    const Settings m_settings;
    const std::function<QString()> m_orderFilePath;
    const std::function<QString()> m_customerAddress;
    std::unique_ptr<Ui::TForm7> ui;
    TSmtpClient *SmtpClient1;
    bool m_sending = false;
    bool m_stopPressed = false;        // "Anuluj" went down during the send: its click is that stop's
    std::optional<SentOrder> m_sent;   // the order file as the last send that may have delivered it
    OrderMailPlan m_plan;              // what the send under way sends
    TDesktopProgram *m_mailProgram;    // the desktop's mail program, with the order file attached
    TDesktopProgram *m_folderOpener;   // the desktop's file manager, at the order file's folder
    QString m_ownMailFile;             // the order file the mail program was given
    QString m_openedFolder;            // the folder the file manager was given
};
