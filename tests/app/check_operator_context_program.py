"""The program keeps the operator's context from one start to the next: the
real program on the simulated dyno under Xvfb, nobody answering its boxes,
the operator's clicks made with the X test extension.

    check_operator_context_program.py <zembo> killed
    check_operator_context_program.py <zembo> full-disk      (root: a tmpfs)

killed:
- The window title names the vehicle id alone while the projects table
  hides the project-name column (as it does by default): no "[empty name]".
- A run whose program is killed (SIGKILL) comes back at the next start, which
  shows the PROJECTS tab first (as the settings the killed program left say):
  the recovered run is offered as the last run, and the remote ANALYZE
  analyses it instead of answering "no saved run to analyze".

full-disk:
- The operator activates a project by a double click in the PROJECTS tab; the
  disk fills; the program ends (SIGTERM). With space again the next start has
  that project active, and tells that settings.ini could not be saved at the
  end."""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SKIP = 77
if len(sys.argv) != 3 or sys.argv[2] not in ("killed", "full-disk"):
    sys.exit(__doc__)
if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator reads and clicks the X display")

operator = x_operator.Operator()
NOT_SAVED_AT_END = "When the program ended last time, this could not be saved"


def main_titles():
    return [t for t in operator.window_titles() if "Zembo" in t]


def killed():
    program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    check = program.checks.check
    program.seed_settled_board(zembo_program.password_for_one_word("operator context"))
    program.start_and_stop()
    project = program.add_active_project(vehicle_id="ZB-4711", name="")

    def log():
        return program.log_text()[program.log_start:]

    program.start()
    check(wait_for(lambda: any(t.startswith("ZB-4711 - ") for t in main_titles())),
          "the window title begins with the vehicle id: %s" % main_titles())
    check(not any("[empty name]" in t for t in main_titles()),
          "the title names no hidden project-name field: %s" % main_titles())
    admin = program.admin_on_run_tab(project)
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: "Run thread: run synchronised" in log()), "the run records")
    new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
    check(len(new) == 1, "the run has its file: %s" % new)
    # The writer flushes every two seconds: the file holds a second of records.
    if new:
        check(wait_for(lambda: program.readable(os.path.join(program.runs, new[0]),
                                                lambda f: f["frames/ain"].shape[0]) >= 500),
              "the file holds records")
    program.kill()

    program.start()
    check(wait_for(lambda: "Interrupted run recovered" in log()), "the killed run is recovered")
    admin = program.admin()
    reply = admin.ask(b"ANALYZE")
    check(reply == b"OK", "the recovered run is offered: remote ANALYZE answers %r" % reply)
    # The start-up's notice of the recovered run stands until the operator
    # closes it; the analysis, which takes the screen, waits for that.
    check(wait_for(lambda: {"Info", "Error"} & set(operator.window_titles())), "the recovered run's notice: %r"
          % operator.window_titles())
    operator.press("Return")
    if new:
        check(wait_for(lambda: "Run analysed: " + os.path.join(program.runs, new[0]) in log()),
              "the recovered run is analysed")
    admin.close()
    program.stop()
    program.checks.finish("the title without a hidden field, the recovered run offered as the last run")


def first_row(picture, x):
    """The middle of the first row of the PROJECTS table at column x: the
    first pure white below a dark line (the header's lower border; the filter
    fields above it begin below a light one)."""
    for y in range(26, min(picture.height, 300)):
        if picture.pixel(x, y) == (255, 255, 255) and max(picture.pixel(x, y - 1)) < 200:
            return x, y + 12
    return None


def full_disk():
    if os.geteuid() != 0:
        print("SKIP: mounting the small file system needs root")
        sys.exit(SKIP)
    mount = tempfile.mkdtemp()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", mount]).returncode != 0:
        print("SKIP: a tmpfs cannot be mounted here (no mount rights in this container)")
        sys.exit(SKIP)
    try:
        program = zembo_program.Program(sys.argv[1], home=mount, env={"QT_QPA_PLATFORM": "xcb"})
        program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
        check = program.checks.check
        program.seed_settled_board(zembo_program.password_for_one_word("operator context full"))
        program.start_and_stop()
        database = sqlite3.connect(program.database)
        project = database.execute("insert into projects2 (vehicleId, projectName) values (?, ?)",
                                   ("ZB-4711", "")).lastrowid
        database.commit()
        database.close()

        def log():
            return program.log_text()[program.log_start:] + program.stderr_text()

        # No project active yet: the PROJECTS tab; the operator activates the one there.
        program.start()
        check(wait_for(lambda: any("select project" in t or t.startswith("Zembo") for t in main_titles())),
              "the program is up without an active project: %s" % main_titles())
        # The small disk's low-space notice and the clean-up tool it opens come
        # first; the operator closes them.
        if wait_for(lambda: operator.shown("Info"), 20):
            operator.press("Return")
            check(wait_for(lambda: not operator.shown("Info")), "the operator closes the low-space notice")
            if wait_for(lambda: operator.shown("Disk Cleanup Tool"), 20):
                operator.press("Escape")
                check(wait_for(lambda: not operator.shown("Disk Cleanup Tool")), "the operator closes the tool")
        row = None
        for _ in range(3):
            row = first_row(operator.grab(), 150)
            if row:
                operator.click(*row, clicks=2)
                if wait_for(lambda: "Active project %d" % project in log(), 10):
                    break
        if os.environ.get("ZEMBO_SHOT_DIR"):
            operator.grab().save_png(os.path.join(os.environ["ZEMBO_SHOT_DIR"], "project_activated.png"))
        check("Active project %d" % project in log(), "a double click on the row activates the project (%s)" % (row,))
        zembo_program.fill_up(os.path.join(mount, "filler"))
        program.stop()

        os.remove(os.path.join(mount, "filler"))
        program.start()
        check(wait_for(lambda: "Active project %d" % project in log()),
              "the next start has the operator's project active")
        check(wait_for(lambda: any(NOT_SAVED_AT_END in line and "settings.ini" in line
                                   for line in log().splitlines() if "showError:" in line)),
              "the next start tells that settings.ini could not be saved at the end")
        program.stop()
    finally:
        subprocess.run(["umount", "-l", mount])
    program.checks.finish("a full disk at the end: the active project kept, settings.ini named")


if sys.argv[2] == "killed":
    killed()
else:
    full_disk()
