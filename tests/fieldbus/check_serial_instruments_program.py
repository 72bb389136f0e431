"""The real program on the simulated dyno reads three serial instruments,
each a pyserial peer at the far end of its own socat pty pair, and records
them in a run:
- "Bin" answers in binary (big endian), "A" with 01 2C (300) and "B" with
  02 BC (700), the first byte at once and the second 250 ms later, against a
  wait of 200 ms: a reading is never made of one reply's tail and the
  next one's head (before: 444 and 556). (A tail later than two waits after
  its query is beyond what any line can tell; the margin here is wide
  enough for a peer slowed by a loaded machine.)
- "Plain" answers "12.5" without a line end: it reads 12.5 (before: invalid
  for ever);
- "Mixed" answers "A" and "B" with a CR and never answers "C": the silent
  channel is asked less often, so the others are sampled many times for
  each of its silences (before: once each, every channel at 0.8/s).
h5py reads the samples from "serialInputChannel" (id device × 256 + channel).
Usage: check_serial_instruments_program.py <zembo>"""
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


# Tails this peer sent so late that the program had stopped listening for
# them (its wait and its wait for a rest are over): what the program read
# then is the peer's fault, not the program's; the check counts them.
LATE_TAIL = 0.1
late_tails = {}


def instrument(port, answers, head, tail_delay, stop):
    """Answers each command (up to its CR) from `answers`: `head` bytes at
    once, the rest `tail_delay` s later; a command not there is never answered."""
    line = serial.Serial(port, 9600, timeout=0.005)
    buffer = b''
    tails = []
    late_tails[port] = 0
    try:
        while not stop.is_set():
            now = time.monotonic()
            while tails and tails[0][0] <= now:
                due, tail = tails.pop(0)
                if now - due > LATE_TAIL:
                    late_tails[port] += 1
                line.write(tail)
            buffer += line.read(64)
            while b'\r' in buffer:
                command, buffer = buffer.split(b'\r', 1)
                reply = answers.get(command)
                if reply is None:
                    continue
                line.write(reply[:head])
                if len(reply) > head:
                    tails.append((time.monotonic() + tail_delay, reply[head:]))
    except (OSError, serial.SerialException):
        pass  # the pty pair went away at the end
    line.close()


program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
folder = tempfile.mkdtemp(prefix='zembo-serial-')
pairs = [start_pair(folder, name, name + '-peer') for name in ('bin', 'plain', 'mixed')]
stop = threading.Event()
path = ''
try:
    peers = [('bin', {b'A': bytes.fromhex('012C'), b'B': bytes.fromhex('02BC')}, 1, 0.25),
             ('plain', {b'T': b'12.5'}, 64, 0),
             ('mixed', {b'A': b'300\r', b'B': b'700\r'}, 64, 0)]
    for name, answers, head, delay in peers:
        threading.Thread(target=instrument, args=(os.path.join(folder, name + '-peer'), answers, head, delay, stop),
                         daemon=True).start()

    program.seed_settled_board(zembo_program.password_for_one_word('serial'))
    program.start_and_stop()
    project = program.add_active_project('SI 98', 'Instruments')
    zembo_program.write(os.path.join(program.zembo, 'serialInputDevices.xml'), (
        '<serialInputDevices>%s%s%s</serialInputDevices>') % (
        serial_device('Bin', os.path.join(folder, 'bin'), 2, 'AB', 0.2),
        serial_device('Plain', os.path.join(folder, 'plain'), 0, 'T'),
        serial_device('Mixed', os.path.join(folder, 'mixed'), 0, 'ABC')))

    path = record_run(program, project, 12.0)
finally:
    stop.set()
    for p in pairs:
        p.kill()

if path:
    data, samples = serial_samples(program, path)
    own = {0: 300.0, 1: 700.0, 256: 12.5, 512: 300.0, 513: 700.0}

    def right(ident):
        return sum(1 for v in samples.get(ident, []) if v == own[ident])

    # A tail the peer sent late makes at most two wrong readings: the head
    # taken alone, and the next reply with the tail at its head.
    late = late_tails.get(os.path.join(folder, 'bin-peer'), 0)
    print('binary peer: %d tails sent over %.0f ms late' % (late, LATE_TAIL * 1000))
    for ident, value in own.items():
        wrong = [v for v in samples.get(ident, []) if v == v and v != value]
        allowed = 2 * late if ident in (0, 1) else 0
        check(len(wrong) <= allowed, 'id %d reads only %s or nothing, read %s (%d tails late)' % (
            ident, value, sorted(set(wrong))[:6], late))
    print('binary parted across its wait: %d and %d samples, %d and %d of them right' % (
        len(samples.get(0, [])), len(samples.get(1, [])), right(0), right(1)))
    check(len(samples.get(0, [])) >= 3 and len(samples.get(1, [])) >= 3, 'the binary channels were asked')
    plain = samples.get(256, [])
    print('text without line end: %d samples, %d read 12.5' % (len(plain), right(256)))
    check(right(256) >= 10 and right(256) * 2 > len(plain), 'the reply without line end reads 12.5')
    silent = samples.get(514, [])
    answering = right(512) + right(513)
    print('beside a silent channel: %d right samples of the answering ones, %d of the silent one, over 12 s' % (
        answering, len(silent)))
    check(all(v != v for v in silent), 'the silent channel reads invalid')
    check(len(silent) >= 2, 'the silent channel was asked again: %d silences' % len(silent))
    # Judged by the program's own query times (the records' stamps), which a
    # held program only draws apart, where a count of the others' samples per
    # silence shrinks with the time the program was held: the silent channel
    # is asked again no sooner than its retry time, doubled for each silence
    # in a row (1 s, up to 8 s).
    def retry_ms(in_a_row):
        return min(1000 << min(in_a_row, 3), 8000)
    mixed = [(int(i), int(t)) for i, t in zip(data['id'], data['timestamp']) if int(i) in (512, 513, 514)]
    stamps = [t for i, t in mixed if i == 514]
    early = ['after %d ms, retry %d ms' % (b - a, retry_ms(n))
             for n, (a, b) in enumerate(zip(stamps, stamps[1:])) if b - a < retry_ms(n)]
    check(not early, 'the silent channel asked again before its retry time: %s' % early)
    # A peer that always answers times out only when the program was held
    # up in its wait (a loaded machine): then it, too, waits for its retry,
    # and need not be asked between two silences of the silent one.
    timed_out = sum(1 for ident in (512, 513) for v in samples.get(ident, []) if v != v)
    if timed_out:
        print('not judged: the answering ones between silences; they timed out %d times' % timed_out)
    else:
        between, asked = [], set()
        for i, _ in mixed:
            if i != 514:
                asked.add(i)
                continue
            between.append(len(asked))
            asked = set()
        check(all(n == 2 for n in between[1:]), 'both answering channels asked between two silences: %s' % between)
if checks.failures:
    for line in program.log_text().splitlines():
        if 'erial' in line or 'reply' in line:
            print(line[:200])
checks.finish('three serial instruments read right by the real program')
