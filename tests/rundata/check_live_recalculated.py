"""Live figures against the recalculation of the same run, through the real
program on the simulated dyno. For each of three scenarios (full throttle,
pull and coast, constant torque; the pull and coast of the analysis fixtures
made to brake back and start again, so a late start can wait for a pull) the
program records one run while this check polls the live channels over the
remote control (CHANNEL, about 50 times a second, each batch between two
readings of the run's "time"); the STOP-time CSV export holds the program's
recalculation of that run at 10 ms.

Compared: the power received by roller 1, the power on the wheels, the engine
power and torque and the corrected engine power. Each live figure is the
chain's value through its channel's display low-pass (0.2 s for the power
channels by default), after the speed filters' delay; the recalculation
filters both ways and trails nothing. So for each channel the lag is
estimated (the shift that makes the two agree best) and then:
- after the lag, the median relative difference is within 1 %, where the
  recalculated figure is at least a tenth of its largest (coasting, the
  figures are a few per cent of full scale and their differences the noise
  of a small deceleration);
- the four powers trail by the same lag (within 50 ms); no figure trails by
  1.5 s or more (a wrong clock or a lost second would show here);
- NaN in the same places: inside the run (away from the recalculation's
  settling edges) a value is unknown live exactly where it is unknown
  recalculated.

The project has engine and drivetrain inertia and a drivetrain loss factor,
the correction standard is SAE J1349 and the simulated ambient is far from
its reference, so every term of the chain counts.

Usage: check_live_recalculated.py ZEMBO"""
import csv
import math
import os
import sqlite3
import statistics
import sys
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
SCENARIOS = os.path.join(SOURCE, "platform", "scenarios")
# Seconds of a run the recalculation leaves open at each end while its
# filters settle (both ways), and a margin: not compared for NaN.
EDGE = 2.5
POLL = 0.02
# Live readings compared at least, away from the run's edges.
INTERIOR_SAMPLES = 100
MEDIAN_LIMIT = 0.01
PULL_SECONDS = 8.0
# Road speed (m/s) below which a scenario's pull has not yet got going: each
# starts at 30 km/h.
START_BELOW = 40 / 3.6
# Compared where the recalculated figure is at least this share of its
# largest in the run: while coasting the powers and the torque are a few per
# cent of full scale, made of the small deceleration, and a relative
# difference there says how noisy the deceleration is, not whether the two
# paths agree.
SIGNIFICANT = 0.1

# Live key and CSV title (the name the analysis shows; where two channels
# share one, each column takes the name its channel has on the RUN screen,
# and the uncorrected engine figures say so).
COMPARED = [
    ("roller_1_power", "Roller 1 received power"),
    ("dyno_onWheelsPower", "Power on wheels"),
    ("engine_power", "Engine uncorr. power"),
    ("engine_torque", "Engine uncorr. torque"),
    ("engine_correctedPower", "Engine corr. power"),
]
# To SI: W, N·m.
UNITS = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987, "Nm": 1.0, "lbft": 1.3558179483, "s": 1.0}

checks = zembo_program.Checks()
check = checks.check


