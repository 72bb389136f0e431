"""The coast-down of the `make run` car (full-throttle, its pull from
100 km/h: tests/rundata/scenarios/full-throttle-from-100.txt) through the
real program: a run over the pull and 24 s of coasting, its
STOP-time CSV
(the recalculated road speed, road acceleration and power on the wheels) and,
once loaded for analysis, the loss model fitted from its coast-down, all
against the scenario's physics computed here from its constants alone.

While the car coasts (throttle closed, absorber free) the engine drags with
`engine_drag` at the engine if the clutch is in, so at the roller with gear
and tyre T = -drag * gear * r_roller / r_wheel; the scenario coasts with the
clutch out, as an operator does, and T = 0. The roller's losses are the loss
torque A + B w + C w^2; roller and the car's rotating parts (their inertia at
the roller: vehicle_inertia * (r_roller / r_wheel)^2) decelerate together:
    alpha(w) = (T - loss(w)) / (J_roller + J_vehicle).
The tyre drives the roller with T - J_vehicle * alpha, so the power on the
wheels is w * (T - J_vehicle * alpha), and the coast-down loss the program
fits is its negative (small: the roller's own losses are its loss model).

Then the pull's engine power as the analysis gives it, with the loss model
fitted from this coast-down and a newcomer's defaults, against the engine's
curve: its peak within 5 % of the curve's (the car's rotating parts take a
little of the engine's power at the wheels, which the analysis cannot see).

Usage: check_coast_down.py ZEMBO"""
import csv
import math
import os
import sqlite3
import sys

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

# Recorded after the pull's top: the four 5 s windows compared, what the
# filters leave unjudged at either end (1.5 s after the top, 1 s before the
# stop) and 1.5 s for records a loaded machine loses there.
COAST_SECONDS = 24.0
source = os.environ["ZEMBO_SOURCE_DIR"]
scenario = os.path.join(source, "tests", "rundata", "scenarios", "full-throttle-from-100.txt")
plant = {}
with open(scenario, encoding="utf-8") as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if words == ["[installer]"]:
            break
        if words and words[0] not in plant:
            try:
                plant[words[0]] = [float(w) for w in words[1:]]
            except ValueError:
                pass
clutch_profile = []
with open(scenario, encoding="utf-8") as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if words == ["[installer]"]:
            break
        if len(words) == 3 and words[0] in ("clutch", "engine_curve"):
            plant.setdefault(words[0] + "_points", []).append((float(words[1]), float(words[2])))


def clutch_at(t):
    points = plant.get("clutch_points")
    if not points:
        return 1.0
    t = math.fmod(t, plant["repeat"][0]) if "repeat" in plant else t
    if t <= points[0][0]:
        return points[0][1]
    for (t0, x0), (t1, x1) in zip(points, points[1:]):
        if t <= t1:
            return x0 + (x1 - x0) * (t - t0) / (t1 - t0)
    return points[-1][1]


R = plant["roller_diameter"][0] / 2
RATIO = R / (plant["wheel_diameter"][0] / 2)
A, B, C = plant["roller_loss"]
J_ROLLER = plant["roller_inertia"][0]
J_VEHICLE = plant["vehicle_inertia"][0] * RATIO ** 2
# The coast lies between the throttle's closing at 17 s and the driver's brake.
T_DRAG = -plant["engine_drag"][0] * plant["gear_ratio"][0] * RATIO * clutch_at(40.0)
# The engine's peak power from its curve (rpm, N·m), on a fine grid.
CURVE = plant["engine_curve_points"]


def curve_torque(rpm):
    for (r0, m0), (r1, m1) in zip(CURVE, CURVE[1:]):
        if r0 <= rpm <= r1:
            return m0 + (m1 - m0) * (rpm - r0) / (r1 - r0)
    return 0.0


CURVE_PEAK = max(curve_torque(r) * r * 2 * math.pi / 60 for r in range(0, int(CURVE[-1][0]) + 1))


def roller_loss_power(w):
    return w * (A + B * w + C * w * w)


def alpha(w):
    return (T_DRAG - (A + B * w + C * w * w)) / (J_ROLLER + J_VEHICLE)


def coast_speed(v, seconds):
    """The road speed after coasting `seconds` from road speed `v` (m/s)."""
    h = 0.001
    for _ in range(int(round(seconds / h))):
        k1 = alpha(v / R) * R
        v += h * alpha((v + h * k1 / 2) / R) * R
    return v


def wheel_power(w):
    return w * (T_DRAG - J_VEHICLE * alpha(w))


program = zembo_program.Program(sys.argv[1], scenario=scenario)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("coast secret"))
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                 ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.01",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
                 ("UserSetting", "checkBox_automaticallyAcceptLossModel"): "2"})
program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", str(project)), "settings.ini has lastProjectId")

