"""The real program, with nobody answering its boxes, told to end (SIGTERM)
while a box of its start-up is open, before its main window is up:

- the stock-password dialog of a board whose password was never changed;
- the box that tells of a damaged settings.ini on a board not yet set up.

Each time the program ends by itself with status 0; it never waits on the
box, the boxes that would have come after it are not shown, and the board's
first-run set-up (system commands, a reboot) is left to the next start."""
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

# A program held by a box never ends; one that ends does so in seconds even
# on a loaded machine.
EXIT_GUARD = 60.0

home = os.environ["HOME"]
checks = zembo_program.Checks()
check = checks.check


def unsettled_board(name):
    """A board whose system files are in place (no reboot is asked for) but
    whose stock password was never changed: the program asks for a new one."""
    program = zembo_program.Program(sys.argv[1], home=os.path.join(home, name), checks=checks)
    program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
    zembo_program.write(os.path.join(program.system_root, "etc/modprobe.d/usbserial.conf"), "blacklist ftdi_sio\n")
    zembo_program.write(os.path.join(program.system_root, "sys/devices/system/cpu/isolated"), "3\n")
    program.env["ZEMBO_SYSTEM_ROOT"] = program.system_root
    return program


def signal_while_open(program, what, box_logged):
    """Starts the program, waits until `box_logged` is in its log (the box is
    about to open or open), then sends SIGTERM; the program must end."""
    program.start(wait=False)
    opened = wait_for(lambda: program.logged(box_logged) or program.process.poll() is not None,
                      zembo_program.START_UP)
    check(opened and program.process.poll() is None, "%s: the box opens (%r in the log)" % (what, box_logged))
    check(not program.logged("Start-up stage 1 done"), "%s: the box comes before the main window" % what)
    # Let the box's own event loop take over: the signal must also end a
    # program that sits in it, not only one that has yet to get there.
    time.sleep(1.0)
    program.process.send_signal(signal.SIGTERM)
    try:
        code = program.process.wait(EXIT_GUARD * zembo_program.SLOWED)
    except subprocess.TimeoutExpired:
        code = None
        program.show_last_words(15)
        program.process.kill()
        program.process.wait()
    check(code == 0, "%s: SIGTERM with the box open ends the program with status 0 (status %s)" % (what, code))
    check(program.logged("Unix signal 15 received"), "%s: the signal is logged" % what)
    program.process = None
    program.show_sanitizer_output()
    return program.log_text()[program.log_start:]


# ------------------------------------------------ the stock-password dialog
program = unsettled_board("stock-password")
log = signal_while_open(program, "stock-password dialog", "Stock password change request")
check("Password change" in log or "Changing password postponed" in log,
      "the dialog was the one open when the signal came")
check(not [line for line in log.splitlines() if "showError:" in line],
      "no box after the signal: %r" % [line for line in log.splitlines() if "showError:" in line])

# ------------------------------------------------ the box of a damaged settings.ini
program = unsettled_board("damaged-settings")
os.makedirs(os.path.dirname(program.ini), exist_ok=True)
with open(program.ini, "wb") as f:
    f.write(bytes(random.Random(6).randrange(128, 256) for _ in range(2048)))
log = signal_while_open(program, "settings-damage box", "showError:")
check(any("showError:" in line and "settings.ini" in line for line in log.splitlines()),
      "the box open at the signal told of the damaged settings")
after = log[log.find("Unix signal 15 received"):]
check("Stock password change request" not in after, "the stock-password check does not follow the signal")
commands = [line for line in after.splitlines() if "System command (recorded" in line]
check(not [line for line in commands if "swapoff" in line or "passwd" in line or "reboot" in line],
      "the board is not set up by a program told to end: %r" % commands)
check(not [line for line in after.splitlines() if "showError:" in line], "no box after the signal")

checks.finish("SIGTERM ends the program while a start-up box is open")
