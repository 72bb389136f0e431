// The frequency decoders on the 1 ms path: a roller's and the engine input's
// words of a pull (1 kHz rising by 200 Hz/s, 36 pulses a turn), each with the
// time the link received it, through DigitalFreqInputFrameProxy and
// EngineSpeedFrameProxy as the run thread feeds them. Every 2,000th word is
// a corrupted period (a drop-out of a quarter second, a spike of 20 kHz), and
// every 3,000 words the link loses 12 ms of them, so the judgement of
// periods, the wait for the gap watch's verdict and the bridging run too.
// Printed: the time per word and what a 1 ms link tick costs at the capture
// range's top (15 kHz) on all six inputs, as a share of the tick; and how
// many allocations the decoders made while timed (the path must make none).
// There is no outside reference for this code: the figure is the tick's
// share. Figures only; nothing passes or fails.
#include "DigitalFreqInputFrameProxy.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "FreqInputSettings.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

struct Word {
    uint32_t value;
    int64_t arrivalUs;
};

// The pull's words and their arrival: in step, 0.3 ms after each ends,
// except the corrupted ones and the lost stretches.
std::vector<Word> pullWords(int count)
{
    std::vector<Word> words;
    words.reserve(size_t(count));
    double t = 0.0;
    double lostUntil = -1.0;
    for (int i = 0; int(words.size()) < count; ++i) {
        const double hz = 1000.0 + 200.0 * t;
        const double period = 1.0 / hz;
        uint32_t value = uint32_t(std::lround(32000000.0 / hz));
        t += period;
        if (i % 3000 == 2999)
            lostUntil = t + 0.012;
        if (t < lostUntil)
            continue;
        if (i % 4000 == 1999)
            value = 0x00800000u; // a quarter second without an edge
        else if (i % 4000 == 3999)
            value = 1600u; // 20 kHz
        words.push_back({value, int64_t(std::llround((t + 0.0003) * 1e6))});
    }
    return words;
}

template <typename Decoder>
double nsPerWord(Decoder& decoder, const std::vector<Word>& words, int rounds)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        // Each round on a clock of its own: the arrival times go on.
        const int64_t offset = int64_t(r) * (words.back().arrivalUs + 1000000);
        g_counting = true;
        const auto start = Clock::now();
        for (const Word& w : words)
            decoder.newFreqFrame({w.value}, w.arrivalUs + offset);
        const auto end = Clock::now();
        g_counting = false;
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / double(words.size()));
    }
    return best;
}

} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

int main()
{
    // The signal-fault watch's lines say what a run's log should; here they
    // would only be the printing's cost.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const std::vector<Word> words = pullWords(200000);
    FreqInputSettings settings;
    settings.signalsPerRotation = 36;
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    rate.setFilterCutoffFrequency(3.0);
    DigitalFreqInputFrameProxy roller(McuFreqInput::Channel0, &frequency, &rate, &settings);
    EngineSpeedFrameProxy engine(&frequency, &rate, &settings);

    constexpr int rounds = 5;
    g_allocations = 0;
    const double rollerNs = nsPerWord(roller, words, rounds);
    const uint64_t rollerAllocations = g_allocations.exchange(0);
    const double engineNs = nsPerWord(engine, words, rounds);
    const uint64_t engineAllocations = g_allocations.exchange(0);

    // At 15 kHz each input brings 15 words a millisecond; five rollers' inputs
    // and the engine input.
    const double tickUs = (5.0 * rollerNs + engineNs) * 15.0 / 1000.0;
    std::printf("frequency words: %zu a round, best of %d rounds\n", words.size(), rounds);
    std::printf("  roller input (judged both ways): %.1f ns a word, %llu allocations\n", rollerNs,
                static_cast<unsigned long long>(rollerAllocations));
    std::printf("  engine input:                    %.1f ns a word, %llu allocations\n", engineNs,
                static_cast<unsigned long long>(engineAllocations));
    std::printf("  a 1 ms tick at 15 kHz on six inputs: %.2f us (%.2f %% of the tick)\n", tickUs, tickUs / 10.0);
    return 0;
}
