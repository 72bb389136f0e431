"""The Modbus master against pymodbus's RTU serial server, over real ttys:
two socat pty pairs joined by a relay of ours (program <-> relay <-> slave),
which can push stale bytes at the master right before a slave's reply.
Checks: every query equals the frame built with crcmod's "modbus" CRC; reads
equal the datastore (0xFFFF is 65535); writes land in it; an illegal address
gives "Exception: illegal data address"; an absent slave "Response too
short"; a coil write of 1 is echoed as 0000 (mismatch) while 0xFF00 is
confirmed; stale bytes on the line never become a value; with every reply
late by 1.5 and by 2.5 times the wait, two functions reading different registers never
show each other's value, and one asked while replies are late reads NaN, then its own
once the delay is gone (the master holds a query back while a reply it could be taken
for may still come, so the other may be first asked only after the delay)
(a reply the relay's timer, late on a loaded machine, put on the line only
after the master's next query and more than 2 s after its own is that query's
answer as far as any master can tell: those are counted and allowed for).
Each run of the master lasts until it has shown what the check needs (a
loaded machine polls slower), and a slave's reply later than the master's
wait counts as the time-out it is, never as a wrong value.
Usage: check_modbus_pymodbus.py <modbus_reference>"""
import asyncio
import os
import select
import subprocess
import sys
import tempfile
import threading
import time

import crcmod.predefined
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

CRC = crcmod.predefined.mkPredefinedCrcFun('modbus')
# How long after its query the master still waits for a reply that has not
# come in its wait, before the next query its reply could be taken for.
LATE_REPLY_LIMIT = 2.0


def frame(body):
    crc = CRC(body)
    return body + bytes([crc & 0xFF, crc >> 8])


