/*
 * Drives the absorber targets from a periodic tick. The kernel timer wakes the thread's event
 * loop, timerTick() takes the expiry count and the timing figures, slot_tick() takes the panel
 * lock, and tickLocked() works out the values and queues them as register writes through
 * theMCUThread. The panel pointer, the copied mode and variable, and the cached speed channels are
 * shared under that one lock. For regular ticks the thread has to be running and slot_start()
 * called; until setPanel() has supplied a panel, a tick writes nothing. NaN runs through the
 * calculations as the mark for "no valid value".
 */
#include "BrakeControllerThread.h"

#include "lib/ThreadHandOver.h"

#include "BrakeControllerMode.h"
#include "BrakeControllerPanelInputs.h"
#include "Channels.h"
#include "DynoSettingsSnapshot.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "BuiltInChannel.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <pthread.h>
#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

BrakeControllerThread* theBrakeControllerThread = nullptr;

namespace {

// Comparisons with NaN are false, so a NaN target passes the minimum and the deceleration limit
// below unchanged and reaches the register as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Bounds the roller loops, and with them the index into the settings' rollers and the offset from
// the first roller's register.
constexpr int kMaxRollers = 4;
// Low in the real-time range: above every normal thread, below the kernel's
// own real-time workers (interrupt threads run at 50).
constexpr int kRealTimePriority = 10;

// A monotonic clock, so a correction of the system time cannot produce a negative or huge duration
// in the statistics.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The registers of one kind lie next to each other, so index 2 addresses the second one after the
// base. Without an MCU thread the value is dropped silently. NaN survives the narrowing to float.
void writeTarget(DynoRegister base, int index, double value)
{
    if (theMCUThread)
        theMCUThread->writeCachedReg(base, index, float(value));
}

// Keeps a reported count usable as a loop limit: with a maximum of 4, a count of 6 gives 4 and a
// count of -1 gives 0, so the loop does not run.
int boundedCount(int count, int maximum)
{
    return std::clamp(count, 0, maximum);
}

// A target raised to the minimum; NaN stays NaN.
double raisedTo(double target, double minimum)
{
    // Written as "less than" on purpose of the NaN case: a NaN target compares false and is
    // returned as it is, where the opposite test would replace it with the minimum.
    return target < minimum ? minimum : target;
}

// Shared by both acceleration targets; the function pointer selects which speed conversion turns
// the value into the roller's own. The settings pointer is fetched once and held through the loop,
// so all rollers are limited from the same published settings even if new ones appear meanwhile.
void setRollerAccTargets(double acc, double (*convert)(double, RollerId))
{
    const int rollers = boundedCount(theHwInfo.rollers, kMaxRollers);
    // The deceleration limits as the settings were last published: no editor
    // and no registry is read from this thread.
    const std::shared_ptr<const DynoSettingValues> settings = theDynoSettingsSnapshot.current();
    for (int roller = 0; roller < rollers; ++roller) {
        double rotAcc = convert(acc, RollerId(roller));
        // Without published settings the limit is NaN, the comparison below is false and the
        // target goes out unlimited.
        const double limit = settings ? settings->rollers[roller].accRampLimit : kNaN;
        // Only deceleration is limited: with a limit of 50, a target of -80 becomes -50, while +80
        // stays +80.
        if (rotAcc < -limit)
            rotAcc = -limit;
        writeTarget(DynoRegister::bcRotAccTarget1, roller, rotAcc);
    }
}

} // namespace

BrakeControllerThread::BrakeControllerThread()
{
    // Created disarmed; slot_start() arms it. Non-blocking, so that the read in timerTick()
    // returns at once when no deadline has passed instead of stalling the event loop.
    tickTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (tickTimer < 0)
        qWarning() << "Brake-controller thread: no timerfd for the 10 ms tick, using the event loop's timer:"
                   << std::strerror(errno);
    // A QThread object belongs to the thread that created it. Moved here, its queued and blocking
    // slot calls run in this thread's event loop, beside the ticks.
    moveToThread(this);
}

// The thread has to be finished before the descriptor is closed, because run() still disarms the
// timer and deletes the notifier on it after the event loop ends.
BrakeControllerThread::~BrakeControllerThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
    if (tickTimer >= 0)
        ::close(tickTimer);
}

void BrakeControllerThread::enterRealTimeClass()
{
    sched_param parameters{};
    parameters.sched_priority = kRealTimePriority;
    // Returns the error code itself and does not report through errno, hence the local variable
    // for the log line.
    const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameters);
    if (error == 0)
        return;
    // A development machine usually refuses; once in the log is enough.
    static std::atomic<bool> told{false};
    // The exchange lets exactly one caller see false, so a restarted thread does not repeat the
    // message.
    if (!told.exchange(true))
        qInfo().noquote() << "Brake-controller thread: real-time scheduling refused (" << std::strerror(error)
                          << "), running at normal priority";
}

