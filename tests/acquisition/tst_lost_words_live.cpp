// Roller 1's words in a pull, fed to the run thread as the link delivers
// them, each with the time the link received it: in step, held for a while
// and then all at once, or with half a second of them lost before the held
// ones (a stalled link whose board kept only its last words), or with a few
// milliseconds of them lost, or held back before a loss (a board whose
// transmit buffer filled). The roller's
// acceleration must never take the speed gained across lost words as its
// own: where it is shown it is the pull's, and the peak of the power on the
// wheels stays the pull's. The roller's speed moves with every block that
// brings words, also while the decoder waits to know whether words before
// them were lost: a closed loop on it must not see it stand. Before that,
// the gap watch alone on a steady input: several losses and held words
// within one wait, each loss found with its own length and put before the
// word it came before.
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "DynoSettingId.h"
#include "DynoSettingsSnapshot.h"
#include "FreqInputMode.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HwInfo.h"
#include "LossPlace.h"
#include "RunChannel.h"
#include "RunThreadFixture.h"
#include "WordGapWatch.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace {

constexpr double clockHz = 32000000.0;
constexpr double pulsesPerRotation = 36.0; // the input's default
constexpr double omega0 = 60.0;            // rad/s at the start of the pull
constexpr double alpha = 15.0;             // rad/s²
constexpr double inertia = 10.0;           // kg·m²
constexpr double seconds = 4.0;

double written(ChannelId id, int index = 0)
{
    const RunChannel* c = theChannels.getChannel(id, index);
    return c ? c->getLastSample() : std::nan("");
}

struct Word {
    uint32_t value;
    double end;      // s, when its period ended
    double arrival;  // s, when the link received it
};

// The pull's pulses: edge k where the shaft has turned k / 36 of a rotation.
// `dropOutAt` (s; negative: none): the first word after it is replaced by a
// quarter-second period, as a corrupted frame brings it, in a word's time.
// `lateBeforeLoss` (s): the last word before the lost ones comes this much
// later than its transfer. `heldFirst`: the words held are the `heldFor` s
// before the lost ones (a board whose transmit buffer filled keeps what it
// measured first), not those after.
QList<Word> pullWords(double lostFrom, double lostFor, double heldFor, double dropOutAt, double lateBeforeLoss,
                      bool heldFirst = false)
{
    QList<Word> words;
    const double perPulse = 2.0 * M_PI / pulsesPerRotation;
    const double heldUntil = lostFrom + lostFor + heldFor;
    const double heldFrom = heldFirst ? lostFrom - heldFor : lostFrom;
    int64_t lastTick = 0;
    for (int k = 1;; ++k) {
        const double t = (std::sqrt(omega0 * omega0 + 2.0 * alpha * k * perPulse) - omega0) / alpha;
        if (t > seconds)
            break;
        const int64_t tick = std::llround(t * clockHz);
        const uint32_t value = uint32_t(tick - lastTick);
        lastTick = tick;
        if (t > lostFrom && t <= lostFrom + lostFor) {
            if (!words.isEmpty() && words.last().end <= lostFrom)
                words.last().arrival += std::exchange(lateBeforeLoss, 0.0);
            continue;
        }
        // A transfer every millisecond takes what the board has.
        double arrival = std::ceil(t * 1000.0) / 1000.0 + 0.0003;
        if (heldFirst && t > heldFrom && t <= lostFrom)
            arrival = lostFrom + lostFor + 0.0003;
        else if (!heldFirst && t > lostFrom && t <= heldUntil)
            arrival = heldUntil + 0.0003;
        const bool dropOut = dropOutAt >= 0.0 && t > dropOutAt;
        if (dropOut)
            dropOutAt = -1.0;
        words.append({dropOut ? 0x00800000u : value, t, arrival});
    }
    return words;
}

