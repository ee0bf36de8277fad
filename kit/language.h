#pragma once

#include <QString>

// The language of the program's texts, one per build. "pl" installs the Polish translation of
// the program's own texts and Qt's own Polish for the texts Qt draws; any other value ("original")
// keeps the program's original texts. Call once the application object exists and before any
// window or text is made. False when a translation asked for could not be installed.
bool installLanguage(const QString &language);
