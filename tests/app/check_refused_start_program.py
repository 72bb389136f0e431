"""A START refused while a test window is open gives the window back: the
real program on the simulated dyno under Xvfb, nobody answering its boxes but
an operator with keys and the mouse, the test window hidden at a run's start
(the SETTINGS option).

The operator opens the Custom Acceleration Rate window from the RUN tab's
"Advanced modes" (focus moved there with Tab, the mode picked by its first
letter). The runs folder is gone (a plain file under its name, as when the
medium under it went away), so the remote START is refused with the reason:
the window is shown again, its test still holding the absorber, and the box
that tells why comes after."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import analyze_screen  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

TEST_WINDOW = "Custom Acceleration Rate"
ERROR = "Error"
COMMENT_FIELD = (175, 262)  # the RUN tab's Comment field, the window at the top left of the display

program, operator = zembo_program.operated(sys.argv[1], "refused start")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UISettings", "tabMain"): "2",
                 ("UserSetting", "checkBox_settings_autoHideTestDialogOnRunStart"): "2"})
moved = program.runs + ".away"
try:
    program.start()
    admin = program.admin_on_run_tab(project)
    check(analyze_screen.run_tab_on_screen(operator), "the RUN tab is on the screen")
    if not check(operator.keys_until_shown(COMMENT_FIELD, ("Tab", "c"), TEST_WINDOW, 25, pause=0.0),
                 "the operator opens the test window: %r" % operator.window_titles()):
        checks.finish("")

    os.rename(program.runs, moved)
    zembo_program.write(program.runs, "no folder\n")
    reply = admin.ask(b"START-STOP")
    check(reply.startswith(b"ERROR") and b"cannot be created" in reply, "START is refused with the reason: %r" % reply)
    check(wait_for(lambda: operator.shown(TEST_WINDOW)), "the test window is shown again: %r"
          % operator.window_titles())
    log = program.start_log()
    check("Run START\n" not in log, "no run started")
    check(wait_for(lambda: operator.shown(ERROR)), "the refusal is told after the step: %r" % operator.window_titles())
    check(operator.shown(TEST_WINDOW), "the test window stays while the box is shown: %r" % operator.window_titles())
    # A busy machine maps the box before it hands it the keyboard: a Return
    # pressed in between goes to the test window under it.
    check(wait_for(lambda: operator.has_focus(ERROR)), "the box takes the keyboard")
    operator.press("Return")
    check(wait_for(lambda: not operator.shown(ERROR)), "the operator closes the box")
    os.remove(program.runs)
    os.rename(moved, program.runs)
    admin.close()
    program.stop()
finally:
    program.kill()
    if os.path.isdir(moved):
        if os.path.exists(program.runs) and not os.path.isdir(program.runs):
            os.remove(program.runs)
        if not os.path.exists(program.runs):
            shutil.move(moved, program.runs)
checks.finish("a refused START gives the test window back")
