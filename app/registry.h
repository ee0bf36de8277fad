#pragma once

#include "core/settings.h"

#include <memory>
#include <vector>

class QWidget;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;

// The composition root: creates the seven windows, one instance each, holds them for the whole
// run and wires them. A window announces what happened by a signal and is handed what it reads
// from elsewhere (the settings, the order, the order file's location); no window knows another.
//
//   Form1 main ---chooserRequested---> Form2 chooser ---basicFormRequested---> Form3 order form
//         |                                  `---extendedFormRequested---> Form5 notice
//         |---viewerRequested---> Form6 viewer ---sendWindowRequested---> Form7 send window
//         `---closing---> Form7.AbortSend
//   Form3 ---saveWindowRequested---> Form4 save window ---saved---> Form1.enableViewButton
//   Form3.orderValues ---> Form4;   Form4.OrderFilePath ---> Form6, Form7
class Registry {
public:
    explicit Registry(Settings settings);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Creates the seven windows, hidden, in their fixed order, then wires them; each window's
    // creation handler runs before the next window is built. The main window is not shown here.
    void createWindows();

    const Settings settings;

    TForm1 *Form1 = nullptr; // main window
    TForm2 *Form2 = nullptr; // form-kind chooser
    TForm3 *Form3 = nullptr; // order form
    TForm4 *Form4 = nullptr; // save window
    TForm5 *Form5 = nullptr; // extended-services notice
    TForm6 *Form6 = nullptr; // order file viewer
    TForm7 *Form7 = nullptr; // send window

private:
    template <class Window, class... Args>
    Window *create(Args &&...args);
    void wire();

    std::vector<std::unique_ptr<QWidget>> m_windows; // in creation order
};
