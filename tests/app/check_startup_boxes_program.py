"""The boxes of a start-up after a run the program's end cut short: the real
program on the simulated dyno, on a small tmpfs home (little free space, so
the low-space notice comes at every start), under Xvfb with nobody answering
its boxes but an operator pressing keys.

- With the project database held by another program at the start (a write
  transaction: SQLite's reserved lock, as a database tool holds it while it
  writes; the program reads, but cannot write), the killed run's row cannot
  be stored yet: the
  operator is told once, truly (kept and stored as soon as the database
  takes it), not also that its row cannot be stored. Once the lock goes,
  the row is stored.
- With the database free, the interrupted-run notice and the low-space
  notice both come, one after the other: never two boxes open at once.
  Neither start shows two boxes at once."""
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

mount = zembo_program.small_home()

BOXES = ("Error", "Info")        # the titles of the program's message boxes
TOOL = "Disk Cleanup Tool"      # opened by the low-space notice
KEPT = "It is kept and stored as soon as the database takes it"
NOT_STORED = "its row cannot be stored"
LOW_SPACE = "Disk space is running low"


class Holder:
    """Another program in the middle of a write to the database until released."""

    def __init__(self, database):
        self.connection = sqlite3.connect(database, timeout=30, isolation_level=None)
        self.connection.execute("BEGIN IMMEDIATE")

    def release(self):
        self.connection.execute("ROLLBACK")
        self.connection.close()


def main():
    program, operator = zembo_program.operated(sys.argv[1], "start-up boxes", home=mount)
    checks = program.checks
    check = checks.check
    try:
        program.start_and_stop()
        project = program.add_active_project()
        # The operator was on the RUN tab.
        program.set_ini({("UISettings", "tabMain"): "2"})

        log = program.start_log

        def rows(name):
            return program.rows(name, "id, comment")

        def show_what_was_told():
            """The lines of this start that say what was told or kept, when a check failed."""
            if checks.failures:
                words = ("showError:", "showInfo:", "Not saved:", "Kept to store later", "Interrupted run",
                         "Run state:", "Dialog", "Active project", "Start-up stage")
                print("\n".join(line for line in log().splitlines() if any(word in line for word in words)))

        def killed_run():
            """A run recorded for half a second and its program killed; its file name."""
            program.start()
            admin = program.admin_on_run_tab(project)
            before = program.run_files()
            check(admin.ask(b"START-STOP") == b"OK", "START")
            if not check(program.wait_for_log("Run thread: run synchronised"), "the run records"):
                words = ("sync", "Run state", "Run START", "Fatal", "showError", "Dialog", "MCU link")
                print("\n".join(line for line in log().splitlines() if any(word in line for word in words)),
                      flush=True)
            new = sorted(name for name in program.run_files() - before if name.endswith(".h5"))
            check(len(new) == 1, "one run file: %r" % new)
            path = os.path.join(program.runs, new[0]) if new else None
            # Any records make it a run to take back; how many does not change what the start tells.
            check(path and wait_for(lambda: program.readable(path, lambda f: f["frames/ain"].shape[0]) >= 250),
                  "the file holds half a second of records")
            program.kill()
            admin.close()
            return new[0] if new else ""

        def told_boxes():
            """How many boxes of this start were shown, as logged."""
            return len([line for line in log().splitlines() if "showError:" in line or "showInfo:" in line])

        def answer_boxes(done, seconds=90):
            """Answers the boxes of the start as they come, one at a time, each
            after it has stood alone for a second (a box opened over it would be
            seen meanwhile), until `done()`; returns the titles answered and the
            most boxes seen open at once."""
            answered = []
            most = 0
            shown_since = None
            end = time.monotonic() + seconds * zembo_program.SLOWED
            while time.monotonic() < end:
                titles = operator.window_titles()
                boxes = [title for title in titles if title in BOXES or title == TOOL]
                most = max(most, len(boxes))
                if len(boxes) > 1:
                    print("stacked:", titles, flush=True)
                if not boxes:
                    shown_since = None
                    # A box is logged before its window is up: the start is
                    # done once every box it logged has been answered too.
                    if done() and len([title for title in answered if title in BOXES]) >= told_boxes():
                        break
                elif shown_since is None:
                    shown_since = time.monotonic()
                elif time.monotonic() - shown_since > 1.0 and operator.has_focus(boxes[-1]):
                    # A key given before the box has the keyboard goes to the
                    # window under it; one given again before the box has gone
                    # answers the next box unseen.
                    shown = set(operator.window_boxes())
                    answered.append(boxes[-1])
                    operator.press("Escape" if boxes[-1] == TOOL else "Return")
                    check(wait_for(lambda: not shown <= set(operator.window_boxes())),
                          "the %s box goes when answered" % boxes[-1])
                    shown_since = None
                time.sleep(0.1)
            return answered, most

        # ------------------------------------------------ the database held at the start
        killed = killed_run()
        holder = Holder(program.database)
        try:
            program.start()
            answered, most = answer_boxes(lambda: KEPT in log() and LOW_SPACE in log())
            told = [line for line in log().splitlines() if "showError:" in line and killed in line]
            check(any(KEPT in line for line in told), "the operator is told the row is kept: %r" % told)
            check(not any(NOT_STORED in line for line in told), "and not that it cannot be stored: %r" % told)
            check(len(told) == 1, "told once: %r" % told)
            check(most == 1, "one box at a time, not %d at once (answered %r)" % (most, answered))
            check("Info" in answered, "the low-space notice came: %r" % answered)
            show_what_was_told()
        finally:
            holder.release()
        check(wait_for(lambda: len(rows(killed)) == 1, 30), "the row is stored once the lock goes: %r" % rows(killed))
        program.stop()

        # ------------------------------------------------ the database free
        killed = killed_run()
        program.start()
        answered, most = answer_boxes(lambda: "Interrupted runs looked for" in log() and LOW_SPACE in log()
                                      and any("showError:" in line and killed in line for line in log().splitlines()))
        check(most == 1, "the interrupted-run notice and the low-space notice one after the other, not %d at once "
              "(answered %r)" % (most, answered))
        check("Error" in answered and "Info" in answered, "both came: %r" % answered)
        check(len(rows(killed)) == 1, "the run is back: %r" % rows(killed))
        show_what_was_told()
        program.stop()
    finally:
        # A check that raised leaves no program behind.
        program.kill()
    checks.finish("the start-up tells once, truly, one box at a time")


main()
