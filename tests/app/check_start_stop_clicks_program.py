"""The START/STOP button as an operator's hand uses it: the real program on
the simulated dyno under Xvfb, nobody answering boxes, the mouse clicked with
the X test extension where the button is on the screen.

- A double click on STOP stops the run and records nothing more: the second
  click of the double click starts no junk run (no second "Run START", one
  run file, one row).
- With Auto ANALYZE LAST RUN on (as the check box stores it: 2), STOP and a
  START clicked 0.5 s later: the START is not lost on the ANALYZE tab the
  analysis switched to. The second run starts, the RUN tab stays while it
  runs, and the analysis takes the screen once it has stopped.
- The analysis of a run asks with the loss-model calculator and a remote
  START starts the next run meanwhile: the calculator no longer holds the
  window, a click on STOP stops that run; the calculator still asks.

The button is found by its colour: the yellow the program gives START while
the active project lacks essential data (the project here has none). Pictures
of the screen go to $ZEMBO_SHOT_DIR when it is set."""
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator clicks on the X display")

# START/STOP while the project lacks essential data: yellow, in a gradient.
BUTTON_YELLOW = (252, 232, 145)
BUTTON_TOLERANCE = 25
PANEL_WIDTH = 280  # the RUN tab's column of buttons, left of its desktop
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")
CALCULATOR = "Loss Model Calculator"

