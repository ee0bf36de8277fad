#include "order/formularz1.h"

#include "core/errors.h"
#include "core/numbertext.h"
#include "core/ordercheck.h"
#include "core/ordertext.h"
#include "core/prices.h"
#include "kit/application.h"
#include "kit/fieldmark.h"
#include "kit/lineedits.h"
#include "kit/textcolor.h"
#include "kit/windowlook.h"
#include "ui_formularz1.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

namespace {

QChar regionalDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

// The reason a field has a problem, empty when it has none.
QString problemOf(const QList<FieldProblem> &problems, const QWidget *field)
{
    for (const FieldProblem &problem : problems) {
        if (problem.field == field->objectName())
            return problem.reason;
    }
    return {};
}

// The question about the problems left, one a line; true for "Zapisz mimo to". "Popraw" is the
// safe answer, so Enter and Esc give it.
bool askToSaveAnyway(QWidget *form, const QStringList &lines)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Sprawdź formularz"),
                    QStringLiteral("W tych polach mogą być błędy:\n\n") + lines.join(QLatin1Char('\n')),
                    QMessageBox::NoButton, form);
    box.setTextFormat(Qt::PlainText);
    QPushButton *fix = box.addButton(QStringLiteral("Popraw"), QMessageBox::RejectRole);
    QPushButton *save = box.addButton(QStringLiteral("Zapisz mimo to"), QMessageBox::AcceptRole);
    box.setDefaultButton(fix);
    box.setEscapeButton(fix);
    box.exec();
    return box.clickedButton() == save;
}

} // namespace

int chosenItem(const QComboBox *combo)
{
    const QString text = combo->currentText();
    const int current = combo->currentIndex();
    if (current >= 0 && combo->itemText(current) == text)
        return current;
    return combo->findText(text, Qt::MatchFixedString);
}

TForm3::TForm3(const Settings &s) : ui(std::make_unique<Ui::TForm3>()), m_decimalSeparator(regionalDecimalSeparator())
{
    setUpWindow(this, QStringLiteral("Formularz dla usług podstawowych"), QRect(210, 121, 535, 448));
    ui->setupUi(this);
    reachButtonsByKeyboard(this);
    for (int kind = 0; kind < kDomainKinds; ++kind)
        ui->ComboBox2->addItem(DomainAddress(kind, QStringLiteral("firma"), QStringLiteral("miasto"), s));
    widenDropDownLists(this);
    for (QComboBox *combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3, ui->ComboBox4}) {
        // Typed text chooses an item only when it is the item's text; no completion guesses.
        combo->setCompleter(nullptr);
        combo->setCurrentIndex(-1);
        combo->installEventFilter(this);
    }
    ui->Label48->setText(QStringLiteral("numerem telefonu ") + s.ContactPhone + QStringLiteral(")"));
    ui->Label24->setFont(classicSans(16, false, true));
    setTextColor(ui->Label24, TextColor::Red);
    ui->Label43->setFont(windowFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Liberation Sans")},
                                    11, false, false, true));
    setTextColor(ui->Label43, TextColor::Navy);
    allowLongTexts(this);
    keepTextsOnOneLine(this);
    for (const OrderFieldInfo &info : OrderFields())
        m_checkedFields[std::size_t(info.field)] = field(QString::fromLatin1(info.control));

    onEvent(ui->SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
    onEvent(ui->SpeedButton2, &QToolButton::clicked, this, &TForm3::SpeedButton2Click);
    onEvent(ui->SpeedButton3, &QToolButton::clicked, this, &TForm3::SpeedButton3Click);
    // Esc is "Anuluj"; Enter in a field does nothing here, so that no order is saved by accident.
    onEvent(new TEscapeKey(this), &TEscapeKey::pressed, this, &TForm3::SpeedButton2Click);
    onEvent(ui->ComboBox1, &QComboBox::currentTextChanged, this, &TForm3::ComboBox1Change);
    onEvent(ui->ComboBox2, &QComboBox::currentTextChanged, this, &TForm3::ComboBox2Change);
    onEvent(ui->ComboBox4, &QComboBox::currentTextChanged, this, &TForm3::ComboBox4Change);
    onEvent(ui->Edit34, &QLineEdit::textChanged, this, &TForm3::Edit34Change);
    onEvent(ui->Edit35, &QLineEdit::textChanged, this, &TForm3::Edit35Change);
    onEvent(ui->Edit36, &QLineEdit::textChanged, this, &TForm3::Edit36Change);
    onEvent(ui->CheckBox1, &QCheckBox::clicked, this, &TForm3::CheckBox1Click);
    // The marks follow every change, after the handlers above have shown what the choices show.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        if (edit->isReadOnly() || qobject_cast<QComboBox *>(edit->parentWidget()))
            continue;
        m_typedFields << edit;
        edit->installEventFilter(this);
        onEvent(edit, &QLineEdit::textChanged, this, &TForm3::updateMarks);
    }
    for (QComboBox *combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox4})
        onEvent(combo, &QComboBox::currentTextChanged, this, &TForm3::updateMarks);
    for (QLineEdit *edit : std::as_const(m_typedFields))
        connect(edit, &QLineEdit::textChanged, this, &TForm3::orderChanged);
    for (QComboBox *combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3, ui->ComboBox4})
        connect(combo, &QComboBox::currentTextChanged, this, &TForm3::orderChanged);
    for (QCheckBox *box : {ui->CheckBox1, ui->CheckBox2})
        connect(box, &QCheckBox::toggled, this, &TForm3::orderChanged);
    runHandler([this] { FormCreate(); });
}

