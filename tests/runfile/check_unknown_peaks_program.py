"""A figure the run never knew stores no peak. The real program on the
simulated dyno records a short pull with the engine speed taken from the
vehicle, while no vehicle answers (no OBD adapter): the engine speed is
unknown all through the run, and with it the engine's power and torque. The
analysis of the last run after STOP stores the run's peaks: read with h5py, the
peak engine speed and the engine's power and torque peaks, and the engine
speed of the wheel-power peak, are no figure in the run file (no dataset, as
before any analysis, or one marked "unknown"; they were 0, and the engine
speed of the wheel-power peak NaN), while the peak power on the wheels and
the peak road speed, which the rollers measured, are figures. The runs table
(sqlite3) holds no number for the unknown ones (it said 0 kW at 0 rpm). The
measured peaks are not judged (and the check says so) where the loaded
machine lost the roller's words all through: they are unknown then too."""
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

UNKNOWN = ["measuredEnginePower", "measuredEnginePowerRPM", "measuredEngineTorque", "measuredEngineTorqueRPM",
           "measuredWheelPowerRPM", "peakEngineSpeed"]
KNOWN = ["measuredWheelPower", "peakRoadSpeed"]
# Well within what a run of whole words needs for its wheel power: this
# whole run lasts some 4 s and has it.
WHOLE_STRETCH = 3.0

source = os.environ["ZEMBO_SOURCE_DIR"]
program = zembo_program.Program(sys.argv[1], scenario=os.path.join(source, "tests/rundata/scenarios/level-power-pull.txt"))
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("peaks secret"))
program.seed_csv_export()
# The run analysed after STOP: its peaks are stored then.
program.set_ini({("UserSetting", "DynoSetting\\engineSpeedSource"): "4",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "2"})

program.start_and_stop()
project = program.add_active_project("KR 4711", "No vehicle answers")

program.start()
run_file = None
try:
    admin = program.admin_on_run_tab(project)
    before = program.start_run(admin)
    time.sleep(4.0)
    run_file = program.stop_run(admin, before)
    admin.close()
    stored = lambda: run_file and program.rows(run_file, "measuredWheelPowerRPM, selectionLength")
    check(zembo_program.wait_for(lambda: stored() and stored()[0][1] is not None), "the run analysed: %s" % stored())
finally:
    program.stop()
if not run_file:
    checks.finish("no run file")

path = os.path.join(program.runs, run_file)


def read(f):
    info = f["runInfo"]
    return ({key: float(info[key][()].reshape(-1)[0]) for key in UNKNOWN + KNOWN if key in info},
            {key for key in info.keys() if info[key].attrs.get("unknown") == 1})


values, marked = program.readable(path, read)
run_length = program.readable(path, lambda f: float(f["runInfo"]["runLength"][()].reshape(-1)[0]))
print("stored:", values, "marked unknown:", sorted(marked))
figures = {key: values[key] for key in UNKNOWN if key in values and key not in marked}
check(not figures, "peaks the run never knew are no figure in its file: %s" % figures)
rows = program.rows(run_file, ", ".join(UNKNOWN + KNOWN))
check(len(rows) == 1, "one row in runs2: %s" % rows)
row = dict(zip(UNKNOWN + KNOWN, rows[0])) if rows else {}
if rows:
    print("row:", row)
    check(all(row[key] is None for key in UNKNOWN), "the row holds no number for them: %s" % row)

# The measured peaks need the roller's words whole for as long as its speed
# and rate filters take to settle: a machine that held the program up again
# and again lost them all through, and then the wheel power is unknown too,
# rightly. Judged whenever some stretch of the run kept them whole.
places = []
for start, end in sorted((loss.start, loss.end)
                         for loss in zembo_program.records_lost(program.log_text()[program.log_start:], "freq_")):
    if places and start <= places[-1][1]:
        places[-1][1] = max(places[-1][1], end)
    else:
        places.append([start, end])
edges = [0.0] + [t for place in places for t in place] + [run_length]
whole = max(edges[i + 1] - edges[i] for i in range(0, len(edges), 2))
lost = [key for key in KNOWN if key in marked or not values.get(key) or not row.get(key)]
if places:
    print("the roller's words lost at %d places (%.1f s), at most %.1f s whole in a %.1f s run"
          % (len(places), sum(b - a for a, b in places), whole, run_length))
if lost and places and whole < WHOLE_STRETCH:
    checks.not_judged("%s unknown; the roller's words lost at %d places, never %.0f s whole"
                      % (", ".join(lost), len(places), WHOLE_STRETCH))
for key in KNOWN:
    check(key not in marked and values.get(key, 0.0) > 0.0, "%s measured: %s" % (key, values.get(key)))
if rows:
    check(all(row[key] is not None and row[key] > 0.0 for key in KNOWN), "the row's measured peaks: %s" % row)
checks.finish("peaks the run never knew stored as no value")
