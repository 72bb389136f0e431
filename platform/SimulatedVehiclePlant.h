#pragma once

#include "SimulatedPlant.h"
#include "SimulatedScenario.h"
#include "SimulatedVehicleReadings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

// A vehicle on the rollers of the simulated dyno, and the controller's data
// stream that measures it. The driven rollers turn together with the vehicle:
//   I·dω/dt = vehicle torque(ω, throttle, gear) − absorber torque − losses,
// integrated in 1 ms steps of the controller clock. The absorber follows what
// the board writes: the device mode (idle and inertia: free; remote torque:
// the torque targets; speed and acceleration lock: the speed and acceleration
// targets), and the absorber lock, which holds with the lock value.
//
// The stream, at the rates the board's filters expect: frequency words of
// every roller's speed sensor and of the engine-speed input, in the capture or
// count mode the board configured (every period, or the periods of each 1 ms
// packed into one word above 1 kHz; a float per 1 ms when counting); analog
// inputs and load cells every 2 ms (first-generation boards in millivolts,
// second-generation ones as a fraction of full scale); high-precision inputs,
// supplies, bridge currents and one received CAN frame (engine speed) every
// 100 ms; controller outputs every 5 ms, set points every 10 ms.
//
// A falling mass (scenario "falling_mass") hangs on a rope wound on the
// rollers: it adds r·M·(g − α·r) with g = 9.80665, solved implicitly (the
// mass joins the inertia as M·r²), until "falling_mass_drop" metres of rope
// have unwound; with "repeat" it hangs again at every repeat.
//
// With "throttle_input pwm N" the throttle is the argument the board writes
// for PWM output N (the servo follows at once; NaN and values outside 0..1
// are held to the range), so the program's throttle closes the loop.
//
// Load cells show the absorber torque of the roller they are assigned to,
// through the inverse of the gain and offset the board configured; with no
// gain configured they show a mid-scale signal. Their converters clip at full
// scale as the board's do: 5 V on the first generation, 1 / 2^gain of the
// converter on the second (the amplifier gain the board configured).
class SimulatedVehiclePlant : public SimulatedPlant
{
public:
    SimulatedVehiclePlant(const SimulatedScenario& scenario, int deviceCode);

    void start(int64_t nowUs) override;
    void synced() override;
    void advance(int64_t nowUs, FrameSink& sink) override;
    void targetWritten(uint8_t reg, uint32_t value) override;
    void configWritten(uint16_t address4, uint16_t channel, uint32_t value) override;

    // What really happens, for tests: rad/s of a roller, the absorber torque
    // on it (N·m), the vehicle torque at the rollers, seconds since the start.
    double rollerSpeed(int roller) const { return observed[roller].speed.load(); }
    double absorberTorque(int roller) const { return observed[roller].absorber.load(); }
    double vehicleTorque() const { return observedVehicleTorque.load(); }
    double elapsedSeconds() const { return observedTime.load(); }
    // The engine's true speed in rad/s (from the rollers through wheel and
    // gear, whether or not the scenario has an engine curve) and the throttle
    // the vehicle acts on (0..1), whether from the profile or a PWM output.
    double engineSpeed() const { return observedEngineSpeed.load(); }
    double throttle() const { return observedThrottle.load(); }
    // Plant time (s) up to which the physics last stepped on targets the
    // program had not refreshed: a transfer that came late (more than 20 ms
    // after the one before, as on a machine too busy for the link thread),
    // or the first roller's speed target moving after it stood for more than
    // 50 ms (a hold, or the program's loop held up); negative while neither
    // happened. Tests of the closed loop judge what the loop could control.
    double lateUntilSeconds() const { return observedLateUntil.load(); }
    // The first roller's speed (rad/s) that the absorber's speed lock held it
    // to in the last step; NaN when no speed lock acted (another device mode,
    // the absorber lock, or a target that is not a number).
    double speedLockTarget() const { return observedSpeedLockTarget.load(); }

    // Engine and road speed after every step, for the simulated OBD adapters;
    // shared, so an adapter may outlive the controller that owns the plant.
    std::shared_ptr<const SimulatedVehicleReadings> readings() const { return published; }

