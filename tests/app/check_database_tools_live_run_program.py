"""SETTINGS -> Project -> Database tools -> "Remove run data files without
database entries" in one program while another program on the same home
(its own instance key) records a run: the real programs on the simulated
dyno, the second under Xvfb with nobody answering its boxes but an operator
clicking and pressing keys.

- The tool does not offer the file being recorded: it says there are no
  files without entries (a "Delete?" question with Yes as default would
  take the file with the operator's Return).
- The file is still there, still locked by its writer; the first program's
  STOP stores it: one row, and h5py reads its length and records."""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import locked_for_writing, wait_for  # noqa: E402

SETTINGS_TAB = 3
PROJECT_PAGE = 0
# At 1280 x 800, full screen: the page's "Database tools" tab and its button.
DATABASE_TOOLS_TAB = (526, 43)
REMOVE_FILES_BUTTON = (723, 129)

# The recording program shows no window on the operator's display.
first = zembo_program.Program(sys.argv[1], env={"ZEMBO_INSTANCE_KEY": "zembo-recording", "QT_QPA_PLATFORM": "offscreen"})
first.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = first.checks
check = checks.check
first.seed_settled_board(zembo_program.password_for_one_word("database tools"))
first.start_and_stop()
project = first.add_active_project()
second, operator = zembo_program.operated(sys.argv[1], "database tools", home=first.home, checks=checks,
                                          env={"ZEMBO_INSTANCE_KEY": "zembo-tools"})
try:
    first.start()
    admin = first.admin_on_run_tab(project)
    path = first.start_recording(admin)
    if not path:
        sys.exit("no run file")
    new = [os.path.basename(path)]
    check(wait_for(lambda: first.readable(path, lambda f: f["frames/ain"].shape[0]) >= 500),
          "the file holds a second of records")

    check(second.replace_ini_value("tabMain", str(SETTINGS_TAB)), "tabMain in settings.ini")
    second.set_ini({("UISettings", "tabWidget_settings"): str(PROJECT_PAGE),
                    ("UISettings", "windowFullscreen"): "1"})
    second.start()
    check(wait_for(lambda: any("Zembo" in t for t in operator.window_titles())), "the second program's window")
    time.sleep(1.0)
    operator.click(*DATABASE_TOOLS_TAB)
    time.sleep(1.0)
    operator.click(*REMOVE_FILES_BUTTON)
    check(wait_for(lambda: operator.shown("Info") or operator.shown("Delete?")), "the tool answers: %r"
          % operator.window_titles())
    check(not operator.shown("Delete?"), "the file being recorded is not offered for deletion")
    # The operator answers whatever came with Return, as the box proposes.
    title = "Delete?" if operator.shown("Delete?") else "Info"
    check(wait_for(lambda: operator.has_focus(title)), "%s takes the keyboard" % title)
    operator.press("Return")
    check(wait_for(lambda: not operator.shown(title)), "%s closes" % title)
    time.sleep(1.0)
    check(os.path.exists(path), "the file being recorded is still there")
    check(os.path.exists(path) and locked_for_writing(path), "and still its writer's")

    check(admin.ask(b"START-STOP") == b"OK", "STOP in the first program")
    check(first.wait_for_log("Run STOP"), "the first program's run stops")
    admin.close()
    stored = first.rows(new[0], "id, projectId")
    check(len(stored) == 1 and stored[0][1] == project, "one row in the first program's project: %r" % stored)
    try:
        length = first.readable(path, lambda f: float(np.ravel(f["runInfo/runLength"][()])[0]))
        records = first.readable(path, lambda f: f["frames/ain"].shape[0])
    except (OSError, KeyError, RuntimeError) as error:
        length = records = None
        check(False, "h5py reads the run: %s" % error)
    check(length is not None and length >= 1.0 and records >= 500,
          "h5py reads the run whole: %r s, %r records" % (length, records))
    second.stop()
    first.stop()
finally:
    second.kill()
    first.kill()
checks.finish("the database tools leave a run file another program records")
