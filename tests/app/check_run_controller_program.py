"""Nothing acts on a run in the wrong state: the real program on the simulated
dyno, on a small tmpfs home (little free space, so the low-space notice comes
at start-up and after every stop), under Xvfb with nobody answering its boxes
but an operator pressing keys (the X test extension) when the check says so.

- Start-up: the low-space notice is open, a remote START starts a run, the
  operator presses Return: the Disk Cleanup Tool does not open over the run
  (its file has no row yet and would be listed as an orphan). The same after
  a STOP: the notice, a START, Return: no tool.
- STOP with the automatic CSV export whose file name a folder takes: STOP
  ends first (its row stored, "Run STOP" logged, START possible); the export's
  failure is told afterwards and names the file and the reason.
- Auto ANALYZE LAST RUN on (as the check box stores it: 2): the loss-model
  calculator of the stopped run's analysis asks; ANALYZE is answered at once
  and a CHANNEL line on the same connection is served; a START while the
  calculator asks runs, Escape closes the calculator, and the analysis does
  not take the screen during the run (a remote STOP is taken on the RUN tab).
  After the stop the analysis shows its run; an analysis asked for is not lost.
- ANALYZE of a run whose file cannot be read is refused with the reason.
- A START refused with 4 MiB free shows why, and no "Recording stopped ...
  press STOP" for a run that does not exist."""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402
import x_operator  # noqa: E402

SKIP = 77
if os.geteuid() != 0:
    print("SKIP: mounting the small file system needs root")
    sys.exit(SKIP)
if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator presses keys on the X display")

mount = tempfile.mkdtemp()
if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", mount]).returncode != 0:
    print("SKIP: a tmpfs cannot be mounted here (no mount rights in this container)")
    sys.exit(SKIP)

LOW_SPACE = "Info"                     # the title of the low-space notice
TOOL = "Disk Cleanup Tool"
CALCULATOR = "Loss Model Calculator"
ERROR = "Error"


