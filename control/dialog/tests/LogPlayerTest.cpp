/*
 * Plays a recorded log back during a run, as an engine speed target, a throttle and a gear. The
 * plot timer polls the run state on the window's thread and starts or stops the ticker when that
 * state changes. While it runs, each tick turns the clock into a log time, resamples the three
 * curves there and sends them on. The playback time t is shared: the tick advances it during
 * playback, a click on the plot sets it otherwise, and the plot draws the tracker at it. The log's
 * lists must not change while the ticker runs, because the tick reads them in place.
 */
#include "LogPlayerTest.h"

#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "MultiVectorResampler.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "SafeSpinBox.h"
#include "SimConnector.h"
#include "SpinBoxWithUnit.h"
#include "TestModeContext.h"
#include "TestTicker.h"
#include "lib/Unit.h"
#include "lib/Units.h"
#include "BuiltInChannel.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How a logged quantity is drawn: the unit its live channel shows (the
// operator's choice), else the named one; and the axis label.
struct AxisUnit {
    double factor = 1.0;
    double offset = 0.0;
    QString label;
    double shown(double si) const { return si * factor + offset; }
};

// The label follows the unit: a live channel without a unit has its label replaced along with the
// unit. When the named unit is not found either, factor 1 and offset 0 stay, so values are drawn
// in SI.
AxisUnit axisUnit(ChannelId id, Quantity quantity, const QString& fallbackUnit, const QString& fallbackName)
{
    AxisUnit out;
    const Unit* unit = nullptr;
    if (RunChannel* channel = BuiltInChannel::find(id)) {
        unit = channel->setup ? channel->setup->unit : nullptr;
        out.label = channel->getNameWithUnit();
    }
    if (!unit) {
        unit = theUnits.getUnitByQuantityAndName(quantity, fallbackUnit);
        out.label = fallbackUnit.isEmpty() ? fallbackName
                                           : QStringLiteral("%1 [%2]").arg(fallbackName, unit ? unit->name : fallbackUnit);
    }
    if (unit) {
        out.factor = unit->factor;
        out.offset = unit->offset;
    }
    return out;
}

SpinBoxWithUnit* makeBox(QWidget* parent, const char* name, Quantity quantity, double max)
{
    auto* box = new SpinBoxWithUnit(parent, quantity);
    box->setObjectName(QStringLiteral("LogPlayerTest_") + QLatin1String(name));
    box->setRangeSI(0, max);
    return box;
}

} // namespace

