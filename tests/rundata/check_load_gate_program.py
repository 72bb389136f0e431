"""The memory check of a run's load, in the real program on the simulated dyno
under Xvfb, nobody answering boxes (Return is pressed on the X display as an
operator presses it).

The run is the recalculation benchmark's 600 s run at the controller's full
rate (the fixture make_long_run), and the same run cut to its first 200 s
with h5py. Each is put into the runs folder without a row: the start takes it
back and offers it as the last run, and the remote ANALYZE loads it.

  estimate  For both runs at both analysis rates (500 and 1000 Hz): the
            estimate the load logs ("Run load: ... needs N MiB") against what
            the load really took, the growth of the program's resident size
            from before ANALYZE to its peak (VmRSS, VmHWM of /proc, the peak
            reset through clear_refs). The estimate must neither fall well
            below the peak (a run that does not fit would be let through)
            nor ask well above it (a run that fits would be refused): within
            0.8 to 1.4 times the peak, the largest peak of two tries. The
            recalculation's pool runs as many jobs at once as on the board
            (ZEMBO_POOL_THREADS): the estimate is for the board, where the
            jobs hold their memory together, and a machine of two cores
            peaks lower the busier it is (the 600 s run at 500 Hz: 186 to
            192 MiB on a quiet one, 178 MiB under the whole suite). The
            estimate takes what is held together at the end of each step:
            summing the tops of the records, of a step's own doubles and of
            the lists on the grid, reached at different moments, asked 1.41
            times that busy peak; now 1.07 to 1.26 times the peaks seen. The
            calculation puts equal lists on the grid once even where steps
            of different kinds make them (controller columns, PID terms,
            high-precision series), which the estimate counts once per kind,
            on the safe side.

  cgroup    The program in a memory control group of its own (cgroup v1,
            made below the test's own group) whose limit leaves 256 MiB
            beside what the program holds at rest, with the group's page cache
            filled by a file read inside it, so that the group stands at its
            limit. The 200 s run at 500 Hz fits and loads, page cache or not;
            the 600 s run at 1000 Hz does not and is refused in a box that
            names the file and both figures, the program goes on and ends
            with status 0. Where no group can be made (no v1 memory
            controller, not root) the test is skipped (77) with the reason.

Pictures of the screen go to $ZEMBO_SHOT_DIR when it is set."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import h5py
import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SKIP = 77
MIB = 1048576
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")
# The board has four cores, one of them the link's own: the pool runs three jobs.
BOARD_POOL_THREADS = 3
# The estimate asked of the peak at most (see estimate above).
UPPER = 1.4
LONG_RUN = os.path.join(os.environ.get("ZEMBO_BUILD_DIR", ""), "bench-cache", "run-600s.h5")
# The tables in the order of their ids, as the arrival marks name them.
TABLES = ["freq_1", "freq_2", "freq_3", "freq_4", "freq_5", "freq_6", "loadCell", "loadCellV2", "accController",
          "speedController", "torqueController", "ainController", "accControllerSP", "speedControllerSP",
          "torqueControllerSP", "ainControllerSP", "pidDetails", "pidDetailsV2", "ain", "ain_2", "hpAin",
          "ambient", "obd", "can", "channel", "audio_1", "audio_2", "serialInputChannel", "modbus",
          "udsInputChannel"]
LOADED = "Run analysed:"
REFUSED = "Not enough memory to load run file: "


def shortened(source, target, seconds):
    """The run `source` cut to its first `seconds`: every table and the
    arrival marks of the records kept."""
    shutil.copy(source, target)
    with h5py.File(target, "r+") as f:
        length = float(numpy.asarray(f["runInfo/runLength"][()]).ravel()[0])
        kept = {}
        for name, table in f["frames"].items():
            kept[name] = int(round(table.shape[0] * seconds / length))
            table.resize((kept[name],))
        f["runInfo/runLength"][...] = seconds
        if "recordArrival" in f:
            marks = f["recordArrival"][()]
            marks = marks[[int(m["index"]) < kept.get(TABLES[int(m["table"])], 0) for m in marks]]
            f["recordArrival"].resize((len(marks),))
            f["recordArrival"][...] = marks
    return target


def vm(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def settled_program(executable, home, checks, env=None):
    """The program on `home`, a settled board whose boxes the operator answers."""
    settings = {"QT_QPA_PLATFORM": "xcb"}
    settings.update(env or {})
    program = zembo_program.Program(executable, home=home, checks=checks, env=settings)
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    program.seed_settled_board(zembo_program.password_for_one_word("load gate"))
    return program


class Settled:
    """A home the program has started and stopped on once, with an active
    project: each session starts on a copy of it, as it would on its own
    home after its own first start."""

    def __init__(self, executable, home, checks):
        os.makedirs(home)
        program = settled_program(executable, home, checks)
        program.start_and_stop()
        self.project = program.add_active_project()
        self.home = home


class Session:
    """One configuration folder, its program started on a run put into its
    runs folder without a row, and the operator at the display."""

    def __init__(self, executable, home, operator, rate, checks, settled, env=None):
        shutil.copytree(settled.home, home, symlinks=True)
        self.program = program = settled_program(executable, home, checks, env)
        self.operator = operator
        self.told = []
        # (title, seconds into the wait) of each window shown while a load was awaited.
        self.shown_while_waiting = []
        self.project = settled.project
        program.set_ini({("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
                         ("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                         ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
                         ("UserSetting", "spinBox_settings_resampleFrequency"): str(rate)})

    def log(self):
        return self.program.log_text()[self.program.log_start:]

    def close_boxes(self, done, seconds=120):
        """Presses Return on each box as it comes, once it has the keyboard
        (a key given before goes to the window under it), until `done()` with
        no box open; the titles answered."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            boxes = [t for t in self.operator.window_titles() if t in ("Error", "Info", "Warning")]
            if not boxes:
                if done():
                    return True
            elif self.operator.has_focus(boxes[-1]):
                shown = set(self.operator.window_boxes())
                self.told.append(boxes[-1])
                self.operator.press("Return")
                # Pressed again before the box has gone, Return would answer the next one unseen.
                wait_for(lambda: not shown <= set(self.operator.window_boxes()))
            time.sleep(0.1)
        return False

    def wait_for_load(self, done, seconds=300):
        """Waits until `done()` as wait_for does, noting every window shown
        meanwhile: a load that never comes is then told with the screen's
        story (a box left open holds the analysis back)."""
        self.shown_while_waiting = []
        began = time.monotonic()

        def noted():
            for title in self.operator.window_titles():
                if title not in [t for t, _ in self.shown_while_waiting]:
                    self.shown_while_waiting.append((title, time.monotonic() - began))
            return done()

        return wait_for(noted, seconds)

    def tell_screen(self):
        """What the operator saw while the load was awaited, for a load that
        never came."""
        titles = self.operator.window_titles()
        print("boxes open now: %s; every window shown now: %s; shown while the load was awaited: %s; "
              "boxes the operator closed: %s"
              % ([t for t in titles if t in ("Error", "Info", "Warning")], titles,
                 ", ".join("%r from %.1f s" % shown for shown in self.shown_while_waiting),
                 self.told), flush=True)
        shot(self.operator, "load-not-come.png")

    def start_with(self, run, name):
        """Starts the program with `run` in its runs folder as `name`; once the
        start has taken it back and its notice is closed, an admin client."""
        os.makedirs(self.program.runs, exist_ok=True)
        shutil.copy(run, os.path.join(self.program.runs, name))
        self.program.start()
        check = self.program.checks.check
        # The notice that tells the run is back comes after the start's
        # stages; the analysis waits for it to be closed.
        told = len(self.told)
        check(self.close_boxes(lambda: "Run without its row recovered" in self.log() and len(self.told) > told),
              "%s taken back at the start and told: %s" % (name, re.findall(r"Interrupted run.*", self.log())))
        admin = self.program.admin()
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        return admin

    def estimate(self):
        found = re.findall(r"Run load: .* needs (\d+) MiB at (\d+) Hz, (\d+) MiB available", self.log())
        return tuple(int(v) for v in found[-1]) if found else None


