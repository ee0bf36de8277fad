#include "app/formularz2.h"
#include "app/wybor.h"
#include "kit/outcomelabel.h"
#include "kit/textcolor.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

// The coloured texts and the field mark on light and dark palettes: the layouts' colours on a
// light one, a readable variant of the same hue on a dark one, whether the windows are built on it
// or the palette changes while they are open.
class TestPalette : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;
    QPalette light; // the style's own, as the tests start

    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }

    // A dark palette as desktops' dark themes give it: light text on a dark window.
    static QPalette dark(const QColor &window, const QColor &base)
    {
        QPalette palette(window); // buttons and windows, and the rest derived from them
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::white);
        return palette;
    }
    static QList<std::pair<const char *, QPalette>> darkPalettes()
    {
        return {{"Fusion dark", dark(QColor(53, 53, 53), QColor(42, 42, 42))},
                {"Adwaita dark", dark(QColor(36, 36, 36), QColor(30, 30, 30))},
                {"grey", dark(QColor(80, 80, 80), QColor(60, 60, 60))}};
    }

    // What a label paints its text with, and its palette's window colour.
    static QColor ink(const QLabel *label) { return label->palette().color(label->foregroundRole()); }
    static QColor ground(const QWidget *w) { return w->palette().color(QPalette::Window); }
    // What its window paints just left of a widget: what the widget stands on (on a tab page, the
    // pane that the style draws).
    static QColor painted(QWidget *w)
    {
        QWidget *window = w->window();
        const QPoint beside = w->mapTo(window, QPoint(-2, w->height() / 2));
        return window->grab(QRect(beside, QSize(1, 1))).toImage().pixelColor(0, 0);
    }

    // The field mark's frame as the field draws it: the pixel on its left edge.
    static QColor frame(QLineEdit *field)
    {
        return field->grab().toImage().pixelColor(0, field->height() / 2);
    }
    // The order form's first name, left empty: marked.
    QLineEdit *markedField()
    {
        TForm3 *form = registry->Form3;
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form))
            return nullptr;
        auto *first = control<QLineEdit>(form, "Edit1");
        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        return first;
    }

    // The application's palette changed while the program runs; the change reaches the widgets
    // through the event loop.
    static bool changePalette(const QPalette &palette, const QWidget *w)
    {
        QApplication::setPalette(palette);
        return QTest::qWaitFor([&] { return ground(w) == palette.color(QPalette::Window); });
    }

    static void checkReadable(const QColor &painted, const QColor &layout, const QColor &window, double minimum,
                              const char *palette)
    {
        const QString where = QString::fromLatin1(palette);
        QVERIFY2(contrastRatio(painted, window) >= minimum,
                 qPrintable(where + QStringLiteral(": contrast %1").arg(contrastRatio(painted, window))));
        // A variant of the same colour, only lighter: same hue and saturation.
        QVERIFY2(qAbs(painted.hslHue() - layout.hslHue()) <= 2, qPrintable(where));
        QVERIFY2(qAbs(painted.hslSaturation() - layout.hslSaturation()) <= 3, qPrintable(where));
        QVERIFY2(painted.lightness() >= layout.lightness(), qPrintable(where));
    }