// The words from `next` on that the link received before `until` (s after
// `startUs`), word k a frame of `registerOf(k)`, given to the run thread as
// one block. Returns how many.
int giveBlock(RunThreadFixture& fixture, const QList<Word>& words, qsizetype& next, double until, int64_t startUs,
              const std::function<DynoRegister(qsizetype)>& registerOf)
{
    QList<SpiDynoFrame> frames;
    QList<int64_t> received;
    for (; next < words.size() && words.at(next).arrival < until; ++next) {
        SpiDynoFrame frame{};
        frame.reg = registerOf(next);
        frame.value = words.at(next).value;
        frames.append(frame);
        received.append(startUs + std::llround(words.at(next).arrival * 1e6));
    }
    fixture.giveBlock(frames, received);
    return int(frames.size());
}

// What the link did to words `from` to `to` of a steady 1 kHz input.
struct LinkFault {
    int from;
    int to;
    // Never delivered; else held and delivered all at once, `delay` s after
    // the last of them ended.
    bool lost;
    double delay;
};

// A loss the gap watch found: its length and the word it goes before.
struct FoundLoss {
    double seconds;
    int before;
};

// The words of a shaft turning `ratio` times the roller's in the pull, with
// `pulsesPerRotation` edges a turn, each edge off its tooth by a seeded
// scatter of `scatter` of a period (the words from edge to edge add up
// whatever the scatter). A busy board's pause: the words of the `heldFor` s
// before `lostFrom` are held and come with those after the loss, the
// `lostFor` s from `lostFrom` on never come; the rest come with the next
// transfer (every millisecond).
QList<Word> shaftWords(double ratio, double scatter, double lostFrom, double lostFor, double heldFor, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Word> words;
    const double perPulse = 2.0 * M_PI / pulsesPerRotation / ratio;
    int64_t lastTick = 0;
    for (int k = 1;; ++k) {
        const double exact = (std::sqrt(omega0 * omega0 + 2.0 * alpha * k * perPulse) - omega0) / alpha;
        if (exact > seconds)
            break;
        const double period = perPulse / (omega0 + alpha * exact);
        const double t = exact + scatter * period * (random.bounded(2.0) - 1.0);
        const int64_t tick = std::llround(t * clockHz);
        const uint32_t value = uint32_t(tick - lastTick);
        lastTick = tick;
        if (t > lostFrom && t <= lostFrom + lostFor)
            continue;
        const bool held = t > lostFrom - heldFor && t <= lostFrom;
        words.append({value, t, held ? lostFrom + lostFor + 0.0003 : std::ceil(t * 1000.0) / 1000.0 + 0.0003});
    }
    return words;
}

} // namespace

Q_DECLARE_METATYPE(QList<LinkFault>)
Q_DECLARE_METATYPE(QList<FoundLoss>)

class TestLostWordsLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lossesWithinOneWait_data();
    void lossesWithinOneWait();
    void accelerationAcrossLostWords_data();
    void accelerationAcrossLostWords();
    void lossPlacedBySpeed_data();
    void lossPlacedBySpeed();
    void lossPlacedByEveryInput_data();
    void lossPlacedByEveryInput();

private:
    std::unique_ptr<RunThreadFixture> fixture;
};

void TestLostWordsLive::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3);
    QVERIFY(fixture->start());
    QVERIFY(fixture->setRollerDyno(inertia));
    fixture->feed({}); // a block: the thread takes the settings
    QVERIFY(fixture->thread->freqInputProxy(0));
}

void TestLostWordsLive::cleanupTestCase()
{
    fixture.reset();
}

