#include "SimulatedVehiclePlant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t stepUs = 1000;
constexpr double stepS = 0.001;
constexpr double clockHz = 32000000.0;
constexpr uint32_t maxPeriodTicks = 0x3FFFC000u;
// The first-generation load cells' converter input, millivolts.
constexpr double firstGenerationFullScaleMv = 5000.0;
// A link that stalls longer than this loses the data of the gap (as the
// controller's full transmit buffer would), but the physics go on.
constexpr int64_t maxCatchUpSteps = 200;
// A transfer that comes this many steps after the last one steps the physics
// on targets the program could not refresh meanwhile: the link ran late.
constexpr int64_t lateSteps = 20;
// A speed target that moves after standing this many steps: the program's
// loop did not move it meanwhile (a hold, or a loop held up).
constexpr int64_t standingTargetSteps = 50;

// Registers of the data stream, as the controller firmware numbers them.
namespace R {
constexpr uint8_t canData0 = 46, canData1 = 47, canTimestamp = 48, canId = 49;
constexpr uint8_t freq1 = 55;
constexpr uint8_t ain1_2 = 67, ain7_8 = 70, ainlc1_2 = 73, ainlc3_4 = 74, ainlcV2_1 = 75;
constexpr uint8_t accOutput = 79, speedOutput = 80, torqueOutput = 81, ainOutput1 = 82, ainOutput2 = 83;
constexpr uint8_t accSp1 = 84, speedSp1 = 88, torqueSp1 = 92, ainSp1 = 96;
constexpr uint8_t pidDetails1 = 102;
constexpr uint8_t diagVcc5V = 107, diag12V24V = 108, bridgeCurrents = 109, tcCh1_2 = 110;
constexpr uint8_t pwmArgument1 = 114;
constexpr uint8_t bcTorqueTarget1 = 143, bcRotSpeedTarget1 = 147, bcRotAccTarget1 = 151;
} // namespace R

// Configuration words (byte address / 4) the plant follows.
namespace C {
constexpr uint16_t pidDetails = 1, absorberLockValue = 2, loadCellRoller = 4, loadCellA = 8, loadCellB = 12;
constexpr uint16_t loadCellPgaGain = 16;
constexpr uint16_t freqMode = 30, signalsPerRotation = 42, deviceMode = 428, absorberLock = 429;
} // namespace C

// Device modes the board's configuration word names (idle and inertia leave
// the absorber free).
namespace Mode {
constexpr int remoteTorque = 2, speedLock = 3, accelerationLock = 4;
} // namespace Mode

constexpr int rollerSlot[4] = {0, 1, 3, 4};
constexpr int engineSlot = 2;

uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t halves(int high, int low)
{
    return (uint32_t(uint16_t(high)) << 16) | uint32_t(uint16_t(low));
}

} // namespace

SimulatedVehiclePlant::SimulatedVehiclePlant(const SimulatedScenario& s, int code)
    : scenario(s)
    , deviceCode(code)
{
    // The boards as their firmware knows them: rollers, load cells, generation,
    // lite, analog inputs, high-precision inputs, frequency inputSlots.
    switch (code) {
    case 0: board = {2, 4, 1, false, 6, 8, 3, false}; break;
    case 1: board = {4, 4, 1, false, 6, 8, 5, false}; break;
    case 2: board = {1, 2, 1, true, 2, 4, 3, false}; break;
    case 4: board = {1, 1, 2, true, 1, 4, 3, false}; break;
    default: board = {4, 4, 2, false, 12, 8, 6, true}; break;
    }
    scenario.rollers = std::min(scenario.rollers, board.rollers);
    rng = 0x9E3779B97F4A7C15ull ^ (uint64_t(scenario.seed) * 0xBF58476D1CE4E5B9ull);
    if (rng == 0)
        rng = 1;
}

double SimulatedVehiclePlant::noise()
{
    // xorshift64*, then the sum of four uniforms: roughly normal, unit variance.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        rng ^= rng >> 12;
        rng ^= rng << 25;
        rng ^= rng >> 27;
        const uint64_t r = rng * 0x2545F4914F6CDD1Dull;
        sum += double(r >> 11) / double(1ull << 53) - 0.5;
    }
    return sum * std::sqrt(3.0);
}

