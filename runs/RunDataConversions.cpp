// Records of fixed-rate and time-stamped tables: ambient sensor with the
// power correction factor, high-precision and plain analog inputs, load cells
// with the brake torque per roller, controller outputs, set points and PID
// details, and the knock detection of the audio inputs.
#include "RunData.h"
#include "SampleList.h"

#include "AmbientFrame.h"
#include "BiQuad.h"
#include "CharacteristicReader.h"
#include "DynoPhysics.h"
#include "FrameRecords.h"
#include "GridColumns.h"
#include "HpAinMode.h"
#include "IIR.h"
#include "LoadCellRange.h"
#include "PoolJobs.h"
#include "ProjectListModel.h"
#include "Resampler.h"
#include "RunAnalysisOptions.h"
#include "VectorChannel.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QList<QPointF> pointsOf(const QVariant& value)
{
    return value.value<QList<QPointF>>();
}

// One table column onto the analysis grid, as a whole group is put there: a
// column without samples gives zeros. The steps below make a column, put it
// on the grid and write the next one over it, rather than holding every
// column of a table at its own rate at once (ten minutes of twelve analog
// inputs were 27 MiB of fresh memory, and fresh memory was most of a run's
// first calculation).
void columnOnGrid(const QList<double>& times, const QList<double>& column, QList<double>* out, double rate, int count)
{
    if (std::min(times.size(), column.size()) == 0) {
        out->fill(0.0, count);
        return;
    }
    Resampler::resampleToVector(&times, &column, out, rate, count, SamplingMode::Interpolate);
}

// columnOnGrid of two columns at the same times, in one walk of the grid.
void columnsOnGrid(const QList<double>& times, const QList<double>& first, const QList<double>& second,
                   QList<double>* firstOut, QList<double>* secondOut, double rate, int count)
{
    if (times.isEmpty() || first.isEmpty() || second.isEmpty()) {
        columnOnGrid(times, first, firstOut, rate, count);
        columnOnGrid(times, second, secondOut, rate, count);
        return;
    }
    Resampler::resampleTwoToVectors(&times, &first, &second, firstOut, secondOut, rate, count,
                                    SamplingMode::Interpolate);
}

// Two columns of one table (or one, without a partner: `partner` < 0) made
// by `columnOf(index, column)`, filtered against aliasing and put on the
// grid into `out` and `partnerOut`, a lane each. A pool job of its own:
// the columns are made while it runs, so no more of them stand at once
// than jobs run.
void pairOnGrid(const std::function<void(int, QList<double>&)>& columnOf, int index, int partner,
                const QList<double>& times, double fs, double nyquist, QList<double>* out, QList<double>* partnerOut,
                double rate, int count)
{
    QList<double> column;
    columnOf(index, column);
    if (partner < 0) {
        IIR::filterVectorInplace(&column, fs, nyquist);
        columnOnGrid(times, column, out, rate, count);
        return;
    }
    QList<double> partnerColumn;
    columnOf(partner, partnerColumn);
    IIR::filterVectorsInplace(&column, &partnerColumn, fs, nyquist);
    columnsOnGrid(times, column, partnerColumn, out, partnerOut, rate, count);
}

// The columns `indices` two at a time (pairOnGrid), each pair a pool job
// of its own, into `outOf(index)`: a pool thread that is free takes one.
// Returns when all are on the grid.
void pairsOnGrid(const QList<int>& indices, const std::function<QList<double>*(int)>& outOf,
                 const std::function<void(int, QList<double>&)>& columnOf, const QList<double>& times, double fs,
                 double nyquist, double rate, int count)
{
    PoolJobs jobs;
    for (qsizetype d = 0; d < indices.size(); d += 2) {
        const int index = indices.at(d);
        const int partner = d + 1 < indices.size() ? indices.at(d + 1) : -1;
        QList<double>* out = outOf(index);
        QList<double>* partnerOut = partner >= 0 ? outOf(partner) : nullptr;
        jobs.queue([&columnOf, &times, index, partner, out, partnerOut, fs, nyquist, rate, count] {
            pairOnGrid(columnOf, index, partner, times, fs, nyquist, out, partnerOut, rate, count);
        });
    }
}

