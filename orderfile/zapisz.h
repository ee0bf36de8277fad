#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm4;
}
class Registry;

// The save window: where the order file goes, and the place that location is kept.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(Registry &registry);
    ~TForm4() override;

    // The order file's location: folder, "/", file name, joined as they stand right now.
    QString OrderFilePath() const;

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();

    Registry &m_registry;
    std::unique_ptr<Ui::TForm4> ui;
};
