#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm2;
}

// The form-kind chooser: basic services open the order form, extended ones only a notice.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2();
    ~TForm2() override;

signals:
    void basicFormRequested();
    void extendedFormRequested();

private:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    std::unique_ptr<Ui::TForm2> ui;
};