// Whether every NaN among `samples` is the quiet NaN a characteristic gives
// for one: only then does a list read through an empty characteristic stay
// the same bits.
bool onlyQuietNaN(const QList<double>& samples)
{
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    for (const double x : samples) {
        if (x == x)
            continue;
        if (std::memcmp(&x, &quiet, sizeof x) != 0)
            return false;
    }
    return true;
}

} // namespace

int RunData::processAmbientFrames()
{
    const qsizetype n = frames.count<ambientFrame_t>(FrameId_ambient);
    if (n == 0) {
        qDebug() << "no ambient frames in run data";
        return -1;
    }
    if (frameSamplingType[FrameId_ambient] != 2)
        qDebug() << "Wrong generateTimeVector function called";
    const ambientFrame_t* records = frames.records<ambientFrame_t>(FrameId_ambient);
    const CorrectionStandard standard = RunAnalysisOptions::current().correctionStandard();
    const PowerCorrectionEngineType engineType = ProjectListModel::engineTypeFromFuelTypeAndBoostType(
        fuelTypeFromStored(getProjectInfoValue(ProjectListFields::engineFuelType, 0).toInt()),
        engineBoostTypeFromStored(getProjectInfoValue(ProjectListFields::engineBoostType, 0).toInt()));
    const double efficiency = getProjectInfoValue(ProjectListFields::engineEfficiency, 1.0).toDouble();
    const double engineCorrection = getProjectInfoValue(ProjectListFields::engineCorrectionFactor, 1.0).toDouble();
    // The ambient is read once a second, so its first record comes after the
    // run start and its last before the end: the nearest reading holds there,
    // else the corrected figures would be undefined for up to a second at
    // each end, and throughout a run shorter than one reading's period.
    const QList<double>& grid = mainTimeChannel->rawSamples();
    const double gridEnd = grid.isEmpty() ? 0.0 : grid.last();
    QList<double> times;
    QList<QList<double>> values(4);
    times.reserve(n + 2);
    for (QList<double>& v : values)
        v.reserve(n + 2);
    for (qsizetype i = 0; i < n; ++i) {
        const ambientFrame_t record = records[i];
        // Earlier versions could stamp a reading taken a few milliseconds
        // before the run start, wrapped to the top of the range: it belongs
        // at the start. A reading out of order or at the time of the one
        // before is left out.
        const double t = record.timestamp >= 0x80000000u ? 0.0 : double(record.timestamp) / 1000.0;
        if (!times.isEmpty() && t <= times.last())
            continue;
        const double temperature = record.temperature + 273.15;
        const double pressure = record.pressure;
        const double humidity = record.humidity / 100.0;
        times.append(t);
        values[0].append(temperature);
        values[1].append(pressure);
        values[2].append(humidity);
        values[3].append(DynoPhysics::correctionFactor(temperature, pressure, humidity, standard, engineType,
                                                       efficiency, engineCorrection)
                         - 1.0);
    }
    if (times.first() > 0.0) {
        times.prepend(0.0);
        for (QList<double>& v : values)
            v.prepend(v.first());
    }
    if (times.last() < gridEnd) {
        times.append(gridEnd);
        for (QList<double>& v : values)
            v.append(v.last());
    }
    for (int k = 0; k < 4; ++k)
        resampleToNewVectorChannel(ambientGroups[k], &times, &values.at(k), nullptr, nullptr, SamplingMode::Interpolate);
    updateRunInfoValue(RunListFields::enginePowerCorrectionStandard, storedNumber(standard));
    return 0;
}

