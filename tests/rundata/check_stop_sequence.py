"""The run stop of the real program on the simulated dyno, with the automatic
CSV export on and the loss-model fit on run load at its default: a remote
"START-STOP" and a SIGTERM that arrive while the stop's export is still
writing must not start a second stop. The program ends with status 0 after
the stop has finished; there is one run file with its id, project id and
peaks, one row in "runs2", and one CSV file whose engine power is the run's
(not zeros written from vectors a second calculation took away). The stop
never opens the loss-model calculator: nobody may have to answer it there,
and the run file gets no loss model behind the operator's back.

The export writes a row per millisecond, so it runs long enough for its
progress box (which runs the event loop) to show."""
import csv
import os
import sqlite3
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

RECORD_SECONDS = 12.0
source = os.environ["ZEMBO_SOURCE_DIR"]
program = zembo_program.Program(sys.argv[1],
                                scenario=os.path.join(source, "platform/scenarios/full-throttle.txt"))
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("stop secret")
program.seed_settled_board(password)
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                 ("UserSetting", "doubleSpinBox_settings_csvExportSamplingValue"): "0.001"})

program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", str(project)), "settings.ini has lastProjectId")

program.start()
path = ""
code = None
try:
    check(wait_for(lambda: program.logged("Active project %d" % project)), "project active at start")
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(program.wait_for_log("Run START"), "run started")
    time.sleep(RECORD_SECONDS)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
    check(len(new) == 1, "one run file: %s" % new)
    path = os.path.join(program.runs, new[0]) if new else ""
    stem = new[0][:-3] if new else "?"

    # The export has begun once a file of the run's CSV name (or the copy it
    # is written to) is there; the stop is still under way.
    check(wait_for(lambda: any(f.startswith(stem + ".csv") for f in program.run_files()), 120),
          "the export began")
    stopped_early = program.logged("Run STOP")
    check(not stopped_early, "the stop was still exporting when the commands came (else nothing is proved)")
    check(admin.ask(b"START-STOP") == b"OK", "START-STOP during the stop")
    admin.sock.close()
    time.sleep(0.3)
finally:
    code = program.stop()

log = program.log_text()[program.log_start:]
check(code == 0, "exit status 0 after SIGTERM during the stop: %s" % code)
check(log.count("Run STOP") == 1, "one stop: %d" % log.count("Run STOP"))
check(log.count("Run START") == 1, "the command during the stop started no run: %d" % log.count("Run START"))
check("Loss Model Calculator" not in log, "the stop opened no loss model calculator")

files = program.run_files()
check(len([f for f in files if f.endswith(".h5")]) == 1, "one run file after the end: %s" % sorted(files))
csvs = [f for f in files if ".csv" in f]
check(csvs == [stem + ".csv"], "one CSV file under the run's name: %s" % csvs)

run_id = None
if path:
    with h5py.File(path, "r") as f:
        info = f["runInfo"]
        check("id" in info and "projectId" in info, "run file has its id and project id: %s" % sorted(info))
        if "id" in info:
            run_id = info["id"][0, 0]
        if "projectId" in info:
            check(info["projectId"][0, 0] == project, "project id in the file")
        check("measuredEnginePower" in info and info["measuredEnginePower"][0, 0] > 1.0,
              "run file has its peaks: %s" % sorted(info))
        model = f["setup"]["lossModel"][()].reshape(-1).tolist() if "lossModel" in f["setup"] else []
        check(not any(model), "no loss model fitted into the file: %s" % model)

database = sqlite3.connect(program.database)
rows = database.execute("select id, projectId, filename from runs2").fetchall()
database.close()
check(len(rows) == 1, "one runs2 row: %s" % rows)
if rows and run_id is not None:
    check(rows[0][0] == run_id and rows[0][1] == project and rows[0][2] == path, "the row is the run's: %s" % rows)

if csvs == [stem + ".csv"]:
    with open(os.path.join(program.runs, csvs[0]), newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]
    rows = table[1:]
    check(len(rows) > 1000 * (RECORD_SECONDS - 3), "a row per millisecond of the run: %d" % len(rows))
    check(all(len(r) == len(titles) for r in rows), "every row has every column")
    power = [i for i, t in enumerate(titles) if t.startswith("Engine power")]
    wheel = [i for i, t in enumerate(titles) if t.startswith("Power on wheels")]
    check(bool(power) and bool(wheel), "engine and wheel power columns: %s" % titles[:60])

    def peak(column):
        values = [float(r[column]) for r in rows if r[column] not in ("nan", "inf", "-inf")]
        return max(values) if values else 0.0
    for column in power + wheel:
        check(peak(column) > 1.0, "%s is not zero throughout: peak %s" % (titles[column], peak(column)))

checks.finish("STOP with a CSV export, a remote command and a signal during it: one run, one file, exit 0")
