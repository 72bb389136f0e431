"""The real program on the simulated dyno reads serial instruments at the far
end of socat pty pairs and records them in a run; each reading must be the
channel's own:
- "Twice" answers each text command twice, 40 ms after it and again 130 ms
  later, against a wait of 100 ms: the repeat never becomes the next
  channel's reading (before: about a tenth of the readings swapped), and
  both channels still read;
- "Bytes" answers in binary (big endian) with values made of 0x0D and 0x0A
  bytes, 01 0D (269), 0D 0A (3338) and 0A 0D 0A (658698): they read as
  those numbers (before: 1, invalid, invalid);
- "TwiceBin" answers 01 0D and 0D 0A twice each: a binary reply cannot tell
  a repeat from its own rest, so no reading is better than a wrong one.
h5py reads the samples from "serialInputChannel" (id device × 256 + channel).
Usage: check_serial_replies_program.py <zembo>"""
import heapq
import os
import sys
import tempfile
import threading
import time

import serial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zembo_program  # noqa: E402
from pty_peers import record_run, serial_device, serial_samples, start_pair  # noqa: E402


def instrument(port, answers, times, stop):
    """Answers each command (up to its CR) from `answers`, once at each of
    `times` (s after the command); a command not there is never answered."""
    line = serial.Serial(port, 9600, timeout=0.005)
    buffer = b''
    due = []
    order = 0
    try:
        while not stop.is_set():
            now = time.monotonic()
            while due and due[0][0] <= now:
                line.write(heapq.heappop(due)[2])
            buffer += line.read(64)
            while b'\r' in buffer:
                command, buffer = buffer.split(b'\r', 1)
                reply = answers.get(command)
                if reply is None:
                    continue
                for at in times:
                    heapq.heappush(due, (time.monotonic() + at, order, reply))
                    order += 1
    except (OSError, serial.SerialException):
        pass  # the pty pair went away at the end
    line.close()


program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
folder = tempfile.mkdtemp(prefix='zembo-serial-')
pairs = [start_pair(folder, name, name + '-peer') for name in ('twice', 'bytes', 'twicebin')]
stop = threading.Event()
path = ''
try:
    peers = [('twice', {b'A': b'300\r', b'B': b'700\r'}, (0.04, 0.17)),
             ('bytes', {b'A': bytes.fromhex('010D'), b'B': bytes.fromhex('0D0A'), b'C': bytes.fromhex('0A0D0A')},
              (0.0,)),
             ('twicebin', {b'A': bytes.fromhex('010D'), b'B': bytes.fromhex('0D0A')}, (0.04, 0.17))]
    for name, answers, times in peers:
        threading.Thread(target=instrument, args=(os.path.join(folder, name + '-peer'), answers, times, stop),
                         daemon=True).start()

    program.seed_settled_board(zembo_program.password_for_one_word('serial'))
    program.start_and_stop()
    project = program.add_active_project('SI 99', 'Instruments')
    zembo_program.write(os.path.join(program.zembo, 'serialInputDevices.xml'), (
        '<serialInputDevices>%s%s%s</serialInputDevices>') % (
        serial_device('Twice', os.path.join(folder, 'twice'), 0, 'AB'),
        serial_device('Bytes', os.path.join(folder, 'bytes'), 2, 'ABC'),
        serial_device('TwiceBin', os.path.join(folder, 'twicebin'), 2, 'AB')))

    path = record_run(program, project, 15.0)
finally:
    stop.set()
    for p in pairs:
        p.kill()

if path:
    _, samples = serial_samples(program, path)
    own = {0: 300.0, 1: 700.0, 256: 269.0, 257: 3338.0, 258: 658698.0, 512: 269.0, 513: 3338.0}
    for ident, value in sorted(own.items()):
        got = samples.get(ident, [])
        wrong = [v for v in got if v == v and v != value]
        right = sum(1 for v in got if v == value)
        print('id %d: %d samples, %d right, %d wrong %s' % (ident, len(got), right, len(wrong), sorted(set(wrong))[:4]))
        check(not wrong, 'id %d reads only %s or nothing: %d wrong' % (ident, value, len(wrong)))
        # The instruments that answer once, and the text one that repeats
        # itself, give readings; the binary one that repeats may give none.
        if ident < 512:
            check(right >= 5, 'id %d read %s: %d times' % (ident, value, right))
if checks.failures:
    for line in program.log_text().splitlines():
        if 'erial' in line or 'reply' in line:
            print(line[:200])
checks.finish('serial replies read as the asking channel\'s, binary bytes as bytes, by the real program')