int RunData::processHpAinFrames()
{
    const qsizetype n = frames.count<hpAinFrame_t>(FrameId_hpAin);
    if (n == 0)
        return -1;
    const hpAinFrame_t* records = frames.records<hpAinFrame_t>(FrameId_hpAin);
    QList<double> times;
    generateTimeVector_SamplingFrequency(FrameId_hpAin, int(n), &times);
    const double fs = getSamplingFrquency(FrameId_hpAin);
    const int inputs = std::min(hwInfo.hpAnalogInputs, 8);
    QList<QString> names;
    QList<Quantity> quantities;
    QList<QList<double>> values;
    for (int input = 0; input < inputs; ++input) {
        const double calibration = getSettingValueDouble(DynoSettingId_hpAinCalibration, input, 0.0);
        names.append(getSettingValue(DynoSettingId_hpAinName, input, QString()).toString());
        // A mode no board offers (a damaged file's, a newer program's) gives
        // no value, as it gave none live: not the nearest mode's reading.
        const HpAinMode mode = hpAinModeFromStored(getSettingValue(DynoSettingId_hpAinMode, input, 0).toInt());
        const double scale = hpAinCountScale(mode);
        QList<double> value(n);
        if (std::isnan(scale)) {
            quantities.append(static_cast<Quantity>(getSettingValue(DynoSettingId_hpAinUnitType, input, 0).toInt()));
            std::fill(value.begin(), value.end(), kNaN);
        } else if (mode == HpAinMode::kTypeThermocouple) {
            quantities.append(Quantity::Temperature);
            for (qsizetype j = 0; j < n; ++j)
                value[j] = calibration / 4.05152e-5 + (double(records[j].data[input]) * scale + 273.15);
        } else {
            quantities.append(static_cast<Quantity>(getSettingValue(DynoSettingId_hpAinUnitType, input, 0).toInt()));
            const QList<QPointF> curve = pointsOf(getSettingValue(DynoSettingId_hpAinCharacteristic, input, QVariant()));
            CharacteristicReader reader;
            reader.init(&curve);
            double* out = value.data();
            for (qsizetype j = 0; j < n; ++j)
                out[j] = double(records[j].data[input]) * scale + calibration;
            reader.getValues(out, out, n);
        }
        IIR::filterVectorInplace(&value, fs, getNyquistFilterFrequency());
        values.append(value);
    }
    resampleToNewVectorChannel(ChannelId_hpAin, &times, &values, &names, &quantities, SamplingMode::Interpolate);
    filterChannelGroup(ChannelId_hpAin, DynoSettingId_hpAinFilter);
    return 0;
}