void SimulatedVehiclePlant::start(int64_t nowUs)
{
    originUs = nowUs;
    stepsDone = 0;
    scenarioHeld = holdAfterSyncSteps >= 0;
    scenarioStartStep = scenarioHeld ? -1 : 0;
    observedLateUntil = -1.0;
    speedTargetMovedStep = 0;
    omega = scenario.startSpeed / (scenario.rollerDiameter / 2.0);
    ropeUnwound = 0.0;
    ropeCycle = 0;
    for (double& i : speedIntegral)
        i = 0.0;
    for (SlotState& slot : inputSlots) {
        slot.phase = 0.0;
        slot.sinceEdge = 0.0;
        slot.edgeJitter = 0.0;
        slot.tickCarry = 0.0;
    }
    publish();
}

void SimulatedVehiclePlant::setScenarioAfterSync(int ms)
{
    holdAfterSyncSteps = ms < 0 ? -1 : std::llround(ms * 1e-3 / stepS);
}

void SimulatedVehiclePlant::synced()
{
    if (scenarioHeld && scenarioStartStep < 0)
        scenarioStartStep = stepsDone + holdAfterSyncSteps;
    // The board counts each capture input's ticks from the sync on: the
    // first word after it is the tick of the first edge, however long the
    // input then stands still.
    for (SlotState& slot : inputSlots) {
        slot.sinceEdge = 0.0;
        slot.edgeJitter = 0.0;
        slot.tickCarry = 0.0;
    }
}

void SimulatedVehiclePlant::emitElapsed(uint8_t reg, double seconds, FrameSink& sink)
{
    // Longer than one word holds (about 67 s): words of the longest count,
    // too long to be a period, carry the time before it.
    constexpr double longest = double(0x7FFFFFFFu);
    double ticks = std::max(1.0, std::round(seconds * clockHz));
    while (ticks > longest) {
        sink.push(reg, uint32_t(longest));
        ticks -= longest;
    }
    sink.push(reg, uint32_t(ticks));
}

void SimulatedVehiclePlant::emitEdgeWord(SlotState& slot, uint8_t reg, double seconds, FrameSink& sink)
{
    const double exact = seconds * clockHz + slot.tickCarry;
    if (exact > double(0x7FFFFFFFu)) {
        emitElapsed(reg, exact / clockHz, sink);
        slot.tickCarry = 0.0;
        return;
    }
    const double ticks = std::max(1.0, std::round(exact));
    slot.tickCarry = exact - ticks;
    sink.push(reg, uint32_t(ticks));
}

void SimulatedVehiclePlant::publish()
{
    published->engineRpm.store(engineRpm(), std::memory_order_relaxed);
    // The driven rollers' surface moves with the tyres.
    published->roadSpeedKmh.store(omega * scenario.rollerDiameter / 2.0 * 3.6, std::memory_order_relaxed);
}

void SimulatedVehiclePlant::advance(int64_t nowUs, FrameSink& sink)
{
    if (nowUs <= originUs)
        return;
    const int64_t due = (nowUs - originUs) / stepUs;
    if (due - stepsDone > lateSteps)
        observedLateUntil = double(due) * stepS;
    if (due - stepsDone > maxCatchUpSteps) {
        // Stalled: the physics catch up silently, only the last steps are sent.
        class Discard : public FrameSink
        {
        public:
            void push(uint8_t, uint32_t) override {}
        } discard;
        while (due - stepsDone > maxCatchUpSteps)
            step(discard);
    }
    while (stepsDone < due)
        step(sink);
}

double SimulatedVehiclePlant::engineRpm() const
{
    const double wheelOmega = omega * scenario.rollerDiameter / scenario.wheelDiameter;
    const double coupled = wheelOmega * scenario.gearRatio * 60.0 / (2.0 * M_PI);
    // With the clutch out the engine idles.
    return clutch * coupled + (1.0 - clutch) * scenario.idleRpm;
}

