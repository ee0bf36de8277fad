#pragma once

#include <QString>
#include <exception>

// The program's one way of reporting an error to the user: a modal box with an error icon,
// one OK button and the application's title.

// The box's text: the message, plus a full stop when its last character sorts after "."
// (a letter or a digit does; "!" and "." do not).
QString errorBoxText(const QString &message);

// The message that an exception carries, for the box.
QString exceptionMessage(const std::exception_ptr &error);

void showErrorBox(const QString &message);
