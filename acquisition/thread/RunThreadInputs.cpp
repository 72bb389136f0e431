// The run thread's inputs: frequency frames into their decoders, analog,
// high-precision and load-cell samples into the filter bank, and the 10 ms
// samplers that turn the filtered values into channels.
#include "RunThread.h"

#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxChannel.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "FreqFrameDecoding.h"
#include "HpAinMode.h"
#include "HwInfo.h"
#include "LoadCellRange.h"
#include "CharacteristicReader.h"
#include "RunChannel.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// K-type thermocouple sensitivity, volts per degree.
constexpr double kTypeVoltsPerDegree = 0.0000405152;
constexpr double celsiusOffset = 273.15;

} // namespace

double RunThread::characteristicAt(SettingCurve curve, int channel, double x) const
{
    if (!settingsTaken || channel < 0 || channel >= kMaxSettingCurveChannels)
        return kNaN;
    theDynoSettingsSnapshot.noteOperatingPoint(curve, channel, x);
    CharacteristicReader reader;
    reader.init(&dynoSettings.curves[int(curve)][channel]);
    return reader.getValue(x);
}

// --------------------------------------------------------- frequency inputs

bool RunThread::raiseSystemAlarm(int type)
{
    if (type >= 0 && type < 4) {
        qint64& last = lastSystemAlarm[type];
        // A block time that went back (clock set) restarts the interval.
        if (last != 0 && blockTime >= last && blockTime - last < systemAlarmIntervalMs)
            return false;
        last = blockTime;
    }
    emit signal_systemAlarm(type);
    return true;
}

void RunThread::freqFrameSplitter(FreqFrame frame, int slot)
{
    // The decoder that drops a word beyond its input's mode says so; it is
    // counted here, once per word.
    bool implausible = false;
    bool leftOut = false;
    if (slot == int(McuFreqInput::EngineSpeed)) {
        if (engineSpeedProxy) {
            engineSpeedProxy->newFreqFrame(frame, frameArrivalUs);
            implausible = engineSpeedProxy->lastWordImplausible();
        }
    } else {
        const int d = int(Tools::digitalFreqInputFromMcuFreqInput(static_cast<McuFreqInput>(slot)));
        if (d >= 0 && d < theHwInfo.freqInputs && d < 5 && freqInputProxies[d]) {
            // Said as often as the alarm is raised: a wheel that misses a
            // tooth shows a fault every turn, words the decoder must not
            // spend on text.
            const DigitalFreqInputFrameProxy* proxy = freqInputProxies[d];
            if (freqInputProxies[d]->newFreqFrame(frame, frameArrivalUs) && raiseSystemAlarm(1))
                qDebug() << "Freq signal fault on input:" << slot << " Freq:" << proxy->faultFrequency
                         << " Last freq" << proxy->faultPreviousFrequency;
            implausible = freqInputProxies[d]->lastWordImplausible();
            leftOut = freqInputProxies[d]->lastPeriodLeftOut();
        }
    }
    if (slot >= 0 && slot < 6) {
        if (leftOut && leftOutPeriods[slot]++ == 0)
            qDebug().noquote() << QStringLiteral("Frequency input %1: a period no roller can produce left out")
                                      .arg(slot + 1);
        if (implausible && implausibleWords[slot]++ == 0)
            qDebug().noquote() << QStringLiteral("Frequency input %1: implausible word 0x%2 left out")
                                      .arg(slot + 1)
                                      .arg(frame.data, 8, 16, QLatin1Char('0'));
        slotSawFrame[slot] = true;
    }
}

int RunThread::implausibleFrequencyWords(int mcuSlot) const
{
    return mcuSlot >= 0 && mcuSlot < 6 ? implausibleWords[mcuSlot] : 0;
}

int RunThread::implausibleLoadCellSamples(int cell) const
{
    return cell >= 0 && cell < 4 ? implausibleLoadCells[cell] : 0;
}

