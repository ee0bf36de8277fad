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
class QProcess;
class QTimer;
class TCustomSmtpClient;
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

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void showMailProgramButton(bool shown);
    void SmtpClient1Display(TCustomSmtpClient *sender, const QString &msg);
    void SmtpClient1HeaderLine(TCustomSmtpClient *sender, QString &msg, int size);
    bool sendOrder(QString &outcome);
    void checkAddress(const QString &address);
    SmtpFailure runSession(const QString &path);
    bool askToSendAgain();
    void checkedAddressChanged();
    void startMailProgram(const QString &program, const QString &path);
    QString ownMailSubject(const QString &path) const;
    void mailProgramOutput();
    void mailProgramEnded(bool failed);
    void showOwnMailBox(const QString &path);
    void layOutServerMessages();
    void showOutcome(const QString &text);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    const Settings m_settings;
    const std::function<QString()> m_orderFilePath;
    const std::function<QString()> m_customerAddress;
    std::unique_ptr<Ui::TForm7> ui;
    TSmtpClient *SmtpClient1;
    bool m_sending = false;
    std::optional<OrderFileStamp> m_sent; // the order file as the last accepted send sent it
    OrderMailPlan m_plan;                 // what the send under way sends
    QProcess *m_mailProgram = nullptr;    // the desktop's mail program, while it is watched
    QTimer *m_handOver;                   // how long it is watched
};
