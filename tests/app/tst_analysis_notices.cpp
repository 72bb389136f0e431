// The notice of records a run lost on a stalled link is told as the run
// controller tells its own: one box at a time, whichever comes first. Two runs
// analysed one right after the other each have their notice, and the second
// analysis may come (a timer that waited for the operator's hand) while the
// first one's box is still open. None opens inside the operator's open menu,
// nor does a box of what follows a stop (the storage check's).
// The log says an analysis is shown only once its notice has been answered.
#include "LoadedRunListModel.h"
#include "AnalyzeWidget.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunFileTestSupport.h"
#include "RunController.h"
#include "RunStopInputs.h"
#include "RunWidget.h"
#include "Settings.h"
#include "SlowedRun.h"
#include "UI.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

qint64 g_nowUs = 0;
qint64 testClockUs()
{
    return g_nowUs;
}

// Answers every box as RecordingAnswerer does; inside the first one it runs
// `reading` (the operator reading it while the event loop goes on under it),
// and `answering` gets each box's text as it is answered. Counts the boxes
// open at once, and those opened while a popup menu was open.
class ReadingAnswerer : public RecordingAnswerer
{
public:
    int answer(QDialog* dialog) override
    {
        if (QApplication::activePopupWidget())
            ++overPopup;
        ++open;
        deepest = std::max(deepest, open);
        const int result = RecordingAnswerer::answer(dialog);
        const QString text = shown.last().text;
        if (shown.size() == 1 && reading)
            reading();
        if (answering)
            answering(text);
        --open;
        return result;
    }

    std::function<void()> reading;
    std::function<void(const QString& text)> answering;
    int open = 0;
    int deepest = 0;
    int overPopup = 0;
};

// A posted call queued after everything posted so far has run.
bool queuedWorkRan()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, SlowedRun::eventLimitMs(10000));
}

// Three seconds of a load cell at 500 Hz through the real writer, on a clock
// of the test's own, whose records between 1.0 and 1.3 s never reach it: the
// stall of a loaded controller link. Ambient records once a second, as a run
// needs them to be calculated.
QString writeRunWithLostRecords()
{
    constexpr double seconds = 3.0;
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    if (!writer.initialized)
        return QString();
    int cell = 0;
    for (int block = 1; block <= int(seconds * 1000); ++block) {
        const double now = block / 1000.0;
        g_nowUs = 1000000 + qint64(block) * 1000;
        for (; (cell + 1) / 500.0 <= now + 1e-9; ++cell) {
            const double end = (cell + 1) / 500.0;
            if (end >= 1.0 && end < 1.3)
                continue;
            loadCellFrameV2_t cells {};
            cells.data[0] = float((1000.0 + 100.0 * end) / 1048576.0);
            writer.newLoadCellFrameV2(cells);
        }
    }
    for (int i = 0; i <= int(seconds); ++i) {
        ambientFrame_t ambient {};
        ambient.pressure = 101325.0;
        ambient.temperature = 20.0;
        ambient.humidity = 50.0;
        ambient.timestamp = uint32_t(i * 1000);
        writer.slot_newAmbientFrame(ambient);
    }
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    writer.releaseFileLock();
    if (!writer.stopFailure.isEmpty())
        return QString();
    // The writer measured the length on the wall clock, which the records
    // here did not take.
    RunData* run = theOpenedRunsManager.getRunData(writer.filePath);
    if (!run || run->updateRunInfoValue(RunListFields::runLength, seconds) != 0)
        return QString();
    return writer.filePath;
}

bool isLostRecordsNotice(const QString& text, const QString& file)
{
    return text.startsWith(QStringLiteral("Run %1: ").arg(QFileInfo(file).completeBaseName()))
           && text.contains(QStringLiteral("records were lost"));
}

} // namespace

// A real menu over the window: `inside` runs in its loop, then the menu is
// closed, or deleted while open as with the widget that owned it. True when
// the menu was the open popup as `inside` ran and went as asked.
bool insideOpenMenu(QWidget* window, bool deleted, const std::function<void()>& inside)
{
    QPointer<QMenu> menu = new QMenu(window);
    menu->addAction(QStringLiteral("Close widget"));
    bool menuWasOpen = false;
    QTimer::singleShot(0, menu, [&] {
        menuWasOpen = QApplication::activePopupWidget() == menu;
        inside();
        if (deleted)
            delete menu;
        else
            menu->close();
    });
    menu->exec(window->mapToGlobal(QPoint(40, 40)));
    const bool wentAsAsked = menu.isNull() == deleted;
    delete menu;
    return menuWasOpen && wentAsAsked;
}