void TestLostWordsLive::lossesWithinOneWait_data()
{
    QTest::addColumn<QList<LinkFault>>("faults");
    QTest::addColumn<QList<FoundLoss>>("expected");
    // The word by which the watch must know: the lag has not fallen for
    // its steady time (30 words, and one for the sum's rounding) since the
    // last rise or catching up.
    QTest::addColumn<int>("decidedBy");
    // A late word whose lag no later word comes back below reads as time
    // lost before it: nothing after it tells the two apart. The loss after
    // it is its own, before the first word that followed it.
    QTest::newRow("a word 1.9 ms late, then 0.5 s lost")
        << QList<LinkFault>{{1000, 1000, false, 0.0019}, {1001, 1500, true, 0.0}}
        << QList<FoundLoss>{{0.0019, 1000}, {0.4981, 1501}} << 1532;
    QTest::newRow("two losses in one wait") << QList<LinkFault>{{1000, 1019, true, 0.0}, {1030, 1129, true, 0.0}}
                                            << QList<FoundLoss>{{0.02, 1020}, {0.1, 1130}} << 1161;
    QTest::newRow("a held burst, then a loss")
        << QList<LinkFault>{{1000, 1049, false, 0.0015}, {1050, 1549, true, 0.0}}
        << QList<FoundLoss>{{0.0015, 1000}, {0.4985, 1550}} << 1581;
    QTest::newRow("a loss, then a held burst") << QList<LinkFault>{{1000, 1499, true, 0.0}, {1500, 1599, false, 0.0}}
                                               << QList<FoundLoss>{{0.5, 1500}} << 1630;
    // The burst's first words rise above the loss's lag and fall back as
    // it catches up: no time is missing before them.
    QTest::newRow("a burst held within a loss's wait")
        << QList<LinkFault>{{1000, 1019, true, 0.0}, {1025, 1034, false, 0.0}} << QList<FoundLoss>{{0.02, 1020}}
        << 1051;
    // Single words the link holds a little (its jitter) neither add a loss
    // nor keep the watch from knowing.
    QList<LinkFault> jitter{{1000, 1019, true, 0.0}};
    for (int k = 0; k < 100; ++k)
        jitter.append({1025 + 10 * k, 1025 + 10 * k, false, 0.0015});
    QTest::newRow("a loss, then the link's jitter") << jitter << QList<FoundLoss>{{0.02, 1020}} << 1051;
    QTest::newRow("a held burst alone") << QList<LinkFault>{{1000, 1099, false, 0.0}} << QList<FoundLoss>{} << 1099;
    // More rises than the watch keeps apart: the last two it kept become
    // one, so no lost time goes missing, only its place is coarser.
    QList<LinkFault> nine;
    for (int k = 0; k < 9; ++k)
        nine.append({1000 + 5 * k, 1001 + 5 * k, true, 0.0});
    QTest::newRow("nine losses in one wait")
        << nine
        << QList<FoundLoss>{{0.002, 1002}, {0.002, 1007}, {0.002, 1012}, {0.002, 1017},
                            {0.002, 1022}, {0.002, 1027}, {0.004, 1032}, {0.002, 1042}}
        << 1073;
}

void TestLostWordsLive::lossesWithinOneWait()
{
    QFETCH(QList<LinkFault>, faults);
    QFETCH(QList<FoundLoss>, expected);
    QFETCH(int, decidedBy);
    constexpr double period = 0.001;
    constexpr double inStepLag = 0.0003;
    WordGapWatch watch;
    QList<FoundLoss> found;
    // The first verdict and the word it came with.
    WordGapWatch::Verdict decided = WordGapWatch::Verdict::inStep;
    int decidedAt = -1;
    // The words given since the wait began: a loss goes before one of them.
    QList<int> inWait;
    for (int i = 0; i < 3000; ++i) {
        double arrival = (i + 1) * period + inStepLag;
        bool lost = false;
        for (const LinkFault& fault : faults) {
            if (i < fault.from || i > fault.to)
                continue;
            lost = fault.lost;
            arrival = (fault.to + 1) * period + inStepLag + fault.delay;
        }
        if (lost)
            continue;
        const bool wasWaiting = watch.waiting();
        const WordGapWatch::Verdict verdict = watch.word(period, std::llround(arrival * 1e6));
        if (!wasWaiting)
            inWait.clear();
        if (wasWaiting || watch.waiting())
            inWait.append(i);
        if (decidedAt < 0 && (verdict == WordGapWatch::Verdict::caughtUp || verdict == WordGapWatch::Verdict::lost)) {
            decided = verdict;
            decidedAt = i;
        }
        if (verdict != WordGapWatch::Verdict::lost)
            continue;
        for (int k = 0; k < watch.lossCount(); ++k)
            found.append({watch.lostSeconds(k), inWait.value(watch.lostBeforeWord(k), -1)});
    }
    QVERIFY(!watch.waiting());

    const auto text = [](const QList<FoundLoss>& losses) {
        QStringList items;
        double total = 0.0;
        for (const FoundLoss& loss : losses) {
            items.append(QStringLiteral("%1 s before word %2").arg(loss.seconds, 0, 'f', 4).arg(loss.before));
            total += loss.seconds;
        }
        return QStringLiteral("%1 s in all: %2").arg(total, 0, 'f', 4).arg(items.join(QStringLiteral(", ")));
    };
    const QString message = QStringLiteral("found %1; lost %2").arg(text(found), text(expected));
    QVERIFY2(found.size() == expected.size(), qPrintable(message));
    for (int k = 0; k < found.size(); ++k) {
        QVERIFY2(std::abs(found.at(k).seconds - expected.at(k).seconds) < 2e-6, qPrintable(message));
        QVERIFY2(found.at(k).before == expected.at(k).before, qPrintable(message));
    }
    // Held words that caught up are told as such, and only they.
    QVERIFY(decided == (expected.isEmpty() ? WordGapWatch::Verdict::caughtUp : WordGapWatch::Verdict::lost));
    QVERIFY2(decidedAt >= 0 && decidedAt <= decidedBy, qPrintable(QStringLiteral("known at word %1").arg(decidedAt)));
}

