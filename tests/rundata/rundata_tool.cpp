// Writes a run file through the real writer with synthetic records (a shaft
// speed input with plain, packed and empty words, load cells, ambient), with
// the dyno settings of a simulated board, then loads and recalculates it and
// dumps the raw samples of the pipeline's vectors for check_recalculation.py.
// With "engine" it also sets the engine side of a roller dyno (slip, loss
// models, load-loss factors, engine and drivetrain inertia) and recalculates
// the run once per correction standard and engine type, dumping the engine
// power chain of each case for check_engine_power.py, and once more with the
// engine speed from an input that recorded nothing.
// Usage: rundata_tool <folder> [engine]
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "EngineSpeedSource.h"
#include "LogWriter.h"
#include "ProjectEnumerations.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "RunStopInputs.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

void set(DynoSettingId id, int channel, const QVariant& value)
{
    if (DynoSetting* setting = theDynoSettings->getSetting(id, channel))
        setting->setValue(value);
}

bool dump(const QString& path, const QList<double>& values)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char*>(values.constData()), qint64(values.size() * sizeof(double)));
    return true;
}

struct Vector {
    ChannelId id;
    const char* name;
};

bool dumpVectors(RunData& run, const QDir& out, const Vector* vectors, int count)
{
    for (int i = 0; i < count; ++i) {
        const VectorChannel* vector = run.getVectorChannel(vectors[i].id, 0);
        if (!vector || !dump(out.filePath(QLatin1String(vectors[i].name) + QStringLiteral(".f64")), vector->rawSamples())) {
            std::fprintf(stderr, "no vector %s\n", vectors[i].name);
            return false;
        }
    }
    return true;
}

// One recalculation of the recorded run per correction standard and engine
// type (from the project's fuel and boost types), each in a folder of its own.
int engineCases(const QString& file, const QDir& out, RunDataTest::Options& options, double seconds)
{
    const struct {
        FuelType fuel;
        EngineBoostType boost;
    } engines[] = {{FuelType::gasoline, EngineBoostType::none},
                   {FuelType::gasoline, EngineBoostType::turbo},
                   {FuelType::diesel, EngineBoostType::other},
                   {FuelType::dieselHybrid, EngineBoostType::compressor}};
    static const Vector chain[] = {{ChannelId_dynoSpeed, "dyno_speed"},
                                   {ChannelId_dynoAcceleration, "dyno_acceleration"},
                                   {ChannelId_dynoOnWheelsPower, "dyno_onWheelsPower"},
                                   {ChannelId_dynoTractiveForce, "dyno_tractiveForce"},
                                   {ChannelId_dynoEstimatedSlip, "dyno_estimatedSlip"},
                                   {ChannelId_drivetrainInertialPower, "drivetrain_inertialPower"},
                                   {ChannelId_dynoLossPowerFromSpeed, "dyno_lossPowerFromSpeed"},
                                   {ChannelId_dynoLossPowerFromLoad, "dyno_lossPowerFromLoad"},
                                   {ChannelId_dynoLossPower, "dyno_lossPower"},
                                   {ChannelId_engineSpeed, "engine_speed"},
                                   {ChannelId_engineRotationalAcceleration, "engine_rotationalAcceleration"},
                                   {ChannelId_engineInertialPower, "engine_inertialPower"},
                                   {ChannelId_enginePower, "engine_power"},
                                   {ChannelId_engineTorque, "engine_torque"},
                                   {ChannelId_ambientCorrectionFactor, "ambient_correctionFactor"},
                                   {ChannelId_engineCorrectedPower, "engine_correctedPower"},
                                   {ChannelId_engineCorrectedTorque, "engine_correctedTorque"}};
    int index = 0;
    for (int standard = 0; standard <= 8; ++standard) {
        for (const auto& engine : engines) {
            options.standard = standard;
            RunData run(file, false);
            if (run.openFile() != 0 || run.loadRunInfo() != 0)
                return 1;
            run.updateRunInfoValue(RunListFields::runLength, seconds);
            run.updateProjectInfoValue(ProjectListFields::engineFuelType, storedNumber(engine.fuel), false);
            run.updateProjectInfoValue(ProjectListFields::engineBoostType, int(engine.boost), false);
            if (run.loadAll(RunData::LoadFollowedBy::calculation) != 0 || run.calculateAll(false) != 0) {
                std::fprintf(stderr, "calculation failed for standard %d\n", standard);
                return 1;
            }
            const QString name = QStringLiteral("case%1").arg(index++);
            out.mkpath(name);
            const QDir folder(out.filePath(name));
            if (!dumpVectors(run, folder, chain, int(std::size(chain))))
                return 1;
            QFile info(folder.filePath(QStringLiteral("case.txt")));
            info.open(QIODevice::WriteOnly | QIODevice::Text);
            QTextStream(&info) << "standard " << standard << "\nfuel " << int(engine.fuel) << "\nboost "
                               << int(engine.boost) << "\n";
        }
    }
    return 0;
}

