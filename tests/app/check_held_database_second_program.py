"""A run stopped while another program holds the project database for
writing (BEGIN IMMEDIATE, as a backup or a database viewer takes it), and a
second program on the same home (its own instance key) started before the
database is let go; the real programs on the simulated dyno, nobody
answering their boxes.

- The first program's STOP keeps the run's row for the database, and the
  run file stays locked for writing meanwhile (asked with fcntl from here).
- The second program's start-up leaves that file alone: it is not taken
  back into the runs table a second time.
- Once the database is let go: one row for the file, in the first program's
  project, with the id the file carries; the file is no longer locked; no
  box says a row is "kept" when the database refused it for good."""
import os
import re
import sqlite3
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import locked_for_writing, wait_for  # noqa: E402

first = zembo_program.Program(sys.argv[1], env={"ZEMBO_INSTANCE_KEY": "zembo-first-held"})
first.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = first.checks
check = checks.check
first.seed_settled_board(zembo_program.password_for_one_word("held database"))
first.start_and_stop()
project = first.add_active_project()
second = zembo_program.Program(sys.argv[1], home=first.home, checks=checks,
                               env={"ZEMBO_INSTANCE_KEY": "zembo-second-held"})
second.env.pop("ZEMBO_ANSWER_DIALOGS", None)
second.env["ZEMBO_SYSTEM_ROOT"] = first.env["ZEMBO_SYSTEM_ROOT"]


KEPT = re.compile(r"Kept to store later in the database: (.*?) - ")
STORED = re.compile(r"Stored later in the database: (.*?) - ")


def pending_writes(log):
    """What the log says was kept for the database and not stored since."""
    last_kept = {m.group(1): m.start() for m in KEPT.finditer(log)}
    last_stored = {m.group(1): m.start() for m in STORED.finditer(log)}
    return sorted(what for what, at in last_kept.items() if last_stored.get(what, -1) < at)


def rows(path):
    database = sqlite3.connect(first.database, timeout=30)
    found = database.execute("select id, projectId from runs2 where filename=?", (path,)).fetchall()
    database.close()
    return found


holder = None
try:
    first.start()
    admin = first.admin_on_run_tab(project)
    path = first.start_recording(admin)
    if not path:
        sys.exit("no run file")
    new = [os.path.basename(path)]
    time.sleep(1.0)

    holder = sqlite3.connect(first.database, timeout=30, isolation_level=None, check_same_thread=False)
    holder.execute("BEGIN IMMEDIATE")
    check(admin.ask(b"START-STOP") == b"OK", "STOP while the database is held")
    check(first.wait_for_log("Run STOP"), "the run stops")
    check(first.wait_for_log("Kept to store later in the database: The row of run " + new[0]),
          "the run's row is kept for the database")
    check(locked_for_writing(path), "the file stays locked while its row waits")

    # A second program on the same home starts before the database is let go.
    second.start()
    check(second.wait_for_log("Interrupted runs looked for:"), "the second program looked for interrupted runs")
    later = second.log_text()[second.log_start:]
    check("recovered" not in "".join(line for line in later.splitlines() if path in line),
          "the second program did not take the run back: %r"
          % [line for line in later.splitlines() if path in line])

    holder.execute("ROLLBACK")
    holder.close()
    holder = None
    check(first.wait_for_log("Stored later in the database: The row of run " + new[0]),
          "the kept row is stored once the database is let go")
    check(wait_for(lambda: not locked_for_writing(path)), "the file's lock goes with its stored row")
    # Whatever either program kept is stored within its next tries (every
    # 5 s), or refused for good, which the log says (judged below).
    check(wait_for(lambda: not pending_writes(second.start_log()) or "UNIQUE constraint" in second.start_log()),
          "the writes kept are stored: %s still pending" % pending_writes(second.start_log()))
    print("kept and stored later: %s" % sorted(set(KEPT.findall(second.start_log()))))
    admin.close()
    second.stop()
    first.stop()
finally:
    if holder is not None:
        holder.execute("ROLLBACK")
        holder.close()
    second.kill()
    first.kill()

stored = rows(path)
check(len(stored) == 1 and stored[0][1] == project, "one row for the run, in project %d: %r" % (project, stored))
if stored:
    try:
        file_id = first.readable(path, lambda f: int(np.ravel(f["runInfo/id"][()])[0]))
    except (OSError, KeyError, RuntimeError) as error:
        file_id = error
    check(file_id == stored[0][0], "the file carries its row's id: %r, row %r" % (file_id, stored[0][0]))
log = first.log_text()
check("UNIQUE constraint" not in log, "no refused row told as kept: %r"
      % [line for line in log.splitlines() if "UNIQUE constraint" in line][:2])
checks.finish("a run whose row waits for a held database stays its writer's until the row is stored")