void BrakeControllerThread::run()
{
    // A restarted thread takes over what the previous run left (its tick
    // state and notifier); the end of a QThread is a hand-over Qt makes.
    ThreadHandOver::acquire(this);
    enterRealTimeClass();
    if (tickTimer >= 0) {
        // Made here so that it belongs to this thread's event loop.
        tickNotifier = new QSocketNotifier(qintptr(tickTimer), QSocketNotifier::Read);
        connect(tickNotifier, &QSocketNotifier::activated, this, &BrakeControllerThread::timerTick);
    }
    exec();
    // Stopped here, in the thread that owns them, not by whoever deletes the object.
    if (tickTimer >= 0) {
        // An all-zero time disarms the timer. The descriptor stays open, so a later start of the
        // thread can arm it again.
        const itimerspec off{};
        ::timerfd_settime(tickTimer, 0, &off, nullptr);
    }
    delete tickNotifier;
    tickNotifier = nullptr;
    if (QTimer* fallback = findChild<QTimer*>())
        fallback->stop();
    ThreadHandOver::release(this);
}

void BrakeControllerThread::setPanel(BrakeControllerPanelInputs* panelInputs)
{
    QMutexLocker lock(&panelMutex);
    inputs = panelInputs;
}

BrakeControllerPanelInputs* BrakeControllerThread::panel() const
{
    QMutexLocker lock(&panelMutex);
    return inputs;
}

void BrakeControllerThread::slot_start()
{
    // Fallback for a missing timerfd. The timer is looked up among the children first, so a
    // repeated start restarts the existing one and does not add a second tick. As a child of this
    // object it has to be created and started in this thread.
    if (tickTimer < 0) {
        auto* fallback = findChild<QTimer*>();
        if (!fallback) {
            fallback = new QTimer(this);
            fallback->setTimerType(Qt::PreciseTimer);
            fallback->setInterval(tickIntervalMs);
            connect(fallback, &QTimer::timeout, this, &BrakeControllerThread::timerTick);
        }
        fallback->start();
        return;
    }
    // Absolute deadlines: the first one period from now, then every period
    // after it, however late a tick runs.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long periodNs = long(tickIntervalMs) * 1'000'000L;
    itimerspec deadlines{};
    deadlines.it_interval.tv_nsec = periodNs;
    deadlines.it_value = now;
    deadlines.it_value.tv_nsec += periodNs;
    // The nanosecond part has to stay below one second or the kernel rejects the time. Example: 5
    // s 995,000,000 ns plus 10,000,000 ns gives 1,005,000,000 ns, which becomes 6 s 5,000,000 ns.
    // One carry is enough because the period is shorter than a second.
    if (deadlines.it_value.tv_nsec >= 1'000'000'000L) {
        deadlines.it_value.tv_nsec -= 1'000'000'000L;
        ++deadlines.it_value.tv_sec;
    }
    if (::timerfd_settime(tickTimer, TFD_TIMER_ABSTIME, &deadlines, nullptr) != 0)
        qWarning() << "Brake-controller thread: the 10 ms tick could not be started:" << std::strerror(errno);
}

void BrakeControllerThread::slot_updateMode()
{
    // Both indices are copied under the lock a tick holds from start to end, so a tick sees either
    // the old pair or the new pair, never a new mode with the old variable. Without a panel the
    // last copies stay.
    QMutexLocker lock(&panelMutex);
    if (!inputs)
        return;
    mode = inputs->mode.load();
    speedSource = inputs->variable.load();
}

void BrakeControllerThread::resetStatistics()
{
    if (QThread::currentThread() == this) {
        // Withdraws a request another thread may have left; otherwise the next tick would wipe the
        // figures gathered since this reset.
        statisticsResetPending.store(false);
        applyStatisticsReset();
    } else {
        statisticsResetPending.store(true);
    }
}

void BrakeControllerThread::applyStatisticsReset()
{
    statistics.ticks = 0;
    statistics.totalDurationNs = 0;
    statistics.maxDurationNs = 0;
    statistics.minIntervalNs = 0;
    statistics.maxIntervalNs = 0;
    statistics.intervalSumNs = 0;
    statistics.intervalSquareSumNs = 0;
    statistics.intervals = 0;
    statistics.missedTicks = 0;
    // Marks that there is no previous tick, so the first tick after a reset counts no interval and
    // the gap across the reset stays out of the figures.
    lastTickNs = -1;
}

