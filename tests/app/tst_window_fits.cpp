// The main window on the board's screen and the smallest it is made for (run
// under Xvfb at 1280 × 800 and 1024 × 600, no window manager): a first start
// keeps the window within the screen, every page of every main tab fits or
// scrolls, the status bar's indicators stay inside the window, also with a
// project active and its correction factor in the ambient field, and a
// maximised window fills the screen without a window manager to act on the
// state, as on `make run`'s board.
#include "AMdiMainGraph.h"
#include "AnalyzeWidget.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "MySQLTableView.h"
#include "PowerCorrectionSetup.h"
#include "Projects.h"
#include "WatermarkWidget.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "ReportEditor.h"
#include "ResultScreenEditor.h"
#include "RunWidget.h"
#include "Settings.h"
#include "Statusbar.h"
#include "UI.h"
#include "VerticalLabel.h"
#include "WholeControls.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QAbstractSpinBox>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QStyle>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QRect>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <qcustomplot.h>
#include <QHelpEvent>

#include <algorithm>

namespace {

QString text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString text(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

} // namespace

class TestWindowFits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstStartFitsTheScreen();
    void activeProjectStillFits();
    void tableTitlesAreWhole();
    void maximisedFillsTheScreenWithoutWindowManager();
    void analyzeDesktopTakesTheRoom();
    void editorsShowTheirButtons();
    void settingsPagesShowWholeControls();
    void startInViewAfterAdvancedModes();
    void analyzeWidgetsFitTheirWindows();
    void analyzeLabelsDrawnWhole();
    void peakLabelsOfPullsDrawnWhole();

private:
    // The window and each page inside the screen; every status bar indicator inside the window.
    void checkFits(const QString& when);

    RecordingAnswerer answerer;
    MainUI* window = nullptr;
    QRect area;
    QList<int> firstAnalyzeSizes;
};

void TestWindowFits::initTestCase()
{
    answerer.result = QDialog::Accepted;
    // A first start: nothing stored of the window.
    for (const char* key : {"UISettings/windowSize", "UISettings/windowPosition", "UISettings/windowFullscreen"})
        theSettings.remove(QLatin1String(key));
    // Ended on the ANALYZE tab last time: it is the first page shown.
    theSettings.setValue(QStringLiteral("UISettings/tabMain"), 1);
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    // The dyno settings' pages arrive with the second stage.
    QVERIFY(QTest::qWaitFor([this] { return window->secondStageDone; }, 60000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    area = window->screen()->availableGeometry();
    QCoreApplication::processEvents();
    if (theUI->tabWidget_main->currentWidget() == theUI->analyzeWidget)
        firstAnalyzeSizes = theUI->analyzeWidget->sizes();
    // What the check means depends on the screen: the board's or a smaller one, as the test's command makes it.
    QVERIFY2(area.width() <= 1280 && area.height() <= 800, qPrintable(text(area)));
}

void TestWindowFits::cleanupTestCase()
{
    if (window)
        MainWindowFixture::destroyWindow(window);
}

void TestWindowFits::checkFits(const QString& when)
{
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(when + QStringLiteral(": ") + text(window->frameGeometry()) + QStringLiteral(" on ") + text(area)));
    // The layouts give way: no page holds the window wider or taller than the
    // screen, so every control is on the screen or reachable by scrolling.
    QTabWidget* tabs = theUI->tabWidget_main;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QSize least = window->minimumSizeHint();
        QVERIFY2(least.width() <= area.width() && least.height() <= area.height(),
                 qPrintable(when + QStringLiteral(", ") + tabs->tabText(tab) + QStringLiteral(": the window needs ")
                            + text(least)));
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(when + QStringLiteral(", ") + tabs->tabText(tab) + QStringLiteral(": ")
                            + text(window->frameGeometry())));
    }
    // Every indicator of the status bar (the CAN states at its right end) is
    // inside the window.
    const QRect inside = window->rect();
    for (QWidget* indicator : theUI->statusbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!indicator->isVisible())
            continue;
        const QRect at(indicator->mapTo(window, QPoint(0, 0)), indicator->size());
        QVERIFY2(inside.contains(at), qPrintable(when + QStringLiteral(": ") + indicator->metaObject()->className()
                                                  + QStringLiteral(" at ") + text(at) + QStringLiteral(" in ")
                                                  + text(inside)));
    }
}

