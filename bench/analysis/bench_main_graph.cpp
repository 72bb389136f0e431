// The main graph's share of a 24-hour run: one curve of 864,000 samples (a
// day at 10 Hz, over the run's time) handed to the graph's plot and drawn, as a run item does for each of its curves when
// the run is loaded or recalculated, then drawn again after a zoom (thinned
// anew from all samples). Beside it, in the same run, the same samples copied
// whole into the curve's container and drawn, as the graph handed them
// before. Median of several, each with a new curve, the two ways taking
// turns. Then the same over an engine speed sweeping up and down once a
// minute, with where its drawing goes, and drawn with one, two and four
// threads of the drawing pool (taking turns). Figures only.
// The first curve of a fresh process, where the memory is new, is timed in
// child processes (`--first ours|before`, median of three).
// Usage: bench_main_graph
#include "AMdiCurveData.h"
#include "DrawingPool.h"
#include "StripStroke.h"
#include "ThinnedCurve.h"
#include "Colors.h"
#include "ComparePlot.h"
#include "Fonts.h"
#include "lib/AllocatorTuning.h"
#include "lib/Units.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>

namespace {

constexpr int kSamples = 864000; // 24 h at 10 Hz
constexpr int kRepeats = 7;
constexpr double kRate = 10.0; // samples per second

struct Figures {
    QList<double> handOver, replot, zoom, kept, processor;
    void add(double a, double b, double c, double k, double cpu)
    {
        handOver.append(a);
        replot.append(b);
        zoom.append(c);
        kept.append(k);
        processor.append(cpu);
    }
};

// The processor time of all the process's threads so far.
double processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

double ms(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    AllocatorTuning::restartTunedIfNeeded(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theUnits.init();
    theColors.init();
    theFonts.init();

    // Power over the run's time (the master a day-long run is shown over),
    // and the same power over an engine speed sweeping 1000 ... 7000 rpm and
    // back once a minute.
    QList<double> t, rpm, values;
    t.reserve(kSamples);
    rpm.reserve(kSamples);
    values.reserve(kSamples);
    quint32 noise = 2024;
    for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double jitter = double(noise >> 8) / double(1u << 24) - 0.5;
        const double seconds = i / kRate;
        const double phase = std::fmod(seconds, 60.0) / 60.0;
        const double speed = 1000.0 + 6000.0 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase) + 20.0 * jitter;
        t.append(seconds);
        rpm.append(speed);
        values.append(speed * 0.02 + 5.0 * jitter);
    }

    ComparePlot plot;
    plot.resize(1200, 600);
    plot.show();
    plot.yAxis->setRange(0, 160);

    // A new curve over `keys` handed to the plot and drawn, then drawn zoomed to a tenth.
    const auto draw = [&](const QList<double>& keys, QCPRange range, bool whole, Figures* figures) {
        plot.xAxis->setRange(range);
        auto* curve = new ThinnedCurve(plot.xAxis, plot.yAxis);
        QElapsedTimer clock;
        clock.start();
        const double processorBefore = processorMs();
        if (whole) {
            // As the graph did before: the samples copied into lists, then into the curve.
            const QVector<double> tt(t.constBegin(), t.constEnd());
            const QVector<double> kk(keys.constBegin(), keys.constEnd());
            const QVector<double> vv(values.constBegin(), values.constEnd());
            curve->addData(tt, kk, vv, true);
        } else {
            AMdiCurveData::fillCurve(curve, t, keys, values, 0, kSamples);
        }
        const double handOver = ms(clock);
        clock.start();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const double replot = ms(clock);
        const double processor = processorMs() - processorBefore;
        const double kept = curve->lastDrawnCount();
        clock.start();
        const double middle = range.center();
        plot.xAxis->setRange(middle - range.size() / 20.0, middle + range.size() / 20.0);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const double zoom = ms(clock);
        plot.removePlottable(curve);
        figures->add(handOver, replot, zoom, kept, processor);
    };
    const auto measure = [&](const QList<double>& keys, QCPRange range, Figures* ours, Figures* before,
                             const std::function<void()>& between = {}) {
        for (int i = 0; i < kRepeats; ++i) {
            draw(keys, range, false, ours);
            if (between)
                between();
            draw(keys, range, true, before);
        }
    };

