"""The main window on a 640 x 480 screen: the real program on the simulated
dyno under Xvfb, no window manager, the window maximised as on the board. The
status bar's fields no longer ask for more than the screen: the window keeps
to the screen's width, so the clock and the fields after it are on it (the
bar asked for 765 px, the window grew past the screen's edge, the clock was
cut there and overlapped "No alarms"). A picture of the screen goes to
$ZEMBO_SHOT_DIR when it is set."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the window is looked at on the X display")

program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
operator = x_operator.Operator()
width, height = operator.screen_size()
program.seed_settled_board(zembo_program.password_for_one_word("small screen"))
program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UISettings", "windowFullscreen"): "1"})
program.start()
try:
    program.admin_on_run_tab(project).close()

    def main_window():
        titles = [t for t in operator.window_titles() if "Zembo" in t]
        return operator.window_geometry(titles[0]) if titles else None

    check(wait_for(lambda: main_window() is not None), "the main window is shown: %s" % operator.window_titles())
    # The maximised window takes the screen once the layout has settled.
    time.sleep(3.0)
    shots = os.environ.get("ZEMBO_SHOT_DIR")
    if shots:
        os.makedirs(shots, exist_ok=True)
        operator.screenshot(os.path.join(shots, "window-%dx%d.png" % (width, height)))
    geometry = main_window()
    if geometry:
        left, top, w, h = geometry
        check(left >= 0 and left + w <= width and top + h <= height,
              "the window keeps to the %dx%d screen: %dx%d+%d+%d" % (width, height, w, h, left, top))
finally:
    program.stop()
checks.finish("the window fits the %dx%d screen" % (width, height))
