// The main window on the board's screen and the smallest it is made for (run
// under Xvfb at 1280 × 800 and 1024 × 600, no window manager): a first start
// keeps the window within the screen, every page of every main tab fits or
// scrolls, the status bar's indicators stay inside the window, also with a
// project active and its correction factor in the ambient field, and a
// maximised window fills the screen without a window manager to act on the
// state, as on `make run`'s board.
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "PowerCorrectionSetup.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "Settings.h"
#include "Statusbar.h"
#include "UI.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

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
    void maximisedFillsTheScreenWithoutWindowManager();

private:
    // The window and each page inside the screen; every status bar indicator inside the window.
    void checkFits(const QString& when);

    RecordingAnswerer answerer;
    MainUI* window = nullptr;
    QRect area;
};

void TestWindowFits::initTestCase()
{
    answerer.result = QDialog::Accepted;
    // A first start: nothing stored of the window.
    for (const char* key : {"UISettings/windowSize", "UISettings/windowPosition", "UISettings/windowFullscreen"})
        theSettings.remove(QLatin1String(key));
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    // The dyno settings' pages arrive with the second stage.
    QVERIFY(QTest::qWaitFor([this] { return window->secondStageDone; }, 60000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    area = window->screen()->availableGeometry();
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

    // As long as a translation or the units chosen may make it.
    ambient->setText(ambient->text().repeated(3));
    checkFits(QStringLiteral("long ambient text"));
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

QTEST_MAIN(TestWindowFits)
#include "tst_window_fits.moc"