class TestAnalysisNotices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void oneBoxAtATime_data();
    void oneBoxAtATime();
    void noBoxInsideOpenMenu_data();
    void noBoxInsideOpenMenu();
    void noFollowUpInsideOpenMenu_data();
    void noFollowUpInsideOpenMenu();
    void cleanupTestCase();

private:
    LogCapture* log = nullptr;
    ReadingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    QString first;
    QString second;
};

void TestAnalysisNotices::initTestCase()
{
    log = new LogCapture;
    answerer = new ReadingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, SlowedRun::eventLimitMs(15000));
    // The runs have no loss model: the calculator is not what this is about.
    theUI->settings->checkBox_calculateLossModelOnRunLoad->setChecked(false);
}

void TestAnalysisNotices::init()
{
    // A run's lost records are told once: each case analyses runs of its own.
    first = writeRunWithLostRecords();
    second = writeRunWithLostRecords();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(first != second);
}

void TestAnalysisNotices::oneBoxAtATime_data()
{
    QTest::addColumn<QString>("order");
    // A second analysis whose wait for the operator's hand ends while the
    // first one's notice is still open.
    QTest::newRow("analysis while an analysis' notice is open") << QStringLiteral("analysis under analysis");
    QTest::newRow("stop's notice while an analysis' notice is open") << QStringLiteral("notice under analysis");
    QTest::newRow("analysis while a stop's notice is open") << QStringLiteral("analysis under notice");
}

void TestAnalysisNotices::oneBoxAtATime()
{
    QFETCH(QString, order);
    RunController* controller = theUI->runWidget->controller;
    LoadedRunListModel* loaded = theUI->analyzeWidget->loadedRunListModel;
    loaded->removeAllRuns();
    QVERIFY(queuedWorkRan());
    log->clear();
    answerer->shown.clear();
    answerer->deepest = 0;
    const QString stop = QStringLiteral("The run 2026-12-16_05-00-00.h5 stopped, but its end could not be written.");
    const auto analyse = [this](const QString& file) {
        QTimer::singleShot(0, window, [this, file] { window->slot_analyzeRun(file); });
        QVERIFY(QTest::qWaitFor([this, file] { return log->count(QStringLiteral("Run analysed: ") + file) == 1; },
                                SlowedRun::eventLimitMs(30000)));
        QVERIFY(queuedWorkRan());
    };
    // Each analysis' tab is up, and so logged, only once its notice has been
    // answered: not before its box nor while it is open.
    QStringList shownBeforeAnswer;
    answerer->answering = [this, &shownBeforeAnswer](const QString& text) {
        for (const QString& file : {first, second}) {
            if (isLostRecordsNotice(text, file) && log->count(QStringLiteral("Analysis shown: ") + file) > 0)
                shownBeforeAnswer.append(file);
        }
    };
    QList<std::function<bool(const QString&)>> expected;
    const auto notice = [&stop](const QString& text) { return text == stop; };
    const auto lostIn = [](const QString& file) {
        return [file](const QString& text) { return isLostRecordsNotice(text, file); };
    };
    if (order == QStringLiteral("analysis under analysis")) {
        answerer->reading = [&] { analyse(second); };
        window->slot_analyzeRun(first);
        expected = {lostIn(first), lostIn(second)};
    } else if (order == QStringLiteral("notice under analysis")) {
        answerer->reading = [&] {
            controller->tellAfterStep(stop);
            QVERIFY(queuedWorkRan());
        };
        window->slot_analyzeRun(first);
        expected = {lostIn(first), notice};
    } else {
        answerer->reading = [&] { analyse(first); };
        controller->tellAfterStep(stop);
        expected = {notice, lostIn(first)};
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer->shown.size(), 2, SlowedRun::eventLimitMs(30000));
    QVERIFY(queuedWorkRan());
    answerer->reading = nullptr;
    answerer->answering = nullptr;
    QStringList texts;
    for (const RecordingAnswerer::Shown& box : std::as_const(answerer->shown))
        texts.append(box.text);
    QCOMPARE(texts.size(), expected.size());
    for (int i = 0; i < texts.size(); ++i)
        QVERIFY2(expected.at(i)(texts.at(i)), qPrintable(texts.join(QStringLiteral("\n----\n"))));
    QCOMPARE(answerer->deepest, 1);
    QVERIFY2(shownBeforeAnswer.isEmpty(), qPrintable(shownBeforeAnswer.join(QLatin1Char(' '))));
    for (const QString& file : {first, second}) {
        if (log->count(QStringLiteral("Run analysed: ") + file) == 1)
            QTRY_COMPARE(log->count(QStringLiteral("Analysis shown: ") + file), 1);
    }
}

// The operator has a menu open (a RUN widget's) while a stop's notice and an
// analysis' come: no box opens inside the menu's loop. Both wait until the
// menu is closed, or deleted with its widget while open, and come then in the
// order they came, the analysis shown once its notice has been answered.
void TestAnalysisNotices::noBoxInsideOpenMenu_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("menu closed") << false;
    QTest::newRow("menu deleted while open") << true;
}

