"""Live figures against the recalculation of the same run, through the real
program on the simulated dyno. For each of three scenarios (full throttle,
pull and coast, constant torque; the full-throttle pull and the pull and
coast of the analysis fixtures, cut to 11.5 s at full throttle (the check
needs 5 s above 30 kW and the release after them, not the run up to
250 km/h) and made to brake back and start again, each held at its start
until the run starts, so the run records the first pull) the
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
- NaN in the same places, by each filter's reach. Inside the run (away
  from the recalculation's settling edges) and away from lost words a
  value is unknown live exactly where it is unknown recalculated. Around
  words the link lost for longer than can be bridged (the full-throttle run
  has one scripted, 0.6 s, and a loaded machine adds its own), the speed
  filters run both ways in the recalculation and reach back before the
  loss; live, they run forward only and learn of the loss once words after
  it come, so live shows what it had until then. Both start their change
  rate again on the first word after the loss and wait the same settling,
  so both know the figures again at the same moment: compared without the
  display lag, since a restart passes the display low-pass at once. Live is
  never unknown before the loss has ended nor after the recalculation's
  chain (the accelerations) is known again. Where words the link held back
  came with a loss, neither knows its place among them: both put it before
  the first of them and wait for their filters after the last place it may
  have been, which each reckons from how late the first of them came (live
  by the word, the recalculation by its arrival marks, which may fall a few
  words apart): live may know the figures again up to that stretch earlier.
  The recalculated figure itself
  may be unknown a little wider: its analysis display low-pass (the
  roller's power) settles again both ways after unknown samples, where the
  live one restarts from the first sample.

The project has engine and drivetrain inertia and a drivetrain loss factor,
the correction standard is SAE J1349 and the simulated ambient is far from
its reference, so every term of the chain counts.

Usage: check_live_recalculated.py ZEMBO"""
import csv
import math
import os
import shutil
import socket
import sqlite3
import statistics
import sys
import time

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
SCENARIOS = os.path.join(SOURCE, "platform", "scenarios")
# The load cells' table in the run file's arrival marks.
LOAD_CELL_TABLE = 7
# Seconds of a run the recalculation leaves open at each end while its
# filters settle (both ways), and a margin: not compared for NaN.
EDGE = 2.5
POLL = 0.02
# Live readings compared at least, away from the run's edges.
INTERIOR_SAMPLES = 100
MEDIAN_LIMIT = 0.01
# Words lost for longer than this are not bridged: the change rate starts
# again after them, live and recalculated.
LONGEST_BRIDGED = 0.05
# The full-throttle run's scripted loss of the board's measurements, some
# seconds into the pull.
SCRIPTED_LOSS = "dropAfterSync=5000,dropFor=600"
# Between the moment a frequency word's filters know a figure again and the
# live time it is read at, beyond how late the word reached the program
# (told by the run file's arrival marks): the run thread's 10 ms block and
# sampler, a poll's round trip (each sample's time is the middle of two
# readings of "time"). A loaded machine (load 23)
# took its blocks up to 0.12 s late.
LIVE_LATENCY = 0.15
PULL_SECONDS = 5.0
# A run ends once this many live readings can be compared (at the
# best lag, each figure needs INTERIOR_SAMPLES where the recalculated one is
# significant; the lag and the losses take some): a machine that answers
# polls at their pace has them in the first pull.
PULL_READINGS = INTERIOR_SAMPLES + INTERIOR_SAMPLES // 5
# The longest run recorded, s: a slowed program records several of a
# scenario's pulls.
RECORD_LIMIT = 200 * min(zembo_program.SLOWED, 3)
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
# The recalculated chain the compared figures are made of: its unknown
# stretches are those of the speed filters alone.
CHAIN = ["Roller 1 rotational acceleration", "Engine acceleration"]
# To SI: W, N·m, rad/s².
UNITS = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987, "Nm": 1.0, "lbft": 1.3558179483, "s": 1.0,
         "RPM/s": 2 * math.pi / 60}

checks = zembo_program.Checks()
check = checks.check


