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
    // `orderFilePath` gives the order file's location at the moment of opening; `offerCorrection`
    // (the firm's build) adds "Popraw", which opens the file shown again in the order form.
    explicit TForm6(std::function<QString()> orderFilePath, bool offerCorrection = false);
    ~TForm6() override;

    // Refills the text box from the order file, then shows the viewer.
    void OpenViewer();

signals:
    void sendWindowRequested();
    // "Popraw": the order file the viewer shows, to be opened in the order form.
    void correctionRequested(const QString &path);

private:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    const std::function<QString()> m_orderFilePath;
    QString m_shownPath; // the file the text box was read from
    std::unique_ptr<Ui::TForm6> ui;
};
