"""The real program on the simulated dyno, for every end-to-end check.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "common"))
    import zembo_program

    program = zembo_program.Program(sys.argv[1])   # HOME of the test, a settled board
    program.seed_settled_board(password="secret")  # system root and settings.ini
    port = program.start()                          # waits for "Start-up stage 3 done"
    admin = program.admin()                         # a remote-control client with rights
    ...
    program.stop()                                  # SIGTERM; the exit status is checked

Made to hold on a slow, loaded machine: every wait is for an event with a
generous limit (a fault still fails, only later); the remote-control port is
the one the program logs after it has bound it (a port picked here and bound
later could be taken by another test meanwhile); a run file that the program
is writing is read again when a read meets it in the middle of a flush.

The checks collect their failures in a `Checks` object and end with
`checks.finish(...)`, so one run reports every fault it finds."""
import atexit
import hashlib
import mmap
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Set by CTest in a sanitizer build (tests/CMakeLists.txt): the program runs
# about this many times slower, so every wait for an event may take as many
# times longer; what a check judges stays the same.
SLOWED = max(1, int(os.environ.get("ZEMBO_TEST_SLOWED") or 1))
# Set there too: the sanitizer the program is built with ("address",
# "thread"), or None.
SANITIZER = os.environ.get("ZEMBO_TEST_SANITIZER") or None

# Limits of the waits: far above what an idle machine needs.
START_UP = 120
EVENT = 60
# What the program logs as its start-up gets on, up to "Start-up stage 3 done".
START_UP_STEPS = ("Start-up stage 1 done", "Channels registered", "Dyno settings registered",
                  "Start-up stage 2 done", "Start-up stage 3 begins")
# CTest's code for a check that cannot run here (SKIP_RETURN_CODE).
SKIP = 77
# The remote control answers every PASSWD after a wait (a second, longer for
# a guessing address), and admin() sends one at each start: a program started
# here waits in units of 10 ms instead, so the right and the wrong password
# are still answered after a timed wait. A check that judges the wait itself
# starts its program with REAL_PASSWORD_WAIT (None: the variable is unset).
SHORT_PASSWORD_WAIT = {"ZEMBO_REMOTE_PASSWORD_DELAY_MS": "10"}
REAL_PASSWORD_WAIT = {"ZEMBO_REMOTE_PASSWORD_DELAY_MS": None}


_tunables = {}