def resident_settled(pid, seconds=120):
    """Waits until the resident size has stood within 2 MiB for 3 s (the
    analysis drawn), and returns it."""
    end = time.monotonic() + seconds
    last = vm(pid, "VmRSS")
    since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.5)
        now = vm(pid, "VmRSS")
        if abs(now - last) > 2 * MIB:
            last, since = now, time.monotonic()
        elif time.monotonic() - since > 3.0:
            break
    return last


def shot(operator, name):
    if SHOTS:
        operator.grab().save_png(os.path.join(SHOTS, name))


def estimate_mode(executable, work, operator, checks):
    runs = {600: LONG_RUN, 200: shortened(LONG_RUN, os.path.join(work, "run-200s.h5"), 200)}
    settled = Settled(executable, os.path.join(work, "settled"), checks)
    figures = []
    for seconds, run in runs.items():
        for rate in (500, 1000):
            peaks = []
            estimate = None
            for attempt in range(2):
                session = Session(executable, os.path.join(work, "home-%d-%d-%d" % (seconds, rate, attempt)),
                                  operator, rate, checks, settled,
                                  env={"ZEMBO_POOL_THREADS": str(BOARD_POOL_THREADS)})
                program = session.program
                try:
                    admin = session.start_with(run, "2027-01-0%d_00-00-00.h5" % (attempt + 1))
                    pid = program.process.pid
                    base = vm(pid, "VmRSS")
                    with open("/proc/%d/clear_refs" % pid, "w") as f:
                        f.write("5")
                    checks.check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
                    if not checks.check(session.wait_for_load(lambda: LOADED in session.log(), 300),
                                        "%d s at %d Hz loaded and analysed" % (seconds, rate)):
                        session.tell_screen()
                        print("the log's end:\n" + "\n".join(session.log().splitlines()[-40:]), flush=True)
                    resident_settled(pid)
                    peaks.append((vm(pid, "VmHWM") - base) / MIB)
                    estimate = session.estimate()
                    checks.check(REFUSED not in session.log(), "%d s at %d Hz not refused" % (seconds, rate))
                    if attempt == 0:
                        shot(operator, "estimate-%d-%d.png" % (seconds, rate))
                    admin.close()
                finally:
                    program.stop()
                if not estimate:
                    break
                if 0.8 * max(peaks) <= estimate[0] <= UPPER * max(peaks):
                    break
            checks.check(estimate is not None and estimate[1] == rate,
                         "the load logs its estimate at %d Hz: %s" % (rate, estimate))
            if estimate and peaks:
                peak = max(peaks)
                figures.append("%d s at %d Hz: estimate %d MiB, peak growth %.0f MiB (%.2f)"
                               % (seconds, rate, estimate[0], peak, estimate[0] / peak))
                print(figures[-1], flush=True)
                checks.check(0.8 * peak <= estimate[0] <= UPPER * peak,
                             "%d s at %d Hz: the estimate %d MiB within 0.8 to %.1f times the peak growth %.0f MiB"
                             % (seconds, rate, estimate[0], UPPER, peak))
    checks.finish("load estimates against the peaks: " + "; ".join(figures))


