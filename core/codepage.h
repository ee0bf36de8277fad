#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Code page 1250 (Windows Central European): the program's one encoding on disk and on the wire.

// The bytes of a text; a character the code page cannot hold becomes "?".
QByteArray ToCodePage1250(QStringView text);

QString FromCodePage1250(QByteArrayView bytes);
