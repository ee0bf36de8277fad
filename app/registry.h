#pragma once

#include "core/orderdraft.h"
#include "core/settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class DraftKeeper;

// A window that is built when it is first needed: shown, read or reached in any way. It reads as
// a pointer to the window. Building it runs its creation handler, as at start-up; the handler's
// effects do not depend on the moment.
template <class Window>
class Deferred {
public:
    explicit Deferred(std::function<Window *()> build) : m_build(std::move(build)) {}
    Deferred(const Deferred &) = delete;
    Deferred &operator=(const Deferred &) = delete;

    Window *get() const
    {
        if (!m_window)
            m_window = m_build();
        return m_window;
    }
    Window *operator->() const { return get(); }
    operator Window *() const { return get(); }
    bool built() const { return m_window != nullptr; }

private:
    std::function<Window *()> m_build;
    mutable Window *m_window = nullptr;
};

// The composition root: creates the seven windows, one instance each, holds them for the whole
// run and wires them. A window announces what happened by a signal and is handed what it reads
// from elsewhere (the settings, the order, the order file's location); no window knows another.
//
//   Form1 main ---chooserRequested---> Form2 chooser ---basicFormRequested---> Form3 order form
//         |                                  `---extendedFormRequested---> Form5 notice
//         |---viewerRequested---> Form6 viewer ---sendWindowRequested---> Form7 send window
//         `---closing---> Form7.AbortSend
//   Form3 ---saveWindowRequested---> Form4 save window ---saved---> Form1.enableViewButton
//   Form3.orderValues ---> Form4, its e-mail ---> Form7;   Form4.OrderFilePath ---> Form6, Form7
//
// The firm's build keeps the form as a draft and opens saved orders again:
//   Form3 ---orderChanged---> draft (written within a second);  Form1.closing, the session's end,
//   a request to end ---> draft written now;  Form7 ---orderSent---> draft removed
//   Form1 ---openSavedRequested---> chooser ---> openOrderFile;  Form6 ---correctionRequested--->
//   openOrderFile: the file read back into Form3, Form4 pointed at it, Form1's view button on
//
// Only the main window is shown at start, and the user waits for it: the hidden windows are
// built when first needed (the order form alone is a large part of the start-up's own work and
// memory; bench/run measures it). The save window shows the working folder of the start,
// which is taken when the registry is made.
class Registry {
public:
    explicit Registry(Settings settings);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Creates the main window, hidden, and wires it; the other windows follow when first
    // needed. The main window is not shown here.
    void createWindows();

    const Settings settings;
    const QString startFolder; // the working folder at start

    TForm1 *Form1 = nullptr; // main window
    Deferred<TForm2> Form2;  // form-kind chooser
    Deferred<TForm3> Form3;  // order form
    Deferred<TForm4> Form4;  // save window
    Deferred<TForm5> Form5;  // extended-services notice
    Deferred<TForm6> Form6;  // order file viewer
    Deferred<TForm7> Form7;  // send window

    // The firm's build: the draft of the order form; none in the `local` build.
    std::unique_ptr<DraftKeeper> draft;

    // Reads the order file at path into the order form and shows it; the save window then names
    // that file and the view button is on. A file that is not an order throws, naming the line,
    // and leaves the form as it was.
    void openOrderFile(const QString &path);

private:
    void keepDraft();
    void startNewForm();

    template <class Window, class... Args>
    Window *create(Args &&...args);
    template <class Window>
    Window *keep(Window *window); // held until the registry goes

    std::vector<std::unique_ptr<QWidget>> m_windows; // in creation order
    std::optional<OrderDraft> m_startDraft;          // for the order form when it is built
    bool m_draftFailing = false;                     // the main window says the form is not kept
};