void TestLostWordsLive::accelerationAcrossLostWords_data()
{
    QTest::addColumn<double>("lostFor");
    QTest::addColumn<double>("heldFor");
    // After the words come in step again (s, before them if negative; -1:
    // none).
    QTest::addColumn<double>("dropOutAfter");
    QTest::addColumn<double>("lateBeforeLoss");
    QTest::addColumn<bool>("heldFirst");
    QTest::newRow("in step") << 0.0 << 0.0 << -1.0 << 0.0 << false;
    QTest::newRow("0.7 s held, none lost") << 0.0 << 0.7 << -1.0 << 0.0 << false;
    QTest::newRow("0.5 s lost, 0.2 s held") << 0.5 << 0.2 << -1.0 << 0.0 << false;
    QTest::newRow("0.05 s lost, 0.1 s held") << 0.05 << 0.1 << -1.0 << 0.0 << false;
    // A busy board's few lost milliseconds: bridged, the acceleration is
    // the pull's throughout.
    QTest::newRow("6.5 ms lost") << 0.0065 << 0.0 << -1.0 << 0.0 << false;
    QTest::newRow("12.8 ms lost, 0.2 s held") << 0.0128 << 0.2 << -1.0 << 0.0 << false;
    QTest::newRow("14.6 ms lost") << 0.0146 << 0.0 << -1.0 << 0.0 << false;
    QTest::newRow("19.6 ms lost, 0.1 s held") << 0.0196 << 0.1 << -1.0 << 0.0 << false;
    QTest::newRow("0.2 s lost") << 0.2 << 0.0 << -1.0 << 0.0 << false;
    // The drop-out word comes while the decoder still waits to know whether
    // words were lost: the lag falls by its period, which is no catching up.
    QTest::newRow("0.2 s lost, then a drop-out") << 0.2 << 0.0 << 0.01 << 0.0 << false;
    // A corrupted word that claims a quarter second came in a word's time:
    // it takes a word's time, as the recalculation gives it, and nothing is
    // unknown (taken as claimed, the time a straight line cannot bridge).
    QTest::newRow("a drop-out word in a word's time") << 0.0 << 0.0 << 0.5 << 0.0 << false;
    // The same while the decoder waits to know whether words were lost
    // after words held back (a busy board's pause): their lag falls to
    // where it stays, the drop-out word's far below it.
    QTest::newRow("a drop-out word after 20 ms lost after 0.1 s held") << 0.02 << 0.1 << -0.09 << 0.0 << true;
    // The late word starts the wait; the loss after it is no smaller for it.
    QTest::newRow("a word 1.9 ms late, then 0.5 s lost") << 0.5 << 0.0 << -1.0 << 0.0019 << false;
    // The words held come before the lost ones (a busy board's pause: its
    // buffer keeps what it measured first): their lags are those of words
    // held after a loss, and the speed shows where among them it was.
    QTest::newRow("30 ms lost after 0.17 s held") << 0.03 << 0.17 << -1.0 << 0.0 << true;
    QTest::newRow("15 ms lost after 0.2 s held") << 0.015 << 0.2 << -1.0 << 0.0 << true;
}

