// Live channels: the filter and its settling period, alarms and warnings with
// delay and gate, the texts, and values written from another thread.
#include "Argument.h"
#include "ChannelSetup.h"
#include "Colors.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "lib/Units.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Feeds RunChannel objects hand-made samples and a hand-set clock, and compares value, alarm
// signals, state colour and texts with figures worked out beside them. A test makes a channel,
// writes filter, limits and delay straight into its setup and then emits signal_setupChanged to
// put them in force. Time reaches a channel by two routes: the stamp given to setData, and g_now,
// which it reads through testClock while an alarm delay runs. Tests of delays therefore move g_now
// on and call slot_checkWarningsAndAlarms, with no real waiting.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr qint64 kStart = 1700000000000; // a plausible wall-clock time in ms

// Shared by the tests and moved on by hand; init() puts it back, so a test may leave it anywhere.
qint64 g_now = kStart;
qint64 testClock()
{
    return g_now;
}

// Only ever counts up, so the number in a channel's name depends on how many channels were made
// before it. The expected name in texts() is built from this counter, not from a fixed number.
int g_keys = 0;
// A live channel of its own key, so no two tests share a setup.
std::unique_ptr<RunChannel> makeChannel(Quantity quantity = Quantity::None, double filter = 0.0)
{
    auto channel = std::make_unique<RunChannel>(7, QStringLiteral("test_live_%1"), ++g_keys,
                                                QStringLiteral("Test %1"), quantity);
    channel->setup->filter = filter;
    // The filter was written straight into a field, so this signal is what announces it. No sample
    // has come yet, and the first one is still taken at once, without the settling that a later
    // change brings.
    emit channel->setup->signal_setupChanged();
    return channel;
}

// The tolerance is relative above 1 and absolute below: 150 allows 1.5e-10, 0 allows 1e-12. A NaN
// on either side gives false, so a channel without a value fails the check.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

// Gives the address, so a test can tell which member of theColors the channel points to even if
// two of them had the same shade. This works only while the getter returns a reference to that
// member and not a copy.
const QColor* colorOf(const RunChannel& channel)
{
    return &channel.getAlarmOrWarningColor();
}

} // namespace

class TestRunChannel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void unfilteredChannelTakesEverySample();
    void filterSteps_data();
    void filterSteps();
    void settlingAfterSetupChange_data();
    void settlingAfterSetupChange();
    void missingSamplesAndTimeGoingBack();
    void valueStaysWithoutTimeOut();
    void alarmsAndWarnings_data();
    void alarmsAndWarnings();
    void alarmClearsAndStartsANewDelay();
    void highAndLowShareOneTimer();
    void settlingChannelRaisesNothing();
    void texts();
    void removalAsksOnlyWhenArgumentsUseTheChannel();
    void setupChangesWhileAnotherThreadWrites();
    void idsOnceEverySixteenBitIdIsTaken();
};

void TestRunChannel::initTestCase()
{
    theUnits.init();
    theColors.init();
    RunChannel::setWallClock(&testClock);
}

void TestRunChannel::init()
{
    g_now = kStart;
}

void TestRunChannel::cleanupTestCase()
{
    RunChannel::setWallClock(nullptr);
}

void TestRunChannel::unfilteredChannelTakesEverySample()
{
    auto channel = makeChannel();
    QSignalSpy data(channel.get(), &RunChannel::signal_newData);
    QVERIFY(std::isnan(channel->getValue()));
    channel->setData(5.0, kStart);
    QCOMPARE(channel->getValue(), 5.0);
    channel->setData(-3.0, kStart + 1);
    QCOMPARE(channel->getValue(), -3.0);
    QCOMPARE(data.size(), 2);
    QCOMPARE(data.at(0).at(0).toDouble(), 5.0);
    QCOMPARE(data.at(0).at(1).toLongLong(), kStart);

    const int first = channel->uniqueId;
    auto next = makeChannel();
    QCOMPARE(next->uniqueId, first + 1);
}