LogPlayerTest::LogPlayerTest(QWidget* parent)
    : AbstractTestDialog(parent)
{
    // Ticks emit this signal from the ticker's thread; the queued connection makes setThrottle run
    // on the window's thread. The context is looked up on delivery, so a hook that is not set then
    // is skipped.
    connect(this, &LogPlayerTest::signal_newThrottle, this, [](double percent) {
        const TestModeContext& context = TestModeContext::current();
        if (context.setThrottle)
            context.setThrottle(percent);
    }, Qt::QueuedConnection);
    ticker = std::make_unique<TestTicker>(this, [this] { slot_realTimeTick(); });
    setWindowTitle(tr("Log Player"));
    auto* form = new QFormLayout(this);
    pushButton_load = new QPushButton(tr("Load log file"), this);
    connect(pushButton_load, &QPushButton::clicked, this, &LogPlayerTest::slot_loadLog);
    form->addRow(pushButton_load);
    spinBox_gain = new QDoubleSpinBox(this);
    spinBox_gain->setObjectName(QStringLiteral("LogPlayerTest_revMatching_gain"));
    spinBox_gain->setRange(0, 100);
    spinBox_gain->setDecimals(6);
    spinBox_gain->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    spinBox_gain->setToolTip(tr("Add throttle if actual engine speed is below target"));
    theSettings.connectDoubleSpinBox(spinBox_gain);
    // The tick must not touch widgets, so it reads this atomic copy, taken once the settings are
    // connected and renewed on every edit.
    gain.store(spinBox_gain->value());
    connect(spinBox_gain, &QDoubleSpinBox::valueChanged, this, [this](double v) { gain.store(v); });
    form->addRow(tr("Rev matching gain"), spinBox_gain);
    spinBox_throttleAtEnd = makeBox(this, "throttleAtEnd", Quantity::Fraction, 1);
    spinBox_throttleAtEnd->setValueSI(spinBox_throttleAtEnd->getUnit()
                                          ? spinBox_throttleAtEnd->getUnit()->getSIValue(0.5)
                                          : 0.5);
    spinBox_throttleAtEnd->setDecimals(0);
    spinBox_throttleAtEnd->bindToSettings(theSettings);
    form->addRow(tr("Throttle at end"), spinBox_throttleAtEnd);
    const double inf = std::numeric_limits<double>::infinity();
    spinBox_displayHistory = makeBox(this, "displayHistory", Quantity::Time, inf);
    spinBox_displayHistory->setValueSI(10);
    spinBox_displayHistory->setDecimals(0);
    spinBox_displayHistory->bindToSettings(theSettings);
    form->addRow(tr("Display history"), spinBox_displayHistory);
    spinBox_displayAhead = makeBox(this, "displayAhead", Quantity::Time, inf);
    spinBox_displayAhead->setValueSI(10);
    spinBox_displayAhead->setDecimals(0);
    spinBox_displayAhead->bindToSettings(theSettings);
    form->addRow(tr("Display ahead"), spinBox_displayAhead);

    // The resampler keeps pointers to the lists inside log, so a new log has to be assigned into
    // that same member. The order given here is the order of the samples in the tick: 0 engine
    // speed, 1 throttle, 2 gear.
    resampler = std::make_unique<MultiVectorResampler>(
        &log.time, QList<const QList<double>*>{&log.engineSpeed, &log.throttle, &log.gear});
    plot = new QCustomPlot(this);
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Graphs 0, 1 and 2 are engine speed, throttle and gear, each on a value axis of its own;
    // setLog and labelAxes rely on these indexes.
    plot->addGraph(plot->xAxis, plot->yAxis)->setPen(QPen(Qt::red));
    plot->addGraph(plot->xAxis, plot->yAxis2)->setPen(QPen(Qt::blue));
    QCPAxis* gearAxis = plot->axisRect()->addAxis(QCPAxis::atLeft);
    plot->addGraph(plot->xAxis, gearAxis)->setPen(QPen(Qt::darkGreen));
    plot->yAxis2->setVisible(true);
    // Each value axis in its curve's colour, so that it is plain which
    // scale belongs to which curve; the engine speed's grid alone would
    // cross the others.
    const QColor colours[3] = {Qt::red, Qt::blue, Qt::darkGreen};
    for (int i = 0; i < 3; ++i) {
        QCPAxis* axis = plot->graph(i)->valueAxis();
        axis->setBasePen(QPen(colours[i]));
        axis->setLabelColor(colours[i]);
        axis->setTickLabelColor(colours[i]);
        axis->setTickPen(QPen(colours[i]));
        axis->setSubTickPen(QPen(colours[i]));
    }
    plot->yAxis->grid()->setVisible(false);
    labelAxes();
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    tracker = new QCPItemLine(plot);
    // x follows the time axis, while y is a share of the axis rectangle, so a line from 0 to 1
    // spans the full height whatever the value ranges are.
    tracker->start->setTypeX(QCPItemPosition::ptPlotCoords);
    tracker->start->setTypeY(QCPItemPosition::ptAxisRectRatio);
    tracker->end->setTypeX(QCPItemPosition::ptPlotCoords);
    tracker->end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    connect(plot, &QCustomPlot::mouseRelease, this, &LogPlayerTest::slot_plotMouseRelease);
    form->addRow(plot);

    engineSpeedChannel = BuiltInChannel::find(ChannelId_engineSpeed);
    gearChannel = BuiltInChannel::find(ChannelId_gearTarget);
    if (BrakeController* panel = TestModeContext::current().getPanel()) {
        panel->setChannel(BrakeControllerChannel_engineSpeed);
        panel->setMode(BrakeControllerMode_speed);
        // The minimum engine speed is mirrored into an atomic for the tick, which uses it as the
        // lower limit of the target.
        if (panel->spinBox_minEngineSpeed) {
            minEngineSpeed.store(panel->spinBox_minEngineSpeed->getValueSI());
            connect(panel->spinBox_minEngineSpeed, &SpinBoxWithUnit::signal_valueChangedSI, this,
                    [this](double v) { minEngineSpeed.store(v); });
        }
    }
    // Besides redrawing 25 times a second, this timer is what notices the start and end of a run,
    // so playback can begin up to about 40 ms after the run does.
    plotTimer = new QTimer(this);
    plotTimer->setInterval(40);
    connect(plotTimer, &QTimer::timeout, this, &LogPlayerTest::slot_updateDriveCyclePlot);
    plotTimer->start();
    resize(900, 500);
}

