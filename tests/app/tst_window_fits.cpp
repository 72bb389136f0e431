// The main window on the smallest screen it is made for (run under Xvfb at
// 1024 × 600, no window manager): a first start keeps the window within the
// screen, every page of every main tab fits or scrolls, the status bar's
// indicators stay inside the window, and a maximised window fills the screen
// without a window manager to act on the state, as on `make run`'s board.
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "Statusbar.h"
#include "UI.h"

#include <QApplication>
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
    void maximisedFillsTheScreenWithoutWindowManager();

private:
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
    // What the check means depends on the screen: the small one of the test's command.
    QVERIFY2(area.width() <= 1024 && area.height() <= 600, qPrintable(text(area)));
}

void TestWindowFits::cleanupTestCase()
{
    if (window)
        MainWindowFixture::destroyWindow(window);
}

void TestWindowFits::firstStartFitsTheScreen()
{
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(text(window->frameGeometry()) + QStringLiteral(" on ") + text(area)));
    // The layouts give way: no page holds the window wider or taller than the
    // screen, so every control is on the screen or reachable by scrolling.
    QTabWidget* tabs = theUI->tabWidget_main;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QSize least = window->minimumSizeHint();
        QVERIFY2(least.width() <= area.width() && least.height() <= area.height(),
                 qPrintable(tabs->tabText(tab) + QStringLiteral(": the window needs ") + text(least)));
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(tabs->tabText(tab) + QStringLiteral(": ") + text(window->frameGeometry())));
    }
    // Every indicator of the status bar (the CAN states at its right end) is
    // inside the window.
    const QRect inside = window->rect();
    for (QWidget* indicator : theUI->statusbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!indicator->isVisible())
            continue;
        const QRect at(indicator->mapTo(window, QPoint(0, 0)), indicator->size());
        QVERIFY2(inside.contains(at), qPrintable(indicator->metaObject()->className() + QStringLiteral(" at ")
                                                  + text(at) + QStringLiteral(" in ") + text(inside)));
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

QTEST_MAIN(TestWindowFits)
#include "tst_window_fits.moc"
