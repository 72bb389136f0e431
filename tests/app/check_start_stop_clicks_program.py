"""The START/STOP button as an operator's hand uses it, by click and by key:
the real program on the simulated dyno under Xvfb, nobody answering boxes,
the mouse clicked and keys pressed with the X test extension, with the gaps
a hand leaves.

1. A double press is one press, whatever presses it. A double click on STOP
   stops the run and records nothing more (one run file, one row). Alt+S
   twice 50, 100 and 150 ms apart during a run stops it and starts nothing;
   so do two START-STOP lines a remote client sends at once (the second
   before the first is answered, as a double tap on a phone). Each double
   key press is followed by a deliberate press a second later, so a junk run
   started by the second press of a double would be stopped by it and
   counted.
2. No START is lost to what follows the stop: with Auto ANALYZE LAST RUN on
   (as the check box stores it: 2), START given 0.5, 1.6, 1.7 and 3 s after
   STOP, by Alt+S and by click, starts the next run on the RUN tab each
   time, and nothing takes the screen while the hand is on START/STOP. Once
   the pointer has left the button, every run's analysis takes the screen.
3. What follows a stop holds a window: the analysis of run 1 asks with the
   loss-model calculator. A click on START beside it starts a run, and so
   does Alt+S while it has the keyboard; a remote START starts one too, the
   calculator then no longer holds the window and a click on STOP stops the
   run; the calculator still asks.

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
# How long the hand waits, once the program has taken its last press, before
# it presses again (a run's STOP, the START after a STOP): more than the
# window system's double-click interval (400 ms), so the press is no double
# of the last one. The last press's time stamp is earlier still than the
# program's taking it, however busy the machine. What follows a stop does not
# depend on the run's length.
RUN_SECONDS = 0.5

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


# Where the log of the scenario under way begins: scenarios that need the
# same settings share one start of the program, each counting its own runs.
scenario_start = [0]


def log():
    return program.log_text()[program.log_start + scenario_start[0]:]


def new_scenario():
    scenario_start[0] = len(program.log_text()) - program.log_start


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


def alt_s():
    operator.press_with("Alt_L", "s")


def park_pointer():
    """The pointer away from START/STOP, on the status bar's right end."""
    width, height = operator.screen_size()
    operator.move(width - 3, height - 3)


def main_window_keys():
    """The keyboard to the main window (no window manager gives it)."""
    titles = [t for t in operator.window_titles() if "KR 4711" in t]
    check(titles and operator.focus(titles[-1]), "the main window takes the keyboard: %s" % operator.window_titles())


def on_run_tab(admin):
    program.admin_on_run_tab(project)
    check(wait_for(lambda: button() is not None), "the START button is on the screen")
    return button()


class Stop(Exception):
    """A section's step failed: what follows it would only wait in vain."""


def must(condition, what):
    check(condition, what)
    if not condition:
        raise Stop(what)


def answer_info_boxes():
    """A loaded machine may lose a millisecond of a run's records: that is
    told in a box titled "Info", which the operator reads and closes."""
    if operator.shown("Info"):
        shown = set(operator.window_boxes())
        operator.focus("Info")
        operator.press("Return")
        # Once: a second Return after the box has gone would reach whatever
        # has the keyboard under it.
        wait_for(lambda: not shown <= set(operator.window_boxes()))


def let_run():
    """The hand lets the run just started go a while: until it records (a
    loaded machine may take longer than a hand's while), and RUN_SECONDS on."""
    wait_for(lambda: count("Run thread: run synchronised") >= count("Run START"))
    time.sleep(RUN_SECONDS)


def press(how, at):
    if how == "click":
        operator.click(*at)
    else:
        alt_s()


# ------------------------------------------------ 1. a double click on STOP
def double_click(admin, at):
    files_before, rows_before = h5_files(), rows()
    operator.click(*at)
    check(wait_for(lambda: count("Run START") == 1), "a click on START starts the run")
    let_run()
    shot("before_double_click.png")
    operator.click(*at, clicks=2)
    check(wait_for(lambda: count("Run STOP") == 1), "the double click stops the run")
    # Either the second click started a run, or the program says it took no
    # second click.
    check(wait_for(lambda: count("Run START") > 1 or "the second is ignored" in log()),
          "the second click of the double click is accounted for")
    check(count("Run START") == 1, "a double click on STOP starts no run (%d starts)" % count("Run START"))
    if count("Run START") > 1:
        admin.ask(b"START-STOP")
        wait_for(lambda: count("Run STOP") > 1)
    check(len(h5_files() - files_before) == 1, "one run file: %s" % sorted(h5_files() - files_before))
    check(wait_for(lambda: rows() == rows_before + 1), "one row: %d" % (rows() - rows_before))