void TestRunChannel::filterSteps_data()
{
    // The rows cover different shares of tau: 100 steps of 10 ms at 1 s make one tau and end near
    // 0.632, while 300 steps of 1 ms at 0.1 s make three and end near 0.950.
    QTest::addColumn<double>("tau");
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("steps");

    QTest::newRow("1 s, 10 ms") << 1.0 << 10 << 100;
    QTest::newRow("0.5 s, 10 ms") << 0.5 << 10 << 50;
    QTest::newRow("2 s, 20 ms") << 2.0 << 20 << 10;
    QTest::newRow("0.1 s, 1 ms") << 0.1 << 1 << 300;
}

void TestRunChannel::filterSteps()
{
    QFETCH(double, tau);
    QFETCH(int, stepMs);
    QFETCH(int, steps);

    auto channel = makeChannel(Quantity::None, tau);
    QVERIFY(std::isnan(channel->getValue()));
    // The first sample is taken as it is and makes the channel valid.
    channel->setData(0.0, kStart);
    QCOMPARE(channel->getValue(), 0.0);
    // Each sample of 1 closes the factor 1 - exp(-dt / tau) of the distance left.
    const double k = std::exp(-stepMs / 1000.0 / tau);
    double expected = 0.0;
    for (int i = 1; i <= steps; ++i) {
        channel->setData(1.0, kStart + qint64(i) * stepMs);
        // With tau 1 s and 10 ms steps k is about 0.99005, so the first sample of 1 gives 0.00995
        // and the second 0.01980.
        expected = 1.0 * (1.0 - k) + k * expected;
        QVERIFY2(near(channel->getValue(), expected), qPrintable(QStringLiteral("step %1").arg(i)));
    }
    // Checks the recurrence itself: starting from 0 towards a constant 1 it must equal 1 -
    // k^steps, so a slip in the loop above shows here.
    QVERIFY(near(expected, 1.0 - std::pow(k, steps)));
}

void TestRunChannel::settlingAfterSetupChange_data()
{
    QTest::addColumn<double>("tau");
    // Both filtered rows equal three tau plus 200 ms (3 * 0.5 s + 0.2 s = 1.7 s). An unfiltered
    // channel has no settling at all, not even the 200 ms.
    QTest::addColumn<int>("settlingMs");

    QTest::newRow("1 s") << 1.0 << 3200;
    QTest::newRow("0.5 s") << 0.5 << 1700;
    QTest::newRow("unfiltered") << 0.0 << 0;
}

void TestRunChannel::settlingAfterSetupChange()
{
    QFETCH(double, tau);
    QFETCH(int, settlingMs);

    auto channel = makeChannel(Quantity::None, tau);
    channel->setData(4.0, kStart);
    QCOMPARE(channel->getValue(), 4.0);

    // Any change of the setup (here the colour) restarts the settling.
    channel->setup->color = Qt::green;
    emit channel->setup->signal_setupChanged();
    QSignalSpy data(channel.get(), &RunChannel::signal_newData);
    qint64 t = kStart;
    // For tau 1 s the samples at 10 to 3190 ms must read NaN and those at 3210 to 3300 ms must
    // read 4. For the unfiltered row all ten samples are past the settling, since elapsed is never
    // 0.
    for (int elapsed = 10; elapsed <= settlingMs + 100; elapsed += 10) {
        t = kStart + elapsed;
        channel->setData(4.0, t);
        if (elapsed == settlingMs)
            continue; // sums of sample steps meet the settling time only to rounding
        const bool settled = elapsed > settlingMs;
        QCOMPARE(!std::isnan(channel->getValue()), settled);
        QCOMPARE(!std::isnan(data.last().at(0).toDouble()), settled);
    }
    QVERIFY(near(channel->getValue(), 4.0));
}

void TestRunChannel::missingSamplesAndTimeGoingBack()
{
    auto channel = makeChannel(Quantity::None, 1.0);
    channel->setData(10.0, kStart);
    // A NaN sample is passed on at once and drops the filter's state. If it were mixed in, every
    // later value would be NaN too, because k * NaN is NaN.
    channel->setData(kNaN, kStart + 10);
    QVERIFY(std::isnan(channel->getValue()));
    channel->setData(7.0, kStart + 20);
    QCOMPARE(channel->getValue(), 7.0); // the filter starts again from the sample

    // A clock that jumps back does not blow the filter up: it starts again
    // from the sample and carries on filtering from there.
    channel->setData(50.0, kStart - 60000);
    // The step back is 60.02 s. Put into exp(-dt / tau) it would give a factor of about e^60
    // instead of one below 1.
    QCOMPARE(channel->getValue(), 50.0);
    channel->setData(60.0, kStart - 60000 + 10);
    const double k = std::exp(-0.01);
    QVERIFY(near(channel->getValue(), 60.0 * (1.0 - k) + k * 50.0));

    // Unfiltered: a step back just takes the sample.
    auto plain = makeChannel();
    plain->setData(1.0, kStart);
    plain->setData(2.0, kStart - 5);
    QCOMPARE(plain->getValue(), 2.0);
}

