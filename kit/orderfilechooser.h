#pragma once

class QString;
class QWidget;

// Asks which saved order file to open, starting in folder (the save window's). Returns the
// chosen file's path, empty when the customer gave up.
QString chooseOrderFile(QWidget *parent, const QString &folder);
