// A pull at level power on roller 1 while the run thread keeps an uneven pace
// (a block taken late with the words of several intervals, the sampling tick
// before the block it should follow, two ticks within one millisecond) or the
// link is held for some milliseconds and then catches up (the words wait on
// the gap watch, the rate is held meanwhile). None of that changes what the
// roller did: the power on the wheels written and shown stays the pull's, and
// so does its peak. After a hold-up of seconds the power shown beside the
// speed of now is of the same moment, or unknown until the decoder knows; so
// is the engine speed where its slip is taken from the tractive force.
#include "ActiveProjectSnapshot.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "DynoSettingsSnapshot.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HwInfo.h"
#include "RunChannel.h"
#include "RunThreadFixture.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>

#include <cmath>

namespace {

constexpr double clockHz = 32000000.0;
constexpr double pulsesPerRotation = 36.0; // the input's default
constexpr double omega0 = 60.0;            // rad/s at the start of the pull
constexpr double power = 160000.0;         // W, all through the pull
constexpr double inertia = 50.0;           // kg·m²
constexpr double seconds = 4.0;

struct Word {
    uint32_t value;
    double arrival; // s, when the link received it
};

// The pull's pulses: J ω² / 2 grows by P t, edge k where the shaft has
// turned k / 36 of a rotation; the link takes what the board has every
// millisecond.
QList<Word> pullWords(int linkHeldMs, int perMs)
{
    QList<Word> words;
    const double perPulse = 2.0 * M_PI / pulsesPerRotation;
    int64_t lastTick = 0;
    for (int k = 1;; ++k) {
        const double turned = k * perPulse;
        // ω(t) = sqrt(ω0² + 2Pt/J), θ(t) = J/(3P) (ω³ - ω0³): t of θ.
        const double w = std::cbrt(omega0 * omega0 * omega0 + 3.0 * power / inertia * turned);
        const double t = (w * w - omega0 * omega0) * inertia / (2.0 * power);
        if (t > seconds)
            break;
        const int64_t tick = std::llround(t * clockHz);
        words.append({uint32_t(tick - lastTick), std::ceil(t * 1000.0) / 1000.0 + 0.0003});
        lastTick = tick;
    }
    // Every 230 ms the link is held `linkHeldMs`; then it takes at most
    // `perMs` words a millisecond until it has caught up.
    if (linkHeldMs > 0) {
        double free = 0.0;
        int takenThisMs = 0;
        for (Word& w : words) {
            const int ms = int(std::floor(w.arrival * 1000.0));
            if (ms % 230 < linkHeldMs)
                w.arrival += (linkHeldMs - ms % 230) / 1000.0;
            if (w.arrival < free) {
                w.arrival = free;
                if (++takenThisMs >= perMs) {
                    free += 0.001;
                    takenThisMs = 0;
                }
            } else {
                free = w.arrival;
                takenThisMs = 1;
            }
        }
    }
    return words;
}

// A pull at a constant `alpha` rad/s² from ω0 (θ = ω0 t + α t² / 2, so t
// of edge k closed-form), the link held from `heldFrom` s for `heldFor` s:
// the board keeps only the last `keptFor` s of it, handed over at once when
// the link runs again. It goes on `tail` s after the hold-up.
QList<Word> heldPullWords(double alpha, double heldFrom, double heldFor, double keptFor, double tail)
{
    QList<Word> words;
    const double perPulse = 2.0 * M_PI / pulsesPerRotation;
    int64_t lastTick = 0;
    for (int k = 1;; ++k) {
        const double t = (std::sqrt(omega0 * omega0 + 2.0 * alpha * k * perPulse) - omega0) / alpha;
        if (t > heldFrom + heldFor + tail)
            break;
        const int64_t tick = std::llround(t * clockHz);
        const uint32_t value = uint32_t(tick - lastTick);
        lastTick = tick;
        double arrival = std::ceil(t * 1000.0) / 1000.0 + 0.0003;
        if (t > heldFrom && t <= heldFrom + heldFor) {
            if (t <= heldFrom + heldFor - keptFor)
                continue;
            arrival = heldFrom + heldFor + 0.0003;
        }
        words.append({value, arrival});
    }
    return words;
}

// Hands the run thread, as one block, the words the link had received before
// `until` s (from `next` on), each with its arrival; returns how many.
int deliver(RunThreadFixture& fixture, const QList<Word>& words, qsizetype& next, double until, int64_t startUs)
{
    QList<SpiDynoFrame> frames;
    QList<int64_t> received;
    for (; next < words.size() && words.at(next).arrival < until - 1e-9; ++next) {
        SpiDynoFrame frame{};
        frame.reg = DynoRegister::freq1_frequency;
        frame.value = words.at(next).value;
        frames.append(frame);
        received.append(startUs + std::llround(words.at(next).arrival * 1e6));
    }
    fixture.giveBlock(frames, received);
    return int(frames.size());
}

} // namespace

