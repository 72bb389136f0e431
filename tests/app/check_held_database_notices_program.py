"""Two runs stopped while another program holds the project database for
writing (BEGIN IMMEDIATE), the second started at once after the first STOP:
the real program on the simulated dyno under Xvfb, nobody answering its
boxes but an operator pressing keys.

- No box opens over the running second run (the first run's row waits).
- After the second STOP the boxes that say each run's row waits come one at
  a time: never two on the screen, each named run told once."""
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

program, operator = zembo_program.operated(sys.argv[1], "held notices")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()


def errors():
    return [title for title in operator.window_titles() if title == "Error"]


def log():
    return program.log_text()[program.log_start:]


holder = None
try:
    program.start()
    admin = program.admin_on_run_tab(project)
    check(admin.ask(b"START-STOP") == b"OK", "START 1")
    check(program.wait_for_log("Run thread: run synchronised"), "run 1 records")
    time.sleep(1.0)
    holder = sqlite3.connect(program.database, timeout=30, isolation_level=None, check_same_thread=False)
    holder.execute("BEGIN IMMEDIATE")
    check(admin.ask(b"START-STOP") == b"OK", "STOP 1 while the database is held")
    check(admin.ask(b"START-STOP") == b"OK", "START 2 at once")
    check(wait_for(lambda: log().count("Run START") >= 2), "run 2 started")
    check(wait_for(lambda: "Kept to store later in the database: The row of run" in log()), "run 1's row is kept")
    check(not wait_for(lambda: errors(), 5), "no box over the running run: %r, %r"
          % (operator.window_titles(), [line for line in log().splitlines()
                                        if "showError" in line or "Run st" in line or "Run S" in line]))
    check(admin.ask(b"START-STOP") == b"OK", "STOP 2 while the database is still held")
    check(wait_for(lambda: log().count("Run STOP") >= 2), "run 2 stopped")
    def shown():
        return [line for line in log().splitlines() if "showError:" in line and "could not be stored" in line]

    # A box a start took away (shown in the moment between the first STOP
    # and the second START) comes again after the run.
    withdrawn = len([line for line in log().splitlines() if "Notice withdrawn for the run" in line])
    told = 0
    while wait_for(lambda: errors(), 5):
        check(len(errors()) == 1, "one box at a time: %r" % operator.window_titles())
        check(wait_for(lambda: operator.has_focus("Error")), "the box takes the keyboard")
        before = len(shown())
        operator.press("Return")
        check(wait_for(lambda: not errors() or len(shown()) > before), "the box closes")
        told += 1
    runs = {line.split("The row of run ")[1].split(" ")[0] for line in shown()}
    check(told == 2 and len(shown()) == 2 + withdrawn and len(runs) == 2,
          "each run's waiting row told once after the runs, in %d boxes: %r" % (told, shown()))
    holder.execute("ROLLBACK")
    holder.close()
    holder = None
    check(wait_for(lambda: log().count("Stored later in the database: The row of run") >= 2),
          "both rows are stored once the database is let go")
    admin.close()
    program.stop()
finally:
    if holder is not None:
        holder.execute("ROLLBACK")
        holder.close()
    program.kill()
checks.finish("the notices of rows kept for a held database come one at a time, never over a run")
