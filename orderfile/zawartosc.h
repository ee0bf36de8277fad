#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TForm6;
}

// The order file viewer: shows the saved file, read afresh at every opening.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    // `orderFilePath` gives the order file's location at the moment of opening.
    explicit TForm6(std::function<QString()> orderFilePath);
    ~TForm6() override;

    // Refills the text box from the order file, then shows the viewer.
    void OpenViewer();

signals:
    void sendWindowRequested();

private:
    void SpeedButton1Click();
    void SpeedButton2Click();

    const std::function<QString()> m_orderFilePath;
    std::unique_ptr<Ui::TForm6> ui;
};