void TestWindowFits::firstStartFitsTheScreen()
{
    checkFits(QStringLiteral("first start"));
}

// The ambient field adds the active project's correction factor to its text;
// it takes the room the status bar has, never more (the window grew past a
// 1024 px screen and cut off the right of every page).
void TestWindowFits::activeProjectStillFits()
{
    ProjectListModel* projects = theProjectListModel;
    QVERIFY(projects);
    const int row = projects->action_new();
    QVERIFY(row >= 0);
    projects->slot_setActiveProjectByRow(row);
    QVERIFY(projects->activeProjectId >= 0);
    theUI->settings->powerCorrectionSetup->comboBox_settings_powerCorrection->setCurrentIndex(
        int(CorrectionStandard::din70020));
    window->slot_updateAmbientData();
    QLabel* ambient = theUI->statusbar->label_ambient;
    QVERIFY2(ambient->text().contains(QStringLiteral(" CF:")), qPrintable(ambient->text()));
    checkFits(QStringLiteral("project active"));

    // What the field shows is whole: the full text where it fits, else whole
    // words and "…" (never a figure cut at either end); the tool tip holds
    // the full text.
    for (const QString& full : {ambient->text(), QStringLiteral("20.0°C, 101.3kPa, 45% CF:-2.4%")}) {
        // Checked before the next event-loop turn: the readout's refresh
        // would put the live text back.
        ambient->setText(full);
        const QString shown = ambient->property("shownText").toString();
        QVERIFY2(!shown.isEmpty(), "the field does not say what it shows");
        const int room = ambient->contentsRect().width();
        QVERIFY2(ambient->fontMetrics().horizontalAdvance(shown) <= room,
                 qPrintable(QStringLiteral("\"%1\" in %2 px (label %3, bar %4, visible %5)")
                                .arg(shown)
                                .arg(room)
                                .arg(ambient->width())
                                .arg(theUI->statusbar->width())
                                .arg(ambient->isVisible())));
        // The correction factor, the figure checked before a pull, stays on
        // screen whole: pressure and humidity give way to it.
        const QString factor = full.section(QLatin1Char(' '), -1);
        QVERIFY(factor.startsWith(QStringLiteral("CF:")));
        QVERIFY2(shown.endsWith(QLatin1Char(' ') + factor) || shown == full, qPrintable(shown));
        if (shown != full) {
            const QString head = shown.chopped(factor.size() + 1);
            QVERIFY2(head.endsWith(QChar(0x2026)), qPrintable(shown));
            const QString kept = head.chopped(1).trimmed();
            QVERIFY2(kept.isEmpty() || full.startsWith(kept + QLatin1Char(' ')), qPrintable(shown));
        }
        // ZEMBO_WINDOW_SHOTS=<folder> keeps a picture of the status bar.
        const QString shots = qEnvironmentVariable("ZEMBO_WINDOW_SHOTS");
        if (!shots.isEmpty())
            theUI->statusbar->grab().save(QDir(shots).filePath(QStringLiteral("statusbar-%1.png").arg(area.width())));
        ambient->setText(full);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), ambient->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(ambient, &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text().section(QLatin1Char('\n'), 0, 0), full);
        QToolTip::hideText();
    }


    // As long as a translation or the units chosen may make it.
    ambient->setText(ambient->text().repeated(3));
    checkFits(QStringLiteral("long ambient text"));
}

void TestWindowFits::tableTitlesAreWhole()
{
    // The PROJECTS tab's tables on a first start: every shown column is as
    // wide as its title ("Correction standard" read "orrection standa").
    theUI->tabWidget_main->setCurrentWidget(theUI->projects);
    QCoreApplication::processEvents();
    for (MySQLTableView* table : {theUI->projects->tableView_projects, theUI->projects->myTableView_runs}) {
        QHeaderView* header = table->tableView->horizontalHeader();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            QVERIFY2(header->sectionSize(section) >= header->sectionSizeHint(section),
                     qPrintable(QStringLiteral("\"%1\": %2 px for a title of %3 px")
                                    .arg(header->model()->headerData(section, Qt::Horizontal).toString(),
                                         QString::number(header->sectionSize(section)),
                                         QString::number(header->sectionSizeHint(section)))));
        }
    }
}