class TestLivePowerTiming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void powerKeepsThePullsWhateverThePace_data();
    void powerKeepsThePullsWhateverThePace();
    void powerAfterAHoldUpIsOfOneMoment_data();
    void powerAfterAHoldUpIsOfOneMoment();
    void estimatedEngineSpeedAfterLostWords_data();
    void estimatedEngineSpeedAfterLostWords();

private:
    std::unique_ptr<RunThreadFixture> fixture;
};

void TestLivePowerTiming::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3);
    QVERIFY(fixture->start());
    QVERIFY(fixture->setRollerDyno(inertia));
    fixture->feed({});
    QVERIFY(fixture->thread->freqInputProxy(0));
}

void TestLivePowerTiming::cleanupTestCase()
{
    fixture.reset();
}

// Each step of the run thread: a block with the words the link received by
// `blockAt` ms, then a tick at `tickAt` ms, or the tick first.
struct Step {
    int blockAt;
    int tickAt;
    bool tickFirst;
};
Q_DECLARE_METATYPE(QList<Step>)

void TestLivePowerTiming::powerKeepsThePullsWhateverThePace_data()
{
    QTest::addColumn<QList<Step>>("pace");
    QTest::addColumn<double>("displayFilter");
    QTest::addColumn<int>("linkHeldMs");
    QTest::addColumn<int>("perMs");
    const auto paced = [](const std::function<void(int, QList<Step>&)>& each) {
        QList<Step> steps;
        for (int ms = 10; ms <= int(seconds * 1000); ms += 10)
            each(ms, steps);
        return steps;
    };
    const QList<Step> inStep = paced([](int ms, QList<Step>& s) { s.append({ms, ms, false}); });
    // Every 170 ms the thread is held 30 ms: one block brings 40 ms of words.
    const QList<Step> lateBlocks = paced([](int ms, QList<Step>& s) {
        const int phase = ms % 170;
        if (phase >= 10 && phase < 40)
            return;
        s.append({ms, ms, false});
    });
    // Ticks that come 1 ms before the block of their interval, and now and
    // then two in one millisecond.
    const QList<Step> ticksFirst = paced([](int ms, QList<Step>& s) { s.append({ms, ms, (ms / 10) % 3 == 0}); });
    const QList<Step> sameMillisecond = paced([](int ms, QList<Step>& s) {
        s.append({ms, ms, false});
        if ((ms / 10) % 7 == 0)
            s.append({ms, ms, false});
    });
    const QList<Step> lateTicks = paced([](int ms, QList<Step>& s) {
        // The tick 9 ms late, the next one on time.
        s.append({ms, (ms / 10) % 5 == 0 ? ms + 9 : ms, false});
    });
    for (double filter : {0.0, 0.1}) {
        const QByteArray f = filter > 0 ? QByteArray(", shown through 0.1 s") : QByteArray();
        QTest::newRow("in step" + f) << inStep << filter << 0 << 0;
        QTest::newRow("late blocks" + f) << lateBlocks << filter << 0 << 0;
        QTest::newRow("ticks before their block" + f) << ticksFirst << filter << 0 << 0;
        QTest::newRow("two ticks in one ms" + f) << sameMillisecond << filter << 0 << 0;
        QTest::newRow("late ticks" + f) << lateTicks << filter << 0 << 0;
        // The link held, then catching up at twice the words' pace or at once.
        for (int held : {8, 15, 40}) {
            for (int per : {2, 1000}) {
                QTest::newRow(QByteArray("link held ") + QByteArray::number(held) + " ms, " + QByteArray::number(per)
                              + " words a ms" + f)
                    << inStep << filter << held << per;
            }
        }
    }
}

