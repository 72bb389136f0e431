"""The automatic CSV export after STOP, cancelled by the operator: the real
program on the simulated dyno under Xvfb, nobody answering its boxes but an
operator at the mouse and keys. The operator clicks Abort on the export's
progress window. The cancel is told once, in a box titled "Info" (a cancel
is no error), that nothing was written; no CSV file is left and no export
is logged as done.

The progress window shows itself only once the export has run for its
minimum duration (4 s) by the clock, whatever the machine's pace: a fast
machine ends a run's export before that, a loaded one may be slower than the
operator. So from STOP on the program runs only in slices of a few
milliseconds and is held (SIGSTOP, as a busy machine holds it) between them
while this check looks: it is held for longer than that duration once its
rows are being written, which makes the window come at the next thousand
rows, found after a slice or two with nearly all rows still ahead; and it
stays held while the operator clicks, so the click is there before those
rows are. A run of 20 s gives the export tens of thousands of rows, far more
than the few thousand it writes in those slices."""
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

RECORDED = 20  # s of run: tens of thousands of rows on the export's 1 ms grid
SHOWN_AFTER = 4.0  # s, the progress window's minimum duration
INFO = "Info"
# How long the held program runs at a time: a thousand rows or so.
SLICE = 0.02


class Held:
    """Keeps the program's process stopped until release(), but for the
    slices step() lets it run. Stopped again every few milliseconds: a test
    run stalled (tests/stall.py) ends each of its own stops with a SIGCONT
    to every process of the test, the held program among them."""

    def __init__(self, process):
        self.pid = process.pid
        self.lock = threading.Lock()
        self.running = False
        self.released = False
        os.kill(self.pid, signal.SIGSTOP)
        self.keeper = threading.Thread(target=self._keep, daemon=True)
        self.keeper.start()

    def _keep(self):
        while True:
            with self.lock:
                if self.released:
                    return
                if not self.running:
                    os.kill(self.pid, signal.SIGSTOP)
            time.sleep(0.005)

    def step(self):
        with self.lock:
            self.running = True
            os.kill(self.pid, signal.SIGCONT)
        time.sleep(SLICE)
        with self.lock:
            os.kill(self.pid, signal.SIGSTOP)
            self.running = False

    def until(self, condition, timeout=zembo_program.EVENT):
        """Lets the program run slice by slice until `condition()` holds
        between two of them (it is held then); false after `timeout`."""
        end = time.monotonic() + timeout * zembo_program.SLOWED
        while not condition():
            if time.monotonic() > end:
                return False
            self.step()
        return True

    def release(self):
        with self.lock:
            self.released = True
            os.kill(self.pid, signal.SIGCONT)
        self.keeper.join()


def export_writing(program):
    """The export's file being written: its uncommitted copy (a file without
    a name in the runs folder until the export ends) holds rows; the header
    alone stays in the stream's buffer."""
    fds = "/proc/%d/fd" % program.process.pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for fd in names:
        try:
            target = os.readlink(os.path.join(fds, fd))
            if target.startswith(program.runs + "/") and not target.endswith(".h5") \
                    and os.stat(os.path.join(fds, fd)).st_size > 0:
                return True
        except OSError:
            pass
    return False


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
    known = set(operator.window_boxes())
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "the run stops")
    hold = Held(program.process)
    try:
        check(hold.until(lambda: export_writing(program) or program.logged("Run data exported to CSV"), 180),
              "the export writes its rows")
        check(not program.logged("Run data exported to CSV"), "the export is still under way")
        time.sleep(SHOWN_AFTER + 1.0)
        # The progress window: a window that was not there before STOP.
        progress = {}

        def came():
            progress.update({window: box for window, box in operator.window_boxes().items()
                             if window not in known and box[2] > 50 and box[3] > 30})
            return progress or program.logged("Run data exported to CSV")

        check(hold.until(came), "the export's progress shows")
        check(not operator.shown(INFO) and not operator.shown("Error"), "no box before the operator clicks: %r"
              % operator.window_titles())
        if progress:
            x, y, width, height = max(progress.values(), key=lambda box: box[2] * box[3])
            # Abort sits at the window's lower right.
            operator.click(x + width - 45, y + height - 22)
    finally:
        hold.release()
    check(wait_for(lambda: operator.shown(INFO)), "the cancel is told in a box titled Info: %r"
          % operator.window_titles())
    lines = program.start_log().splitlines()
    told = [line for line in lines if ("showInfo:" in line or "showError:" in line) and "CSV export" in line]
    check(len(told) == 1 and "showInfo:" in told[0] and "CSV export cancelled" in told[0],
          "told once, as a notice that the export was cancelled: %r" % told)
    check(not program.logged("Run data exported to CSV"), "no export is logged as done")
    operator.press("Return")
    check(wait_for(lambda: not operator.shown(INFO)), "the operator closes the box")
    new = program.run_files() - before
    check(not any(".csv" in name for name in new), "no CSV file is left: %r" % sorted(new))
    admin.close()
    program.stop()
finally:
    program.kill()
checks.finish("a cancelled CSV export is told as what it is, once, and leaves no file")