double SimulatedVehiclePlant::absorberTorqueFor(int roller, double w, double vehicleTorqueAtRoller, double lossTorque,
                                                double inertia)
{
    const double maxTorque = scenario.absorberMaxTorque;
    if (absorberLock)
        return std::clamp(absorberLockValue, 0.0, 1.0) * maxTorque;
    switch (deviceMode) {
    case Mode::remoteTorque: // the target is a share of the absorber's torque
        return std::clamp(double(torqueTarget[roller]), 0.0, 1.0) * maxTorque;
    case Mode::speedLock: { // a PI controller that can only brake
        const double kp = inertia * 20.0;
        const double ki = kp * 5.0;
        const double error = w - double(speedTarget[roller]);
        double integral = speedIntegral[roller] + ki * error * stepS;
        integral = std::clamp(integral, 0.0, maxTorque);
        speedIntegral[roller] = integral;
        return std::clamp(kp * error + integral, 0.0, maxTorque);
    }
    case Mode::accelerationLock: // whatever keeps the roller on the target acceleration
        return std::clamp(vehicleTorqueAtRoller - lossTorque - inertia * double(accelerationTarget[roller]), 0.0,
                          maxTorque);
    default:
        speedIntegral[roller] = 0.0;
        return 0.0;
    }
}

