// Recorded-run benchmark: a 600 s run at the controller's full rate (32,000
// records/s, about 19 M records, made once through the real writer and kept
// under the build folder), then opening, loadAll and calculateAll at 500 and
// 1000 Hz, with the peak memory beside the program's own estimate. compare.py
// runs this program and times the same reading and filtering with h5py,
// numpy and scipy beside it. Figures only; nothing passes or fails.
// With --dump it writes, per rate, every recalculated vector, the decoded
// pulses, the run fields and a CSV export of every channel into a folder, so
// that compare_channels.py can hold two builds' results side by side.
// Usage: bench_recalculation [--file-only | --dump <folder> [rate]]
#include "../common/BenchClocks.h"
#include "DynoSetting.h"
#include "lib/AllocatorTuning.h"
#include "DynoSettings.h"
#include "LogWriter.h"
#include "MySettings.h"
#include "ProcessMemory.h"
#include "RunData.h"
#include "RunDataTestSupport.h"
#include "RunFile.h"
#include "RunFileTestSupport.h"
#include "RunStopInputs.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"
#include "ChannelSetup.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <cstdio>

#include <malloc.h>

#include <sys/resource.h>

namespace {

constexpr int seconds = 600;

// Every value a user can see or export of a calculated run: the vectors by
// group, index and key, the decoded pulses, the run fields as text and a CSV
// export of every channel at 10 Hz (six digits). False when a file could not be written.
bool dumpRun(RunData& run, const QDir& folder, int rate)
{
    QFile vectors(folder.filePath(QStringLiteral("vectors-%1.bin").arg(rate)));
    if (!vectors.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&vectors);
    out.setByteOrder(QDataStream::LittleEndian);
    const auto write = [&out](const QString& name, const QList<double>& values) {
        out << name.toUtf8() << qint64(values.size());
        out.writeRawData(reinterpret_cast<const char*>(values.constData()), int(values.size() * sizeof(double)));
    };
    for (auto group = run.vectorChannels.constBegin(); group != run.vectorChannels.constEnd(); ++group) {
        for (int i = 0; i < group.value().size(); ++i) {
            VectorChannel* vector = group.value().at(i);
            if (!vector)
                continue;
            const QString key = vector->setup ? vector->setup->key : QString();
            QList<double> samples;
            vector->copySamplesTo(&samples);
            write(QStringLiteral("%1/%2/%3").arg(group.key()).arg(i).arg(key), samples);
        }
    }
    int input = 0;
    for (const auto& raw : run.rawFrequencySamples) {
        write(QStringLiteral("pulses/%1/time").arg(input), raw.first);
        write(QStringLiteral("pulses/%1/value").arg(input), raw.second);
        ++input;
    }
    QFile fields(folder.filePath(QStringLiteral("fields-%1.txt").arg(rate)));
    if (!fields.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream text(&fields);
    for (int id = 0; id < RunListFieldCount; ++id)
        text << id << '\t' << run.getRunInfoValueStringWithUnit(static_cast<RunListFieldId>(id)) << '\n';
    for (int id = 0; id < ProjectListFieldCount; ++id)
        text << "p" << id << '\t' << run.getProjectInfoValueStringWithUnit(static_cast<ProjectListFieldId>(id))
             << '\n';
    text.flush();
    return vectors.error() == QFile::NoError
           && run.exportToCSV(folder.filePath(QStringLiteral("export-%1.csv").arg(rate)), 0.1, CsvExportSample_all,
                              {}, true, CsvExportPreset_none, false, 6);
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own allocator set-up, so the figures are the program's.
    AllocatorTuning::restartTunedIfNeeded(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool fileOnly = argc > 1 && QByteArray(argv[1]) == "--file-only";
    const bool dump = argc > 2 && QByteArray(argv[1]) == "--dump";
    const QDir dumpFolder(dump ? QString::fromLocal8Bit(argv[2]) : QString());
    // A dump at 1000 Hz alone is about 1 GB: one rate may be named.
    const int dumpRate = dump && argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    if (dump && !dumpFolder.mkpath(QStringLiteral("."))) {
        std::printf("cannot make %s\n", argv[2]);
        return 1;
    }
    RunFileTest::prepareProcess();
    SettingsFixture settings(3);
    if (!settings.start()) {
        std::printf("the board's settings did not get ready\n");
        return 1;
    }
    const QString buildDir = qEnvironmentVariable("ZEMBO_BUILD_DIR", QDir::currentPath());
    QDir cache(buildDir + QStringLiteral("/bench-cache"));
    cache.mkpath(QStringLiteral("."));
    RunFileTest::Database database(cache.filePath(QStringLiteral("bench-projects2.db")));
    RunDataTest::setFullRateSettings();

    const QString file = cache.filePath(QStringLiteral("run-600s.h5"));
    if (!QFileInfo::exists(file)) {
        std::printf("making %s (once)\n", qPrintable(file));
        std::fflush(stdout);
        if (!RunDataTest::writeFullRateRun(file, seconds, false))
            return 1;
    }
    std::printf("file %s\n", qPrintable(file));
    if (fileOnly)
        return 0;

    RunDataTest::Options options;
    RunAnalysisOptions::install(&options);
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1000000");
    for (int rate : {500, 1000}) {
        if (dumpRate != 0 && rate != dumpRate)
            continue;
        options.rate = rate;
        // What the run's loading and calculation add to the process at
        // their peak, beside the estimate the memory check uses; memory the
        // allocator still keeps from the rate before goes back first.
        malloc_trim(0);
        const long baseKiB = ProcessMemory::statusKiB("VmRSS");
        ProcessMemory::resetPeak();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = processCpuSeconds();
        RunData run(file, true);
        if (run.openFile() != 0)
            return 1;
        const double openMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        if (run.loadAll(RunData::LoadFollowedBy::calculation) != 0)
            return 1;
        const double loadMs = clock.nsecsElapsed() / 1e6;
        const quint64 firstEstimate = run.requiredMemoryMiB();
        clock.restart();
        const int result = run.calculateAll(false);
        const double calculateMs = clock.nsecsElapsed() / 1e6;
        const double cpu = processCpuSeconds() - cpuStart;
        // Before the digest, which decodes the raw pulses that are decoded only when read.
        const long peakKiB = ProcessMemory::statusKiB("VmHWM");
        const RunDataTest::Kept kept = RunDataTest::keptBy(run);
        if (dump && !dumpRun(run, dumpFolder, rate)) {
            std::printf("could not write the results into %s\n", qPrintable(dumpFolder.path()));
            return 1;
        }
        // A changed setting recalculates the same run again, whole: one of
        // an input without records, so the result stays the same bytes. Its
        // peak is the run's whole footprint at the top: the process then,
        // less what it held besides the run (the run's own holdings are let
        // go first, and the check counts them as available).
        run.updateSettingValue(DynoSettingId_freqInputFilter,
                               run.getSettingValueDouble(DynoSettingId_freqInputFilter, 5, 0.0) + 1.0, 5);
        malloc_trim(0);
        const long againBaseKiB = ProcessMemory::statusKiB("VmRSS") - long(run.heldMiB() * 1024);
        // As the check sets it: the records are read again before the run
        // lets go of what it holds.
        const quint64 againEstimate = std::max(
            run.requiredMemoryMiB(), run.heldMiB() + run.frames.releasedBytes(FrameVectors::allTables) / 1048576);
        ProcessMemory::resetPeak();
        clock.restart();
        const double cpuAgainStart = processCpuSeconds();
        const quint64 readBefore = run.recordBytesRead;
        run.calculateAll(false);
        const long againPeakKiB = ProcessMemory::statusKiB("VmHWM");
        const double againMs = clock.nsecsElapsed() / 1e6;
        const double cpuAgain = processCpuSeconds() - cpuAgainStart;
        const double rereadMiB = double(run.recordBytesRead - readBefore) / 1048576.0;
        const RunDataTest::Kept keptAgain = RunDataTest::keptBy(run);
        // Another correction standard: the vectors made of the records stay,
        // only the ambient records are read again.
        const int standardBefore = options.standard;
        options.standard = standardBefore == 1 ? 2 : 1;
        malloc_trim(0);
        const long correctionBaseKiB = ProcessMemory::statusKiB("VmRSS") - long(run.heldMiB() * 1024);
        const quint64 correctionEstimate = run.requiredMemoryMiB();
        ProcessMemory::resetPeak();
        clock.restart();
        const quint64 readBeforeCorrection = run.recordBytesRead;
        const int correctionResult = run.calculateAll(false);
        const long correctionPeakKiB = ProcessMemory::statusKiB("VmHWM");
        const double correctionMs = clock.nsecsElapsed() / 1e6;
        const double correctionRereadMiB = double(run.recordBytesRead - readBeforeCorrection) / 1048576.0;
        options.standard = standardBefore;
        qint64 records = 0;
        for (int id = 0; id < FrameIdCount; ++id)
            records += run.frames.recordCount(static_cast<FrameId>(id));
        std::printf("rate %d Hz: %lld records, open %.1f ms, loadAll %.1f ms, calculateAll %.1f ms (result %d), "
                    "load + recalculation %.3f s (CPU %.3f s); peak memory %.0f MiB, estimate %llu MiB\n",
                    rate, static_cast<long long>(records), openMs, loadMs, calculateMs, result,
                    (loadMs + calculateMs) / 1000.0, cpu, peakKiB / 1024.0,
                    static_cast<unsigned long long>(firstEstimate));
        std::printf("rate %d Hz: %lld vectors in %.0f MiB, raw pulse samples in %.0f MiB, digest %s; "
                    "calculateAll again (a setting changed) %.1f ms (CPU %.3f s), digest %s\n",
                    rate, static_cast<long long>(kept.vectors), kept.vectorMiB, kept.rawMiB, kept.digest.constData(),
                    againMs, cpuAgain, keptAgain.digest.constData());
        std::printf("rate %d Hz: first calculation memory (with loading): estimate %llu MiB, peak %.0f MiB\n", rate,
                    static_cast<unsigned long long>(firstEstimate), (peakKiB - baseKiB) / 1024.0);
        std::printf("rate %d Hz: calculation memory: estimate %llu MiB, peak %.0f MiB\n", rate,
                    static_cast<unsigned long long>(againEstimate), (againPeakKiB - againBaseKiB) / 1024.0);
        std::printf("rate %d Hz: correction standard changed: calculateAll %.1f ms (result %d), "
                    "calculation memory: estimate %llu MiB, peak %.0f MiB\n",
                    rate, correctionMs, correctionResult, static_cast<unsigned long long>(correctionEstimate),
                    (correctionPeakKiB - correctionBaseKiB) / 1024.0);
        std::printf("rate %d Hz: records re-read per recalculation: %.0f MiB after another correction standard, "
                    "%.0f MiB after a changed setting, resident %.0f MiB\n",
                    rate, correctionRereadMiB, rereadMiB, ProcessMemory::statusKiB("VmRSS") / 1024.0);
        std::printf("ours %d %.6f %.6f\n", rate, (loadMs + calculateMs) / 1000.0, cpu);
        std::fflush(stdout);
    }
    RunAnalysisOptions::install(nullptr);
    return 0;
}
