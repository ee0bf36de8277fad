#include "app/registry.h"

#include "app/formularz2.h"
#include "app/valdor.h"
#include "app/wybor.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"

Registry::Registry(Settings s) : settings(std::move(s)) {}

Registry::~Registry()
{
    // Destroy in the reverse order of creation.
    while (!m_windows.empty())
        m_windows.pop_back();
}

template <class Window, class... Args>
Window *Registry::create(Args &&...args)
{
    auto window = std::make_unique<Window>(std::forward<Args>(args)...);
    Window *raw = window.get();
    m_windows.push_back(std::move(window));
    return raw;
}

void Registry::createWindows()
{
    Form1 = create<TForm1>(settings);
    Form2 = create<TForm2>();
    Form3 = create<TForm3>(settings);
    Form4 = create<TForm4>(settings, [order = Form3] {
        order->showChosenItems(); // the file says what the form shows
        return order->orderValues();
    });
    Form5 = create<TForm5>();
    const auto orderFilePath = [save = Form4] { return save->OrderFilePath(); };
    Form6 = create<TForm6>(orderFilePath);
    Form7 = create<TForm7>(settings, orderFilePath);
    wire();
}

void Registry::wire()
{
    const auto shows = [](QWidget *window) { return [window] { showWindow(window); }; };
    QObject::connect(Form1, &TForm1::chooserRequested, Form2, shows(Form2));
    QObject::connect(Form1, &TForm1::viewerRequested, Form6, &TForm6::OpenViewer);
    // Closing the main window ends the program at once: a send in progress is dropped.
    QObject::connect(Form1, &TForm1::closing, Form7, &TForm7::AbortSend);
    QObject::connect(Form2, &TForm2::basicFormRequested, Form3, shows(Form3));
    QObject::connect(Form2, &TForm2::extendedFormRequested, Form5, shows(Form5));
    QObject::connect(Form3, &TForm3::saveWindowRequested, Form4, shows(Form4));
    QObject::connect(Form4, &TForm4::saved, Form1, &TForm1::enableViewButton);
    QObject::connect(Form6, &TForm6::sendWindowRequested, Form7, shows(Form7));
}
