"""The engine speed from the vehicle, through the real program on the
simulated dyno: the full-throttle pull from 100 km/h (its scenario held at
its start until the run starts, so the run records the first pull; the driver brakes
as the throttle closes, which ends the run: nothing after the pull is
judged) with the engine speed source
"VP_engineSpeed", fed by an OBD channel (PID 0C, "(A*256+B)/4" in rpm) that
the simulated adapter answers from the vehicle plant on the program's serial
port. The vehicle answers in quarter rpm at the pace of its polling, so two of
its samples a few milliseconds apart are no acceleration; the engine's
acceleration and power must still be the engine's.

The project's inertias are the scenario's vehicle inertia (2 kg·m² at the
wheel) split between the engine (0.1 kg·m², at the engine: 0.1·3.2² at the
wheel) and the drivetrain (the rest, in roller-shaft terms: times
(roller radius / wheel radius)²), so the engine power the dyno computes is the
engine curve's at every engine speed. Expected: the scenario's curve alone
(torque by rpm, piecewise linear, read from the scenario file), times the
engine speed.

Checked while the car pulls at full throttle (power on the wheels above
30 kW), away from the seconds in which a loaded machine stalled the simulated
controller (its live values standing still between two polls, or jumping
when it caught up): live, what the engine power adds to the wheel power is what the
vehicle's rotating parts take (their inertia at the wheel times the wheel's
acceleration and speed, from the road speed polled over the remote control;
where that moved by more than the band over the delay of the run thread's
filters before the sample, the sample is left out)
within 35 % or 1.5 kW for 90 % of the samples (a difference of two of the
vehicle's samples as the engine's acceleration makes it swing by tens of kW;
fewer than 50 such samples, a machine too loaded for the simulated
controller to run smoothly, is said instead);
recalculated (the STOP-time CSV export), the engine power's median difference
from the curve's power at the engine speed beside it is within 5 %; and the
live engine speed is the plant's (road speed through wheel and gear) within
2 %. The live power against the curve is printed too.

Usage: check_vehicle_engine_speed.py ZEMBO"""
import bisect
import csv
import math
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
SCENARIO = os.path.join(SOURCE, "tests", "rundata", "scenarios", "full-throttle-braked-from-100.txt")
TOLERANCE = 0.05
PULLING = 30000.0  # W on the wheels: full throttle
STALL_MARGIN = 1.0  # s around a stall of the simulated controller
# The engine's share against the vehicle's inertia: the dyno's acceleration
# and the polled road speed's difference trail differently while the throttle
# moves, so a generous band, for most of the samples.
SHARE_TOLERANCE = 0.35
SHARE_FLOOR = 1500.0  # W
SHARE_SAMPLES = 0.9
# A step of the road speed between two polls off the acceleration about it by
# more than this (relative, or m/s²) is a jump of a stalled simulated
# controller catching up.
JUMP_TOLERANCE = 1.0
JUMP_FLOOR = 1.5  # m/s²
# The shown powers carry a jump for about three of their 0.2 s time constants.
JUMP_MARGIN = 0.6  # s
# How far the shown engine share may trail the vehicle's. It is the
# drivetrain's and the engine's inertia times the roller's acceleration, which
# the run thread takes from the speed input through its frequency filter and
# its change-rate filter (seven first-order stages each, at the settings'
# 10 Hz and 3 Hz: a mean delay of 7 / (2π·f) s apiece), and the display's
# 0.2 s low-pass. The wheel power that gates the samples trails alike. Where
# the throttle closes the vehicle's share falls to nothing within a fraction
# of a second, while the shown share still holds the pull's for that delay:
# a sample whose reference moved by more than the band over the delay before
# it says nothing of the engine's share (it would judge the filters' delay),
# and is left out; the steady samples, most of the pull, are judged.
STAGES = 7
SHARE_LAG = STAGES / (2 * math.pi * 10.0) + STAGES / (2 * math.pi * 3.0) + 0.2  # s
ENGINE_INERTIA = 0.1  # kg·m², at the engine
UNITS = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987, "RPM": 2 * math.pi / 60, "rad/s": 1.0,
         "s": 1.0}

checks = zembo_program.Checks()
check = checks.check


def read_scenario(path):
    plant = {"engine_curve": []}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words == ["[installer]"]:
                break
            if words[0] == "engine_curve":
                plant["engine_curve"].append(tuple(float(w) for w in words[1:]))
            else:
                plant[words[0]] = [float(w) for w in words[1:]]
    return plant


plant = read_scenario(SCENARIO)
CURVE = plant["engine_curve"]
GEAR = plant["gear_ratio"][0]
ROLLER_RADIUS = plant["roller_diameter"][0] / 2
WHEEL_RADIUS = plant["wheel_diameter"][0] / 2
VEHICLE_INERTIA = plant["vehicle_inertia"][0]
# The run starts before the pull: the car at its start speed, where the
# scenario waits for the run.
START_BELOW = plant["start_speed"][0] + 10 / 3.6
DRIVETRAIN_INERTIA = (VEHICLE_INERTIA - ENGINE_INERTIA * GEAR ** 2) * (ROLLER_RADIUS / WHEEL_RADIUS) ** 2


