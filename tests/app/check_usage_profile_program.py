"""The usage profile of the Maintenance page, as a hand reaches it: the real
program on the simulated dyno under Xvfb, nobody answering its boxes, the
operator's clicks and keys given with the X test extension.

- "Calculate usage profile" asks first; a stored run whose file is gone is
  passed over and told once, after the pass and before the profile; then the
  profile window comes, and after it nothing more.
- With the project database held by another program the question is
  followed by one error and no profile (an empty profile was shown as if no
  run had ever been made).

Pictures of the screen go to $ZEMBO_SHOT_DIR when it is set."""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SETTINGS_TAB = 3
MAINTENANCE_PAGE = 15
# The page's button at 1280 x 800, full screen: below the six counters.
PROFILE_BUTTON = (723, 183)
QUESTION = "Calculate usage profile"
PROFILE = "Dyno Usage Profile"
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")

program, operator = zembo_program.operated(sys.argv[1], "usage profile")
check = program.checks.check
program.start_and_stop()
project = program.add_active_project()
database = sqlite3.connect(program.database)
database.execute("insert into runs2 (projectId, filename, runLength) values (?, ?, ?)",
                 (project, os.path.join(program.runs, "gone.h5"), 10.0))
database.commit()
database.close()
check(program.replace_ini_value("tabMain", str(SETTINGS_TAB)), "tabMain in settings.ini")
check(program.replace_ini_value("tabWidget_settings", str(MAINTENANCE_PAGE)), "tabWidget_settings in settings.ini")
program.set_ini({("UISettings", "windowFullscreen"): "1"})


def boxes():
    return [t for t in operator.window_titles() if "Zembo" not in t]


def answer(title, key="Return"):
    """Waits for the box `title` alone, answers it and waits until it goes."""
    shown = wait_for(lambda: operator.shown(title))
    check(shown and boxes() == [title], "%s is shown, alone: %r" % (title, boxes()))
    if SHOTS and shown:
        operator.screenshot(os.path.join(SHOTS, "usage-profile-%s.png" % title.replace(" ", "-").lower()))
    # A key pressed before the new window has the keyboard goes to the one under it.
    check(wait_for(lambda: operator.has_focus(title)), "%s takes the keyboard" % title)
    operator.press(key)
    check(wait_for(lambda: not operator.shown(title)), "%s closes" % title)


program.start()
check(wait_for(lambda: any("Zembo" in t for t in operator.window_titles())), "the main window")
operator.click(*PROFILE_BUTTON)
answer(QUESTION)
answer("Info")
answer(PROFILE, "Escape")
check(not wait_for(lambda: boxes(), 3), "nothing is told after the profile: %r" % boxes())
check(program.logged("passed over") and program.logged("gone.h5"), "the log names the run passed over")

holder = sqlite3.connect(program.database, isolation_level=None)
holder.execute("BEGIN EXCLUSIVE")
try:
    operator.click(*PROFILE_BUTTON)
    answer(QUESTION)
    answer("Error")
    check(not wait_for(lambda: operator.shown(PROFILE), 3), "no profile of a table not read: %r" % boxes())
    check(program.logged("database is locked"), "the log has the database's own words")
finally:
    holder.execute("ROLLBACK")
    holder.close()
program.stop()
program.checks.finish("the profile's question, the runs passed over told once before the profile, "
                      "and a held database told without a profile")
