"""The run stop of the real program on the simulated dyno, with the automatic
CSV export and "Auto ANALYZE LAST RUN" on and the loss-model fit on run load
without automatic acceptance (so that it asks about the run, which has no
coast-down): the stop ends before the analysis opens a box (each box is
shown for a few seconds, as a person would read it), and a SIGTERM while that
box is open must not start a second stop. The program ends with status 0 after
the stop has finished; there is one run file with its id, project id and
peaks, one row in "runs2", and one CSV file whose engine power is the run's
(not zeros written from vectors a second calculation took away). The stop
never opens the loss-model calculator: nobody may have to answer it there,
and the run file gets no loss model behind the operator's back."""
import csv
import math
import os
import sqlite3
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

RECORD_SECONDS = 8.0
START_SPEED = 8.33  # m/s, the full-throttle scenario's
BOX_SHOWN_MS = 4000
source = os.environ["ZEMBO_SOURCE_DIR"]
program = zembo_program.Program(sys.argv[1],
                                scenario=os.path.join(source, "platform/scenarios/full-throttle.txt"),
                                env={"ZEMBO_ANSWER_DIALOGS_AFTER_MS": str(BOX_SHOWN_MS)})
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("stop secret")
program.seed_settled_board(password)
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                 ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.01",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "2",
                 ("UserSetting", "checkBox_automaticallyAcceptLossModel"): "0"})

program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")

program.start()
path = ""
code = None
try:
    check(wait_for(lambda: program.logged("Active project %d" % project)), "project active at start")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    # The run records a pull: it starts while the car speeds up from its
    # start speed (the repeating scenario's cycle runs from the program's
    # start, which a busy machine draws out past the first pull).
    last = [float("inf")]

    def pulling():
        speed = float(admin.ask(b"CHANNEL roller_1_speed").rsplit(b" ", 1)[-1])
        rising = last[0] < speed
        last[0] = speed
        return rising and START_SPEED * 1.1 < speed < START_SPEED * 3

    check(wait_for(pulling, 150), "a pull under way")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(program.wait_for_log("Run START"), "run started")
    time.sleep(RECORD_SECONDS)
    mark = len(program.log_text())
    check(admin.ask(b"START-STOP") == b"OK", "STOP")

    def since_stop(text):
        return text in program.log_text()[mark:]
    new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
    check(len(new) == 1, "one run file: %s" % new)
    path = os.path.join(program.runs, new[0]) if new else ""
    stem = new[0][:-3] if new else "?"

    # The stop ends before anything opens a box: the analysis of the run
    # follows it, and its box is open when the signal comes.
    check(wait_for(lambda: since_stop("Dialog shown"), 120), "the analysis after the stop shows a box")
    shown = program.log_text()[mark:]
    check("Run STOP" in shown and shown.find("Run STOP") < shown.find("Dialog shown"),
          "the stop ended before the box opened (else the stop waited on it)")
    admin.sock.close()
    time.sleep(0.3)
finally:
    code = program.stop()

log = program.log_text()[program.log_start:]
check(code == 0, "exit status 0 after SIGTERM during the stop: %s" % code)
check(log.count("Run STOP") == 1, "one stop: %d" % log.count("Run STOP"))
check(log.count("Run START") == 1, "one start: %d" % log.count("Run START"))
# The export at the stop asks nobody; loading the run for analysis afterwards may.
exported = log.find("Run data exported to CSV")
calculator = log.find("Loss Model Calculator")
check(exported >= 0 and (calculator < 0 or calculator > exported),
      "the export at the stop opened no loss model calculator (exported at %d, calculator at %d)"
      % (exported, calculator))

files = program.run_files()
check(len([f for f in files if f.endswith(".h5")]) == 1, "one run file after the end: %s" % sorted(files))
csvs = [f for f in files if ".csv" in f]
check(csvs == [stem + ".csv"], "one CSV file under the run's name: %s" % csvs)

