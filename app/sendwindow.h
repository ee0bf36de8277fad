#pragma once

#include "core/settings.h"

#include <QString>
#include <functional>

class QObject;
class TForm7;

// How the composition root makes and stops the send window. The program takes them from the mail
// part, a module it loads when the send window is first needed: the mail part brings Qt Network
// and its libraries (Kerberos, proxy lookup), a sizeable share of the start-up's work, which
// nothing before the first send uses (bench/run measures it). Tests and tools link the mail part into themselves instead.
TForm7 *makeSendWindow(const Settings &settings, std::function<QString()> orderFilePath,
                      std::function<QString()> customerAddress);
void abortSend(TForm7 *window);
// Runs handler, in context, each time the window's order is sent (its signal orderSent).
void onOrderSent(TForm7 *window, QObject *context, std::function<void()> handler);

// The module's entry points, by these names.
using MakeSendWindowFunction = TForm7 *(const Settings &settings, std::function<QString()> orderFilePath,
                                        std::function<QString()> customerAddress);
using AbortSendFunction = void(TForm7 *window);
using OnOrderSentFunction = void(TForm7 *window, QObject *context, std::function<void()> handler);
inline constexpr char kMakeSendWindowName[] = "valdorMakeSendWindow";
inline constexpr char kAbortSendName[] = "valdorAbortSend";
inline constexpr char kOnOrderSentName[] = "valdorOnOrderSent";
