#pragma once

#include "app/settings.h"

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

// The program-wide references to the seven windows, one instance each, and the settings they
// were built with. Every window gets the registry and reaches the others through it.
class Registry {
public:
    explicit Registry(Settings settings);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Creates the seven windows, hidden, in their fixed order; each window's creation handler
    // runs before the next window is built. The main window is not shown here.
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
    template <class Window>
    Window *create();

    std::vector<std::unique_ptr<QWidget>> m_windows; // in creation order
};