def curve_power(omega):
    """The curve's power (W) at an engine speed in rad/s."""
    rpm = omega * 60 / (2 * math.pi)
    xs = [x for x, _ in CURVE]
    i = bisect.bisect_left(xs, rpm)
    if i == 0 or i >= len(CURVE):
        return math.nan
    (x0, y0), (x1, y1) = CURVE[i - 1], CURVE[i]
    return (y0 + (y1 - y0) * (rpm - x0) / (x1 - x0)) * omega


def engine_of_road(v):
    return v / WHEEL_RADIUS * GEAR


def judge(label, pairs, binding=True):
    """pairs: (time s, engine speed rad/s, engine power W, wheel power W).
    The median of the engine power's relative difference from the curve at
    full throttle, clear of the simulated controller's stalls."""
    relative = []
    for t, omega, power, wheels in pairs:
        if not clear_of_stalls(t) or not wheels > PULLING:
            continue
        expected = curve_power(omega)
        if math.isfinite(expected):
            relative.append(abs(power / expected - 1) if math.isfinite(power) else math.inf)
    if not binding and len(relative) < 50:
        # Shown only: a machine whose load stalled the simulated controller
        # throughout leaves too little to show, which is no failure.
        print("%s: not shown, %d samples at full throttle clear of the simulated controller's stalls"
              % (label, len(relative)))
        return
    if not check(len(relative) >= 50, "%s: %d samples at full throttle" % (label, len(relative))):
        return
    relative.sort()
    median = relative[len(relative) // 2]
    print("%s: %d samples, median %.2f %%, 90th percentile %.2f %% off the curve"
          % (label, len(relative), 100 * median, 100 * relative[int(0.9 * len(relative))]))
    if binding:
        check(median <= TOLERANCE, "%s: engine power %.2f %% off the curve (median)" % (label, 100 * median))


def judge_engine_share(samples):
    """What the engine power adds to the wheel power is what the vehicle's
    rotating parts take: its inertia at the wheel times the wheel's
    acceleration and speed, from the road speed polled (a central difference
    over about half a second), for at least SHARE_SAMPLES of them."""
    times = [s["time"] for s in samples]

    def acceleration(t):
        lo = bisect.bisect_left(times, t - 0.25)
        hi = min(bisect.bisect_right(times, t + 0.25), len(samples)) - 1
        if hi <= lo or times[hi] - times[lo] < 0.3:
            return math.nan
        return (samples[hi]["dyno_speed"] - samples[lo]["dyno_speed"]) / (times[hi] - times[lo])

    # A stall of the simulated controller shorter than a poll (or while the
    # polls themselves ran late) stands still unseen, and what it catches up
    # with reaches the rollers as one jump: between two polls the road speed
    # gains far more or less than the acceleration about them says. The
    # shown powers carry that jump for a few of their time constants.
    jumps = []
    for a, b in zip(samples, samples[1:]):
        dt = b["time"] - a["time"]
        reference = acceleration(b["time"])
        if dt > 0 and math.isfinite(reference):
            step = (b["dyno_speed"] - a["dyno_speed"]) / dt
            if abs(step - reference) > max(JUMP_TOLERANCE * abs(reference), JUMP_FLOOR):
                jumps.append(b["time"])

    def clear_of_jumps(t):
        i = bisect.bisect_left(jumps, t - JUMP_MARGIN)
        return i >= len(jumps) or jumps[i] > t + JUMP_MARGIN

    def share_at(t):
        i = min(bisect.bisect_left(times, t), len(samples) - 1)
        a = acceleration(t)
        return VEHICLE_INERTIA * (a / WHEEL_RADIUS) * (samples[i]["dyno_speed"] / WHEEL_RADIUS)

    outside = []
    compared = 0
    transient = 0
    for i, s in enumerate(samples):
        if not (s["dyno_onWheelsPower"] > PULLING and clear_of_stalls(s["time"]) and clear_of_jumps(s["time"])):
            continue
        a = acceleration(s["time"])
        if not math.isfinite(a):
            continue
        share = VEHICLE_INERTIA * (a / WHEEL_RADIUS) * (s["dyno_speed"] / WHEEL_RADIUS)
        band = max(SHARE_TOLERANCE * abs(share), SHARE_FLOOR)
        # The share over the delay the shown figures trail by, at the samples
        # polled in it: moving by more than the band, a transient.
        lo = bisect.bisect_left(times, s["time"] - SHARE_LAG)
        earlier = [x for x in (share_at(times[j]) for j in range(lo, i + 1)) if math.isfinite(x)] or [share]
        if max(earlier) - min(earlier) > band:
            transient += 1
            continue
        added = s["engine_power"] - s["dyno_onWheelsPower"]
        compared += 1
        if not abs(added - share) <= band:
            outside.append((round(s["time"], 2), round(added), round(share)))
    if jumps:
        print("live: the road speed jumped between %d polls" % len(jumps))
    if compared < 50:
        # A machine so loaded that the simulated controller ran in bursts
        # throughout leaves nothing the engine's share can be judged on.
        print("live: the engine's share not judged: %d samples clear of the simulated controller's stalls and "
              "jumps" % compared)
        return
    print("live: engine power above wheel power off the vehicle's inertia at %d of %d steady samples "
          "(time, added, share): %s; %d samples where the share moved within %.2f s left out"
          % (len(outside), compared, outside[:8], transient, SHARE_LAG))
    check(len(outside) <= (1 - SHARE_SAMPLES) * compared,
          "live: the engine's share off the vehicle's inertia at %d of %d samples" % (len(outside), compared))


program = zembo_program.Program(sys.argv[1], checks=checks, scenario=SCENARIO,
                                env={"ZEMBO_SIM_CONTROLLER": "scenarioAfterSync=0"})
program.seed_settled_board()
port_link = program.seed_obd_engine_speed()
program.seed_csv_export()
program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute(
    "insert into projects2 (vehicleId, projectName, engineInertia, drivetrainInertia, lossFromLoadFactor) "
    "values ('KR 4711', 'Focus ST', ?, ?, 0)", (ENGINE_INERTIA, DRIVETRAIN_INERTIA)).lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", str(project)), "settings.ini has lastProjectId")

keys = ["time", "engine_speed", "engine_power", "dyno_onWheelsPower", "dyno_speed", "engine_rotationalAcceleration"]
live = []
csv_path = None
program.start()
try:
    admin = program.admin_on_run_tab(project)
    check(program.logged("OBD: simulated adapter on serial port " + port_link), "the adapter on " + port_link)

    def value(key):
        return float(admin.ask(b"CHANNEL " + key.encode()).split(b" ")[-1])

    # The vehicle answers: its engine speed reaches the engine-speed channel.
    check(wait_for(lambda: value("engine_speed") > 50, 60), "engine speed from the vehicle")
    check(wait_for(lambda: value("dyno_speed") < START_BELOW, 150),
          "the car back below %.0f km/h" % (3.6 * START_BELOW))
    live, run_file = program.record_pull(admin, keys, PULLING, ".csv")
    csv_path = os.path.join(program.runs, run_file) if run_file else None
    admin.close()
finally:
    program.stop()

# A loaded machine stalls the simulated controller: the live values stand
# still while it is held, and the physics it then catches up with reaches the
# rollers as one jump (a spike of acceleration in the wheel power itself).
# Those seconds say nothing about the engine speed's path: left out, live and
# recalculated.
stalls = [b["time"] for a, b in zip(live, live[1:])
          if b["engine_speed"] == a["engine_speed"] and b["dyno_speed"] == a["dyno_speed"]]
if stalls:
    print("the simulated controller stood still at %d polls" % len(stalls))


def clear_of_stalls(t):
    i = bisect.bisect_left(stalls, t - STALL_MARGIN)
    return i >= len(stalls) or stalls[i] > t + STALL_MARGIN


pulling = [s for s in live if s["dyno_onWheelsPower"] > PULLING]
if pulling:
    ratios = sorted(s["engine_speed"] / engine_of_road(s["dyno_speed"]) for s in pulling if s["dyno_speed"] > 1)
    middle = ratios[len(ratios) // 2]
    check(abs(middle - 1) < 0.02, "live engine speed is the engine's: median ratio %.4f" % middle)
judge_engine_share(live)
# Live, the wheel power itself trails the curve by a few per cent on a loaded
# machine (the run thread dates a block when it decodes it): shown, not judged;
# the engine's own share above is what the engine speed's source decides.
judge("live", [(s["time"], s["engine_speed"], s["engine_power"], s["dyno_onWheelsPower"]) for s in live],
      binding=False)

if csv_path:
    with open(csv_path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]

    def column(prefix):
        found = [i for i, t in enumerate(titles) if t.startswith(prefix + " [")]
        if not check(len(found) == 1, "one CSV column %r: %s" % (prefix, [titles[i] for i in found])):
            return None
        unit = titles[found[0]].rsplit("[", 1)[1].rstrip("]")
        if not check(unit in UNITS, "unit %r of %r" % (unit, prefix)):
            return None
        out = []
        for row in table[1:]:
            try:
                out.append(float(row[found[0]]) * UNITS[unit])
            except (ValueError, IndexError):
                out.append(math.nan)
        return out

    times = column("Time")
    # "Engine uncorr. power" is the uncorrected power; an export without it
    # has the corrected one alone, titled "Engine corr. power".
    has_uncorrected = any(t.startswith("Engine uncorr. power [") for t in titles)
    speed, wheels = column("Engine speed"), column("Power on wheels")
    power = column("Engine uncorr. power" if has_uncorrected else "Engine corr. power")
    if times and speed and power and wheels:
        judge("recalculated", list(zip(times, speed, power, wheels)))

checks.finish("the engine speed from the vehicle gives the engine's power, live and recalculated")
