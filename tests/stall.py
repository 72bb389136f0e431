#!/usr/bin/python3
"""Runs a test the way a busy two-core machine runs it: stopped now and then.

    stall.py COMMAND [ARGS...]

Starts COMMAND and, until it ends, stops it and every process it started
(SIGSTOP) for 400 to 600 ms after each 25 to 75 ms of run, then lets them go
on (SIGCONT). Ends with COMMAND's status. tests/run-test.sh puts it in front
of every test when ZEMBO_TEST_STALLS is set; a test that fails only under it
judges by the clock where it should judge by events.

An xvfb-run below COMMAND is left alone, with its X server, until it has
started its own command. It starts the server and then waits for the
server's ready signal: stopped in between while the server goes on, the
signal comes before the wait, and the wait never ends. A busy machine slows
that script but never stops one process of it and not the other. From its
command on, the server and the program under test are stopped with the rest.

A process started with ZEMBO_STALL_PEER=1 in its environment plays a device
outside the machine (an instrument at the end of a serial line): it and
what it starts are never stopped, as a busy machine does not stop a device.

ZEMBO_TEST_STALLS_SEED fixes the random sequence, to repeat a failure.
A build configured with -DZEMBO_TEST_STALLS=ON runs every test so, and tells
it that it runs slowed (ZEMBO_TEST_SLOWED, eleven times: the share of the
time it runs), with CTest's guards as much longer: its waits for events
grow, its judgements stay.
"""
import os
import random
import signal
import subprocess
import sys
import time

RUN_S = (0.025, 0.075)
STOP_S = (0.4, 0.6)


def read(pid, name):
    try:
        with open(f'/proc/{pid}/{name}', 'rb') as f:
            return f.read()
    except OSError:
        return b''


def argv(pid):
    return read(pid, 'cmdline').split(b'\0')[:-1]


def is_xvfb_run(pid):
    """A shell running xvfb-run (or xvfb-run started by its own name)."""
    args = argv(pid)[:2]
    return any(os.path.basename(a) == b'xvfb-run' for a in args)


def xvfb_run_started(kids):
    """Whether an xvfb-run with these children has its server up and runs
    its command.

    It gives its command DISPLAY=:n for the server it started with :n, and
    only after the server said it is ready; nothing else it starts has both.
    """
    servers = {k: argv(k) for k in kids}
    servers = {k: a for k, a in servers.items()
               if a and os.path.basename(a[0]) == b'Xvfb'}
    displays = {a[1] for a in servers.values()
                if len(a) > 1 and a[1].startswith(b':')}
    for kid in kids:
        if kid in servers:
            continue
        env = read(kid, 'environ').split(b'\0')
        if any(b'DISPLAY=' + d in env for d in displays):
            return True
    return False


def is_peer(pid):
    """A process that plays a device outside this machine (an instrument at
    the end of a serial line): a busy machine does not stop the device."""
    return b'ZEMBO_STALL_PEER=1' in read(pid, 'environ').split(b'\0')


def stat_fields(pid):
    """The fields of /proc/pid/stat after the name (the state first, then the
    parent), empty for a process that is gone. The name in parentheses may
    hold spaces."""
    stat = read(pid, 'stat').decode(errors='replace')
    return stat[stat.rfind(')') + 2:].split()


def children_by_parent():
    """Every process's children, as far as /proc shows them now."""
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            fields = stat_fields(entry)
            if len(fields) > 1:
                children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def family(root):
    """root and every process below it, as far as /proc shows them now,
    but for an xvfb-run still starting its server, and what it started, and
    for a peer (ZEMBO_STALL_PEER=1 in its environment) and what it started."""
    children = children_by_parent()
    found = []
    todo = [root]
    while todo:
        pid = todo.pop()
        kids = children.get(pid, [])
        if (is_xvfb_run(pid) and not xvfb_run_started(kids)) or (pid != root and is_peer(pid)):
            continue
        found.append(pid)
        todo.extend(kids)
    return found


def send(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seed = os.environ.get('ZEMBO_TEST_STALLS_SEED')
    rng = random.Random(int(seed) if seed else None)
    # The command runs in a process group of its own, held by this process.
    # In the group of whoever started stall.py, it is hung up (SIGHUP, from the
    # kernel) when that group is orphaned while it is stopped: a shell that
    # started the run in the background and went on ends just so, and the
    # command is stopped most of the time. Seen as tests that ended after a
    # second or two with nothing on their output.
    child = subprocess.Popen(sys.argv[1:], process_group=0)

    def forward(sig, frame):
        pids = family(child.pid)
        send(pids, sig)
        send(pids, signal.SIGCONT)

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    stalls = 0
    while child.poll() is None:
        time.sleep(rng.uniform(*RUN_S))
        if child.poll() is not None:
            break
        stopped = family(child.pid)
        if not stopped:
            # Only an xvfb-run starting its server: no stall, and none counted.
            continue
        send(stopped, signal.SIGSTOP)
        stalls += 1
        try:
            time.sleep(rng.uniform(*STOP_S))
        finally:
            # Only what was stopped is let go on: a process started by one
            # that was still running then was never stopped.
            send(stopped, signal.SIGCONT)
    # A test that ends early with nothing on its output has been seen under
    # stalls: how it ended is the first thing to know about it.
    if child.returncode >= 0:
        ended = f'exited with status {child.returncode}'
    else:
        try:
            name = signal.Signals(-child.returncode).name
        except ValueError:
            name = str(-child.returncode)
        ended = f'killed by {name}'
    sys.stderr.write(f'stall.py: {stalls} stalls; {os.path.basename(sys.argv[1])} {ended}\n')
    return child.returncode if child.returncode >= 0 else 128 - child.returncode


if __name__ == '__main__':
    sys.exit(main())
