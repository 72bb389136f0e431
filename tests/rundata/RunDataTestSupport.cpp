/*
 * Makes runs for tests and sums up a calculated run for comparison. A grid run stays in memory and
 * takes its vectors from functions of the sample index. A full-rate run passes through LogWriter
 * one second at a time, is ended by the stop procedure, reopened to correct its run info, then
 * moved to the requested path. Both the writer's run and its later calculation rest on the shared
 * theDynoSettings, whose changed values stay set after the call.
 */
#include "RunDataTestSupport.h"

#include "ChannelSetup.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "LogWriter.h"
#include "RunFile.h"
#include "RunStopInputs.h"
#include "VectorChannel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <cmath>

namespace RunDataTest {

std::unique_ptr<RunData> gridRun(double seconds)
{
    auto run = std::make_unique<RunData>(QString(), true);
    // `seconds` reaches the time vector only through this stored value, so it has to be set before
    // the grid is created.
    run->updateRunInfoValue(RunListFields::runLength, seconds);
    run->createMainTimeVector();
    return run;
}

VectorChannel* addVector(RunData& run, ChannelId id, const std::function<double(int)>& f)
{
    QList<VectorChannel*>& group = run.addVectorChannels(id, 1, run.mainSampleCount, run.mainTimeChannel, nullptr,
                                                         nullptr);
    VectorChannel* vector = group.first();
    vector->setup->filter = 0.0;
    QList<double>* samples = vector->getRawData();
    // f receives the sample index, not a time: at 500 samples a second, index 250 stands for 0.5
    // s.
    for (int i = 0; i < samples->size(); ++i)
        (*samples)[i] = f(i);
    return vector;
}

namespace {

void set(DynoSettingId id, int channel, const QVariant& value)
{
    if (DynoSetting* setting = theDynoSettings->getSetting(id, channel))
        setting->setValue(value);
}

// One second of the full rate: 32,000 records across the tables.
void writeSecond(LogWriter& writer, int second, bool stampedArrivals)
{
    const double clock = 32000000.0;
    // The link's arrival of a record of this second, 5 ms after its time.
    const auto arrive = [&writer, second, stampedArrivals](int i, int perSecond) {
        // Multiplying before dividing keeps the microseconds in whole numbers: record 250 of 500
        // in second 2 gives 2,000,000 + 500,000 + 5,000 = 2,505,000. Without stamping, the
        // writer's field is left alone.
        if (stampedArrivals)
            writer.linkArrivalUs = qint64(second) * 1000000 + qint64(i) * 1000000 / perSecond + 5000;
    };
    // Roller shaft (input 0), 22,800 words/s; engine (input 2), 6,000 words/s.
    for (int i = 0; i < 22800; ++i) {
        const double t = second + i / 22800.0;
        const double f = 22800.0 * (1.0 + 0.05 * std::sin(0.01 * t));
        arrive(i, 22800);
        // A word holds the clock ticks of one period: at t = 0, 32,000,000 / 22,800 rounds to
        // 1404.
        writer.newFreqFrame(FreqFrame{uint32_t(std::lround(clock / f))}, 0);
    }
    for (int i = 0; i < 6000; ++i) {
        arrive(i, 6000);
        writer.newFreqFrame(FreqFrame{uint32_t(std::lround(clock / 6000.0))}, 2);
    }
    for (int i = 0; i < 500; ++i) {
        const double t = second + i / 500.0;
        arrive(i, 500);
        loadCellFrameV2_t cells{};
        for (int c = 0; c < 4; ++c)
            cells.data[c] = float((1000.0 + 100.0 * std::sin(t + c)) * 1e-6);
        writer.newLoadCellFrameV2(cells);
        ainFrame_t ain{};
        for (int c = 0; c < 6; ++c)
            ain.data[c] = uint16_t(2500 + c);
        writer.newAinFrame(ain, 0);
        writer.newAinFrame(ain, 1);
        pidDetailsFrameV2_t pid{};
        pid.e = float(std::sin(t));
        writer.newPidDetailsFrame(pid);
    }
    for (int i = 0; i < 200; ++i) {
        arrive(i, 200);
        speedControllerOutFrame_t out{};
        writer.newAccControllerOutFrame(out);
        writer.newSpeedControllerOutFrame(out);
        writer.newTorqueControllerOutFrame(torqueControllerOutFrame_t{});
        writer.newAINControllerOutFrame(ainControllerOutFrame_t{});
    }
    for (int i = 0; i < 100; ++i) {
        arrive(i, 100);
        writer.newAccControllerSPFrame(speedControllerSPFrame_t{});
        writer.newSpeedControllerSPFrame(speedControllerSPFrame_t{});
        writer.newTorqueControllerSPFrame(torqueControllerSPFrame_t{});
        writer.newAINControllerSPFrame(ainControllerSPFrame_t{});
    }
    for (int i = 0; i < 10; ++i) {
        arrive(i, 10);
        writer.newTcFrame(hpAinFrame_t{});
    }
    // Clears the last stamp, so the ambient record does not inherit it; that record has its own
    // time in milliseconds.
    writer.linkArrivalUs = -1;
    ambientFrame_t ambient{};
    ambient.pressure = 101325.0;
    ambient.temperature = 20.0;
    ambient.humidity = 50.0;
    ambient.timestamp = uint32_t(second * 1000);
    writer.slot_newAmbientFrame(ambient);
    writer.slot_writeBatches();
}

} // namespace

void setFullRateSettings()
{
    // With 60 signals per rotation, hertz and revolutions per minute are the same number: 6,000
    // words/s on input 2 mean 6,000 rpm.
    for (int input = 0; input < 6; ++input) {
        set(DynoSettingId_freqInputMode, input, 0);
        set(DynoSettingId_freqInputSignalsPerRotation, input, 60);
    }
    set(DynoSettingId_rollerDiameter, 0, 0.5);
    set(DynoSettingId_inertia, 0, 10.0);
    // N·m per unit of the converter's full scale: 50 N·m at 0.001 of it.
    set(DynoSettingId_loadCellA, 0, 50000.0);
}

bool writeFullRateRun(const QString& path, int seconds, bool stampedArrivals)
{
    setFullRateSettings();
    LogWriter writer;
    writer.init();
    if (!writer.initialized)
        return false;
    for (int second = 0; second < seconds; ++second)
        writeSecond(writer, second, stampedArrivals);
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    {
        // The records are written faster than they would arrive, so the length is replaced by the
        // time they span. The block closes the file and destroys the run before the rename.
        RunData fix(writer.filePath, false);
        if (fix.openFile() != 0)
            return false;
        fix.loadRunInfo();
        fix.updateRunInfoValue(RunListFields::runLength, double(seconds));
        // The run's clock time starts at its creation: a fixed one with the
        // fixed marks (the first of January 2026, 00:00 UTC).
        if (stampedArrivals)
            fix.updateRunInfoValue(RunListFields::creationTimestamp, 1767225600);
        fix.flushFile();
        fix.runFile->closeFile();
    }
    // QFile::rename does not overwrite, so an earlier file at the path has to go first. A missing
    // one is no error.
    QFile::remove(path);
    return QFile::rename(writer.filePath, path);
}

Kept keptBy(const RunData& run)
{
    Kept kept;
    QCryptographicHash digest(QCryptographicHash::Sha1);
    const auto add = [&digest](const QList<double>& list) {
        // The digest covers the raw bytes of the doubles, so even 0.0 and -0.0 differ.
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(list.constData()),
                                      list.size() * qsizetype(sizeof(double))));
    };
    // Vectors sharing their samples hold them once.
    // Compact samples are read as doubles without widening the run's vectors.
    QSet<const void*> buffers;
    QList<double> samples;
    for (const QList<VectorChannel*>& group : run.vectorChannels) {
        for (const VectorChannel* vector : group) {
            if (!vector)
                continue;
            ++kept.vectors;
            // Two vectors sharing 8 MiB add two to the count but 8 MiB once; their samples still
            // enter the digest twice.
            if (!buffers.contains(vector->storageId())) {
                buffers.insert(vector->storageId());
                kept.vectorMiB += double(vector->storageBytes()) / 1048576.0;
            }
            vector->copySamplesTo(&samples);
            add(samples);
        }
    }
    for (const auto& raw : run.rawFrequencySamples) {
        // Capacity counts the memory reserved, which can exceed the values held; the digest takes
        // only the values.
        kept.rawMiB += double(raw.first.capacity() + raw.second.capacity()) * sizeof(double) / 1048576.0;
        add(raw.first);
        add(raw.second);
    }
    // Sixteen hex digits keep the first 64 of SHA-1's 160 bits.
    kept.digest = digest.result().toHex().left(16);
    return kept;
}

} // namespace RunDataTest