void TestLivePowerTiming::powerKeepsThePullsWhateverThePace()
{
    QFETCH(QList<Step>, pace);
    QFETCH(double, displayFilter);
    QFETCH(int, linkHeldMs);
    QFETCH(int, perMs);
    const QList<Word> words = pullWords(linkHeldMs, perMs);
    QVERIFY(words.size() > 1000);

    RunThread* thread = fixture->thread.get();
    RunChannel* shownPower = theChannels.getChannel(ChannelId_dynoOnWheelsPower, 0);
    QVERIFY(shownPower);
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t startUs = 1000 * startMs;
    double highestWritten = 0.0, lowestWritten = 1e300, highestShown = 0.0;
    QString worstAt;
    shownPower->setup->filter = displayFilter;
    shownPower->slot_setupChanged();
    fixture->inRunThread([&] {
        fixture->freshRollerInput(startMs);

        qsizetype next = 0;
        for (const Step& step : pace) {
            if (step.tickFirst)
                thread->sampleFreqData(startMs + step.tickAt - 1);
            deliver(*fixture, words, next, step.blockAt / 1000.0, startUs);
            if (!step.tickFirst)
                thread->sampleFreqData(startMs + step.tickAt);
            if (step.blockAt < 1500)
                continue;
            const double written = shownPower->getLastSample();
            const double shown = shownPower->getValue();
            if (std::isfinite(written)) {
                if (written > highestWritten)
                    worstAt = QString::number(step.blockAt);
                highestWritten = std::max(highestWritten, written);
                lowestWritten = std::min(lowestWritten, written);
            }
            if (std::isfinite(shown))
                highestShown = std::max(highestShown, shown);
        }
    });
    const double peak = fixture->channel(ChannelId_dynoOnWheelsPowerMax);
    qInfo() << "written" << lowestWritten / power - 1.0 << ".." << highestWritten / power - 1.0 << "at" << worstAt
            << "shown up to" << highestShown / power - 1.0 << "peak" << peak / power - 1.0;
    QVERIFY2(highestWritten <= 1.003 * power && lowestWritten >= 0.997 * power,
             qPrintable(QStringLiteral("written %1 .. %2 W").arg(lowestWritten).arg(highestWritten)));
    QVERIFY2(std::abs(peak / power - 1.0) <= 0.003, qPrintable(QStringLiteral("peak %1 W").arg(peak)));
}

void TestLivePowerTiming::powerAfterAHoldUpIsOfOneMoment_data()
{
    QTest::addColumn<double>("heldFor");
    QTest::addColumn<double>("keptFor");
    // The board keeps what it measured while the link was held, or only its
    // last 0.2 s (the rest never reaches the program).
    QTest::newRow("2.5 s held, every word kept") << 2.5 << 2.5;
    QTest::newRow("2.5 s held, the last 0.2 s kept") << 2.5 << 0.2;
    QTest::newRow("0.3 s held, the last 0.2 s kept") << 0.3 << 0.2;
}

