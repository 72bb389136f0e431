"""A run taken back after a kill, whose file then loses every write of that
recovery while its row stays (a power cut before the disk had them: here
the file's bytes from before the recovery are put back); the real program
on the simulated dyno, nobody answering its boxes.

The next start must not trust the row alone: the file gets its end again
(its length, as its records give it) and its row's id, so that it is a run
h5py reads whole, with exactly one row."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import stored_records as stored, wait_for  # noqa: E402

program = zembo_program.Program(sys.argv[1])
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("recovery lost"))
program.start_and_stop()
project = program.add_active_project()


def scalar(path, key):
    try:
        return program.readable(path, lambda f: np.ravel(f["runInfo"][key][()])[0].item()
                                if key in f["runInfo"] else None)
    except (OSError, KeyError, RuntimeError) as error:
        check(False, "h5py reads %s of %s: %s" % (key, path, error))
        return None


program.start()
admin = program.admin_on_run_tab(project)
path = program.start_recording(admin)
if not path:
    program.kill()
    sys.exit("no run file")
new = [os.path.basename(path)]
check(wait_for(lambda: program.readable(path, lambda f: stored(f["frames/ain"])) >= 1000),
      "the file holds two seconds of records")
program.kill()
admin.close()
with open(path, "rb") as f:
    before_recovery = f.read()

program.start()
check(program.wait_for_log("Interrupted runs looked for: 1 recovered"), "the run is taken back")
program.stop()
rows = program.rows(new[0], "id, projectId, runLength")
check(len(rows) == 1, "one row after the recovery: %r" % rows)
length = scalar(path, "runLength")
check(length is not None and rows and abs(rows[0][2] - length) < 1e-9,
      "the recovered length is in the file and its row: %r, %r" % (length, rows))

# The recovery's writes are lost; its row is not.
with open(path, "r+b") as f:
    f.write(before_recovery)
    f.truncate(len(before_recovery))
check(scalar(path, "runLength") is None and scalar(path, "id") is None, "the file is as the kill left it")

program.start()
check(program.wait_for_log("Interrupted runs looked for:"), "the next start looked at the runs")
program.stop()
rows = program.rows(new[0], "id, projectId, runLength")
check(len(rows) == 1 and rows[0][1] == project, "still one row, in its project: %r" % rows)
file_length = scalar(path, "runLength")
file_id = scalar(path, "id")
check(file_length is not None and rows and abs(rows[0][2] - file_length) < 1e-9,
      "the file has its length again, the row's: %r, %r" % (file_length, rows))
check(rows and file_id == rows[0][0], "the file carries its row's id: %r, %r" % (file_id, rows))
try:
    records = program.readable(path, lambda f: stored(f["frames/ain"]))
except (OSError, KeyError, RuntimeError) as error:
    records = None
    check(False, "h5py reads the records: %s" % error)
check(records is not None and records >= 1000, "the records are whole: %r" % records)
checks.finish("a recovery whose writes were lost is made again before its row's id goes into the file")