void TestWindowFits::maximisedFillsTheScreenWithoutWindowManager()
{
    // As a board stores it; Xvfb has no window manager to act on the state.
    theSettings.setValue(QStringLiteral("UISettings/windowFullscreen"), 1);
    theSettings.initUI(window);
    QVERIFY(QTest::qWaitFor([this] { return window->geometry() == area; }, 5000));
    QVERIFY(window->isMaximized());

    // The simulated board of `make run` (a fresh program, not a test) starts
    // maximised as such a board does; a test's window keeps its own size.
    window->showNormal();
    window->resize(800, 500);
    theSettings.remove(QStringLiteral("UISettings/windowFullscreen"));
    theSettings.initUI(window);
    QVERIFY(!window->isMaximized());
    qunsetenv("ZEMBO_TEST");
    window->showNormal();
    theSettings.initUI(window);
    qputenv("ZEMBO_TEST", "1");
    QVERIFY(window->isMaximized());
    QVERIFY(QTest::qWaitFor([this] { return window->geometry() == area; }, 5000));
}

// With nothing stored of its splitter (never moved) the ANALYZE tab gives
// the desktop the room and the loaded-run table a band, not the other way
// round (the desktop came back as a strip of 60-90 px).
void TestWindowFits::analyzeDesktopTakesTheRoom()
{
    QCOMPARE(firstAnalyzeSizes.size(), 2);
    QVERIFY2(firstAnalyzeSizes.at(1) >= 2 * firstAnalyzeSizes.at(0),
             qPrintable(QStringLiteral("at start: run table %1 px, desktop %2 px")
                            .arg(firstAnalyzeSizes.at(0))
                            .arg(firstAnalyzeSizes.at(1))));
    QVERIFY(!theSettings.contains(QStringLiteral("UserSetting/splitter_analyze/splitterSizes")));
    QTabWidget* tabs = theUI->tabWidget_main;
    AnalyzeWidget* analyze = theUI->analyzeWidget;
    QVERIFY(analyze);
    tabs->setCurrentWidget(analyze);
    QVERIFY(QTest::qWaitFor([analyze] { return analyze->isVisible() && analyze->height() > 0; }, 5000));
    QCoreApplication::processEvents();
    const QList<int> sizes = analyze->sizes();
    QCOMPARE(sizes.size(), 2);
    QVERIFY2(sizes.at(1) >= analyze->height() / 2,
             qPrintable(QStringLiteral("run table %1 px, desktop %2 px").arg(sizes.at(0)).arg(sizes.at(1))));
    QVERIFY2(sizes.at(0) >= analyze->height() / 8,
             qPrintable(QStringLiteral("run table %1 px, desktop %2 px").arg(sizes.at(0)).arg(sizes.at(1))));
}

// The template editors' buttons (Preview the last of them), the watermark
// controls and the power correction's lists are whole on the screen (at
// 1024 px the OBD page made every settings page wider and taller than it).
void TestWindowFits::editorsShowTheirButtons()
{
    for (QWidget* page : {static_cast<QWidget*>(theUI->settings->reportEditor),
                          static_cast<QWidget*>(theUI->settings->resultScreenEditor),
                          static_cast<QWidget*>(theUI->settings->watermarkWidget),
                          static_cast<QWidget*>(theUI->settings->powerCorrectionSetup)}) {
        // Every tab on the way to the page is brought to the front.
        for (QWidget* w = page; w && w != window; w = w->parentWidget()) {
            if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
                stack->setCurrentWidget(w);
        }
        QCoreApplication::processEvents();
        QVERIFY(page->isVisible());
        for (QWidget* button : page->findChildren<QWidget*>()) {
            if (!button->isVisibleTo(page)
                || !(qobject_cast<QAbstractButton*>(button) || qobject_cast<QComboBox*>(button)
                     || qobject_cast<QAbstractSpinBox*>(button)))
                continue;
            const QRect shown = button->visibleRegion().boundingRect();
            QVERIFY2(shown == button->rect(),
                     qPrintable(QStringLiteral("%1: \"%2\" shows %3 of %4 (page %5 at %6, window %7)")
                                    .arg(page->metaObject()->className(),
                                         button->objectName() + QLatin1Char(' ')
                                             + (qobject_cast<QAbstractButton*>(button)
                                                    ? qobject_cast<QAbstractButton*>(button)->text()
                                                    : QString()),
                                         text(shown),
                                         text(button->rect()), text(page->visibleRegion().boundingRect()),
                                         text(QRect(page->mapTo(window, QPoint(0, 0)), page->size())),
                                         text(window->geometry()))));
        }
    }
}

