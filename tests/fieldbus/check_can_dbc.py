#!/usr/bin/python3
"""CAN inputs and outputs against canmatrix.

1. A DBC of random signals (both byte orders, signed and unsigned, 1 to 64
   bits, factors, offsets, units, a multiplexer, 11- and 29-bit identifiers)
   is imported by the program; random frames go through the simulated
   controller; every input's value must equal canmatrix's decoding of the same
   bytes, and the signals of other multiplexer values must get nothing.
   Multiplexers of both byte orders, within one data byte or across two,
   under signals of both byte orders, against values worked out from the
   bit layout here: a multiplexer across data bytes in the other byte order
   than its signal is one no position of that signal's word reads, and the
   signal is left out with its line in the log, never decoded wrong.
2. Random output messages are exported as DBC and sent once each; canmatrix
   reads the export (frames, extended flags, signal layout, units) and decodes
   what the controller sent into each signal's value within one raw step; read
   in the unit the export labels it with, that value is the channel's own.
"""
import logging
import math
import os
import random
import subprocess
import sys
import tempfile

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402

TOOL = sys.argv[1]
rng = random.Random(37)
failures = []


# Each unit to SI (m/s, K): SI = value * scale + shift.
TO_SI = {
    'm/s': (1.0, 0.0),
    'km/h': (1000.0 / 3600.0, 0.0),
    'mph': (1609.344 / 3600.0, 0.0),
    'K': (1.0, 0.0),
    '°C': (1.0, 273.15),
    '°F': (5.0 / 9.0, 459.67 * 5.0 / 9.0),
}


def fail(text):
    failures.append(text)


