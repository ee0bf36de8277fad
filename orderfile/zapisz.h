#pragma once

#include "core/ordervalues.h"
#include "core/settings.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TForm4;
}

// The save window: where the order file goes, and the place that location is kept.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    // `order` gives the order as the order form holds it at the moment of saving; `startFolder`
    // is the working folder the program started in, whenever the window is built.
    TForm4(const Settings &settings, std::function<OrderValues()> order, QString startFolder);
    ~TForm4() override;

    // The order file's location: folder, "/", file name, joined as they stand right now.
    QString OrderFilePath() const;
    // The folder the window names now, where a saved order is looked for.
    QString Folder() const;
    // Points the window at an order file opened again: its folder and name, as a save would
    // write them.
    void pointAt(const QString &path);

signals:
    // A save has completed: the file is written and the window hidden.
    void saved();

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();

    const Settings m_settings;
    const std::function<OrderValues()> m_order;
    const QString m_startFolder;
    std::unique_ptr<Ui::TForm4> ui;
};
