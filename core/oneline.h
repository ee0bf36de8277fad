#pragma once

#include <QStringView>

// A text that would break its line apart wherever it goes (a command, a header line, a line of
// the order file, a file name): it holds CR, LF or NUL.
inline bool HoldsLineBreak(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    }
    return false;
}
