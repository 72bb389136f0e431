"""A project value that a run file cannot take, typed as a hand types it: the
real program on the simulated dyno under Xvfb, nobody answering its boxes,
the operator's clicks and keys given with the X test extension.

The project has two run files; one is immutable (as a read-only medium is).
The brand typed into the PROJECT DATA form reaches the other file; the
PROJECTS page tells once, after the edit, that the immutable one keeps its
former value (read back with h5py), and nothing more comes.

Pictures of the screen go to $ZEMBO_SHOT_DIR when it is set."""
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SKIP = 77
PROJECTS_TAB = 0
# At 1280 x 800, full screen, the project shown: the lower half's tab and
# the form's "Brand" field.
PROJECT_DATA_TAB = (121, 389)
BRAND_FIELD = (985, 514)
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")

program, operator = zembo_program.operated(sys.argv[1], "project value")
check = program.checks.check
program.start_and_stop()
project = program.add_active_project()
taking = os.path.join(program.runs, "taking.h5")
refusing = os.path.join(program.runs, "refusing.h5")
os.makedirs(program.runs, exist_ok=True)
subprocess.run(["/usr/bin/python3", "-c",
                "import h5py, sys\n"
                "for p in sys.argv[1:]:\n"
                "    h5py.File(p, 'w').create_group('projectInfo')\n", taking, refusing], check=True)
if subprocess.run(["chattr", "+i", refusing]).returncode != 0:
    print("SKIP: no immutable flag on this file system")
    sys.exit(SKIP)
try:
    database = sqlite3.connect(program.database)
    # Accessed now: an old project's form is locked.
    database.execute("update projects2 set lastAccessTimestamp=? where id=?", (int(time.time()), project))
    for path in (taking, refusing):
        database.execute("insert into runs2 (projectId, filename) values (?, ?)", (project, path))
    database.commit()
    database.close()
    check(program.replace_ini_value("tabMain", str(PROJECTS_TAB)), "tabMain in settings.ini")
    program.set_ini({("UISettings", "windowFullscreen"): "1"})

    def boxes():
        return [t for t in operator.window_titles() if "Zembo" not in t]

    program.start()
    check(wait_for(lambda: any("Zembo" in t for t in operator.window_titles())), "the main window")
    check(program.wait_for_log("Active project %d" % project), "the project is active")
    # The X events come in order: the page is up before the field's click.
    operator.click(*PROJECT_DATA_TAB)
    operator.click(*BRAND_FIELD)
    for key in "zeta":
        operator.press(key)
    operator.press("Tab")
    check(wait_for(lambda: operator.shown("Error")), "the page tells: %r" % boxes())
    check(boxes() == ["Error"], "one box: %r" % boxes())
    if SHOTS:
        operator.screenshot(os.path.join(SHOTS, "project-value-not-taken.png"))
    check(program.logged("Error updating project data in file") and program.logged("refusing.h5"),
          "the log names the file that did not take the value")
    check(wait_for(lambda: operator.has_focus("Error")), "the box takes the keyboard")
    operator.press("Return")
    check(wait_for(lambda: not boxes()), "the box closes")
    check(not wait_for(lambda: boxes(), 3), "nothing more is told: %r" % boxes())
    program.stop()
    brands = subprocess.run(["/usr/bin/python3", "-c",
                             "import h5py, sys\n"
                             "print([bytes(h5py.File(p, 'r')['projectInfo'].get('brand', [])[()].reshape(-1))"
                             ".decode() if 'brand' in h5py.File(p, 'r')['projectInfo'] else None"
                             " for p in sys.argv[1:]])\n", taking, refusing],
                            capture_output=True, text=True).stdout.strip()
    check(brands == "['zeta', None]", "the brand in the files: %s" % brands)
finally:
    subprocess.run(["chattr", "-i", refusing])
program.checks.finish("a project value one run file could not take, told once by the page after the edit")