program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
operator = x_operator.Operator()
program.seed_settled_board(zembo_program.password_for_one_word("start stop clicks"))
program.start_and_stop()
project = program.add_active_project()
# Nothing asks on a run's load, nothing exports; the analysis is the only
# follow-up of a stop.
program.set_ini({("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
                 ("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0"})


def log():
    return program.log_text()[program.log_start:]


def count(text):
    return log().count(text)


def button():
    """The centre of the START/STOP button on the screen now, or None."""
    # Looked for in the RUN tab's column only: the desktop beside it, brought
    # into view, draws curves whose edges can take the same hue.
    picture = operator.grab()
    box = picture.find(BUTTON_YELLOW, BUTTON_TOLERANCE, (0, 0, min(PANEL_WIDTH, picture.width) - 1, picture.height - 1))
    if box is None or box[2] - box[0] < 40 or box[3] - box[1] < 15:
        return None
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def shot(name):
    if SHOTS:
        operator.grab().save_png(os.path.join(SHOTS, name))


def rows():
    database = sqlite3.connect(program.database)
    try:
        return database.execute("select count(*) from runs2 where projectId = ?", (project,)).fetchone()[0]
    finally:
        database.close()


def h5_files():
    return {f for f in program.run_files() if f.endswith(".h5")}


def on_run_tab(admin):
    program.admin_on_run_tab(project)
    check(wait_for(lambda: button() is not None), "the START button is on the screen")
    return button()


# ------------------------------------------------ 1. a double click on STOP
program.start()
admin = program.admin()
at = on_run_tab(admin)
files_before, rows_before = h5_files(), rows()
if at:
    operator.click(*at)
    check(wait_for(lambda: count("Run START") == 1), "a click on START starts the run")
    time.sleep(2.0)
    shot("before_double_click.png")
    operator.click(*at, clicks=2)
    check(wait_for(lambda: count("Run STOP") == 1), "the double click stops the run")
    # Either the second click started a run, or the program says it took no
    # second click.
    check(wait_for(lambda: count("Run START") > 1 or "the second click is ignored" in log()),
          "the second click of the double click is accounted for")
    check(count("Run START") == 1, "a double click on STOP starts no run (%d starts)" % count("Run START"))
    if count("Run START") > 1:
        admin.ask(b"START-STOP")
        wait_for(lambda: count("Run STOP") > 1)
    check(len(h5_files() - files_before) == 1, "one run file: %s" % sorted(h5_files() - files_before))
    check(wait_for(lambda: rows() == rows_before + 1), "one row: %d" % (rows() - rows_before))
admin.close()
program.stop()

# ------------------------------------------------ 2. START 0.5 s after STOP, Auto ANALYZE on
program.set_ini({("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "2"})
program.start()
admin = program.admin()
at = on_run_tab(admin)
files_before = h5_files()
if at:
    operator.click(*at)
    check(wait_for(lambda: count("Run START") == 1), "run 1 starts")
    time.sleep(3.0)
    operator.click(*at)
    time.sleep(0.5)
    operator.click(*at)
    check(wait_for(lambda: count("Run STOP") == 1), "run 1 stops")
    # Its file, the older one if run 2 has one already.
    run_1 = sorted(h5_files() - files_before)[:1]
    # Run 1 is analysed as run 2 starts, or, where the START came before the
    # stop's follow-ups (a slow machine), once run 2 has ended: they wait
    # while a run is active.
    check(wait_for(lambda: "Run analysed:" in log() or count("Run START") == 2),
          "run 1 is analysed, or run 2 starts first")
    check(wait_for(lambda: count("Run START") == 2), "the START clicked 0.5 s after STOP starts run 2")
    shot("start_after_stop.png")
    if count("Run START") == 2:
        # Where it was, not to the pixel: the pointer left over the button
        # lights its gradient's top, and the yellow found starts lower (seen
        # 3 px on a slow machine, where the program's window came up under
        # the pointer before it had its hover). ANALYZE has no such button.
        now = button()
        check(now is not None and abs(now[0] - at[0]) <= 10 and abs(now[1] - at[1]) <= 10,
              "the RUN tab stays while run 2 runs: the button at %r, before at %r" % (now, at))
        time.sleep(1.0)
        check(admin.ask(b"START-STOP") == b"OK", "STOP of run 2")
        check(wait_for(lambda: count("Run STOP") == 2), "run 2 stops")
    check(wait_for(lambda: any("Run analysed: " + os.path.join(program.runs, f) in log() for f in run_1)),
          "run 1 %s is analysed: %r" % (run_1, [line for line in log().splitlines() if "Run " in line][-8:]))
    # After the run the analysis shows: the ANALYZE tab, no START button.
    def analysis_shown():
        # A loaded machine may lose a millisecond of a run's records: that is
        # told in a box titled "Info", which the operator reads and closes.
        if operator.shown("Info"):
            shown = set(operator.window_boxes())
            operator.focus("Info")
            operator.press("Return")
            # Once: a second Return after the box has gone would reach
            # whatever has the keyboard under it.
            wait_for(lambda: not shown <= set(operator.window_boxes()))
        return button() is None

    check(wait_for(analysis_shown), "the analysis takes the screen once no run is active: %r %r"
          % (operator.window_titles(), [line for line in log().splitlines()
                                        if "show" in line or "Run " in line][-12:]))
    shot("analysis_after_run.png")
admin.close()
program.stop()

# ------------------------------------------------ 3. a run started under the loss-model calculator
# The analysis of run 1 asks with the calculator; a remote START starts run 2
# meanwhile; the operator's click on STOP stops it, and the calculator goes on
# asking for run 1.
program.set_ini({("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "2",
                 ("UserSetting", "checkBox_automaticallyAcceptLossModel"): "0"})
program.start()
admin = program.admin()
at = on_run_tab(admin)
if at:
    check(admin.ask(b"START-STOP") == b"OK", "START of run 1")
    check(wait_for(lambda: count("Run START") == 1), "run 1 starts")
    time.sleep(2.0)
    check(admin.ask(b"START-STOP") == b"OK", "STOP of run 1")
    check(wait_for(lambda: count("Run STOP") == 1), "run 1 stops")
    check(wait_for(lambda: operator.shown(CALCULATOR)), "the calculator asks: %s" % operator.window_titles())
    check(admin.ask(b"START-STOP") == b"OK", "START of run 2 under the calculator")
    check(wait_for(lambda: count("Run START") == 2), "run 2 starts")
    # The calculator lets go of the window once run 2 runs (and goes behind
    # it where it covers STOP): a click before meets a modal window.
    check(program.wait_for_log("Window no longer modal while the run goes on: " + CALCULATOR),
          "the calculator lets go of the window for run 2")
    shot("run_under_calculator.png")
    operator.click(*at)
    check(wait_for(lambda: count("Run STOP") == 2), "a click on STOP stops run 2 with the calculator open")
    if count("Run STOP") < 2:
        admin.ask(b"START-STOP")
        wait_for(lambda: count("Run STOP") == 2)
    check(operator.shown(CALCULATOR), "the calculator still asks for run 1: %s" % operator.window_titles())
admin.close()
program.stop()

checks.finish("START/STOP: no junk run from a double click, no START lost to the analysis of the run before")
