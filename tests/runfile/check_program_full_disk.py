"""The real program on the simulated dyno with its home on a tmpfs of a few
MiB that fills while a run records (mounted here, so only as root).

- Recording stops by itself and the operator is told at once.
- STOP over the remote control ends the run: the file opens with h5py, holds
  the records written before the disk filled and its end-of-run information,
  and the run is listed in "runs2".
- With the disk full again, SIGTERM ends the program with status 0, and the
  configuration files it saves on the way out keep their content."""
import glob
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if os.geteuid() != 0:
    print("SKIP: mounting the small file system needs root")
    sys.exit(0)

MIB = 1 << 20
mount = tempfile.mkdtemp()
if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40m", "tmpfs", mount]).returncode != 0:
    sys.exit("cannot mount a tmpfs")


def stored_number(group, name):
    """The integer `name` of an information group, None when it is not there."""
    dataset = group.get(name)
    if dataset is None:
        return None
    value = dataset[()]
    return int(value.reshape(-1)[0]) if hasattr(value, "reshape") else int(value)


def stored_row(path):
    """(id, projectId) of the row of run file `path` in "runs2", or None."""
    database = sqlite3.connect(program.database, timeout=30)
    try:
        rows = database.execute("select id, projectId from runs2 where filename = ?", (path,)).fetchall()
    finally:
        database.close()
    return tuple(rows[0]) if len(rows) == 1 else None


def free_bytes():
    info = os.statvfs(mount)
    return info.f_bavail * info.f_frsize


try:
    program = zembo_program.Program(sys.argv[1], home=mount)
    checks = program.checks
    check = checks.check
    password = zembo_program.password_for_one_word("full secret")
    program.seed_settled_board(password)
    program.start_and_stop()
    database = sqlite3.connect(program.database)
    project = database.execute(
        "insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
    database.commit()
    database.close()
    check(program.replace_ini_value("lastProjectId", str(project)), "lastProjectId in settings.ini")
    # The configuration files the program saves: they must keep their content.
    saved = {}
    for path in glob.glob(os.path.join(program.zembo, "*.xml")) + glob.glob(
            os.path.join(program.zembo, "desktops", "*.xml")):
        with open(path, "rb") as f:
            saved[path] = f.read()
    check(any(path.endswith("canInputs.xml") for path in saved), "canInputs.xml exists: %s" % sorted(saved))

    said = program.said

    filler = os.path.join(mount, "filler")
    program.start()
    path = ""
    first_run = []
    try:
        check(wait_for(lambda: program.logged("Active project %d" % project)), "project active at start")
        admin = program.admin()
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        # A first short run: it tells the space the writer keeps free ahead
        # of a run file, and it must stay readable through what follows.
        check(admin.ask(b"START-STOP") == b"OK", "START of the first run")
        check(wait_for(lambda: program.logged("Run START")), "first run started")
        time.sleep(1.0)
        check(admin.ask(b"START-STOP") == b"OK", "STOP of the first run")
        check(wait_for(lambda: program.logged("Run STOP")), "first run stopped")
        first_run = sorted(program.run_files())
        reserves = re.findall(r"space kept free ahead of it: (\d+) bytes", program.log_text()[program.log_start:])
        check(reserves, "the writer names the space it keeps free")
        reserve = int(reserves[-1]) if reserves else 8 * MIB
        program.log_start = len(program.log_text())

        # The disk nearly full: room for the reserve and a few seconds of records.
        with open(filler, "wb") as f:
            while free_bytes() > reserve + 384 * 1024:
                f.write(b"\0" * 65536)
                f.flush()
        before = program.run_files()
        check(admin.ask(b"START-STOP") == b"OK", "START")
        check(wait_for(lambda: said("Run START")), "run started")
        check(wait_for(lambda: len(program.run_files() - before) == 1), "one new run file")
        new = sorted(program.run_files() - before)
        path = os.path.join(program.runs, new[0]) if new else ""
        if not path:
            print(program.log_text()[program.log_start:][-3000:])
        time.sleep(2.0)
        recorded_before = program.readable(path, lambda f: len(f["frames/ambient"])) if path else 0
        filled_at = time.monotonic()
        check(wait_for(lambda: said("Recording stopped: no space left for the run file"), 240),
              "the operator is told that recording stopped for lack of space")
        print("recording stopped %.1f s into the run, reserve %d bytes" % (time.monotonic() - filled_at + 2.0, reserve),
              flush=True)
        check(wait_for(lambda: said("Dialog answered automatically")), "the message is shown in a box")
        check(admin.ask(b"START-STOP") == b"OK", "STOP")
        check(wait_for(lambda: said("Run STOP")), "run stopped")
        # STOP is answered once the run has its row and the row's values are
        # in its file. The project was in the file from the run's start on;
        # the row's id is what only the stored row gives it. Then the disk is
        # filled again.
        row = stored_row(path)
        check(row is not None, "the run has its row in runs2 when STOP is answered")
        if row is None:
            program.show_last_words()
        else:
            # Read again only while a read may meet the program's own flush of
            # a later change (its modification time) half done.
            in_file = []

            def file_has_row():
                in_file[:] = [program.readable(path, lambda f: (stored_number(f["runInfo"], "id"),
                                                                stored_number(f["runInfo"], "projectId")))]
                return in_file[0] == row

            check(wait_for(file_has_row),
                  "the row's values reach the file: %s in the file, %s in runs2" % (in_file[-1], row))
        zembo_program.fill_up(filler)
        admin.close()
    finally:
        program.stop()

    check(free_bytes() < MIB, "the disk is still full at the end (%d bytes free)" % free_bytes())
    for config, content in saved.items():
        with open(config, "rb") as f:
            now = f.read()
        check(len(now) > 0 and (now == content or len(now) >= len(content) // 2),
              "%s keeps its content (%d bytes, was %d)" % (config, len(now), len(content)))
    os.remove(filler)
    for name in first_run:
        try:
            with h5py.File(os.path.join(program.runs, name), "r") as f:
                check(len(f["frames/ambient"]) > 0 and "runLength" in f["runInfo"], "the first run %s is whole" % name)
        except Exception as error:  # noqa: BLE001
            check(False, "the first run %s opens: %s" % (name, error))

    if path:
        try:
            with h5py.File(path, "r") as f:
                ambient = len(f["frames/ambient"])
                channel = len(f["frames/channel"])
                run_length = float(f["runInfo/runLength"][()].reshape(-1)[0])
                has_setup = "setup" in f and "files" in f
            print("run file: %d ambient and %d channel records, run length %.1f s" % (ambient, channel, run_length))
            check(ambient >= recorded_before and ambient > 0 and channel > 0,
                  "the records written before the disk filled are there (%d >= %d)" % (ambient, recorded_before))
            # The length counts to where recording stopped, about two seconds after
            # the run thread's start (later than START on a loaded machine).
            check(run_length > 1.0 and has_setup, "the end of the run is written (length %.1f s)" % run_length)
        except Exception as error:  # noqa: BLE001 - any failure to read is the fault
            check(False, "the run file opens with h5py after the exit: %s" % error)
    database = sqlite3.connect(program.database)
    rows = database.execute("select projectId, filename from runs2").fetchall()
    database.close()
    check(path != "" and len(rows) == 2 and (project, path) in rows, "the run is listed in runs2: %s" % rows)
finally:
    subprocess.run(["umount", "-l", mount])

checks.finish("a disk that fills during a run: the run kept, the operator told, a clean exit")
