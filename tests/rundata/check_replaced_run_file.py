"""A run file replaced under a loaded run, through the real program on the
simulated dyno: nothing of the loaded run may go into the file now under its
name, neither while the program runs nor when it ends.

Three runs are recorded with the remote control's START-STOP; the second is
analysed (ANALYZE), so the program holds its file open. Then, as an operator
restoring a backup over it, the first run's file is copied over the second's
in place (the same file, its bytes written anew, as `cp` does). A third run
changes the project's statistics, which the program passes into every run
file of the project, and is analysed too (the main graph writes the preview
curves of its runs). The third run's file is then replaced the other way: a
copy of the first run renamed over it. A fourth run passes the statistics
again. Each replaced file must hold exactly the copied bytes while the
program runs and after SIGTERM, and h5dump and h5py must read the first run
in it.

Usage: check_replaced_run_file.py ZEMBO"""
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

source = os.environ["ZEMBO_SOURCE_DIR"]
scenario = os.path.join(source, "platform", "scenarios", "full-throttle.txt")
program = zembo_program.Program(sys.argv[1], scenario=scenario)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("replaced file"))
program.start_and_stop()
project = program.add_active_project()


def since(mark):
    return program.log_text()[mark:]


def record(admin):
    """One run of about a second and a half; the path of its file."""
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    mark = len(program.log_text())
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START: %r" % reply)
    check(wait_for(lambda: "Run thread: run synchronised" in since(mark)), "run started")
    time.sleep(1.5)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP: %r" % reply)
    check(wait_for(lambda: "Run STOP" in since(mark)), "run stopped")
    new = sorted(program.run_files() - before)
    check(len(new) == 1, "one new run file: %s" % new)
    return os.path.join(program.runs, new[0]) if new else None


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def created(path):
    with h5py.File(path, "r") as f:
        return int(f["/runInfo/creationTimestamp"][()].ravel()[0])


def statistics_passed(runs):
    """The project's statistics count `runs` runs: the program has passed
    them into the run files of the project (one second after the run's row
    changed, in the same turn as the table)."""
    def counted():
        database = sqlite3.connect(program.database)
        try:
            row = database.execute("select runCount from projects2 where id=?", (project,)).fetchone()
        except sqlite3.Error:
            row = None
        database.close()
        return row is not None and row[0] == runs
    check(wait_for(counted), "the project's statistics count %d runs" % runs)
    # The main graph draws the analysed runs on its own timer.
    time.sleep(1.0)


program.start()
admin = program.admin()
first = record(admin)
second = record(admin)
if not (first and second):
    program.stop()
    checks.finish("")
first_created = created(first)
check(created(second) != first_created, "two runs of different creation times")
mark = len(program.log_text())
check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE of the second run")
# Its file is held open from the moment the analysis has it.
check(wait_for(lambda: "Run analysed: " + second in since(mark)), "the second run is analysed")

check("was replaced" not in since(0), "no file taken for replaced before any was")

# In place: the second run's file gets the first run's bytes.
with open(first, "rb") as f:
    first_bytes = f.read()
expected = hashlib.sha256(first_bytes).hexdigest()
# Marked before the write: the program may tell the replacement at once.
mark = len(program.log_text())
with open(second, "r+b") as f:
    f.truncate(0)
    f.write(first_bytes)
third = record(admin)
check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE of the third run")
statistics_passed(3)
check(digest(second) == expected, "the file copied in place holds the copied bytes while the program runs")
check(wait_for(lambda: "Run file %s was replaced" % second in since(mark)),
      "the log says the second run's handle was let go")

# Renamed over: a copy of the first run under the third run's name.
if third:
    # The first run's own file has taken the statistics since: the copy is of it as it is now.
    shutil.copyfile(first, third + ".part")
    renamed = digest(third + ".part")
    os.replace(third + ".part", third)
    record(admin)
    statistics_passed(4)
    check(digest(third) == renamed, "the file renamed over the third holds the copied bytes while the program runs")
    check(digest(second) == expected, "the second run's name still holds the copied bytes")

program.stop()
for name, path, copied in (("second", second, expected), ("third", third, renamed if third else None)):
    if not path:
        continue
    check(digest(path) == copied, "%s run's name: the copied bytes after the program ended (%d bytes)"
          % (name, os.path.getsize(path)))
    dumped = subprocess.run(["h5dump", "-H", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(dumped.returncode == 0, "%s run's name: h5dump reads the file: %s" % (name, dumped.stderr[-300:]))
    try:
        check(created(path) == first_created, "%s run's name: h5py reads the first run's creation time" % name)
    except (OSError, KeyError) as error:
        check(False, "%s run's name: h5py cannot read the file: %s" % (name, error))
checks.finish("A loaded run wrote nothing into the files put under its name")