void TestAnalysisNotices::noBoxInsideOpenMenu()
{
    QFETCH(bool, deleted);
    RunController* controller = theUI->runWidget->controller;
    theUI->analyzeWidget->loadedRunListModel->removeAllRuns();
    QVERIFY(queuedWorkRan());
    log->clear();
    answerer->shown.clear();
    answerer->deepest = 0;
    answerer->overPopup = 0;
    const QString stop = QStringLiteral("The run 2026-12-16_05-00-00.h5 stopped, but its end could not be written.");
    bool analysed = false;
    qsizetype shownInsideMenu = -1;
    QVERIFY(insideOpenMenu(window, deleted, [&] {
        controller->tellAfterStep(stop);
        window->slot_analyzeRun(first);
        analysed = QTest::qWaitFor([this] { return log->count(QStringLiteral("Run analysed: ") + first) == 1; },
                                   SlowedRun::eventLimitMs(30000));
        queuedWorkRan();
        shownInsideMenu = answerer->shown.size();
    }));
    QVERIFY(analysed);
    QCOMPARE(shownInsideMenu, 0);
    QCOMPARE(log->count(QStringLiteral("Analysis shown: ") + first), 0);
    QTRY_COMPARE_WITH_TIMEOUT(answerer->shown.size(), 2, SlowedRun::eventLimitMs(30000));
    QVERIFY(queuedWorkRan());
    QCOMPARE(answerer->shown.size(), 2);
    QCOMPARE(answerer->shown.at(0).text, stop);
    QVERIFY2(isLostRecordsNotice(answerer->shown.at(1).text, first), qPrintable(answerer->shown.at(1).text));
    QCOMPARE(answerer->overPopup, 0);
    QCOMPARE(answerer->deepest, 1);
    QTRY_COMPARE(log->count(QStringLiteral("Analysis shown: ") + first), 1);
}

// What follows a stop waits for the operator's menu as the notices do: the
// storage check's low-space box and the clean-up tool it opens come once the
// menu is closed (or deleted with its widget while open), after a notice that
// came before them, and nothing is lost.
void TestAnalysisNotices::noFollowUpInsideOpenMenu_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("noticeFirst");
    QTest::newRow("menu closed") << false << false;
    QTest::newRow("menu deleted while open") << true << false;
    QTest::newRow("a stop's notice, then the check") << false << true;
}

void TestAnalysisNotices::noFollowUpInsideOpenMenu()
{
    QFETCH(bool, deleted);
    QFETCH(bool, noticeFirst);
    RunController* controller = theUI->runWidget->controller;
    QVERIFY(queuedWorkRan());
    answerer->shown.clear();
    answerer->deepest = 0;
    answerer->overPopup = 0;
    // A file system with no free space at all, on every Linux machine.
    const QStorageInfo storage = theSettings.storageInfo;
    theSettings.storageInfo = QStorageInfo(QStringLiteral("/proc"));
    const auto restore = qScopeGuard([&storage] { theSettings.storageInfo = storage; });
    QVERIFY(MySettings::isStorageSpaceLow(theSettings.storageInfo.bytesAvailable()));
    const QString stop = QStringLiteral("The run 2026-12-16_06-00-00.h5 stopped, but its end could not be written.");
    qsizetype shownInsideMenu = -1;
    QVERIFY(insideOpenMenu(window, deleted, [&] {
        if (noticeFirst)
            controller->tellAfterStep(stop);
        controller->queueStorageCheck();
        queuedWorkRan();
        queuedWorkRan();
        shownInsideMenu = answerer->shown.size();
    }));
    QCOMPARE(shownInsideMenu, 0);
    const qsizetype expected = noticeFirst ? 3 : 2;
    QTRY_COMPARE_WITH_TIMEOUT(answerer->shown.size(), expected, SlowedRun::eventLimitMs(30000));
    QVERIFY(queuedWorkRan());
    QCOMPARE(answerer->shown.size(), expected);
    if (noticeFirst)
        QCOMPARE(answerer->shown.first().text, stop);
    QVERIFY2(answerer->shown.at(expected - 2).text.startsWith(QStringLiteral("Disk space is running low")),
             qPrintable(answerer->shown.at(expected - 2).text));
    QCOMPARE(answerer->shown.last().className, QStringLiteral("DiskCleanupTool"));
    QCOMPARE(answerer->overPopup, 0);
    QCOMPARE(answerer->deepest, 1);
}

void TestAnalysisNotices::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    window = nullptr;
}

QTEST_MAIN(TestAnalysisNotices)
#include "tst_analysis_notices.moc"
