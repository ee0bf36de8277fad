#include "app/registry.h"

#include "app/draftkeeper.h"
#include "app/formularz2.h"
#include "app/sendwindow.h"
#include "app/valdor.h"
#include "app/wybor.h"
#include "core/orderfile.h"
#include "core/orderread.h"
#include "kit/application.h"
#include "kit/endsignals.h"
#include "kit/orderfilechooser.h"
#include "kit/windowlook.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"

#include <QDir>
#include <QGuiApplication>
#include <utility>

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
          if (draft) {
              if (m_startDraft)
                  order->setOrderValues(std::exchange(m_startDraft, std::nullopt)->order);
              QObject::connect(order, &TForm3::orderChanged, draft.get(), &DraftKeeper::changed);
          }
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
          auto *viewer = create<TForm6>([this] { return Form4->OrderFilePath(); }, settings.FirmBuild);
          QObject::connect(viewer, &TForm6::sendWindowRequested, viewer, shows(Form7));
          QObject::connect(viewer, &TForm6::correctionRequested, viewer,
                           [this](const QString &path) { runHandler([&] { openOrderFile(path); }); });
          return viewer;
      }),
      // The send window's address starts as the order form's e-mail; an order form not yet built
      // has none.
      Form7([this] {
          auto *send = keep(makeSendWindow(settings, [this] { return Form4->OrderFilePath(); },
                                           [this] { return Form3.built() ? Form3->orderValues().email : QString(); }));
          // A sent order needs no draft; the next change of the form starts one again.
          if (draft)
              onOrderSent(send, draft.get(), [this] {
                  draft->discard();
                  Form1->showNote({});
              });
          return send;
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
    if (settings.FirmBuild) {
        QObject::connect(Form1, &TForm1::openSavedRequested, Form1, [this] {
            runHandler([this] {
                if (const QString path = chooseOrderFile(Form1, Form4->Folder()); !path.isEmpty())
                    openOrderFile(path);
            });
        });
        QObject::connect(Form1, &TForm1::newFormRequested, Form1, [this] { runHandler([this] { startNewForm(); }); });
    }
    if (settings.FirmBuild && !settings.DraftFolder.isEmpty())
        keepDraft();
}

// The draft found at start goes into the order form, which is built for it; one that cannot be
// read is set aside and the form starts empty. From then on every end of the program writes what
// waits: the main window closing (its button, its close box, a request to end from the system),
// the session ending, the event loop returning.
void Registry::keepDraft()
{
    draft = std::make_unique<DraftKeeper>(settings.DraftFolder, [this] { return Form3->orderValues(); });
    const DraftKeeper::Start start = draft->takeStartDraft();
    if (start.draft && start.draft->order == OrderValues{}) {
        draft->discard(); // everything typed was taken back: nothing to tell
    } else if (start.draft) {
        m_startDraft = start.draft;
        Form3.get();
        Form1->showNote(DraftKeeper::restoredNote(start.draft->saved), true);
    } else if (!start.asidePath.isEmpty()) {
        Form1->showNote(DraftKeeper::setAsideNote(start.asidePath), false, start.asidePath);
    }
    DraftKeeper *keeper = draft.get();
    QObject::connect(Form1, &TForm1::closing, keeper, &DraftKeeper::flush);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, keeper, &DraftKeeper::flush);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, keeper, &DraftKeeper::flush);
    QObject::connect(keeper, &DraftKeeper::writeFailed, Form1, [this](const QString &reason) {
        m_draftFailing = true;
        Form1->showNote(DraftKeeper::failedNote(), false, reason);
    });
    QObject::connect(keeper, &DraftKeeper::written, Form1, [this] {
        if (std::exchange(m_draftFailing, false))
            Form1->showNote({});
    });
    closeOnEndSignals(Form1);
}

void Registry::openOrderFile(const QString &path)
{
    const OrderValues order = ReadOrderFile(ReadOrderFileBytes(path), settings);
    Form3->setOrderValues(order);
    Form4->pointAt(path);
    Form1->enableViewButton();
    showWindow(Form3);
}

// "Nowy formularz": the form empty as at start, and no draft of the order it held.
void Registry::startNewForm()
{
    Form3->setOrderValues(OrderValues{});
    if (draft)
        draft->discard();
    Form1->showNote({});
}
