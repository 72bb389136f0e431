"""A run whose program was killed (SIGKILL, as a power cut ends it) comes back
at the next start: the real program on the simulated dyno, under Xvfb, with
nobody answering its boxes but an operator pressing keys.

- A run is started over the remote control, records a few seconds and the
  program is killed: the file holds records but no "runLength", and "runs2"
  has no row for it.
- Beside it lie files that must not be registered: bytes that are no HDF5
  file, an HDF5 file that is no run file, an interrupted run of a project
  that is not in the database, and a finished run of another project whose
  row the operator removed (its file carries the row's id: the clean-up
  tool's, not a run to take back).
- The next start, with another project active, adds the killed run's row in
  the project it was recorded in, marked interrupted, with the length its records cover (the fixed-rate
  tables' records over their rate, read with h5py, and what the program says
  was lost on the link); it tells the operator once, in one box that names
  the run and the files it could not recover; ANALYZE loads the run.
- A third start tells nothing and adds no second row.
- No file but the recovered run's own is changed, none is deleted."""
import hashlib
import os
import re
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import stored_records as stored, wait_for  # noqa: E402

RECORDED = 3.0      # s of records in the file before the kill
ERROR = "Error"     # the title of the box the program tells in

program, operator = zembo_program.operated(sys.argv[1], "killed run")
checks = program.checks
check = checks.check
program.start_and_stop()
project = program.add_active_project()
log, told = program.start_log, program.told


def rows(name):
    return program.rows(name, "id, projectId, runLength, comment")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def recorded_length(f):
    """The longest time a fixed-rate table's records cover: records over rate."""
    longest = 0.0
    for table in f["frames"].values():
        if int(np.ravel(table.attrs.get("samplingType", [0]))[0]) != 1:
            continue
        rate = int(np.ravel(table.attrs.get("samplingFrequency", [0]))[0])
        if rate > 0:
            longest = max(longest, stored(table) / float(rate))
    return longest


# ------------------------------------------------ a run killed while it records
program.start()
admin = program.admin()
check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
before = program.run_files()
check(admin.ask(b"START-STOP") == b"OK", "START")
check(wait_for(lambda: "Run thread: run synchronised" in log()), "the run records")
new = sorted(program.run_files() - before)
check(len(new) == 1, "one run file: %r" % new)
killed = new[0]
path = os.path.join(program.runs, killed)
# The writer flushes every two seconds: wait until the file holds the records.
check(wait_for(lambda: program.readable(path, lambda f: f["frames/ain"].shape[0]) >= 500 * RECORDED),
      "the file holds %.0f s of records" % RECORDED)
program.kill()
admin.close()

with h5py.File(path, "r") as f:
    check("runLength" not in f["runInfo"], "the killed run's file has no length")
    expected = recorded_length(f)
check(expected >= RECORDED, "the records cover %.3f s" % expected)
check(rows(killed) == [], "the killed run has no row")

# ------------------------------------------------ files that must not be registered
foreign = {}


def seed(name, make):
    target = os.path.join(program.runs, name)
    make(target)
    foreign[name] = digest(target)


def garbage(target):
    with open(target, "wb") as f:
        f.write(b"no run here " * 1000)


def not_a_run(target):
    with h5py.File(target, "w") as f:
        f["data"] = np.arange(10.0)


def text(value):
    return np.frombuffer(value.encode(), dtype=np.uint8).reshape(-1, 1)


def run_file(target, project_id, length=None, row_id=None):
    """A run file of the program's layout: records of "ain" at 500 Hz, the
    start information, and the length only when it was finished."""
    with h5py.File(target, "w") as f:
        f["logVersion"] = text("zembo_1")
        ain = f.create_dataset("frames/ain", data=np.zeros(1500, dtype=[("ain", "<u2", (6,))]))
        ain.attrs["samplingType"] = np.uint32(1)
        ain.attrs["samplingFrequency"] = np.uint32(500)
        info = f.create_group("runInfo")
        info["creationTimestamp"] = np.array([[1546300800]], dtype=np.int64)
        info["projectId"] = np.array([[project_id]], dtype=np.int32)
        if length is not None:
            # STOP writes the settings, the length and then the markers.
            f.create_group("setup")["dynoType"] = np.array([[0]], dtype=np.int32)
            info["runLength"] = np.array([[length]], dtype=np.float64)
            f.create_group("markers")["times"] = np.zeros((0, 1))
        if row_id is not None:
            info["id"] = np.array([[row_id]], dtype=np.int32)