int RunData::processAINFrames()
{
    const qsizetype first = frames.count<ainFrame_t>(FrameId_ain);
    if (first == 0)
        return -1;
    const int inputs = std::min(hwInfo.analogInputs, 12);
    const qsizetype n = inputs < 7 ? first : std::min(first, frames.count<ainFrame_t>(FrameId_ain_2));
    const ainFrame_t* low = frames.records<ainFrame_t>(FrameId_ain);
    const ainFrame_t* high = frames.records<ainFrame_t>(FrameId_ain_2);
    QList<double> times;
    generateTimeVector_SamplingFrequency(FrameId_ain, int(n), &times);
    const double fs = getSamplingFrquency(FrameId_ain);
    QList<QString> names;
    QList<Quantity> quantities;
    QList<VectorChannel*>& voltageGroup =
        addVectorChannels(ChannelId_ainVoltage, inputs, 0, mainTimeChannel, nullptr, nullptr);
    const double nyquist = getNyquistFilterFrequency();
    const double rate = analysisSamplingFrequency();
    const int count = mainSampleCount;
    QList<std::pair<int, int>> copies; // (input, the earlier input of the same volts)
    QList<int> distinct;
    QList<double> calibrations;
    for (int input = 0; input < inputs; ++input) {
        const double calibration = getSettingValueDouble(DynoSettingId_ainCalibration, input, 0.0);
        calibrations.append(calibration);
        quantities.append(static_cast<Quantity>(getSettingValue(DynoSettingId_ainUnitType, input, 0).toInt()));
        names.append(getSettingValue(DynoSettingId_ainName, input, QString()).toString());
        const ainFrame_t* table = input < 6 ? low : high;
        // An input of the same words and calibration as one before it (the
        // two tables often hold the same) has that one's volts.
        int same = 0;
        for (; same < input; ++same) {
            if (std::memcmp(&calibrations.at(same), &calibration, sizeof calibration) != 0)
                continue;
            const ainFrame_t* other = same < 6 ? low : high;
            qsizetype j = 0;
            while (j < n && other[j].data[same % 6] == table[j].data[input % 6])
                ++j;
            if (j == n)
                break;
        }
        if (same < input)
            copies.append({input, same});
        else
            distinct.append(input);
    }
    // Distinct inputs go onto the grid two at a time (pairsOnGrid).
    const std::function<void(int, QList<double>&)> columnOf = [low, high, n, &calibrations](int input,
                                                                                            QList<double>& column) {
        const ainFrame_t* table = input < 6 ? low : high;
        const double calibration = calibrations.at(input);
        SampleList::resizeForOverwrite(column, n);
        double* values = column.data();
        for (qsizetype j = 0; j < n; ++j)
            values[j] = double(table[j].data[input % 6]) / 1000.0 + calibration;
    };
    pairsOnGrid(
        distinct, [&voltageGroup](int input) { return voltageGroup.at(input)->getRawData(); }, columnOf, times, fs,
        nyquist, rate, count);
    for (const std::pair<int, int>& copy : std::as_const(copies))
        *voltageGroup.at(copy.first)->getRawData() = voltageGroup.at(copy.second)->rawSamples();
    filterChannelGroup(ChannelId_ainVoltage, DynoSettingId_ainFilter);
    shareEqualSamples();

    const VectorChannel* supply = getVectorChannel(ChannelId_voltage5, 0);
    QList<VectorChannel*>& group =
        addVectorChannels(ChannelId_ain, inputs, 0, mainTimeChannel, &names, &quantities);
    // The inputs read so far: the same volts read alike are the same values.
    struct Read
    {
        const double* voltage;
        QList<QPointF> curve;
        bool ratiometric;
        int input;
    };
    QList<Read> read;
    // Each list read through a characteristic is a job of its own; one that
    // reads the same as an earlier input takes that one's list once all
    // are made.
    QList<std::pair<int, int>> alike; // (input, the earlier input it reads as)
    PoolJobs jobs;
    for (int input = 0; input < inputs; ++input) {
        const VectorChannel* source = getVectorChannel(ChannelId_ainVoltage, input);
        if (!source) {
            group.at(input)->getRawData()->fill(0.0, mainSampleCount);
            continue;
        }
        const QList<double>& voltage = source->rawSamples();
        const QList<QPointF> curve = pointsOf(getSettingValue(DynoSettingId_ainCharacteristic, input, QVariant()));
        const bool ratiometric = getSettingValue(DynoSettingId_ainRatiometric, input, false).toBool();
        QList<double>* out = group.at(input)->getRawData();
        // Points compared bit for bit: QPointF's own comparison is fuzzy.
        const auto same = std::find_if(read.cbegin(), read.cend(), [&](const Read& earlier) {
            return earlier.voltage == voltage.constData() && earlier.ratiometric == ratiometric
                && earlier.curve.size() == curve.size()
                && (curve.isEmpty()
                    || std::memcmp(earlier.curve.constData(), curve.constData(),
                                   size_t(curve.size()) * sizeof(QPointF))
                        == 0);
        });
        if (!voltage.isEmpty() && same != read.cend()) {
            alike.append({input, same->input});
            continue;
        }
        read.append(Read{voltage.constData(), curve, ratiometric, input});
        // An input without a characteristic shows its volts: the same list,
        // not a copy of it in fresh memory (twelve inputs are 27 MiB for ten
        // minutes at 500 Hz).
        if (curve.isEmpty() && !(ratiometric && supply) && onlyQuietNaN(voltage)) {
            *out = voltage;
            continue;
        }
        const QList<double>* supplied = ratiometric && supply ? &supply->rawSamples() : nullptr;
        jobs.queue([volts = &voltage, curve, supplied, out] {
            const QList<double>& voltage = *volts;
            CharacteristicReader reader;
            reader.init(&curve);
            const qsizetype n = voltage.size();
            SampleList::resizeForOverwrite(*out, n);
            double* values = out->data();
            if (supplied) {
                const double* s = supplied->constData();
                const qsizetype length = supplied->size();
                const double* x = voltage.constData();
                for (qsizetype j = 0; j < n; ++j) {
                    const double volts = j < length ? s[j] : kNaN;
                    // A supply that is not positive gives no ratio, not an infinity.
                    values[j] = volts > 0.0 ? x[j] * 5.0 / volts : kNaN;
                }
                reader.getValues(values, values, n);
            } else {
                reader.getValues(voltage.constData(), values, n);
            }
        });
    }
    jobs.wait();
    for (const std::pair<int, int>& same : std::as_const(alike))
        *group.at(same.first)->getRawData() = group.at(same.second)->rawSamples();
    return 0;
}

