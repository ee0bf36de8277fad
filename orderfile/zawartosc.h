#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm6;
}
class Registry;

// The order file viewer: shows the saved file, read afresh at every opening.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(Registry &registry);
    ~TForm6() override;

    // Refills the text box from the order file, then shows the viewer.
    void OpenViewer();

private:
    void SpeedButton1Click();
    void SpeedButton2Click();

    Registry &m_registry;
    std::unique_ptr<Ui::TForm6> ui;
};
