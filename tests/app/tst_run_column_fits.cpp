// The RUN tab's control column on a set-up dyno (the full-throttle scenario's
// installer: the brake-controller panel is shown), the window maximised on
// the screen of the test's command (run under Xvfb at 1280 × 800 and at
// 1024 × 600, no window manager): every output and actuator button shows its
// label whole; a screen too low for all of them scrolls the column rather
// than squeezing the buttons. ZEMBO_SHOT_DIR=folder saves a picture.
#include "AbstractOutputWidget.h"
#include "BrakeController.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "OutputWidgetContainer.h"
#include "RecordingAnswerer.h"
#include "RunWidget.h"
#include "UI.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

class TestRunColumnFits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void buttonsShowTheirLabelsWhole();

private:
    RecordingAnswerer answerer;
    MainUI* window = nullptr;
};

void TestRunColumnFits::initTestCase()
{
    theSettings.setValue(QStringLiteral("UISettings/windowFullscreen"), 1);
    theSettings.setValue(QStringLiteral("UISettings/tabMain"), int(MainTab_run));
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QVERIFY(QTest::qWaitFor([this] { return window->secondStageDone; }, 60000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect area = window->screen()->availableGeometry();
    QVERIFY(QTest::qWaitFor([this, area] { return window->geometry() == area; }, 5000));
}

void TestRunColumnFits::cleanupTestCase()
{
    if (window)
        MainWindowFixture::destroyWindow(window);
}

void TestRunColumnFits::buttonsShowTheirLabelsWhole()
{
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    RunWidget* run = theUI->runWidget;
    // The column as a set-up dyno fills it: the brake-controller panel is there.
    QTRY_VERIFY(run->brakeController->isVisible());
    const QList<AbstractOutputWidget*> buttons = run->outputWidgetContainer->widgets;
    QCOMPARE(buttons.size(), 12);
    QCoreApplication::processEvents();

    const QSize screen = window->screen()->availableGeometry().size();
    if (qEnvironmentVariableIsSet("ZEMBO_SHOT_DIR"))
        window->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR")
                            + QStringLiteral("/run_column_%1x%2.png").arg(screen.width()).arg(screen.height()));

    for (AbstractOutputWidget* button : buttons) {
        QVERIFY(button->isVisible());
        const QLabel* label = button->label_text;
        const QSize needed = label->sizeHint();
        QVERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                 qPrintable(QStringLiteral("\"%1\" gets %2x%3 of %4x%5")
                                .arg(label->text())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(needed.width())
                                .arg(needed.height())));
    }
    // Where the screen is too low for the whole column, the rest is reached
    // by scrolling: the last button can be brought into view.
    auto* scroll = run->findChild<QScrollArea*>(QStringLiteral("scrollArea_runColumn"));
    QVERIFY(scroll);
    AbstractOutputWidget* last = buttons.last();
    // On a busy machine the column's layout may still be settling when the
    // scroll is asked: it is asked again until the button stays in view. The
    // try macro evaluates the condition more than once, so a button already in
    // view is not scrolled again (a quiet run read it in view, then out of it).
    QRect shown;
    auto inView = [&] {
        shown = QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        return scroll->viewport()->rect().contains(shown);
    };
    auto broughtIntoView = [&] {
        if (inView())
            return true;
        scroll->ensureWidgetVisible(last, 0, 0);
        QCoreApplication::processEvents();
        return inView();
    };
    // The guard is for a button that never comes into view: a loaded run
    // needed more than 5 s.
    constexpr int settleGuardMs = 60000;
    QTRY_VERIFY2_WITH_TIMEOUT(broughtIntoView(),
                              qPrintable(QStringLiteral("last button at y %1, height %2, in %3 high")
                                             .arg(shown.y())
                                             .arg(shown.height())
                                             .arg(scroll->viewport()->height())),
                              settleGuardMs);
}

QTEST_MAIN(TestRunColumnFits)
#include "tst_run_column_fits.moc"