int RunData::processLoadCellFrames()
{
    const qsizetype countV2 = frames.count<loadCellFrameV2_t>(FrameId_loadCellV2);
    const qsizetype countV1 = frames.count<loadCellFrame_t>(FrameId_loadCell);
    if (countV2 == 0 && countV1 == 0) {
        qDebug() << "no load cell data";
        return -1;
    }
    const bool v2 = countV2 > 0;
    const FrameId table = v2 ? FrameId_loadCellV2 : FrameId_loadCell;
    const qsizetype n = v2 ? countV2 : countV1;
    QList<double> times;
    generateTimeVector_SamplingFrequency(table, int(n), &times);
    const double fs = getSamplingFrquency(table);
    const int cells = std::min(hwInfo.loadCells, 4);
    QList<VectorChannel*>& cellGroup =
        addVectorChannels(ChannelId_loadCellValue, cells, 0, mainTimeChannel, nullptr, nullptr);
    // Two cells at a time (pairsOnGrid).
    const double nyquist = getNyquistFilterFrequency();
    const double rate = analysisSamplingFrequency();
    const int count = mainSampleCount;
    struct Cell
    {
        double a;
        double b;
        int gain;
        QList<double>* out;
    };
    QList<Cell> settings;
    for (int cell = 0; cell < cells; ++cell)
        settings.append(Cell{getSettingValueDouble(DynoSettingId_loadCellA, cell, 0.0),
                             getSettingValueDouble(DynoSettingId_loadCellB, cell, 0.0),
                             v2 ? getSettingValue(DynoSettingId_loadCellPgaGain, cell, LoadCellRange::maxPgaGainIndex).toInt()
                                : 0,
                             cellGroup.at(cell)->getRawData()});
    const loadCellFrameV2_t* recordsV2 = v2 ? frames.records<loadCellFrameV2_t>(table) : nullptr;
    const loadCellFrame_t* recordsV1 = v2 ? nullptr : frames.records<loadCellFrame_t>(table);
    const std::function<void(int, QList<double>&)> torqueOf = [&settings, recordsV2, recordsV1,
                                                                n](int cell, QList<double>& torque) {
        const Cell& setting = settings.at(cell);
        SampleList::resizeForOverwrite(torque, n);
        double* out = torque.data();
        // A word that is no number, or beyond what the converter measures, is
        // left out as the live filter leaves it out: the sample before it
        // stands in (a NaN would blank the filter's settling time on both
        // sides, an infinity or 1e38 pass through into the peaks).
        double held = kNaN;
        if (recordsV2) {
            for (qsizetype j = 0; j < n; ++j) {
                const double x = recordsV2[j].data[cell];
                if (LoadCellRange::secondGenerationSampleValid(x, setting.gain))
                    held = x;
                out[j] = held * setting.a + setting.b;
            }
        } else {
            for (qsizetype j = 0; j < n; ++j) {
                const double x = double(recordsV1[j].data[cell]);
                if (LoadCellRange::firstGenerationSampleValid(x))
                    held = x;
                out[j] = held * setting.a + setting.b;
            }
        }
    };
    QList<int> all(cells);
    std::iota(all.begin(), all.end(), 0);
    pairsOnGrid(
        all, [&settings](int cell) { return settings.at(cell).out; }, torqueOf, times, fs, nyquist, rate, count);
    filterChannelGroup(ChannelId_loadCellValue, DynoSettingId_loadCellFilter);

    const int rollers = std::max(0, hwInfo.rollers);
    const VectorChannel* first = getVectorChannel(ChannelId_loadCellValue, 0);
    const int m = first ? int(first->rawSamples().size()) : mainSampleCount;
    QList<VectorChannel*>& brakes = addVectorChannels(ChannelId_rollerBrakesTorque, rollers, m, mainTimeChannel,
                                                      nullptr, nullptr);
    for (int cell = 0; cell < cells; ++cell) {
        const int roller = getSettingValue(DynoSettingId_loadCellRoller, cell, cell / 2 + 1).toInt() - 1;
        if (roller < 0 || roller >= rollers)
            continue;
        const int direction = getSettingValue(DynoSettingId_loadCellDirection, cell, 0).toInt();
        const QList<double>& torque = getVectorChannel(ChannelId_loadCellValue, cell)->rawSamples();
        double* out = brakes.at(roller)->getRawData()->data();
        const qsizetype k = std::min<qsizetype>(m, torque.size());
        for (qsizetype j = 0; j < k; ++j) {
            const double t = torque.at(j);
            out[j] += direction == 0 ? std::fabs(t) : direction == 2 ? -t : t;
        }
    }
    return 0;
}

