#!/usr/bin/python3
"""A run of the real program on the simulated dyno with an OBD channel.

The adapter is reached over Bluetooth (the simulated stack of the program,
one unpaired adapter in reach, paired at the first sighting); the channel list
holds an RPM channel "010C" with (A*256+B)/4 feeding engine speed. START and
STOP over the remote control; h5py then finds the channel's samples in
"/frames/udsInputChannel" under the low 16 bits of the unique id that the run's
"udsChannelSetup" gives it (read with xml.etree), each equal to the simulated
adapter's engine speed (850 rpm, sent as 0D 48) as the equation decodes it."""
import os
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

ADDRESS = "00:1D:A5:68:98:8B"
program = zembo_program.Program(sys.argv[1], env={
    "ZEMBO_INSTANCE_KEY": "zembo-check-obd-run-%d" % os.getpid(),
    "ZEMBO_SIM_BLUETOOTH": ADDRESS + "=OBDII"})
checks = program.checks
check = checks.check
os.makedirs(program.zembo, exist_ok=True)
program.seed_settled_board()
program.set_ini({("UserSetting", "checkBox_settings_obd_enable"): "2",
                 ("UserSetting", "comboBox_settings_obdInterfaceType"): "2",
                 ("UserSetting", "lineEdit_settings_obdBluetoothName"): ADDRESS + " = OBDII"})
zembo_program.write(os.path.join(program.zembo, "UDSChannels.xml"),
                    '<UDSChannels>'
                    '<UDSChannel name="Engine speed" header="" command="010C" prefixCommands="" suffixCommands="" '
                    'equation="(A*256+B)/4" priorityGroup="1" vehicleParamId="0" supportBit="-1"/>'
                    '</UDSChannels>')

# The first start makes the database; runs are recorded for an active project.
program.start_and_stop()
database = sqlite3.connect(program.database)
project = database.execute("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
database.commit()
database.close()
check(program.replace_ini_value("lastProjectId", str(project)), "lastProjectId in settings.ini")

program.start()
path = ""
try:
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    # The OBD thread pairs, connects and finds the vehicle within seconds;
    # give it time before the run so the run has samples from its start.
    time.sleep(8.0)
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: program.logged("Run START")), "run started")
    check(wait_for(lambda: len(program.run_files() - before) == 1), "one new run file")
    new = sorted(program.run_files() - before)
    path = os.path.join(program.runs, new[0]) if new else ""
    time.sleep(3.0)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(wait_for(lambda: program.logged("Run STOP")), "run stopped")
    admin.sock.close()
finally:
    program.stop()

if path:
    with h5py.File(path, "r") as f:
        setup = f["files"]["udsChannelSetup"][()]
        text = bytes(np.asarray(setup).reshape(-1)).decode("utf-8") if not isinstance(setup, bytes) else setup.decode()
        root = ET.fromstring(text.rstrip("\0"))
        channels = [e for e in root if e.tag == "UDSChannel"]
        check(len(channels) == 1 and channels[0].get("command") == "010C", "the run's channel list: %r" % text[:200])
        unique = int(channels[0].get("uniqueId", "-1")) if channels else -1
        records = f["frames"]["udsInputChannel"][()]
        check(len(records) > 10, "samples of the RPM channel in the run: %d" % len(records))
        if len(records):
            check(np.all(records["id"] == (unique & 0xFFFF)),
                  "ids %r, channel's 16-bit id %d" % (sorted(set(records["id"].tolist())), unique & 0xFFFF))
            expected = (0x0D * 256 + 0x48) / 4
            check(np.all(records["value"] == expected), "values %r, expected %r" % (
                sorted(set(records["value"].tolist()))[:5], expected))
            check(np.all(np.diff(records["timestamp"].astype(np.int64)) >= 0), "samples in time order")
else:
    check(False, "no run file")
checks.finish("A run of the real program with an OBD channel over Bluetooth: samples under the channel's id")