def record(name, scenario, extra_ini, pull):
    """Records one run of `scenario` in a fresh configuration folder. With
    `pull`, the run starts below START_BELOW, before the pull, and lasts until
    it held PULL_SECONDS at full throttle (power on the wheels above 30 kW),
    the throttle closed (the power below 0) and 3 s of coasting followed.
    Otherwise
    `pull` is None and the run lasts 15 s. Returns the live samples
    [(time, {key: value})] and the CSV file's path."""
    home = os.path.join(os.environ["HOME"], name)
    program = zembo_program.Program(sys.argv[1], home=home, checks=checks, scenario=scenario,
                                    env={"ZEMBO_SIM_BME280": "temperature=31.5,pressure=96000,humidity=62"})
    program.seed_settled_board(zembo_program.password_for_one_word(name))
    values = {("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
              ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.01",
              ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
              # The live values use no fitted loss model.
              ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
              ("UserSetting", "comboBox_settings_powerCorrection"): "5"}
    values.update(extra_ini)
    program.set_ini(values)
    program.start_and_stop()
    database = sqlite3.connect(program.database)
    project = database.execute(
        "insert into projects2 (vehicleId, projectName, mass, engineInertia, drivetrainInertia, lossFromLoadFactor,"
        " engineEfficiency, engineCorrectionFactor) values ('KR 4711', 'Focus ST', 1300, 0.2, 1.5, 0.06, 0.85, 1)"
    ).lastrowid
    database.commit()
    database.close()
    check(program.replace_ini_value("lastProjectId", str(project)), "%s: settings.ini has lastProjectId" % name)

    keys = ["time"] + [key for key, _ in COMPARED] + ["time"]
    batch = b"".join(b"CHANNEL " + key.encode() + b"\n" for key in keys)
    samples = []
    csv_path = None
    program.start()
    try:
        check(program.wait_for_log("Active project %d" % project), "%s: project active" % name)
        admin = program.admin()
        check(admin.ask(b"TAB RUN") == b"OK", "%s: TAB RUN" % name)
        before = program.run_files()
        if pull:
            # The run starts before a pull, at the bottom of a cycle (a slow
            # start-up waits for the next one).
            bottom = zembo_program.wait_for(
                lambda: float(admin.ask(b"CHANNEL dyno_speed").split(b" ")[-1]) < START_BELOW, 150)
            check(bottom, "%s: the vehicle never came back below %.0f km/h" % (name, 3.6 * START_BELOW))
        check(admin.ask(b"START-STOP") == b"OK", "%s: START" % name)
        check(program.wait_for_log("Run START"), "%s: run started" % name)
        started = time.monotonic()
        last = None
        pulling = 0.0
        released = None
        while True:
            admin.sock.sendall(batch)
            words = [admin.line().decode("ascii").split(" ") for _ in keys]
            if not all(len(w) == 3 and w[0] == "CHANNEL" and w[1] == k for w, k in zip(words, keys)):
                check(False, "%s: CHANNEL replies %s" % (name, words))
                break
            value = [float(w[2]) for w in words]
            samples.append(((value[0] + value[-1]) / 2, dict(zip(keys[1:-1], value[1:-1]))))
            now = time.monotonic()
            if pull is None:
                # At least 15 s, and enough readings away from the run's
                # edges for the comparison: a slow program answers fewer.
                settled = [t for t, _ in samples if EDGE <= t <= samples[-1][0] - EDGE]
                if now - started > 15 and len(settled) >= INTERIOR_SAMPLES:
                    break
                if now - started > 200:
                    break
            else:
                wheels = samples[-1][1]["dyno_onWheelsPower"]
                if wheels > 30000 and last is not None:
                    pulling += now - last
                if pulling > PULL_SECONDS and released is None and wheels < 0:
                    released = now
                if released is not None and now - released > 3:
                    break
                if now - started > 200:
                    check(False, "%s: %.1f s at full throttle within 200 s of recording" % (name, pulling))
                    break
            last = now
            time.sleep(POLL)
        check(admin.ask(b"START-STOP") == b"OK", "%s: STOP" % name)
        check(program.wait_for_log("Run data exported to CSV", 180), "%s: the run was exported" % name)
        new = sorted(f for f in program.run_files() - before if f.endswith(".csv"))
        check(len(new) == 1, "%s: one CSV file: %s" % (name, new))
        csv_path = os.path.join(program.runs, new[0]) if new else None
        if csv_path:
            # The program writes the run's statistics into its file after the export.
            standard = program.readable(
                csv_path[:-4] + ".h5", lambda f: int(f["/runInfo/enginePowerCorrectionStandard"][()].ravel()[0]))
            check(standard == 5, "%s: the run's correction standard %d" % (name, standard))
        admin.close()
    finally:
        program.stop()
    return samples, csv_path


def read_csv(path, name):
    """{key: (times, values in SI)} of the compared channels."""
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]

    def column(prefix):
        found = [i for i, t in enumerate(titles) if t.startswith(prefix + " [") or (prefix.endswith("_") and t.startswith(prefix))]
        if not check(len(found) == 1, "%s: one CSV column %r: %s" % (name, prefix, [titles[i] for i in found])):
            return None
        unit = titles[found[0]].rsplit("[", 1)[1].rstrip("]")
        if not check(unit in UNITS, "%s: unit %r of %r" % (name, unit, prefix)):
            return None
        out = []
        for row in table[1:]:
            try:
                out.append(float(row[found[0]]) * UNITS[unit])
            except (ValueError, IndexError):
                out.append(math.nan)
        return out
    times = column("Time")
    return times, {key: column(title) for key, title in COMPARED}


def at(times, values, t):
    """The recalculated value at t, linear between the 10 ms rows; NaN
    outside the rows or next to an unknown one."""
    if not times or t < times[0] or t > times[-1]:
        return math.nan
    step = times[1] - times[0]
    i = min(int((t - times[0]) / step), len(times) - 2)
    f = (t - times[i]) / step
    return values[i] * (1 - f) + values[i + 1] * f