template<class Record>
void RunData::processControllerTable(FrameId frameId, ChannelId channelId, int controllers, double divisor,
                                     GridColumns& placed)
{
    const qsizetype n = frames.count<Record>(frameId);
    if (n == 0)
        return;
    const Record* records = frames.records<Record>(frameId);
    QList<double> times;
    generateTimeVector_SamplingFrequency(frameId, int(n), &times);
    const int width = int(sizeof(Record::data) / sizeof(Record::data[0]));
    const int columns = std::max(0, std::min(controllers, width));
    QList<VectorChannel*>& group = addVectorChannels(channelId, columns, 0, mainTimeChannel, nullptr, nullptr);
    // Most controllers of a board never run: their columns are alike, within
    // a table and across the tables of one rate. A column equal to one put on
    // the grid before, bit for bit, shares that one's list.
    QList<double> value;
    for (int c = 0; c < columns; ++c) {
        SampleList::resizeForOverwrite(value, n);
        double* column = value.data();
        for (qsizetype j = 0; j < n; ++j)
            column[j] = double(records[j].data[c]) / divisor;
        const quint64 key = GridColumns::key(column, n);
        if (VectorChannel* equal = placed.find(times, column, n, key)) {
            *group.at(c)->getRawData() = equal->rawSamples();
            continue;
        }
        columnOnGrid(times, value, group.at(c)->getRawData(), analysisSamplingFrequency(), mainSampleCount);
        placed.add(
            times, n, key,
            [records, c, divisor](qsizetype from, qsizetype count, double* out) {
                for (qsizetype q = 0; q < count; ++q)
                    out[q] = double(records[from + q].data[c]) / divisor;
            },
            group.at(c));
    }
    value = QList<double>();
    shareEqualSamples();
}

template<class Record>
void RunData::processControllerOutFrames(FrameId frameId, ChannelId channelId, int controllers, GridColumns& placed)
{
    // Outputs are stored as 0..255 of full scale.
    processControllerTable<Record>(frameId, channelId, controllers, 255.0, placed);
}

template<class Record>
void RunData::processControllerSPFrames(FrameId frameId, ChannelId channelId, int controllers, GridColumns& placed)
{
    processControllerTable<Record>(frameId, channelId, controllers, 1.0, placed);
}

int RunData::processControllerFrames()
{
    const int rollers = hwInfo.rollers;
    const int cells = hwInfo.loadCells;
    const int ains = hwInfo.analogInputControllers;
    GridColumns placed;
    processControllerOutFrames<speedControllerOutFrame_t>(FrameId_accController, ChannelId_accControllerOutput,
                                                          rollers, placed);
    processControllerOutFrames<speedControllerOutFrame_t>(FrameId_speedController, ChannelId_speedControllerOutput,
                                                          rollers, placed);
    processControllerOutFrames<torqueControllerOutFrame_t>(FrameId_torqueController,
                                                           ChannelId_torqueControllerOutput, cells, placed);
    processControllerOutFrames<ainControllerOutFrame_t>(FrameId_ainController, ChannelId_ainControllerOutput, ains,
                                                        placed);
    processControllerSPFrames<speedControllerSPFrame_t>(FrameId_accControllerSP, ChannelId_accControllerSP, rollers,
                                                        placed);
    processControllerSPFrames<speedControllerSPFrame_t>(FrameId_speedControllerSP, ChannelId_speedControllerSP,
                                                        rollers, placed);
    processControllerSPFrames<torqueControllerSPFrame_t>(FrameId_torqueControllerSP, ChannelId_torqueControllerSP,
                                                         cells, placed);
    processControllerSPFrames<ainControllerSPFrame_t>(FrameId_ainControllerSP, ChannelId_ainControllerSP, ains,
                                                      placed);
    return 0;
}