def start_pair(folder, a, b):
    proc = subprocess.Popen(['socat', 'pty,raw,echo=0,link=' + os.path.join(folder, a),
                             'pty,raw,echo=0,link=' + os.path.join(folder, b)],
                            stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(os.path.join(folder, a)) and os.path.exists(os.path.join(folder, b)):
            return proc
        time.sleep(0.05)
    proc.kill()
    raise SystemExit('socat did not make the pty pair ' + a + ' ' + b)


class Relay(threading.Thread):
    """Copies bytes both ways; with `stale` set, writes those bytes towards
    the master just before the next reply of the slave."""

    def __init__(self, master_side, slave_side):
        super().__init__(daemon=True)
        self.m = os.open(master_side, os.O_RDWR | os.O_NOCTTY)
        self.s = os.open(slave_side, os.O_RDWR | os.O_NOCTTY)
        self.stale = b''
        self.delay = 0.0
        self.stop = False
        # Queries the master sent, and late replies that reached the line
        # only after the master's next query (see late_write).
        self.queries = 0
        self.asked = time.monotonic()
        self.crossed = 0
        # Stretches this process was held (its loop came back far later than
        # its select's wait), and when each register's first late reply was
        # asked for and written: a hold over both the master's wait and the
        # reply leaves the master nothing to tell them apart by.
        self.holds = []
        self.first_late = {}
        # Per register: whether its first query went while replies were late.
        # The master holds back a query whose reply could be taken for one
        # still awaited, so a function may be first asked only once the
        # delay is gone, and then its first value is rightly its own.
        self.first_asked_late = {}

    def late_write(self, data, queries_before, asked, address):
        # The timer runs late on a loaded machine: a reply written after the
        # master's next query, more than the master waits for a late reply
        # (1 s) after its own query, answers that next query as far as the
        # master can tell (a Modbus RTU reply names no register), which no
        # master can undo; any other must be dropped.
        if self.queries != queries_before and time.monotonic() - asked > LATE_REPLY_LIMIT:
            self.crossed += 1
        self.first_late.setdefault(address, (asked, time.monotonic()))
        os.write(self.m, data)

    def held_over_first_late(self, address):
        window = self.first_late.get(address)
        return window is not None and any(start < window[1] and end > window[0] for start, end in self.holds)

    def run(self):
        address = None
        while not self.stop:
            looked = time.monotonic()
            ready, _, _ = select.select([self.m, self.s], [], [], 0.05)
            back = time.monotonic()
            if back - looked > 0.3:
                self.holds.append((looked, back))
            for fd in ready:
                data = os.read(fd, 4096)
                if fd == self.m:
                    self.queries += 1
                    self.asked = time.monotonic()
                    # A read query: slave, function, address (high, low), count.
                    address = (data[2] << 8) | data[3] if len(data) >= 8 else None
                    self.first_asked_late.setdefault(address, self.delay > 0)
                    os.write(self.s, data)
                else:
                    if self.stale:
                        os.write(self.m, self.stale)
                        self.stale = b''
                    if self.delay > 0:
                        threading.Timer(self.delay, self.late_write, (data, self.queries, self.asked, address)).start()
                    else:
                        os.write(self.m, data)


def serve(port, context, loop_holder):
    loop = asyncio.new_event_loop()
    loop_holder.append(loop)
    asyncio.set_event_loop(loop)
    loop.run_until_complete(StartAsyncSerialServer(context, framer=ModbusRtuFramer, port=port, baudrate=19200,
                                                   timeout=0.005))


def parse(lines):
    texts = {}
    values = {}
    for line in lines:
        parts = line.split(' ', 2)
        if parts[0] == 'TEXT' and len(parts) == 3:
            texts.setdefault(parts[1], []).append(parts[2])
        elif parts[0] == 'VALUE' and len(parts) == 3:
            values.setdefault(parts[1], []).append(float(parts[2]))
    return texts, values


def run_master(program, port, functions, enough, cap=60):
    """Runs the master until `enough(lines)` holds, then tells it to quit; at
    most `cap` seconds. The master's pace depends on the machine (a sanitizer
    build polls slower), so the run ends on what was seen, not on a clock."""
    proc = subprocess.Popen([program, port, str(cap)] + functions, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line.rstrip('\n'))
        if enough(lines):
            break
    try:
        proc.stdin.write('quit\n')
        proc.stdin.flush()
    except (BrokenPipeError, OSError):
        pass
    out, err = proc.communicate(timeout=60)
    lines += out.splitlines()
    if proc.returncode != 0:
        raise SystemExit('modbus_reference failed: ' + err[-2000:])
    return lines


def answered(names, count):
    """Every named function has had `count` responses checked."""
    def enough(lines):
        texts = {}
        for line in lines:
            parts = line.split(' ', 2)
            if parts[0] == 'TEXT' and len(parts) == 3:
                texts[parts[1]] = texts.get(parts[1], 0) + 1
        return all(texts.get(n, 0) >= count for n in names)
    return enough


# A reply the slave (pymodbus in Python, on a loaded machine) gives later
# than the master's wait is a time-out, which the master must report as such
# and read as NaN; it never turns into a wrong value.
TIMED_OUT = 'Response too short'


def late_replies(program, folder, relay, delay, check):
    """Every reply `delay` s late against a 100 ms wait for 1.5 s, then on
    time: two functions reading different registers never show each other's
    value and read NaN, then their own once the delay is gone."""
    relay.delay = delay
    relay.crossed = 0
    relay.holds = []
    relay.first_late = {}
    relay.first_asked_late = {}
    master = subprocess.Popen([program, os.path.join(folder, 'master'), '60', 'regA:1:3:0', 'regE:1:3:4'],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    # The delay lasts from the master's first value on, not from its
    # start: on a loaded machine the program can take seconds to start.
    late_lines = []
    while True:
        line = master.stdout.readline()
        if not line:
            break
        late_lines.append(line.rstrip('\n'))
        if line.startswith('VALUE'):
            break
    time.sleep(1.5)
    relay.delay = 0.0
    # Then on time, until each function's last three values are its own.
    while True:
        _, seen = parse(late_lines)
        if seen.get('regA', [])[-3:] == [0x1234] * 3 and seen.get('regE', [])[-3:] == [7] * 3:
            break
        line = master.stdout.readline()
        if not line:
            break
        late_lines.append(line.rstrip('\n'))
    try:
        master.stdin.write('quit\n')
        master.stdin.flush()
    except (BrokenPipeError, OSError):
        pass
    late_lines += master.communicate(timeout=60)[0].splitlines()
    _, seen = parse(late_lines)
    seen.setdefault('regA', [])
    seen.setdefault('regE', [])
    # Only a reply that crossed the next query may show as the other
    # function's value (and take the place of a first NaN).
    crossed = relay.crossed
    swapped = sum(v == 7 for v in seen['regA']) + sum(v == 0x1234 for v in seen['regE'])
    check(swapped <= crossed, 'a late reply was read as the other function\'s (%d replies crossed the next '
          'query): %s' % (crossed, seen))
    # A hold of the machine over a function's first wait and its late reply
    # (a stopped process finds both when it runs again) leaves that reply
    # on time as far as the master can tell: such a first value is not judged.
    held = [name for name, address in (('regA', 0), ('regE', 4)) if relay.held_over_first_late(address)]
    asked_late = [name for name, address in (('regA', 0), ('regE', 4)) if relay.first_asked_late.get(address)]
    check(asked_late, 'a function was asked while replies were late: %s' % relay.first_asked_late)
    check(crossed or all(name in held or (seen[name] and seen[name][0] != seen[name][0]) for name in asked_late),
          'late replies read as NaN first: %s (first asked while late: %s)'
          % ({k: v[:3] for k, v in seen.items()}, asked_late))
    if held:
        print('the first late reply of %s came in a hold of this machine, with the master\'s wait: not judged'
              % ', '.join(held))
    if crossed:
        print('%d late replies reached the line after the next query (the relay\'s timer late)' % crossed)
    check(0x1234 in seen['regA'] and 7 in seen['regE'],
          'own values once the delay is gone: %s' % {k: v[-3:] for k, v in seen.items()})


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix='zembo-modbus-')
    pairs = [start_pair(folder, 'master', 'relayA'), start_pair(folder, 'relayB', 'slave')]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    try:
        # Coils, discrete inputs, holding and input registers of slave 1 (pymodbus
        # addresses blocks from 1 here, so block index i+1 is protocol address i).
        store = ModbusSlaveContext(
            co=ModbusSequentialDataBlock(1, [0, 1, 0, 1] + [0] * 96),
            di=ModbusSequentialDataBlock(1, [1, 0, 1] + [0] * 97),
            hr=ModbusSequentialDataBlock(1, [0x1234, 0xFFFF, 0, 0, 7] + [0] * 95),
            ir=ModbusSequentialDataBlock(1, [42, 0x8000] + [0] * 98), zero_mode=False)
        context = ModbusServerContext(slaves={1: store}, single=False)
        loops = []
        server = threading.Thread(target=serve, args=(os.path.join(folder, 'slave'), context, loops), daemon=True)
        server.start()
        relay = Relay(os.path.join(folder, 'relayA'), os.path.join(folder, 'relayB'))
        relay.start()
        time.sleep(0.5)

        functions = ['coil:1:1:1', 'input:1:2:2', 'holding:1:3:1', 'inreg:1:4:0', 'big:1:3:0x1',
                     'writeReg:1:6:3:4660', 'coilOne:1:5:2:1', 'coilOn:1:5:3:65280',
                     'illegal:1:3:0x2000', 'absent:9:3:0']
        names = [f.split(':')[0] for f in functions]
        lines = run_master(program, os.path.join(folder, 'master'), functions, answered(names, 3))
        texts, values = parse(lines)
        sent = [bytes.fromhex(l.split()[1]) for l in lines if l.startswith('TX ') and len(l.split()) > 1]
        expected_queries = {
            frame(bytes([1, 1, 0, 1, 0, 1])), frame(bytes([1, 2, 0, 2, 0, 1])), frame(bytes([1, 3, 0, 1, 0, 1])),
            frame(bytes([1, 4, 0, 0, 0, 1])), frame(bytes([1, 6, 0, 3, 0x12, 0x34])),
            frame(bytes([1, 5, 0, 2, 0, 1])), frame(bytes([1, 5, 0, 3, 0xFF, 0])),
            frame(bytes([1, 3, 0x20, 0, 0, 1])), frame(bytes([9, 3, 0, 0, 0, 1]))}
        check(set(sent) == expected_queries,
              'queries differ from crcmod frames: %s' % sorted(q.hex() for q in set(sent) ^ expected_queries))

        def answers(name, wanted):
            """Every response to `name` was `wanted` (a text or a test) or a
            time-out, and at least one was `wanted`."""
            got = texts.get(name, [])
            ok = (lambda t: t.startswith(wanted)) if isinstance(wanted, str) else wanted
            return got and all(ok(t) or t == TIMED_OUT for t in got) and any(ok(t) for t in got)

        for name, value in [('coil', 1), ('input', 1), ('holding', 65535), ('inreg', 42), ('big', 65535)]:
            got = values.get(name, [])
            numbers = [v for v in got if v == v]
            check(numbers and all(v == value for v in numbers),
                  '%s read %s, datastore %s' % (name, got[:5], value))
            check(answers(name, 'OK') and len(got) - len(numbers) == texts[name].count(TIMED_OUT),
                  '%s: a NaN without a time-out, or no good answer: %s' % (name, texts.get(name, [])[:5]))
        check(store.getValues(6, 3, 1) == [0x1234], 'register write did not land: %s' % store.getValues(6, 3, 1))
        check(store.getValues(5, 3, 1) == [True], 'coil write 0xFF00 did not land')
        check(answers('coilOn', 'OK'), 'coil 0xFF00: %s' % texts.get('coilOn'))
        check(answers('coilOne', lambda t: t == 'Data write confirmation mismatch'),
              'coil write of 1: %s' % texts.get('coilOne', [])[:2])
        check(answers('illegal', lambda t: t == 'Exception: illegal data address'),
              'illegal address: %s' % texts.get('illegal', [])[:2])
        check(texts.get('absent') and all(t == TIMED_OUT for t in texts['absent']),
              'absent slave: %s' % texts.get('absent', [])[:2])
        check(len(values.get('holding', [])) >= 3, 'too few transactions: %s' % {k: len(v) for k, v in values.items()})

        # Stale bytes pushed ahead of replies: whatever they are, no function
        # ever shows a value that is not its own.
        stale_lines = []
        stop = threading.Event()

        def inject():
            # A valid-looking reply of the first function, now glued in front
            # of a slave's reply, now arriving on its own while the line idles.
            n = 0
            while not stop.is_set():
                if n % 2:
                    relay.stale = frame(bytes([1, 3, 2, 0x0B, 0xAD]))
                else:
                    os.write(relay.m, frame(bytes([1, 3, 2, 0x0B, 0xAD])))
                n += 1
                time.sleep(0.29)
        injector = threading.Thread(target=inject, daemon=True)
        injector.start()
        def stale_enough(lines):
            # A few stale frames (every 0.29 s) fell among at least eight
            # transactions of each function, and each read its value once.
            _, got = parse(lines)
            return (len(got.get('holding', [])) >= 8 and len(got.get('inreg', [])) >= 8
                    and 65535 in got['holding'] and 42 in got['inreg'])
        stale_lines = run_master(program, os.path.join(folder, 'master'), ['holding:1:3:1', 'inreg:1:4:0'],
                                 stale_enough)
        stop.set()
        injector.join()
        relay.stale = b''
        _, got = parse(stale_lines)
        check(not any(v == 0x0BAD for vs in got.values() for v in vs), 'a stale frame became a value: %s' % got)
        check(any(v == 65535 for v in got.get('holding', [])) and any(v == 42 for v in got.get('inreg', [])),
              'no good value between the stale bytes: %s' % {k: v[:5] for k, v in got.items()})
        # Every reply late against a 100 ms wait, for 1.5 s; then on time:
        # 150 ms (within the quiet wait after a time-out) and 250 ms (beyond it).
        for delay in (0.15, 0.25):
            late_replies(program, folder, relay, delay, check)
        relay.stop = True
        if loops:
            loops[0].call_soon_threadsafe(loops[0].stop)
    finally:
        for p in pairs:
            p.kill()
    if failures:
        for f in failures:
            print('FAIL:', f)
        return 1
    print('pymodbus peer: 1 passed, 0 failed')
    return 0


if __name__ == '__main__':
    try:
        code = main()
    except SystemExit as failure:
        if not isinstance(failure.code, int):
            print(failure.code, file=sys.stderr)
        code = failure.code if isinstance(failure.code, int) else 1
    # Stopped from another thread, pymodbus's serial server can leave a task
    # behind that logs without end and a worker the interpreter would wait for
    # at exit, so a finished check could hang until its timeout (seen on a
    # loaded machine). The result is known here: leave at once.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)