def own_memory_group():
    """The folder of this process's cgroup v1 memory group, or a reason why
    there is none."""
    mount = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields, _, tail = line.partition(" - ")
            parts, kinds = fields.split(), tail.split()
            if len(kinds) >= 3 and kinds[0] == "cgroup" and "memory" in kinds[2].split(","):
                mount = (parts[3], parts[4])
    if not mount:
        return None, "no cgroup v1 hierarchy with the memory controller is mounted"
    with open("/proc/self/cgroup") as f:
        for line in f:
            number, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                if mount[0] != "/" and path.startswith(mount[0]):
                    path = path[len(mount[0]):]
                folder = os.path.normpath(mount[1] + "/" + path)
                return (folder, None) if os.path.isdir(folder) else (None, "%s is not visible" % folder)
    return None, "this process is in no memory group"


def group_file(group, name, value=None):
    path = os.path.join(group, name)
    if value is None:
        with open(path) as f:
            return f.read()
    with open(path, "w") as f:
        f.write(str(value))


def group_figures(group):
    """The group's usage and what of it is clean page cache, in bytes."""
    stat = dict(line.split() for line in group_file(group, "memory.stat").splitlines() if len(line.split()) == 2)
    usage = int(group_file(group, "memory.usage_in_bytes"))
    cache = int(stat.get("total_inactive_file", 0)) + int(stat.get("total_active_file", 0)) \
        - int(stat.get("total_dirty", 0)) - int(stat.get("total_writeback", 0))
    return usage, max(cache, 0)