namespace {

// "input 1: 3, input 4: 1": `name` and number of each input that left samples
// out, with their count; the counts start again from 0. Empty when none did.
template <int N>
QString takeLeftOut(int (&counts)[N], const QString& name)
{
    QStringList inputs;
    for (int i = 0; i < N; ++i) {
        if (counts[i] > 0)
            inputs.append(QStringLiteral("%1 %2: %3").arg(name).arg(i + 1).arg(counts[i]));
        counts[i] = 0;
    }
    return inputs.join(QLatin1String(", "));
}

} // namespace

void RunThread::reportImplausibleInputs()
{
    const QString words = takeLeftOut(implausibleWords, QStringLiteral("input"));
    const QString periods = takeLeftOut(leftOutPeriods, QStringLiteral("input"));
    const QString cells = takeLeftOut(implausibleLoadCells, QStringLiteral("load cell"));
    auto report = [this](const QString& message) {
        qDebug().noquote() << message;
        emit signal_error(message);
    };
    if (!words.isEmpty())
        report(tr("Frequency words beyond what the input can measure were left out of this run (%1). "
                  "Check the speed sensors and their wiring.")
                   .arg(words));
    if (!periods.isEmpty())
        report(tr("Speed-sensor periods that no roller can produce between its neighbours (a drop-out or "
                  "interference on the sensor) were left out of this run (%1). "
                  "Check the speed sensors and their wiring.")
                   .arg(periods));
    if (!cells.isEmpty())
        report(tr("Load-cell samples that were no number or beyond what the converter measures were left "
                  "out of this run (%1). "
                  "Check the load cells and the controller.")
                   .arg(cells));
}

void RunThread::toothCounter(const FreqFrame& frame, int slot)
{
    if (slot < 0 || slot >= 6)
        return;
    const uint64_t n = FreqFrameDecoding::pulses(frame.data, dynoSettings.freqInputs[slot].mode, McuFreqInput(slot));
    if (n)
        pulseCounts[slot].fetch_add(n, std::memory_order_relaxed);
}

void RunThread::restartStoppedInputTimers()
{
    for (int s = 0; s < 6; ++s) {
        if (!slotSawFrame[s])
            continue;
        slotSawFrame[s] = false;
        slotLastFrameArrivalUs[s] = lastLinkArrivalUs;
        if (stoppedInputTimers[s])
            stoppedInputTimers[s]->start(stoppedInputMs);
    }
}

void RunThread::sampleFreqData(qint64 now)
{
    const HwInfo& hw = theHwInfo;
    for (int i = 0; i < hw.freqInputs && i < 5; ++i) {
        const DigitalFreqInputFrameProxy* proxy = freqInputProxies[i];
        if (!proxy)
            continue;
        FilterBoxVariableSamplingChannel* frequency = proxy->frequencyChannel;
        if (!frequency || !frequency->hasNewData())
            continue;
        const int s = int(proxy->slot);
        const FreqInputSettings& settings = dynoSettings.freqInputs[s];
        const double f = frequency->take();
        setChannel(ChannelId_freqInputFrequency, i, f, now);
        if (settings.sensor != 0) {
            setChannel(ChannelId_freqInputSensorValue, i,
                       characteristicAt(SettingCurve::freqInputSensor, s, f), now);
            continue;
        }
        const double k = 2.0 * M_PI / settings.signalsPerRotation * settings.multiplier;
        setChannel(ChannelId_freqInputRotationalSpeed, i, k * f, now);
        // A rate that may straddle lost words waits until the decoder knows;
        // the speed goes on meanwhile beside the rate last known, or a loop
        // on the roller's or the engine's speed would see it stand. The power
        // stays that of the rate's own moment: the rate held beside a speed
        // that moved on makes a power no moment had (in a pull at level power
        // the rate falls as the speed climbs, and 20 ms of waiting stood 1.6 %
        // above it, a live peak the run never made). Words later than a loss
        // that is bridged may follow seconds of lost ones: the rate's moment
        // is then as far back, and its power, shown beside the speed of now,
        // read a third low after a hold-up of 2.5 s. It is unknown until the
        // decoder knows, as the recalculation leaves it around such a loss.
        FilterBoxVariableSamplingChannel* rate = proxy->rateChannel;
        if (!rate)
            continue;
        const bool held = proxy->rateHeld();
        if (!held && !rate->hasNewData())
            continue;
        const bool stale = held && proxy->rateHeldBeyondBridge();
        const double g = stale ? kNaN : held ? rate->peek() : rate->take();
        if (!held)
            setChannel(ChannelId_freqInputRotationalAcceleration, i, k * g, now);
        if (i < hw.rollers && i < 4 && dynoSettings.rollers[i].speedSource == RollerSpeedSource::frequencyInput)
            propagateSpeedDataToRoller(i, k * f, k * g, now, stale ? kNaN : k * rate->alongsideOutput());
    }
}