TForm3::~TForm3() = default;

OrderValues TForm3::orderValues() const
{
    OrderValues v;
    v.firstName = ui->Edit1->text();
    v.surname = ui->Edit2->text();
    v.street = ui->Edit3->text();
    v.city = ui->Edit4->text();
    v.phone = ui->Edit5->text();
    v.email = ui->Edit6->text();
    v.companyName = ui->Edit37->text();
    v.companyStreet = ui->Edit38->text();
    v.companyCity = ui->Edit39->text();
    v.companyPhone = ui->Edit40->text();
    v.billKind = chosenItem(ui->ComboBox4);
    v.regon = ui->Edit41->text();
    v.nip = ui->Edit42->text();
    v.consent = ui->CheckBox2->isChecked();
    v.package = chosenItem(ui->ComboBox1);
    v.domainKind = chosenItem(ui->ComboBox2);
    v.addressName = ui->Edit17->text();
    v.domainCity = ui->Edit18->text();
    const std::array<const QLineEdit *, 5> users{ui->Edit7, ui->Edit9, ui->Edit11, ui->Edit13, ui->Edit15};
    const std::array<const QLineEdit *, 5> passwords{ui->Edit8, ui->Edit10, ui->Edit12, ui->Edit14, ui->Edit16};
    for (std::size_t k = 0; k < users.size(); ++k) {
        v.mailboxUser[k] = users[k]->text();
        v.mailboxPassword[k] = passwords[k]->text();
    }
    v.extraFtp = ui->Edit34->text();
    v.statistics = ui->CheckBox1->isChecked();
    v.extraMailboxes = ui->Edit35->text();
    v.extraWww = ui->Edit36->text();
    const int other = chosenItem(ui->ComboBox3);
    if (other >= 0)
        v.otherService = ui->ComboBox3->itemText(other);
    return v;
}