def compare(name, samples, csv_path):
    times, recalculated = read_csv(csv_path, name)
    if not times or any(v is None for v in recalculated.values()):
        return
    end = samples[-1][0]
    interior = [(t, live) for t, live in samples if EDGE <= t <= end - EDGE]
    if not check(len(interior) >= INTERIOR_SAMPLES, "%s: %d live samples inside the run" % (name, len(interior))):
        return

    def differences(key, lag):
        """Relative differences of the live values from the recalculated ones
        `lag` seconds earlier, where the recalculated figure is significant."""
        values = recalculated[key]
        floor = SIGNIFICANT * max(abs(v) for v in values if math.isfinite(v))
        out = []
        for t, live in interior:
            r = at(times, values, t - lag)
            if math.isfinite(r) and math.isfinite(live[key]) and abs(r) >= floor:
                out.append(abs(live[key] - r) / abs(r))
        return out

    for key, _ in COMPARED:
        check(any(math.isfinite(v) for v in recalculated[key]), "%s: %s has no recalculated value" % (name, key))
    # The lag of each figure: the shortest shift that makes it agree best (a
    # figure that does not change, the torque on a constant torque, agrees
    # as well at every shift).
    lags = {}
    for key, _ in COMPARED:
        medians = []
        for step in range(0, 301):
            d = differences(key, step * 0.005)
            if len(d) >= 100:
                medians.append((step * 0.005, statistics.median(d)))
        if check(medians, "%s: %s: too few comparable samples" % (name, key)):
            best = min(m for _, m in medians)
            lags[key] = next(lag for lag, m in medians if m <= best + 1e-4)
            check(lags[key] < 1.5, "%s: %s trails by %.3f s" % (name, key, lags[key]))
    if len(lags) != len(COMPARED):
        return
    # Every figure is one display low-pass after the chain's own values, and
    # the four powers are made of the same speed and acceleration, so they
    # trail by the same lag. A stage that read the shown (filtered) value of
    # the one before would trail by one more, and the torque would divide a
    # power so delayed by an engine speed that is not. (The torque is the
    # acceleration alone, whose filter is slower than the speed's: it trails
    # by a lag of its own.)
    powers = {k: v for k, v in lags.items() if k != "engine_torque"}
    spread = max(powers.values()) - min(powers.values())
    check(spread <= 0.05, "%s: the power figures trail by different lags: %s"
          % (name, ", ".join("%s %.3f s" % (k, v) for k, v in powers.items())))

    for key, _ in COMPARED:
        lag = lags[key]
        d = differences(key, lag)
        if not check(len(d) >= 100, "%s: %s: %d samples comparable" % (name, key, len(d))):
            continue
        median = statistics.median(d)
        print("%-16s %-22s lag %.3f s, %d samples, median difference %.3f %% (%.2f %% without the lag), 90th percentile %.2f %%"
              % (name, key, lag, len(d), 100 * median, 100 * statistics.median(differences(key, 0.0)),
                 100 * sorted(d)[int(0.9 * len(d))]))
        check(median <= MEDIAN_LIMIT, "%s: %s differs by %.2f %% (median) %.3f s later" % (name, key, 100 * median, lag))

        # NaN in the same places, inside the run.
        values = recalculated[key]
        mismatched = [(t, live[key], at(times, values, t - lag)) for t, live in interior
                      if math.isnan(live[key]) != math.isnan(at(times, values, t - lag))]
        check(not mismatched, "%s: %s unknown on one side only (time, live, recalculated): %s"
              % (name, key, mismatched[:10]))


runs = [
    ("full-throttle", os.path.join(SCENARIOS, "full-throttle.txt"), {}, True),
    ("pull-and-coast", os.path.join(SOURCE, "tests", "rundata", "scenarios", "pull-and-coast-repeating.txt"), {}, True),
    # No engine: the engine speed from the roller through a ratio of 3.
    ("constant-torque", os.path.join(SCENARIOS, "inertia-constant-torque.txt"),
     {("UserSetting", "DynoSetting\\engineSpeedRatio"): "3"}, None),
]
for name, scenario, extra, pull in runs:
    samples, path = record(name, scenario, extra, pull)
    print("%s: %d live samples over %.1f s" % (name, len(samples), samples[-1][0] if samples else 0))
    if path and samples:
        compare(name, samples, path)

checks.finish("live and recalculated figures agree after the display filters' lag in all three scenarios")