# The database with the project, as the first run's program made it: the
# others start on a copy, not once more each only to make it.
PROJECT_DATABASE = os.path.join(os.environ["HOME"], "projects2.db")


def with_project(program, name):
    """Gives the program's configuration folder the project (engine and
    drivetrain inertia, a loss factor), active at its next start; its id."""
    if not os.path.exists(PROJECT_DATABASE):
        program.start_and_stop()
        database = sqlite3.connect(program.database)
        project = database.execute(
            "insert into projects2 (vehicleId, projectName, mass, engineInertia, drivetrainInertia,"
            " lossFromLoadFactor, engineEfficiency, engineCorrectionFactor)"
            " values ('KR 4711', 'Focus ST', 1300, 0.2, 1.5, 0.06, 0.85, 1)").lastrowid
        database.commit()
        database.close()
        shutil.copyfile(program.database, PROJECT_DATABASE)
    else:
        shutil.copyfile(PROJECT_DATABASE, program.database)
        database = sqlite3.connect(program.database)
        project = database.execute("select max(id) from projects2").fetchone()[0]
        database.close()
    program.set_ini({("UISettings", "lastProjectId"): str(project)})
    return project


def record(name, scenario, extra_ini, pull, controller):
    """Records one run of `scenario` in a fresh configuration folder. With
    `pull`, the run starts below START_BELOW, before the pull, and lasts until
    it held PULL_SECONDS at full throttle (power on the wheels above 30 kW),
    the throttle closed (the power on the wheels below a SIGNIFICANT share of
    its largest: with the clutch out it stays above 0 until the driver
    brakes) and 3 s of coasting followed. Otherwise `pull` is None and the
    run lasts until it holds the readings the comparison takes
    (PULL_READINGS, as a pull's must). `controller`: the simulated
    controller's fault switches, or None. Returns the live samples
    [(time, {key: value})], the CSV file's path and the losses of frequency
    words the recalculation found [(start, end)] in the run's time."""
    home = os.path.join(os.environ["HOME"], name)
    env = {"ZEMBO_SIM_BME280": "temperature=31.5,pressure=96000,humidity=62"}
    # A pull's scenario waits for the run (a start-up outlasts its first
    # seconds, and the next cycle is a minute away).
    switches = (["scenarioAfterSync=0"] if pull else []) + ([controller] if controller else [])
    if switches:
        env["ZEMBO_SIM_CONTROLLER"] = ",".join(switches)
    program = zembo_program.Program(sys.argv[1], home=home, checks=checks, scenario=scenario, env=env)
    program.seed_settled_board(zembo_program.password_for_one_word(name))
    values = {("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
              ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.01",
              ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
              # The live values use no fitted loss model.
              ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
              ("UserSetting", "comboBox_settings_powerCorrection"): "5"}
    values.update(extra_ini)
    program.set_ini(values)
    project = with_project(program, name)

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
            # The run starts before the pull, the car at the bottom.
            bottom = zembo_program.wait_for(
                lambda: float(admin.ask(b"CHANNEL dyno_speed").split(b" ")[-1]) < START_BELOW, 150)
            check(bottom, "%s: the vehicle never came back below %.0f km/h" % (name, 3.6 * START_BELOW))
        check(admin.ask(b"START-STOP") == b"OK", "%s: START" % name)
        check(program.wait_for_log("Run START"), "%s: run started" % name)
        started = time.monotonic()
        last = None
        short_pull = None
        pulling = 0.0
        largest_wheels = 0.0
        released = None
        while True:
            words = polled(admin, batch, len(keys))
            if not all(len(w) == 3 and w[0] == "CHANNEL" and w[1] == k for w, k in zip(words, keys)):
                check(False, "%s: CHANNEL replies %s" % (name, words))
                break
            value = [float(w[2]) for w in words]
            samples.append(((value[0] + value[-1]) / 2, dict(zip(keys[1:-1], value[1:-1]))))
            now = time.monotonic()
            if pull is None:
                # Enough readings away from the run's edges for the
                # comparison: a slow program answers fewer.
                if significant_readings(samples) >= PULL_READINGS:
                    break
                if now - started > RECORD_LIMIT:
                    break
            else:
                wheels = samples[-1][1]["dyno_onWheelsPower"]
                largest_wheels = max(largest_wheels, wheels)
                if wheels > 30000 and last is not None:
                    pulling += now - last
                    # The scenario's next pull: recorded through its release as well.
                    released = None
                # Released, the figures fall below what the comparison
                # takes; coasting declutched the power on the wheels stays
                # just above zero, and waiting for it to go below would
                # record the driver's braking, which judges nothing more.
                if pulling > PULL_SECONDS and released is None and wheels < SIGNIFICANT * largest_wheels:
                    released = now
                # A slow program answers fewer polls in a pull than the
                # comparison needs: then the run goes on over the next.
                if released is not None and now - released > 3 and significant_readings(samples) >= PULL_READINGS:
                    break
                if now - started > RECORD_LIMIT:
                    short_pull = pulling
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
    log = program.log_text()[program.log_start:]
    if controller:
        check("Simulated loss of" in log, "%s: the loss was scripted" % name)
    # Also a shorter loss whose place is open across words the link held
    # back with it: it is not bridged either.
    unbridged = {(loss.start, loss.before, loss.later): loss for loss in zembo_program.records_lost(log, "freq_")
                 if not loss.bridged(LONGEST_BRIDGED)}
    losses = [unbridged[key] for key in sorted(unbridged)]
    if short_pull is not None:
        # The live power is unknown after lost words, until the filters have
        # settled again: a machine that lost them all through never shows
        # the pull it is waiting for. Not judged only where every poll that
        # found the power unknown was within a loss's reach.
        unexplained = [round(t, 2) for t, live in samples if not math.isfinite(live["dyno_onWheelsPower"])
                       and not zembo_program.within_loss_reach(t, losses, zembo_program.LOSS_REACH + LIVE_LATENCY)]
        check(not unexplained, "%s: the live power unknown beyond the reach of the losses %s at %d polls, from %s"
              % (name, losses, len(unexplained), unexplained[:6]))
        if own_losses(losses, controller) and not unexplained:
            checks.not_judged("%s: %.1f s at full throttle shown within %d s; the roller's words lost at %d places"
                              % (name, short_pull, RECORD_LIMIT, own_losses(losses, controller)))
        check(False, "%s: %.1f s at full throttle within %d s of recording (%d readings to compare)"
              % (name, short_pull, RECORD_LIMIT, significant_readings(samples)))
    return samples, csv_path, losses


def polled(admin, batch, count):
    """The split replies to a batch of `count` commands. The program writes
    each reply as it answers, and a small write waits for the acknowledgement
    of the one before, which the receiver delays by 40 ms: a batch took 45 ms
    where 0.3 ms is its due, and the polls came 15 times a second, not 50.
    Acknowledged at once, each reply follows the last."""
    admin.sock.sendall(batch)
    words = []
    for _ in range(count):
        admin.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        words.append(admin.line().decode("ascii").split(" "))
    return words


def significant_readings(samples):
    """How many live readings away from the run's edges have every compared
    figure known and at least SIGNIFICANT of its largest so far, for the
    figure that has the fewest: what the comparison can take."""
    if not samples:
        return 0
    end = samples[-1][0]
    interior = [live for t, live in samples if EDGE <= t <= end - EDGE]
    fewest = len(interior)
    for key, _ in COMPARED:
        largest = max((abs(live[key]) for _, live in samples if math.isfinite(live[key])), default=0.0)
        fewest = min(fewest, sum(1 for live in interior if math.isfinite(live[key])
                                 and abs(live[key]) >= SIGNIFICANT * largest > 0.0))
    return fewest


def own_losses(losses, controller):
    """How many losses of words the loaded machine added to the scripted one
    (the same stretch lost on several rollers counts once)."""
    merged = []
    for a, b in sorted((loss.start, loss.end) for loss in losses):
        if merged and a <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    return max(0, len(merged) - (1 if controller else 0))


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
    return times, {key: column(title) for key, title in COMPARED}, [column(title) for title in CHAIN]


def at(times, values, t):
    """The recalculated value at t, linear between the 10 ms rows; NaN
    outside the rows or next to an unknown one."""
    if not times or t < times[0] or t > times[-1]:
        return math.nan
    step = times[1] - times[0]
    i = min(int((t - times[0]) / step), len(times) - 2)
    f = (t - times[i]) / step
    return values[i] * (1 - f) + values[i + 1] * f


def unknown_stretches(times, values):
    """[(first, last)] times of the runs of unknown rows."""
    out = []
    for t, v in zip(times, values):
        if not math.isnan(v):
            continue
        if out and t - out[-1][1] < 1.5 * (times[1] - times[0]):
            out[-1][1] = t
        else:
            out.append([t, t])
    return out


def lateness(h5_path):
    """A function of the run's time: how much later than in step the records
    of that moment reached the program, the most within 50 ms of it. From
    the load cells' arrival marks in the run file (a fixed rate, and the link
    brings them in the same batches as the frequency words): a mark's lag
    behind its record's nominal time, less the least lag from it on (in
    step; it rises only by time lost for good)."""
    with h5py.File(h5_path, "r") as f:
        marks = f["recordArrival"][()]
        rate = float(f["frames/loadCellV2"].attrs["samplingFrequency"])
    marks = marks[marks["table"] == LOAD_CELL_TABLE]
    if not check(len(marks) > 1, "%s: the load cells' arrival marks" % h5_path):
        return lambda t: 0.0
    nominal = (marks["index"].astype(float) + 1) / rate
    lag = marks["timeUs"] / 1e6 - nominal
    in_step = np.minimum.accumulate(lag[::-1])[::-1]
    run_time = nominal + in_step - in_step[0]
    behind = lag - in_step

    def late(t):
        near = behind[np.abs(run_time - t) <= 0.05]
        return float(near.max()) if len(near) else 0.0
    return late


def compare(name, samples, csv_path, losses, controller):
    times, recalculated, chain = read_csv(csv_path, name)
    if not times or any(v is None for v in recalculated.values()) or any(v is None for v in chain):
        return
    # A figure unknown all through is not judged only where every row of
    # the run is within a loss's reach (or the run's edges, where the
    # filters settle): a row beyond them all that is unknown is no loss's.
    beyond = [k for k, t in enumerate(times) if EDGE <= t <= times[-1] - EDGE
              and not zembo_program.within_loss_reach(t, losses)]
    unknown = [key for key, _ in COMPARED if not any(math.isfinite(v) for v in recalculated[key])]
    if unknown and own_losses(losses, controller) and not beyond:
        checks.not_judged("%s: %s unknown all through, every row within the reach of the losses %s"
                          % (name, ", ".join(unknown), losses))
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

    # The recalculated chain's unknown stretches inside the run, each with the
    # ends of the first and the last loss of words in it (none: compared as
    # everywhere else), how late the words at its end reached the program and
    # how much later than placed the last loss may have been (words held back
    # with it show no place of it: both settle from the last place it may
    # have been, each by its own reckoning of that place).
    step = times[1] - times[0]
    chain_stretches = []
    for column in chain:
        chain_stretches += unknown_stretches(times, column)
    merged = []
    for a, b in sorted(chain_stretches):
        if merged and a <= merged[-1][1] + step:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    late = lateness(csv_path[:-4] + ".h5")
    reaches = []
    for a, b in merged:
        within = [loss for loss in losses if a <= loss.before <= b]
        if within:
            ends = [loss.before for loss in within]
            reaches.append(((a, b), (min(ends), max(ends)), late(b), max(loss.later for loss in within)))
    check(not losses or reaches, "%s: losses %s but no unknown stretch of the recalculation around them: %s"
          % (name, losses, merged))

    def around_losses(figure_stretches):
        """The figure's unknown stretches that cover a loss's reach."""
        return [f for f in figure_stretches if any(f[0] <= u1 and f[1] >= u0 for (u0, u1), _, _, _ in reaches)]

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

        # NaN in the same places, inside the run and away from lost words.
        values = recalculated[key]
        figure_stretches = unknown_stretches(times, values)

        def near_loss(t):
            return any(f0 - LIVE_LATENCY <= t <= f1 + LIVE_LATENCY or f0 - LIVE_LATENCY <= t - lag <= f1 + LIVE_LATENCY
                       for f0, f1 in around_losses(figure_stretches))
        mismatched = [(t, live[key], at(times, values, t - lag)) for t, live in interior
                      if not near_loss(t) and math.isnan(live[key]) != math.isnan(at(times, values, t - lag))]
        check(not mismatched, "%s: %s unknown on one side only (time, live, recalculated): %s"
              % (name, key, mismatched[:10]))

        # Around each loss, by the filters' reach. Live may be unknown from the
        # end of a loss until its filters have settled on the words after it,
        # read as late as those words reached the program.
        windows = [(first_end, u1 + delay + LIVE_LATENCY) for (u0, u1), (first_end, _), delay, _ in reaches]
        for (u0, u1), (first_end, last_end), delay, later in reaches:
            nearby = [(t, live[key]) for t, live in interior if u0 - 1.0 <= t <= u1 + 1.0]
            outside = [(t, v) for t, v in nearby if math.isnan(v) and not any(a <= t <= b for a, b in windows)]
            check(not outside, "%s: %s unknown live before the loss ended at %.3f s or after its filters' reach"
                  " to %.3f s (words %.3f s late there): %s" % (name, key, first_end, u1, delay, outside[:10]))
            # Live learns of the loss once the late words have caught up (it
            # shows the speed beside the rate it had meanwhile): from then on
            # it is unknown until the filters have settled again. Of several
            # losses in one stretch, live may know the figures again between
            # them while the recalculation's back reach joins them: judged
            # from the last.
            unknown = [t for t, v in nearby if math.isnan(v) and last_end <= t <= u1 + delay + LIVE_LATENCY]
            if first_end < EDGE or u1 + delay + LIVE_LATENCY > end - EDGE:
                # At the run's edges: live was unknown or not read.
                continue
            if not check(unknown, "%s: %s never unknown live after the loss that ended at %.3f s (the"
                         " recalculation's chain is unknown %.3f-%.3f s)" % (name, key, last_end, u0, u1)):
                continue
            known = [(t, v) for t, v in nearby if not math.isnan(v) and unknown[0] <= t <= u1 - later - LIVE_LATENCY]
            check(not known, "%s: %s known live before its filters settled again after the loss that ended at"
                  " %.3f s (%.3f s): %s" % (name, key, last_end, u1, known[:10]))
            print("%-16s %-22s loss to %.3f s: recalculated chain unknown %.3f-%.3f s, figure %s; live unknown"
                  " %.3f-%.3f s, words %.3f s late at the chain's end"
                  % (name, key, last_end, u0, u1,
                     ", ".join("%.3f-%.3f s" % tuple(f) for f in figure_stretches if f[0] <= u1 and f[1] >= u0),
                     unknown[0], unknown[-1], delay))

runs = [
    # With a loss of words too long to bridge in the pull.
    ("full-throttle", os.path.join(SOURCE, "tests", "rundata", "scenarios", "full-throttle-short.txt"), {}, True,
     SCRIPTED_LOSS),
    ("pull-and-coast", os.path.join(SOURCE, "tests", "rundata", "scenarios", "pull-and-coast-short.txt"), {}, True,
     None),
    # No engine: the engine speed from the roller through a ratio of 3.
    ("constant-torque", os.path.join(SCENARIOS, "inertia-constant-torque.txt"),
     {("UserSetting", "DynoSetting\\engineSpeedRatio"): "3"}, None, None),
]
for name, scenario, extra, pull, controller in runs:
    samples, path, losses = record(name, scenario, extra, pull, controller)
    print("%s: %d live samples over %.1f s, words lost %s" % (name, len(samples), samples[-1][0] if samples else 0,
                                                            ", ".join(repr(loss) for loss in losses)))
    if controller:
        check(losses, "%s: the recalculation found no loss of the roller's words" % name)
    if path and samples:
        compare(name, samples, path, losses, controller)

checks.finish("live and recalculated figures agree after the display filters' lag in all three scenarios")
