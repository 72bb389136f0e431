// A day-long drive cycle made ready for the road simulation: the text read,
// then the band around the 10 Hz grid widened by a 1000 s time tolerance
// (864,000 points, a window of 20,001). Google Benchmark; compare_drive_cycle.py
// runs it on a cycle it writes, times numpy/scipy doing the same work in the
// same run and prints the ratios.
//   bench_drive_cycle [benchmark options] <cycle file>
//   bench_drive_cycle --ready <cycle file>
//
// "--ready" is what the operator waits for at the first load in the program:
// the text read and the band computed once, in a process of its own with the
// program's memory allocation (AllocatorTuning), its time printed in ms.
//
// "--window" is the same first load as the operator sees it: the road
// simulation window open with the tolerances above, the cycle loaded into it (read, band, the curves
// handed their lists) and its plot drawn, in a fresh process with the
// program's memory allocation; the load and the draw printed in ms.
//   bench_drive_cycle --window <cycle file>
//
// "Band, fresh memory" is what the operator waits for when a cycle is loaded:
// the grid lists are new, and memory new to the process costs far more the
// first time it is written than the arithmetic. Run with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 (as the script does) so
// every iteration gets fresh pages, as the first cycle in the program does;
// without it the allocator hands back the pages the previous iteration freed.
// "Band, tolerance changed" is the same cycle's band computed again.
// "Four lists written" is what keeping the grid point by point would cost:
// four lists of 864,000 doubles allocated and written once, nothing more.
#include "Colors.h"
#include "DriveCycle.h"
#include "Fonts.h"
#include "RoadSimulationDialog.h"
#include "SafeSpinBox.h"
#include "SampleList.h"
#include "lib/AllocatorTuning.h"
#include "lib/Units.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <qcustomplot.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QString cycleText;
constexpr double kTau = 1000.0; // s
constexpr double kAbsolute = 2 / 3.6; // m/s
constexpr double kRelative = 0.05;

void parse(benchmark::State& state)
{
    for (auto _ : state) {
        DriveCycle cycle;
        benchmark::DoNotOptimize(cycle.parse(cycleText));
        benchmark::DoNotOptimize(cycle.times.constData());
    }
}

void bandFreshMemory(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto cycle = std::make_unique<DriveCycle>();
        cycle->parse(cycleText);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cycle->computeBand(kAbsolute, kRelative, kTau));
        state.PauseTiming();
        cycle.reset();
        state.ResumeTiming();
    }
}

void bandToleranceChanged(benchmark::State& state)
{
    DriveCycle cycle;
    cycle.parse(cycleText);
    cycle.computeBand(kAbsolute, kRelative, kTau / 2);
    bool half = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cycle.computeBand(kAbsolute, kRelative, half ? kTau / 2 : kTau));
        half = !half;
    }
}

void fourListsWritten(benchmark::State& state)
{
    const qsizetype n = 864000;
    for (auto _ : state) {
        QList<double> lists[4];
        for (QList<double>& list : lists) {
            SampleList::resizeForOverwrite(list, n);
            double* out = list.data();
            for (qsizetype i = 0; i < n; ++i)
                out[i] = double(i) / 10.0;
            benchmark::DoNotOptimize(out);
        }
        state.PauseTiming();
        for (QList<double>& list : lists)
            list = QList<double>();
        state.ResumeTiming();
    }
}

// Load and band as one: the whole wait from the text to a ready cycle.
void parseAndBand(benchmark::State& state)
{
    for (auto _ : state) {
        DriveCycle cycle;
        cycle.parse(cycleText);
        benchmark::DoNotOptimize(cycle.computeBand(kAbsolute, kRelative, kTau));
    }
}

} // namespace

BENCHMARK(parse)->Name("parse")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(bandFreshMemory)->Name("band_fresh_memory")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(fourListsWritten)->Name("four_lists_written")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(bandToleranceChanged)->Name("band_tolerance_changed")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(parseAndBand)->Name("parse_and_band")->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The first cycle of a fresh process, read and banded: its time in ms on stdout.
int ready(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    const QString text = QString::fromLatin1(file.readAll());
    QElapsedTimer clock;
    clock.start();
    DriveCycle cycle;
    const bool read = cycle.parse(text);
    const qint64 parsed = clock.nsecsElapsed();
    const double top = cycle.computeBand(kAbsolute, kRelative, kTau);
    const qint64 banded = clock.nsecsElapsed();
    if (!read || top <= 0) {
        std::fprintf(stderr, "%s is no drive cycle\n", path);
        return 2;
    }
    std::printf("%.3f %.3f\n", parsed / 1e6, (banded - parsed) / 1e6);
    return 0;
}

// The first cycle of a fresh process loaded into the open road simulation
// window and drawn: load and draw in ms on stdout.
int window(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    const QString text = QString::fromLatin1(file.readAll());
    theUnits.init();
    theColors.init();
    theFonts.init();
    RoadSimulationDialog dialog(nullptr);
    // The tolerances of the figure's line (the window's own default has no
    // time tolerance).
    dialog.spinBox_absoluteTolerance->setValueSI(kAbsolute);
    dialog.spinBox_relativeTolerance->setValueSI(kRelative);
    dialog.spinBox_timeTolerance->setValueSI(kTau);
    dialog.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    const bool read = dialog.loadDriveCycleText(text);
    const qint64 loaded = clock.nsecsElapsed();
    // The window lays out its plot beside the cycle's rows, then draws.
    QApplication::processEvents();
    dialog.plot->replot(QCustomPlot::rpImmediateRefresh);
    const qint64 drawn = clock.nsecsElapsed();
    if (!read || dialog.cycle.gridSize() == 0) {
        std::fprintf(stderr, "%s is no drive cycle\n", path);
        return 2;
    }
    std::printf("%.3f %.3f\n", loaded / 1e6, (drawn - loaded) / 1e6);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) {
        AllocatorTuning::restartTunedIfNeeded(argv);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return window(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--ready") == 0) {
        AllocatorTuning::restartTunedIfNeeded(argv);
        QCoreApplication app(argc, argv);
        return ready(argv[2]);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_drive_cycle [benchmark options] <cycle file>\n");
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    cycleText = QString::fromLatin1(file.readAll());
    DriveCycle check;
    if (!check.parse(cycleText) || check.computeBand(kAbsolute, kRelative, kTau) <= 0) {
        std::fprintf(stderr, "%s is no drive cycle\n", argv[1]);
        return 2;
    }
    std::fprintf(stderr, "%lld grid points\n", static_cast<long long>(check.gridSize()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
