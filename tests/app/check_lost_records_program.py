"""The notice of records lost on a stalled controller link, through the real
program on the simulated dyno (run under Xvfb; boxes stay on the screen for a
while before the dialog answerer takes them).

Two runs are recorded with the remote control's START-STOP and analysed with
its ANALYZE command, as an operator's "ANALYZE LAST RUN":
- during the first, the whole program stands still for 1.5 s (SIGSTOP, then
  SIGCONT), as a board under load stalls; the simulated controller keeps the
  last 200 ms of a stall, as a full transmit buffer does, and drops the rest.
  The operator gets a box naming the run and about 1.3 s of lost records;
- the second runs undisturbed: no box, unless the machine stalled the program
  by itself, which the recalculation's own log of the gaps then shows.
The second run's verdict is read up to the program's handling of SIGTERM,
which the window handles only after the analysis has returned.

With ZEMBO_SHOT_DIR set, the screen with the box is saved there
(lost_records_notice.png)."""
import os
import re
import signal
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

STALL = 1.5          # s the program stands still
KEPT = 0.2           # s of a stall the simulated controller still delivers
SHOWN_MS = 2000      # how long each box stays on the screen

program = zembo_program.Program(sys.argv[1], scenario=sys.argv[2],
                                env={"ZEMBO_ANSWER_DIALOGS_AFTER_MS": str(SHOWN_MS)})
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("lost records"))
program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
program.replace_ini_value("lastProjectId", str(project))
program.replace_ini_value("windowFullscreen", "1")


def since(mark):
    return program.log_text()[mark:]


def record(admin, stall):
    """One run of about five seconds, analysed; its name and the log offset
    from which its analysis is logged."""
    # ANALYZE shows the ANALYZE tab; START-STOP is taken on the RUN tab.
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    mark = len(program.log_text())
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START: %r" % reply)
    check(wait_for(lambda: "Run thread: run synchronised" in since(mark)), "run started")
    time.sleep(2.0)
    if stall:
        program.process.send_signal(signal.SIGSTOP)
        time.sleep(STALL)
        program.process.send_signal(signal.SIGCONT)
    time.sleep(2.0)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP: %r" % reply)
    check(wait_for(lambda: "Run STOP" in since(mark)), "run stopped")
    new = sorted(program.run_files() - before)
    check(len(new) == 1, "one new run file: %s" % new)
    name = os.path.splitext(new[0])[0] if new else "?"
    mark = len(program.log_text())
    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
    return name, mark


def notices(text, name):
    return re.findall(r"Dialog shown, answered in \d+ ms: [^\n]* - Run %s: (\d+) ms of records were lost"
                      % re.escape(name), text)


program.start()
try:
    admin = program.admin()

    # A stalled run: the box is on the screen, with the run and the time lost.
    name, mark = record(admin, stall=True)
    check(wait_for(lambda: notices(since(mark), name)), "a box tells of the lost records of run %s" % name)
    if os.environ.get("ZEMBO_SHOT_DIR"):
        time.sleep(0.5)
        program.screenshot(os.path.join(os.environ["ZEMBO_SHOT_DIR"], "lost_records_notice.png"))
    shown = notices(since(mark), name)
    lost_ms = int(shown[0]) if shown else 0
    # At least what the controller dropped; more only where the loaded
    # machine stalled again.
    check(lost_ms >= (STALL - KEPT) * 1000 * 0.8, "%d ms lost told, %.0f ms dropped" % (lost_ms, (STALL - KEPT) * 1000))
    check(wait_for(lambda: "Dialog answered automatically: Info - Run %s" % name in since(mark)),
          "the box is answered")

    # An undisturbed run: its analysis is over once the loss-model step of
    # its calculation has passed (the run has no coast-down, so with
    # automatic acceptance it is calculated without a model, unasked; a box
    # would be answered); SIGTERM comes after that.
    clean, mark = record(admin, stall=False)
    check(wait_for(lambda: "Loss model: no coast-down found in" in since(mark)
                   or "Dialog answered automatically: Loss Model Calculator" in since(mark)),
          "run %s loaded" % clean)
    # Records a loaded machine lost in it (a millisecond counts) are told
    # after the analysis has shown the run: the box is waited for.
    if "ms of records lost before" in since(mark):
        wait_for(lambda: "Dialog answered automatically: Info - Run %s" % clean in since(mark))
    admin.sock.close()
finally:
    program.stop()

analysis = since(mark)
analysis = analysis[:analysis.find("Unix signal 15 received")]
gaps = re.findall(r"ms of records lost before", analysis)
told = notices(analysis, clean)
if gaps:
    verdict = "the loaded machine stalled the undisturbed run too (%d gaps logged), and a box told it" % len(gaps)
    check(len(told) == 1, "run %s: %d gaps logged, %d boxes" % (clean, len(gaps), len(told)))
else:
    verdict = "none for the undisturbed one"
    check(not told, "run %s lost nothing, yet a box says: %s" % (clean, told))
    check("records were lost" not in analysis, "no notice for a run that lost nothing")
if checks.failures:
    print("\n".join(line for line in program.log_text()[program.log_start:].splitlines()
                    if "/proc/stat" not in line and "Channel" not in line)[:6000])
checks.finish("lost-records notice: %d ms told for the stalled run, %s" % (lost_ms, verdict))