void RunThread::sampleEngineSpeedData(qint64 now)
{
    if (!engineSpeedProxy)
        return;
    FilterBoxVariableSamplingChannel* frequency = engineSpeedProxy->frequencyChannel;
    if (!frequency || !frequency->hasNewData())
        return;
    const FreqInputSettings& settings = dynoSettings.freqInputs[int(McuFreqInput::EngineSpeed)];
    const double f = frequency->take();
    const double k = 2.0 * M_PI / settings.signalsPerRotation * settings.multiplier;
    const double omega = k * f;
    setChannel(ChannelId_engineSpeedInputFrequency, 0, f, now);
    setChannel(ChannelId_engineSpeedInputRotationalSpeed, 0, omega, now);
    // As the rollers' inputs: the speed goes on while the rate waits, the
    // power stays that of the rate's moment, unknown beyond a bridged loss.
    FilterBoxVariableSamplingChannel* rate = engineSpeedProxy->rateChannel;
    if (!rate)
        return;
    const bool held = engineSpeedProxy->rateHeld();
    if (!held && !rate->hasNewData())
        return;
    const bool stale = held && engineSpeedProxy->rateHeldBeyondBridge();
    const double alpha = stale ? kNaN : k * (held ? rate->peek() : rate->take());
    if (!held)
        setChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0, alpha, now);
    const double powerOmega = stale ? kNaN : k * rate->alongsideOutput();
    for (int j = 0; j < theHwInfo.rollers && j < 4; ++j) {
        if (dynoSettings.rollers[j].speedSource == RollerSpeedSource::engineSpeedInput)
            propagateSpeedDataToRoller(j, omega, alpha, now, powerOmega);
    }
    if (dynoSettings.engineSpeedSource == EngineSpeedSource::engineSpeedInput) {
        enginePowerSpeed = powerOmega;
        setChannel(ChannelId_engineSpeed, 0, omega, now);
        setChannel(ChannelId_engineRotationalAcceleration, 0, alpha, now);
        updateSpeedRatio(omega, now);
        calculateEnginePowerAndTorque(now);
    }
}

// ----------------------------------------------------- analog and load cells

void RunThread::newAinData(const ainFrame_t& frame, int block)
{
    if (block < 0 || block > 1)
        return;
    const int end = std::min(theHwInfo.analogInputs, 6 * block + 6);
    for (int i = 6 * block; i < end; ++i) {
        if (FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_analogInputs, i))
            channel->addSample(frame.data[i % 6]);
    }
}

void RunThread::newHpAinData(const hpAinFrame_t& frame)
{
    for (int i = 0; i < theHwInfo.hpAnalogInputs && i < 8; ++i) {
        if (FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_hpAnalogInputs, i))
            channel->addSample(frame.data[i]);
    }
}