def main():
    program = zembo_program.Program(sys.argv[1], home=mount, env={"QT_QPA_PLATFORM": "xcb"})
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    checks = program.checks
    check = checks.check
    operator = x_operator.Operator()
    program.seed_settled_board(zembo_program.password_for_one_word("run controller"))

    # A first start writes the settings and the database; its notice and tool
    # are answered (Escape closes each) so that it ends as an operator ends it.
    program.start()
    program.stop()
    program.add_active_project()
    # The automatic CSV export on, and the loss-model calculator asks on a
    # run's load (each check box as the program stores it: 0 or 2).
    program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                     ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "2",
                     ("UserSetting", "checkBox_automaticallyAcceptLossModel"): "0"})

    def log():
        return program.log_text()[program.log_start:]

    def count(text):
        return log().count(text)

    def shown(title):
        return operator.shown(title)

    def close(title, key="Escape"):
        """The operator closes the window `title` (shown now) with `key`."""
        check(wait_for(lambda: shown(title)), "%s is shown: %s" % (title, operator.window_titles()))
        # A run started under it raises the RUN tab over it: the operator
        # points at the window before the key.
        operator.focus(title)
        operator.press(key)
        return wait_for(lambda: not shown(title))

    def press_on_shown(titles, key):
        """The operator presses `key` on the first of `titles` shown and waits
        until that window is gone: the next one of them often opens as it
        closes (the notice's Return opens the tool), so waiting until none is
        shown waited out the whole time."""
        title = next((t for t in titles if shown(t)), None)
        if title is None:
            return
        operator.focus(title)
        operator.press(key)
        wait_for(lambda: not shown(title), 5)

    def runs_rows():
        database = sqlite3.connect(program.database)
        try:
            return [row[0] for row in database.execute("select filename from runs2 order by id")]
        finally:
            database.close()

    # ------------------------------------------------ 1. no clean-up tool over a run
    program.start()
    admin = program.admin()
    check(wait_for(lambda: shown(LOW_SPACE)), "the low-space notice at start-up: %s" % operator.window_titles())
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START under the start-up notice: %r" % reply)
    live = None
    check(wait_for(lambda: count("Run START") == 1), "run 1 started")
    operator.press("Return")
    check(wait_for(lambda: not shown(LOW_SPACE)), "the notice is closed")
    # Either the tool opens over the run, or the program says it did not.
    check(wait_for(lambda: shown(TOOL) or "Disk Cleanup Tool not opened" in log()),
          "the tool is opened or held back")
    check(not shown(TOOL), "start-up: the Disk Cleanup Tool does not open over the running run")
    if shown(TOOL):
        close(TOOL)
    files = sorted(f for f in program.run_files() if f.endswith(".h5"))
    live = files[-1] if files else None
    time.sleep(1.0)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP 1: %r" % reply)
    check(wait_for(lambda: count("Run STOP") == 1), "run 1 stopped")
    check(live is not None and os.path.exists(os.path.join(program.runs, live)), "run 1's file is kept")
    check(any(row.endswith(live or "?") for row in runs_rows()), "run 1 has its row")

    # After STOP: the notice, a START, Return: no tool over run 2.
    check(wait_for(lambda: shown(LOW_SPACE)), "the low-space notice after STOP: %s" % operator.window_titles())
    before = count("Disk Cleanup Tool not opened")
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START under the notice after STOP: %r" % reply)
    check(wait_for(lambda: count("Run START") == 2), "run 2 started")
    operator.press("Return")
    check(wait_for(lambda: shown(TOOL) or count("Disk Cleanup Tool not opened") > before),
          "the tool is opened or held back after STOP")
    check(not shown(TOOL), "after STOP: the Disk Cleanup Tool does not open over the running run")
    if shown(TOOL):
        close(TOOL)

    # ------------------------------------------------ 3. no window inside STOP (the CSV export)
    files = sorted(f for f in program.run_files() if f.endswith(".h5"))
    live = files[-1]
    csv_folder = os.path.join(program.runs, live[:-3] + ".csv")
    os.mkdir(csv_folder)
    time.sleep(1.0)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP 2: %r" % reply)
    check(wait_for(lambda: count("Run STOP") == 2 or "showError: \"Can't open file for writing" in log()),
          "STOP 2 ends or its export says why")
    check(count("Run STOP") == 2, "STOP 2 ends although its export cannot write")
    check(any(row.endswith(live) for row in runs_rows()), "run 2 has its row")
    told = wait_for(lambda: "Can't open file for writing" in log())
    check(told, "the export's failure is told")
    text = log()
    if told:
        check(text.index("Run STOP", text.index("Run START")) < text.index("Can't open file for writing"),
              "the export's failure is told after STOP")
        line = next(line for line in text.splitlines() if "Can't open file for writing" in line)
        check(live[:-3] + ".csv" in line and "directory" in line.lower(),
              "the box names the file and the reason: %s" % line)
    # The told box and the low-space notice: the operator closes what is shown.
    # The clean-up tool opens when the notice closes, the last of what follows
    # a stop: once it is up nothing else is to come.
    for _ in range(3):
        if not wait_for(lambda: shown(ERROR) or shown(LOW_SPACE) or shown(TOOL), 5):
            break
        if not (shown(ERROR) or shown(LOW_SPACE)):
            break
        press_on_shown((ERROR, LOW_SPACE), "Return")
    if wait_for(lambda: shown(TOOL), 5):
        close(TOOL)
    os.rmdir(csv_folder)
    program.stop()

    # ------------------------------------------------ 5 and 4. ANALYZE answered at once; the analysis waits for the run
    def dismiss_after_stop(rounds=3):
        """The operator closes what follows a stop: the low-space notice, the tool, a told box.
        The storage check comes last: its notice, then the clean-up tool, or a
        line saying why the tool was held back. Once the tool is closed, or
        held back, nothing more is to come."""
        held_back = count("Disk Cleanup Tool not opened")
        for _ in range(rounds):
            if not wait_for(lambda: shown(LOW_SPACE) or shown(ERROR) or shown(TOOL)
                            or count("Disk Cleanup Tool not opened") > held_back, 3):
                continue
            last = not (shown(LOW_SPACE) or shown(ERROR)) and (
                shown(TOOL) or count("Disk Cleanup Tool not opened") > held_back)
            press_on_shown((LOW_SPACE, ERROR, TOOL), "Escape")
            if last:
                return

    def record(admin, seconds, what):
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN before %s" % what)
        marks = log().count("Run thread: run synchronised")
        reply = admin.ask(b"START-STOP")
        check(reply == b"OK", "START %s: %r" % (what, reply))
        check(wait_for(lambda: log().count("Run thread: run synchronised") > marks), "%s records" % what)
        time.sleep(seconds)

    program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0"})
    program.start()
    admin = program.admin()
    dismiss_after_stop(2)
    # A run for the calculator to ask about: two seconds of records are
    # enough for it to ask.
    record(admin, 2.0, "run 3")
    check(admin.ask(b"START-STOP") == b"OK", "STOP run 3")
    check(wait_for(lambda: count("Run STOP") == 1), "run 3 stopped")
    dismiss_after_stop()
    # The answer says the analysis was taken, at once; the analysis follows
    # and its calculator asks. A CHANNEL line on the same connection is served.
    admin.sock.sendall(b"ANALYZE\nCHANNEL dyno_speed\n")
    try:
        reply = admin.line(timeout=90 * zembo_program.SLOWED)
    except OSError as e:
        reply = repr(e).encode()
    check(reply == b"OK", "ANALYZE is answered before its analysis asks: %r" % reply)
    try:
        reply = admin.line(timeout=90 * zembo_program.SLOWED)
    except OSError as e:
        reply = repr(e).encode()
    check(reply.startswith(b"CHANNEL dyno_speed"), "CHANNEL on the same connection: %r" % reply)
    check(wait_for(lambda: shown(CALCULATOR)), "the analysis of run 3 asks its calculator: %s"
          % operator.window_titles())
    # A START while the calculator asks: the run starts on the RUN tab; the
    # analysis of run 3 then ends without taking the screen.
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START run 4 while the calculator asks: %r" % reply)
    check(wait_for(lambda: count("Run START") == 2), "run 4 started")
    close(CALCULATOR)
    check(wait_for(lambda: count("Run analysed:") == 1), "run 3 is analysed")
    time.sleep(1.0)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP run 4 on the RUN tab (run 3's analysis did not take the screen): %r" % reply)
    check(wait_for(lambda: count("Run STOP") == 2), "run 4 stopped")
    dismiss_after_stop()

    # ANALYZE of a run whose file cannot be read: refused, with the file named.
    files = sorted(f for f in program.run_files() if f.endswith(".h5"))
    with open(os.path.join(program.runs, files[-1]), "r+b") as f:
        f.write(b"\0" * 4096)
    reply = admin.ask(b"ANALYZE")
    check(reply.startswith(b"ERROR") and files[-1].encode() in reply,
          "ANALYZE of an unreadable run file is refused and names it: %r" % reply)
    program.stop()

    # Auto ANALYZE LAST RUN on (as the check box stores it): a START right
    # after a STOP does not lose the analysis of the stopped run.
    program.set_ini({("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "2"})
    program.start()
    admin = program.admin()
    dismiss_after_stop(2)
    record(admin, 2.0, "run 5")
    admin.sock.sendall(b"START-STOP\nTAB RUN\nSTART-STOP\n")
    replies = [admin.line(), admin.line(), admin.line()]
    check(replies[0] == b"OK", "STOP run 5: %r" % replies[0])
    check(replies[2] == b"OK", "START run 6 right after: %r" % replies[2])
    check(wait_for(lambda: count("Run START") == 2), "run 6 started")
    if wait_for(lambda: shown(CALCULATOR), 10):
        close(CALCULATOR)
    time.sleep(1.0)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP run 6 on the RUN tab: %r" % reply)
    check(wait_for(lambda: count("Run STOP") == 2), "run 6 stopped")
    # Each of the two analyses may ask its calculator; once both have ended
    # none is left to ask.
    for _ in range(2):
        if not wait_for(lambda: shown(CALCULATOR) or count("Run analysed:") >= 2):
            break
        if shown(CALCULATOR):
            close(CALCULATOR)
    check(wait_for(lambda: count("Run analysed:") == 2), "runs 5 and 6 are both analysed: %d"
          % count("Run analysed:"))
    dismiss_after_stop()
    program.stop()

    # ------------------------------------------------ 8. no untrue box at a refused START
    program.start()
    admin = program.admin()
    dismiss_after_stop(2)
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    filler = os.path.join(mount, "filler")
    zembo_program.fill_up(filler)
    info = os.statvfs(mount)
    with open(filler, "r+b") as f:
        f.truncate(os.path.getsize(filler) - (4 << 20) + info.f_bavail * info.f_frsize)
    reply = admin.ask(b"START-STOP")
    check(reply.startswith(b"ERROR") and b"space" in reply.lower(), "START with 4 MiB free is refused: %r" % reply)
    # The writer's boxes come in the order it gives them: an untrue one would
    # come before the true one.
    check(wait_for(lambda: "showError: \"The run file" in log()), "the operator is told why: %s"
          % [line for line in log().splitlines() if "showError" in line])
    check("Recording stopped" not in log(), "no 'Recording stopped ... press STOP' for a run that does not exist")
    os.remove(filler)
    program.stop()
    checks.finish("the run controller: no tool over a run, no window inside STOP, the analysis waits, "
                  "remote answers at once, no untrue box")


try:
    main()
finally:
    subprocess.run(["umount", "-l", mount])