    // Fault: every load cell reads beyond its range (the clipping the board
    // reports as a system alarm) until switched off.
    void setLoadCellClipping(bool clipping) { loadCellClipping = clipping; }
    // The scenario's clock stands at its time 0, the car held at its start
    // speed, until `ms` after the first sync since the start (a run's
    // START); -1: it runs from the start. A check then records the
    // scenario's first pull instead of waiting for a repeat of it.
    void setScenarioAfterSync(int ms);

private:
    struct Board {
        int rollers = 4;
        int loadCells = 4;
        int generation = 2;
        bool lite = false;
        int analogInputs = 12;
        int hpAnalogInputs = 8;
        int mcuFreqSlots = 6;
        bool bridges = true;
    };
    // How the board measures a frequency input, as its configuration word
    // numbers it.
    enum class SlotMode : int {
        pulseCapture = 0,
        pulseCount = 1
    };
    struct SlotState {
        SlotMode mode = SlotMode::pulseCapture;
        int signalsPerRotation = 36;
        double phase = 0.0;
        // Pulse capture: seconds since the last edge, or since the sync
        // before the first edge after it: the next edge's word.
        double sinceEdge = 0.0;
        // The sensor's jitter of the last edge sent (s): the next word runs
        // from there, so the jitter stays on the edges and never adds up.
        double edgeJitter = 0.0;
        // What the words' rounding to whole ticks left over, carried on.
        double tickCarry = 0.0;
    };
    struct Observed {
        std::atomic<double> speed{0.0};
        std::atomic<double> absorber{0.0};
    };

    void step(FrameSink& sink);
    void emitFrequency(int slot, double pulseHz, FrameSink& sink);
    static void emitElapsed(uint8_t reg, double seconds, FrameSink& sink);
    // The word of `seconds` up to an edge, with the slot's rounding carried.
    static void emitEdgeWord(SlotState& slot, uint8_t reg, double seconds, FrameSink& sink);
    double absorberTorqueFor(int roller, double omega, double vehicleTorqueAtRoller, double lossTorque,
                             double inertia);
    double noise();
    double engineRpm() const;
    void publish();

    SimulatedScenario scenario;
    Board board;
    int deviceCode = 3;
    uint64_t rng = 1;

    int64_t originUs = 0;
    int64_t stepsDone = 0;
    double clutch = 1.0; // of the step being computed: 1 engaged, 0 out
    int64_t speedTargetMovedStep = 0;
    double omega = 0.0; // driven rollers, rad/s
    double ropeUnwound = 0.0; // m, of the falling mass's rope
    int64_t ropeCycle = 0;    // repeat cycle the rope belongs to
    double speedIntegral[4] = {};

    // What the board wrote.
    int deviceMode = 0;
    bool absorberLock = false;
    bool loadCellClipping = false;
    int64_t holdAfterSyncSteps = -1;
    bool scenarioHeld = false;
    int64_t scenarioStartStep = 0; // the step the scenario's time 0 falls on; -1: not known yet
    double absorberLockValue = 1.0;
    int pidDetails = 0;
    std::array<SlotState, 6> inputSlots{};
    int loadCellRoller[4] = {0, 0, 0, 0};
    double loadCellA[4] = {};
    double loadCellB[4] = {};
    // The amplifier gain option of each load cell (gain 2^option); the
    // board's default is 128.
    int loadCellPgaGain[4] = {7, 7, 7, 7};
    float torqueTarget[4] = {};
    float speedTarget[4] = {};
    float accelerationTarget[4] = {};
    double absorber[4] = {};
    float pwmArgument[4] = {}; // what the board drives its PWM outputs with

    Observed observed[4];
    std::atomic<double> observedVehicleTorque{0.0};
    std::atomic<double> observedTime{0.0};
    std::atomic<double> observedEngineSpeed{0.0};
    std::atomic<double> observedThrottle{0.0};
    std::atomic<double> observedLateUntil{-1.0};
    std::atomic<double> observedSpeedLockTarget{std::numeric_limits<double>::quiet_NaN()};
    std::shared_ptr<SimulatedVehicleReadings> published = std::make_shared<SimulatedVehicleReadings>();
};
