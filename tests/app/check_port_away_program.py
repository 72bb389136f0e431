"""A serial instrument whose port is away is told on the RUN tab, where its
values are read, not only on the SETTINGS page: the real program on the
simulated dyno under Xvfb with two instruments, "Gone" on a port that never
existed and "Live" at the far end of a socat pty pair that is taken away
during a run. The status bar names each while its port is away, the reason
in its tool tip (before: the RUN tab showed only NaN).
Usage: check_port_away_program.py <zembo>"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fieldbus"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from pty_peers import serial_device, start_pair  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the status bar is looked at on the X display")

operator = x_operator.Operator()
program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
checks = program.checks
check = checks.check
folder = tempfile.mkdtemp(prefix="zembo-port-away-")
pair = start_pair(folder, "live", "live-peer")
program.seed_settled_board(zembo_program.password_for_one_word("port away"))
program.start_and_stop()
project = program.add_active_project("PA 130", "Port away")
zembo_program.write(os.path.join(program.zembo, "serialInputDevices.xml"), "<serialInputDevices>%s%s</serialInputDevices>"
                    % (serial_device("Gone", os.path.join(folder, "missing"), 0, "A"),
                       serial_device("Live", os.path.join(folder, "live"), 0, "A")))


def told():
    return [line.split("Status bar:", 1)[1].strip() for line in program.start_log().splitlines()
            if "Status bar:" in line]


program.start()
try:
    admin = program.admin_on_run_tab(project)
    check(wait_for(lambda: any(t.startswith("Gone:") and "not available" in t for t in told())),
          "the status bar names the instrument whose port never came: %s" % told())
    check(not any("Live" in t for t in told()), "not the one whose port is open: %s" % told())
    program.start_run(admin)
    pair.kill()
    pair.wait()
    check(wait_for(lambda: any("Live:" in t for t in told())),
          "the status bar names the instrument whose port went during the run: %s" % told())
    operator.screenshot(os.path.join(folder, "run-tab.png"))
    print("told: %s" % told())
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "run stopped")
finally:
    program.stop()
    if pair.poll() is None:
        pair.kill()
checks.finish("a port that is away is told on the RUN tab")