def motorola_start(lsb, size):
    top = lsb + size - 1
    return (7 - top // 8) * 8 + top % 8


def signal_line(name, mux, lsb, size, little, signed, factor, offset, unit):
    start = lsb if little else motorola_start(lsb, size)
    return ' SG_ %s %s: %d|%d@%d%s (%s,%s) [0|0] "%s" Vector__XXX' % (
        name, (mux + ' ') if mux else '', start, size, 1 if little else 0, '-' if signed else '+',
        repr(factor), repr(offset), unit)


def write_dbc(path):
    lines = ['VERSION ""', '', 'NS_ :', '', 'BS_:', '', 'BU_: ECU', '']
    messages = []
    for m in range(10):
        ident = rng.choice([rng.randrange(0, 0x800), rng.randrange(0x800, 0x20000000)])
        extended = ident > 0x7FF or rng.random() < 0.1
        name = 'MSG%d' % m
        lines.append('BO_ %d %s: 8 ECU' % (ident | (0x80000000 if extended else 0), name))
        mux = None
        if m % 3 == 0:
            mux_little = rng.random() < 0.5
            mux_byte = rng.randrange(8)
            mux = (mux_little, mux_byte)
        signals = []
        for s in range(rng.randrange(3, 9)):
            size = rng.choice([1, 3, 8, 12, 16, 24, 32, 48, 63, 64, rng.randrange(1, 65)])
            lsb = rng.randrange(0, 64 - size + 1)
            little = rng.random() < 0.5
            signed = rng.random() < 0.5
            factor = rng.choice([1, 0.1, 0.125, 0.01, 2.5, 1e-3, 3])
            offset = rng.choice([0, -40, 100.5, -1000, 0.25])
            unit = rng.choice(['', '°C', 'km/h', 'm/s²', 'rpm'])
            muxval = None
            if mux is not None and s % 2 == 0:
                muxval = rng.randrange(0, 4)
            signals.append(('S%d' % s, muxval))
            lines.append(signal_line('S%d' % s, ('m%d' % muxval) if muxval is not None else None, lsb, size,
                                     little, signed, factor, offset, unit))
        if mux is not None:
            little, byte = mux
            lsb = byte * 8 if little else (7 - byte) * 8
            # The multiplexer line comes after some of its signals on purpose.
            lines.append(signal_line('SEL', 'M', lsb, 8, little, False, 1, 0, ''))
        lines.append('')
        messages.append((name, ident, mux))
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')
    return messages


def frame_bytes(mux, muxval):
    data = bytearray(rng.getrandbits(8) for _ in range(8))
    if mux is not None:
        little, byte = mux
        data[byte] = muxval
    return bytes(data)


def check_decoding(tmp):
    dbc = os.path.join(tmp, 'random.dbc')
    messages = write_dbc(dbc)
    db = canmatrix.formats.loadp_flat(dbc, dbcImportEncoding='utf8')
    frames = []
    for n in range(400):
        name, ident, mux = rng.choice(messages)
        frames.append((name, ident, frame_bytes(mux, rng.randrange(0, 5))))
    with open(os.path.join(tmp, 'frames.txt'), 'w') as f:
        for name, ident, data in frames:
            f.write('0 %x %s\n' % (ident, data.hex()))
    out = subprocess.run([TOOL, 'decode', dbc, os.path.join(tmp, 'frames.txt')], capture_output=True, text=True,
                         timeout=240)
    if out.returncode != 0:
        fail('decode tool failed: ' + out.stderr[-2000:])
        return
    ours = {}
    for line in out.stdout.splitlines():
        index, name, value = line.split('\t')
        ours.setdefault(int(index), {})[name] = float(value)
    checked = 0
    for index, (name, ident, data) in enumerate(frames):
        frame = db.frame_by_name(name)
        decoded = frame.decode(data)
        expected = {}
        for sig_name, value in decoded.items():
            if frame.signal_by_name(sig_name).is_multiplexer:
                continue
            expected['%s - %s' % (name, sig_name)] = float(value.phys_value)
        got = ours.get(index, {})
        if set(got) != set(expected):
            fail('frame %d (%s %s): inputs fed %s, canmatrix decodes %s' % (index, name, data.hex(), sorted(got),
                                                                           sorted(expected)))
            continue
        for key, value in expected.items():
            if not math.isclose(got[key], value, rel_tol=1e-9, abs_tol=1e-9):
                fail('frame %d %s: ours %r, canmatrix %r (data %s)' % (index, key, got[key], value, data.hex()))
            checked += 1
    print('decoding: %d values compared' % checked)
    if checked < 500:
        fail('too few values compared: %d' % checked)


def check_multiplexer_orders(tmp):
    # (message, id, multiplexer (lsb, size, little)), its signals
    # (name, mux value, lsb, size, little); lsb counts in the word of the
    # field's own byte order.
    messages = [
        ('MUXLE', 0x100, (48, 16, True), [('A', 5, 40, 8, False), ('B', 300, 40, 8, False),
                                          ('C', 5, 24, 8, True), ('D', 300, 24, 16, True), ('E', None, 0, 8, True)]),
        ('MUXBE', 0x101, (0, 16, False), [('A', 0, 16, 8, True), ('B', 2, 24, 16, True),
                                         ('C', 0, 24, 12, False), ('D', 2, 32, 8, False)]),
        ('MUXONE', 0x102, (56, 8, True), [('A', 1, 8, 12, False), ('B', 2, 8, 12, True)]),
        ('MUXONEBE', 0x103, (8, 4, False), [('A', 3, 32, 16, True), ('B', 4, 32, 16, False)]),
    ]
    lines = ['VERSION ""', '', 'NS_ :', '', 'BS_:', '', 'BU_: ECU', '']
    for name, ident, (lsb, size, little), signals in messages:
        lines.append('BO_ %d %s: 8 ECU' % (ident, name))
        for sig, muxval, slsb, ssize, slittle in signals:
            lines.append(signal_line(sig, None if muxval is None else 'm%d' % muxval, slsb, ssize, slittle, False,
                                     1, 0, ''))
        lines.append(signal_line('SEL', 'M', lsb, size, little, False, 1, 0, ''))
        lines.append('')
    dbc = os.path.join(tmp, 'mux.dbc')
    with open(dbc, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')

    def field(data, lsb, size, little):
        word = int.from_bytes(data, 'little' if little else 'big')
        return (word >> lsb) & ((1 << size) - 1)

    def place(data, lsb, size, little, value):
        word = int.from_bytes(data, 'little' if little else 'big')
        word = (word & ~(((1 << size) - 1) << lsb)) | (value << lsb)
        return bytearray(word.to_bytes(8, 'little' if little else 'big'))

    frames = []
    for name, ident, mux, signals in messages:
        values = sorted({s[1] for s in signals if s[1] is not None}) + [7]
        for muxval in values:
            # Where the multiplexer's position, read in the other byte order,
            # holds a multiplexer value too (the frame of a reading misplaced).
            for decoy in values:
                data = bytearray(rng.getrandbits(8) for _ in range(8))
                data = place(data, mux[0], mux[1], not mux[2], decoy)
                data = place(data, mux[0], mux[1], mux[2], muxval)
                frames.append((name, ident, mux, signals, bytes(data)))
    with open(os.path.join(tmp, 'muxframes.txt'), 'w') as f:
        for name, ident, _, _, data in frames:
            f.write('0 %x %s\n' % (ident, data.hex()))
    out = subprocess.run([TOOL, 'decode', dbc, os.path.join(tmp, 'muxframes.txt')], capture_output=True, text=True,
                         timeout=240)
    if out.returncode != 0:
        fail('decode tool failed: ' + out.stderr[-2000:])
        return
    ours = {}
    for line in out.stdout.splitlines():
        index, key, value = line.split('\t')
        ours.setdefault(int(index), {})[key] = float(value)
    checked = 0
    for index, (name, ident, mux, signals, data) in enumerate(frames):
        muxval = field(data, mux[0], mux[1], mux[2])
        expected = {}
        for sig, want, lsb, size, little in signals:
            across = mux[0] // 8 != (mux[0] + mux[1] - 1) // 8
            if want is not None and across and little != mux[2]:
                continue  # left out at the import
            if want is None or want == muxval:
                expected['%s - %s' % (name, sig)] = float(field(data, lsb, size, little))
        got = ours.get(index, {})
        if got != expected:
            fail('frame %d (%s %s, mux %d): ours %s, from the layout %s' % (index, name, data.hex(), muxval,
                                                                            got, expected))
        checked += len(expected)
    refusals = out.stderr.count('Multiplexer spans data bytes in the other byte order; signal left out')
    if refusals != 4:
        fail('%d signals left out for their multiplexer, 4 expected' % refusals)
    print('multiplexers: %d values compared' % checked)


def check_export(tmp):
    out = subprocess.run([TOOL, 'encode', tmp, '37'], capture_output=True, text=True, timeout=240)
    if out.returncode != 0:
        fail('encode tool failed: ' + out.stderr[-2000:])
        return
    db = canmatrix.formats.loadp_flat(os.path.join(tmp, 'canOutputs.dbc'), dbcImportEncoding='utf8')
    expected = {}
    with open(os.path.join(tmp, 'expected.txt'), encoding='utf-8') as f:
        for line in f:
            ident, key, lsb, size, little, signed, value, step, unit, si = line.rstrip('\n').split('\t')
            expected.setdefault(int(ident), []).append(
                (key, int(lsb), int(size), little == '1', signed == '1', float(value), float(step), unit,
                 float(si)))
    by_id = {fr.arbitration_id.id: fr for fr in db.frames}
    if sorted(by_id) != sorted(expected):
        fail('exported frames %s, expected %s' % (sorted(by_id), sorted(expected)))
        return
    checked = 0
    with open(os.path.join(tmp, 'sent.txt')) as f:
        sent = [line.split() for line in f if line.strip()]
    if len(sent) != len(expected):
        fail('%d frames sent for %d messages' % (len(sent), len(expected)))
    for bus, ident, data in sent:
        ident = int(ident, 16)
        frame = by_id.get(ident)
        if frame is None:
            fail('sent id %x not in the export' % ident)
            continue
        if frame.arbitration_id.extended != (ident > 0x7FF):
            fail('id %x: extended flag %s' % (ident, frame.arbitration_id.extended))
        decoded = frame.decode(bytes.fromhex(data))
        for key, lsb, size, little, signed, value, step, unit, si in expected[ident]:
            name = key.replace(' ', '_').replace('.', '_')
            sig = frame.signal_by_name(name)
            if sig is None:
                fail('id %x: no signal %s' % (ident, name))
                continue
            start = lsb if little else motorola_start(lsb, size)
            layout = (sig.get_startbit(bit_numbering=1, start_little=False) if not little else sig.start_bit,
                      sig.size, sig.is_little_endian, sig.is_signed)
            if layout != (start, size, little, signed):
                fail('id %x %s: layout %s, expected %s' % (ident, name, layout, (start, size, little, signed)))
            got = float(decoded[name].phys_value)
            if abs(got - value) > abs(step) * 1.0000001 + 1e-9:
                fail('id %x %s: canmatrix reads %r, sent %r (step %r)' % (ident, name, got, value, step))
            # The label says in which unit the physical value is: read in that
            # unit, it is the channel's own value.
            if sig.unit != unit:
                fail('id %x %s: labelled %r, its output unit is %r' % (ident, name, sig.unit, unit))
            elif sig.unit in TO_SI:
                scale, shift = TO_SI[sig.unit]
                if abs((got * scale + shift) - si) > abs(step) * scale * 1.0000001 + 1e-9:
                    fail('id %x %s: %r %s is %r in SI, the channel holds %r' % (ident, name, got, sig.unit,
                                                                             got * scale + shift, si))
            else:
                fail('id %x %s: unit %r not known here' % (ident, name, sig.unit))
            checked += 1
    print('export: %d signals compared' % checked)
    if checked < 50:
        fail('too few signals compared: %d' % checked)


with tempfile.TemporaryDirectory() as tmp:
    check_decoding(tmp)
    check_multiplexer_orders(tmp)
    check_export(tmp)

for text in failures[:30]:
    print('FAIL', text)
if failures:
    print('%d failures' % len(failures))
    sys.exit(1)
print('ok')
