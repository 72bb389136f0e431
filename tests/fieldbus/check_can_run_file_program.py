#!/usr/bin/python3
"""A run file keeps the CAN inputs it has records of, not the whole list:
the real program on the simulated dyno with its buses looped back, a repeat
message of canOutputs.xml reaching one CAN input of canInputs.xml beside
20,000 inputs whose frames never come. A run is recorded; h5py reads the
run's "/files/canParserSetup": the fed input is there, the others are not,
and the file is not megabytes larger for them (before: the whole list, some
14 MB, in every run file)."""
import os
import sys

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

UNUSED = 20000

program = zembo_program.Program(sys.argv[1], env={"ZEMBO_SIM_CONTROLLER": "canLoopback=1",
                                                  "ZEMBO_INSTANCE_KEY": "zembo-check-can-file-%d" % os.getpid()})
check = program.checks.check
os.makedirs(program.zembo, exist_ok=True)
program.seed_settled_board(zembo_program.password_for_one_word('can file'))
program.start_and_stop()
project = program.add_active_project('CF 98', 'CAN file')
unused = ''.join('<canInput name="unused %d" channelId="1" canId="%d" bitCount="8" byteOffset="0" multiplier="1" '
                 'divider="1"/>' % (i, 1000 + i) for i in range(UNUSED))
zembo_program.write(os.path.join(program.zembo, "canInputs.xml"),
                    '<canInputs><canInput name="loop" channelId="1" canId="291" bitCount="8" byteOffset="0" '
                    'multiplier="1" divider="1"/>%s</canInputs>' % unused)
zembo_program.write(os.path.join(program.zembo, "canOutputs.xml"),
                    '<canOutputs><canOutput channelId="0" canId="291" initialData="0" endianness="0">'
                    '<trigger mode="1" interval="100" active="1"/>'
                    '<channel multiplier="1" divider="1" isSigned="0" bitCount="8" byteOffset="0" bitOffset="0">'
                    '<argument type="constant" value="42" unitType="0"/></channel></canOutput></canOutputs>')
program.start()
path = ''
try:
    client = program.client()
    check(wait_for(lambda: client.ask(b"CHANNEL C_loop") == b"CHANNEL C_loop 42"), "the looped-back input is fed")
    admin = program.admin_on_run_tab(project)
    before = program.run_files()
    check(admin.ask(b'START-STOP') == b'OK', 'START')
    check(program.wait_for_log('Run START'), 'run started')
    check(wait_for(lambda: len(program.run_files() - before) == 1), 'one new run file')
    new = sorted(program.run_files() - before)
    path = os.path.join(program.runs, new[0]) if new else ''
    wait_for(lambda: False, 2)
    check(admin.ask(b'START-STOP') == b'OK', 'STOP')
    check(program.wait_for_log('Run STOP'), 'run stopped')
    wait_for(lambda: False, 1)
finally:
    program.stop()

if path:
    with h5py.File(path, 'r') as f:
        setup = bytes(f['files']['canParserSetup'][()]).decode('utf-8', 'replace') \
            if 'files' in f and 'canParserSetup' in f['files'] else ''
    size = os.path.getsize(path)
    print('canParserSetup: %d bytes, %d inputs; run file %d bytes' % (len(setup), setup.count('<canInput '), size))
    check('name="loop"' in setup, 'the fed input is in the run file')
    check('name="unused' not in setup, 'no input without records is in the run file')
    check(size < 5 * 1048576, 'the run file is %d bytes' % size)
program.checks.finish("a run file keeps the CAN inputs it has records of")