void TestLostWordsLive::accelerationAcrossLostWords()
{
    QFETCH(double, lostFor);
    QFETCH(double, heldFor);
    QFETCH(double, dropOutAfter);
    QFETCH(double, lateBeforeLoss);
    QFETCH(bool, heldFirst);
    constexpr double lostFrom = 1.8;
    const QList<Word> words = pullWords(lostFrom, lostFor, heldFor,
                                        dropOutAfter == -1.0 ? -1.0 : lostFrom + lostFor + heldFor + dropOutAfter,
                                        lateBeforeLoss, heldFirst);
    QVERIFY(words.size() > 1000);
    const double omegaEnd = omega0 + alpha * words.last().end;

    RunThread* thread = fixture->thread.get();
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t startUs = 1000 * startMs;
    int finite = 0;
    int invalid = 0;
    int lateFinite = 0;
    double worst = 0.0;
    // Blocks that brought words after which the roller's speed stood.
    int stood = 0;
    double lastSpeed = std::nan("");
    fixture->inRunThread([&] {
        fixture->freshRollerInput(startMs);

        // The words in blocks of 10 ms of the link's time, sampled after each.
        qsizetype next = 0;
        for (int block = 1; next < words.size(); ++block) {
            const double until = 0.01 * block;
            const int given =
                giveBlock(*fixture, words, next, until, startUs, [](qsizetype) { return DynoRegister::freq1_frequency; });
            const qint64 now = startMs + 10 * block;
            thread->sampleFreqData(now);
            const double a = written(ChannelId_rollerRotationalAcceleration);
            const double speed = written(ChannelId_rollerRotationalSpeed);
            if (until >= 1.0 && given > 0 && !(std::isfinite(speed) && speed != lastSpeed))
                ++stood;
            lastSpeed = speed;
            if (until < 1.0)
                continue;
            if (std::isfinite(a)) {
                ++finite;
                worst = std::max(worst, std::abs(a / alpha - 1.0));
                if (until > seconds - 0.5)
                    ++lateFinite;
            } else {
                ++invalid;
            }
        }
    });
    const double peak = written(ChannelId_dynoOnWheelsPowerMax);

    // Where the acceleration is shown it is the pull's; it is shown again
    // well before the end.
    QVERIFY2(worst < 0.03, qPrintable(QStringLiteral("acceleration off by %1 %").arg(100.0 * worst)));
    QVERIFY(finite > 100);
    QCOMPARE(stood, 0);
    QVERIFY(lateFinite > 20);
    // Words only held, or lost for no longer than a straight line bridges:
    // nothing to start again, also beside words held whose lag shows no
    // place of the loss among them (their speed does). Lost for longer, the
    // acceleration is unknown for a while.
    if (lostFor < 0.04)
        QCOMPARE(invalid, 0);
    else if (lostFor > 0.06)
        QVERIFY(invalid > 0);
    // The peak is the pull's, at its end.
    QVERIFY2(peak <= 1.03 * inertia * alpha * omegaEnd && peak >= 0.9 * inertia * alpha * omegaEnd,
             qPrintable(QStringLiteral("peak %1 W, pull's %2 W").arg(peak).arg(inertia * alpha * omegaEnd)));
}

// A roller's words at 100 rad/s (36 a rotation, about 570 Hz) over 0.35 s,
// each period off by a seeded scatter; `lost` s of them went missing 0.2 s
// in, and the words from 50 ms in are those the loss may have come before.
// Where the roller gains clearly more over the lost time than its words
// scatter, the loss is placed at the first word after it (within a few
// milliseconds); where it gains too little (or nothing) to show, no one
// place, but a range of them that holds its own.
void TestLostWordsLive::lossPlacedBySpeed_data()
{
    QTest::addColumn<double>("acceleration"); // rad/s²
    QTest::addColumn<double>("lost");         // s
    QTest::addColumn<double>("scatter");      // of each period, relative
    QTest::addColumn<bool>("placed");
    QTest::newRow("15 ms at 20 rad/s², no scatter") << 20.0 << 0.015 << 0.0 << true;
    QTest::newRow("15 ms at 20 rad/s², scatter 0.05 %") << 20.0 << 0.015 << 0.0005 << true;
    QTest::newRow("40 ms at 5 rad/s², scatter 0.05 %") << 5.0 << 0.04 << 0.0005 << true;
    QTest::newRow("60 ms at 20 rad/s², scatter 0.05 %") << 20.0 << 0.06 << 0.0005 << true;
    QTest::newRow("3 ms at 1 rad/s², scatter 0.2 %") << 1.0 << 0.003 << 0.002 << false;
    QTest::newRow("12 ms at 12 rad/s², scatter 0.2 %") << 12.0 << 0.012 << 0.002 << false;
    QTest::newRow("20 ms at a steady speed") << 0.0 << 0.02 << 0.0 << false;
}

