// The send window linked into what uses it: the tests, the tools and the mail part module.
#include "app/sendwindow.h"

#include "mail/wyslij.h"

TForm7 *makeSendWindow(const Settings &settings, std::function<QString()> orderFilePath,
                      std::function<QString()> customerAddress)
{
    return new TForm7(settings, std::move(orderFilePath), std::move(customerAddress));
}

void abortSend(TForm7 *window)
{
    window->AbortSend();
}

void onOrderSent(TForm7 *window, QObject *context, std::function<void()> handler)
{
    QObject::connect(window, &TForm7::orderSent, context, std::move(handler));
}
