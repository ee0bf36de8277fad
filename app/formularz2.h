#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm5;
}

// The extended-services notice: the option is inactive; both buttons close it.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    TForm5();
    ~TForm5() override;

private:
    void SpeedButton1Click();
    void SpeedButton2Click();

    std::unique_ptr<Ui::TForm5> ui;
};