# ------------------------------------------------ 1b. double key presses, a remote double press
def double_presses(admin, at):
    files_before, rows_before = h5_files(), rows()
    park_pointer()
    main_window_keys()
    alt_s()
    must(wait_for(lambda: count("Run START") == 1), "Alt+S starts a run")
    for gap in (0.05, 0.10, 0.15):
        let_run()
        stops = count("Run STOP")
        alt_s()
        time.sleep(gap)
        alt_s()
        must(wait_for(lambda: count("Run STOP") == stops + 1), "Alt+S twice %d ms apart stops the run" % (gap * 1000))
        # The hand's next press, a second later, is a START: had the second
        # press of the double started a run, this one stops it.
        time.sleep(1.0)
        starts = count("Run START")
        alt_s()
        must(wait_for(lambda: count("Run START") > starts or count("Run STOP") > stops + 1),
             "the press after the double press is taken")
        check(count("Run START") == starts + 1 and count("Run STOP") == stops + 1,
              "Alt+S twice %d ms apart is one press: then %d more stops, the next press %s"
              % (gap * 1000, count("Run STOP") - stops - 1,
                 "started a run" if count("Run START") > starts else "stopped a junk run"))
        if count("Run STOP") == count("Run START"):
            starts = count("Run START")
            must(admin.ask(b"START-STOP") == b"OK", "START by the remote control")
            must(wait_for(lambda: count("Run START") == starts + 1), "the run starts")
    let_run()
    stops = count("Run STOP")
    must(admin.ask(b"START-STOP") == b"OK", "STOP by the remote control")
    must(wait_for(lambda: count("Run STOP") == stops + 1), "the run stops")
    # A remote client's double press: the second line is sent before the
    # first is answered (sent together, so however fast the STOP is).
    starts, stops = count("Run START"), count("Run STOP")
    must(admin.ask(b"START-STOP") == b"OK", "START by the remote control")
    must(wait_for(lambda: count("Run START") == starts + 1), "the remote START starts a run")
    let_run()
    admin.sock.sendall(b"START-STOP\nSTART-STOP\n")
    first, second = admin.line(), admin.line()
    check(first == b"OK", "the remote STOP: %r" % first)
    check(second.startswith(b"ERROR") and b"double press" in second,
          "the remote START-STOP sent with STOP is the same press: %r" % second)
    must(wait_for(lambda: count("Run STOP") == stops + 1), "the remote STOP stops the run")
    if count("Run START") > starts + 1:
        admin.ask(b"START-STOP")
        wait_for(lambda: count("Run STOP") == count("Run START"))
    runs = count("Run START")
    check(wait_for(lambda: rows() == rows_before + runs), "a row for each run: %d rows, %d runs"
          % (rows() - rows_before, runs))
    check(len(h5_files() - files_before) == runs, "a file for each run")
    check(runs == 5, "5 runs meant, %d made" % runs)


# ------------------------------------------------ 2. START after STOP with Auto ANALYZE on
def starts_after_stop(admin, at):
    main_window_keys()
    # Keys first: their STOPs leave the pointer where it was parked, and the
    # clicks' hand stays on the button until it leaves at the end.
    for how in ("key", "click"):
        if how == "key":
            park_pointer()
        # A hand's while after the last STOP: sooner, its START is the
        # STOP's double.
        time.sleep(RUN_SECONDS)
        starts = count("Run START")
        press(how, at)
        must(wait_for(lambda: count("Run START") == starts + 1), "%s starts the first run" % how)
        for delay in (0.5, 1.6, 1.7, 3.0):
            let_run()
            stops, starts = count("Run STOP"), count("Run START")
            press(how, at)
            must(wait_for(lambda: count("Run STOP") == stops + 1), "%s stops the run" % how)
            time.sleep(delay)
            press(how, at)
            shot("start_%s_%.1f.png" % (how, delay))
            must(wait_for(lambda: count("Run START") == starts + 1),
                 "%s %.1f s after STOP starts the next run: %r" % (how, delay, [
                     line for line in log().splitlines() if "Run " in line or "Analysis" in line
                     or "show" in line][-6:]))
            now = button()
            check(now is not None and abs(now[0] - at[0]) <= 10 and abs(now[1] - at[1]) <= 10,
                  "the RUN tab stays: the button at %r, before at %r" % (now, at))
        check("Analysis shown" not in log(), "no analysis took the screen while the hand was on START/STOP")
        let_run()
        stops = count("Run STOP")
        press(how, at)
        must(wait_for(lambda: count("Run STOP") == stops + 1), "%s stops the last run" % how)
    # The hand leaves START/STOP: what waited follows, and the analyses take
    # the screen (each run's, one after the other).
    check(count("Analysis shown") == 0 and not operator.shown("Info"),
          "nothing takes the screen while the pointer rests on START/STOP")
    operator.move(at[0] + 400, at[1] + 300)

    def analyses_shown():
        answer_info_boxes()
        return count("Analysis shown") == count("Run STOP") and button() is None

    check(wait_for(analyses_shown), "once the hand has left, the analyses take the screen: %d of %d shown"
          % (count("Analysis shown"), count("Run STOP")))
    shot("analysis_after_hand_left.png")


