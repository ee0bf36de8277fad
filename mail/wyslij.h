#pragma once

#include "core/settings.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TForm7;
}
class TCustomSmtpClient;
class TSmtpClient;

// The send window: e-mails the saved order file to the firm's order mailbox and shows the whole
// mail dialogue in its text box of server messages.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    // `orderFilePath` gives the order file's location at the moment of sending.
    TForm7(const Settings &settings, std::function<QString()> orderFilePath);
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
    QString sendOrder();
    void layOutServerMessages();
    void showOutcome(const QString &text);

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    const Settings m_settings;
    const std::function<QString()> m_orderFilePath;
    std::unique_ptr<Ui::TForm7> ui;
    TSmtpClient *SmtpClient1;
    bool m_sending = false;
};
