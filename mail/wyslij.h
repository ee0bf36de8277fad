#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm7;
}
class Registry;

// The send window: e-mails the saved order file to the firm and shows the mail dialogue.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(Registry &registry);
    ~TForm7() override;

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();

    Registry &m_registry;
    std::unique_ptr<Ui::TForm7> ui;
};