LogPlayerTest::~LogPlayerTest()
{
    // Comes before the members are destroyed, as the tick reads the log, the resampler and the
    // channels.
    ticker->finish();
}

bool LogPlayerTest::isPlaying() const
{
    return ticker->isTimerActive();
}

void LogPlayerTest::setPlaybackTime(double seconds)
{
    // During playback the tick owns t and would overwrite a value set here at once.
    if (!isPlaying())
        t.store(seconds);
}

void LogPlayerTest::setLog(const TestModeHooks::Log& newLog)
{
    // Replacing the lists during playback would pull them from under the tick, so the call is
    // ignored.
    if (isPlaying())
        return;
    log = newLog;
    // Where the resampler stood in the old lists means nothing in the new ones.
    resampler->reset();
    // The log holds SI; the plot shows what the RUN screen shows.
    const AxisUnit speed =
        axisUnit(ChannelId_engineSpeed, Quantity::RotationalSpeed, QStringLiteral("RPM"), tr("Engine speed"));
    const AxisUnit throttle =
        axisUnit(ChannelId_throttleTarget, Quantity::Fraction, QStringLiteral("%"), tr("Throttle target"));
    const auto shown = [](const QList<double>& values, const AxisUnit& unit) {
        QList<double> out;
        out.reserve(values.size());
        for (double v : values)
            out.append(unit.shown(v));
        return out;
    };
    // Time stays in seconds: the tracker and the shown span are placed in them.
    plot->graph(0)->setData(log.time, shown(log.engineSpeed, speed));
    plot->graph(1)->setData(log.time, shown(log.throttle, throttle));
    plot->graph(2)->setData(log.time, log.gear);
    labelAxes();
    plot->rescaleAxes();
}

void LogPlayerTest::labelAxes()
{
    const RunChannel* time = BuiltInChannel::find(ChannelId_time);
    const QString timeName = time && time->setup ? time->setup->getName() : tr("Time");
    plot->xAxis->setLabel(QStringLiteral("%1 [s]").arg(timeName));
    plot->graph(0)->valueAxis()->setLabel(
        axisUnit(ChannelId_engineSpeed, Quantity::RotationalSpeed, QStringLiteral("RPM"), tr("Engine speed")).label);
    plot->graph(1)->valueAxis()->setLabel(
        axisUnit(ChannelId_throttleTarget, Quantity::Fraction, QStringLiteral("%"), tr("Throttle target")).label);
    plot->graph(2)->valueAxis()->setLabel(
        axisUnit(ChannelId_gearTarget, Quantity::None, QString(), tr("Gear target")).label);
}

void LogPlayerTest::slot_loadLog()
{
    const TestModeHooks& hooks = TestModeHooks::current();
    if (!hooks.loadLogFile)
        return;
    // The hook fills a copy, so an import that fails or is cancelled leaves the current log as it
    // was.
    TestModeHooks::Log imported = log;
    if (hooks.loadLogFile(this, imported))
        setLog(imported);
}