program.start()
stem = None
try:
    check(program.wait_for_log("Active project %d" % project), "project active at start")
    admin = program.admin()

    def channel(key):
        return float(admin.ask(b"CHANNEL " + key.encode()).rsplit(b" ", 1)[-1])

    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    # The run starts before a pull's top: the car at its start speed or in the
    # first part of a pull (the repeating scenario's cycle runs from the
    # program's start, which a busy machine draws out past the first pull).
    start_speed = plant["start_speed"][0]
    last = [float("inf")]

    def before_top():
        speed = channel("roller_1_speed")
        rising = last[0] < speed
        last[0] = speed
        return speed < start_speed * 1.1 or (rising and speed < start_speed * 3)

    check(wait_for(before_top, 150), "the car before a pull's top")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(program.wait_for_log("Run START"), "run started")
    top = [0.0]

    def coasting():
        speed = channel("roller_1_speed")
        top[0] = max(top[0], speed)
        return top[0] > 60 and speed < top[0] - 0.3

    check(wait_for(coasting, 150), "the pull ends, top speed %.1f km/h" % (top[0] * 3.6))
    # The coast is timed by where the car is, not by this script's clock: a
    # busy machine answers late, and a sleep from a late answer would reach
    # into the driver's braking.
    coasted = coast_speed(top[0], COAST_SECONDS)
    check(wait_for(lambda: channel("roller_1_speed") <= coasted, COAST_SECONDS + 60),
          "coasted down to %.1f km/h" % (coasted * 3.6))
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run data exported to CSV", 120), "the run was exported")
    new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
    check(len(new) == 1, "one run file: %s" % new)
    stem = new[0][:-3] if new else None
    # Loaded for analysis: the loss model is fitted from the coast-down.
    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
    path = os.path.join(program.runs, stem + ".h5") if stem else ""

    # Declutched, the coast loses what the roller's own loss model already
    # holds: the program may find no further loss to fit and say so.
    def fitted():
        return program.logged("Loss model: no coast-down found") or program.readable(
            path, lambda f: "lossModel" in f["setup"] and any(f["setup"]["lossModel"][()].reshape(-1).tolist()))
    if not check(bool(path) and wait_for(fitted, 180), "a loss model was fitted, or none was needed"):
        print("\n".join(line for line in program.log_text()[program.log_start:].splitlines()
                        if "oss" in line or "nalys" in line or "ANALYZE" in line))
    admin.close()
finally:
    program.stop()

