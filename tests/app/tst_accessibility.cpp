#include "app/formularz2.h"
#include "app/wybor.h"
#include "kit/fieldmark.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

// What a screen reader reads through Qt's accessibility interfaces: a name for every control the
// keyboard reaches, each field linked to the label in front of it, windows as windows, and a
// field's mark told when it changes only (the changes Qt's bridge would send to the bus, taken
// before it sends them).
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;

    // Records the accessibility events of one kind while it lives.
    class EventRecorder {
    public:
        explicit EventRecorder(QAccessible::Event type)
        {
            s_type = type;
            s_objects.clear();
            m_previous = QAccessible::installUpdateHandler(record);
        }
        ~EventRecorder() { QAccessible::installUpdateHandler(m_previous); }
        const QList<QObject *> &objects() const { return s_objects; }

    private:
        static void record(QAccessibleEvent *event)
        {
            if (event->type() == s_type)
                s_objects << event->object();
        }
        static inline QAccessible::Event s_type;
        static inline QList<QObject *> s_objects;
        QAccessible::UpdateHandler m_previous;
    };

    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }

    static QAccessibleInterface *face(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

    // The labels a reader gives for a control.
    static QStringList labelsOf(QWidget *w)
    {
        QStringList labels;
        for (const auto &[label, relation] : face(w)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        return labels;
    }

private slots:
    // Qt tells the bus of changes only once it finds a screen reader's bus there.
    void initTestCase() { QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000); }
    void init() { registry = startProgram(); }
    void cleanup() { registry.reset(); }

    // Every control that Tab reaches, in every window, has a name, also where no label is beside it.
    void everyFocusableControlIsNamed()
    {
        int controls = 0;
        for (QWidget *window : windows()) {
            for (QWidget *w : window->findChildren<QWidget *>()) {
                if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
                    continue;
                ++controls;
                QVERIFY2(!face(w)->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(window->objectName() + QLatin1Char('.') + w->objectName() + QLatin1Char(' ') +
                                    QString::fromLatin1(w->metaObject()->className())));
            }
        }
        QVERIFY(controls > 0);
    }

    // The two text boxes say what they hold.
    void textBoxesSayWhatTheyHold()
    {
        QCOMPARE(face(control(registry->Form1, "Memo1"))->text(QAccessible::Name), u("Opis programu"));
        QCOMPARE(face(control(registry->Form6, "Memo1"))->text(QAccessible::Name), u("Zawartość pliku formularza"));
    }

    // Each field is labelled by the label in front of it; the first cell of a grid by its row's
    // label and its column's heading, the other cells by their names alone.
    void fieldsAreLabelledByTheirLabels_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("labels");
        const auto row = [](int window, const char *field, QStringList labels) {
            QTest::newRow(field) << window << QString::fromLatin1(field) << labels;
        };
        row(2, "Edit1", {u("Imię:")});
        row(2, "Edit2", {u("Nazwisko:")});
        row(2, "Edit3", {u("Ulica:")});
        row(2, "Edit4", {u("Miasto i kod pocztowy:")});
        row(2, "Edit5", {u("Telefon:")});
        row(2, "Edit6", {u("e-mail:")});
        row(2, "Edit37", {u("Nazwa:")});
        row(2, "Edit38", {u("Ulica:")});
        row(2, "Edit39", {u("Miasto i kod pocztowy:")});
        row(2, "Edit40", {u("Telefon:")});
        row(2, "ComboBox4", {u("Rodzaj rachunku:")});
        row(2, "Edit41", {u("REGON:")});
        row(2, "Edit42", {u("NIP:")});
        row(2, "ComboBox1", {u("Rodzaj pakietu:")});
        row(2, "ComboBox2", {u("Rodzaj domeny:")});
        row(2, "Edit17", {u("Nazwa firmy:")});
        row(2, "Edit18", {u("Miasto:")});
        row(2, "Edit7", {u("Użytkownik:"), u("1 e-mail:")});
        row(2, "Edit8", {u("Hasło:")});
        row(2, "Edit9", {u("2 e-mail:")});
        row(2, "Edit11", {u("3 e-mail:")});
        row(2, "Edit13", {u("4 e-mail:")});
        row(2, "Edit15", {u("5 e-mail:")});
        row(2, "Edit34", {u("Dodatkowa pojemność dla serwera FTP:")});
        row(2, "CheckBox1", {u("Statystyka wejść na strony:")});
        row(2, "Edit35", {u("Ilość dodatkowych kont e-mail")});
        row(2, "Edit36", {u("Dodatkowa pojemność dla serwera WWW:")});
        row(2, "ComboBox3", {u("Udostępnienie innych usług negocjowane podczas rozmowy telefonicznej:")});
        row(2, "Edit19", {u("netto:"), u("Koszt aktywacji domeny:")});
        row(2, "Edit23", {u("brutto:")});
        row(2, "Edit20", {u("Koszt rocznego utrzymania domeny:")});
        row(2, "Edit21", {u("Koszt aktywacji konta:")});
        row(2, "Edit22", {u("Koszt miesięcznego utrzymania konta:")});
        row(2, "Edit27", {u("Łączna opłata aktywacyjna:")});
        row(2, "Edit28", {u("Abonament miesięczny:")});
        row(2, "Edit29", {u("Abonament płacony raz do roku,"), u("w dniu i miesiącu aktywacji konta:")});
        row(2, "Edit33", {u("Pierwsza opłata:")});
        row(3, "Edit1", {u("Scieżka dostępu:")});
        row(3, "Edit2", {u("Nazwa pliku:")});
        row(6, "Edit1", {u("Twój adres e-mail:")});
    }
    void fieldsAreLabelledByTheirLabels()
    {
        QFETCH(int, window);
        QFETCH(QString, field);
        QFETCH(QStringList, labels);
        QStringList found = labelsOf(control(windows()[window], qPrintable(field)));
        found.sort();
        labels.sort();
        QCOMPARE(found, labels);
    }

    // Every window is a window to a reader (a frame), named by its caption.
    void windowsAreWindows()
    {
        for (QWidget *window : windows()) {
            QCOMPARE(face(window)->role(), QAccessible::Window);
            QCOMPARE(face(window)->text(QAccessible::Name), window->windowTitle());
        }
    }

    // Typing into a marked field tells a reader nothing new while the mark's reason stays the
    // same; a new reason is told once, for its field alone.
    void typingInAMarkedFieldRepeatsNoDescription()
    {
        TForm3 *form = registry->Form3;
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        control<QComboBox>(form, "ComboBox4")->setCurrentIndex(0); // shows the NIP
        const std::pair<const char *, const char *> wrong[] = {
            {"Edit1", ""}, {"Edit6", "jan@example"}, {"Edit42", "1234567890"}};
        for (const auto &[name, text] : wrong) {
            auto *field = control<QLineEdit>(form, name);
            control<QTabWidget>(form, "PageControl1")->setCurrentWidget(field->parentWidget());
            field->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(field, QString::fromUtf8(text));
            QTest::keyClick(field, Qt::Key_Tab);
            QVERIFY2(hasFieldMark(field), name);
        }
        auto *email = control<QLineEdit>(form, "Edit6");
        control<QTabWidget>(form, "PageControl1")->setCurrentWidget(email->parentWidget());
        email->setFocus(Qt::MouseFocusReason);
        email->end(false);
        const QString reason = email->accessibleDescription();
        {
            EventRecorder changes(QAccessible::DescriptionChanged);
            QTest::keyClicks(email, "xyz");
            QCOMPARE(changes.objects(), QList<QObject *>());
        }
        QCOMPARE(email->accessibleDescription(), reason);
        {
            EventRecorder changes(QAccessible::DescriptionChanged);
            email->clear(); // another reason: the field is empty
            QCOMPARE(changes.objects(), QList<QObject *>{email});
        }
        QVERIFY(email->accessibleDescription() != reason);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
