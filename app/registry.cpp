#include "app/registry.h"

#include "app/formularz2.h"
#include "app/sendwindow.h"
#include "app/valdor.h"
#include "app/wybor.h"
#include "kit/application.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"

#include <QDir>

namespace {

// Shows a window without waiting, building it first when it has not been needed before; a
// window that cannot be built is reported as any handler's error is.
template <class Window>
auto shows(const Deferred<Window> &window)
{
    return [&window] { runHandler([&window] { showWindow(window.get()); }); };
}

} // namespace

// Each deferred window is wired as it is built, to the windows it announces to.
Registry::Registry(Settings s)
    : settings(std::move(s)), startFolder(QDir::currentPath()),
      Form2([this] {
          auto *chooser = create<TForm2>();
          QObject::connect(chooser, &TForm2::basicFormRequested, chooser, shows(Form3));
          QObject::connect(chooser, &TForm2::extendedFormRequested, chooser, shows(Form5));
          return chooser;
      }),
      Form3([this] {
          auto *order = create<TForm3>(settings);
          QObject::connect(order, &TForm3::saveWindowRequested, order, shows(Form4));
          return order;
      }),
      Form4([this] {
          auto *save = create<TForm4>(settings, [this] {
              Form3->showChosenItems(); // the file says what the form shows
              return Form3->orderValues();
          }, startFolder);
          QObject::connect(save, &TForm4::saved, Form1, &TForm1::enableViewButton);
          return save;
      }),
      Form5([this] { return create<TForm5>(); }),
      Form6([this] {
          auto *viewer = create<TForm6>([this] { return Form4->OrderFilePath(); });
          QObject::connect(viewer, &TForm6::sendWindowRequested, viewer, shows(Form7));
          return viewer;
      }),
      // The send window's address starts as the order form's e-mail; an order form not yet built
      // has none.
      Form7([this] {
          return keep(makeSendWindow(settings, [this] { return Form4->OrderFilePath(); },
                                     [this] { return Form3.built() ? Form3->orderValues().email : QString(); }));
      })
{
}

Registry::~Registry()
{
    // Destroy in the reverse order of creation.
    while (!m_windows.empty())
        m_windows.pop_back();
}

template <class Window, class... Args>
Window *Registry::create(Args &&...args)
{
    return keep(new Window(std::forward<Args>(args)...));
}

template <class Window>
Window *Registry::keep(Window *window)
{
    m_windows.emplace_back(window);
    return window;
}

void Registry::createWindows()
{
    Form1 = create<TForm1>(settings);

    QObject::connect(Form1, &TForm1::chooserRequested, Form1, shows(Form2));
    QObject::connect(Form1, &TForm1::viewerRequested, Form1, [this] { Form6->OpenViewer(); });
    // Closing the main window ends the program at once: a send in progress is dropped. A send
    // window not yet built has none.
    QObject::connect(Form1, &TForm1::closing, Form1, [this] {
        if (Form7.built())
            abortSend(Form7);
    });
}
