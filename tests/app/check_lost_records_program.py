"""The notice of records lost on an overloaded controller link, through the
real program on the simulated dyno (run under Xvfb; boxes stay on the screen
for a while before the dialog answerer takes them).

Runs are recorded with the remote control's START-STOP; neither the stop's
automatic analysis nor (at first) its CSV export follows them. A run that
lost records is told so once, after its STOP, unasked; its analysis
afterwards (the remote control's ANALYZE, as an operator's "ANALYZE LAST
RUN") tells it no second time. One overload of the controller's buffer is
one "SPI overloaded" box during the run.
- the first run loses 60 ms in one piece (the simulated controller's clean
  drop, with its full-buffer flag on every exchange of the stretch);
- during the second, the whole program stands still for 1.5 s (SIGSTOP, then
  SIGCONT), as a board under load stalls; the simulated controller keeps the
  last 200 ms of a stall, as a full transmit buffer does, and drops the rest:
  about 1.3 s of lost records are told;
- then three ordinary runs of six seconds, the last held up for 0.1 s just
  before its stop (SIGSTOP, as a busy machine holds it up): no box and no gap
  logged for a run during which the controller link never stood still for
  more than 150 ms (the program logs each longer "high SPI loop delay"; the
  simulated controller keeps the last 200 ms of a stall and drops only what
  came before). A run's last records come late as often as not on a busy
  machine, with nothing after them to show whether they were held or came
  after lost ones: that is no loss.
Then the program starts again with the CSV export after each stop: its
first run loses 60 ms in one piece again, told once with the export; an
ordinary run after it is told nothing.
"""
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

STALL = 1.5          # s the program stands still
KEPT = 0.2           # s of a stall the simulated controller still delivers
DROP_MS = 60         # the clean drop of each start's first run
SHOWN_MS = 2000      # how long each box stays on the screen
OVERLOADED = "SPI overloaded (MCU->RPI)"

program = zembo_program.Program(sys.argv[1], scenario=sys.argv[2],
                                env={"ZEMBO_ANSWER_DIALOGS_AFTER_MS": str(SHOWN_MS),
                                     "ZEMBO_SIM_CONTROLLER": "dropAfterSync=2000,dropFor=%d" % DROP_MS})
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("lost records"))
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0"})
program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")
program.replace_ini_value("windowFullscreen", "1")


def since(mark, to=None):
    return program.log_text()[mark:to]


STOOD = "high SPI loop delay"
LOOKED_FOR = "Records lost looked for after the stop: "
EXPORTED = "Run data exported to CSV:"


def notices(text, name):
    return re.findall(r"Dialog shown, answered in \d+ ms: [^\n]* - Run %s: (\d+) ms of records were lost"
                      % re.escape(name), text)


def overload_boxes(text):
    return len(re.findall(r"Dialog shown, answered in \d+ ms: [^\n]*%s" % re.escape(OVERLOADED), text))


class Run:
    """One recorded run: its name, and the log offsets of its start, its
    stop and the end of what followed the stop."""

    def __init__(self, admin, stall=False, seconds=4.0, late_end=0.0, follow_up=LOOKED_FOR, lost=False):
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        before = program.run_files()
        self.start = len(program.log_text())
        reply = admin.ask(b"START-STOP")
        check(reply == b"OK", "START: %r" % reply)
        check(wait_for(lambda: "Run thread: run synchronised" in since(self.start)), "run started")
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
        self.stop = len(program.log_text())
        reply = admin.ask(b"START-STOP")
        check(reply == b"OK", "STOP: %r" % reply)
        check(wait_for(lambda: "Run STOP" in since(self.stop)), "run stopped")
        new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
        check(len(new) == 1, "one new run file: %s" % new)
        self.name = os.path.splitext(new[0])[0] if new else "?"
        # What follows the stop, and the notice it has to give, answered.
        # The follow-up logs its line before it shows the notice: a run
        # that lost records (`lost`) waits for the notice itself, or the
        # notice would fall after what is read as the stop's and into what
        # is read as the analysis's.
        check(wait_for(lambda: follow_up in since(self.stop)), "%s: %s" % (self.name, follow_up))
        answered = "Dialog answered automatically: Info - Run %s" % self.name
        if lost:
            wait_for(lambda: answered in since(self.stop))
        else:
            wait_for(lambda: not notices(since(self.stop), self.name) or answered in since(self.stop))
        self.followed = len(program.log_text())
        self.overflowed = STOOD in since(self.start, self.stop)

    def told_at_stop(self):
        return notices(since(self.stop, self.followed), self.name)

    def overloads(self):
        return overload_boxes(since(self.start, self.followed))