private slots:
    void initTestCase() { light = QApplication::palette(); }
    void init() { registry = startProgram(); }
    void cleanup()
    {
        registry.reset();
        QApplication::setPalette(light);
    }

    // Two known ratios of WCAG 2: black on white, and the layouts' green on white.
    void contrastOfKnownPairs()
    {
        QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrastRatio(Qt::white, Qt::white), 1.0);
        QCOMPARE(qRound(contrastRatio(QColor(0, 128, 0), Qt::white) * 100), 514);
    }

    void colouredTexts_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("colour"); // the layout's
        QTest::newRow("main window: Valdor S.C.") << 0 << "Label1" << QColor(Qt::red);
        QTest::newRow("main window: e-mail link") << 0 << "Label6" << QColor(Qt::blue);
        QTest::newRow("main window: web link") << 0 << "Label5" << QColor(Qt::blue);
        QTest::newRow("order form: Opłaty:") << 2 << "Label24" << QColor(Qt::red);
        QTest::newRow("order form: Pierwsza opłata:") << 2 << "Label43" << QColor(0, 0, 128);
        QTest::newRow("save window: Uwaga!!!") << 3 << "Label3" << QColor(Qt::red);
        QTest::newRow("notice: Opcja nieaktywna") << 4 << "StaticText1" << QColor(0, 128, 0);
    }
    // Each coloured text on a light palette, then on dark ones while its window is open, then on
    // the light one again.
    void colouredTexts()
    {
        QFETCH(int, window);
        QFETCH(QString, label);
        QFETCH(QColor, colour);
        auto *text = control<QLabel>(windows()[window], qPrintable(label));
        QCOMPARE(ink(text), colour);
        for (const auto &[name, palette] : darkPalettes()) {
            QVERIFY(changePalette(palette, text));
            checkReadable(ink(text), colour, painted(text), kTextContrast, name);
        }
        QVERIFY(changePalette(light, text));
        QCOMPARE(ink(text), colour);
    }

    // Each outcome of a send has its own icon, drawn before its text, and its own colour,
    // readable on light and dark palettes, also when the palette changes while it is shown; the
    // text is the outcome's as it was given.
    void outcomes()
    {
        auto *line = control<TOutcomeLabel>(registry->Form7, "Label3");
        registry->Form7->show();
        QVERIFY(QTest::qWaitForWindowExposed(registry->Form7));
        const std::pair<Delivery, QString> outcomes[] = {
            {Delivery::Sent, u("Formularz został wysłany.")},
            {Delivery::NotSent, u("Nie udało się wysłać formularza: brak połączenia z serwerem.")},
            {Delivery::Unknown, u("Nie wiadomo, czy formularz doszedł do firmy: połączenie zostało przerwane.")},
        };
        QList<std::pair<const char *, QPalette>> palettes{{"light", light}};
        palettes += darkPalettes();
        for (const auto &[name, palette] : palettes) {
            QVERIFY(changePalette(palette, line));
            QSet<QRgb> inks;
            QList<QImage> icons;
            for (const auto &[delivery, text] : outcomes) {
                line->setOutcome(text, delivery);
                QCOMPARE(line->text(), text);
                const QString where = QString::fromLatin1(name) + ": " + text;
                const QColor stand = groundColor(line); // in the window's margin: nothing beside it
                QVERIFY2(contrastRatio(ink(line), stand) >= kTextContrast,
                         qPrintable(where + QStringLiteral(": contrast %1").arg(contrastRatio(ink(line), stand))));
                inks << ink(line).rgb();
                // The icon stands in the room before the text: not the ground alone.
                const int side = line->contentsRect().left();
                const QImage room = line->grab(QRect(0, 0, side, line->height())).toImage();
                QVERIFY2(room.pixelColor(side / 2, line->height() / 2) != stand
                             || room.pixelColor(side / 3, line->height() / 2) != stand,
                         qPrintable(where));
                icons << line->outcomeIcon(delivery).pixmap(16).toImage();
            }
            QCOMPARE(inks.size(), 3);
            QVERIFY(icons[0] != icons[1] && icons[1] != icons[2] && icons[0] != icons[2]);
        }
    }

    // Windows built on a dark palette start readable; a palette set on a window alone (not the
    // application's) is followed too.
    void windowsBuiltOnADarkPalette()
    {
        registry.reset();
        const QPalette fusionDark = darkPalettes().first().second;
        QApplication::setPalette(fusionDark);
        registry = startProgram();
        auto *links = control<QLabel>(registry->Form1, "Label5");
        checkReadable(ink(links), Qt::blue, painted(links), kTextContrast, "built dark");

        QApplication::setPalette(light);
        auto *navy = control<QLabel>(registry->Form3, "Label43");
        QCOMPARE(ink(navy), QColor(0, 0, 128));
        registry->Form3->setPalette(fusionDark);
        QTRY_COMPARE(ground(navy), fusionDark.color(QPalette::Window));
        checkReadable(ink(navy), QColor(0, 0, 128), painted(navy), kTextContrast, "the window's own");
    }

    // The mark's frame: the layouts' red on a light palette, a lighter red on dark ones with the
    // contrast a control's parts need.
    void fieldMark()
    {
        QLineEdit *field = markedField();
        QVERIFY(field);
        QVERIFY(!field->toolTip().isEmpty());
        QCOMPARE(frame(field), QColor(Qt::red));
        for (const auto &[name, palette] : darkPalettes()) {
            QVERIFY(changePalette(palette, field));
            checkReadable(frame(field), Qt::red, painted(field), kMarkContrast, name);
        }
        QVERIFY(changePalette(light, field));
        QCOMPARE(frame(field), QColor(Qt::red));
    }
};

QTEST_MAIN(TestPalette)
#include "tst_palette.moc"