// A copy of the run with its engine speed taken from the engine-speed input,
// which recorded nothing: the engine speed is unknown throughout. The copy
// and its vectors in a folder of their own (the changed setting is written
// into the file recalculated).
int unknownEngineSpeedCase(const QString& file, const QDir& out, RunDataTest::Options& options, double seconds)
{
    options.standard = 1;
    const QString name = QStringLiteral("unknown-engine-speed");
    out.mkpath(name);
    const QDir folder(out.filePath(name));
    const QString copy = folder.filePath(QStringLiteral("run.h5"));
    if (!QFile::copy(file, copy))
        return 1;
    RunData run(copy, false);
    if (run.openFile() != 0 || run.loadRunInfo() != 0)
        return 1;
    run.updateRunInfoValue(RunListFields::runLength, seconds);
    run.updateSettingValue(DynoSettingId_engineSpeedSource, storedNumber(EngineSpeedSource::engineSpeedInput), 0);
    if (run.loadAll(RunData::LoadFollowedBy::calculation) != 0 || run.calculateAll(false) != 0) {
        std::fprintf(stderr, "calculation failed without an engine speed\n");
        return 1;
    }
    static const Vector chain[] = {{ChannelId_dynoOnWheelsPower, "dyno_onWheelsPower"},
                                   {ChannelId_engineSpeed, "engine_speed"},
                                   {ChannelId_enginePower, "engine_power"},
                                   {ChannelId_engineCorrectedPower, "engine_correctedPower"},
                                   {ChannelId_engineTorque, "engine_torque"},
                                   {ChannelId_engineCorrectedTorque, "engine_correctedTorque"}};
    return dumpVectors(run, folder, chain, int(std::size(chain))) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: rundata_tool <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    RunFileTest::prepareProcess();
    SettingsFixture settings(3);
    if (!settings.start()) {
        std::fprintf(stderr, "the board's settings did not get ready\n");
        return 1;
    }
    RunFileTest::Database database(out.filePath(QStringLiteral("projects2.db")));
    RunDataTest::Options options;
    options.standard = 1;
    RunAnalysisOptions::install(&options);

    const int perRotation = 360;
    for (int input = 0; input < 6; ++input) {
        set(DynoSettingId_freqInputMode, input, 0);
        set(DynoSettingId_freqInputSignalsPerRotation, input, perRotation);
        set(DynoSettingId_freqInputMultiplier, input, 1.0);
        set(DynoSettingId_freqInputFilter, input, 20.0);
        set(DynoSettingId_freqInputDiffFilter, input, 5.0);
    }
    set(DynoSettingId_rollerDiameter, 0, 0.5);
    set(DynoSettingId_inertia, 0, 12.5);
    set(DynoSettingId_loadCellA, 0, 50000.0); // N·m per unit of full scale
    set(DynoSettingId_loadCellB, 0, -10.0);
    set(DynoSettingId_loadCellFilter, 0, 10.0);
    set(DynoSettingId_loadCellRoller, 0, 1);
    set(DynoSettingId_loadCellDirection, 0, 0);
    const bool engine = argc > 2 && qstrcmp(argv[2], "engine") == 0;
    if (engine) {
        set(DynoSettingId_dynoType, 0, 1);
        set(DynoSettingId_engineSpeedSource, 0, 0);
        set(DynoSettingId_engineSpeedRatio, 0, 3.2);
        set(DynoSettingId_slipEstimationCoefficient, 0, 0.05);
        set(DynoSettingId_internalLossModel, 0, QVariant::fromValue(QList<double>{15.0, 2.0, 0.4}));
        set(DynoSettingId_lossFromLoadFactor, 0, 0.04);
        for (int r = 0; r < 4; ++r)
            set(DynoSettingId_rollerSupportRoller, r, 0);
        set(DynoSettingId_rollerInternalLossModel, 0, QVariant::fromValue(QList<double>{5.0, 0.5, 0.002}));
    }

    LogWriter writer;
    writer.init();
    if (!writer.initialized) {
        std::fprintf(stderr, "no run file\n");
        return 1;
    }
    const double seconds = 10.0;
    const double clock = 32000000.0;
    // Shaft speed 50 + 10 t + 3 sin(2 t) rad/s on input 0.
    auto omega = [](double t) { return 50.0 + 10.0 * t + 3.0 * std::sin(2.0 * t); };
    writer.newFreqFrame(FreqFrame{12345}, 0);
    double t = 0.0;
    int word = 0;
    while (t < seconds) {
        const double f = omega(t) * perRotation / (2.0 * M_PI);
        const uint32_t period = uint32_t(std::lround(clock / f));
        if (word % 7 == 3) {
            const uint32_t n = 4;
            writer.newFreqFrame(FreqFrame{0x80000000u | (n << 16) | (period * n)}, 0);
            t += period * n / clock;
        } else {
            writer.newFreqFrame(FreqFrame{period}, 0);
            t += period / clock;
        }
        if (word == 5000)
            writer.newFreqFrame(FreqFrame{0x80000000u | 1000u}, 0); // no pulses: nothing
        if (word == 6000)
            writer.newFreqFrame(FreqFrame{0x80000000u | (3u << 16)}, 0); // no ticks: nothing
        ++word;
    }
    const int loadCellRecords = int(seconds * 500);
    for (int i = 0; i < loadCellRecords; ++i) {
        const double s = i / 500.0;
        loadCellFrameV2_t frame{};
        // Fractions of the converter's full scale (1/128 at the default gain).
        frame.data[0] = float((1000.0 + 200.0 * std::sin(1.5 * s) + 30.0 * std::sin(40.0 * s)) * 1e-6);
        frame.data[1] = float((-400.0 + 10.0 * s) * 1e-6);
        writer.newLoadCellFrameV2(frame);
    }
    for (int i = 0; i <= int(seconds); ++i) {
        ambientFrame_t frame{};
        frame.pressure = 101325.0 - 50.0 * i;
        frame.temperature = 25.0 + 0.3 * i;
        frame.humidity = 40.0 + i;
        frame.timestamp = uint32_t(i * 1000);
        writer.slot_newAmbientFrame(frame);
    }
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    const QString file = writer.filePath;

    RunData run(file, false);
    if (run.openFile() != 0 || run.loadRunInfo() != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        return 1;
    }
    // The writer timed the run by the wall clock; the records span `seconds`.
    run.updateRunInfoValue(RunListFields::runLength, seconds);
    // A project whose engine is corrected in full, with an efficiency.
    run.updateProjectInfoValue(ProjectListFields::engineEfficiency, 0.85, false);
    run.updateProjectInfoValue(ProjectListFields::engineCorrectionFactor, engine ? 0.9 : 1.0, false);
    if (engine) {
        // A rear-driven car whose slip is estimated, with the drivetrain's and
        // the engine's inertia and a drivetrain load loss.
        run.updateProjectInfoValue(ProjectListFields::mass, 1350.0, false);
        run.updateProjectInfoValue(ProjectListFields::driveWheels, 1, false);
        run.updateProjectInfoValue(ProjectListFields::engineInertia, 0.18, false);
        run.updateProjectInfoValue(ProjectListFields::drivetrainInertia, 1.6, false);
        run.updateProjectInfoValue(ProjectListFields::lossFromLoadFactor, 0.07, false);
        // A run keeps no speed loss model unless the operator attached one:
        // this one was attached (as the loss-model calculator stores its fit).
        run.updateSettingValue(DynoSettingId_lossModel, QVariant::fromValue(QList<double>{40.0, 6.0, 0.9, 0.01}), 0);
    }
    if (run.loadAll(RunData::LoadFollowedBy::calculation) != 0 || run.calculateAll(false) != 0) {
        std::fprintf(stderr, "calculation failed\n");
        return 1;
    }
    const Vector vectors[] = {{ChannelId_time, "time"},
                   {ChannelId_freqInputFrequency, "frequency"},
                   {ChannelId_freqInputRotationalSpeed, "omega"},
                   {ChannelId_freqInputRotationalAcceleration, "alpha"},
                   {ChannelId_loadCellValue, "loadcell"},
                   {ChannelId_rollerBrakesTorque, "brakes"},
                   {ChannelId_rollerSpeed, "rollerspeed"},
                   {ChannelId_rollerPower, "rollerpower"},
                   {ChannelId_ambientTemperature, "temperature"},
                   {ChannelId_ambientCorrectionFactor, "correction"}};
    if (!dumpVectors(run, out, vectors, int(std::size(vectors))))
        return 1;
    dump(out.filePath(QStringLiteral("rawtimes.f64")), run.rawFrequencySamples.value(0).first);
    dump(out.filePath(QStringLiteral("rawfreqs.f64")), run.rawFrequencySamples.value(0).second);
    QFile info(out.filePath(QStringLiteral("run.txt")));
    info.open(QIODevice::WriteOnly | QIODevice::Text);
    QTextStream text(&info);
    text << "file " << file << "\n";
    text << "rate " << RunData::analysisSamplingFrequency() << "\n";
    text << "standard " << options.standard << "\n";
    text << "loadcells " << run.hwInfo.loadCells << "\n";
    text << "rollers " << run.hwInfo.rollers << "\n";
    text << "enginetype "
         << int(ProjectListModel::engineTypeFromFuelTypeAndBoostType(
                fuelTypeFromStored(run.getProjectInfoValue(ProjectListFields::engineFuelType, 0).toInt()),
                engineBoostTypeFromStored(run.getProjectInfoValue(ProjectListFields::engineBoostType, 0).toInt())))
         << "\n";
    text << "efficiency " << run.getProjectInfoValue(49, 1.0).toDouble() << "\n";
    text << "exponent " << run.getProjectInfoValue(50, 1.0).toDouble() << "\n";
    text.flush();
    info.close();
    if (!engine)
        return 0;
    const int status = engineCases(file, out, options, seconds);
    return status != 0 ? status : unknownEngineSpeedCase(file, out, options, seconds);
}