// Every main tab, every page of the SETTINGS tab, and every tab inside one: each button's
// text fits its width, and each control is inside the page or reachable by
// its scroll area without scrolling sideways ("Zero Loss Model" was cut at
// 1280 px, past the page's right edge; the OBD page's
// combo boxes lay past the window's edge at 1024 x 600).
void TestWindowFits::settingsPagesShowWholeControls()
{
    Settings* settings = theUI->settings;
    QStringList faults;
    // A main tab's table has its column filters above its columns, which
    // scroll sideways with it: only the SETTINGS pages are held to their width.
    auto checkPage = [&](QWidget* page, const QString& where, bool withinWidth = true) {
        QCoreApplication::processEvents();
        if (!page->isVisible())
            return;
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (!control->isVisible()
                || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
                     || qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QLineEdit*>(control))
                || qobject_cast<QAbstractScrollArea*>(control->parentWidget()))
                continue;
            // Controls of a table's cells or a spin box's own line edit come with their owner.
            if (qobject_cast<QAbstractSpinBox*>(control->parentWidget())
                || qobject_cast<QComboBox*>(control->parentWidget()))
                continue;
            const QString name = control->objectName() + QLatin1Char(' ')
                + (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text()
                                                            : QString(control->metaObject()->className()));
            const QString cut = WholeControls::cutText(control);
            if (!cut.isEmpty())
                faults.append(where + QStringLiteral(": \"") + name + QStringLiteral("\" ") + cut);
            const QString hidden = WholeControls::hiddenPart(control, window);
            if (!hidden.isEmpty())
                faults.append(where + QStringLiteral(": \"") + name + QStringLiteral("\" ") + hidden);
            const QString sideways = withinWidth ? WholeControls::pastRightEdge(control) : QString();
            if (!sideways.isEmpty())
                faults.append(where + QStringLiteral(": \"") + name + QStringLiteral("\" ") + sideways);
        }
    };
    // Every main tab as it opens, SETTINGS last.
    QTabWidget* tabs = theUI->tabWidget_main;
    for (int t = 0; t < tabs->count(); ++t) {
        tabs->setCurrentIndex(t);
        checkPage(tabs->widget(t), QStringLiteral("%1 px, %2").arg(area.width()).arg(tabs->tabText(t)), false);
    }
    for (QWidget* w = settings; w && w != window; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            if (auto* owner = qobject_cast<QTabWidget*>(stack->parentWidget()))
                owner->setCurrentWidget(w);
            else
                stack->setCurrentWidget(w);
        }
    }
    const QString shots = qEnvironmentVariable("ZEMBO_WINDOW_SHOTS");
    for (int i = 0; i < settings->count(); ++i) {
        settings->setCurrentIndex(i);
        QWidget* page = settings->widget(i);
        const QString where = QStringLiteral("%1 px, %2").arg(area.width()).arg(settings->tabText(i));
        checkPage(page, where);
        // Tabs inside the page, each brought to the front in turn.
        for (QTabWidget* inner : page->findChildren<QTabWidget*>()) {
            if (!inner->isVisible())
                continue;
            const int was = inner->currentIndex();
            for (int j = 0; j < inner->count(); ++j) {
                inner->setCurrentIndex(j);
                checkPage(inner->widget(j), where + QStringLiteral(" / ") + inner->tabText(j));
                // ZEMBO_WINDOW_SHOTS=<folder> keeps a picture of the pages with a loss model.
                const QList<QPushButton*> buttons = inner->widget(j)->findChildren<QPushButton*>();
                if (!shots.isEmpty() && std::any_of(buttons.cbegin(), buttons.cend(), [](const QPushButton* b) {
                        return b->isVisible() && b->text() == QLatin1String("Zero Loss Model");
                    }))
                    window->grab().save(QDir(shots).filePath(QStringLiteral("settings-%1-%2-%3.png").arg(area.width()).arg(i).arg(j)));
            }
            inner->setCurrentIndex(was);
        }
        if (!shots.isEmpty() && settings->tabText(i) == QLatin1String("OBD / UDS"))
            window->grab().save(QDir(shots).filePath(QStringLiteral("settings-obd-%1.png").arg(area.width())));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowFits)
