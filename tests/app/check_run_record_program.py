"""A run's record (its file's end, its row, the row's id in the file) through
the real program on the simulated dyno, under Xvfb, with nobody answering its
boxes but an operator pressing keys:

- the live run file moved out of the runs folder during a run: the remote
  STOP answers at once with the reason, naming the run (not "no answer from
  the RUN panel" after a minute), no box opens before that answer, the box
  after it names the run and why, and the next START and STOP go as usual;
  put back, the run is in its project's table after the next start;
- the project database held by another program at STOP and the program
  ended (SIGTERM, then SIGKILL) before the lock is released: the next start
  stores the run's row from its file, tells it once, and the file carries
  the row's id;
- the runs table never gets a second row for any of them at a further start.
"""
import os
import shutil
import signal
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import file_row_id as file_id, wait_for  # noqa: E402

ERROR = "Error"  # the title of the box the program tells in

program, operator = zembo_program.operated(sys.argv[1], "run record")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UISettings", "tabMain"): "2"})
aside = os.path.join(program.home, "aside")
os.makedirs(aside, exist_ok=True)


log, told, rows = program.start_log, program.told, program.rows


def close_boxes(due=None):
    """The boxes due, by default those of the start's look for interrupted runs."""
    program.close_boxes(operator, due=program.recovery_boxes() if due is None else due)


def start():
    program.start()
    check(program.wait_for_log("Interrupted runs looked for"), "the start looks for runs to take back")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    return admin


def record(admin):
    """START and a second of records; the new run file's name."""
    before = program.run_files()
    synchronised = log().count("Run thread: run synchronised")
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: log().count("Run thread: run synchronised") > synchronised), "the run records")
    new = sorted(program.run_files() - before)
    check(len(new) == 1, "one new run file: %r" % new)
    time.sleep(1.0)
    return new[0] if new else None



def stored_once(name, what):
    """After a start: the run has one row in the project and the file its id."""
    found = rows(name)
    if check(len(found) == 1, "%s: one row for %s: %r" % (what, name, found)):
        check(found[0][1] == project, "%s: the row is in project %d: %r" % (what, project, found))
        check(file_id(os.path.join(program.runs, name)) == found[0][0],
              "%s: the file carries its row's id %d" % (what, found[0][0]))


# ------------------------------------------------ the run file moved away during the run
admin = start()
close_boxes()
moved = record(admin)
live = os.path.join(program.runs, moved)
os.rename(live, os.path.join(aside, moved))
reply = admin.ask(b"START-STOP")
check(reply.startswith(b"ERROR ") and moved.encode() in reply and b"gone" in reply,
      "STOP of the moved run answers with the reason, naming the run: %r" % reply)
# The RUN panel's own answer, not the server's after its time-out (a box
# opened before the answer would have held the panel until then): the
# refusal the server logs is the panel's, and no time-out is logged.
check(program.logged("Remote START-STOP refused: %s" % reply[len(b"ERROR "):].decode("utf-8"))
      and not program.logged("no answer from the RUN panel"),
      "STOP answers from the RUN panel, not after its time-out: %r" % reply)
check(program.wait_for_log("Run STOP"), "the run stopped")
check(wait_for(lambda: any(moved in line and "gone" in line for line in told())),
      "the box after STOP names the run and why: %r" % told())
check(wait_for(lambda: operator.shown(ERROR)), "the box is shown: %s" % operator.window_titles())
check(rows(moved) == [], "no row for a file that is not there: %r" % rows(moved))
close_boxes(1)
# The next START and STOP go as usual.
ordinary = record(admin)
check(admin.ask(b"START-STOP") == b"OK", "STOP after the moved run")
check(wait_for(lambda: len(rows(ordinary)) == 1), "the next run is stored")
admin.close()
program.stop()
shutil.move(os.path.join(aside, moved), live)

# The next start takes the moved run back; it goes on for the next scenario.
admin = start()
check(wait_for(lambda: any(moved in line for line in told())), "the moved run is told at the next start")
# Told with its cause, its STOP, not as a run the program's end cut short.
said = [line for line in told() if moved in line]
check(said and "which their STOP could not store" in said[0] and "The program ended" not in said[0],
      "the start names the moved run's cause: %r" % said)
check(program.logged("Run without its row recovered: %s" % live), "the moved run is taken back")
close_boxes()
stored_once(moved, "the moved run put back")


# ------------------------------------------------ a held database and the program ended before it lets go
class Holder:
    """Another program holding the database with an exclusive lock until released."""

    def __init__(self):
        self.connection = sqlite3.connect(program.database, timeout=30, isolation_level=None)
        self.connection.execute("BEGIN EXCLUSIVE")

    def release(self):
        self.connection.execute("ROLLBACK")
        self.connection.close()


held = {}
for ending in ("SIGTERM", "SIGKILL"):
    # In the start that took back the run before: a run's row kept for the
    # database does not depend on what that start did first.
    name = record(admin)
    holder = Holder()
    check(admin.ask(b"START-STOP") == b"OK", "STOP while the database is held (%s)" % ending)
    check(wait_for(lambda: "Kept to store later in the database: The row of run %s" % name in log()),
          "the row of %s is kept for the database" % name)
    admin.close()
    if ending == "SIGTERM":
        program.stop()
    else:
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        program.process = None
    holder.release()
    held[ending] = name
    check(rows(name) == [], "%s: no row while the program is gone" % ending)
    check(file_id(os.path.join(program.runs, name)) is None, "%s: no row id in the file" % ending)

    admin = start()
    check(wait_for(lambda: program.logged("Run without its row recovered: %s" % os.path.join(program.runs, name))),
          "the run of the %s is taken back" % ending)
    check(wait_for(lambda: any(name in line for line in told())), "the start tells the run of the %s" % ending)
    # Boxes come one at a time, each logged as it is shown: a second telling
    # would be shown as soon as this box is answered. Once it is gone, a
    # request the absorber panel answers has been through the program's
    # event loop after that point.
    check(wait_for(lambda: operator.shown(ERROR)), "the box telling the run of the %s is shown" % ending)
    operator.press("Return")
    wait_for(lambda: not operator.shown(ERROR), 10)
    answer = admin.ask(b"SET TORQUE 0")
    check(answer == b"OK" or (answer.startswith(b"ERROR ") and b"no answer" not in answer),
          "the absorber panel answers: %r" % answer)
    naming = [line for line in told() if name in line]
    check(len(naming) == 1, "the run of the %s is told once: %r" % (ending, told()))
    check(not any("could not be stored" in line for line in naming),
          "nothing says the run of the %s is not stored: %r" % (ending, naming))
    close_boxes(0)
    stored_once(name, "the run of the %s" % ending)
admin.close()
program.stop()

# ------------------------------------------------ a further start changes nothing
admin = start()
check(told() == [], "a further start tells nothing: %r" % told())
for name in [moved, ordinary] + list(held.values()):
    check(len(rows(name)) == 1, "still one row for %s" % name)
admin.close()
program.stop()

checks.finish("a run's row comes back after a moved file, a held database and the program's end")
