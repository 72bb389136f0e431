"""A CRC error on the controller link during a run stops the run at once and
tells the operator after: the real program on the simulated dyno, with nobody
answering its boxes (an unattended run).

- The simulated controller sends one frame with a wrong CRC 1.5 s into the
  run. The run stops ("Run STOP") while the box that tells of the error is
  still open, and before it opened: the recording does not go on for as long
  as nobody closes the box.
- The stopped run is whole: its file has its length (read with h5py, shorter
  than the time the box stayed open), its row is in "runs2" with the file's
  id, and the remote control can start the next run while the box is open.
- What follows a stop (here the automatic CSV export) waits for the box:
  nothing opens over it.
- SIGTERM with the box open ends the program with status 0."""
import os
import sqlite3
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

CRC_AFTER_MS = 1500
CRC_TEXT = "SPI frame CRC error"

program = zembo_program.Program(sys.argv[1], env={"ZEMBO_SIM_CONTROLLER": "crcErrorAfterSync=%d" % CRC_AFTER_MS})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("crc error"))
program.seed_csv_export()
program.start_and_stop()
project = program.add_active_project()


def log():
    return program.log_text()[program.log_start:]


try:
    program.start()
    admin = program.admin_on_run_tab(project)
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: "Simulated CRC error scheduled" in log()), "the CRC error is scheduled at the run's sync")
    check(wait_for(lambda: CRC_TEXT in log()), "the CRC error is told")
    told_at = time.monotonic()
    check(wait_for(lambda: "Run STOP" in log()), "the run stops while nobody closes the box")
    text = log()
    box = text.find("showError: \"MCU -> Client")
    check(box >= 0 and "Run STOP" in text[:box], "the run stopped before the box opened: %r"
          % [line for line in text.splitlines() if "Run STOP" in line or CRC_TEXT in line][:4])
    check("Dialog answered automatically" not in text, "nobody answered a box")

    new = sorted(name for name in program.run_files() - before if name.endswith(".h5"))
    check(len(new) == 1, "one run file: %r" % new)
    if new:
        path = os.path.join(program.runs, new[0])
        length = program.readable(path, lambda f: float(np.ravel(f["runInfo/runLength"][()])[0]))
        open_for = time.monotonic() - told_at
        check(0.0 < length < CRC_AFTER_MS / 1000.0 + open_for + 5.0,
              "the run's length %.3f s ends at the error, not when the box closes" % length)
        file_id = program.readable(path, lambda f: int(np.ravel(f["runInfo/id"][()])[0]))
        database = sqlite3.connect(program.database)
        rows = database.execute("select id, projectId from runs2 where filename=?", (path,)).fetchall()
        database.close()
        check(rows == [(file_id, project)], "the run's row is stored with the file's id %r: %r" % (file_id, rows))

    check("Run data export to CSV" not in log(), "the export waits for the box: %r"
          % [line for line in log().splitlines() if "export" in line.lower()][:3])
    # The box is still open; the next run may start (the CRC error is told once).
    check(admin.ask(b"START-STOP") == b"OK", "START while the box is open")
    check(wait_for(lambda: log().count("Run START") == 2), "the second run starts")
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(wait_for(lambda: log().count("Run STOP") == 2), "the second run stops")
    check("Run data export to CSV" not in log(), "its export waits for the box too")
    admin.close()
    program.stop()
finally:
    # A check that raised leaves no program behind.
    program.kill()
checks.finish("a CRC error stops the run first and tells after")
