#pragma once

#include "core/settings.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TForm1;
}

// The main window: names the firm, asks for the chooser and the viewer, ends the program.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(const Settings &settings);
    ~TForm1() override;

    // The last step of every completed save: the view button stays enabled from then on.
    void enableViewButton();

    // The firm's build: a line about the kept form under the buttons (two when it must), with
    // "Nowy formularz" below it when `offerNewForm`, and `details` as its tooltip and the
    // description a screen reader reads; an empty text takes the line away.
    void showNote(const QString &text, bool offerNewForm = false, const QString &details = {});

signals:
    void chooserRequested();
    void viewerRequested();
    // The firm's build: "Otwórz zapisany formularz…" and "Nowy formularz".
    void openSavedRequested();
    void newFormRequested();
    // The program is ending: whatever is under way must stop now.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Label5Click();
    void Label6Click();
    void addFirmControls();

    const Settings m_settings;
    std::unique_ptr<Ui::TForm1> ui;
};