void TestRunChannel::valueStaysWithoutTimeOut()
{
    auto channel = makeChannel(Quantity::None, 0.5);
    channel->setData(7.0, kStart);
    // An hour without samples passes for the check below; neither the value nor its stamp may
    // change, so a reader must judge the age by the stamp.
    g_now = kStart + 3600 * 1000;
    channel->slot_checkWarningsAndAlarms();
    double value = 0;
    qint64 stamp = 0;
    channel->getTimestampedData(value, stamp);
    QCOMPARE(value, 7.0);
    QCOMPARE(stamp, kStart);
    QCOMPARE(channel->getValue(), 7.0);
}

void TestRunChannel::alarmsAndWarnings_data()
{
    QTest::addColumn<QString>("gate");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("delay");
    // At the checks 0, 1, 1.999, 2 and 2.5 s after the sample: alarms emitted
    // so far and the colour, as a letter: n normal, o warning high, b warning
    // low, R alarm high, B alarm low.
    QTest::addColumn<QList<int>>("alarms");
    QTest::addColumn<QString>("colors");
    QTest::addColumn<int>("alarmType");

    // Counts add up over the checks. A delay of 2 s is over at exactly 2000 ms, not at 1999, and
    // while the alarm lasts the next check signals again, hence 2 at 2500 ms.
    const QList<int> delayed = {0, 0, 0, 1, 2};
    const QList<int> none = {0, 0, 0, 0, 0};
    QTest::newRow("high, no gate") << "null" << 120.0 << 2.0 << delayed << "oooRR" << 1;
    QTest::newRow("high, gate 1") << "1" << 120.0 << 2.0 << delayed << "oooRR" << 1;
    // A closed gate holds back the warning as well as the alarm, hence n and not o. The constant 2
    // in the next row closes it just as 0 does.
    QTest::newRow("high, gate 0") << "0" << 120.0 << 2.0 << none << "nnnnn" << -1;
    QTest::newRow("high, gate 2") << "2" << 120.0 << 2.0 << none << "nnnnn" << -1;
    QTest::newRow("high, gate channel at 1") << "channel 1" << 120.0 << 2.0 << delayed << "oooRR" << 1;
    QTest::newRow("high, gate channel at 0") << "channel 0" << 120.0 << 2.0 << none << "nnnnn" << -1;
    // The gate channel gets no sample here. A gate without a value counts as open, so a missing
    // signal does not silence the alarm.
    QTest::newRow("high, gate channel without value") << "channel NaN" << 120.0 << 2.0 << delayed << "oooRR" << 1;
    QTest::newRow("high, no delay") << "null" << 120.0 << 0.0 << QList<int>{1, 2, 3, 4, 5} << "RRRRR" << 1;
    QTest::newRow("warning only") << "null" << 105.0 << 2.0 << none << "ooooo" << -1;
    QTest::newRow("within limits") << "null" << 50.0 << 2.0 << none << "nnnnn" << -1;
    QTest::newRow("low, delayed") << "null" << -20.0 << 2.0 << delayed << "bbbBB" << 0;
    QTest::newRow("low warning only") << "null" << 5.0 << 2.0 << none << "bbbbb" << -1;
    QTest::newRow("low, gate 0") << "0" << -20.0 << 0.0 << none << "nnnnn" << -1;
}

