"""The automatic CSV export after STOP, cancelled by the operator: the real
program on the simulated dyno under Xvfb, nobody answering its boxes but an
operator pressing keys. A long run exported on the finest grid takes long
enough for the export's progress window to show; Escape there cancels it.
The operator is told in a box titled "Info" (a cancel is no error) that
nothing was written, and no CSV file is left."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

RECORDED = 150  # s of run: at 1 ms a row, an export of several seconds (2.6 s for 45 s here)
INFO = "Info"

def new_window_box(known):
    """(x, y, width, height) of the largest shown top-level window whose name
    is none of `known` (xwininfo names a window without a title of its own
    by the program), or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    boxes = []
    for found in re.finditer(r'^\s+0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree, re.M):
        name, width, height, x, y = found.group(1), *(int(n) for n in found.groups()[1:])
        if name not in known and not name.startswith("Qt ") and width > 50 and height > 30:
            boxes.append((x, y, width, height))
    return max(boxes, key=lambda box: box[2] * box[3]) if boxes else None


program, operator = zembo_program.operated(sys.argv[1], "csv cancel")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()
program.seed_csv_export()
program.set_ini({("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.001"})
try:
    program.start()
    admin = program.admin_on_run_tab(project)
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(program.wait_for_log("Run START"), "the run starts")
    time.sleep(RECORDED)
    windows = set(operator.window_titles())
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "the run stops")
    # The export's progress window: a window that was not there before STOP.
    stopped = time.monotonic()
    progress = []
    check(wait_for(lambda: progress.extend(set(operator.window_titles()) - windows - {INFO, "Error"}) or progress,
                   120), "the export's progress shows: %r" % operator.window_titles())
    print("progress window %r %.1f s after STOP" % (progress, time.monotonic() - stopped), flush=True)
    # The operator presses the window's Abort, at its lower right.
    box = new_window_box(windows) if progress else None
    if not check(box is not None, "the progress window's place: %r" % (box,)):
        print(subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout)
    if box:
        x, y, width, height = box
        operator.click(x + width - 45, y + height - 22)
    check(wait_for(lambda: operator.shown(INFO)), "the cancel is told in a box titled Info: %r"
          % operator.window_titles())
    lines = program.start_log().splitlines()
    check(any("showInfo:" in line and "CSV export cancelled" in line for line in lines),
          "the box says the export was cancelled: %r" % [line for line in lines if "show" in line])
    check(not any("showError:" in line and "CSV export" in line for line in lines), "told as no error")
    check(not program.logged("Run data exported to CSV"), "no export is logged as done")
    operator.press("Return")
    check(wait_for(lambda: not operator.shown(INFO)), "the operator closes the box")
    new = program.run_files() - before
    check(not any(name.endswith(".csv") for name in new), "no CSV file is left: %r" % sorted(new))
    admin.close()
    program.stop()
finally:
    program.kill()
checks.finish("a cancelled CSV export is told as what it is, and leaves no file")
