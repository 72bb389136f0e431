#!/usr/bin/python3
"""The stall harness never ends the command it stops.

    check_stall_harness.py STALL_PY

A process group is orphaned once no member has its parent in another group
of the same session; when the exit of the process that held it so leaves a
member stopped, the kernel hangs the group up: SIGHUP, then SIGCONT, to each
member. stall.py holds its command stopped most of the time, so a command it
ran in the group of a shell that started it in the background and went on
was ended by SIGHUP a second or two in, with nothing of its own on its output.

Here, in a session of its own (so that no process outside it counts), a
process plays that shell: a group of its own, stall.py started in it, and it
ends while the command is stopped. The command must still end by itself, and
stall.py must say so.
"""
import importlib.util
import os
import signal
import subprocess
import sys
import tempfile
import time

# The harness's own reading of /proc.
_spec = importlib.util.spec_from_file_location('stall', sys.argv[1])
stall = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(stall)

SLOWED = max(1, int(os.environ.get('ZEMBO_TEST_SLOWED', '1') or 1))
COMMAND_S = 3.0
LIMIT_S = 60.0 * SLOWED


def children(pid):
    return stall.children_by_parent().get(pid, [])


def state(pid):
    fields = stall.stat_fields(pid)
    return fields[0] if fields else ''


def session(stall_py, report):
    """Runs in the session's leader; returns the exit status for the check."""
    shell = os.fork()
    if shell == 0:
        os.setpgid(0, 0)
        with open(report, 'wb') as err:
            subprocess.Popen([sys.executable, stall_py, sys.executable, '-c',
                              f'import time; time.sleep({COMMAND_S})'],
                             stdout=subprocess.DEVNULL, stderr=err)
        signal.pause()
        os._exit(0)
    clock = time.monotonic()
    command = None
    while command is None or state(command) != 'T':
        if time.monotonic() - clock > LIMIT_S:
            print('the command was never seen stopped')
            return 1
        time.sleep(0.005)
        stallers = children(shell)
        commands = children(stallers[0]) if stallers else []
        command = commands[0] if commands else None
    # The shell ends while the command is stopped.
    os.kill(shell, signal.SIGKILL)
    os.waitpid(shell, 0)
    while time.monotonic() - clock < LIMIT_S:
        with open(report) as f:
            said = f.read()
        if 'stall.py:' in said:
            print(said.strip())
            if 'exited with status 0' in said:
                return 0
            print('the command did not end by itself')
            return 1
        time.sleep(0.05)
    print('stall.py never said how the command ended')
    return 1


def main():
    stall_py = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, 'stall.err')
        leader = os.fork()
        if leader == 0:
            os.setsid()
            os._exit(session(stall_py, report))
        _, status = os.waitpid(leader, 0)
        # stall.py, adopted elsewhere when the shell ended, may still write.
        time.sleep(0.1)
    return os.waitstatus_to_exitcode(status)


if __name__ == '__main__':
    sys.exit(main())