void TForm3::setOrderValues(const OrderValues &v)
{
    // The choices first, each through its change handler as a pick from the list runs it: the
    // package shows its rows (and "Pakiet 4 - maxi" its kind of domain), then the order's own kind.
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    hideChoiceControls();
    showStartChoices();
    choose(ui->ComboBox4, v.billKind);
    ComboBox4Change();
    choose(ui->ComboBox1, v.package);
    ComboBox1Change();
    // The order file holds no kind for "Pakiet 4 - maxi": the one the package chose stays.
    if (v.domainKind >= 0 || v.package != kPackageMaxi) {
        choose(ui->ComboBox2, v.domainKind);
        ComboBox2Change();
    }
    choose(ui->ComboBox3, ui->ComboBox3->findText(v.otherService, Qt::MatchExactly));
    ui->CheckBox1->setChecked(v.statistics);
    ui->CheckBox2->setChecked(v.consent);
    const std::array<std::pair<QLineEdit *, const QString *>, 27> texts{{
        {ui->Edit1, &v.firstName},           {ui->Edit2, &v.surname},
        {ui->Edit3, &v.street},              {ui->Edit4, &v.city},
        {ui->Edit5, &v.phone},               {ui->Edit6, &v.email},
        {ui->Edit37, &v.companyName},        {ui->Edit38, &v.companyStreet},
        {ui->Edit39, &v.companyCity},        {ui->Edit40, &v.companyPhone},
        {ui->Edit41, &v.regon},              {ui->Edit42, &v.nip},
        {ui->Edit17, &v.addressName},        {ui->Edit18, &v.domainCity},
        {ui->Edit7, &v.mailboxUser[0]},      {ui->Edit8, &v.mailboxPassword[0]},
        {ui->Edit9, &v.mailboxUser[1]},      {ui->Edit10, &v.mailboxPassword[1]},
        {ui->Edit11, &v.mailboxUser[2]},     {ui->Edit12, &v.mailboxPassword[2]},
        {ui->Edit13, &v.mailboxUser[3]},     {ui->Edit14, &v.mailboxPassword[3]},
        {ui->Edit15, &v.mailboxUser[4]},     {ui->Edit16, &v.mailboxPassword[4]},
        {ui->Edit34, &v.extraFtp},           {ui->Edit35, &v.extraMailboxes},
        {ui->Edit36, &v.extraWww},
    }};
    for (const auto &[edit, text] : texts) {
        // A quantity that is refused counts as not ordered, as typed; the boxes below say so
        // without an error box for each field.
        const QSignalBlocker quiet(edit);
        edit->setText(*text);
    }
    emit orderChanged();
    updateAccountPrices(nullptr);
    SpeedButton3Click();
    // Marked as fields left after typing are: those with a text and a problem.
    const QList<FieldProblem> problems = orderProblems();
    for (QLineEdit *edit : m_checkedFields)
        setFieldMark(edit, edit->text().isEmpty() ? QString() : problemOf(problems, edit));
}

// The form's start: the choices' fields that only a package or the simplified bill hides.
void TForm3::showStartChoices()
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->Label8, ui->ComboBox2, ui->Label16, ui->Edit17, ui->Label55,
                                                       ui->Label56, ui->Edit41, ui->Edit42, ui->CheckBox2})
        w->show();
}

// An item chosen, or none, which empties the box; the caller runs the change handler, also when
// the item was chosen before.
void TForm3::choose(QComboBox *combo, int item)
{
    const QSignalBlocker quiet(combo);
    if (item < 0) {
        combo->setCurrentIndex(-1);
        combo->clearEditText();
        return;
    }
    combo->setCurrentIndex(item);
    combo->setEditText(combo->itemText(item)); // a typed text that named no item gives way
}

