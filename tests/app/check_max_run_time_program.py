"""The longest run in the real program on the simulated dyno (full-throttle
pull, the limit shortened to 3 s by ZEMBO_MAX_RUN_MS, longer in a slowed
run): the operator presses START and nothing else. At the limit the run
stops as STOP stops it: one "Maximum single run time reached", one "Run
STOP", no new start after it, and a complete run file (h5py): its run info with the project and a run length
of the limit, records up to the end, and its row in the runs table. The
program then records the next run as usual."""
import os
import sqlite3
import sys
import time

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

# The limit, beyond the operator's stop of the second run however slowed the
# program runs (a stalled run took that stop past a limit of 3 s).
LIMIT_S = 3.0 * zembo_program.SLOWED

program = zembo_program.Program(sys.argv[1], scenario=sys.argv[2], env={"ZEMBO_MAX_RUN_MS": "%d" % (LIMIT_S * 1000)})
checks = program.checks
check = checks.check
program.seed_settled_board()

# The first start makes the database; a project is added and made the last one.
program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", "%d" % project), "lastProjectId in settings.ini")


# The error box of the limit, once per box (the answered box logs a line too).
LIMIT = 'showError: "Maximum single run time reached"'


def count(text):
    return program.log_text()[program.log_start:].count(text)


program.start()
paths = []
try:
    check(program.wait_for_log("Active project %d" % project), "project active at start")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    for run in range(2):
        before = program.run_files()
        starts, stops, limits = count("Run START"), count("Run STOP"), count(LIMIT)
        check(admin.ask(b"START-STOP") == b"OK", "START of run %d" % run)
        check(wait_for(lambda: count("Run START") > starts), "run %d started" % run)
        if run == 0:
            # Nobody presses STOP: the limit does.
            check(wait_for(lambda: count("Run STOP") > stops), "run 0 stopped by the limit")
            # Long enough for anything queued behind the stop to arrive.
            time.sleep(2.0)
            check(count(LIMIT) - limits == 1,
                  "one notice of the limit: %d" % (count(LIMIT) - limits))
            check(count("Run STOP") - stops == 1, "one STOP: %d" % (count("Run STOP") - stops))
            check(count("Run START") - starts == 1, "no new start after the limit: %d" % (count("Run START") - starts))
        else:
            # Well below the limit, stopped by the operator.
            time.sleep(1.5)
            check(admin.ask(b"START-STOP") == b"OK", "STOP of run 1")
            check(wait_for(lambda: count("Run STOP") > stops), "run 1 stopped")
            check(count(LIMIT) == limits, "run 1 ends without the limit")
        new = sorted(program.run_files() - before)
        check(len(new) == 1, "one new run file for run %d: %s" % (run, new))
        if new:
            path = os.path.join(program.runs, new[0])
            check(wait_for(lambda: program.readable(path, lambda f: "projectId" in f["runInfo"])),
                  "run %d: its run info reaches the file" % run)
            paths.append(path)
    admin.close()
finally:
    program.stop()

lengths = []
for path in paths:
    with h5py.File(path, "r") as f:
        run_length = float(f["runInfo"]["runLength"][0, 0])
        project_id = int(f["runInfo"]["projectId"][0, 0])
        records = len(f["frames"]["accControllerSP"])
        analog = len(f["frames"]["ain"])
        # When the program received the board's records.
        arrivals = np.sort(f["recordArrival"][()]["timeUs"].astype(np.float64)) / 1e6
    name = os.path.basename(path)
    lengths.append(run_length)
    check(project_id == project, "%s: project %d" % (name, project_id))
    # The board sends its set points at 100 Hz in the cycles that carry its
    # analog inputs at 500 Hz, from the sync echo to the stop. A program held
    # back or short of time (a loaded machine) loses whole cycles, whose time
    # no clock of the check's can tell (a program starved of time left gaps
    # shorter than any it could take for a hold), but never set points alone:
    # they are a fifth of the analog records, however many cycles came (give
    # or take the cycle a hold cuts into, each time).
    check(records > 0 and abs(records - analog / 5.0) <= 2 + 0.05 * analog / 5.0,
          "%s: %d set-point records beside %d analog ones" % (name, records, analog))
    # Records came up to the stop, not only at the start: their arrival marks
    # span most of the run (a held start or end takes up to a stall's time).
    span = float(arrivals[-1] - arrivals[0]) if len(arrivals) else 0.0
    check(span >= 0.5 * run_length, "%s: records arrived over %.2f s of the %.2f s run" % (name, span, run_length))
print("run lengths:", lengths)
if lengths:
    # Stopped at the first tick past the limit; the stop takes a queued call
    # into the GUI thread, so a loaded machine adds a little.
    check(LIMIT_S <= lengths[0] <= LIMIT_S + 1.5, "the limited run lasted %.2f s" % lengths[0])
if len(lengths) > 1:
    check(lengths[1] < LIMIT_S, "the next run is as long as the operator made it: %.2f s" % lengths[1])

database = sqlite3.connect(program.database)
rows = database.execute("select projectId, filename from runs2 order by rowid").fetchall()
database.close()
check(rows == [(project, path) for path in paths], "the runs' rows in runs2: %s" % rows)
checks.finish("the longest run stops once, as STOP does, and leaves a complete run file")
