"""The real program, with nobody answering its boxes, stops runs while another
program holds the project database (an exclusive SQLite lock, as a backup or
a database viewer takes it):

- the STOP of a run while the database is held ends; the operator is told
  that the run's row waits, after the STOP, once for each run;
- a second run stopped while the lock still holds is not written into the
  row before it ("write row ... out of range"), and is kept as well;
- once the lock goes, both rows are stored, each with its run file, in the
  active project, and each run file carries the id of its row;
- a third run, with the database free, is stored as usual;
- after the program has ended, sqlite3 finds the three rows."""
import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

program = zembo_program.Program(sys.argv[1])
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("locked stop"))
program.start_and_stop()
project = program.add_active_project()


class Holder:
    """Another program holding the database with an exclusive lock until released."""

    def __init__(self):
        self.connection = sqlite3.connect(program.database, timeout=30, isolation_level=None,
                                          check_same_thread=False)
        self.connection.execute("BEGIN EXCLUSIVE")

    def release(self):
        self.connection.execute("ROLLBACK")
        self.connection.close()


def log():
    return program.log_text()[program.log_start:]


def told_lines():
    return [line for line in log().splitlines() if "showError:" in line]


def run(n, while_running=None):
    """Records run n over the remote control; `while_running` is called
    between its START and its STOP."""
    check(admin.ask(b"START-STOP") == b"OK", "START %d" % n)
    check(wait_for(lambda: log().count("Run START") >= n), "run %d started" % n)
    time.sleep(1.0)
    if while_running:
        while_running()
    check(admin.ask(b"START-STOP") == b"OK", "STOP %d" % n)
    check(wait_for(lambda: log().count("Run STOP") >= n), "run %d stopped" % n)


program.start()
admin = program.admin()
check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")

holders = []
run(1, lambda: holders.append(Holder()))
check(wait_for(lambda: any("could not be stored" in line for line in told_lines())),
      "the operator is told the run's row waits for the database: %r" % told_lines())
run(2)
holders[0].release()
check(wait_for(lambda: len([line for line in log().splitlines()
                            if "Stored later in the database:" in line and "INSERT INTO runs2" in line]) == 2),
      "both kept rows are stored once the lock goes")
run(3)
check("out of range" not in log(), "no write into another row: %r"
      % [line for line in log().splitlines() if "out of range" in line][:3])
admin.close()
program.stop()
# One box at a time, never over a run: nobody answers the first, which each
# START takes away and shows again after its run, so the second waits for it
# and the program's end logs it as not told.
told = [line for line in log().splitlines()
        if "could not be stored" in line and ("showError:" in line or "Not told, the program is ending:" in line)]
withdrawn = len([line for line in log().splitlines() if "Notice withdrawn for the run" in line])
named = {re.search(r"run (\S+\.h5)", line).group(1) for line in told if re.search(r"run (\S+\.h5)", line)}
check(len(told) == 2 + withdrawn and len(named) == 2, "told once for each of the two runs: %r" % told)

files = sorted(os.path.join(program.runs, name) for name in program.run_files() if name.endswith(".h5"))
check(len(files) == 3, "three run files: %r" % files)
database = sqlite3.connect(program.database)
rows = database.execute("select id, filename, projectId from runs2 order by id").fetchall()
database.close()
check(sorted(row[1] for row in rows) == files, "a row for each run file: %r" % rows)
check(all(row[2] == project for row in rows), "every row in the active project %d: %r" % (project, rows))


def stored_id(f):
    value = f["runInfo/id"][()]
    return int(value.reshape(-1)[0]) if hasattr(value, "reshape") else int(value)


for row_id, path, _ in rows:
    check(program.readable(path, stored_id) == row_id, "%s carries the id of its row (%d)"
          % (os.path.basename(path), row_id))

checks.finish("runs stopped while another program holds the database are stored once it lets go")