void SimulatedVehiclePlant::step(FrameSink& sink)
{
    ++stepsDone;
    const double t = double(stepsDone) * stepS;
    if (scenarioHeld && scenarioStartStep >= 0 && stepsDone > scenarioStartStep)
        scenarioHeld = false;
    // The scenario's own time, which stands while it is held.
    const double st = scenarioHeld ? 0.0 : double(stepsDone - scenarioStartStep) * stepS;
    const int driven = scenario.rollers;
    const double rollerRadius = scenario.rollerDiameter / 2.0;
    const double wheelRadius = scenario.wheelDiameter / 2.0;
    const double ratio = rollerRadius / wheelRadius;
    double throttle = scenario.throttleAt(st);
    clutch = std::clamp(scenario.clutchAt(st), 0.0, 1.0);
    if (scenario.throttlePwmOutput > 0) {
        const double servo = pwmArgument[scenario.throttlePwmOutput - 1];
        throttle = std::isfinite(servo) ? std::clamp(servo, 0.0, 1.0) : 0.0;
    }

    // The vehicle's torque on all driven rollers together.
    double vehicleTorque = 0.0;
    if (scenario.constantTorqueSet) {
        vehicleTorque = throttle * scenario.constantTorque * driven;
    } else if (!scenario.engineCurve.isEmpty()) {
        const double rpm = engineRpm();
        double engineTorque = throttle * scenario.engineTorqueAt(std::max(rpm, scenario.idleRpm));
        if (rpm > scenario.idleRpm)
            engineTorque -= (1.0 - throttle) * scenario.engineDrag;
        vehicleTorque = clutch * engineTorque * scenario.gearRatio * ratio;
    }
    const double inertia = driven * scenario.rollerInertia + scenario.vehicleInertia * ratio * ratio;
    const double perRollerInertia = inertia / driven;
    const double perRollerVehicleTorque = vehicleTorque / driven;
    const double loss = omega > 0.0 ? scenario.lossA + scenario.lossB * omega + scenario.lossC * omega * omega : 0.0;

    double braking = 0.0;
    for (int j = 0; j < board.rollers && j < 4; ++j) {
        absorber[j] = j < driven ? absorberTorqueFor(j, omega, perRollerVehicleTorque, loss, perRollerInertia) : 0.0;
        // A target that is not a number (the program sends NaN for "no
        // target", e.g. while its speed is stale) leaves the absorber free and
        // the speed lock's integrator empty; as a torque it would make the
        // speed NaN, which the integration below turns into a sudden stop.
        if (!std::isfinite(absorber[j])) {
            absorber[j] = 0.0;
            speedIntegral[j] = 0.0;
        }
        braking += absorber[j];
    }
    // A repeating scenario hangs the mass on a fresh rope at every repeat.
    if (scenario.repeatSeconds > 0.0) {
        const auto cycle = int64_t(st / scenario.repeatSeconds);
        if (cycle != ropeCycle) {
            ropeCycle = cycle;
            ropeUnwound = 0.0;
        }
    }
    // r·M·(g − α·r) with α from this very step: the mass joins the inertia.
    const bool massHangs = scenario.fallingMass > 0.0 && ropeUnwound < scenario.fallingMassDrop;
    const double massTorque = massHangs ? rollerRadius * scenario.fallingMass * 9.80665 : 0.0;
    const double massInertia = massHangs ? scenario.fallingMass * rollerRadius * rollerRadius : 0.0;
    const double net = vehicleTorque - braking - driven * loss + massTorque;
    double next = omega + net / (inertia + massInertia) * stepS;
    // The driver's foot on the wheel brakes: it slows the vehicle down to the
    // start speed and lets go there, so a repeating drive starts each cycle
    // where the first one started. The load cells never see it.
    const double wheelBrake = scenario.brakeAt(st) * scenario.brakeTorque * ratio;
    const double startOmega = scenario.startSpeed / rollerRadius;
    if (wheelBrake > 0.0 && omega > startOmega)
        next = std::max(next - wheelBrake / (inertia + massInertia) * stepS, std::min(next, startOmega));
    // Held, the driver keeps the car at its start speed and the mass stays put.
    if (scenarioHeld)
        next = startOmega;
    omega = std::max(0.0, next);
    if (massHangs && !scenarioHeld)
        ropeUnwound += omega * rollerRadius * stepS;

    const bool speedLock = !absorberLock && deviceMode == Mode::speedLock && std::isfinite(speedTarget[0]);
    observedSpeedLockTarget = speedLock ? double(speedTarget[0]) : std::nan("");
    observedTime = t;
    observedVehicleTorque = vehicleTorque;
    observedThrottle = throttle;
    observedEngineSpeed = engineRpm() * (2.0 * M_PI / 60.0);
    publish();
    for (int j = 0; j < 4; ++j) {
        observed[j].speed = j < driven ? omega : 0.0;
        observed[j].absorber = absorber[j];
    }

    // Speed sensors: every roller of the board (the others stand still), and
    // the engine-speed input when there is an engine.
    for (int j = 0; j < board.rollers && j < 4; ++j) {
        const int slot = rollerSlot[j];
        if (slot >= board.mcuFreqSlots)
            continue;
        const double w = j < driven ? omega : 0.0;
        emitFrequency(slot, w / (2.0 * M_PI) * inputSlots[slot].signalsPerRotation, sink);
    }
    if (!scenario.engineCurve.isEmpty() && engineSlot < board.mcuFreqSlots)
        emitFrequency(engineSlot, engineRpm() / 60.0 * inputSlots[engineSlot].signalsPerRotation, sink);

    const int64_t n = stepsDone;
    if (n % 2 == 0) {
        // Analog inputs: a slow ramp per input around a few volts.
        const int blocks = board.analogInputs > 6 ? 2 : 1;
        for (int block = 0; block < blocks; ++block) {
            const int words = board.lite ? 1 : 3;
            for (int k = 0; k < words; ++k) {
                const int input = 6 * block + 2 * k;
                const int a = 1000 + 250 * input + int(noise() * 2.0);
                const int b = 1000 + 250 * (input + 1) + int(noise() * 2.0);
                sink.push(uint8_t((block ? R::ain7_8 : R::ain1_2) + k), halves(a, b));
            }
        }
        // Load cells: each shows the absorber torque of its roller, and its
        // converter clips as the board's does: the first generation's at its
        // 5 V input, the second's at its full scale before the amplifier the
        // board set (1 / 2^gain).
        double raw[4];
        for (int i = 0; i < 4; ++i) {
            const int roller = loadCellRoller[i] - 1;
            const double torque = roller >= 0 && roller < 4 ? absorber[roller] : 0.0;
            const double fullScale = board.generation == 1 ? firstGenerationFullScaleMv
                                                           : 1.0 / double(1 << std::clamp(loadCellPgaGain[i], 0, 7));
            if (loadCellA[i] != 0.0)
                raw[i] = (torque - loadCellB[i]) / loadCellA[i];
            else
                raw[i] = board.generation == 1 ? 2500.0 : 0.0;
            if (loadCellClipping)
                raw[i] = fullScale;
            raw[i] = std::clamp(raw[i], board.generation == 1 ? 0.0 : -fullScale, fullScale);
        }
        if (board.generation == 1) {
            auto mv = [](double x) { return int(std::clamp(std::lround(x), 0L, 65535L)); };
            sink.push(R::ainlc1_2, halves(mv(raw[0]), mv(raw[1])));
            if (deviceCode != 2)
                sink.push(R::ainlc3_4, halves(mv(raw[2]), mv(raw[3])));
        } else {
            for (int i = 0; i < board.loadCells && i < 4; ++i)
                sink.push(uint8_t(R::ainlcV2_1 + i), floatBits(float(raw[i])));
        }
    }

    if (n % 5 == 0) {
        // Controller outputs every 5 ms: the 200 Hz their records declare, so
        // a recorded run lays them on the right time axis.
        uint32_t outputs = 0;
        for (int j = 0; j < 4; ++j) {
            const int duty = int(std::clamp(absorber[j] / std::max(scenario.absorberMaxTorque, 1.0) * 255.0, 0.0, 255.0));
            outputs |= uint32_t(duty) << (24 - 8 * j);
        }
        sink.push(R::accOutput, deviceMode == Mode::accelerationLock ? outputs : 0);
        sink.push(R::speedOutput, deviceMode == Mode::speedLock ? outputs : 0);
        sink.push(R::torqueOutput, deviceMode == Mode::remoteTorque ? outputs : 0);
        sink.push(R::ainOutput1, 0);
        sink.push(R::ainOutput2, 0);
    }

    if (n % 10 == 0) {
        for (int j = 0; j < 4; ++j) {
            sink.push(uint8_t(R::accSp1 + j), floatBits(accelerationTarget[j]));
            sink.push(uint8_t(R::speedSp1 + j), floatBits(speedTarget[j]));
            sink.push(uint8_t(R::torqueSp1 + j), floatBits(torqueTarget[j]));
        }
        for (int j = 0; j < 6; ++j)
            sink.push(uint8_t(R::ainSp1 + j), floatBits(0.0f));
        if (pidDetails != 0) {
            sink.push(R::pidDetails1, floatBits(float(speedTarget[0] - omega)));
            for (int k = 1; k < 5; ++k)
                sink.push(uint8_t(R::pidDetails1 + k), halves(0, 0));
        }
    }

    if (n % 100 == 0) {
        const int hpWords = board.lite ? 2 : 4;
        for (int k = 0; k < hpWords; ++k)
            sink.push(uint8_t(R::tcCh1_2 + k), halves(400 + int(noise()), 400 + int(noise())));
        sink.push(R::diagVcc5V, halves(5000 + int(noise() * 3.0), 5010 + int(noise() * 3.0)));
        sink.push(R::diag12V24V, halves(12050 + int(noise() * 5.0), board.lite ? 0 : 24100 + int(noise() * 5.0)));
        if (board.bridges)
            sink.push(R::bridgeCurrents, (8u << 24) | (4u << 16));
        // Engine speed as the engine's own controller broadcasts it (0.125 rpm per bit).
        const uint32_t rpmBits = uint32_t(std::clamp(engineRpm() / 0.125, 0.0, 64255.0));
        const uint8_t data[8] = {0xF0, 0x7D, 0x7D, uint8_t(rpmBits & 0xFF), uint8_t(rpmBits >> 8), 0xFF, 0xFF, 0xFF};
        sink.push(R::canData0, (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]);
        sink.push(R::canData1, (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7]);
        sink.push(R::canTimestamp, uint32_t(n));
        sink.push(R::canId, 0x0CF00400u);
    }
}

