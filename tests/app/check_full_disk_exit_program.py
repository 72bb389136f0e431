"""The real program on a small tmpfs home, with nobody answering its boxes
(no automatic answers: a box that opens stays open, as on a board nobody
attends).

- STOP ends while the low-space notice and the automatic analysis open their
  windows after it: a new START over the remote control is taken at once.
  Runs without a name stay without one (no " 1", " 2").
- On a full disk a START is refused with its reason (no space), in the reply
  and in the box, and leaves no run file behind.
- SIGTERM on the full disk ends the program with status 0 (no box holds it);
  the files it could not save keep their content.
- A start on the full disk reaches its third stage and serves the remote
  control; it tells what the last end could not save, and what it could not
  save itself, once it is up.
- With space again, the next start tells what the end before could not save,
  and a further start has nothing more to tell."""
import glob
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SKIP = 77
if os.geteuid() != 0:
    print("SKIP: mounting the small file system needs root")
    sys.exit(SKIP)

mount = tempfile.mkdtemp()
if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", mount]).returncode != 0:
    print("SKIP: a tmpfs cannot be mounted here (no mount rights in this container)")
    sys.exit(SKIP)

# SIGTERM must end the program by itself; a program held by a box never ends.
# On a machine busy with other work its teardown took 12 s.
EXIT_GUARD = 30.0
NOT_SAVED_AT_END = "When the program ended last time, this could not be saved"


def free_bytes():
    info = os.statvfs(mount)
    return info.f_bavail * info.f_frsize


