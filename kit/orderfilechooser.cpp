/*
 * Asks for one existing file in a modal dialog and returns its path.
 */
#include "kit/orderfilechooser.h"

#include <QCoreApplication>
#include <QFileDialog>

QString chooseOrderFile(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, QStringLiteral("Otwórz zapisany formularz"), folder,
                       QCoreApplication::translate("OrderFileChooser", "Order files (*.txt);;All files (*)"));
    dialog.setObjectName(QStringLiteral("OrderFileChooser"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling and an empty selection both give an empty string, so callers have one case to
    // test.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
