#include "app/draftkeeper.h"
#include "app/formularz2.h"
#include "app/wybor.h"
#include "kit/language.h"
#include "mail/wyslij.h"
#include "order/formularz1.h"
#include "orderfile/zapisz.h"
#include "orderfile/zawartosc.h"
#include "windowtest.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

// The seven windows as their layouts draw them, with the fonts this platform has: every text ends
// before the next control on its row, no two controls overlap, and the fixed lines of a text box
// stay one line each.

namespace {

// The room a text needs beyond its own width: two free pixel columns before the next control, as
// the layouts give their labels at the least, so that no text touches an edit's frame.
constexpr int kGapBeforeNextControl = 2;

// The controls of the layouts, by their form-designer names; the toolkit's own inner widgets
// (a tab widget's stack, a combo box's field) have other names.
bool isDesigned(const QWidget *w)
{
    static const QRegularExpression name(
        QStringLiteral("^(Label|Edit|ComboBox|CheckBox|SpeedButton|Memo|PageControl|GroupBox|Wait|StaticText)\\d+$"));
    return name.match(w->objectName()).hasMatch();
}

// The controls that stand side by side in one window, tab page or group box.
QList<QWidget *> designedChildren(const QWidget *container)
{
    QList<QWidget *> controls;
    for (QWidget *w : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (isDesigned(w))
            controls << w;
    }
    return controls;
}

// Where a control's own text begins and how wide it is, as its font measures it (no text: 0).
struct TextRun {
    qreal left = 0;
    qreal width = 0;
};

TextRun textRun(const QWidget *control)
{
    const QFontMetricsF metrics(control->font());
    if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return {qreal(control->x() + contents.left()), metrics.horizontalAdvance(box->text())};
    }
    const auto *label = qobject_cast<const QLabel *>(control);
    if (!label || label->wordWrap() || label->text().isEmpty() || (label->alignment() & Qt::AlignHCenter))
        return {};
    return {qreal(control->x() + label->contentsRect().left()), metrics.horizontalAdvance(label->text())};
}

// The left edge of the nearest control to the right of this one on its row, or the right edge of
// what holds it; a check box's text ends at its own right edge as well.
qreal roomEnd(const QWidget *control)
{
    qreal end = control->parentWidget()->contentsRect().right() + 1;
    if (qobject_cast<const QCheckBox *>(control))
        end = qMin(end, qreal(control->geometry().right() + 1));
    const QRect row = control->geometry();
    for (const QWidget *other : designedChildren(control->parentWidget())) {
        const QRect g = other->geometry();
        if (other != control && g.left() > row.left() && g.top() <= row.bottom() && g.bottom() >= row.top())
            end = qMin(end, qreal(g.left()));
    }
    return end;
}

QString path(const QWidget *control)
{
    QStringList names;
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(w->objectName());
    }
    return names.join(QLatin1Char('/'));
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<Registry> registry;

    QList<QWidget *> windows() const
    {
        return {registry->Form1, registry->Form2, registry->Form3, registry->Form4,
                registry->Form5, registry->Form6, registry->Form7};
    }

    // Every window, tab page and group box, each page shown in turn so that it is laid out.
    QList<QWidget *> containers() const
    {
        QList<QWidget *> all;
        for (QWidget *window : windows()) {
            all << window;
            for (QTabWidget *pages : window->findChildren<QTabWidget *>()) {
                for (int i = 0; i < pages->count(); ++i) {
                    pages->setCurrentIndex(i);
                    all << pages->widget(i);
                }
                pages->setCurrentIndex(0);
            }
            for (QWidget *group : window->findChildren<QGroupBox *>())
                all << group;
        }
        return all;
    }

private slots:
    void initTestCase()
    {
#ifdef FIRM_BUILD
        // The firm's build in its language, its main window's line at its longest.
        QVERIFY(installLanguage(QStringLiteral("pl")));
        Settings settings = testSettings();
        settings.FirmBuild = true;
        registry = startProgram(settings);
        registry->Form1->showNote(DraftKeeper::setAsideNote(QStringLiteral("formularz-roboczy-odlozony-20261218-235959-99.json")));
#else
        registry = startProgram();
#endif
        for (QWidget *window : windows())
            window->show();
    }
    void cleanupTestCase() { registry.reset(); }

    // Each label's and check box's text, hidden ones included (a package shows them later), ends
    // before the next control on its row.
    void textsEndBeforeTheNextControl_data()
    {
        QTest::addColumn<QWidget *>("control");
        for (QWidget *container : containers()) {
            for (QWidget *control : designedChildren(container)) {
                if (textRun(control).width > 0)
                    QTest::newRow(qPrintable(path(control))) << control;
            }
        }
    }
    void textsEndBeforeTheNextControl()
    {
        QFETCH(QWidget *, control);
        const TextRun run = textRun(control);
        const qreal end = roomEnd(control);
        if (std::ceil(run.left + run.width) + kGapBeforeNextControl > end) {
            QFAIL(qPrintable(QStringLiteral("text of %1 is %2 px wide from %3, the room ends at %4")
                                 .arg(path(control))
                                 .arg(run.width)
                                 .arg(run.left)
                                 .arg(end)));
        }
    }

    // Sized to their texts, labels must not grow into their neighbours. A hidden control takes no
    // room: the window lays its neighbours out again when it shows it.
    void controlsDoNotOverlap_data()
    {
        QTest::addColumn<QWidget *>("container");
        for (QWidget *container : containers())
            QTest::newRow(qPrintable(path(container))) << container;
    }
    void controlsDoNotOverlap()
    {
        QFETCH(QWidget *, container);
        const QList<QWidget *> controls = designedChildren(container);
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                if (controls[i]->isHidden() || controls[j]->isHidden())
                    continue;
                if (controls[i]->geometry().intersects(controls[j]->geometry()))
                    QFAIL(qPrintable(path(controls[i]) + QStringLiteral(" overlaps ") + path(controls[j])));
            }
        }
    }

    // The main window's five lines are laid out as five lines: no word wraps onto one of its own.
    void fixedTextLinesDoNotWrap()
    {
        auto *memo = control<QPlainTextEdit>(registry->Form1, "Memo1");
        QTRY_VERIFY(memo->document()->documentLayout()->documentSize().height() > 0);
        for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
            memo->document()->documentLayout()->blockBoundingRect(block);
            QVERIFY2(block.layout()->lineCount() <= 1, qPrintable(block.text()));
        }
    }

    // The buttons' texts and the row of tabs fit their controls as well.
    void buttonsAndTabsFit()
    {
        for (QWidget *window : windows()) {
            for (QToolButton *button : window->findChildren<QToolButton *>()) {
                if (isDesigned(button))
                    QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(path(button)));
            }
        }
        auto *pages = control<QTabWidget>(registry->Form3, "PageControl1");
        QVERIFY(pages->tabBar()->sizeHint().width() <= pages->width());
    }

#ifdef FIRM_BUILD
    // The main window's line about the kept form takes its two lines at most, and the restored
    // form's line one, beside "Nowy formularz".
    void draftNoteFits()
    {
        auto *note = control<QLabel>(registry->Form1, "Label7");
        QVERIFY(note->isVisible());
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(), qPrintable(note->text()));
        registry->Form1->showNote(DraftKeeper::restoredNote(QDateTime(QDate(2026, 12, 28), QTime(23, 59))), true);
        QVERIFY(note->heightForWidth(note->width()) <= QFontMetrics(note->font()).lineSpacing() + 1);
        QVERIFY(note->text().startsWith(QString::fromUtf8("Formularz zawiera")));
    }
#endif
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
