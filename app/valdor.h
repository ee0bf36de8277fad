#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm1;
}
class Registry;

// The main window: names the firm, opens the chooser and the viewer, ends the program.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Registry &registry);
    ~TForm1() override;

    // The last step of every completed save: the view button stays enabled from then on.
    void enableViewButton();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Label5Click();
    void Label6Click();

    Registry &m_registry;
    std::unique_ptr<Ui::TForm1> ui;
};