void TestLivePowerTiming::powerAfterAHoldUpIsOfOneMoment()
{
    // A pull at a constant 15 rad/s² from 60 rad/s: the power on the wheels
    // is J α ω, rising with the speed. Where the power is known it is that of
    // the speed written beside it, delayed no more than the change rate's
    // filter delays it (and the gap watch's short waits): never the power of
    // a moment before a hold-up beside the speed after it.
    QFETCH(double, heldFor);
    QFETCH(double, keptFor);
    constexpr double alpha = 15.0;
    constexpr double heldFrom = 2.0;
    const QList<Word> words = heldPullWords(alpha, heldFrom, heldFor, keptFor, 2.5);

    RunThread* thread = fixture->thread.get();
    RunChannel* wheelPower = theChannels.getChannel(ChannelId_dynoOnWheelsPower, 0);
    RunChannel* speed = theChannels.getChannel(ChannelId_rollerRotationalSpeed, 0);
    wheelPower->setup->filter = 0.0;
    wheelPower->slot_setupChanged();
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t startUs = 1000 * startMs;
    QStringList off;
    int known = 0, knownAfter = 0;
    fixture->inRunThread([&] {
        DigitalFreqInputFrameProxy* proxy = fixture->freshRollerInput(startMs);
        // How far the power's speed may trail the speed written: the change
        // rate's 7 stages, and 0.1 s of waiting on words late by a bridge.
        const double trail = (proxy->rateChannel->settlingTime - 0.2) * 7.0 / 3.0 + 0.1;
        qsizetype next = 0;
        for (int block = 1; next < words.size(); ++block) {
            const double until = 0.01 * block;
            const int delivered = deliver(*fixture, words, next, until, startUs);
            thread->sampleFreqData(startMs + 10 * block);
            const double p = wheelPower->getLastSample();
            const double w = speed->getLastSample();
            if (until < 1.0 || delivered == 0 || !std::isfinite(p))
                continue;
            ++known;
            knownAfter += until > heldFrom + heldFor + 1.5 ? 1 : 0;
            const double highest = inertia * alpha * w * 1.01;
            const double lowest = inertia * alpha * (w - alpha * trail) * 0.99;
            if ((p > highest || p < lowest) && off.size() < 10)
                off.append(QStringLiteral("%1 W at %2 s beside %3 rad/s").arg(p).arg(until).arg(w));
        }
    });
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
    QVERIFY(known > 100);
    QVERIFY(knownAfter > 50);
}

void TestLivePowerTiming::estimatedEngineSpeedAfterLostWords_data()
{
    QTest::addColumn<double>("heldFor");
    QTest::addColumn<double>("keptFor");
    QTest::newRow("0.5 s lost") << 0.5 << 0.0;
    QTest::newRow("0.5 s held, the last 0.2 s kept") << 0.5 << 0.2;
    QTest::newRow("0.08 s lost") << 0.08 << 0.0;
    QTest::newRow("0.04 s lost, bridged") << 0.04 << 0.0;
}

void TestLivePowerTiming::estimatedEngineSpeedAfterLostWords()
{
    // With the slip estimated, the engine speed is the wheels' stretched by
    // a slip taken from the tractive force, so from the roller's
    // acceleration: known beside a force of its own time, never beside one
    // that is unknown after lost words (the recalculation leaves it unknown
    // there alike), and known again once the rate is.
    QFETCH(double, heldFor);
    QFETCH(double, keptFor);
    constexpr double alpha = 15.0;
    constexpr double heldFrom = 2.0;
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->estimateSlip();
    const auto restore = qScopeGuard([this] {
        theActiveProjectSnapshot.clear();
        fixture->setSetting(DynoSettingId_engineSpeedRatio, 0, 1.0);
    });
    fixture->feed({});
    const QList<Word> words = heldPullWords(alpha, heldFrom, heldFor, keptFor, 2.0);
    RunThread* thread = fixture->thread.get();
    const RunChannel* engine = theChannels.getChannel(ChannelId_engineSpeed, 0);
    const RunChannel* force = theChannels.getChannel(ChannelId_dynoTractiveForce, 0);
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t startUs = 1000 * startMs;
    QStringList apart;
    int unknown = 0;
    bool knownAtTheEnd = false;
    fixture->inRunThread([&] {
        fixture->freshRollerInput(startMs);
        qsizetype next = 0;
        for (int block = 1; next < words.size(); ++block) {
            const double until = 0.01 * block;
            deliver(*fixture, words, next, until, startUs);
            thread->sampleFreqData(startMs + 10 * block);
            if (until < 1.5)
                continue;
            const bool engineKnown = std::isfinite(engine->getLastSample());
            if (engineKnown != std::isfinite(force->getLastSample()) && apart.size() < 10)
                apart.append(QString::number(until));
            unknown += engineKnown ? 0 : 1;
            knownAtTheEnd = engineKnown;
        }
    });
    QVERIFY2(apart.isEmpty(), qPrintable(QStringLiteral("engine speed and force apart at ") + apart.join(' ')));
    // A loss too long to bridge leaves both unknown for a while; the
    // bridged one not at all.
    QCOMPARE(unknown > 0, heldFor - keptFor > 0.05);
    QVERIFY(knownAtTheEnd);
}

QTEST_MAIN(TestLivePowerTiming)
#include "tst_live_power_timing.moc"
