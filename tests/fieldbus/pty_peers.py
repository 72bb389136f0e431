"""Serial peers of the real program at the far end of socat pty pairs, and
a run that records them."""
import os
import subprocess
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from zembo_program import wait_for  # noqa: E402


def start_pair(folder, a, b):
    proc = subprocess.Popen(['socat', 'pty,raw,echo=0,link=' + os.path.join(folder, a),
                             'pty,raw,echo=0,link=' + os.path.join(folder, b)], stderr=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(os.path.join(folder, a)) and os.path.exists(os.path.join(folder, b)), 5):
        proc.kill()
        sys.exit('socat did not make the pty pair %s %s' % (a, b))
    return proc


def serial_device(name, port, reply_format, channels, wait=0.1):
    """A "device" element of serialInputDevices.xml: text commands ended by
    CR, one channel per letter of `channels`, its command that letter."""
    return ('<device name="%s" serialPort="%s" baudrate="9600" dataBits="8" parity="0" stopBits="1" '
            'flowControl="0" initCommands="" dataResponseWaitTime="%s" initResponseWaitTime="0.2" newLineType="0" '
            'commandFormat="0" replyFormat="%d">%s</device>') % (
        name, port, repr(wait), reply_format,
        ''.join('<channel name="%s" command="%s" multiplier="1" divider="1" offset="0"/>' % (c, c) for c in channels))


def record_run(program, project, seconds):
    """Starts the program, records a run of `seconds` over the remote control
    and stops the program; the run file's path ('' when none came)."""
    check = program.checks.check
    program.start()
    path = ''
    try:
        admin = program.admin_on_run_tab(project)
        before = program.run_files()
        check(admin.ask(b'START-STOP') == b'OK', 'START')
        check(program.wait_for_log('Run START'), 'run started')
        check(wait_for(lambda: len(program.run_files() - before) == 1), 'one new run file')
        new = sorted(program.run_files() - before)
        path = os.path.join(program.runs, new[0]) if new else ''
        time.sleep(seconds)
        check(admin.ask(b'START-STOP') == b'OK', 'STOP')
        check(program.wait_for_log('Run STOP'), 'run stopped')
        time.sleep(1.0)
        admin.sock.close()
    finally:
        program.stop()
    return path


def serial_samples(program, path):
    """The serial records of a run file: its table, and the values by id
    (device × 256 + channel)."""
    with h5py.File(path, 'r') as f:
        data = f['frames']['serialInputChannel'][()] if 'serialInputChannel' in f['frames'] else None
    program.checks.check(data is not None, 'serial samples in the run file')
    samples = {}
    if data is not None:
        for value, ident in zip(data['value'], data['id']):
            samples.setdefault(int(ident), []).append(float(value))
    return data, samples