void BrakeControllerThread::timerTick()
{
    // Stays 1 with the fallback timer, which reports no count; missed ticks are therefore counted
    // with the timerfd only.
    quint64 expirations = 1;
    if (tickTimer >= 0) {
        // The read yields the number of deadlines passed since the last one and sets it back to
        // zero. It is also what makes the descriptor unreadable again; without it the notifier
        // would keep firing.
        if (::read(tickTimer, &expirations, sizeof expirations) != ssize_t(sizeof expirations) || expirations == 0)
            return; // woken without a deadline having passed
    }
    const qint64 start = nowNs();
    if (statisticsResetPending.exchange(false)) {
        applyStatisticsReset();
    } else if (expirations > 1) {
        // A late wake-up runs one tick, not several: 3 expirations mean this tick plus 2 missed
        // ones. The tick that applies a reset skips this, as its lateness belongs to the time
        // before.
        statistics.missedTicks.store(statistics.missedTicks.load(std::memory_order_relaxed) + expirations - 1,
                                     std::memory_order_relaxed);
    }
    slot_tick();
    const qint64 end = nowNs();

    // Only this thread writes the statistics, so plain load-and-store is enough.
    const qint64 duration = end - start;
    statistics.ticks.store(statistics.ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    statistics.totalDurationNs.store(statistics.totalDurationNs.load(std::memory_order_relaxed) + duration,
                                     std::memory_order_relaxed);
    if (duration > statistics.maxDurationNs.load(std::memory_order_relaxed))
        statistics.maxDurationNs.store(duration, std::memory_order_relaxed);
    if (lastTickNs >= 0) {
        const qint64 interval = start - lastTickNs;
        const quint64 n = statistics.intervals.load(std::memory_order_relaxed);
        // After a reset the minimum is 0, which no interval would undercut, so the first one is
        // taken whatever its length.
        if (n == 0 || interval < statistics.minIntervalNs.load(std::memory_order_relaxed))
            statistics.minIntervalNs.store(interval, std::memory_order_relaxed);
        if (interval > statistics.maxIntervalNs.load(std::memory_order_relaxed))
            statistics.maxIntervalNs.store(interval, std::memory_order_relaxed);
        const double x = double(interval);
        // Sum and sum of squares are enough to get mean and spread without storing intervals: 9
        // and 11 ms give a mean of 20 / 2 = 10 and a variance of 202 / 2 - 100 = 1.
        statistics.intervalSumNs.store(statistics.intervalSumNs.load(std::memory_order_relaxed) + x,
                                       std::memory_order_relaxed);
        statistics.intervalSquareSumNs.store(statistics.intervalSquareSumNs.load(std::memory_order_relaxed) + x * x,
                                             std::memory_order_relaxed);
        // Stored last and with release order: a reader that loads the count with acquire order
        // finds sums that include at least that many intervals.
        statistics.intervals.store(n + 1, std::memory_order_release);
    }
    lastTickNs = start;
}

// The channel is looked up on first use and kept in the caller's member through the reference.
// While it does not exist, each tick looks again and gets NaN, which tickLocked() treats like a
// speed below the minimum.
double BrakeControllerThread::controlValue(RunChannel*& channel, int channelId)
{
    if (!channel)
        channel = BuiltInChannel::find(ChannelId(channelId));
    // The value as the physics wrote it, not as its display shows it: an
    // edit of the channel's set-up restarts the display low-pass, which reads
    // NaN while it settles, and the absorber would let go meanwhile. The
    // display low-pass would also delay the speed the controller acts on.
    return channel ? channel->getLastSample() : kNaN;
}

void BrakeControllerThread::slot_tick()
{
    // Held over the whole tick. Besides the panel pointer it protects the cached channel pointers,
    // which are plain members that a tick from another thread may fill.
    QMutexLocker lock(&panelMutex);
    if (inputs)
        tickLocked();
}

// The caller holds the panel lock and has checked that there is a panel. The mode and the variable
// are read once into locals, so all steps below work with the same pair.
void BrakeControllerThread::tickLocked()
{
    BrakeControllerPanelInputs& panel = *inputs;
    const int speedSource = this->speedSource.load(std::memory_order_relaxed);
    const int mode = this->mode.load(std::memory_order_relaxed);

    // 1. The controlled speed, its minimum and the feed-forward of that variable.
    double speed = kNaN;
    bool belowMinimum = false;
    double feedForward = 0.0;
    switch (speedSource) {
    case BrakeControllerChannel_roadSpeed:
        speed = controlValue(dynoSpeedChannel, ChannelId_dynoSpeed);
        // The finite test is needed beside the comparison: NaN is not less than the minimum and
        // would otherwise count as a valid speed.
        belowMinimum = !std::isfinite(speed) || speed < panel.minDynoSpeed.load(std::memory_order_relaxed);
        feedForward = panel.dynoFeedForward ? panel.dynoFeedForward->getFFValue(false) : 0.0;
        break;
    case BrakeControllerChannel_engineSpeed:
        speed = controlValue(engineSpeedChannel, ChannelId_engineSpeed);
        belowMinimum = !std::isfinite(speed) || speed < panel.minEngineSpeed.load(std::memory_order_relaxed);
        feedForward = panel.engineFeedForward ? panel.engineFeedForward->getFFValue(false) : 0.0;
        break;
    // An unknown variable leaves the speed NaN, the feed-forward 0 and the minimum test false; the
    // speed and acceleration modes then write no targets.
    default:
        break;
    }
    if (belowMinimum)
        antiStallActive.store(true);

    // 2. Both feed-forward registers, whatever the mode.
    writeTarget(DynoRegister::bcFeedForward1, 0, feedForward);
    writeTarget(DynoRegister::bcFeedForward2, 0, feedForward);

    // 3. The targets of the mode.
    const bool external = panel.externalControl.load(std::memory_order_relaxed);
    const int rollers = boundedCount(theHwInfo.rollers, kMaxRollers);
    switch (mode) {
    case BrakeControllerMode_torque:
    case BrakeControllerMode_torqueJoined: {
        const int cells = boundedCount(theHwInfo.loadCells, BrakeControllerPanelInputs::maxLoadCells);
        for (int cell = 0; cell < cells; ++cell) {
            // Below the minimum the torque modes ask for zero torque, whereas the engine-speed and
            // acceleration targets become NaN.
            const double fraction = belowMinimum ? 0.0 : panel.torqueTarget[cell].load(std::memory_order_relaxed);
            writeTarget(DynoRegister::bcTorqueTarget1, cell, fraction);
        }
        break;
    }
    case BrakeControllerMode_speed:
        if (speedSource == BrakeControllerChannel_engineSpeed) {
            double target = external ? double(externalEngineSpeedTarget.load(std::memory_order_relaxed))
                                     : panel.engineSpeedTarget.load(std::memory_order_relaxed);
            // With a target of 80 and a minimum of 100 the rollers get 100. This limits the target
            // only; whether the measured speed is below the minimum is judged separately next.
            target = raisedTo(target, panel.minEngineSpeed.load(std::memory_order_relaxed));
            if (belowMinimum)
                target = kNaN;
            for (int roller = 0; roller < rollers; ++roller)
                writeTarget(DynoRegister::bcRotSpeedTarget1, roller, RunThread::rollerRotSpeedFromEngineSpeed(target, RollerId(roller)));
        } else if (speedSource == BrakeControllerChannel_roadSpeed) {
            // A road speed that is not measured yet still gets the target: the
            // roller is then at rest and the absorber holds it there.
            double target = external ? double(externalDynoSpeedTarget.load(std::memory_order_relaxed))
                                     : panel.dynoSpeedTarget.load(std::memory_order_relaxed);
            target = raisedTo(target, panel.minDynoSpeed.load(std::memory_order_relaxed));
            for (int roller = 0; roller < rollers; ++roller)
                writeTarget(DynoRegister::bcRotSpeedTarget1, roller, RunThread::rollerRotSpeedFromDynoSpeed(target, RollerId(roller)));
        }
        break;
    case BrakeControllerMode_acceleration:
        if (speedSource == BrakeControllerChannel_engineSpeed) {
            const double acc = external ? double(externalEngineAccTarget.load(std::memory_order_relaxed))
                                        : panel.engineAccTarget.load(std::memory_order_relaxed);
            setEngineAccTarget(belowMinimum ? kNaN : acc);
            // In this mode the speed registers follow the measured speed, not a set target, and
            // are refreshed at each tick together with the acceleration.
            for (int roller = 0; roller < rollers; ++roller)
                writeTarget(DynoRegister::bcRotSpeedTarget1, roller, RunThread::rollerRotSpeedFromEngineSpeed(speed, RollerId(roller)));
        } else if (speedSource == BrakeControllerChannel_roadSpeed) {
            const double acc = external ? double(externalDynoAccTarget.load(std::memory_order_relaxed))
                                        : panel.dynoAccTarget.load(std::memory_order_relaxed);
            setDynoAccTarget(belowMinimum ? kNaN : acc);
            for (int roller = 0; roller < rollers; ++roller)
                writeTarget(DynoRegister::bcRotSpeedTarget1, roller, RunThread::rollerRotSpeedFromDynoSpeed(speed, RollerId(roller)));
        }
        break;
    // Off and unknown modes write no targets here; the feed-forward registers have already been
    // written above.
    default:
        break;
    }
}

void BrakeControllerThread::setDynoAccTarget(double acc)
{
    setRollerAccTargets(acc, &RunThread::rollerRotSpeedFromDynoSpeed);
}

void BrakeControllerThread::setEngineAccTarget(double acc)
{
    setRollerAccTargets(acc, &RunThread::rollerRotSpeedFromEngineSpeed);
}