def allocator_tunables(executable):
    """What the program puts into GLIBC_TUNABLES before it starts itself again
    in place with its allocator set-up, read from the program file (one text
    beginning "glibc."); None where it holds no one such text. A launcher that
    sets the variable itself is started once: given this, the program runs
    as it would after its own restart without loading twice (half a second
    of every start on a loaded machine). The restart itself is checked by
    tst_zembo_binary."""
    if executable not in _tunables:
        found = None
        try:
            with open(executable, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as image:
                found = _tunables_text(image)
        except (OSError, ValueError):
            pass
        _tunables[executable] = found
    return _tunables[executable]


def _tunables_text(image):
    at = image.find(b"glibc.malloc.")
    if at < 0:
        return None
    begin = image.rfind(b"\0", 0, at) + 1
    end = image.find(b"\0", at)
    if end < 0 or image.find(b"glibc.malloc.", end) >= 0:
        return None
    text = image[begin:end]
    if not re.fullmatch(rb"glibc\.[a-z_.]+=[0-9]+(:glibc\.[a-z_.]+=[0-9]+)*", text):
        return None
    return text.decode("ascii")


def with_env(base, changes):
    """`base` (an environment) with `changes`: a value of None unsets its variable."""
    env = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return condition

    def finish(self, message):
        if self.failures:
            sys.exit("%d checks failed" % len(self.failures))
        print(message)

    def not_judged(self, reason):
        """Ends a check whose material this machine did not give: a process
        stopped long enough loses what the board measured meanwhile (the
        simulated controller drops it, as the real one does), and a figure
        that needs an undisturbed stretch has none to be judged on. What was
        found wrong so far still fails; otherwise CTest counts the check as
        skipped, with its reason (SKIP_RETURN_CODE)."""
        if self.failures:
            sys.exit("%d checks failed (and not judged: %s)" % (len(self.failures), reason))
        print("SKIP: not judged:", reason, flush=True)
        sys.exit(SKIP)


def sanitizer_output(text):
    """What a sanitizer wrote into a program's standard error `text` (its
    reports and its count of suppressed ones), from its first line on; empty
    when it wrote nothing."""
    lines = text.splitlines()
    for first, line in enumerate(lines):
        if "Sanitizer" in line or line.startswith("=================="):
            return "\n".join(lines[first:])
    return ""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# From its full throttle to the power below zero, a scenario's pull takes
# less than this on the plant's clock (s).
PULL_ENDS_S = 60


def wait_for(condition, timeout=EVENT):
    end = time.monotonic() + timeout * SLOWED
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def day_log_names(folder):
    """The program's day logs in `folder`, oldest first."""
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    return [name for name in names if re.fullmatch(r"\d{4}-\d{2}-\d{2}\.txt", name)]


def day_log_sizes(folder):
    """How far each day log reaches now (bytes): a mark to read on from."""
    sizes = {}
    for name in day_log_names(folder):
        try:
            sizes[name] = os.path.getsize(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    return sizes


def day_logs_text(folder, since=None):
    """The program's day logs, oldest first, as one text; with `since` (from
    day_log_sizes) only what each file gained after it. The program names its
    log by the day it started and keeps writing there past midnight, while a
    later start writes to the new day's file: reading only today's file lost
    every line of a run that crossed midnight. Earlier files are only written
    by a program that is still running, and each test runs one at a time, so
    an offset into this text stays valid while no day file goes. A start lets
    the oldest go beyond its bound, also while this reads: a file listed a
    moment ago may be gone, and marks per file, not an offset into the whole,
    tell where a start began."""
    text = []
    for name in day_log_names(folder):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                if since:
                    f.seek(since.get(name, 0))
                text.append(f.read().decode("utf-8", errors="replace"))
        except FileNotFoundError:
            continue
    return "".join(text)


def kept_copies(path):
    """The copies a damaged file was kept as ("<path>.bad-<date>_<time>[-n]"), oldest first."""
    folder, name = os.path.split(path)
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, entry) for entry in os.listdir(folder) if entry.startswith(name + ".bad-"))


def fill_up(filler_path):
    """Fills the file system of `filler_path` to the last byte. Unbuffered: a
    buffered file would try its refused bytes again when closed, and raise
    there."""
    with open(filler_path, "ab", buffering=0) as filler:
        for size in (1 << 20, 65536, 4096, 512, 1):
            try:
                while True:
                    filler.write(b"\0" * size)
            except OSError:
                pass


def small_home(size="96m"):
    """A tmpfs of `size` mounted for this check (little free space: the
    low-space notice comes at every start), unmounted when the check ends.
    Without root or mount rights the check is skipped."""
    if os.geteuid() != 0:
        print("SKIP: mounting the small file system needs root")
        sys.exit(SKIP)
    mount = tempfile.mkdtemp()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mount]).returncode != 0:
        print("SKIP: a tmpfs cannot be mounted here (no mount rights in this container)")
        sys.exit(SKIP)
    atexit.register(lambda: (subprocess.run(["umount", "-l", mount]), os.rmdir(mount)))
    return mount