#include "tst_window_fits.moc"

// The advanced modes' selector sits low in the RUN tab's control column:
// reached on a low screen, it scrolls START out of view. Once a test window
// is open, and after it closed, START is in view again (it stayed scrolled
// away, and a run could not be started without scrolling back by hand).
void TestWindowFits::startInViewAfterAdvancedModes()
{
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    RunWidget* run = theUI->runWidget;
    QVERIFY(run);
    auto* column = run->findChild<QScrollArea*>(QStringLiteral("scrollArea_runColumn"));
    QVERIFY(column);
    QVERIFY(QTest::qWaitFor([run] { return run->isVisible(); }, 5000));
    QPushButton* start = run->pushButton_run_startStop;
    const auto startShown = [start] {
        QCoreApplication::processEvents();
        return start->visibleRegion().boundingRect() == start->rect();
    };
    // Reached with the keyboard: the column scrolls to it.
    run->comboBox_advancedTest->setFocus(Qt::TabFocusReason);
    column->ensureWidgetVisible(run->comboBox_advancedTest);
    const bool scrolledAway = !startShown();
    run->comboBox_advancedTest->setCurrentIndex(AdvancedTestType_customAccRate);
    QPointer<QWidget> test = run->advancedTest;
    QVERIFY(test);
    QVERIFY2(startShown(), qPrintable(QStringLiteral("START at %1 in a column scrolled to %2 (scrolled away before: %3)")
                                          .arg(text(QRect(start->mapTo(column->widget(), QPoint(0, 0)), start->size())))
                                          .arg(column->verticalScrollBar()->value())
                                          .arg(scrolledAway)));
    column->ensureWidgetVisible(run->comboBox_advancedTest);
    test->close();
    QVERIFY(QTest::qWaitFor([&test] { return !test; }, 5000));
    QVERIFY(startShown());
}