run_id = None
# The file's engine power peak: None where it holds no figure (absent, or its
# 0 marked unknown, as for a power never known).
stored_peak = None
info_keys = []
if path:
    with h5py.File(path, "r") as f:
        info = f["runInfo"]
        info_keys = sorted(info)
        check("id" in info and "projectId" in info, "run file has its id and project id: %s" % info_keys)
        if "id" in info:
            run_id = info["id"][0, 0]
        if "projectId" in info:
            check(info["projectId"][0, 0] == project, "project id in the file")
        if "measuredEnginePower" in info and info["measuredEnginePower"].attrs.get("unknown") != 1:
            stored_peak = float(info["measuredEnginePower"][0, 0])
        # The first ambient reading is timed against the writer's run start:
        # within the run, never wrapped below zero. (A busy machine may take
        # the first reading seconds after the start.)
        stamps = f["frames"]["ambient"]["timestamp"][()].tolist()
        length_ms = info["runLength"][0, 0] * 1000.0
        check(stamps and 0 <= stamps[0] <= length_ms and all(s <= length_ms + 1100 for s in stamps)
              and stamps == sorted(stamps), "ambient stamps of the run: %s" % stamps[:5])
        model = f["setup"]["lossModel"][()].reshape(-1).tolist() if "lossModel" in f["setup"] else []
        check(not any(model), "no loss model fitted into the file: %s" % model)

database = sqlite3.connect(program.database)
rows = database.execute("select id, projectId, filename from runs2").fetchall()
database.close()
check(len(rows) == 1, "one runs2 row: %s" % rows)
if rows and run_id is not None:
    check(rows[0][0] == run_id and rows[0][1] == project and rows[0][2] == path, "the row is the run's: %s" % rows)

not_judged = None
if csvs == [stem + ".csv"]:
    with open(os.path.join(program.runs, csvs[0]), newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]
    rows = table[1:]
    check(len(rows) > 100 * (RECORD_SECONDS - 3), "a row per 10 ms of the run: %d" % len(rows))
    check(all(len(r) == len(titles) for r in rows), "every row has every column")
    check(len(set(titles)) == len(titles), "column titles are unique: %s"
          % sorted(t for t in set(titles) if titles.count(t) > 1))
    power = [i for i, t in enumerate(titles) if t.startswith(("Engine uncorr. power", "Engine corr. power"))]
    wheel = [i for i, t in enumerate(titles) if t.startswith("Power on wheels")]
    check(bool(power) and bool(wheel), "engine and wheel power columns: %s" % titles[:60])

    def number(text):
        try:
            return float(text)
        except ValueError:
            return math.nan
    time_column = [i for i, t in enumerate(titles) if t.startswith("Time [")]
    times = ([number(r[time_column[0]]) for r in rows] if time_column
             else [0.01 * i for i in range(len(rows))])
    # Zeros are the fault looked for here. A power unknown after a loss of
    # the board's records (a machine that stalled the program) is what the
    # filters leave until they have settled again: the powers are judged on
    # the rows beyond every loss's reach and the run's first and last
    # filters' reach, and only where no such row is left is nothing judged.
    lost = zembo_program.records_lost(log)
    judged = [k for k, t in enumerate(times) if zembo_program.LOSS_REACH <= t <= times[-1] - zembo_program.LOSS_REACH
              and not zembo_program.within_loss_reach(t, lost)]

    def peak(column):
        values = [number(rows[k][column]) for k in judged]
        values = [v for v in values if math.isfinite(v)]
        return max(values) if values else 0.0
    never_known = all(not math.isfinite(number(r[c])) for c in power for r in rows)
    if judged:
        print("judged on %d of %d rows, beyond the reach of %d losses" % (len(judged), len(rows), len(lost)))
        for column in power + wheel:
            check(peak(column) > 1.0, "%s is not zero throughout the %d rows beyond the losses' reach: peak %s"
                  % (titles[column], len(judged), peak(column)))
        check(stored_peak is not None and stored_peak > 1.0,
              "the run file's engine power peak: %s (run info: %s)" % (stored_peak, info_keys))
    else:
        if never_known:
            # A power never known has no peak: a number there would be a false figure.
            check(stored_peak is None, "the run file holds no engine power peak for a power never known: %s"
                  % stored_peak)
        not_judged = "every row within %.1f s of a loss of the board's records: %s" % (
            zembo_program.LOSS_REACH, ", ".join(repr(loss) for loss in lost))
elif path:
    check(stored_peak is not None and stored_peak > 1.0,
          "the run file's engine power peak: %s (run info: %s)" % (stored_peak, info_keys))

if not_judged:
    checks.not_judged(not_judged)
checks.finish("STOP with a CSV export, a signal while the analysis after it asks: one run, one file, exit 0")
