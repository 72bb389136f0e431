"""The customer's data on the board is private to the board's account, whatever
umask the session gives the program: the configuration folder is 0700 (also
one that an earlier version left 0755), and the project database, the day log,
the settings and the run files are readable and writable by the owner only.
A run is recorded through the real program on the simulated dyno, started by
a loopback remote-control client."""
import os
import sqlite3
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

# The usual session umask, under which the files used to be 0644 and 0755.
os.umask(0o022)
program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
program.seed_settled_board()
# A folder as earlier versions made it.
os.chmod(program.zembo, 0o755)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def private(path, what):
    check(mode(path) & 0o077 == 0, "%s %s is %o" % (what, path, mode(path)))


program.start_and_stop()
check(mode(program.zembo) == 0o700, "the configuration folder is %o" % mode(program.zembo))
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
program.replace_ini_value("lastProjectId", str(project))

program.start()
try:
    check(program.wait_for_log("Active project %d" % project), "the project is active")
    client = program.client()
    check(client.ask(b"TAB RUN") == b"OK", "TAB RUN")
    check(client.ask(b"START-STOP") == b"OK", "run started")
    check(program.wait_for_log("Run thread: run synchronised"), "the run records")
    check(client.ask(b"START-STOP") == b"OK", "run stopped")
    check(program.wait_for_log("Run STOP"), "the run stops")
    client.close()
finally:
    program.stop()

check(mode(program.zembo) == 0o700, "the configuration folder is %o" % mode(program.zembo))
private(program.database, "the project database")
private(program.ini, "the settings")
logs = os.path.join(program.zembo, "log")
for name in os.listdir(logs):
    private(os.path.join(logs, name), "the log")
runs = [os.path.join(program.runs, name) for name in os.listdir(program.runs)]
check(runs, "a run file was written")
for path in runs:
    if os.path.isfile(path):
        private(path, "the run file")
checks.finish("the customer's files are private to the board's account")