void SimulatedVehiclePlant::emitFrequency(int slot, double pulseHz, FrameSink& sink)
{
    SlotState& s = inputSlots[slot];
    const uint8_t reg = uint8_t(R::freq1 + slot);
    if (s.mode == SlotMode::pulseCount) {
        const double measured = pulseHz > 0.0 ? pulseHz * (1.0 + scenario.noise * noise()) : 0.0;
        sink.push(reg, floatBits(float(std::max(0.0, measured))));
        return;
    }
    s.sinceEdge += stepS;
    if (pulseHz <= 0.0) {
        s.phase = 0.0;
        return;
    }
    s.phase += pulseHz * stepS;
    const double pulses = std::floor(s.phase);
    if (pulses < 1.0)
        return;
    s.phase -= pulses;
    // Each word is the time between edges, as the board's capture counter
    // measures it: the first edge of this step lies this long after the edge
    // before it, or after the sync (the start tick), however long the input
    // stood still in between; the others follow one period apart. So the
    // words add up to the time that passed.
    const double period = 1.0 / pulseHz;
    const double first = s.sinceEdge - (pulses - 1.0 + s.phase) * period;
    s.sinceEdge = s.phase * period;
    // The sensor's jitter moves each edge about the tooth that makes it (a
    // period's jitter the scenario's noise): a word runs from the last
    // edge's jitter to its own edge's, so the words add up to the time
    // between any two edges within the jitter of those two, as a tooth wheel
    // fixed on the roller gives them.
    const double edgeSigma = scenario.noise * period / std::sqrt(2.0);
    if (period * clockHz > 32000.0) {
        // Below 1 kHz: a word per period.
        double jitter = edgeSigma * noise();
        emitEdgeWord(s, reg, first + jitter - s.edgeJitter, sink);
        s.edgeJitter = jitter;
        for (int i = 1; i < int(pulses); ++i) {
            jitter = edgeSigma * noise();
            const double exact = (period + jitter - s.edgeJitter) * clockHz + s.tickCarry;
            const double ticks = std::round(exact);
            if (ticks >= 1.0 && ticks <= double(maxPeriodTicks)) {
                sink.push(reg, uint32_t(ticks));
                s.tickCarry = exact - ticks;
                s.edgeJitter = jitter;
            }
        }
        return;
    }
    // Faster: the periods of this millisecond in one word; the first edge's
    // own word when its wait is longer than such a word holds (the start of
    // a run, or a roller that stood still).
    int count = int(std::min(pulses, 32767.0));
    const double jitter = edgeSigma * noise();
    double exact = (first + (count - 1) * period + jitter - s.edgeJitter) * clockHz + s.tickCarry;
    if (exact > 65535.0) {
        const double firstJitter = edgeSigma * noise();
        emitEdgeWord(s, reg, first + firstJitter - s.edgeJitter, sink);
        s.edgeJitter = firstJitter;
        if (--count < 1)
            return;
        exact = (count * period + jitter - s.edgeJitter) * clockHz + s.tickCarry;
    }
    const double ticks = std::round(exact);
    if (ticks >= 1.0 && ticks <= 65535.0) {
        sink.push(reg, 0x80000000u | (uint32_t(count) << 16) | uint32_t(ticks));
        s.tickCarry = exact - ticks;
        s.edgeJitter = jitter;
    }
}