void TForm3::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) {
        // New regional settings: the boxes that follow the choices are written in the new notation.
        m_decimalSeparator = regionalDecimalSeparator();
        runHandler([this] {
            applyDomainKind(chosenItem(ui->ComboBox2));
            updateAccountPrices(nullptr);
        });
    }
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    // Opening the list moves the focus into it without leaving the box.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        if (auto *combo = qobject_cast<QComboBox *>(watched))
            runHandler([this, combo] { showChosenItem(combo); });
        else if (auto *edit = qobject_cast<QLineEdit *>(watched))
            runHandler([this, edit] { markLeftField(edit); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm3::showChosenItems()
{
    for (QComboBox *combo : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3, ui->ComboBox4})
        showChosenItem(combo);
}

// A text that names no item means that none is chosen: the box is emptied and its list left
// without a current item, so that choosing any item from it shows that item again. Emptying runs the change handler for no
// item, which the typed text has already run.
void TForm3::showChosenItem(QComboBox *combo)
{
    if (chosenItem(combo) < 0 && !combo->currentText().isEmpty()) {
        combo->setCurrentIndex(-1);
        combo->clearEditText();
    }
}

void TForm3::FormCreate()
{
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    hideChoiceControls();
    resetPriceBoxes();
}

// "OK": the save window, at once for an order without problems, else once the customer chooses
// to save it as it is.
void TForm3::SpeedButton1Click()
{
    const QList<FieldProblem> problems = orderProblems();
    if (problems.isEmpty() || saveAnyway(problems))
        emit saveWindowRequested();
}

// Marks every field with a problem and asks about them all, a line each under the title of its
// page (two pages have fields of the same label); "Popraw" brings the first of them to the
// keyboard, on its page.
bool TForm3::saveAnyway(const QList<FieldProblem> &problems)
{
    QStringList lines;
    QString lastPage;
    for (const FieldProblem &problem : problems) {
        QLineEdit *edit = field(problem.field);
        setFieldMark(edit, problem.reason);
        const QString page = ui->PageControl1->tabText(ui->PageControl1->indexOf(edit->parentWidget()));
        if (page != lastPage)
            lines << page + QLatin1Char(':');
        lastPage = page;
        lines << QStringLiteral("• %1 – %2").arg(edit->accessibleName(), problem.reason);
    }
    if (askToSaveAnyway(this, lines))
        return true;
    QLineEdit *first = field(problems.first().field);
    ui->PageControl1->setCurrentWidget(first->parentWidget());
    activateWindow(); // the keyboard comes back from the box, whatever the window system does
    first->setFocus(Qt::OtherFocusReason);
    return false;
}

QLineEdit *TForm3::field(const QString &name) const
{
    auto *edit = findChild<QLineEdit *>(name);
    Q_ASSERT(edit); // the checks name the controls of this form
    return edit;
}

// The problems of the fields this form shows now: the form, not the values, says which are shown
// (a typed text that names no package leaves the rows of the last one chosen).
QList<FieldProblem> TForm3::orderProblems() const
{
    return OrderProblems(orderValues(), [this](OrderField f) { return !m_checkedFields[std::size_t(f)]->isHidden(); });
}

// A field left with a problem is marked; one left fine loses its mark.
void TForm3::markLeftField(QLineEdit *edit)
{
    setFieldMark(edit, problemOf(orderProblems(), edit));
}

// A mark goes as soon as its field is fine, and tells the problem as it is now.
void TForm3::updateMarks()
{
    if (std::none_of(m_typedFields.cbegin(), m_typedFields.cend(), hasFieldMark))
        return;
    const QList<FieldProblem> problems = orderProblems();
    for (QLineEdit *edit : std::as_const(m_typedFields)) {
        if (hasFieldMark(edit))
            setFieldMark(edit, problemOf(problems, edit));
    }
}

// "Anuluj": the typed order stays; what follows from the kept choices is shown again consistently,
// and the totals start from "0".
void TForm3::SpeedButton2Click()
{
    close();
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    hideChoiceControls();
    resetPriceBoxes();
    applyPackageLayout(chosenItem(ui->ComboBox1));
    applyDomainKind(chosenItem(ui->ComboBox2));
    updateAccountPrices(nullptr);
}

void TForm3::hideChoiceControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->Label10, ui->Label11, ui->Label12, ui->Label13, ui->Label17, ui->Edit9, ui->Edit10, ui->Edit11,
             ui->Edit12, ui->Edit13, ui->Edit14, ui->Edit15, ui->Edit16, ui->Edit18})
        w->hide();
}

void TForm3::resetPriceBoxes()
{
    for (QLineEdit *box : {ui->Edit19, ui->Edit20, ui->Edit21, ui->Edit22, ui->Edit23, ui->Edit24, ui->Edit25,
                           ui->Edit26, ui->Edit27, ui->Edit28, ui->Edit29, ui->Edit30, ui->Edit31, ui->Edit32,
                           ui->Edit33})
        box->setText(QStringLiteral("0"));
}

void TForm3::ComboBox1Change()
{
    const int package = chosenItem(ui->ComboBox1);
    applyPackageLayout(package);
    if (package == kPackageMaxi) {
        // "Pakiet 4 - maxi" is a folder on the first hosting domain: as if the user chose it.
        const QSignalBlocker blocker(ui->ComboBox2);
        ui->ComboBox2->setCurrentIndex(kDomainFolderA);
        applyDomainKind(kDomainFolderA);
    }
    updateAccountPrices(nullptr);
}

// Which mailbox rows and choice fields a package shows; no package chosen changes nothing.
void TForm3::applyPackageLayout(int package)
{
    const std::optional<int> rows = MailboxRows(package);
    if (!rows)
        return;
    const std::array<std::array<QWidget *, 3>, 4> extraRows{{{ui->Label10, ui->Edit9, ui->Edit10},
                                                              {ui->Label11, ui->Edit11, ui->Edit12},
                                                              {ui->Label12, ui->Edit13, ui->Edit14},
                                                              {ui->Label13, ui->Edit15, ui->Edit16}}};
    for (std::size_t k = 0; k < extraRows.size(); ++k) {
        for (QWidget *w : extraRows[k])
            w->setVisible(int(k) + 2 <= *rows);
    }
    switch (package) {
    case kPackageMaxi:
        ui->Label8->hide();
        break;
    case kPackageMini:
        for (QWidget *w : {static_cast<QWidget *>(ui->Label8), static_cast<QWidget *>(ui->ComboBox2),
                           static_cast<QWidget *>(ui->Label16), static_cast<QWidget *>(ui->Edit17)})
            w->hide();
        break;
    default:
        // Packages 1 to 3 show again what the maxi and mini packages hid.
        for (QWidget *w : {static_cast<QWidget *>(ui->Label8), static_cast<QWidget *>(ui->ComboBox2),
                           static_cast<QWidget *>(ui->Label16), static_cast<QWidget *>(ui->Edit17)})
            w->show();
        break;
    }
}

