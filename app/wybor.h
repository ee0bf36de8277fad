#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm2;
}
class Registry;

// The form-kind chooser: basic services open the order form, extended ones only a notice.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(Registry &registry);
    ~TForm2() override;

private:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    Registry &m_registry;
    std::unique_ptr<Ui::TForm2> ui;
};
