#pragma once

#include <QtGlobal>

// How far the client's connection has got, as its owner sees it.
enum class TSmtpStage : quint8 {
    NotConnected,
    Connected, // TCP connection up, HELO not yet accepted
    Ready,     // HELO accepted
};
