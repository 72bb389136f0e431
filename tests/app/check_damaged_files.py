"""The real program started on a damaged project database and a damaged
settings.ini (a block of binary bytes inside, as a power cut leaves it).

- projects2.db that is no database: kept as "projects2.db.bad-<time>" byte for byte,
  the operator told once, a fresh database with both tables in its place, run
  files on disk untouched; after a project is added to the fresh database a
  START-STOP over the remote control records a run listed in "runs2".
- settings.ini: kept as "settings.ini.bad-<time>" byte for byte, the operator told
  once, and the settings after the damage still in use: the remote-control
  password works and the board is not taken for a new one."""
import os
import random
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("damaged secret")
program.seed_settled_board(password)
program.start_and_stop()

rng = random.Random(56)
garbage = bytes(rng.randrange(256) for _ in range(8192))
with open(program.database, "wb") as f:
    f.write(garbage)
os.makedirs(program.runs, exist_ok=True)
old_run = os.path.join(program.runs, "2026-01-02_03-04-05.h5")
with open(old_run, "wb") as f:
    f.write(b"a run recorded before")

# The binary block right after the first group's header: everything the
# program needs (the password, the settled board) comes after it.
with open(program.ini, "rb") as f:
    sound = f.read()
first_line_end = sound.index(b"\n") + 1
damaged = sound[:first_line_end] + bytes(rng.randrange(256) for _ in range(700)) + b"\n" + sound[first_line_end:]
with open(program.ini, "wb") as f:
    f.write(damaged)

program.start()
try:
    check(wait_for(lambda: program.logged("Dialog answered automatically")), "the operator is told")
    time.sleep(1.0)
    log = program.log_text()[program.log_start:]
    told = [line for line in log.splitlines() if "showError:" in line]
    check(len([line for line in told if "projects2.db.bad" in line]) == 1,
          "told once about the database: %r" % told)
    check(len([line for line in told if "settings.ini.bad" in line]) == 1,
          "told once about the settings: %r" % told)
    # The settings after the damage are in use: the password of the remote control.
    admin = program.admin()
    admin.close()
finally:
    program.stop()

kept_database = zembo_program.kept_copies(program.database)
kept_ini = zembo_program.kept_copies(program.ini)
check(len(kept_database) == 1 and len(kept_ini) == 1, "one kept copy each: %r %r" % (kept_database, kept_ini))
with open(kept_database[0], "rb") as f:
    check(f.read() == garbage, "the damaged database is kept byte for byte")
with open(kept_ini[0], "rb") as f:
    check(f.read() == damaged, "the damaged settings file is kept byte for byte")
with open(old_run, "rb") as f:
    check(f.read() == b"a run recorded before", "the run files on disk stay")
check(program.ini_value("General", "passwdChanged") == "1", "the board is still a settled one")

database = sqlite3.connect(program.database)
tables = {row[0] for row in database.execute("select name from sqlite_master where type = 'table'")}
check({"projects2", "runs2"} <= tables, "the fresh database has its tables: %s" % tables)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", str(project)), "lastProjectId in settings.ini")

# The fresh database records runs.
program.start()
path = ""
try:
    check(wait_for(lambda: program.logged("Active project %d" % project)), "project active at start")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: program.logged("Run START")), "run started")
    time.sleep(2.0)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(wait_for(lambda: program.logged("Run STOP")), "run stopped")
    new = sorted(program.run_files() - before)
    path = os.path.join(program.runs, new[0]) if new else ""
    admin.close()
    check(not program.logged("showError:"), "nothing more to tell")
finally:
    program.stop()

database = sqlite3.connect(program.database)
rows = database.execute("select projectId, filename from runs2").fetchall()
database.close()
check(path != "" and rows == [(project, path)], "the run is listed in runs2: %s, file %s" % (rows, path))

checks.finish("damaged database and settings kept aside; the program records again")
