"""Runs stopped with "Save to database" off, the program killed (SIGKILL, as a
power cut ends it) a few tens of milliseconds into each STOP; the real
program on the simulated dyno, nobody answering its boxes.

The next start must hold to what the operator chose: no run gets a row, and
each file is still one h5py reads, with the records it held before STOP."""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import stored_records as stored  # noqa: E402

# Seconds between the STOP sent and the kill: in the middle of the end's writes.
MOMENTS = [0.03, 0.03, 0.06]
RECORDED = 1.5  # s of records flushed into the file before STOP

program = zembo_program.Program(sys.argv[1])
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("unsaved kills"))
program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UserSetting", "checkBox_run_saveToDatabase"): "0"})


def start():
    program.start()
    check(program.wait_for_log("Interrupted runs looked for"), "the start looks for runs to take back")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    return admin


killed = []  # (moment, file name, ain records held before STOP)
for moment in MOMENTS:
    run = program.kill_during_stop(start(), moment, RECORDED)
    if run:
        killed.append((moment,) + run)

# The start after the last kill looks at it too.
admin = start()
admin.close()
log = program.log_text()[program.log_start:]
program.stop()

database = sqlite3.connect(program.database)
for moment, name, held in killed:
    path = os.path.join(program.runs, name)
    what = "%s (killed %.3f s after STOP)" % (name, moment)
    rows = database.execute("select id from runs2 where filename = ?", (path,)).fetchall()
    check(rows == [], "%s stays out of the runs table, as the operator chose: %r" % (what, rows))
    check("Interrupted run recovered: " + path not in log, "%s is not taken back" % what)
    try:
        records = program.readable(path, lambda f: stored(f["frames/ain"]))
    except (OSError, KeyError, RuntimeError) as error:
        check(False, "%s opens with h5py: %s" % (what, error))
        continue
    check(records >= held, "%s holds the %d records it held before STOP: %d" % (what, held, records))
database.close()

checks.finish("a run stopped without saving stays out of the runs table when the program is killed during STOP")