if stem:
    with open(os.path.join(program.runs, stem + ".csv"), newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]

    def column(prefix):
        found = [i for i, t in enumerate(titles) if t.startswith(prefix)]
        check(len(found) == 1, "one column %s" % prefix)
        return found[0] if found else 0
    cols = [column("Time ["), column("Road speed ["), column("Road acceleration ["), column("Power on wheels [")]
    units = [titles[c].split("[")[1].rstrip("]") for c in cols[1:]]
    to_si = {"km/h": 1 / 3.6, "m/s": 1.0, "km/h/s": 1 / 3.6, "m/s²": 1.0, "m/s^2": 1.0,
             "W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987}
    def number(text, scale=1.0):
        try:
            return float(text) * scale
        except ValueError:
            return math.nan
    rows = []
    for r in table[1:]:
        try:
            rows.append([float(r[cols[0]])] + [number(r[c], to_si[u]) for c, u in zip(cols[1:], units)])
        except (ValueError, IndexError, KeyError):
            pass
    peak_at = max(rows, key=lambda r: r[1] if math.isfinite(r[1]) else -1)[0]
    end = rows[-1][0]
    span = [r for r in rows if peak_at + 1.5 <= r[0] <= end - 1.0]
    coast = [r for r in span if all(math.isfinite(x) for x in r)]
    # The board's records a loaded machine lost leave the coast unknown
    # within the filters' reach of each loss, and nowhere else.
    lost = zembo_program.records_lost(program.log_text()[program.log_start:])
    unexplained = [round(r[0], 2) for r in span if not all(math.isfinite(x) for x in r)
                   and not zembo_program.within_loss_reach(r[0], lost)]
    check(not unexplained, "coast figures unknown beyond the reach of the %d losses of records: %d rows, from %s"
          % (len(lost), len(unexplained), unexplained[:6]))
    beyond = sum(1 for r in span if not zembo_program.within_loss_reach(r[0], lost))
    if len(coast) <= 1500 and beyond <= 1500:
        checks.not_judged("%d known coast samples, %d beyond the reach of the losses of records %s"
                          % (len(coast), beyond, ", ".join(repr(loss) for loss in lost)))
    check(len(coast) > 1500, "coast samples: %d (peak at %.1f s, end %.1f s)" % (len(coast), peak_at, end))
    # The speed along the whole coast against the physics integrated from
    # its first sample (the deceleration, free of the derivative's noise).
    t0, v0 = coast[0][0], coast[0][1]
    v, t, worst_v = v0, t0, 0.0
    for r in coast[1:]:
        while t < r[0] - 1e-9:
            h = min(0.001, r[0] - t)
            k1 = alpha(v / R) * R
            k2 = alpha((v + h * k1 / 2) / R) * R
            v, t = v + h * k2, t + h
        worst_v = max(worst_v, abs(r[1] - v) / v)
    mean_a = (coast[-1][1] - v0) / (coast[-1][0] - t0)
    physics_mean_a = (v - v0) / (t - t0)
    print("coast from %.1f km/h at %.1f s to %.1f km/h at %.1f s: mean deceleration %.4f m/s^2, physics %.4f m/s^2; "
          "speed off the integrated physics by at most %.3f %%"
          % (v0 * 3.6, t0, coast[-1][1] * 3.6, coast[-1][0], -mean_a, -physics_mean_a, 100 * worst_v))
    check(worst_v <= 0.005, "speed within 0.5 %% of the physics along the coast: %.3f %%" % (100 * worst_v))
    check(abs(mean_a / physics_mean_a - 1) <= 0.01, "mean deceleration within 1 %% of the physics: %.2f %%"
          % (100 * abs(mean_a / physics_mean_a - 1)))
    # The simulated sensors carry noise, which the derivative raises: the
    # deceleration and the power are compared as means over 5 s.
    worst_a = worst_p = 0.0
    min_a = min(abs(alpha(r[1] / R) * R) for r in coast)
    windows = int((coast[-1][0] - t0) // 5.0)
    for k in range(windows):
        part = [r for r in coast if t0 + 5 * k <= r[0] < t0 + 5 * (k + 1)]
        mean = [sum(r[i] for r in part) / len(part) for i in range(4)]
        physics_a = sum(alpha(r[1] / R) * R for r in part) / len(part)
        physics_p = sum(wheel_power(r[1] / R) for r in part) / len(part)
        # The wheel power against the power the coast-down loses (the roller's
        # losses and any drag): declutched it is a small remainder.
        scale = sum(roller_loss_power(r[1] / R) - r[1] / R * T_DRAG for r in part) / len(part)
        worst_a = max(worst_a, abs(mean[2] / physics_a - 1))
        worst_p = max(worst_p, abs(mean[3] - physics_p) / scale)
        print("%.1f s: %.1f km/h, deceleration %.4f m/s^2 (physics %.4f), wheel power %.2f kW (physics %.2f)"
              % (mean[0], mean[1] * 3.6, -mean[2], -physics_a, mean[3] / 1000, physics_p / 1000))
    print("largest deviation of a 5 s mean: deceleration %.2f %%, wheel power %.2f %%" % (100 * worst_a, 100 * worst_p))
    check(windows >= 4, "5 s windows of coasting compared: %d" % windows)
    # Relative to the deceleration, with a floor for the sensors' noise that
    # the derivative leaves in a 5 s mean (about 0.005 m/s², a few per cent
    # of a declutched coast's deceleration).
    check(worst_a <= 0.02 + 0.005 / min_a, "deceleration within 2 %% of the physics (+ 0.005 m/s²): %.2f %%"
          % (100 * worst_a))
    check(worst_p <= 0.03, "wheel power within 3 %% of the coast's loss power of the physics: %.2f %%"
          % (100 * worst_p))

    with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
        model = f["setup"]["lossModel"][()].reshape(-1).tolist() if "lossModel" in f["setup"] else []
    print("loss model fitted on load:", model)
    # None (no coast-down with more loss than the roller's model) reads as zeros.
    model = (model + [0.0] * 5)[:5]
    if True:
        speeds = [r[1] for r in coast]
        worst = 0.0
        for v in [min(speeds) + (max(speeds) - min(speeds)) * k / 5 for k in range(6)]:
            fitted = sum(c * v ** i for i, c in enumerate(model[:5]))
            physics = -wheel_power(v / R)
            worst = max(worst, abs(fitted - physics) / (roller_loss_power(v / R) - v / R * T_DRAG))
            print("loss at %.1f km/h: fitted %.2f kW, physics %.2f kW" % (v * 3.6, fitted / 1000, physics / 1000))
        check(worst <= 0.03, "fitted loss within 3 %% of the coast's loss power of the physics: %.2f %%"
              % (100 * worst))

    # The analysed pull: its engine power with the fitted loss model.
    database = sqlite3.connect(program.database)
    row = database.execute("select measuredEnginePower from runs2 where filename like ?", ("%" + stem + "%",)).fetchone()
    database.close()
    with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
        stored = float(f["runInfo"]["measuredEnginePower"][()].reshape(-1)[0]) if "measuredEnginePower" in f["runInfo"] \
            else float("nan")
    analysed = float(row[0]) if row and row[0] is not None else stored
    print("engine power: analysed %.1f kW (%.1f PS; run file %.1f kW), the curve's peak %.1f kW (%.1f PS)"
          % (analysed / 1000, analysed / 735.49875, stored / 1000, CURVE_PEAK / 1000, CURVE_PEAK / 735.49875))
    check(abs(analysed / CURVE_PEAK - 1) <= 0.05, "analysed engine power within 5 %% of the curve's peak: %+.2f %%"
          % (100 * (analysed / CURVE_PEAK - 1)))

checks.finish("the coast-down of the make-run car agrees with its physics")
