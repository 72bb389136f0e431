/*
 * Builds and owns the live channels of the program and finds them by id, by key or by quantity.
 * Two constant tables describe the channel kinds and the vehicle parameters; init() walks them
 * once, takes the instance counts from theHwInfo and fills one list per ChannelId. Later reads go
 * to those lists, so init() has to run before getChannel, which ends the process for an id without
 * a list. Channel families such as functions or CAN inputs register themselves as borrowed
 * pointers; key searches and the combined lists ask them after the channels held here.
 */
#include "Channels.h"

#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "HwInfo.h"
#include "RunChannel.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <limits>

// Constructed during static initialisation, when no QCoreApplication exists yet and a QTimer could
// not be started. That is why the constructor leaves everything to init().
Channels theChannels;

namespace {

// Where the instance count of a kind comes from: a fixed number or a count of
// the connected board.
enum CountSource : int {
    // The instance count stands in the row itself; for the other sources the row's count is
    // ignored and the number comes from HwInfo.
    Fixed,
    Rollers,
    FreqInputs,
    LoadCells,
    AnalogInputs,
    AnalogInputControllers,
    HpAnalogInputs,
    SwitchInputs,
    LowSideOutputs,
    RelayOutputs,
    PwmBridges
};

// One kind of channel, which may have several instances. Rows are found by position, so a new kind
// needs its row at the place its ChannelId has in the enum. The array has a fixed size: a missing
// last row would be filled with null pointers and zeros, without a compile error.
struct ChannelRow {
    // "%1" stands for the instance number, which registerChannel counts from 1, while getChannel
    // counts from 0: index 0 of the "roller_%1_speed" kind is roller number 1. Setups are found by
    // key, so changing a key here cuts the channel off from the settings already saved under the
    // old one.
    const char* key;
    const char* name;
    CountSource source;
    // Read only for Fixed rows; the rows counted by the board carry 0 here.
    int count;
    // An int and not a Quantity, so that it can also hold -1.
    int quantity; // -1: free, the setup keeps what the user chose
    // Passed on unchanged to RunChannel and to callers of kindTemplate; nothing here interprets
    // the bits.
    int flags;
};

// Indexed by ChannelId.
const ChannelRow kChannels[ChannelId_vehicleParameters] = {
    {"none", "None", Fixed, 1, Quantity::None, 0},
    {"time", "Time", Fixed, 1, Quantity::Time, 0},
    {"selectedTime", "Selected Time", Fixed, 1, Quantity::Time, 0},
    {"clockTime", "Clock Time", Fixed, 1, Quantity::ClockTime, 0},
    {"runActive", "Run active", Fixed, 1, Quantity::Logic, 7},
    {"brakeControlMode", "Brake control mode", Fixed, 1, Quantity::Enumerated, 7},
    {"debugChannel_%1", "Debug channel %1", Fixed, 2, Quantity::None, 7},
    {"freqInput_%1_frequency", "Freq. in %1 frequency", FreqInputs, 0, Quantity::Frequency, 7},
    {"freqInput_%1_rotationalSpeed", "Freq. in %1 rotational speed", FreqInputs, 0, Quantity::RotationalSpeed, 7},
    {"freqInput_%1_rotationalAcceleration", "Freq. in %1 rotational acc.", FreqInputs, 0,
     Quantity::RotationalAcceleration, 7},
    {"freqInput_%1_sensorValue", "Freq. in %1 sensor value", FreqInputs, 0, -1, 3},
    {"freqInput_engineSpeed_frequency", "Eng. speed in frequency", Fixed, 1, Quantity::Frequency, 7},
    {"freqInput_engineSpeed_rotationalSpeed", "Eng. speed in rotational speed", Fixed, 1, Quantity::RotationalSpeed, 7},
    {"freqInput_engineSpeed_rotationalAcceleration", "Eng. speed in rotational acc.", Fixed, 1,
     Quantity::RotationalAcceleration, 7},
    {"roller_%1_rotationalSpeed", "Roller %1 rotational speed", Rollers, 0, Quantity::RotationalSpeed, 7},
    {"roller_%1_rotationalAcceleration", "Roller %1 rotational acceleration", Rollers, 0,
     Quantity::RotationalAcceleration, 7},
    {"roller_%1_speed", "Roller %1 road speed", Rollers, 0, Quantity::Speed, 6},
    {"roller_%1_power", "Roller %1 received power", Rollers, 0, Quantity::Power, 7},
    {"roller_%1_inertialTorque", "Roller %1 inertial torque", Rollers, 0, Quantity::Torque, 7},
    {"roller_%1_brakesTorque", "Roller %1 brakes torque", Rollers, 0, Quantity::Torque, 7},
    {"roller_%1_internalLoss", "Roller %1 internal loss power", Rollers, 0, Quantity::Power, 7},
    {"dyno_speed", "Road speed", Fixed, 1, Quantity::Speed, 2},
    {"dyno_acceleration", "Road acceleration", Fixed, 1, Quantity::Acceleration, 6},
    {"dyno_speedMax", "Peak road speed", Fixed, 1, Quantity::Speed, 6},
    {"dyno_onWheelsPower", "Power on wheels", Fixed, 1, Quantity::Power, 2},
    {"dyno_onWheelsPowerMax", "Peak on wheels power", Fixed, 1, Quantity::Power, 6},
    {"dyno_lossPowerFromSpeedInternal", "Loss power from speed internal", Fixed, 1, Quantity::Power, 6},
    {"dyno_lossPowerFromSpeed", "Loss power from speed", Fixed, 1, Quantity::Power, 6},
    {"dyno_lossPowerFromLoad", "Loss power from load", Fixed, 1, Quantity::Power, 7},
    {"dyno_lossPower", "Loss power total", Fixed, 1, Quantity::Power, 3},
    {"dyno_tractiveForce", "Tractive force", Fixed, 1, Quantity::Force, 2},
    {"dyno_estimatedSlip", "Estimated slip", Fixed, 1, Quantity::Fraction, 6},
    {"drivetrain_inertialPower", "Drivetrain inertial power loss", Fixed, 1, Quantity::Power, 6},
    {"engineRollerSpeedRatio", "Engine / Roller speed ratio", Fixed, 1, Quantity::None, 7},
    {"gearTarget", "Gear target", Fixed, 1, Quantity::Integer, 7},
    {"throttleTarget", "Throttle target", Fixed, 1, Quantity::Fraction, 7},
    {"throttleControlEnabled", "Throttle control enabled", Fixed, 1, Quantity::Logic, 7},
    {"engine_speed", "Engine speed", Fixed, 1, Quantity::RotationalSpeed, 3},
    {"engine_rotationalAcceleration", "Engine acceleration", Fixed, 1, Quantity::RotationalAcceleration, 7},
    {"engine_inertialTorque", "Engine inertial torque", Fixed, 1, Quantity::Torque, 7},
    {"engine_inertialPower", "Engine inertial power loss", Fixed, 1, Quantity::Power, 7},
    {"engine_power", "Engine power", Fixed, 1, Quantity::Power, 7},
    {"engine_correctedPower", "Engine corr. power", Fixed, 1, Quantity::Power, 3},
    {"engine_torque", "Engine torque", Fixed, 1, Quantity::Torque, 7},
    {"engine_correctedTorque", "Engine corr. torque", Fixed, 1, Quantity::Torque, 3},
    {"accController_%1_SP", "Acceleration controller %1 setpoint", Rollers, 0, Quantity::RotationalAcceleration, 7},
    {"speedController_%1_SP", "Speed controller %1 setpoint", Rollers, 0, Quantity::RotationalSpeed, 7},
    {"torqueController_%1_SP", "Torque controller %1 setpoint", LoadCells, 0, Quantity::Torque, 7},
    {"ainController_%1_SP", "Analog in controller %1 setpoint", AnalogInputControllers, 0, Quantity::Voltage, 7},
    {"accController_%1_output", "Acceleration controller %1 output", Rollers, 0, Quantity::Fraction, 7},
    {"speedController_%1_output", "Speed controller %1 output", Rollers, 0, Quantity::Fraction, 7},
    {"torqueController_%1_output", "Torque controller %1 output", LoadCells, 0, Quantity::Fraction, 7},
    {"ainController_%1_output", "Analog in controller %1 output", AnalogInputControllers, 0, Quantity::Fraction, 7},
    {"pidDetails_E", "PID details E error value", Fixed, 1, Quantity::None, 7},
    {"pidDetails_FF", "PID details FF feed forward", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_P", "PID details P proportional", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_I", "PID details I integral", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_DFast", "PID details D derivative", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_DSlow", "PID details D derivative filtered", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_DD", "PID details DD 2nd derivative", Fixed, 1, Quantity::Fraction, 7},
    {"pidDetails_OUT", "PID details OUT output", Fixed, 1, Quantity::Fraction, 7},
    {"loadCell_%1_value", "Load cell %1 value", LoadCells, 0, Quantity::Torque, 7},
    {"switch_%1_state", "Switch input %1 state", SwitchInputs, 0, Quantity::Logic, 7},
    {"voltage_5_MCU", "+5V MCU voltage", Fixed, 1, Quantity::Voltage, 7},
    {"voltage_5", "+5V bus voltage", Fixed, 1, Quantity::Voltage, 7},
    {"voltage_12", "+12V bus voltage", Fixed, 1, Quantity::Voltage, 7},
    {"voltage_24", "+24V bus voltage", Fixed, 1, Quantity::Voltage, 7},
    {"ain_%1_voltage", "AIN %1 voltage", AnalogInputs, 0, Quantity::Voltage, 7},
    {"ain_%1", "AIN %1", AnalogInputs, 0, -1, 3},
    {"hpAin_%1", "hpAIN %1", HpAnalogInputs, 0, -1, 3},
    {"BME280_temperature", "Built in sensor: temperature", Fixed, 1, Quantity::Temperature, 7},
    {"BME280_pressure", "Built in sensor: pressure", Fixed, 1, Quantity::Pressure, 7},
    {"BME280_humidity", "Built in sensor: humidity", Fixed, 1, Quantity::RelativeHumidity, 7},
    {"ambient_temperature", "Ambient temperature", Fixed, 1, Quantity::Temperature, 3},
    {"ambient_pressure", "Ambient pressure", Fixed, 1, Quantity::Pressure, 3},
    {"ambient_humidity", "Ambient humidity", Fixed, 1, Quantity::RelativeHumidity, 3},
    {"ambient_correctionFactor", "Ambient correction factor", Fixed, 1, Quantity::Fraction, 3},
    {"audio_%1_level", "Audio input %1 level", Fixed, 2, Quantity::Fraction, 7},
    {"audio_%1_levelPeak", "Audio input %1 level peak", Fixed, 2, Quantity::Fraction, 7},
    {"audio_%1_knockLevel", "Knock level %1", Fixed, 2, Quantity::Fraction, 3},
    {"audio_%1_knockCount", "Knock count %1", Fixed, 2, Quantity::Integer, 3},
    {"driveCycleTarget", "Drive cycle target", Fixed, 1, Quantity::Speed, 6},
    {"lowSideOutput_%1_state", "Low side output %1 state", LowSideOutputs, 0, Quantity::Logic, 7},
    {"relayOutput_%1_state", "Relay output %1 state", RelayOutputs, 0, Quantity::Logic, 7},
    {"bridge_%1_current", "PWM bridge %1 current", PwmBridges, 0, Quantity::Current, 7},
    {"actuatorController_%1_state", "Actuator controller %1 state", Fixed, 4, Quantity::Enumerated, 7},
    {"actuatorController_%1_activate", "Actuator controller %1 activate", Fixed, 4, Quantity::Logic, 7},
    {"actuatorController_%1_deactivate", "Actuator controller %1 deactivate", Fixed, 4, Quantity::Logic, 7},
};

// One vehicle parameter. Unlike a ChannelRow it has no count, since each parameter exists exactly
// once, and each row has a definite quantity.
struct VehicleParamRow {
    // Becomes the channel key with "VP_" in front: "MAF" gives "VP_MAF".
    const char* name;
    const char* displayName;
    int quantity;
};

// Indexed by VehicleParamId, so the rows must keep the order of that enum. Two swapped rows would
// still compile, but give both parameters the wrong key, name and quantity.
const VehicleParamRow kVehicleParams[VehicleParamCount] = {
    {"engineSpeed", "VP Engine speed", Quantity::RotationalSpeed},
    {"vehicleSpeed", "VP Vehicle speed", Quantity::Speed},
    {"MAF", "Mass air flow", Quantity::MassFlow},
    {"MAP", "Manifold air press.", Quantity::Pressure},
    {"BARO", "Barometric press.", Quantity::Pressure},
    {"IAT", "Intake air temp.", Quantity::Temperature},
    {"CLT", "Coolant temp.", Quantity::Temperature},
    {"PPS", "Gas pedal position", Quantity::Fraction},
    {"TPS", "Throttle position", Quantity::Fraction},
    {"AFR", "Air fuel ratio", Quantity::AirFuelRatio},
    {"EGT", "Exhaust gas temp.", Quantity::Temperature},
    {"checkEngine", "Check engine", Quantity::Logic},
    {"injectorPW", "Injector pulse width", Quantity::Time},
    {"injectorDC", "Injector duty cycle", Quantity::Fraction},
    {"batteryVoltage", "Battery voltage", Quantity::Voltage},
    {"fuelLevel", "Fuel level", Quantity::Fraction},
    {"fuelPressure", "Fuel pressure", Quantity::Pressure},
    {"fuelPressDelta", "Fuel delta pressure", Quantity::Pressure},
    {"gear", "Gear", Quantity::Integer},
    {"ignAngle", "Ignition angle", Quantity::TimingAngle},
    {"oilPressure", "Oil pressure", Quantity::Pressure},
    {"oilTemperature", "Oil temperature", Quantity::Temperature},
};

// The number of instances of a kind on this board. With hw.rollers = 2 a Rollers row gives 2,
// whatever its own count says; a board without load cells gives 0 and the kind ends up with an
// empty list, not a null one.
int countOf(const ChannelRow& row, const HwInfo& hw)
{
    switch (row.source) {
    case Fixed:
        return row.count;
    case Rollers:
        return hw.rollers;
    case FreqInputs:
        return hw.freqInputs;
    case LoadCells:
        return hw.loadCells;
    case AnalogInputs:
        return hw.analogInputs;
    case AnalogInputControllers:
        return hw.analogInputControllers;
    case HpAnalogInputs:
        return hw.hpAnalogInputs;
    case SwitchInputs:
        return hw.switchInputs;
    case LowSideOutputs:
        return hw.lowSideOutputs;
    case RelayOutputs:
        return hw.relayOutputs;
    case PwmBridges:
        return int(hw.pwmBridges);
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler with
    // switch warnings on can point out a new CountSource that has no case yet.
    return 0;
}

// Wall clock time in milliseconds since 1970 UTC. It can jump when the system clock is set, so the
// difference of two values is not a reliable duration.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

Channels::Channels(QObject* parent)
    : QObject(parent)
{
}

// Deletes the channels along with their lists. The vehicle parameters need no step of their own
// because their list is also an entry of channelLists. The families are not owned and stay
// untouched.
Channels::~Channels()
{
    for (QList<RunChannel*>* list : std::as_const(channelLists)) {
        // An entry is null for an id that was never registered. Null elements inside a list do no
        // harm, as deleting null does nothing.
        if (list)
            qDeleteAll(*list);
        delete list;
    }
    channelLists.clear();
}

// Creates all channels, in an order that matters: the timer and the empty lists first, then the
// channels, then the corrections to their setups, and the start values last. theHwInfo must
// already hold the counts of the board, because they are read only here.
void Channels::init()
{
    // A second run would replace the lists and leave every channel pointer handed out so far
    // without an owner.
    if (initialized) {
        qDebug() << "Channels already registered";
        return;
    }
    initialized = true;

    // Has to exist before the first registration, since registerChannel and
    // registerVehicleParameter connect a channel to the alarm check only when there is a timer.
    alarmCheckTimer = new QTimer(this);
    alarmCheckTimer->start(500);

    // Null marks an id as not registered, which getChannel treats as a fatal error; an empty list
    // means that the kind is known but has no instance on this board.
    channelLists = QList<QList<RunChannel*>*>(ChannelListCount, nullptr);
    // Filled with nulls up front because registerVehicleParameter writes by index instead of
    // appending. Until its loop below has run, the slots are null, hence the null checks in the
    // searches.
    vehicleParameters = new QList<RunChannel*>(VehicleParamCount, nullptr);
    channelLists[ChannelId_vehicleParameters] = vehicleParameters;

    // The order fixes the unique ids of the channels and the order in which
    // new setups enter the live setup model.
    QList<int> order;
    // Both ends are included, so a kind added to the enum between them is registered without a
    // change here. One added outside the ranges below keeps a null list, and getChannel aborts on
    // it.
    const auto appendRange = [&order](ChannelId first, ChannelId last) {
        for (int id = first; id <= last; ++id)
            order.append(id);
    };
    appendRange(ChannelId_none, ChannelId_debugChannel);
    // The ambient kinds come before the inputs and the engine here, although their ids are higher.
    // The position in this sequence counts, not the id.
    appendRange(ChannelId_bme280Temperature, ChannelId_ambientCorrectionFactor);
    appendRange(ChannelId_freqInputFrequency, ChannelId_engineCorrectedTorque);
    appendRange(ChannelId_loadCellValue, ChannelId_loadCellValue);
    appendRange(ChannelId_accControllerSP, ChannelId_pidDetailsOUT);
    appendRange(ChannelId_switchState, ChannelId_hpAin);
    appendRange(ChannelId_audioLevel, ChannelId_actuatorControllerDeactivate);
    for (int id : std::as_const(order)) {
        const ChannelRow& row = kChannels[id];
        // For a free row the cast carries the -1 through to RunChannel. The setup model takes -1
        // as "do not force a quantity", so the user's choice survives a restart.
        registerChannel(static_cast<ChannelId>(id), QLatin1String(row.key), QLatin1String(row.name),
                        countOf(row, theHwInfo), static_cast<Quantity>(row.quantity), row.flags);
    }

    noneChannel = getChannel(ChannelId_none, 0);
    // Keeps the channel out of listChannelsForMdi. listBaseChannelsForArgument does not look at
    // this mark and still offers it.
    noneChannel->setup->hide = true;

    // Time is never filtered, whatever a setup file says.
    for (ChannelId id : {ChannelId_time, ChannelId_selectedTime, ChannelId_clockTime}) {
        // Not null, because the time kinds are Fixed rows with a count of 1. The same holds for
        // the other unchecked getChannel calls in this method.
        RunChannel* channel = getChannel(id, 0);
        channel->setup->filter = 0.0;
        channel->setup->timeBase = true;
        // Called after both fields are written, so the channel sees them together.
        channel->slot_setupChanged();
    }
    // Set after registration, so like the time settings above it overrides what the setup held
    // before.
    getChannel(ChannelId_throttleTarget, 0)->setup->sampling = SamplingMode::SampleAndHold;

    // Maps the numeric value of the channel to its text, for example 3 to "speed". The whole map
    // is assigned, so labels the setup held before are replaced.
    getChannel(ChannelId_brakeControlMode, 0)->setup->labels = {
        {0, QStringLiteral("off")},    {1, QStringLiteral("torque")}, {2, QStringLiteral("torque joined")},
        {3, QStringLiteral("speed")}, {4, QStringLiteral("acc")},
    };
    const QMap<int, QString> actuatorStates = {
        {0, QStringLiteral("initial")},
        {1, QStringLiteral("activating")},
        {2, QStringLiteral("activation timeout")},
        {3, QStringLiteral("active")},
        {4, QStringLiteral("deactivating")},
        {5, QStringLiteral("deactivation timeout")},
        {6, QStringLiteral("inactive")},
    };
    // The 4 must match the count in the actuatorController rows of kChannels. With a smaller count
    // there, getChannel would return null for the last index and the access to setup would crash.
    for (int i = 0; i < 4; ++i)
        getChannel(ChannelId_actuatorControllerState, i)->setup->labels = actuatorStates;

    for (int id = 0; id < VehicleParamCount; ++id) {
        const VehicleParamRow& row = kVehicleParams[id];
        registerVehicleParameter(static_cast<VehicleParamId>(id), QLatin1String(row.name),
                                 QLatin1String(row.displayName), static_cast<Quantity>(row.quantity), 0);
    }

    // Taken once, so that all start values below carry the same time stamp.
    const qint64 now = nowMs();
    // The supply voltages start at their nominal values and the engine channels at 0, so they hold
    // a plausible number before the first measurement. Writing past the filter makes the value
    // count at once.
    getChannel(ChannelId_voltage5Mcu, 0)->setDataWithoutFilter(5.0, now);
    getChannel(ChannelId_voltage5, 0)->setDataWithoutFilter(5.0, now);
    getChannel(ChannelId_voltage12, 0)->setDataWithoutFilter(12.0, now);
    getChannel(ChannelId_voltage24, 0)->setDataWithoutFilter(24.0, now);
    getChannel(ChannelId_engineSpeed, 0)->setDataWithoutFilter(0.0, now);
    getChannel(ChannelId_engineRotationalAcceleration, 0)->setDataWithoutFilter(0.0, now);
    getChannel(ChannelId_enginePower, 0)->setDataWithoutFilter(0.0, now);
}

// Creates `count` instances of one kind and makes them the list of `id`. Returns the first of
// them, or null when the count is 0, which is normal for inputs the board does not have.
RunChannel* Channels::registerChannel(ChannelId id, const QString& keyTemplate, const QString& nameTemplate,
                                      int count, Quantity quantity, int flags)
{
    auto* list = new QList<RunChannel*>();
    for (int i = 1; i <= count; ++i) {
        auto* channel = new RunChannel(flags, keyTemplate, i, nameTemplate, quantity);
        // The channel is the receiver, so Qt drops the connection by itself when the channel is
        // deleted.
        if (alarmCheckTimer)
            connect(alarmCheckTimer, &QTimer::timeout, channel, &RunChannel::slot_checkWarningsAndAlarms,
                    Qt::UniqueConnection);
        list->append(channel);
    }
    // Makes room for every id at once when the lists are not set up yet; the new entries are null.
    if (channelLists.size() <= id)
        channelLists.resize(ChannelListCount, nullptr);
    // Registering an id again deletes its former channels, so pointers to them must not be kept
    // across such a call.
    if (QList<RunChannel*>* previous = channelLists.at(id)) {
        qDeleteAll(*previous);
        delete previous;
    }
    channelLists[id] = list;
    return list->isEmpty() ? nullptr : list->first();
}

// Creates the channel of one parameter and puts it into its slot. The slot list must exist, so
// this can run only after init() has made it. The id is passed where registerChannel passes the
// instance number, but the key has no "%1" to take it.
RunChannel* Channels::registerVehicleParameter(VehicleParamId id, const QString& name, const QString& displayName,
                                               Quantity quantity, int flags)
{
    auto* channel = new RunChannel(flags, QStringLiteral("VP_") + name, id, displayName, quantity);
    if (alarmCheckTimer)
        connect(alarmCheckTimer, &QTimer::timeout, channel, &RunChannel::slot_checkWarningsAndAlarms,
                Qt::UniqueConnection);
    (*vehicleParameters)[id] = channel;
    return channel;
}

// The instance `index` of a kind, counted from 0. An unregistered id is a programming error and
// ends the process, while an index beyond the board's count just gives null: with 2 rollers, index
// 1 is the last valid one and index 2 returns null. Callers must check the result for the kinds
// counted by the board.
RunChannel* Channels::getChannel(ChannelId id, int index) const
{
    const QList<RunChannel*>* list = id >= 0 && id < channelLists.size() ? channelLists.at(id) : nullptr;
    if (!list) {
        qDebug() << "RunChannel* Channels::getChannel(ChannelId, int)"
                 << "Invalid channel ID" << int(id);
        qFatal("Invalid channel ID %d", int(id));
    }
    return index >= 0 && index < list->size() ? list->at(index) : nullptr;
}

// Gives the templates of a kind straight from the table, so it needs neither init() nor a board.
// On false the outputs are left as they were; on true all four are written, so none of the
// pointers may be null.
bool Channels::kindTemplate(ChannelId id, QString* keyTemplate, QString* nameTemplate, Quantity* quantity,
                            int* flags)
{
    if (id < 0 || id >= ChannelId_vehicleParameters)
        return false;
    // Within bounds after the check above, as the table ends just before
    // ChannelId_vehicleParameters. A free quantity is reported as Quantity::None, so a caller
    // cannot tell it from a kind that really has none.
    const ChannelRow& row = kChannels[id];
    *keyTemplate = QLatin1String(row.key);
    *nameTemplate = QLatin1String(row.name);
    *quantity = row.quantity < 0 ? Quantity::None : static_cast<Quantity>(row.quantity);
    *flags = row.flags;
    return true;
}

// The forgiving counterpart of getChannel: an invalid or unregistered id gives an empty list. The
// list is a copy, but the channels in it still belong to this object.
QList<RunChannel*> Channels::getChannels(ChannelId id) const
{
    const QList<RunChannel*>* list = id >= 0 && id < channelLists.size() ? channelLists.at(id) : nullptr;
    return list ? *list : QList<RunChannel*>();
}

Quantity Channels::vehicleParamQuantity(int id)
{
    if (id < 0 || id >= VehicleParamCount)
        return Quantity::None;
    return static_cast<Quantity>(kVehicleParams[id].quantity);
}

// Must build the key exactly as registerVehicleParameter does, or a search for it finds nothing.
// An invalid id gives an empty string.
QString Channels::vehicleParamKey(int id)
{
    if (id < 0 || id >= VehicleParamCount)
        return QString();
    return QStringLiteral("VP_") + QLatin1String(kVehicleParams[id].name);
}

// Falls back to the none channel for an invalid id, where getChannel would abort or return null.
RunChannel* Channels::getVehicleParam(int id) const
{
    if (!vehicleParameters || id < 0 || id >= VehicleParamCount)
        return noneChannel;
    return vehicleParameters->at(id);
}

// Linear search over the current setup keys; the first match wins. Channels held here come before
// those of the families, and the families are asked in the order of the Family enum. Returns null
// when nobody knows the key.
RunChannel* Channels::getChannelByKey(const QString& key) const
{
    for (const QList<RunChannel*>* list : channelLists) {
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            if (channel && channel->setup->key == key)
                return channel;
        }
    }
    for (const ChannelFamily* model : families) {
        if (!model)
            continue;
        if (RunChannel* channel = model->getChannelByKey(key))
            return channel;
    }
    return nullptr;
}

// Searches only the channels held here, so the key of a family channel counts as not found. Not
// found gives ChannelId_none, which is also the id of a real kind. Each vehicle parameter gives
// ChannelId_vehicleParameters, which does not tell which parameter it was.
ChannelId Channels::getChannelIdByKey(const QString& key) const
{
    for (int id = 0; id < channelLists.size(); ++id) {
        const QList<RunChannel*>* list = channelLists.at(id);
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            if (channel && channel->setup->key == key)
                return static_cast<ChannelId>(id);
        }
    }
    return ChannelId_none;
}

// Channels held here with the given quantity, or all of them for -1. Hidden ones are included.
QList<AbstractChannel*> Channels::listBaseChannelsForArgument(Quantity quantity) const
{
    QList<AbstractChannel*> result;
    for (const QList<RunChannel*>* list : channelLists) {
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            // Compares with the quantity in the setup, not with the table, so a free kind such as
            // "ain_%1" is listed under what the user chose for it.
            if (channel && (quantity == -1 || channel->setup->quantity == quantity))
                result.append(channel);
        }
    }
    return result;
}

