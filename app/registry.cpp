#include "app/registry.h"

#include "app/formularz2.h"
#include "app/valdor.h"
#include "app/wybor.h"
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

template <class Window>
Window *Registry::create()
{
    auto window = std::make_unique<Window>(*this);
    Window *raw = window.get();
    m_windows.push_back(std::move(window));
    return raw;
}

void Registry::createWindows()
{
    Form1 = create<TForm1>();
    Form2 = create<TForm2>();
    Form3 = create<TForm3>();
    Form4 = create<TForm4>();
    Form5 = create<TForm5>();
    Form6 = create<TForm6>();
    Form7 = create<TForm7>();
}