void SimulatedVehiclePlant::targetWritten(uint8_t reg, uint32_t value)
{
    const float f = bitsFloat(value);
    if (reg >= R::pwmArgument1 && reg < R::pwmArgument1 + 4)
        pwmArgument[reg - R::pwmArgument1] = f;
    else if (reg >= R::bcTorqueTarget1 && reg < R::bcTorqueTarget1 + 4)
        torqueTarget[reg - R::bcTorqueTarget1] = f;
    else if (reg >= R::bcRotSpeedTarget1 && reg < R::bcRotSpeedTarget1 + 4) {
        const int roller = reg - R::bcRotSpeedTarget1;
        if (roller == 0 && !(f == speedTarget[0])) {
            if (stepsDone - speedTargetMovedStep > standingTargetSteps)
                observedLateUntil = double(stepsDone) * stepS;
            speedTargetMovedStep = stepsDone;
        }
        speedTarget[roller] = f;
    }
    else if (reg >= R::bcRotAccTarget1 && reg < R::bcRotAccTarget1 + 4)
        accelerationTarget[reg - R::bcRotAccTarget1] = f;
}

void SimulatedVehiclePlant::configWritten(uint16_t address4, uint16_t channel, uint32_t value)
{
    switch (address4) {
    case C::deviceMode:
        deviceMode = int(int32_t(value));
        break;
    case C::absorberLock:
        absorberLock = value != 0;
        break;
    case C::absorberLockValue:
        absorberLockValue = bitsFloat(value);
        break;
    case C::pidDetails:
        pidDetails = int(value);
        break;
    case C::loadCellRoller:
        if (channel < 4)
            loadCellRoller[channel] = int(value);
        break;
    case C::loadCellA:
        if (channel < 4)
            loadCellA[channel] = bitsFloat(value);
        break;
    case C::loadCellB:
        if (channel < 4)
            loadCellB[channel] = bitsFloat(value);
        break;
    case C::loadCellPgaGain:
        if (channel < 4)
            loadCellPgaGain[channel] = int(int32_t(value));
        break;
    case C::freqMode:
        if (channel < 6)
            inputSlots[channel].mode = SlotMode(int32_t(value));
        break;
    case C::signalsPerRotation:
        if (channel < 6 && value > 0)
            inputSlots[channel].signalsPerRotation = int(value);
        break;
    default:
        break;
    }
}
