#pragma once

#include "core/ordercheck.h"
#include "core/ordervalues.h"
#include "core/settings.h"

#include <QList>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm3;
}
class QComboBox;
class QLineEdit;

// The order form: five pages whose controls hold every value of the order, and the price
// calculator behind its lists, check boxes and buttons.
//
// Prices follow the choices: the account boxes always show the chosen package's prices plus the
// extras as they stand, the domain boxes the chosen kind's prices. The totals are what the last
// "Oblicz wszystko" computed.
//
// Typing mistakes are pointed out, never corrected: a field left with a problem is marked until
// its text is fine, and "OK" asks once about the problems left before the save window opens.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(const Settings &settings);
    ~TForm3() override;

    // The order as the controls hold it now.
    OrderValues orderValues() const;

    // Each combo box shows what the order holds: a typed text that names no item gives way to
    // the chosen item's text, which is empty when none is chosen. Runs when the focus leaves a
    // combo box, and before the order is read for saving.
    void showChosenItems();

    // Puts an order into the form as if the customer had typed and chosen it on a form just
    // opened: the choices show what they show, the prices and totals are computed, the fields
    // with a typed text that has a problem are marked; the first page is shown. Values the
    // choices hide are kept as the order holds them.
    void setOrderValues(const OrderValues &order);

signals:
    void saveWindowRequested();
    // A value of the order changed: a text, a choice or a tick, typed or set.
    void orderChanged();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBox4Change();
    void Edit34Change();
    void Edit35Change();
    void Edit36Change();
    void CheckBox1Click();
    void SpeedButton3Click();

    void hideChoiceControls();
    void showStartChoices();
    void choose(QComboBox *combo, int item);
    void resetPriceBoxes();
    void applyPackageLayout(int package);
    void applyDomainKind(int kind);
    void updateAccountPrices(const QLineEdit *changed);
    void writePrice(QLineEdit *net, QLineEdit *gross, double netValue, double grossValue);
    QString sum(const QLineEdit *a, const QLineEdit *b) const;
    void showChosenItem(QComboBox *combo);
    void markLeftField(QLineEdit *field);
    void updateMarks();
    bool saveAnyway(const QList<FieldProblem> &problems);
    QLineEdit *field(const QString &name) const;
    QList<FieldProblem> orderProblems() const;

    std::unique_ptr<Ui::TForm3> ui;
    QChar m_decimalSeparator;
    QList<QLineEdit *> m_typedFields; // the edits the customer types into, not the price boxes
    std::array<QLineEdit *, kOrderFields> m_checkedFields{}; // the controls of OrderFields(), by field
};

// The item chosen in a combo box whose text can also be typed: the item whose text the field
// holds, or -1 when the text matches no item.
int chosenItem(const QComboBox *combo);
