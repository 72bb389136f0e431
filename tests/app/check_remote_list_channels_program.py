"""LIST-CHANNELS over the remote control of the real program on the simulated
dyno, with 20,000 and with 50,000 (the import's limit) CAN inputs named as a
vehicle's DBC names its signals: the reply, megabytes long, reaches the
client that asked for it (before: the client was closed as one that "does
not read its replies" as soon as the reply was queued, from about 17,000
inputs). A client that asks again and again without reading is still
closed, and the program goes on serving others.
Usage: check_remote_list_channels_program.py <zembo>"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

NODES = ('PowertrainControlModule', 'TransmissionControlUnit', 'ElectronicStabilityControl', 'BatteryManagement')
QUANTITIES = ('EngineCoolantTemperatureSensorRaw', 'IntakeManifoldAbsolutePressure', 'WheelSpeedFrontLeftFiltered',
              'CellVoltageMaximumCalculated')


def input_name(i):
    return '%s_%02d_%s_%05d' % (NODES[i % 4], i % 97, QUANTITIES[(i // 4) % 4], i)


def list_channels(client):
    """The entries of a LIST-CHANNELS reply, or None when the connection was
    closed before the whole line came."""
    try:
        client.sock.sendall(b'LIST-CHANNELS\n')
        line = client.line()
    except OSError:
        return None
    if not line.startswith(b'LIST-CHANNELS '):
        return None
    return [entry for entry in line[len(b'LIST-CHANNELS '):].split(b';') if entry]


def unread_client_closed(program):
    """A client that sends LIST-CHANNELS ten times and reads nothing."""
    client = program.client()
    client.sock.sendall(b'LIST-CHANNELS\n' * 10)
    closed = wait_for(lambda: program.logged('does not read its replies'))
    client.sock.close()
    return closed


program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
program.seed_settled_board()
program.start_and_stop()
for count in (20000, 50000):
    zembo_program.write(os.path.join(program.zembo, 'canInputs.xml'), '<canInputs>%s</canInputs>' % ''.join(
        '<canInput name="%s" channelId="0" canId="%d" bitCount="16" byteOffset="0" multiplier="1" divider="1"/>'
        % (input_name(i), 0x100 + i % 1800) for i in range(count)))
    program.start()
    try:
        client = program.client()
        started = time.monotonic()
        entries = list_channels(client)
        size = sum(len(e) + 1 for e in entries) if entries else 0
        print('%d inputs: %s entries, %d bytes, %.1f s' % (
            count, len(entries) if entries is not None else 'closed, no', size, time.monotonic() - started))
        check(entries is not None, '%d inputs: LIST-CHANNELS answered' % count)
        if entries is not None:
            keys = set(e.split(b':', 1)[0] for e in entries)
            missing = [i for i in range(count) if ('C_' + input_name(i)).encode() not in keys]
            check(not missing, '%d inputs: every input listed, %d missing' % (count, len(missing)))
            # Asked again on the same connection: still served.
            again = list_channels(client)
            check(again is not None and len(again) == len(entries), '%d inputs: asked again, answered' % count)
        check(unread_client_closed(program), '%d inputs: a client that reads nothing is closed' % count)
        check(program.client().ask(b'CHANNEL C_' + input_name(7).encode()).startswith(b'CHANNEL '),
              '%d inputs: others still served' % count)
    finally:
        program.stop()
checks.finish('LIST-CHANNELS served with 20,000 and 50,000 named inputs')