int RunData::processControllerDetailsFrames()
{
    const qsizetype legacy = frames.count<pidDetailsFrame_legacy_t>(FrameId_pidDetails);
    const qsizetype v2 = frames.count<pidDetailsFrameV2_t>(FrameId_pidDetailsV2);
    const bool useLegacy = legacy > 0;
    if (!useLegacy && v2 == 0)
        return -1;
    const FrameId table = useLegacy ? FrameId_pidDetails : FrameId_pidDetailsV2;
    const qsizetype n = useLegacy ? legacy : v2;
    QList<double> times;
    generateTimeVector_SamplingFrequency(table, int(n), &times);
    // One column at a time in one list, put on the grid before the next is
    // made: eight columns held at once were zeroed and written over, 19 MiB
    // of fresh memory for ten minutes.
    constexpr double scale = 1.0 / 32767.0;
    const pidDetailsFrame_legacy_t* legacyRecords = frames.records<pidDetailsFrame_legacy_t>(table);
    const pidDetailsFrameV2_t* records = frames.records<pidDetailsFrameV2_t>(table);
    // Terms that never moved are alike: a term equal to one before it shares
    // that one's list on the grid.
    QList<double> column;
    GridColumns placed;
    const auto put = [&](ChannelId id, auto value) {
        SampleList::resizeForOverwrite(column, n);
        double* out = column.data();
        for (qsizetype j = 0; j < n; ++j)
            out[j] = value(j);
        const quint64 key = GridColumns::key(out, n);
        if (VectorChannel* equal = placed.find(times, out, n, key)) {
            *addVectorChannels(id, 1, 0, mainTimeChannel, nullptr, nullptr).first()->getRawData() =
                equal->rawSamples();
            return;
        }
        resampleToNewVectorChannel(id, &times, &column, nullptr, nullptr, SamplingMode::Interpolate);
        placed.add(
            times, n, key,
            [value](qsizetype from, qsizetype count, double* again) {
                for (qsizetype q = 0; q < count; ++q)
                    again[q] = value(from + q);
            },
            getVectorChannel(id, 0));
    };
    if (useLegacy) {
        const pidDetailsFrame_legacy_t* r = legacyRecords;
        put(ChannelId_pidDetailsE, [r](qsizetype j) { return double(r[j].e); });
        put(ChannelId_pidDetailsFF, [r](qsizetype j) { return r[j].ff * scale; });
        put(ChannelId_pidDetailsP, [r](qsizetype j) { return r[j].p * scale; });
        put(ChannelId_pidDetailsI, [r](qsizetype j) { return r[j].i * scale; });
        put(ChannelId_pidDetailsDSlow, [r](qsizetype j) { return r[j].d * scale; });
        put(ChannelId_pidDetailsDD, [r](qsizetype j) { return r[j].dd * scale; });
        put(ChannelId_pidDetailsOUT, [r](qsizetype j) { return r[j].out * scale; });
    } else {
        const pidDetailsFrameV2_t* r = records;
        put(ChannelId_pidDetailsE, [r](qsizetype j) { return double(r[j].e); });
        put(ChannelId_pidDetailsFF, [r](qsizetype j) { return r[j].ff * scale; });
        put(ChannelId_pidDetailsP, [r](qsizetype j) { return r[j].p * scale; });
        put(ChannelId_pidDetailsI, [r](qsizetype j) { return r[j].i * scale; });
        put(ChannelId_pidDetailsDFast, [r](qsizetype j) { return r[j].dFast * scale; });
        put(ChannelId_pidDetailsDSlow, [r](qsizetype j) { return r[j].dSlow * scale; });
        put(ChannelId_pidDetailsDD, [r](qsizetype j) { return r[j].dd * scale; });
        put(ChannelId_pidDetailsOUT, [r](qsizetype j) { return r[j].out * scale; });
    }
    return 0;
}

