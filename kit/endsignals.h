#pragma once

class QWidget;

// The system's requests to end (SIGTERM when the session ends or the process is stopped, SIGHUP
// when its terminal goes, SIGINT from the keyboard) close the main window as its close box does,
// from the event loop, so that the program ends by its one road. Later calls move the requests to
// another main window.
void closeOnEndSignals(QWidget *mainWindow);
