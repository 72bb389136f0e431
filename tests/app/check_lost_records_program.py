"""The notice of records lost on a stalled controller link, through the real
program on the simulated dyno (run under Xvfb; boxes stay on the screen for a
while before the dialog answerer takes them).

Two runs are recorded with the remote control's START-STOP and analysed with
its ANALYZE command, as an operator's "ANALYZE LAST RUN":
- during the first, the whole program stands still for 1.5 s (SIGSTOP, then
  SIGCONT), as a board under load stalls; the simulated controller keeps the
  last 200 ms of a stall, as a full transmit buffer does, and drops the rest.
  The operator gets a box naming the run and about 1.3 s of lost records;
- then three ordinary runs of six seconds, the last held up for 0.1 s just
  before its stop (SIGSTOP, as a busy machine holds it up): no box and no gap logged for a run
  during which the controller link never stood still for more than 150 ms
  (the program logs each longer "high SPI loop delay"; the simulated
  controller keeps the last 200 ms of a stall and drops only what came
  before). A run's last records come late as often as not on a busy machine,
  with nothing after them to show whether they were held or came after lost
  ones: that is no loss.
The last run's verdict is read up to the program's handling of SIGTERM,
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


STOOD = "high SPI loop delay"


def record(admin, stall, seconds=4.0, late_end=0.0):
    """One run of about `seconds`, analysed; its name, the log offset from
    which its analysis is logged and whether the simulated controller said
    the link stood still for long enough to lose records while it recorded."""
    # ANALYZE shows the ANALYZE tab; START-STOP is taken on the RUN tab.
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    mark = len(program.log_text())
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "START: %r" % reply)
    check(wait_for(lambda: "Run thread: run synchronised" in since(mark)), "run started")
    time.sleep(seconds / 2)
    if stall:
        program.process.send_signal(signal.SIGSTOP)
        time.sleep(STALL)
        program.process.send_signal(signal.SIGCONT)
    time.sleep(seconds / 2)
    if late_end:
        # The machine holds the program up just before the stop: the last
        # records come late, and none after them.
        program.process.send_signal(signal.SIGSTOP)
        time.sleep(late_end)
        program.process.send_signal(signal.SIGCONT)
    reply = admin.ask(b"START-STOP")
    check(reply == b"OK", "STOP: %r" % reply)
    check(wait_for(lambda: "Run STOP" in since(mark)), "run stopped")
    overflowed = STOOD in since(mark)
    new = sorted(program.run_files() - before)
    check(len(new) == 1, "one new run file: %s" % new)
    name = os.path.splitext(new[0])[0] if new else "?"
    mark = len(program.log_text())
    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
    return name, mark, overflowed


def analysed(mark):
    """Whether the analysis of a run is over: the loss-model step of its
    calculation has passed (the run has no coast-down, so with automatic
    acceptance it is calculated without a model, unasked; a box would be
    answered), and a box of records lost, if any, answered."""
    text = since(mark)
    if not ("Loss model: no coast-down found in" in text
            or "Dialog answered automatically: Loss Model Calculator" in text):
        return False
    return "ms of records lost before" not in text or "Dialog answered automatically: Info - Run" in text


def notices(text, name):
    return re.findall(r"Dialog shown, answered in \d+ ms: [^\n]* - Run %s: (\d+) ms of records were lost"
                      % re.escape(name), text)


program.start()
try:
    admin = program.admin()

    # A stalled run: the box is on the screen, with the run and the time lost.
    name, mark, overflowed = record(admin, stall=True)
    # What tells the ordinary runs apart below: the program logs how long
    # the link stood still.
    check(overflowed, "the stalled run's link stood still: %s" % STOOD)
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

    # Ordinary runs. The analysis of each is over before the next starts;
    # the last one's up to SIGTERM.
    ordinary = []
    for late_end in (0.0, 0.0, 0.1):
        clean, mark, overflowed = record(admin, stall=False, seconds=6.0, late_end=late_end)
        check(wait_for(lambda: analysed(mark)), "run %s loaded" % clean)
        ordinary.append((clean, mark, overflowed, since(mark)))
    admin.sock.close()
finally:
    program.stop()

verdicts = []
for clean, mark, overflowed, analysis in ordinary:
    if clean == ordinary[-1][0]:
        analysis = since(mark)
        analysis = analysis[:analysis.find("Unix signal 15 received")]
    gaps = len(re.findall(r"ms of records lost before", analysis))
    told = notices(analysis, clean)
    if overflowed:
        # The loaded machine stalled the link by itself: told once if found.
        verdicts.append("%s: the link stood still, %d gaps" % (clean, gaps))
        check(len(told) == (1 if gaps else 0), "run %s: %d gaps logged, %d boxes" % (clean, gaps, len(told)))
    else:
        verdicts.append("%s: the link never stood still, %d gaps, %d boxes" % (clean, gaps, len(told)))
        check(not gaps and not told, "run %s lost nothing, yet %d gaps logged and a box says: %s"
              % (clean, gaps, told))
if checks.failures:
    print("\n".join(line for line in program.log_text()[program.log_start:].splitlines()
                    if re.search(r"lost before|buffer full|SPI|loop delay|Run START|Run STOP|Dialog", line)))
checks.finish("lost-records notice: %d ms told for the stalled run; %s" % (lost_ms, "; ".join(verdicts)))
