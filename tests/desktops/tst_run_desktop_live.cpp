// The real main window on the simulated dyno (full throttle): the default RUN
// desktop's time plot follows the road speed and its scatter plot the engine
// power over the engine speed, refreshed by the desktop's own scheduler.

#include "AbstractMdi.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "LogCapture.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MdiManager.h"
#include "RMdiScatterPlot.h"
#include "RMdiTimePlot.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunWidget.h"
#include "ScatterPlotAxis.h"
#include "TimePlotAxis.h"
#include "UI.h"
#include "lib/Unit.h"

#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

class TestRunDesktopLive : public QObject
{
    Q_OBJECT
    MainUI* window = nullptr;
    RecordingAnswerer* answerer = nullptr;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void defaultPlotsFollowTheDyno();

private:
    bool endsAtTheChannel(RunChannel* channel, const std::function<std::pair<double, double>()>& last);
};

void TestRunDesktopLive::initTestCase()
{
    qputenv("ZEMBO_SIM_SCENARIO", QByteArray(qgetenv("ZEMBO_SOURCE_DIR") + "/platform/scenarios/full-throttle.txt"));
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
}

void TestRunDesktopLive::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
}

namespace {
// Hold-ups of 300 ms or more the link logged: the board loses what it
// measures meanwhile.
int linkHeldUp(const LogCapture& log)
{
    static const QRegularExpression heldUp(QStringLiteral("high SPI loop delay:\\s+(\\d+) ms"));
    int count = 0;
    for (const QString& message : log.messages()) {
        const QRegularExpressionMatch match = heldUp.match(message);
        count += match.hasMatch() && match.captured(1).toInt() >= 300 ? 1 : 0;
    }
    return count;
}
} // namespace

// A plot's line ends at what its channel shows: the first refresh after the
// test has read the channel draws that reading or one the channel took after
// it, never an older one, however long a busy machine holds the GUI thread
// between refreshes. `last` gives the line's last point as (the order in
// which it was drawn, its value as shown).
bool TestRunDesktopLive::endsAtTheChannel(RunChannel* channel, const std::function<std::pair<double, double>()>& last)
{
    QMutex takenMutex;
    QList<std::pair<qint64, double>> taken; // every value the channel takes from here on
    const QMetaObject::Connection listening = connect(
        channel, &RunChannel::signal_newData, channel,
        [&](double value, qint64 time) {
            QMutexLocker locker(&takenMutex);
            taken.append({time, value});
        },
        Qt::DirectConnection);
    const auto cleanUp = qScopeGuard([&listening] { disconnect(listening); });
    const auto shown = [channel](double si) {
        return channel->setup && channel->setup->unit ? channel->setup->unit->getUnitValue(si) : si;
    };
    const auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); };
    double read = 0;
    qint64 readAt = 0;
    channel->getTimestampedData(read, readAt);
    const double drawnBefore = last().first;
    // The next refresh; the bound is for a hang only.
    if (!QTest::qWaitFor([&] { return last().first != drawnBefore; }, 30000)) {
        qWarning() << channel->setup->key << "not redrawn";
        return false;
    }
    const double end = last().second;
    if (same(end, shown(read)))
        return true;
    // The channel tells of a value just after it took it: waited for.
    const bool later = QTest::qWaitFor(
        [&] {
            QMutexLocker locker(&takenMutex);
            return std::any_of(taken.cbegin(), taken.cend(), [&](const std::pair<qint64, double>& value) {
                return value.first >= readAt && same(end, shown(value.second));
            });
        },
        10000);
    if (!later)
        qWarning() << channel->setup->key << "line ends at" << end << "; read" << shown(read) << "before the refresh";
    return later;
}