void LogPlayerTest::slot_realTimeTick()
{
    const qint64 start = theRunThread ? theRunThread->runStartTime.load() : 0;
    // Seconds since the run started plus the log time playback began at: with offset 12, a tick
    // 3.5 s into the run reads the log at 15.5 s.
    const double now = (QDateTime::currentMSecsSinceEpoch() - start) / 1000.0 + offset;
    t.store(now);
    const QList<double> sample = resampler->getSamples(now);
    // The order of the arguments matters: std::max returns its first argument when that is NaN, so
    // a gap in the log stays NaN and is caught by the range check below instead of turning into
    // the minimum speed.
    const double target = std::max(sample.value(0), minEngineSpeed.load());
    const double actual =
        engineSpeedChannel ? engineSpeedChannel->getValue() : std::numeric_limits<double>::quiet_NaN();
    // A log's engine speed that is no number or no engine's leaves the last
    // target held, where NaN would free the absorber and a huge one release it.
    if (theBrakeControllerThread && BrakeController::inRange(BrakeRemoteTarget::engineSpeed, target))
        theBrakeControllerThread->externalEngineSpeedTarget.store(float(target));
    // The throttle goes out on every tick, even when the speed target was held back; without a
    // speed channel, actual is NaN here.
    emit signal_newThrottle(SimConnector::throttlePercent(target, actual, gain.load(), sample.value(1)));
    // A gap in the gear curve writes nothing, so the channel keeps its last gear.
    if (gearChannel && std::isfinite(sample.value(2)))
        gearChannel->setData(sample.value(2), QDateTime::currentMSecsSinceEpoch());
}

// Comparing the run state with that of the last call tells four cases apart: running on scrolls
// the plot, a start begins playback, an end stops it, and idling only moves the tracker.
void LogPlayerTest::slot_updateDriveCyclePlot()
{
    const bool active = theRunThread && theRunThread->runActive.load();
    const double now = t.load();
    if (active && wasActive) {
        plot->xAxis->setRange(now - spinBox_displayHistory->getValueSI(), now + spinBox_displayAhead->getValueSI());
    } else if (active && !wasActive) {
        // The gear list may be empty, the other three may not. A run started without them goes on
        // without playback, and a log loaded during it waits for the next run.
        if (!log.time.isEmpty() && !log.engineSpeed.isEmpty() && !log.throttle.isEmpty()) {
            // Playback begins where the tracker stands. As t keeps its last value after a run, the
            // next run resumes there unless the operator clicks elsewhere. Both offset and the
            // resampler are set before the ticker starts, since the first tick uses them.
            offset = now;
            pushButton_load->setEnabled(false);
            resampler->reset();
            ticker->startTimer();
        }
    } else if (!active && wasActive) {
        if (isPlaying()) {
            // Stopped first, so that the throttle at end is not followed by one from a later tick.
            // The box holds a fraction and the signal carries percent: 0.5 is sent as 50.
            ticker->stopTimer();
            emit signal_newThrottle(spinBox_throttleAtEnd->getValueSI() * 100.0);
        }
        // constLast: the ticker's thread reads these lists through the
        // resampler, and last() would detach a shared list, moving its buffer.
        if (!log.time.isEmpty())
            plot->xAxis->setRange(0, log.time.constLast());
        pushButton_load->setEnabled(true);
    }
    tracker->start->setCoords(now, 0);
    tracker->end->setCoords(now, 1);
    wasActive = active;
    // Queued, so that several requests before the event loop gets to drawing cost a single replot.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void LogPlayerTest::slot_plotMouseRelease(QMouseEvent* event)
{
    const bool active = theRunThread && theRunThread->runActive.load();
    // The release that ends a drag moves the playback time too. The run state is checked here as
    // well because a run may be active without playback, which setPlaybackTime would let through.
    if (event->button() == Qt::LeftButton && !active)
        setPlaybackTime(plot->xAxis->pixelToCoord(event->position().x()));
}