void TestLostWordsLive::lossPlacedBySpeed()
{
    QFETCH(double, acceleration);
    QFETCH(double, lost);
    QFETCH(double, scatter);
    QFETCH(bool, placed);
    QRandomGenerator random(127);
    const double perPulse = 2.0 * M_PI / pulsesPerRotation;
    QList<double> frequency;
    QList<double> seconds;
    std::ptrdiff_t first = -1;
    std::ptrdiff_t after = -1;
    std::ptrdiff_t last = -1;
    for (double t = 0.0; t < 0.35;) {
        const double period = perPulse / (100.0 + acceleration * t) * (1.0 + scatter * random.bounded(2.0) - scatter);
        t += period;
        if (t > 0.2 && t <= 0.2 + lost)
            continue;
        if (t > 0.05 && first < 0)
            first = frequency.size();
        if (t > 0.2 + lost && after < 0)
            after = frequency.size();
        if (t <= 0.2 + lost + 0.03)
            last = frequency.size();
        frequency.append(1.0 / period);
        seconds.append(period);
    }
    const LossPlace::Place place =
        LossPlace::find(frequency.constData(), seconds.constData(), frequency.size(), first, last, lost);
    QCOMPARE(place.placed(), placed);
    QVERIFY(place.at >= first && place.at <= last);
    // Placed or not, the places it may have come before hold its own.
    QVERIFY2(place.earliest <= after && after <= place.latest,
             qPrintable(QStringLiteral("word %1 outside %2..%3").arg(after).arg(place.earliest).arg(place.latest)));
    if (!placed)
        return;
    double apart = 0.0;
    for (std::ptrdiff_t i = std::min(place.at, after); i < std::max(place.at, after); ++i)
        apart += seconds.at(i);
    QVERIFY2(apart <= LossPlace::placeTolerance, qPrintable(QStringLiteral("%1 s from its place").arg(apart)));
}

// A busy board's pause loses the same frames of every input: 25 ms after
// 0.17 s of words held. The roller's words scatter too much for its speed
// to place the loss near enough to bridge it; the engine's input, in gear at
// 2.5 times the roller's speed with teeth ten times as true, places it to a
// few milliseconds, and the roller's loss lies where both allow: bridged,
// its acceleration known throughout and the pull's. A loss of the engine's
// words elsewhere (an earlier stall of the same length) narrows nothing.
void TestLostWordsLive::lossPlacedByEveryInput_data()
{
    QTest::addColumn<bool>("engine");
    QTest::addColumn<double>("engineLostFrom"); // s
    QTest::addColumn<bool>("bridged");
    // The engine's input counting pulses: a word a millisecond, its rate as
    // a float, which places no loss in the recalculation, nor live.
    QTest::addColumn<bool>("counted");
    QTest::newRow("the roller alone") << false << 1.8 << false << false;
    QTest::newRow("the roller and the engine") << true << 1.8 << true << false;
    QTest::newRow("the engine's words lost 0.3 s earlier") << true << 1.5 << false << false;
    QTest::newRow("the engine counting pulses") << true << 1.8 << false << true;
}