    // The first curve of a process: memory new to it, as at the first day-long run loaded.
    if (argc == 3 && std::strcmp(argv[1], "--first") == 0) {
        Figures first;
        draw(t, QCPRange(0, kSamples / kRate), std::strcmp(argv[2], "before") == 0, &first);
        std::printf("%.3f\n", first.handOver.value(0) + first.replot.value(0));
        return 0;
    }
    const auto firstInProcess = [&](const char* way) {
        QList<double> figures;
        for (int i = 0; i < 3; ++i) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first"), QString::fromLatin1(way)});
            child.waitForFinished(-1);
            bool ok = false;
            const double value = child.readAllStandardOutput().trimmed().toDouble(&ok);
            if (ok)
                figures.append(value);
        }
        return median(figures);
    };

    Figures ours, before, sweepOurs, sweepBefore;
    measure(t, QCPRange(0, kSamples / kRate), &ours, &before);

    // Where the sweep's drawing goes, taken right after each draw of the
    // curve so that both meet the machine alike: the plot drawn without the
    // curve, and Qt stroking the sweep's line alone (the same points, pen,
    // antialiasing and clip as the curve's, into a transparent pixmap of the
    // plot's size, as the plot's layers are), then the strips stroking it as
    // the curve does. What is left of each draw after the strips' stroke is
    // building the line.
    const QCPRange sweepRange(900, 7100);
    plot.xAxis->setRange(sweepRange);
    auto* pattern = new ThinnedCurve(plot.xAxis, plot.yAxis);
    const QPen pen = pattern->pen();
    const bool antialiased = pattern->antialiased();
    plot.removePlottable(pattern);
    QVector<QPointF> line;
    line.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i)
        line.append(QPointF(plot.xAxis->coordToPixel(rpm.at(i)), plot.yAxis->coordToPixel(values.at(i))));
    QPixmap layer(plot.size());
    QList<double> emptyPlot, strokeAlone, stripsAlone, building;
    const auto strokeSweepAlone = [&] {
        plot.xAxis->setRange(sweepRange);
        QElapsedTimer clock;
        clock.start();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        emptyPlot.append(ms(clock));
        // Qt's stroke, then the strips' (as the curve strokes it), each into a fresh layer.
        for (const bool strips : {false, true}) {
            layer.fill(Qt::transparent);
            QPainter painter(&layer);
            painter.setRenderHint(QPainter::Antialiasing, antialiased);
            painter.setClipRect(plot.axisRect()->rect());
            painter.setPen(pen);
            clock.start();
            if (!strips || !StripStroke::drawPolyline(&painter, line.constData(), int(line.size())))
                painter.drawPolyline(line.constData(), int(line.size()));
            (strips ? stripsAlone : strokeAlone).append(ms(clock));
        }
        building.append(sweepOurs.replot.last() - stripsAlone.last() - emptyPlot.last());
    };
    measure(rpm, sweepRange, &sweepOurs, &sweepBefore, strokeSweepAlone);
    const int threadCounts[] = {1, 2, 4};
    Figures byThreads[std::size(threadCounts)];
    for (int i = 0; i < kRepeats; ++i) {
        for (size_t k = 0; k < std::size(threadCounts); ++k) {
            DrawingPool::setThreads(threadCounts[k]);
            draw(rpm, sweepRange, false, &byThreads[k]);
        }
    }
    DrawingPool::setThreads(0);
    const auto sweepTotal = [&](const Figures& f) { return median(f.handOver) + median(f.replot); };
    const double oursTotal = median(ours.handOver) + median(ours.replot);
    const double beforeTotal = median(before.handOver) + median(before.replot);
    std::printf("main graph, one curve of %d points: %.1f ms\n", kSamples, oursTotal);
    std::printf("  over time: handed over %.1f ms, drawn %.1f ms (%.0f points stroked); zoomed to a tenth and drawn "
                "%.1f ms\n",
                median(ours.handOver), median(ours.replot), median(ours.kept), median(ours.zoom));
    std::printf("  the samples copied whole into the curve, as before: %.1f ms (copied %.1f ms, drawn %.1f ms; "
                "zoomed %.1f ms); ratio %.2f\n",
                beforeTotal, median(before.handOver), median(before.replot), median(before.zoom),
                beforeTotal > 0 ? oursTotal / beforeTotal : 0.0);
    std::printf("  the first curve in a fresh process: %.1f ms, as before %.1f ms\n", firstInProcess("ours"),
                firstInProcess("before"));
    // A master that returns to every column again and again leaves little to
    // thin: each pass of the sweep is a line of its own in the picture.
    std::printf("  over an engine speed sweeping 1440 times: %.1f ms (handed over %.1f ms, drawn %.1f ms, %.0f points "
                "stroked; %d threads); as before %.1f ms\n",
                median(sweepOurs.handOver) + median(sweepOurs.replot), median(sweepOurs.handOver),
                median(sweepOurs.replot), median(sweepOurs.kept), DrawingPool::threads(),
                median(sweepBefore.handOver) + median(sweepBefore.replot));
    std::printf("    drawn on 1, 2, 4 threads: %.1f, %.1f, %.1f ms (%d cores); processor time of all "
                "threads %.1f, %.1f, %.1f ms\n",
                sweepTotal(byThreads[0]), sweepTotal(byThreads[1]), sweepTotal(byThreads[2]),
                QThread::idealThreadCount(), median(byThreads[0].processor), median(byThreads[1].processor),
                median(byThreads[2].processor));
    std::printf("    of its drawing: Qt stroking the line alone %.1f ms (in strips on %d threads %.1f ms), the plot "
                "without the curve %.1f ms, building the line %.1f ms\n",
                median(strokeAlone), DrawingPool::threads(), median(stripsAlone), median(emptyPlot), median(building));
    return 0;
}