void TestRunChannel::alarmsAndWarnings()
{
    QFETCH(QString, gate);
    QFETCH(double, value);
    QFETCH(double, delay);
    QFETCH(QList<int>, alarms);
    QFETCH(QString, colors);
    QFETCH(int, alarmType);

    auto gateChannel = makeChannel(Quantity::Logic);
    auto channel = makeChannel(Quantity::None);
    ChannelSetup* setup = channel->setup;
    setup->warningLow = 10.0;
    setup->warningHigh = 100.0;
    setup->alarmLow = 0.0;
    setup->alarmHigh = 110.0;
    setup->alarmDelay = delay;
    if (gate.startsWith(QLatin1String("channel"))) {
        setup->alarmGate->setChannel(gateChannel.get(), false);
        const QString level = gate.section(QLatin1Char(' '), 1);
        if (level != QLatin1String("NaN"))
            gateChannel->setData(level.toDouble(), kStart);
    } else if (gate != QLatin1String("null")) {
        setup->alarmGate->setConstant(gate.toDouble(), false);
    }
    emit setup->signal_setupChanged();

    QSignalSpy raised(channel.get(), &RunChannel::signal_alarm);
    const QList<qint64> checks = {0, 1000, 1999, 2000, 2500};
    const QMap<QChar, const QColor*> palette = {
        {QLatin1Char('n'), &theColors.colorInactive}, {QLatin1Char('o'), &theColors.colorWarningHigh},
        {QLatin1Char('b'), &theColors.colorWarningLow},  {QLatin1Char('R'), &theColors.colorAlarmHigh},
        {QLatin1Char('B'), &theColors.colorAlarmLow},
    };
    for (int i = 0; i < checks.size(); ++i) {
        g_now = kStart + checks.at(i);
        if (i == 0)
            channel->setData(value, g_now); // a write runs the check too
        else
            channel->slot_checkWarningsAndAlarms();
        QCOMPARE(raised.size(), alarms.at(i));
        QCOMPARE(colorOf(*channel), palette.value(colors.at(i)));
        // The state colours themselves: red, blue, orange, light blue, else the palette's Base.
        static const QMap<QChar, QRgb> rgb = {{QLatin1Char('n'), qRgb(255, 255, 255)}, {QLatin1Char('o'), qRgb(255, 150, 0)},
                                              {QLatin1Char('b'), qRgb(0, 150, 255)},   {QLatin1Char('R'), qRgb(255, 0, 0)},
                                              {QLatin1Char('B'), qRgb(0, 0, 255)}};
        // For n this asks for white while the next check asks for the palette's Base, so the test
        // needs an application palette with a white Base.
        QCOMPARE(colorOf(*channel)->rgb(), rgb.value(colors.at(i)));
        if (colors.at(i) == QLatin1Char('n'))
            QCOMPARE(*colorOf(*channel), QApplication::palette().color(QPalette::Base));
    }
    for (const QList<QVariant>& signal : std::as_const(raised))
        QCOMPARE(signal.at(0).value<AlarmType>(), AlarmType(alarmType));
    if (alarmType < 0) {
        const RunChannel::AlarmState state = channel->alarmState();
        QVERIFY(!state.alarmActive);
    }
}

void TestRunChannel::alarmClearsAndStartsANewDelay()
{
    auto channel = makeChannel();
    channel->setup->alarmHigh = 100.0;
    channel->setup->alarmDelay = 1.0;
    emit channel->setup->signal_setupChanged();
    QSignalSpy raised(channel.get(), &RunChannel::signal_alarm);

    channel->setData(120.0, g_now);
    g_now += 1000;
    channel->slot_checkWarningsAndAlarms();
    QCOMPARE(raised.size(), 1);
    QVERIFY(channel->alarmState().alarmActive);

    channel->setData(90.0, g_now);
    const RunChannel::AlarmState cleared = channel->alarmState();
    // One sample within the limits resets everything, the timer as well as the active flag; the
    // next excursion has to wait the full delay again.
    QVERIFY(!cleared.alarmActive && !cleared.alarmTimerRunning && !cleared.aboveAlarmHigh);
    QCOMPARE(colorOf(*channel), &theColors.colorInactive);

    // Five times the delay: a timer left over from the first alarm would raise the second one with
    // the very sample of 130.
    g_now += 5000;
    channel->setData(130.0, g_now);
    g_now += 999;
    channel->slot_checkWarningsAndAlarms();
    QCOMPARE(raised.size(), 1);
    g_now += 1;
    channel->slot_checkWarningsAndAlarms();
    QCOMPARE(raised.size(), 2);
}