def fill_page_cache(group, filler):
    """Reads `filler` (not in the cache) inside the group: its
    pages are charged to the group until the limit makes the kernel take
    back the oldest."""
    fd = os.open(filler, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
    subprocess.run(["/bin/sh", "-c", 'echo $$ > "$1/cgroup.procs" && exec cat "$2" > /dev/null', "fill", group,
                    filler], check=True)


def cgroup_mode(executable, work, operator, checks):
    parent, why = own_memory_group()
    if not parent:
        print("SKIP: " + why)
        return SKIP
    group = os.path.join(parent, "zembo-load-gate-%d" % os.getpid())
    try:
        os.mkdir(group)
    except OSError as error:
        print("SKIP: no memory group can be made below %s: %s" % (parent, error))
        return SKIP
    try:
        return cgroup_checks(executable, work, operator, checks, group)
    finally:
        wait_for(lambda: not group_file(group, "cgroup.procs").strip(), 30)
        try:
            os.rmdir(group)
        except OSError as error:
            print("the test's memory group %s stays: %s" % (group, error))


def cgroup_checks(executable, work, operator, checks, group):
    wrapper = os.path.join(work, "zembo-in-group")
    zembo_program.write(wrapper, '#!/bin/sh\necho $$ > "%s/cgroup.procs" || exit 1\nexec "%s" "$@"\n'
                        % (group, os.path.abspath(executable)))
    os.chmod(wrapper, 0o755)
    small = shortened(LONG_RUN, os.path.join(work, "run-200s.h5"), 200)
    settled = Settled(executable, os.path.join(work, "settled"), checks)
    limit = None
    filler = os.path.join(work, "filler")
    outcomes = {}
    # The run that does not fit first: the one that fits comes from a start
    # whose group has been through a refusal already.
    for name, run, rate, fits in (("2027-01-01_00-00-00.h5", LONG_RUN, 1000, False),
                                  ("2027-01-02_00-00-00.h5", small, 500, True)):
        session = Session(executable, os.path.join(work, "home-%d" % rate), operator, rate, checks, settled)
        program = session.program
        program.executable = wrapper
        try:
            admin = session.start_with(run, name)
            pid = program.process.pid
            with open("/proc/%d/cgroup" % pid) as f:
                checks.check(os.path.basename(group) in f.read(), "the program runs in the test's memory group")
            if limit is None:
                usage, cache = group_figures(group)
                limit = (usage - cache) // MIB * MIB + 256 * MIB
                group_file(group, "memory.limit_in_bytes", limit)
                with open(filler, "wb") as f:
                    block = b"\0" * MIB
                    for _ in range(limit // MIB + 64):
                        f.write(block)
                    f.flush()
                    os.fsync(f.fileno())
            fill_page_cache(group, filler)
            usage, cache = group_figures(group)
            print("group: limit %d MiB, usage %d MiB, of it clean page cache %d MiB"
                  % (limit // MIB, usage // MIB, cache // MIB), flush=True)
            checks.check(usage > limit - 64 * MIB and cache > 128 * MIB,
                         "the group stands at its limit, filled with page cache: usage %d MiB, cache %d MiB, "
                         "limit %d MiB" % (usage // MIB, cache // MIB, limit // MIB))
            told = len(session.told)
            checks.check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
            if fits:
                session.wait_for_load(lambda: LOADED in session.log() or REFUSED in session.log(), 300)
                if not checks.check(REFUSED not in session.log(), "the run that fits is not refused: %s"
                                    % re.findall(r"Run load: .*", session.log())):
                    session.close_boxes(lambda: True, 30)
                if not checks.check(LOADED in session.log(), "the run that fits is loaded"):
                    session.tell_screen()
                    print("the log's end:\n" + "\n".join(session.log().splitlines()[-40:]), flush=True)
                resident_settled(pid)
                shot(operator, "cgroup-fits.png")
            else:
                if not checks.check(session.wait_for_load(lambda: REFUSED in session.log(), 300),
                                    "the run that does not fit is refused"):
                    session.tell_screen()
                    program.show_last_words()
                    continue
                box = wait_for(lambda: "Error" in operator.window_titles(), 30)
                checks.check(box, "the refusal is a box on the screen")
                shot(operator, "cgroup-refused.png")
                session.close_boxes(lambda: True, 30)
                checks.check(len(session.told) > told, "the refusal's box closed with Return")
                text = session.log()[session.log().index(REFUSED):]
                checks.check(name in text.splitlines()[0] and "Required memory: " in text
                             and "Available memory: " in text,
                             "the refusal names the file and both figures: %r" % text[:400])
                checks.check(LOADED not in session.log(), "nothing of the refused run is analysed")
                checks.check(admin.ask(b"TAB RUN") == b"OK", "the program answers after the refusal")
            outcomes[name] = session.estimate()
            admin.close()
        finally:
            program.stop()
    checks.finish("in a memory group at its limit: %s" % outcomes)
    return 0


def main():
    mode = sys.argv[2]
    if zembo_program.SANITIZER:
        # Both figures are the program's memory, and a sanitizer's shadow
        # memory and held-back blocks swamp it: under the address sanitizer
        # the estimate came to 0.34 to 0.51 of the measured peak, and the
        # program was killed in its memory group at 665 MiB.
        print("SKIP: under the %s sanitizer the program's memory is mostly the sanitizer's own, "
              "so neither the estimate against the peak nor the memory group's limit can be judged"
              % zembo_program.SANITIZER)
        return SKIP
    if not os.environ.get("DISPLAY"):
        sys.exit("run under xvfb-run: the operator answers on the X display")
    if not os.path.isfile(LONG_RUN):
        sys.exit("the long run %s is made by the make_long_run test" % LONG_RUN)
    checks = zembo_program.Checks()
    operator = x_operator.Operator()
    with tempfile.TemporaryDirectory(dir=os.environ.get("HOME")) as work:
        if mode == "estimate":
            estimate_mode(sys.argv[1], work, operator, checks)
            return 0
        return cgroup_mode(sys.argv[1], work, operator, checks)


if __name__ == "__main__":
    sys.exit(main())