def stored_records(table):
    """The records an h5py table of a run file holds: a kill during a flush
    can leave the table's length ahead of its newest chunks, which were never
    stored."""
    count = table.shape[0]
    if table.chunks:
        chunk = table.chunks[0]
        while count > 0 and table.id.get_chunk_info_by_coord(((count - 1) // chunk * chunk,)).byte_offset is None:
            count = (count - 1) // chunk * chunk
    return count


def locked_for_writing(path):
    """Whether a write lock on the whole file would be refused now: someone
    holds a lock on it (F_OFD_GETLK answers with the conflicting lock)."""
    import fcntl
    import struct
    with open(path, "rb") as f:
        query = struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(f.fileno(), fcntl.F_OFD_GETLK, query)
        return struct.unpack("hhqqi4x", answer)[0] != fcntl.F_UNLCK


class Loss:
    """A stretch of a table's records lost on the link, as the run's
    recalculation logs it: `seconds` long, before the record at run time
    `before` (s); where records the link held back came with it, it may lie
    up to `earlier` s further back and `later` s further on."""

    LINE = re.compile(r"(\S+): ([\d.]+) ms of records lost before ([\d.]+) s"
                      r"(?: or up to ([\d.]+) s earlier)?(?: or up to ([\d.]+) s later)?")

    def __init__(self, table, seconds, before, later, earlier=0.0):
        self.table, self.seconds, self.before, self.later, self.earlier = table, seconds, before, later, earlier

    @property
    def start(self):
        """The earliest run time the loss may have begun at."""
        return self.before - self.seconds - self.earlier

    @property
    def end(self):
        """The latest run time the loss may have ended at."""
        return self.before + self.later

    # The most a loss bridged at a place not known exactly may put the
    # smoothed acceleration off, as a share of its own.
    BRIDGED_ERROR_SHARE = 0.005

    def bridged(self, longest, reach=0.0):
        """Whether the program surely bridges it, as its losses up to
        `longest` s are where their place is known. One whose place is open
        it bridges only where the place is known near enough: put back up to
        `distance` s off, the loss moves the words in between by its length,
        and the acceleration, smoothed over `reach` s each way (the frequency
        and the rate filters' 3 / (2π fc) together), is off by about
        seconds x distance / (2 reach²) of its own. Without `reach`, an open
        loss counts as not bridged."""
        if self.seconds > longest:
            return False
        distance = max(self.later, self.earlier)
        return not distance or self.seconds * distance <= 2.0 * self.BRIDGED_ERROR_SHARE * reach * reach

    def __repr__(self):
        return "%s: %.1f ms before %.3f s%s%s" % (
            self.table, 1e3 * self.seconds, self.before,
            " or up to %.3f s earlier" % self.earlier if self.earlier else "",
            " or up to %.3f s later" % self.later if self.later else "")


def records_lost(log, table=None):
    """The losses the recalculation logged in `log`, of the tables whose name
    starts with `table` (all: None)."""
    return [Loss(name, float(ms) / 1e3, float(before), float(later or 0.0), float(earlier or 0.0))
            for name, ms, before, earlier, later in Loss.LINE.findall(log)
            if table is None or name.startswith(table)]


# How far from a loss of the board's records a figure may stay unknown: the
# filters settle again within 0.2 to 1.5 s of one, and a recalculation runs
# them both ways, so before it as well.
LOSS_REACH = 1.5


def within_loss_reach(t, losses, reach=LOSS_REACH):
    """Whether a figure unknown at run time `t` (s) is one of the `losses`
    can explain: within `reach` of one."""
    return any(loss.start - reach <= t <= loss.end + reach for loss in losses)


def file_row_id(path):
    """The row id a run file carries ("/runInfo/id"), or None."""
    import h5py
    import numpy as np
    with h5py.File(path, "r") as f:
        info = f["runInfo"]
        return np.ravel(info["id"][()])[0].item() if "id" in info else None


def password_for_one_word(stem):
    """A password whose raw SHA-256 digest can travel as one protocol word (no
    space, CR or LF byte in it)."""
    return next("%s %d" % (stem, n) for n in range(1000)
                if not set(hashlib.sha256(("%s %d" % (stem, n)).encode()).digest()) & {0x20, 0x0D, 0x0A})


class Client:
    """A remote-control connection on loopback; replies come line by line."""

    def __init__(self, port, timeout=EVENT):
        self.timeout = timeout * SLOWED
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.timeout)
        self.buffer = b""
        self.greeting = self.line()

    def line(self, timeout=None):
        self.sock.settimeout(timeout or self.timeout)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def ask(self, command):
        self.sock.sendall(command + b"\n")
        return self.line()

    def silent(self, command, wait=0.5):
        """True when the command gets no reply within `wait` seconds."""
        self.sock.sendall(command + b"\n")
        try:
            self.line(timeout=wait)
            return False
        except socket.timeout:
            return True

    def close(self):
        self.sock.close()


def operated(executable, stem, home=None, env=None, checks=None):
    """A program on a settled board whose boxes nobody answers but an
    operator pressing keys on the X display (the check runs under xvfb-run);
    its remote-control password is made from `stem`. Returns the program and
    the operator."""
    import x_operator
    if not os.environ.get("DISPLAY"):
        sys.exit("run under xvfb-run: the operator reads the windows of the X display")
    program = Program(executable, home=home, checks=checks, env=dict({"QT_QPA_PLATFORM": "xcb"}, **(env or {})))
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    program.seed_settled_board(password_for_one_word(stem))
    return program, x_operator.Operator()


class Program:
    """One configuration folder and the program started on it, again and again."""

    def __init__(self, executable, home=None, checks=None, scenario=None, env=None):
        self.executable = executable
        self.home = home or os.environ["HOME"]
        self.zembo = os.path.join(self.home, ".zembo")
        self.runs = os.path.join(self.zembo, "runs")
        self.ini = os.path.join(self.zembo, "settings.ini")
        self.database = os.path.join(self.zembo, "projects2.db")
        self.system_root = os.path.join(self.home, "system")
        self.checks = checks or Checks()
        self.password = None
        self.process = None
        self.port = None
        self.log_start = 0
        self.log_marks = {}
        os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
        self.env = dict(os.environ, HOME=self.home, ZEMBO_SIMULATE="1", ZEMBO_REMOTE_PORT="0",
                        ZEMBO_ANSWER_DIALOGS="1", ZEMBO_UPDATE_BASE_URL="http://127.0.0.1:9/")
        for name in ("ZEMBO_SIM_CONTROLLER", "ZEMBO_SIM_SCENARIO", "ZEMBO_SYSTEM_ROOT", "ZEMBO_SIM_FIRST_BOOT",
                     "ZEMBO_SIM_TARGET_LOG"):
            self.env.pop(name, None)
        if scenario:
            self.env["ZEMBO_SIM_SCENARIO"] = scenario
        if "GLIBC_TUNABLES" not in self.env and allocator_tunables(executable):
            self.env["GLIBC_TUNABLES"] = allocator_tunables(executable)
        self.env = with_env(self.env, dict(SHORT_PASSWORD_WAIT, **(env or {})))

    # ------------------------------------------------------------ seeding

    def seed_settled_board(self, password=None):
        """A board whose first-run set-up is done (USB access, CPU 3 isolated,
        the stock password changed) and, with `password`, a remote-control
        password; the settings file is made or its values are added."""
        write(os.path.join(self.system_root, "etc/modprobe.d/usbserial.conf"), "blacklist ftdi_sio\n")
        write(os.path.join(self.system_root, "sys/devices/system/cpu/isolated"), "3\n")
        self.env["ZEMBO_SYSTEM_ROOT"] = self.system_root
        values = {("General", "passwdChanged"): "1"}
        if password is not None:
            self.password = password
            values[("UserSetting", "androidAppPassword")] = password
        self.set_ini(values)

    def seed_csv_export(self):
        """Every run exported to CSV at STOP on a 0.01 s grid, and neither
        analysed nor given a loss-model fit when it is loaded (their questions
        would wait for an answer)."""
        self.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                      ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.01",
                      ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
                      ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0"})

    def seed_obd_engine_speed(self):
        """The simulated OBD adapter on and the engine speed taken from the
        vehicle: the OBD channel "OBD rpm" (PID 0C, in rpm, a rotational speed
        converted to rad/s for the vehicle parameter). Returns the adapter's
        serial port."""
        port_link = os.path.join(self.zembo, "simulatedObdAdapter")
        self.set_ini({
            ("UserSetting", "checkBox_settings_obd_enable"): "2",
            ("UserSetting", "comboBox_settings_obdInterfaceType"): "1",
            ("UserSetting", "lineEdit_settings_obdSerialPort"): port_link,
            ("UserSetting", "DynoSetting\\engineSpeedSource"): "4",
        })
        write(os.path.join(self.zembo, "UDSChannels.xml"),
              '<UDSChannels>'
              '<UDSChannel name="OBD rpm" header="" command="010C" prefixCommands="" suffixCommands="" '
              'equation="(A*256+B)/4" inputUnit="RPM" priorityGroup="1" vehicleParamId="0" supportBit="-1">'
              '<variableSetup displayName="OBD rpm" unitType="11" unit="RPM" decimals="0" filter="0"/>'
              '</UDSChannel></UDSChannels>')
        return port_link

    def read_ini(self):
        try:
            with open(self.ini, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def ini_value(self, group, key):
        """The raw text of one key of settings.ini, or None."""
        current = None
        for line in self.read_ini():
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
            elif current == group and line.startswith(key + "="):
                return line[len(key) + 1:]
        return None

    def set_ini(self, values):
        """Sets {(group, key): text} in settings.ini (written as the program
        writes it: keys below a group with backslashes), keeping the rest."""
        lines = self.read_ini()
        for (group, key), text in values.items():
            header = "[%s]" % group
            if header not in lines:
                if lines and lines[-1] != "":
                    lines.append("")
                lines += [header]
            start = lines.index(header) + 1
            end = start
            while end < len(lines) and not lines[end].startswith("["):
                end += 1
            entry = "%s=%s" % (key, text)
            for i in range(start, end):
                if lines[i].startswith(key + "="):
                    lines[i] = entry
                    break
            else:
                lines.insert(start, entry)
        write(self.ini, "\n".join(lines) + "\n")

    def replace_ini_value(self, key, text):
        """Sets a key the program wrote, in whatever group it wrote it;
        false when settings.ini does not have it."""
        lines = self.read_ini()
        found = False
        for i, line in enumerate(lines):
            if line.startswith(key + "="):
                lines[i] = "%s=%s" % (key, text)
                found = True
        if found:
            write(self.ini, "\n".join(lines) + "\n")
        return found

    # ------------------------------------------------------------ the log

    def log_text(self):
        return day_logs_text(os.path.join(self.zembo, "log"))

    def logged(self, text):
        """`text` is in the log of the current (or last) start."""
        return text in self.start_log()

    def stderr_text(self):
        """What the program of the current (or last) start wrote to standard
        error: among it the log lines a full disk keeps out of the log file."""
        stderr_file = getattr(self, "stderr_file", None)
        if stderr_file is None:
            return ""
        stderr_file.seek(0)
        return stderr_file.read().decode("utf-8", errors="replace")

    def said(self, text):
        """`text` is in the log of the current start or on its standard error."""
        return self.logged(text) or text in self.stderr_text()

    def wait_for_log(self, text, timeout=EVENT):
        return wait_for(lambda: self.logged(text), timeout)

    def mark_log_start(self):
        """Where the log of the start about to be made begins."""
        self.log_start = len(self.log_text())
        self.log_marks = day_log_sizes(os.path.join(self.zembo, "log"))

    def start_log(self):
        """The log of the current (or last) start."""
        return day_logs_text(os.path.join(self.zembo, "log"), self.log_marks)

    def told(self):
        """The error boxes of the current (or last) start, as logged."""
        return [line for line in self.start_log().splitlines() if "showError:" in line]

    def rows(self, name, columns="id, projectId, runLength"):
        """The rows of "runs2" whose file name ends in `name`."""
        import sqlite3
        database = sqlite3.connect(self.database, timeout=30)
        try:
            return database.execute("select %s from runs2 where filename like ?" % columns,
                                    ("%" + name,)).fetchall()
        finally:
            database.close()

    def add_active_project(self, vehicle_id="KR 4711", name="Focus ST"):
        """A project in the database, made the one active at the next start;
        returns its id. The settings must already hold "lastProjectId" (a start
        and stop writes it)."""
        import sqlite3
        database = sqlite3.connect(self.database)
        project = database.execute("insert into projects2 (vehicleId, projectName) values (?, ?)",
                                   (vehicle_id, name)).lastrowid
        database.commit()
        database.close()
        self.checks.check(self.replace_ini_value("lastProjectId", str(project)), "lastProjectId in settings.ini")
        return project

    # ------------------------------------------------------------ start and stop

    def start(self, extra_env=None, wait=True):
        """Starts the program and, with `wait`, waits for its third start-up
        stage and the remote control's port; returns the port."""
        self.mark_log_start()
        env = with_env(self.env, extra_env)
        # The program's standard error is kept: what a sanitizer reports there
        # is shown with the test's own output (see stop()).
        self.stderr_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen([self.executable], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file)
        if not wait:
            return None
        if not self.wait_for_start_up():
            # Whether it ended (and how) or is still on its way says which
            # fault this is; its last words say where it was.
            ended = self.process.poll()
            self.show_last_words()
            self.kill()
            sys.exit("the program did not reach its third start-up stage (%s)"
                     % ("still running" if ended is None else "ended with status %s" % ended))
        ports = re.findall(r"Remote control server listening on port (\d+)", self.start_log())
        if not ports:
            self.kill()
            sys.exit("the remote control does not listen")
        self.port = int(ports[-1])
        return self.port

    def wait_for_start_up(self):
        """Whether the program reached its third start-up stage. The limit
        starts again at each step of the start-up it logs: a slowed program
        that loads a large setup (50,000 CAN inputs took 106 s on a stalled
        machine) is on its way as long as it gets on, one stuck in a step
        still fails. Ends early when the program ends."""
        reached = -1
        while True:
            log = self.start_log()
            if "Start-up stage 3 done" in log:
                return True
            steps = sum(log.count(step) for step in START_UP_STEPS)
            if steps == reached:
                return False
            reached = steps
            wait_for(lambda: self.process.poll() is not None or "Start-up stage 3 done" in self.start_log()
                     or sum(self.start_log().count(step) for step in START_UP_STEPS) != reached, START_UP)
            if self.process.poll() is not None:
                return self.logged("Start-up stage 3 done")

    def stop(self):
        """SIGTERM, as the operating system ends the program; it must end by itself with status 0."""
        if not self.process:
            return None
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(EVENT * SLOWED)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.checks.check(code == 0, "exit status after SIGTERM: %s" % code)
        self.process = None
        if code != 0:
            self.show_last_words()
        self.show_sanitizer_output()
        return code

    def show_last_words(self, lines=40):
        """Prints the end of the log of this start and of its standard error:
        an abort says why there (a fatal line, a terminate, a glibc check),
        and the checks alone would only tell the status."""
        for name, text in (("log", self.start_log()), ("standard error", self.stderr_text())):
            tail = text.splitlines()[-lines:]
            print("--- last %d lines of the program's %s:" % (len(tail), name))
            print("\n".join(tail))

    def show_sanitizer_output(self):
        """Prints what a sanitizer wrote to the program's standard error (its
        reports and its count of suppressed ones), from its first line on."""
        stderr_file = getattr(self, "stderr_file", None)
        if stderr_file is None:
            return
        self.stderr_file = None
        stderr_file.seek(0)
        text = sanitizer_output(stderr_file.read().decode("utf-8", errors="replace"))
        stderr_file.close()
        if text:
            print(text)

    def kill(self):
        if self.process:
            self.process.kill()
            self.process.wait()
            self.process = None
        self.show_sanitizer_output()

    def start_and_stop(self, extra_env=None):
        self.start(extra_env)
        self.stop()

    # ------------------------------------------------------------ remote control

    def client(self):
        return Client(self.port)

    def admin(self):
        """A client with admin rights (PASSWD with the seeded password's digest)."""
        client = Client(self.port)
        if self.password is not None:
            reply = client.ask(b"PASSWD " + hashlib.sha256(self.password.encode("utf-8")).digest())
            self.checks.check(reply == b"PASSWD OK", "PASSWD: %r" % reply)
        return client

    def close_boxes(self, operator, title="Error", due=None):
        """The operator answers the boxes titled `title` as they come. With
        `due`, the number of boxes the program has said it shows, they are
        answered until that many have been and then whatever is still shown;
        without, until none has come for three seconds."""
        if due is None:
            while wait_for(lambda: operator.shown(title), 3):
                operator.press("Return")
                wait_for(lambda: not operator.shown(title), 10)
            return
        answered = 0
        while answered < due and wait_for(lambda: operator.shown(title)):
            operator.press("Return")
            answered += 1
            wait_for(lambda: not operator.shown(title), 10)
        self.checks.check(answered == due, "%d of %d boxes titled %r came" % (answered, due, title))
        while operator.shown(title):
            operator.press("Return")
            wait_for(lambda: not operator.shown(title), 10)

    def recovery_boxes(self):
        """The boxes the start's look for interrupted runs tells in (its log
        line says what it found: one box for them all), once it has looked."""
        found = re.search(r"Interrupted runs looked for: (\d+) recovered, \d+ not recovered, (\d+) told",
                          self.start_log())
        return 1 if found and (int(found.group(1)) or int(found.group(2))) else 0

    # ------------------------------------------------------------ runs

    def admin_on_run_tab(self, project):
        """Once `project` is active: an admin client on the run tab."""
        self.checks.check(self.wait_for_log("Active project %d" % project), "project active at start")
        admin = self.admin()
        self.checks.check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        return admin

    def start_run(self, admin, started="Run START"):
        """START over the remote control and the log line `started`; returns
        the run files there were before, for stop_run()."""
        before = self.run_files()
        self.checks.check(admin.ask(b"START-STOP") == b"OK", "START")
        self.checks.check(self.wait_for_log(started), started)
        return before

    def stop_run(self, admin, before, ending=".h5", export_timeout=120):
        """STOP and the end of its CSV export; returns the one new run file
        ending in `ending`, or None."""
        self.checks.check(admin.ask(b"START-STOP") == b"OK", "STOP")
        self.checks.check(self.wait_for_log("Run data exported to CSV", export_timeout), "the run was exported")
        new = sorted(f for f in self.run_files() - before if f.endswith(ending))
        self.checks.check(len(new) == 1, "one new %s file: %s" % (ending, new))
        return new[0] if new else None

    def record_pull(self, admin, keys, pulling, ending, seconds=150, export_timeout=180, polled=None):
        """A run over a pull: START, the CHANNEL `keys` polled as one batch
        until the wheel power ("dyno_onWheelsPower", one of `keys`) has gone
        above `pulling` W and back below zero, STOP. Returns the polled
        samples ({key: value}) and the one new run file ending in `ending`
        (or None). `polled`, when given, is called with the samples so far
        after each poll."""
        batch = b"".join(b"CHANNEL " + key.encode() + b"\n" for key in keys)
        samples = []
        before = self.start_run(admin)
        started = time.monotonic()
        pulled_at = None
        ended = False
        while time.monotonic() - started < seconds * SLOWED:
            admin.sock.sendall(batch)
            words = [admin.line().decode("ascii").split(" ") for _ in keys]
            if not all(len(w) == 3 and w[1] == k for w, k in zip(words, keys)):
                self.checks.check(False, "CHANNEL replies %s" % words)
                break
            sample = dict(zip(keys, (float(w[2]) for w in words)))
            samples.append(sample)
            if polled:
                polled(samples)
            if sample["dyno_onWheelsPower"] > pulling:
                pulled_at = pulled_at or time.monotonic()
            elif pulled_at is not None and sample["dyno_onWheelsPower"] < 0:
                ended = True
                break
            # The simulated plant keeps the clock's pace however slowly the
            # program runs: its pull is over within PULL_ENDS_S of its
            # start, and a run on past it records the scenario's next cycles.
            if pulled_at is not None and time.monotonic() - pulled_at > PULL_ENDS_S:
                break
            time.sleep(0.02)
        run_file = self.stop_run(admin, before, ending, export_timeout)
        pulled = pulled_at is not None
        if not pulled or not ended:
            # The live power is unknown after the board's words were lost to
            # a held-up link, and stays so while the filters settle: a link
            # held up again and again shows no pull at all, or not its end.
            held = [int(ms) for ms in re.findall(r"high SPI loop delay:\s+(\d+) ms", self.start_log())
                    if int(ms) >= 300]
            if len(held) >= 10:
                self.checks.not_judged("%s shown live in %d s; the link was held up %d times for 300 ms or more"
                                       % ("no pull" if not pulled else "the pull's end not", seconds * SLOWED,
                                          len(held)))
        self.checks.check(pulled, "a pull at full throttle was recorded")
        self.checks.check(not pulled or ended, "the pull's end (the power below zero) within %d s" % PULL_ENDS_S)
        return samples, run_file

    # ------------------------------------------------------------ run files

    def run_files(self):
        return set(os.listdir(self.runs)) if os.path.isdir(self.runs) else set()

    def start_recording(self, admin):
        """START over `admin` until the run records; the path of its one new
        run file, or None (told)."""
        before = self.run_files()
        self.checks.check(admin.ask(b"START-STOP") == b"OK", "START")
        self.checks.check(self.wait_for_log("Run thread: run synchronised"), "the run records")
        new = sorted(name for name in self.run_files() - before if name.endswith(".h5"))
        if not self.checks.check(len(new) == 1, "one new run file: %r" % new):
            return None
        return os.path.join(self.runs, new[0])

    def kill_during_stop(self, admin, moment, recorded):
        """Starts a run over `admin`, waits until its file holds `recorded`
        seconds of analog records, sends STOP and kills the program `moment`
        seconds later. Returns the run file's name and the records it held
        before STOP, or None when no one new run file came."""
        path = self.start_recording(admin)
        if not path:
            self.kill()
            return None
        new = [os.path.basename(path)]
        self.checks.check(wait_for(lambda: self.readable(path, lambda f: stored_records(f["frames/ain"]))
                                   >= 500 * recorded), "the file holds %.1f s of records" % recorded)
        held = self.readable(path, lambda f: stored_records(f["frames/ain"]))
        admin.sock.sendall(b"START-STOP\n")
        time.sleep(moment)
        self.kill()
        admin.close()
        print("killed %.3f s after STOP: %s (%d records before)" % (moment, new[0], held), flush=True)
        return new[0], held

    @staticmethod
    def readable(path, read, timeout=EVENT):
        """read(h5py file) on a run file the program may be writing. A read that
        meets a flush half done raises; it is tried again until `timeout`."""
        import h5py
        end = time.monotonic() + timeout * SLOWED
        while True:
            try:
                with h5py.File(path, "r") as f:
                    return read(f)
            except (OSError, KeyError, RuntimeError):
                if time.monotonic() > end:
                    raise
                time.sleep(0.2)

    # ------------------------------------------------------------ pictures

    @staticmethod
    def screenshot(path):
        """The whole X display (the program runs under xvfb-run) as PNG."""
        subprocess.run(["import", "-window", "root", path], check=True)