def analyse(admin, run):
    """ANALYZE the run; the notices of it the analysis gave."""
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    mark = len(program.log_text())
    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
    check(wait_for(lambda: "Analysis shown: " in since(mark)), "run %s analysed" % run.name)
    return notices(since(mark), run.name)


def told_once(run, analysed, lost_at_least_ms, overloads=1):
    told = run.told_at_stop()
    check(len(told) == 1, "run %s: told once after its STOP, unasked: %s" % (run.name, told))
    lost_ms = int(told[0]) if told else 0
    # At least what the controller dropped; more only where the loaded
    # machine stalled again.
    check(lost_ms >= lost_at_least_ms, "run %s: %d ms lost told, %.0f ms dropped"
          % (run.name, lost_ms, lost_at_least_ms))
    check(not analysed, "run %s: its analysis tells it again: %s" % (run.name, analysed))
    check(run.overloads() in overloads if isinstance(overloads, range) else run.overloads() == overloads,
          "run %s: %d \"%s\" boxes for one overload" % (run.name, run.overloads(), OVERLOADED))
    return lost_ms


def ordinary(run):
    told = notices(since(run.stop), run.name)
    gaps = len(re.findall(r"ms of records lost before", since(run.stop, run.followed)))
    if run.overflowed:
        # The loaded machine stalled the link by itself: told once if found.
        check(len(told) == (1 if gaps else 0), "run %s: %d gaps logged, %d boxes" % (run.name, gaps, len(told)))
        return "%s: the link stood still, %d gaps" % (run.name, gaps)
    check(not gaps and not told, "run %s lost nothing, yet %d gaps logged and a box says: %s"
          % (run.name, gaps, told))
    check(run.overloads() == 0, "run %s lost nothing, yet %d \"%s\" boxes" % (run.name, run.overloads(), OVERLOADED))
    return "%s: the link never stood still, %d gaps, %d boxes" % (run.name, gaps, len(told))


verdicts = []
program.start()
try:
    admin = program.admin()
    dropped = Run(admin, lost=True)
    check("Simulated loss of %d ms" % DROP_MS in since(dropped.start), "the loss was scripted")
    told = [told_once(dropped, analyse(admin, dropped), DROP_MS * 0.8)]

    stalled = Run(admin, stall=True, lost=True)
    # What tells the ordinary runs apart below: the program logs how long
    # the link stood still.
    check(stalled.overflowed, "the stalled run's link stood still: %s" % STOOD)
    # The simulated controller stalled with the program keeps what it can
    # and drops the rest without its flag.
    told.append(told_once(stalled, analyse(admin, stalled), (STALL - KEPT) * 1000 * 0.8, overloads=range(2)))

    for late_end in (0.0, 0.0, 0.1):
        verdicts.append(ordinary(Run(admin, seconds=6.0, late_end=late_end)))
    admin.sock.close()
finally:
    program.stop()

# Exported after each stop: the export tells it.
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                 ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.1"})
program.start()
try:
    admin = program.admin()
    exported = Run(admin, follow_up=EXPORTED, lost=True)
    check(LOOKED_FOR not in since(exported.stop), "the export alone tells the records lost")
    told.append(told_once(exported, analyse(admin, exported), DROP_MS * 0.8))
    verdicts.append(ordinary(Run(admin, seconds=6.0, follow_up=EXPORTED)))
    admin.sock.close()
finally:
    program.stop()

if checks.failures:
    print("\n".join(line for line in program.log_text().splitlines()
                    if re.search(r"lost before|buffer full flag|SPI|loop delay|Run START|Run STOP|Dialog|looked for",
                                 line)))
checks.finish("lost-records notice after STOP: %s ms told; %s" % (", ".join(map(str, told)), "; ".join(verdicts)))