void TestRunChannel::highAndLowShareOneTimer()
{
    auto channel = makeChannel();
    channel->setup->alarmLow = 0.0;
    channel->setup->alarmHigh = 100.0;
    channel->setup->alarmDelay = 2.0;
    emit channel->setup->signal_setupChanged();
    QSignalSpy raised(channel.get(), &RunChannel::signal_alarm);

    channel->setData(120.0, g_now);
    g_now += 1500;
    // The value jumps from one alarm side to the other 1.5 s into the delay. The timer runs on, so
    // the alarm comes at 2 s; a timer of its own for the low side would end at 3.5 s.
    channel->setData(-50.0, g_now);
    QCOMPARE(raised.size(), 0);
    g_now += 500;
    channel->slot_checkWarningsAndAlarms();
    QCOMPARE(raised.size(), 1);
    // The type follows the side the value is on when the delay ends, not the side that started it.
    QCOMPARE(raised.at(0).at(0).value<AlarmType>(), AlarmType_low);
    QCOMPARE(colorOf(*channel), &theColors.colorAlarmLow);
}

void TestRunChannel::settlingChannelRaisesNothing()
{
    auto channel = makeChannel(Quantity::None, 1.0);
    channel->setup->alarmHigh = 100.0;
    channel->setup->warningHigh = 50.0;
    channel->setData(120.0, g_now);
    emit channel->setup->signal_setupChanged(); // limits in, settling starts
    QSignalSpy raised(channel.get(), &RunChannel::signal_alarm);
    // Ten samples reach 1000 ms, well inside the 3200 ms that a tau of 1 s takes to settle.
    for (int i = 1; i <= 10; ++i) {
        g_now += 100;
        channel->setData(120.0, g_now);
        QVERIFY(std::isnan(channel->getValue()));
    }
    QCOMPARE(raised.size(), 0);
    QCOMPARE(colorOf(*channel), &theColors.colorInactive);
}

void TestRunChannel::texts()
{
    auto channel = makeChannel(Quantity::Speed);
    QCOMPARE(channel->getTimestampString(), QStringLiteral("?"));
    ChannelSetup* setup = channel->setup;
    setup->unit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    setup->decimals = 1;
    setup->autorangeMin = setup->autorangeMax = false;
    setup->rangeMin = 0.0;
    // Ranges and samples are in m/s; this is 27.78 m/s, shown as 100 km/h.
    setup->rangeMax = 100.0 / 3.6;
    emit setup->signal_setupChanged();

    channel->setData(150.0 / 3.6, kStart + 1234);
    QVERIFY(near(channel->getDataTranslated(), 150.0));
    QCOMPARE(channel->getDataTranslatedString(), QStringLiteral("150.0"));
    QCOMPARE(channel->getDataTranslatedWithUnit(), QStringLiteral("150.0km/h"));
    QCOMPARE(channel->getDataTranslatedAndClippedString(), QStringLiteral("100.0") + QChar(0x02C4));
    // No signal is sent here: the clipped text reads the range flag from the setup when asked.
    setup->autorangeMax = true;
    QCOMPARE(channel->getDataTranslatedAndClippedString(), QStringLiteral("150.0"));
    channel->setData(-1.0, kStart + 1300);
    QCOMPARE(channel->getDataTranslatedAndClippedString(), QStringLiteral("0.0") + QChar(0x02C5));
    channel->setData(kNaN, kStart + 1400);
    QCOMPARE(channel->getDataTranslatedAndClippedString(), QStringLiteral("?"));
    QCOMPARE(channel->getTimestampString(),
             QDateTime::fromMSecsSinceEpoch(kStart + 1400).toString(QStringLiteral("hh:mm:ss.zzz")));

    auto mode = makeChannel(Quantity::Enumerated);
    mode->setup->labels = {{3, QStringLiteral("speed")}};
    mode->setData(3.0, kStart);
    QCOMPARE(mode->getDataTranslatedAndClippedString(), QStringLiteral("3 speed"));
    QCOMPARE(mode->getNameWithUnit(), QStringLiteral("Test %1 [Ⓔ]").arg(g_keys));
}

