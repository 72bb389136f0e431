"""The program killed (SIGKILL, as a power cut ends it) at chosen moments of a
run's STOP: the real program on the simulated dyno, under Xvfb, with nobody
answering its boxes but an operator pressing keys.

For each moment of the table a run records a few seconds, STOP goes out over
the remote control and the program is killed that long after it. The next
start (which also records the next run of the table) must find the file in
whatever step STOP had reached and finish it. After the last one, read with
h5py and sqlite3:

- every run file opens and holds its length, and at least the records it
  held before STOP (what was recorded is never lost);
- every run has exactly one row, in the project it was recorded in, with the
  file's length, and the file carries its row's id."""
import os
import sqlite3
import sys
import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import stored_records as stored  # noqa: E402

# Seconds between the STOP sent and the kill: before STOP is taken, in the
# middle of the end-of-run writes, around the row, after it.
MOMENTS = [0.0, 0.03, 0.06, 0.1, 0.2, 0.4]
RECORDED = 1.5  # s of records flushed into the file before STOP

program, operator = zembo_program.operated(sys.argv[1], "stop kills")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UISettings", "tabMain"): "2"})


def scalar(value):
    return np.ravel(value)[0].item()


def start():
    program.start()
    check(program.wait_for_log("Interrupted runs looked for"), "the start looks for runs to take back")
    # The operator answers what the start tells (a recovered run).
    program.close_boxes(operator, due=program.recovery_boxes())
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    return admin


killed = []  # (moment, file name, ain records held before STOP)
for moment in MOMENTS:
    run = program.kill_during_stop(start(), moment, RECORDED)
    if run:
        killed.append((moment,) + run)

# The last kill is taken back too.
admin = start()
admin.close()
program.stop()

database = sqlite3.connect(program.database)
for moment, name, held in killed:
    path = os.path.join(program.runs, name)
    what = "%s (killed %.3f s after STOP)" % (name, moment)
    try:
        with h5py.File(path, "r") as f:
            info = f["runInfo"]
            length = scalar(info["runLength"][()]) if "runLength" in info else None
            file_id = scalar(info["id"][()]) if "id" in info else None
            records = stored(f["frames/ain"])
    except (OSError, KeyError) as error:
        check(False, "%s opens with h5py: %s" % (what, error))
        continue
    check(length is not None and length > 0, "%s holds its length: %r" % (what, length))
    check(records >= held, "%s holds the %d records it held before STOP: %d" % (what, held, records))
    rows = database.execute("select id, projectId, runLength from runs2 where filename = ?", (path,)).fetchall()
    if not check(len(rows) == 1, "%s has one row: %r" % (what, rows)):
        continue
    row_id, project_id, row_length = rows[0]
    check(project_id == project, "%s is in its project %d: %r" % (what, project, project_id))
    check(file_id == row_id, "%s carries the id of its row %d: %r" % (what, row_id, file_id))
    check(row_length is not None and length is not None and abs(row_length - length) < 1e-9,
          "%s: the row's length %r is the file's %r" % (what, row_length, length))
database.close()

checks.finish("a kill at any moment of STOP leaves a readable run file with its row")