void RunThread::newLoadCellData(const loadCellFrame_t& frame)
{
    for (int i = 0; i < theHwInfo.loadCells && i < 4; ++i) {
        const double x = frame.data[i];
        // Beyond what the converter spans: no measurement, and it would stay
        // in the brake torque's peak and the run's statistics.
        if (!LoadCellRange::firstGenerationSampleValid(x)) {
            ++implausibleLoadCells[i];
            continue;
        }
        const DynoSettingValues::LoadCell& s = dynoSettings.loadCells[i];
        if (s.roller > 0 && (x < s.voltageCheckLow * 1000.0 || x > s.voltageCheckHigh * 1000.0))
            raiseSystemAlarm(2);
        if (FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_loadCells, i))
            channel->addSample(x);
    }
}

void RunThread::newLoadCellDataV2(const loadCellFrameV2_t& frame)
{
    for (int i = 0; i < theHwInfo.loadCells && i < 4; ++i) {
        const double x = frame.data[i];
        const DynoSettingValues::LoadCell& s = dynoSettings.loadCells[i];
        // A word that is no number would stay in the filter for good, and one
        // beyond the converter's full scale in the brake torque's peak: with
        // them the power, its peak and the run's statistics.
        if (!LoadCellRange::secondGenerationSampleValid(x, s.pgaGain)) {
            ++implausibleLoadCells[i];
            continue;
        }
        const int g = std::clamp(s.pgaGain, 0, LoadCellRange::maxPgaGainIndex);
        if (s.roller > 0 && std::fabs(x * double(1 << g)) > 0.8)
            raiseSystemAlarm(2);
        if (FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_loadCells, i))
            channel->addSample(x);
    }
}

void RunThread::sampleAinData(qint64 now)
{
    const int count = std::min(theHwInfo.analogInputs, 12);
    if (count <= 0)
        return;
    const double supply5 = channelValue(ChannelId_voltage5);
    for (int i = 0; i < count; ++i) {
        const FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_analogInputs, i);
        double v = (channel ? channel->value() : kNaN) / 1000.0 + dynoSettings.ains[i].calibration;
        if (dynoSettings.ains[i].ratiometric)
            v = v * 5.0 / supply5;
        setChannel(ChannelId_ainVoltage, i, v, now);
        setChannel(ChannelId_ain, i, characteristicAt(SettingCurve::analogInput, i, v), now);
    }
}

void RunThread::sampleHpAinData(qint64 now)
{
    for (int i = 0; i < theHwInfo.hpAnalogInputs && i < 8; ++i) {
        const FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_hpAnalogInputs, i);
        const double x = channel ? channel->value() : kNaN;
        const double c = dynoSettings.hpAins[i].calibration;
        const HpAinMode mode = hpAinModeFromStored(dynoSettings.hpAins[i].mode);
        const double scale = hpAinCountScale(mode);
        double value = kNaN;
        if (mode == HpAinMode::kTypeThermocouple)
            value = scale * x + celsiusOffset + c / kTypeVoltsPerDegree;
        else if (!std::isnan(scale))
            value = characteristicAt(SettingCurve::hpAnalogInput, i, scale * x + c);
        setChannel(ChannelId_hpAin, i, value, now);
    }
}

void RunThread::sampleLoadCellData(qint64 now)
{
    double brakeTorque[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < theHwInfo.loadCells && i < 4; ++i) {
        const DynoSettingValues::LoadCell& s = dynoSettings.loadCells[i];
        const FilterBoxChannel* channel = filterBox.channel(InputDataChannelId_loadCells, i);
        const double t = s.a * (channel ? channel->value() : kNaN) + s.b;
        setChannel(ChannelId_loadCellValue, i, t, now);
        const int r = s.roller - 1;
        if (r < 0 || r >= 4)
            continue;
        if (s.direction == 1)
            brakeTorque[r] += t;
        else if (s.direction == 2)
            brakeTorque[r] -= t;
        else
            brakeTorque[r] += std::fabs(t);
    }
    for (int j = 0; j < theHwInfo.rollers && j < 4; ++j)
        setChannel(ChannelId_rollerBrakesTorque, j, brakeTorque[j], now);
}
