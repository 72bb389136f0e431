"""Two programs on one home (each with its own instance key, as two sessions
or two boards sharing the folder would run), the real program on the
simulated dyno, on a small tmpfs home (little free space: the low-space
notice and the Disk Cleanup Tool come at start-up), under Xvfb with nobody
answering boxes but an operator pressing keys.

- The first program records a run. Seen from outside, its file is locked for
  writing while it records (another program's write lock is refused; the
  lock is asked with fcntl, not through the program).
- The second program starts meanwhile: its start-up recovery leaves the file
  alone (it is no interrupted run), writes nothing into it and adds no row;
  its Disk Cleanup Tool (after the low-space notice) does not offer it.
- The first program's STOP stores the run once: one row in "runs2", in its
  project, with the id the file carries, not marked interrupted; no
  duplicate-row box; h5py reads the file whole (its length, its records).
- After STOP the file is no longer locked."""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import locked_for_writing, wait_for  # noqa: E402

mount = zembo_program.small_home()

LOW_SPACE = "Info"
TOOL = "Disk Cleanup Tool"


first, operator = zembo_program.operated(sys.argv[1], "two programs", home=mount,
                                         env={"ZEMBO_INSTANCE_KEY": "zembo-first-of-two"})
checks = first.checks
check = checks.check
first.start_and_stop()
project = first.add_active_project()
# The same settled board and password; the settings file is the first one's.
second, _ = zembo_program.operated(sys.argv[1], "two programs", home=mount, checks=checks,
                                   env={"ZEMBO_INSTANCE_KEY": "zembo-second-of-two"})


def read(path, what, fn):
    """fn(h5py file) of the run file, or None when h5py cannot read it (told)."""
    try:
        return first.readable(path, fn, timeout=20)
    except (OSError, KeyError, RuntimeError) as error:
        check(False, "h5py reads %s: %s" % (what, error))
        return None


def rows(path):
    return first.rows(os.path.basename(path), "id, projectId, comment")


try:
    first.start()
    admin = first.admin_on_run_tab(project)
    # The start-up's storage check comes from the event loop after the
    # start-up's last stage and never during a run: the run is started once
    # its notice is up, as an operator who sees the box and starts anyway.
    check(wait_for(lambda: operator.shown(LOW_SPACE)), "the first program's low-space notice at start-up: %r"
          % operator.window_titles())
    before = first.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START in the first program")
    check(first.wait_for_log("Run thread: run synchronised"), "the first program records")
    new = sorted(name for name in first.run_files() - before if name.endswith(".h5"))
    check(len(new) == 1, "one run file: %r" % new)
    if not new:
        first.kill()
        sys.exit("no run file")
    path = os.path.join(first.runs, new[0])
    check(wait_for(lambda: first.readable(path, lambda f: f["frames/ain"].shape[0]) >= 1000),
          "the file holds two seconds of records")
    check(locked_for_writing(path), "the file being written is locked for every other program")
    # The first program's low-space notice goes; during a run it opens no tool.
    check(operator.shown(LOW_SPACE), "the first program's low-space notice stays over its run: %r"
          % operator.window_titles())
    operator.press("Return")
    check(wait_for(lambda: not operator.shown(LOW_SPACE)), "the first program's notice is closed")
    check(first.wait_for_log("Disk Cleanup Tool not opened"), "no tool over the first program's run")

    # The second program starts while the first one records.
    second.start()
    check(second.wait_for_log("Interrupted runs looked for:"), "the second program looked for interrupted runs")
    second_log = second.log_text()[second.log_start:]
    check("Interrupted run recovered: " + path not in second_log, "the second program did not take the live run")
    check(rows(path) == [], "no row for the live run while it records: %r" % rows(path))
    check(read(path, "the live run", lambda f: "runLength" not in f["runInfo"]), "nothing wrote a length into the live run")
    # The second program's notice, then its tool: Return scans, the live run is not offered.
    check(wait_for(lambda: operator.shown(LOW_SPACE)), "the second program's low-space notice: %r"
          % operator.window_titles())
    operator.press("Return")
    check(wait_for(lambda: operator.shown(TOOL)), "the second program's Disk Cleanup Tool: %r" % operator.window_titles())
    time.sleep(1.0)
    operator.press("Return")
    check(second.wait_for_log("Run file being written, left out: " + path),
          "the tool's scan leaves the live run out")
    operator.press("Escape")
    check(wait_for(lambda: not operator.shown(TOOL)), "the tool is closed")

    check(admin.ask(b"START-STOP") == b"OK", "STOP in the first program")
    check(first.wait_for_log("Run STOP"), "the first program's run stops")
    admin.close()
    log = first.log_text()[first.log_start:]
    check("File already added" not in log, "no duplicate-row box: %r"
          % [line for line in log.splitlines() if "File already added" in line])
    stored = rows(path)
    check(len(stored) == 1 and stored[0][1] == project, "one row in the first program's project: %r" % stored)
    if stored:
        check("nterrupted" not in (stored[0][2] or ""), "the run is not marked interrupted: %r" % stored[0][2])
        file_id = read(path, "the row id", lambda f: int(np.ravel(f["runInfo/id"][()])[0]))
        check(file_id == stored[0][0], "the file carries its row's id: %r, row %r" % (file_id, stored[0][0]))
    length = read(path, "the length", lambda f: float(np.ravel(f["runInfo/runLength"][()])[0]))
    records = read(path, "the records", lambda f: f["frames/ain"].shape[0])
    check(length is not None and records is not None and length >= 2.0 and records >= 1000,
          "h5py reads the run whole: %r s, %r records" % (length, records))
    check(not locked_for_writing(path), "after STOP the file is no longer locked")

    second.stop()
    first.stop()
finally:
    # A check that raised leaves no program behind.
    second.kill()
    first.kill()
checks.finish("a run file being written is left alone by a second program on the same home")
