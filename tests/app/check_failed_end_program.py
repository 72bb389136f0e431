"""A run whose file stops taking writes before its STOP: the real program on
the simulated dyno, its home on a small ext4 file system of its own (mounted
here, so only as root), under Xvfb with nobody answering its boxes but an
operator pressing keys.

A full disk does not do it: the writer holds room for the end of the run
ahead of the records. Another program can: it makes the live run file
immutable ("chattr +i", as a backup or protection tool may) right before
the operator's STOP, and every write into it is refused from then on.

- The remote STOP answers at once "ERROR" with the reason, naming the run and
  that the next start takes it back; "Run STOP" is logged before the box,
  which names the run, and no row in "runs2" says the run is whole.
- Once the other program lets go, the next start takes the run back: one row
  in its project, told once, the file carries the row's id, and h5py reads
  it whole (its length and every record it held before STOP)."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import SKIP, stored_records, wait_for  # noqa: E402

ERROR = "Error"  # the title of the box the program tells in
BOXES = (ERROR, "Info")

if os.geteuid() != 0:
    print("SKIP: mounting the file system and making a file immutable need root")
    sys.exit(SKIP)
image = tempfile.NamedTemporaryFile(suffix=".ext4", delete=False).name
mount = tempfile.mkdtemp()
os.truncate(image, 2 << 30)  # above the low-space notice's 1 GiB free
if (subprocess.run(["mkfs.ext4", "-q", "-F", image]).returncode != 0
        or subprocess.run(["mount", "-o", "loop", image, mount]).returncode != 0):
    os.remove(image)
    print("SKIP: an ext4 image cannot be mounted here (no loop devices in this container)")
    sys.exit(SKIP)


def chattr(flag, path):
    return subprocess.run(["chattr", flag, path]).returncode == 0


def answer_boxes(operator, done, seconds=60):
    """Answers the program's boxes as they come until `done()`; returns the
    titles answered."""
    answered = []
    end = time.monotonic() + seconds * zembo_program.SLOWED
    while time.monotonic() < end:
        for title in BOXES:
            if operator.shown(title):
                answered.append(title)
                operator.press("Return")
                wait_for(lambda: not operator.shown(title), 10)
        if done():
            break
        time.sleep(0.2)
    return answered


def main():
    program, operator = zembo_program.operated(sys.argv[1], "failed end", home=mount)
    checks = program.checks
    check = checks.check
    program.start_and_stop()
    project = program.add_active_project()
    program.set_ini({("UISettings", "tabMain"): "2"})
    path = None
    try:
        program.start()
        check(program.wait_for_log("Interrupted runs looked for"), "the start looks for runs to take back")
        answer_boxes(operator, lambda: False, 3)
        admin = program.admin()
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        before = program.run_files()
        check(admin.ask(b"START-STOP") == b"OK", "START")
        check(program.wait_for_log("Run thread: run synchronised"), "the run records")
        new = sorted(name for name in program.run_files() - before if name.endswith(".h5"))
        if not check(len(new) == 1, "one new run file: %r" % new):
            return checks
        name = new[0]
        path = os.path.join(program.runs, name)
        check(wait_for(lambda: program.readable(path, lambda f: stored_records(f["frames/ain"])) >= 500),
              "the file holds a second of records")
        held = program.readable(path, lambda f: stored_records(f["frames/ain"]))

        # ------------------------------------------------ another program makes the file immutable; STOP
        if not check(chattr("+i", path), "the run file is made immutable"):
            return checks
        asked = time.monotonic()
        reply = admin.ask(b"START-STOP")
        answered = time.monotonic() - asked
        check(reply.startswith(b"ERROR ") and name.encode() in reply and b"next start takes it back" in reply,
              "STOP answers with the reason, naming the run: %r" % reply)
        check(answered < 30, "STOP answers at once: %.1f s" % answered)
        check(program.wait_for_log("Run STOP"), "the run stopped")
        # The operator answers the boxes as they come (a notice of the
        # recording's end may come first) until the stop's own is shown.
        answered = answer_boxes(operator, lambda: any(name in line and "next start takes it back" in line
                                                      for line in program.told()))
        check(any(name in line for line in program.told()), "the box after STOP names the run: %r, answered %r"
              % (program.told(), answered))
        check(ERROR in answered or wait_for(lambda: operator.shown(ERROR)),
              "the box is shown: %s" % operator.window_titles())
        log = program.start_log()
        boxes = [log.index(line) for line in program.told() if name in line]
        check(boxes and "Run STOP\n" in log and log.index("Run STOP\n") < min(boxes), "the box comes after the step")
        check(any(name in line for line in log.splitlines() if "Run STOP problem:" in line),
              "the log says what went wrong with the run")
        check(program.rows(name) == [], "no row says the run is whole: %r" % program.rows(name))
        if checks.failures:
            print("\n".join(line for line in log.splitlines()
                            if any(word in line for word in ("showError:", "showInfo:", "Run STOP", "Run file"))))
        answer_boxes(operator, lambda: False, 5)
        admin.close()
        program.stop()
        check(program.rows(name) == [], "still no row after the program's end: %r" % program.rows(name))

        # ------------------------------------------------ the other program lets go; the next start
        check(chattr("-i", path), "the run file is writable again")
        program.start()
        check(program.wait_for_log("Interrupted runs looked for"), "the next start looks for runs to take back")
        check(wait_for(lambda: any(name in line for line in program.told())),
              "the next start tells the run: %r" % program.told())
        check(program.logged("Interrupted run recovered: " + path)
              or program.logged("Run without its row recovered: " + path), "the run is taken back")
        answer_boxes(operator, lambda: False, 5)
        check(len([line for line in program.told() if name in line]) == 1, "told once: %r" % program.told())
        rows = program.rows(name)
        if check(len(rows) == 1, "one row for the run: %r" % rows):
            row_id, project_id, length = rows[0]
            check(project_id == project, "the row is in project %d: %r" % (project, rows))
            check(zembo_program.file_row_id(path) == row_id, "the file carries its row's id %d" % row_id)
            in_file = program.readable(path, lambda f: (float(f["runInfo/runLength"][()].reshape(-1)[0]),
                                                        stored_records(f["frames/ain"])))
            check(length is not None and abs(in_file[0] - length) < 1e-9 and length > 0.5,
                  "the row's length %r is the file's %r" % (length, in_file[0]))
            check(in_file[1] >= held, "the file holds the %d records it held before STOP: %d" % (held, in_file[1]))
        program.stop()
    finally:
        if path:
            chattr("-i", path)
        program.kill()
    return checks


try:
    main().finish("a run whose file stops taking writes before STOP is told at once and comes back")
finally:
    subprocess.run(["umount", "-l", mount])
    os.rmdir(mount)
    os.remove(image)