try:
    program = zembo_program.Program(sys.argv[1], home=mount)
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    checks = program.checks
    check = checks.check
    password = zembo_program.password_for_one_word("full exit")
    program.seed_settled_board(password)
    program.start_and_stop()
    program.add_active_project()
    program.set_ini({("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "true"})

    said = program.said

    def stderr_text():
        return program.stderr_text()

    def told(text):
        """The operator was shown `text` in a box."""
        return any(text in line for line in (program.log_text()[program.log_start:] + stderr_text()).splitlines()
                   if "showError:" in line)

    def stop_within_guard(what):
        """Ends the program with SIGTERM and returns what it wrote to standard
        error: on a full disk its last log lines are only there, and the
        program's standard error is let go here."""
        program.process.send_signal(signal.SIGTERM)
        began = time.monotonic()
        try:
            code = program.process.wait(EXIT_GUARD * zembo_program.SLOWED)
        except subprocess.TimeoutExpired:
            code = None
            print(stderr_text()[-3000:])
            program.process.kill()
            program.process.wait()
        print("%s: ended %.1f s after SIGTERM with %s" % (what, time.monotonic() - began, code), flush=True)
        check(code == 0, "%s: SIGTERM ends the program with status 0 within %.0f s (status %s)"
              % (what, EXIT_GUARD * zembo_program.SLOWED, code))
        program.process = None
        ended_stderr = stderr_text()
        program.show_sanitizer_output()
        return ended_stderr

    # ------------------------------------------------ STOP does not wait on its windows
    filler = os.path.join(mount, "filler")
    program.start()
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    def count(text):
        return program.log_text()[program.log_start:].count(text)

    for n in (1, 2, 3):
        # Runs 2 and 3 start right after a stop whose windows (the low-space
        # notice of a 48 MiB disk, the automatic analysis) nobody closed: the
        # START is taken, not refused as "a stop is under way".
        reply = admin.ask(b"START-STOP")
        check(reply == b"OK", "START %d: %r" % (n, reply))
        check(wait_for(lambda: count("Run START") >= n), "run %d started" % n)
        time.sleep(1.0)
        check(admin.ask(b"START-STOP") == b"OK", "STOP %d" % n)
        check(wait_for(lambda: count("Run STOP") >= n), "stop %d ends with its windows still to come" % n)
    check(count("Run START") == 3 and count("Run STOP") == 3, "three runs, each started and stopped once")

    # ------------------------------------------------ a START on a full disk is refused with its reason
    runs_before = program.run_files()
    zembo_program.fill_up(filler)
    log_before, stderr_before = len(program.log_text()), len(stderr_text())
    reply = admin.ask(b"START-STOP")
    check(reply.startswith(b"ERROR") and b"space" in reply.lower(), "the refused START says why: %r" % reply)
    check(wait_for(lambda: told("cannot be created")), "the operator is told the run file cannot be created")
    check(any("cannot be created" in line and "space" in line.lower()
              for line in (program.log_text()[program.log_start:] + stderr_text()).splitlines()
              if "showError:" in line), "the box names the lack of space")
    check(program.run_files() == runs_before, "no run file is left behind: %s" % sorted(program.run_files() - runs_before))
    # The log of the refused START, in the file or (the disk full) on standard error.
    refused_log = program.log_text()[log_before:] + stderr_text()[stderr_before:]
    check("Run START" not in refused_log, "the refused START is not logged as a run's start")
    check("START refused: the run file cannot be created" in refused_log, "the refused START logs its refusal")
    admin.close()

    # ------------------------------------------------ SIGTERM on the full disk
    saved = {}
    for path in glob.glob(os.path.join(program.zembo, "*.xml")) + [program.ini]:
        with open(path, "rb") as f:
            saved[path] = f.read()
    # What a file the program gave up on the full disk held is free again (a
    # held-up program may have taken its first block before the disk was
    # full): taken again, so that the end meets a full disk.
    zembo_program.fill_up(filler)
    check(free_bytes() == 0, "the disk is full (%d bytes free)" % free_bytes())
    ended_stderr = stop_within_guard("full disk")
    for path, content in saved.items():
        with open(path, "rb") as f:
            check(f.read() == content, "%s keeps its content" % os.path.basename(path))
    # The log file cannot take the line on the full disk, unless its last
    # block has room left: standard error has it then.
    logged_not_saved = program.logged("Not saved:") or "Not saved:" in ended_stderr
    check(logged_not_saved, "what could not be saved is logged")
    if not logged_not_saved:
        # Saves that did not fail would log nothing: was the disk still full?
        print("free after the end: %d bytes" % free_bytes())
        for folder, _, files in os.walk(mount):
            for name in files:
                path = os.path.join(folder, name)
                print("  %8d %s" % (os.path.getsize(path), os.path.relpath(path, mount)))
        print((program.log_text()[program.log_start:] + ended_stderr)[-3000:], flush=True)

    database = sqlite3.connect(program.database)
    names = [row[0] for row in database.execute("select name from runs2 order by id")]
    database.close()
    check(len(names) == 3 and all(name in ("", None) for name in names), "runs without a name stay without one: %r" % names)

    # ------------------------------------------------ a start on the full disk
    # Its log lines go to standard error while the log file cannot take them.
    program.start(wait=False)
    check(wait_for(lambda: said("Start-up stage 3 done") or program.process.poll() is not None,
                   zembo_program.START_UP) and said("Start-up stage 3 done"),
          "a start on a full disk reaches its third stage")
    ports = re.findall(r"Remote control server listening on port (\d+)",
                       program.log_text()[program.log_start:] + stderr_text())
    if not ports:
        program.kill()
        sys.exit("the remote control does not listen on the full disk")
    program.port = int(ports[-1])
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "the remote control serves a start on a full disk")
    admin.close()
    check(wait_for(lambda: told(NOT_SAVED_AT_END)), "the start tells what the last end could not save")
    stop_within_guard("start on a full disk")

    # ------------------------------------------------ space again: told once more, then nothing
    os.remove(filler)
    program.start()
    check(wait_for(lambda: told(NOT_SAVED_AT_END)), "the next start with space tells what the end before lost")
    program.stop()
    program.start()
    time.sleep(2.0)
    check(not told(NOT_SAVED_AT_END) and not told("could not be saved"), "nothing more to tell")
    program.stop()
finally:
    subprocess.run(["umount", "-l", mount])

checks.finish("a full disk: STOP without waiting, a START refused with its reason, a clean exit, told at the next start")