void TestRunDesktopLive::defaultPlotsFollowTheDyno()
{
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    MdiManager* tabs = theUI->runWidget->mdiManager;
    QCOMPARE(tabs->count(), 1);
    AbstractMdi* mdi = tabs->mdiWidget(0);
    RMdiTimePlot* time = nullptr;
    RMdiScatterPlot* scatter = nullptr;
    for (AbstractMdiWidget* w : mdi->widgets) {
        if (!time)
            time = qobject_cast<RMdiTimePlot*>(w);
        if (!scatter)
            scatter = qobject_cast<RMdiScatterPlot*>(w);
    }
    QVERIFY(time && scatter);
    RunChannel* speed = theChannels.getChannelByKey(QStringLiteral("dyno_speed"));
    QCOMPARE(time->leftAxis->channel, speed);
    QCOMPARE(scatter->xAxis->channel, theChannels.getChannelByKey(QStringLiteral("engine_speed")));
    QCOMPARE(scatter->yAxis->channel, theChannels.getChannelByKey(QStringLiteral("engine_power")));

    // The vehicle accelerates: wait until the road speed has risen well.
    QTRY_VERIFY_WITH_TIMEOUT(speed->getDataTranslated() > 60.0, 30000);
    // About a second of points; a slow (sanitizer) build may take longer.
    QCPGraph* graph = time->leftAxis->graph;
    QTRY_VERIFY_WITH_TIMEOUT(graph->dataCount() > 20, 20000);
    // The line ends at what the channel shows now.
    QVERIFY(endsAtTheChannel(speed, [graph] {
        const auto last = graph->data()->constEnd() - 1;
        return std::make_pair(last->key, last->value);
    }));
    // The line follows the speed as it changes (on a loaded machine the
    // points so far may all lie on the top of a pull).
    const auto spread = [graph] {
        double lowest = 1e9, highest = -1e9;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (std::isnan(it->value))
                continue;
            lowest = std::min(lowest, it->value);
            highest = std::max(highest, it->value);
        }
        return highest - lowest;
    };
    QTRY_VERIFY_WITH_TIMEOUT(spread() > 5.0, 30000);

    // Power over engine speed: points of a rising engine speed with power.
    // Where in the drive the curve's history begins depends on how long a
    // busy machine took to get here; the drive rises again, so waited for.
    QCPCurve* curve = scatter->yCurve;
    QTRY_VERIFY_WITH_TIMEOUT(curve->dataCount() > 20, 20000);
    const auto rises = [curve] {
        // A curve may begin with a break (NaN): from the first point drawn.
        double firstKey = std::numeric_limits<double>::quiet_NaN();
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
            if (std::isnan(it->key) || std::isnan(it->value))
                continue;
            if (std::isnan(firstKey))
                firstKey = it->key;
            else if (it->key > 1.05 * firstKey && it->value > 0)
                return true;
        }
        return false;
    };
    // What the curve drew: the span of its engine speeds, whether they rose
    // as far as rises() asks, its points and how many of them have a power.
    struct Drawn {
        bool rose = false;
        int points = 0;
        int withPower = 0;
        double from = std::numeric_limits<double>::quiet_NaN();
        double to = std::numeric_limits<double>::quiet_NaN();
    };
    const auto drawn = [curve] {
        Drawn d;
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
            if (std::isnan(it->key))
                continue;
            if (std::isnan(d.from))
                d.from = it->key;
            d.to = std::isnan(d.to) ? it->key : std::max(d.to, it->key);
            ++d.points;
            d.withPower += std::isnan(it->value) ? 0 : 1;
        }
        d.rose = d.to > 1.05 * d.from;
        return d;
    };
    // Until the curve shows the engine speed risen, with or without power (a
    // curve drawn only at one speed waits for the drive to rise again; the
    // bound is for a hang only). The program's log meanwhile tells whether
    // the link was held up (captured during these waits only: the capture
    // keeps the messages out of the test's output).
    auto log = std::make_unique<LogCapture>();
    QVERIFY2(QTest::qWaitFor([&] { return rises() || drawn().rose; }, 150000),
             "no rise of the engine speed drawn");
    // A rise drawn first where the power was not yet known may be drawn with
    // it on the next refreshes: fifty more points (the bound is for a hang).
    const auto lastDrawn = [curve] { return curve->dataCount() ? (curve->data()->constEnd() - 1)->t : 0.0; };
    double drawnBefore = lastDrawn();
    int drawnSince = 0;
    // Judged below, whichever ended the wait.
    (void)QTest::qWaitFor(
        [&] {
            if (lastDrawn() != drawnBefore) {
                drawnBefore = lastDrawn();
                ++drawnSince;
            }
            return rises() || drawnSince >= 50;
        },
        60000);
    const int heldUp = linkHeldUp(*log);
    log.reset();
    if (!rises()) {
        // The live power is unknown after the board's words were lost to a
        // held-up link, and stays so while the filters settle: a link held
        // up again and again leaves no power to draw. A take with the
        // power known still has to draw it.
        const Drawn d = drawn();
        if (heldUp >= 10 && d.withPower * 10 < d.points)
            QSKIP(qPrintable(QStringLiteral("the engine speed drawn from %1 to %2 with a power at %3 of %4 points; "
                                            "the link was held up %5 times for 300 ms or more")
                                 .arg(d.from)
                                 .arg(d.to)
                                 .arg(d.withPower)
                                 .arg(d.points)
                                 .arg(heldUp)));
        QFAIL(qPrintable(QStringLiteral("the engine speed drawn from %1 to %2 with a power at %3 of %4 points, "
                                        "none of them positive past the first speed; the link held up %5 times")
                             .arg(d.from)
                             .arg(d.to)
                             .arg(d.withPower)
                             .arg(d.points)
                             .arg(heldUp)));
    }
    QVERIFY(endsAtTheChannel(scatter->yAxis->channel, [curve] {
        const auto last = curve->data()->constEnd() - 1;
        return std::make_pair(last->t, last->value);
    }));
    // Only the RUN tab's visible desktop refreshes: on another tab the line stops.
    theUI->tabWidget_main->setCurrentIndex(MainTab_projects);
    QTest::qWait(100);
    const int frozen = graph->dataCount();
    const double end = (graph->data()->constEnd() - 1)->key;
    QTest::qWait(500);
    QCOMPARE((graph->data()->constEnd() - 1)->key, end);
    Q_UNUSED(frozen);
}

QTEST_MAIN(TestRunDesktopLive)
#include "tst_run_desktop_live.moc"