int RunData::processAudioFrames()
{
    const double rate = analysisSamplingFrequency();
    const double fs = frameSamplingFrequency[FrameId_audio_1] > 0 ? double(frameSamplingFrequency[FrameId_audio_1])
                                                                   : 48000.0;
    for (int a = 0; a < 2; ++a) {
        const FrameId table = a == 0 ? FrameId_audio_1 : FrameId_audio_2;
        const qsizetype samples = frames.count<int16_t>(table);
        if (samples == 0)
            continue;
        VectorChannel* engine = getVectorChannel(ChannelId_engineSpeed, 0);
        VectorChannel* levelVector = getVectorChannel(ChannelId_audioLevel, a);
        VectorChannel* knockVector = getVectorChannel(ChannelId_audioKnockLevel, a);
        VectorChannel* countVector = getVectorChannel(ChannelId_audioKnockCount, a);
        if (!engine || !levelVector || !knockVector || !countVector)
            continue;
        const QList<double> e = *engine->getFilteredData();
        const int n = mainSampleCount;
        QList<double>* level = levelVector->getRawData();
        QList<double>* knock = knockVector->getRawData();
        QList<double>* count = countVector->getRawData();
        level->resize(n);
        knock->resize(n);
        count->resize(n);

        BiQuad bandPass;
        bandPass.setFrequencyAndQ(float(fs),
                                  float(getSettingValueDouble(DynoSettingId_audioKnockFrequency, a, 0.0)),
                                  float(getSettingValueDouble(DynoSettingId_audioKnockFilterShape, a, 0.0)));
        const double fc = getSettingValueDouble(DynoSettingId_audioKnockLevelFilter, a, 0.0);
        const double k = std::exp(-2.0 * M_PI * fc / fs);
        const double settle = fc > 0 ? 4.0 / (2.0 * M_PI * fc) : 0.0;
        double filterOut = kNaN;
        double accumulated = 0.0;
        const QList<QPointF> curve = pointsOf(getSettingValue(DynoSettingId_audioKnockEngineNoise, a, QVariant()));
        CharacteristicReader threshold;
        threshold.init(&curve);
        const double gain = getSettingValueDouble(DynoSettingId_audioKnockGain, a, 0.0);

        int d = 0;
        double limit = threshold.getValue(e.isEmpty() ? 0.0 : e.at(0));
        double peak = kNaN;
        double knocks = 0;
        int holdOff = 0;
        const int16_t* audio = frames.records<int16_t>(table);
        for (qsizetype i = 0; i < samples; ++i) {
            const int bucket = int(std::floor(double(i) * (rate / fs)));
            if (bucket != d) {
                if (bucket >= n)
                    break;
                limit = threshold.getValue(e.value(bucket, kNaN));
            }
            const double y = bandPass.addData(float(audio[i]));
            const double x = std::fabs(gain * y / 32767.0);
            const bool settledBefore = accumulated >= settle && !std::isnan(filterOut);
            const double before = settledBefore ? filterOut : kNaN;
            if (std::isnan(x)) {
                accumulated = 0.0;
                filterOut = kNaN;
            } else {
                filterOut = std::isfinite(filterOut) ? x * (1.0 - k) + filterOut * k : x;
                accumulated += 1.0 / fs;
            }
            const double current = accumulated >= settle ? filterOut : kNaN;
            if (holdOff > 0)
                --holdOff;
            else if (before <= limit && limit < current) {
                knocks += 1;
                holdOff = 240;
            }
            if (std::isnan(peak) || peak < current)
                peak = current;
            if (bucket != d) {
                (*level)[d] = peak;
                (*knock)[d] = peak - limit;
                (*count)[d] = knocks;
                peak = kNaN;
            }
            d = bucket;
        }
        for (int j = d; j < n; ++j) {
            (*level)[j] = kNaN;
            (*knock)[j] = kNaN;
            (*count)[j] = kNaN;
        }
    }
    return 0;
}