# ------------------------------------------------ 3a. START under a window of what follows the stop
def start_under_calculator(admin, at):
    must(admin.ask(b"START-STOP") == b"OK", "START of run 1")
    must(wait_for(lambda: count("Run START") == 1), "run 1 starts")
    let_run()
    must(admin.ask(b"START-STOP") == b"OK", "STOP of run 1")
    must(wait_for(lambda: operator.shown(CALCULATOR)), "the calculator asks: %s" % operator.window_titles())
    must(wait_for(lambda: operator.has_focus(CALCULATOR)), "the calculator holds the keyboard")
    shot("calculator_asks.png")
    # A click on START beside the calculator, which holds the window.
    left, top, width, height = operator.window_geometry(CALCULATOR)
    covered = left <= at[0] < left + width and top <= at[1] < top + height
    starts = count("Run START")
    if covered:
        print("the calculator covers START/STOP at this size: its click is the calculator's")
    else:
        operator.click(*at)
        must(wait_for(lambda: count("Run START") == starts + 1), "a click on START beside the calculator starts a "
             "run: %r" % [line for line in log().splitlines() if "START" in line or "Run " in line][-4:])
        check(program.wait_for_log("Window no longer modal while the run goes on: " + CALCULATOR),
              "the calculator lets go of the window for the run")
        let_run()
        must(admin.ask(b"START-STOP") == b"OK", "STOP of the run")
        must(wait_for(lambda: count("Run STOP") == starts + 1), "the run stops")
        must(wait_for(lambda: operator.has_focus(CALCULATOR)), "the calculator has the keyboard again")
    # Alt+S while the calculator has the keyboard.
    starts, stops = count("Run START"), count("Run STOP")
    alt_s()
    must(wait_for(lambda: count("Run START") == starts + 1), "Alt+S under the calculator starts a run: %r" % [
        line for line in log().splitlines() if "START" in line or "Run " in line][-4:])
    if covered:
        check(program.wait_for_log("Window no longer modal while the run goes on: " + CALCULATOR),
              "the calculator lets go of the window for the run")
    let_run()
    must(admin.ask(b"START-STOP") == b"OK", "STOP of the run")
    must(wait_for(lambda: count("Run STOP") == stops + 1), "the run stops")
    check(operator.shown(CALCULATOR), "the calculator still asks for run 1: %s" % operator.window_titles())


def section(*bodies):
    """One start of the program for scenarios of the same settings, one after
    the other: a scenario whose step failed ends the start."""
    program.start()
    admin = program.admin()
    at = on_run_tab(admin)
    try:
        for number, body in enumerate(bodies if at else ()):
            if number:
                # The last scenario's last press is a hand's while ago:
                # sooner, the next one's first press would be its double.
                time.sleep(RUN_SECONDS)
            new_scenario()
            body(admin, at)
    except Stop:
        print("\n".join(log().splitlines()[-30:]))
    admin.close()
    program.stop()


section(double_click, double_presses)
program.set_ini({("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "2"})
section(starts_after_stop)
program.set_ini({("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "2",
                 ("UserSetting", "checkBox_automaticallyAcceptLossModel"): "0"})
section(start_under_calculator)

# ------------------------------------------------ 3b. a run started under the loss-model calculator
# The analysis of run 1 asks with the calculator; a remote START starts run 2
# meanwhile; the operator's click on STOP stops it, and the calculator goes on
# asking for run 1 (the settings of 3a hold).
program.start()
admin = program.admin()
at = on_run_tab(admin)
if at:
    check(admin.ask(b"START-STOP") == b"OK", "START of run 1")
    check(wait_for(lambda: count("Run START") == 1), "run 1 starts")
    let_run()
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

checks.finish("START/STOP: a double press is one press by click, key and remote; no START lost to what follows "
              "a stop")