void TForm3::ComboBox2Change()
{
    applyDomainKind(chosenItem(ui->ComboBox2));
}

void TForm3::applyDomainKind(int kind)
{
    const std::optional<Price> price = DomainPrice(kind);
    if (price) {
        ui->Label17->setVisible(kind == kDomainCity);
        ui->Edit18->setVisible(kind == kDomainCity);
    }
    const Price p = price.value_or(Price{});
    writePrice(ui->Edit19, ui->Edit23, p.net, p.gross);
    writePrice(ui->Edit20, ui->Edit24, p.net, p.gross);
}

void TForm3::ComboBox4Change()
{
    const int kind = chosenItem(ui->ComboBox4);
    if (kind != kBillVat && kind != kBillSimplified)
        return;
    for (QWidget *w : {static_cast<QWidget *>(ui->Label55), static_cast<QWidget *>(ui->Label56),
                       static_cast<QWidget *>(ui->Edit41), static_cast<QWidget *>(ui->Edit42),
                       static_cast<QWidget *>(ui->CheckBox2)})
        w->setVisible(kind == kBillVat);
}

void TForm3::Edit34Change()
{
    updateAccountPrices(ui->Edit34);
}

void TForm3::Edit35Change()
{
    updateAccountPrices(ui->Edit35);
}

void TForm3::Edit36Change()
{
    updateAccountPrices(ui->Edit36);
}

void TForm3::CheckBox1Click()
{
    updateAccountPrices(nullptr);
}

// Writes the four account boxes from the choices as they stand. A quantity that is refused counts
// as not ordered; the refusal of the edit that just changed is reported after the boxes are written.
void TForm3::updateAccountPrices(const QLineEdit *changed)
{
    const std::array<const QLineEdit *, 3> extras{ui->Edit34, ui->Edit35, ui->Edit36};
    std::array<int, 3> units{};
    std::exception_ptr refusal;
    for (std::size_t k = 0; k < extras.size(); ++k) {
        try {
            units[k] = ReadQuantity(extras[k]->text(), m_decimalSeparator);
        } catch (const EConvertError &) {
            if (extras[k] == changed)
                refusal = std::current_exception();
        }
    }
    const AccountPrices prices = AccountPricesOf(chosenItem(ui->ComboBox1), units, ui->CheckBox1->isChecked());
    writePrice(ui->Edit21, ui->Edit25, prices.activation.net, prices.activation.gross);
    writePrice(ui->Edit22, ui->Edit26, prices.monthly.net, prices.monthly.gross);
    if (refusal)
        std::rethrow_exception(refusal);
}

void TForm3::writePrice(QLineEdit *net, QLineEdit *gross, double netValue, double grossValue)
{
    net->setText(WriteNumber(netValue, m_decimalSeparator));
    gross->setText(WriteNumber(grossValue, m_decimalSeparator));
}

QString TForm3::sum(const QLineEdit *a, const QLineEdit *b) const
{
    return WriteNumber(ReadAmount(a->text(), m_decimalSeparator) + ReadAmount(b->text(), m_decimalSeparator),
                       m_decimalSeparator);
}

// "Oblicz wszystko": seven steps, each reading the boxes as the step before left them.
void TForm3::SpeedButton3Click()
{
    ui->Edit27->setText(sum(ui->Edit19, ui->Edit21)); // activation, net
    ui->Edit30->setText(sum(ui->Edit23, ui->Edit25)); // activation, gross
    ui->Edit28->setText(ui->Edit22->text());          // monthly, net
    ui->Edit31->setText(ui->Edit26->text());          // monthly, gross
    ui->Edit29->setText(sum(ui->Edit20, ui->Edit22)); // once a year, net
    ui->Edit32->setText(sum(ui->Edit24, ui->Edit26)); // once a year, gross
    ui->Edit33->setText(sum(ui->Edit30, ui->Edit31)); // first payment
}