seed("2019-01-01_00-00-01.h5", garbage)
seed("2019-01-01_00-00-02.h5", not_a_run)
seed("2019-01-01_00-00-03.h5", lambda target: run_file(target, project + 1000))
seed("2019-01-01_00-00-04.h5", lambda target: run_file(target, project + 1000, 3.0, row_id=4711))
unrecoverable = ["2019-01-01_00-00-01.h5", "2019-01-01_00-00-02.h5", "2019-01-01_00-00-03.h5"]

# ------------------------------------------------ the next start
# Another project is active now: the run goes back to the one it was recorded in.
other = program.add_active_project(vehicle_id="KR 0815", name="Golf GTI")
# The operator was on the RUN tab (the PROJECTS tab shown at start would end
# the offer of the last run, as it does after a STOP).
program.set_ini({("UISettings", "tabMain"): "2"})
program.start()
check(wait_for(lambda: any(killed in line for line in told())), "the operator is told of the recovered run: %r"
      % told())
check(wait_for(lambda: operator.shown(ERROR)), "the box is shown: %s" % operator.window_titles())
recovered = rows(killed)
check(len(recovered) == 1, "one row for the killed run: %r" % recovered)
if recovered:
    _, project_id, length, comment = recovered[0]
    check(project_id == project, "the row is in the project the run was recorded in (%d, not the active %d): %r"
          % (project, other, project_id))
    check("nterrupted" in (comment or ""), "the row is marked interrupted: %r" % comment)
    logged = re.findall(r"Interrupted run recovered: \S*%s, ([0-9.]+) s from its records \((\w+): (\d+) records "
                        r"at (\d+) Hz, ([0-9.]+) s lost on the link before them\)" % re.escape(killed), log())
    check(len(logged) == 1, "the recovery is logged once with its length: %r" % logged)
    if logged:
        _, table, records, rate, lost = logged[0]
        held = program.readable(path, lambda f: stored(f["frames"][table]))
        check(int(records) == held, "the program counts the records of %s as h5py does (%d): %s"
              % (table, held, records))
        check(length is not None and abs(length - (held / float(rate) + float(lost))) < 1e-5,
              "the row's length %r is the %d records of %s at %s Hz and the %s s lost before them"
              % (length, held, table, rate, lost))
    check(length is not None and length >= expected - 1e-9,
          "the row's length %r covers every fixed-rate table's records (%.6f s)" % (length, expected))
    in_file = program.readable(path, lambda f: float(np.ravel(f["runInfo/runLength"][()])[0]))
    check(length is not None and abs(in_file - length) < 1e-9, "the file holds the same length: %r" % in_file)
notices = told()
check(len(notices) == 1, "told once, in one box: %r" % notices)
if notices:
    for name in unrecoverable:
        check(name in notices[0], "the box names %s, which could not be recovered: %r" % (name, notices[0]))
    check("2019-01-01_00-00-04.h5" not in notices[0], "a finished run whose row was removed is left alone")
operator.press("Return")
check(wait_for(lambda: not operator.shown(ERROR)), "the operator closes the box")

admin = program.admin()
reply = admin.ask(b"ANALYZE")
check(reply == b"OK", "ANALYZE of the recovered run: %r" % reply)
check(wait_for(lambda: "Run analysed: %s" % path in log()), "the recovered run loads: %r"
      % [line for line in log().splitlines() if "run too short" in line or "Invalid run" in line])
check("run too short" not in log(), "no 'run too short' at its load")
admin.close()
program.stop()

# ------------------------------------------------ a third start
program.start()
check(wait_for(lambda: "Interrupted runs looked for" in log()), "the third start looks for interrupted runs")
# The box would be queued before the remote control answers this.
admin = program.admin()
check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
check(told() == [], "the third start tells nothing: %r" % told())
check(not operator.shown(ERROR), "no box at the third start: %s" % operator.window_titles())
check(len(rows(killed)) == 1, "still one row for the recovered run: %r" % rows(killed))
admin.close()
program.stop()

for name, before_digest in foreign.items():
    target = os.path.join(program.runs, name)
    check(os.path.exists(target), "%s is kept" % name)
    check(os.path.exists(target) and digest(target) == before_digest, "%s is unchanged" % name)
    check(rows(name) == [], "%s has no row" % name)

checks.finish("a killed run comes back once, at the next start, and loads")
