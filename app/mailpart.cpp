// The mail part as a module: the send window and everything it needs, Qt Network included,
// reached through three entry points of plain names.
#include "app/sendwindow.h"

extern "C" Q_DECL_EXPORT TForm7 *valdorMakeSendWindow(const Settings &settings, std::function<QString()> orderFilePath,
                      std::function<QString()> customerAddress)
{
    return makeSendWindow(settings, std::move(orderFilePath), std::move(customerAddress));
}

extern "C" Q_DECL_EXPORT void valdorAbortSend(TForm7 *window)
{
    abortSend(window);
}

extern "C" Q_DECL_EXPORT void valdorOnOrderSent(TForm7 *window, QObject *context, std::function<void()> handler)
{
    onOrderSent(window, context, std::move(handler));
}