// The stock ANALYZE desktop fitted to the screen: every widget is drawn
// within its window. At 1024 x 600 the windows came out smaller than the
// widgets' least sizes (300 x 200 for a graph), and what lay past the window
// was cut: the main graph's bottom axis title, the colour map's right side.
void TestWindowFits::analyzeWidgetsFitTheirWindows()
{
    theUI->tabWidget_main->setCurrentWidget(theUI->analyzeWidget);
    QVERIFY(QTest::qWaitFor([] { return theUI->analyzeWidget->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    const QList<QMdiSubWindow*> windows = theUI->analyzeWidget->findChildren<QMdiSubWindow*>();
    QVERIFY(!windows.isEmpty());
    QStringList cut;
    for (QMdiSubWindow* window : windows) {
        QWidget* inner = window->widget();
        if (!window->isVisible() || !inner)
            continue;
        const QRect room = window->contentsRect();
        const QRect drawn = inner->geometry();
        if (!room.contains(drawn))
            cut << QStringLiteral("%1 drawn %2 in a window of %3")
                       .arg(QLatin1String(inner->metaObject()->className()), text(drawn), text(room));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// The stock ANALYZE desktop fitted to the screen, before a run is chosen:
// every axis's tick labels stand apart and its title lies within its plot;
// the X-Y table's upright titles are drawn with every letter. At 1024 x 600
// the colour map's time axis ran "0.001.00" together, the main graph's
// "Engine torque [Nm]" lost its "]" past the widget's top, and the X-Y table
// showed "Engine ...er [PS]". The notices of what is missing stay apart.
void TestWindowFits::analyzeLabelsDrawnWhole()
{
    theUI->tabWidget_main->setCurrentWidget(theUI->analyzeWidget);
    QVERIFY(QTest::qWaitFor([] { return theUI->analyzeWidget->isVisible(); }, 5000));
    // The plots' own queued replots, until every axis is fitted to the room
    // its last layout gave it.
    QList<ComparePlotAxis*> fitted;
    for (ComparePlotAxis* axis : theUI->analyzeWidget->findChildren<ComparePlotAxis*>())
        if (axis->qcpAxis && axis->qcpAxis->parentPlot()->isVisible())
            fitted << axis;
    QVERIFY(!fitted.isEmpty());
    QVERIFY(QTest::qWaitFor(
        [&fitted] {
            return std::none_of(fitted.cbegin(), fitted.cend(), [](ComparePlotAxis* a) { return a->fitToRoom(false); });
        },
        10000));
    QStringList faults;
    int axesSeen = 0;
    const QList<QCustomPlot*> plots = theUI->analyzeWidget->findChildren<QCustomPlot*>();
    for (QCustomPlot* plot : plots) {
        if (!plot->isVisible())
            continue;
        QList<QCPAxis*> axes;
        for (QCPAxisRect* rect : plot->axisRects())
            axes << rect->axes();
        for (QCPLayoutElement* element : plot->plotLayout()->elements(true))
            if (auto* scale = qobject_cast<QCPColorScale*>(element))
                axes << scale->axis();
        const QString where = QLatin1String(plot->parentWidget()->metaObject()->className());
        for (QCPAxis* axis : std::as_const(axes)) {
            if (!axis->visible() || !axis->tickLabels())
                continue;
            ++axesSeen;
            const bool across = axis->orientation() == Qt::Horizontal;
            const QFontMetrics metrics(axis->tickLabelFont());
            const QList<double> ticks = axis->tickVector();
            const QList<QString> labels = axis->tickVectorLabels();
            const auto half = [&](qsizetype i) {
                return (across ? metrics.horizontalAdvance(labels.at(i)) : metrics.height()) / 2.0;
            };
            for (qsizetype i = 0; i + 1 < ticks.size() && i + 1 < labels.size(); ++i) {
                const double distance = std::abs(axis->coordToPixel(ticks.at(i + 1)) - axis->coordToPixel(ticks.at(i)));
                if (distance <= half(i) + half(i + 1))
                    faults << QStringLiteral("%1: tick labels %2 and %3 meet").arg(where, labels.at(i), labels.at(i + 1));
            }
            // The title is centred on the axis; its longest line must lie within the plot.
            const QFontMetrics titleMetrics(axis->labelFont());
            int longest = 0;
            for (const QString& line : axis->label().split(QLatin1Char('\n')))
                longest = std::max(longest, titleMetrics.horizontalAdvance(line));
            const QRect rect = axis->axisRect()->rect();
            const double middle = across ? rect.center().x() : rect.center().y();
            const int room = across ? plot->width() : plot->height();
            if (middle - longest / 2.0 < 0 || middle + longest / 2.0 > room)
                faults << QStringLiteral("%1: the title \"%2\" (%3 px) is cut by a plot of %4 px")
                              .arg(where, axis->label())
                              .arg(longest)
                              .arg(room);
        }
    }
    QVERIFY2(axesSeen >= 6, qPrintable(QString::number(axesSeen)));
    int titles = 0;
    for (VerticalLabel* label : theUI->analyzeWidget->findChildren<VerticalLabel*>()) {
        if (!label->isVisible() || !label->isVertical())
            continue;
        ++titles;
        const QString shown = label->shownLines().join(QLatin1Char(' '));
        if (shown != label->text().simplified())
            faults << QStringLiteral("an upright title \"%1\" is drawn \"%2\" in %3 px")
                          .arg(label->text(), shown)
                          .arg(label->height());
    }
    QVERIFY(titles >= 2);
    // The notices of what is missing ("Select a run in the table above") are
    // whole inside their widgets and apart from one another.
    QList<QPair<QString, QRect>> notices;
    for (QLabel* label : theUI->analyzeWidget->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->text().startsWith(QLatin1String("Select")))
            continue;
        const QRect at(label->mapTo(theUI->analyzeWidget, QPoint(0, 0)), label->size());
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (needed > label->height() || (!label->wordWrap() && label->sizeHint().width() > label->width()))
            faults << QStringLiteral("the notice \"%1\" needs %2 px and has %3").arg(label->text()).arg(needed).arg(label->height());
        for (const auto& [text, other] : std::as_const(notices))
            if (at.intersects(other))
                faults << QStringLiteral("the notices \"%1\" and \"%2\" overlap").arg(label->text(), text);
        notices.append({label->text(), at});
    }
    QVERIFY2(notices.size() >= 2, qPrintable(QString::number(notices.size())));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Two and three pulls of one car recorded on the simulated dyno, on the
// stock ANALYZE desktop fitted to the screen: the main graph draws each run's
// three peak labels, each whole inside its plot and apart from every other.
// Runs of one car peak at nearly one place; the third run is the first once
// more, its labels on the first's.
void TestWindowFits::peakLabelsOfPullsDrawnWhole()
{
    const QDir fixtures(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS"));
    QVERIFY2(fixtures.exists(QStringLiteral("pull-1.h5")), "fixture runs missing (fixture_runs_* tests)");
    QTemporaryDir copies;
    const QStringList names{QStringLiteral("pull-1.h5"), QStringLiteral("pull-2.h5"), QStringLiteral("pull-1.h5")};
    theUI->tabWidget_main->setCurrentWidget(theUI->analyzeWidget);
    QVERIFY(QTest::qWaitFor([] { return theUI->analyzeWidget->isVisible(); }, 5000));
    LoadedRunListModel* runs = theUI->analyzeWidget->loadedRunListModel;
    QVERIFY(runs);
    const auto cleanup = qScopeGuard([runs] { runs->removeAllRuns(); });
    AMdiMainGraph* graph = nullptr;
    for (AMdiMainGraph* found : theUI->analyzeWidget->findChildren<AMdiMainGraph*>())
        if (found->isVisible() && found->showPeakLabels)
            graph = found;
    QVERIFY(graph);
    for (int n = 1; n <= int(names.size()); ++n) {
        const QString copy = copies.filePath(QStringLiteral("%1-%2").arg(n).arg(names.at(n - 1)));
        QVERIFY(QFile::copy(fixtures.filePath(names.at(n - 1)), copy));
        QVERIFY2(runs->newRunFromFile(copy, true), qPrintable(copy));
        if (n < 2)
            continue;
        QVERIFY(QTest::qWaitFor([graph] { return !graph->recalculationPending; }, 10000));
        // The labels are laid out at each layout of the plot.
        graph->plot->replot();
        const QRectF inside = graph->plot->axisRect()->rect();
        QList<std::pair<QString, QRectF>> drawn;
        for (AMdiMainGraphItem* item : std::as_const(graph->items)) {
            for (QCPItemText* label : item->peakLabels) {
                if (!label || !label->visible() || label->text().isEmpty())
                    continue;
                // The anchors frame the padding, by which a label is moved, with the text.
                const QMargins padding = label->padding();
                const QRectF box(label->topLeft->pixelPosition(), label->bottomRight->pixelPosition());
                drawn.append({label->text(), box.adjusted(padding.left(), padding.top(), -padding.right(),
                                                          -padding.bottom())});
            }
        }
        QStringList faults;
        QList<bool> whole(drawn.size(), true);
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            if (!inside.contains(drawn.at(i).second)) {
                faults << QStringLiteral("%1 cut by the plot's edge").arg(drawn.at(i).first);
                whole[i] = false;
            }
            for (qsizetype j = i + 1; j < drawn.size(); ++j) {
                if (drawn.at(i).second.intersects(drawn.at(j).second)) {
                    faults << QStringLiteral("%1 over %2").arg(drawn.at(i).first, drawn.at(j).first);
                    whole[i] = whole[j] = false;
                }
            }
        }
        // Three for each run: engine power, wheel power, torque.
        QVERIFY2(whole.count(true) == 3 * n,
                 qPrintable(QStringLiteral("%1 runs: %2 of %3 labels drawn whole and apart in a plot of %4 x %5 px\n%6")
                                .arg(n)
                                .arg(whole.count(true))
                                .arg(3 * n)
                                .arg(inside.width())
                                .arg(inside.height())
                                .arg(faults.join(QLatin1Char('\n')))));
    }
}
