"""The real program, with nobody answering its boxes, on a project database
that another program holds or that is damaged twice, and on a settings.ini
damaged beyond reading on a board that was set up.

- A database another program holds locked is not damaged: while the lock
  stays, the program says so and leaves the file as it is; when the lock goes
  during the wait, the projects are there.
- A database damaged twice: each damaged file is kept under its own name,
  and the operator is told which.
- A settings.ini of which nothing can be read, on a board that was set up:
  the operator is told, and the board's first-run system set-up (swap off,
  root's password locked, the default-password check) does not run."""
import hashlib
import os
import random
import sqlite3
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

program = zembo_program.Program(sys.argv[1])
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("busy secret")
program.seed_settled_board(password)
program.start_and_stop()
project = program.add_active_project()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def told_lines():
    return [line for line in program.log_text()[program.log_start:].splitlines() if "showError:" in line]


class Holder:
    """Another program holding the database with an exclusive lock until released."""

    def __init__(self):
        self.connection = sqlite3.connect(program.database, timeout=0, isolation_level=None,
                                          check_same_thread=False)
        self.connection.execute("BEGIN EXCLUSIVE")

    def release(self):
        self.connection.execute("ROLLBACK")
        self.connection.close()


# ------------------------------------------------ held for the whole start
sound = digest(program.database)
holder = Holder()
try:
    program.start()
    check(wait_for(lambda: any("in use by another program" in line for line in told_lines())),
          "the operator is told the database is in use: %r" % told_lines())
finally:
    holder.release()
program.stop()
check(os.path.exists(program.database) and digest(program.database) == sound, "the held database is left as it is")
check(zembo_program.kept_copies(program.database) == [], "nothing is kept aside: %r"
      % zembo_program.kept_copies(program.database))

# ------------------------------------------------ let go while the program waits
# The start before could not read the projects, so it stored none as active.
check(program.replace_ini_value("lastProjectId", str(project)), "lastProjectId in settings.ini again")
holder = Holder()
released = threading.Event()


def release_when_waited():
    if wait_for(lambda: program.logged("is locked by another program")):
        holder.release()
        released.set()


waiter = threading.Thread(target=release_when_waited)
waiter.start()
try:
    program.start()
finally:
    waiter.join()
    if not released.is_set():
        holder.release()
check(released.is_set(), "the program waits for the lock")
check(wait_for(lambda: program.logged("Active project %d" % project)), "the projects are there once the lock goes")
check(not any("in use by another program" in line or "damaged" in line for line in told_lines()),
      "nothing to tell: %r" % told_lines())
program.stop()
check(zembo_program.kept_copies(program.database) == [], "still nothing kept aside")

# ------------------------------------------------ damaged twice
rng = random.Random(68)
contents = []
for n in (1, 2):
    garbage = bytes(rng.randrange(256) for _ in range(4096))
    contents.append(garbage)
    with open(program.database, "wb") as f:
        f.write(garbage)
    program.start()
    kept = zembo_program.kept_copies(program.database)
    check(len(kept) == n, "damage %d: %d kept copies: %r" % (n, n, kept))
    check(wait_for(lambda: any(kept and kept[-1] in line for line in told_lines())),
          "damage %d: the operator is told where it is kept: %r" % (n, told_lines()))
    program.stop()
kept = zembo_program.kept_copies(program.database)
check(len(kept) == 2, "two kept copies: %r" % kept)
for path, garbage in zip(kept, contents):
    with open(path, "rb") as f:
        check(f.read() == garbage, "%s holds its damaged database" % os.path.basename(path))

# ------------------------------------------------ settings.ini damaged beyond reading
with open(program.ini, "wb") as f:
    f.write(bytes(random.Random(7).randrange(128, 256) for _ in range(2048)))
program.start()
check(wait_for(lambda: any("settings.ini" in line and "damaged" in line for line in told_lines())),
      "the operator is told the settings were damaged: %r" % told_lines())
commands = [line.split("System command (recorded, not run): ", 1)[1]
            for line in program.log_text()[program.log_start:].splitlines() if "System command (recorded" in line]
check(not [line for line in commands if "swapoff" in line or "passwd" in line or line.startswith("su ")],
      "no first-run system command on a set-up board: %r" % commands)
program.stop()

checks.finish("a held database left alone, each damaged copy kept, a set-up board not set up again")