void TestLostWordsLive::lossPlacedByEveryInput()
{
    QFETCH(bool, engine);
    QFETCH(double, engineLostFrom);
    QFETCH(bool, bridged);
    QFETCH(bool, counted);
    constexpr double lostFrom = 1.8;
    constexpr double lostFor = 0.025;
    constexpr double heldFor = 0.17;
    constexpr double engineRatio = 2.54;
    struct Framed {
        Word word;
        DynoRegister reg;
    };
    QList<Framed> framed;
    for (const Word& word : shaftWords(1.0, 0.005, lostFrom, lostFor, heldFor, 1))
        framed.append({word, DynoRegister::freq1_frequency});
    if (engine && !counted) {
        for (const Word& word : shaftWords(engineRatio, 0.0005, engineLostFrom, lostFor, heldFor, 2))
            framed.append({word, DynoRegister::freq3_frequency});
    }
    if (counted) {
        // A word a millisecond: the engine's pulse rate as a float, as exact
        // as a float holds it.
        const double perPulse = 2.0 * M_PI / pulsesPerRotation / engineRatio;
        for (int k = 1; k * 0.001 <= seconds; ++k) {
            const double t = k * 0.001;
            if (t > engineLostFrom && t <= engineLostFrom + lostFor)
                continue;
            const float f = float((omega0 + alpha * (t - 0.0005)) / perPulse);
            uint32_t value = 0;
            std::memcpy(&value, &f, sizeof value);
            const bool held = t > engineLostFrom - heldFor && t <= engineLostFrom;
            framed.append({{value, t, held ? engineLostFrom + lostFor + 0.0003 : t + 0.0003},
                           DynoRegister::freq3_frequency});
        }
    }
    const auto engineMode = [this](FreqInputMode mode) {
        fixture->setSetting(DynoSettingId_freqInputMode, 2, int(mode));
        const bool taken = QTest::qWaitFor(
            [mode] {
                const std::shared_ptr<const DynoSettingValues> published = theDynoSettingsSnapshot.current();
                return published && published->freqInputs[2].mode == mode;
            },
            60000);
        // A block: the run thread takes the settings.
        fixture->feed({});
        return taken;
    };
    QVERIFY(engineMode(counted ? FreqInputMode::pulseCount : FreqInputMode::pulseCapture));
    const auto captureAgain = qScopeGuard([&engineMode] { engineMode(FreqInputMode::pulseCapture); });
    // As the link delivers them: by transfer, each input's in its order.
    std::stable_sort(framed.begin(), framed.end(), [](const Framed& a, const Framed& b) {
        return a.word.arrival < b.word.arrival || (a.word.arrival == b.word.arrival && a.word.end < b.word.end);
    });
    QList<Word> words;
    QList<DynoRegister> registers;
    for (const Framed& f : std::as_const(framed)) {
        words.append(f.word);
        registers.append(f.reg);
    }

    RunThread* thread = fixture->thread.get();
    QVERIFY(thread->engineSpeedDecoder());
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t startUs = 1000 * startMs;
    int invalid = 0;
    int finite = 0;
    double worst = 0.0;
    int engineUnknown = 0;
    fixture->inRunThread([&] {
        fixture->freshRollerInput(startMs);
        thread->engineSpeedDecoder()->reset();
        qsizetype next = 0;
        for (int block = 1; next < words.size(); ++block) {
            const double until = 0.01 * block;
            giveBlock(*fixture, words, next, until, startUs, [&](qsizetype k) { return registers.at(k); });
            thread->sampleFreqData(startMs + 10 * block);
            if (until < 1.0)
                continue;
            const double a = written(ChannelId_rollerRotationalAcceleration);
            if (std::isfinite(a)) {
                ++finite;
                worst = std::max(worst, std::abs(a / alpha - 1.0));
            } else {
                ++invalid;
            }
            if (!std::isfinite(thread->engineSpeedDecoder()->rateChannel->rawOutput()))
                ++engineUnknown;
        }
    });
    QVERIFY(finite > 100);
    QVERIFY2(worst < 0.1, qPrintable(QStringLiteral("acceleration off by %1 %").arg(100.0 * worst)));
    if (bridged)
        QCOMPARE(invalid, 0);
    else
        QVERIFY2(invalid > 0, "the roller's loss was bridged where no other input placed it");
    // The engine's own loss: its captured words place it near enough to
    // bridge; counted pulses place none, and its rate starts again there.
    if (engine)
        QVERIFY2((engineUnknown > 0) == counted, qPrintable(QStringLiteral("%1 polls unknown").arg(engineUnknown)));
}

QTEST_MAIN(TestLostWordsLive)
#include "tst_lost_words_live.moc"