void TestRunChannel::removalAsksOnlyWhenArgumentsUseTheChannel()
{
    RecordingAnswerer answerer;
    auto channel = makeChannel();
    // The result says whether to keep the channel: false lets the removal go on. With no argument
    // using it, no question is shown.
    QCOMPARE(channel->confirmChannelRemoval(), false);
    QCOMPARE(answerer.shown.size(), 0);

    Argument argument;
    argument.setChannel(channel.get(), false);
    answerer.result = QMessageBox::No;
    QCOMPARE(channel->confirmChannelRemoval(), true); // keep it
    answerer.result = QMessageBox::Yes;
    QCOMPARE(channel->confirmChannelRemoval(), false);
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.at(0).title, QStringLiteral("Remove Channel"));
    QVERIFY(answerer.shown.at(0).text.startsWith(QStringLiteral("The channel is used as an argument.")));
}

void TestRunChannel::setupChangesWhileAnotherThreadWrites()
{
    // The run thread writes while the operator edits the setup: the writer only
    // sees whole copies of filter and limits taken under the channel's lock.
    auto channel = makeChannel(Quantity::None, 0.0);
    auto gate = makeChannel(Quantity::Logic);
    gate->setData(1.0, kStart);
    channel->setup->alarmGate->setChannel(gate.get(), false);
    std::atomic<bool> stop {false};
    std::atomic<qint64> written {0};
    QThread* writer = QThread::create([&] {
        qint64 t = kStart;
        while (!stop.load()) {
            ++t;
            channel->setData(double(t % 200), t);
            gate->setData(double(t % 2), t);
            ++written;
        }
    });
    writer->start();
    for (int i = 0; i < 2000; ++i) {
        channel->setup->filter = (i % 3) * 0.01;
        channel->setup->alarmHigh = i % 2 ? 150.0 : kInf;
        channel->setup->warningLow = i % 5;
        emit channel->setup->signal_setupChanged();
        channel->slot_checkWarningsAndAlarms();
        (void)channel->getDataTranslated();
    }
    QTRY_VERIFY(written.load() > 1000);
    // The flag ends the loop and wait() lets the last write finish; only then may the thread
    // object be deleted.
    stop = true;
    writer->wait();
    delete writer;
    // gate is declared after channel and so is destroyed first; the argument has to let go of it
    // before that.
    channel->setup->alarmGate->setNull(false);
    // NaN is allowed, as the last change may have left the channel settling; only an infinite
    // value, such as the limit kInf, would be wrong.
    QVERIFY(!std::isinf(channel->getValue()));
}

void TestRunChannel::idsOnceEverySixteenBitIdIsTaken()
{
    // Channels of their own setups, as an import's are, until no low 16-bit
    // id is left.
    auto plain = [] { return std::make_unique<RunChannel>(0, QString(), 0, QString(), Quantity::None); };
    std::vector<std::unique_ptr<RunChannel>> live;
    std::vector<bool> lowTaken(0x10000, false);
    // Ends by itself: there are 65535 low ids other than 0, so the 65536th channel at the latest
    // shares one.
    for (;;) {
        auto channel = plain();
        const int low = channel->uniqueId & 0xFFFF;
        QVERIFY(low != 0);
        if (lowTaken[size_t(low)]) {
            // The first shared one: the search went once round every low id
            // from where it stood.
            QCOMPARE(channel->uniqueId, live.back()->uniqueId + 0x10001);
            live.push_back(std::move(channel));
            break;
        }
        lowTaken[size_t(low)] = true;
        live.push_back(std::move(channel));
    }
    QVERIFY(live.size() > 0xFFF0);
    // Those after it share ids too, one after another.
    live.push_back(plain());
    // Adding 0x10001 raises the low 16 bits and the high part by one each: after 5 comes 0x10006,
    // then 0x20007.
    QCOMPARE(live.back()->uniqueId, live.at(live.size() - 2)->uniqueId + 0x10001);
    // A low id given back is the next one taken, and then none is free again.
    const int freed = live.at(1000)->uniqueId & 0xFFFF;
    live.erase(live.begin() + 1000);
    live.push_back(plain());
    QCOMPARE(live.back()->uniqueId & 0xFFFF, freed);
    const int taken = live.back()->uniqueId;
    live.push_back(plain());
    // The series goes on from the id just given out, not from the one before the gap was filled.
    QCOMPARE(live.back()->uniqueId, taken + 0x10001);
}

QTEST_MAIN(TestRunChannel)
#include "tst_run_channel.moc"
