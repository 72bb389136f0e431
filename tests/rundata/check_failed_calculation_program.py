"""A run whose calculation fails, analysed in the real program on the
simulated dyno under Xvfb, with nobody answering boxes but an operator
pressing Return on the X display.

The run is a recorded fixture run whose engine speed is to come from the OBD
adapter (as a run of a board with one), of which it holds no data: its
calculation fails for that reason. It is put into the runs folder without a
row; the start takes it back and offers it as the last run. ANALYZE (the
operator's "ANALYZE LAST RUN") loads it into the ANALYZE tab: one box comes,
after the load, naming the run and the reason; once the operator has answered
it no other box follows, the run is not shown as analysed, and the program
ends with status 0 on SIGTERM.

With ZEMBO_SHOT_DIR set, the screen with the box is saved there
(failed_calculation.png)."""
import os
import re
import shutil
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

ERROR = "Error"
REASON = "No OBD data for Engine Speed"
OBD = 2  # the stored number of the OBD adapter as engine-speed source
RUN = "2026-01-02_03-04-05.h5"

program, operator = zembo_program.operated(sys.argv[1], "failed calculation")
checks = program.checks
check = checks.check


def since(mark):
    return program.log_text()[mark:]


def errors_told(mark):
    """The error boxes the program showed since `mark`, as its log has them."""
    return re.findall(r"showError: (.*)", since(mark))


def error_windows():
    return sum(1 for title in operator.window_titles() if title == ERROR)


program.start_and_stop()
project = program.add_active_project()
program.set_ini({("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
                 ("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0"})
os.makedirs(program.runs, exist_ok=True)
run = os.path.join(program.runs, RUN)
shutil.copy(os.path.join(os.environ["ZEMBO_FIXTURE_RUNS"], "pull-1.h5"), run)
with h5py.File(run, "r+") as f:
    f["setup"]["engineSpeedSource"][()] = OBD
    if "id" in f["runInfo"]:
        del f["runInfo"]["id"]
    check("obd" not in f or len(f["obd"]) == 0, "the run holds no OBD records")

program.start()
try:
    # The notice that the run is back in the runs table (titled "Error").
    check(wait_for(lambda: "Run without its row recovered" in since(program.log_start)),
          "the run is taken back at the start")
    check(wait_for(lambda: "They are back in it" in since(program.log_start) and error_windows() == 1),
          "the start tells that the run is back: %s" % operator.window_titles())
    operator.press("Return")
    check(wait_for(lambda: error_windows() == 0, 10), "the operator closed the start's notice")
    admin = program.admin()
    mark = len(program.log_text())
    reply = admin.ask(b"ANALYZE")
    check(reply == b"OK", "ANALYZE: %r" % reply)
    check(wait_for(lambda: error_windows() > 0, 60), "a box tells that the run cannot be calculated")
    if os.environ.get("ZEMBO_SHOT_DIR"):
        time.sleep(0.5)
        program.screenshot(os.path.join(os.environ["ZEMBO_SHOT_DIR"], "failed_calculation.png"))
    told = errors_told(mark)
    check(error_windows() == 1, "one box on the screen: %s" % operator.window_titles())
    check(len(told) == 1, "one box told while the load ran: %s" % told)
    check(told and RUN in told[0] and REASON in told[0], "the box names run %s and the reason: %s" % (RUN, told))
    operator.press("Return")
    check(wait_for(lambda: error_windows() == 0, 10), "the operator closed the box")
    # Nothing else follows: no generic second box for the same failure.
    check(not wait_for(lambda: error_windows() > 0, 3), "no other box follows: %s" % operator.window_titles())
    told = errors_told(mark)
    check(len(told) == 1, "told once: %s" % told)
    check("Invalid run data in file" not in since(mark), "no generic failure told besides the reason")
    check("Run analysed:" not in since(mark), "the run is not shown as analysed")
    admin.sock.close()
finally:
    program.stop()
if checks.failures:
    print("\n".join(line for line in program.log_text()[program.log_start:].splitlines()
                    if "show" in line or "Dialog" in line or "Run " in line or "calculation" in line)[:6000])
checks.finish("a failed calculation is told once, after the load, naming run %s" % RUN)