// The channels held here, followed by those of each registered family, with the same quantity
// filter applied throughout. The order of the result is the order of the families in the loop.
QList<AbstractChannel*> Channels::listAllChannels(Quantity quantity) const
{
    QList<AbstractChannel*> result = listBaseChannelsForArgument(quantity);
    // CAN inputs come before the functions here, unlike the key search.
    for (Family family : {Family_canInputs, Family_functions, Family_inputChannels, Family_serialDevices,
                          Family_modbus, Family_uds}) {
        if (families[family])
            result += families[family]->listChannelsForArgument(quantity);
    }
    return result;
}

// Leaves out hidden channels, and takes no quantity. The families decide through
// getListForChannels what they show, a different call from the one listAllChannels uses.
QList<AbstractChannel*> Channels::listChannelsForMdi() const
{
    QList<AbstractChannel*> result;
    for (const QList<RunChannel*>* list : channelLists) {
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            if (channel && !channel->setup->hide)
                result.append(channel);
        }
    }
    for (Family family : {Family_functions, Family_canInputs, Family_inputChannels, Family_serialDevices,
                          Family_modbus, Family_uds}) {
        if (families[family])
            result += families[family]->getListForChannels();
    }
    return result;
}

// Resets what must not carry over from the previous log: the times, the peak values, the knock
// counts and the correction factor. Needs init() to have run, since getChannel aborts without the
// lists.
void Channels::zeroOnLogStart()
{
    const qint64 now = nowMs();
    // The times and peaks get "no value" instead of 0, because 0 would be a valid reading.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    getChannel(ChannelId_time, 0)->setData(nan, now);
    getChannel(ChannelId_selectedTime, 0)->setData(nan, now);
    getChannel(ChannelId_dynoSpeedMax, 0)->setData(nan, now);
    getChannel(ChannelId_dynoOnWheelsPowerMax, 0)->setData(nan, now);
    for (RunChannel* channel : getChannels(ChannelId_audioKnockCount))
        channel->setDataWithoutFilter(0.0, now);
    // Holds the correction factor minus 1: 0 is no correction until the next
    // ambient update.
    getChannel(ChannelId_ambientCorrectionFactor, 0)->setDataWithoutFilter(0.0, now);
}

// Stores a borrowed pointer in the slot of the family, replacing an earlier one. Null takes the
// family out again, as every reader checks for it. The model must outlive its registration; an
// out-of-range family is ignored.
void Channels::registerFamily(Family family, ChannelFamily* model)
{
    if (family >= 0 && family < FamilyCount)
        families[family] = model;
}
