#!/usr/bin/python3
"""A run of the real program on the simulated dyno with an OBD channel.

    check_obd_run_program.py ZEMBO SCENARIO bluetooth|serial

The adapter is reached over Bluetooth (the simulated stack of the program, one
unpaired adapter in reach, paired at the first sighting) or on the serial port
the simulated dyno offers: the link "simulatedObdAdapter" in the configuration
folder, stored as the OBD port as if picked on the OBD page. The channel list
holds an RPM channel "010C" with (A*256+B)/4 feeding engine speed; the vehicle
drives the full-throttle scenario. START and STOP over the remote control once
the communication log shows engine-speed answers; h5py then finds the
channel's samples in "/frames/udsInputChannel" under the low 16 bits of the
unique id that the run's "udsChannelSetup" gives it (read with xml.etree).

Each sample must be the plant's engine speed as the equation decodes it. The
plant's own record of it is the engine-speed frame its engine controller
broadcasts on CAN every 100 ms (0.125 rpm per bit, bytes 3 and 4, the
controller's millisecond as time stamp), which the run file keeps in
"/frames/can". The two clocks are tied by the first CAN frame of the run: the
run starts between 100 ms before it (frames come every 100 ms) and the link's
delivery after it; an OBD sample is stamped when its reply has been read, after
the adapter took the plant's speed. So a sample at run time t must lie within
the CAN speeds over [first + t - 400 ms, first + t + 300 ms] (100 ms frame
spacing, up to 300 ms of polling, pty or socket and link delay on a loaded
machine), widened by the two codes' resolution (0.25 and 0.125 rpm). The
channel is polled one request after the other's reply, so where a poll took
longer, the window reaches back to the previous sample's time (less 200 ms). On the
pull the engine gains about 150 rpm a second, so a fixed or stale answer falls
outside; the samples must also span most of what the plant's speed did over the
run (at least 100 rpm).

A loaded machine can stall the simulated controller; it then catches its
physics up and sends only the last 200 ms, so the run lacks the plant's frames
of the stall. The analog frames come every 2 ms of the controller's time, so
the run's length less twice their number is the time lost that way; what of it
no gap between engine-speed frames shows was lost before the first one, which
then came that much after the run's start: the window reaches back as far. A
sample whose window holds such a gap is not compared, the plant's record
missing there."""
import glob
import math
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

executable, scenario, transport = sys.argv[1], sys.argv[2], sys.argv[3]
ADDRESS = "00:1D:A5:68:98:8B"
ENGINE_CAN_ID = 0x0CF00400
BEFORE_MS, AFTER_MS = 400, 300
program = zembo_program.Program(executable, scenario=scenario, env={
    "ZEMBO_INSTANCE_KEY": "zembo-check-obd-run-%s-%d" % (transport, os.getpid()),
    "ZEMBO_SIM_BLUETOOTH": ADDRESS + "=OBDII"})
checks = program.checks
check = checks.check
os.makedirs(program.zembo, exist_ok=True)
program.seed_settled_board()
port_link = os.path.join(program.zembo, "simulatedObdAdapter")
settings = {("UserSetting", "checkBox_settings_obd_enable"): "2",
            ("UserSetting", "checkBox_settings_obd_logCommunication"): "2"}
if transport == "bluetooth":
    settings[("UserSetting", "comboBox_settings_obdInterfaceType")] = "2"
    settings[("UserSetting", "lineEdit_settings_obdBluetoothName")] = ADDRESS + " = OBDII"
else:
    settings[("UserSetting", "comboBox_settings_obdInterfaceType")] = "1"
    settings[("UserSetting", "lineEdit_settings_obdSerialPort")] = port_link
program.set_ini(settings)
zembo_program.write(os.path.join(program.zembo, "UDSChannels.xml"),
                    '<UDSChannels>'
                    '<UDSChannel name="Engine speed" header="" command="010C" prefixCommands="" suffixCommands="" '
                    'equation="(A*256+B)/4" priorityGroup="1" vehicleParamId="0" supportBit="-1"/>'
                    '</UDSChannels>')

# The first start makes the database; runs are recorded for an active project.
program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")


def engine_speed_answers():
    """Engine-speed answers in this start's communication log."""
    logs = sorted(glob.glob(os.path.join(program.zembo, "log", "obd_*.txt")))
    if not logs:
        return False
    with open(logs[-1], encoding="utf-8", errors="replace") as f:
        # The thread turns the adapter's spaces off.
        return len(re.findall(r"410C[0-9A-F]{4}", f.read())) >= 3


program.start()
path = ""
try:
    if transport == "serial":
        check(program.logged("OBD: simulated adapter on serial port " + port_link),
              "the simulated dyno serves its adapter on " + port_link)
        check(os.path.realpath(port_link).startswith("/dev/pts/"), "the port's link leads to a pty: %s"
              % os.path.realpath(port_link))
    admin = program.admin()
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    # Connected and polling before the run, so the run has samples from its start.
    check(wait_for(engine_speed_answers), "engine-speed answers in the communication log")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(wait_for(lambda: program.logged("Run START")), "run started")
    check(wait_for(lambda: len(program.run_files() - before) == 1), "one new run file")
    new = sorted(program.run_files() - before)
    path = os.path.join(program.runs, new[0]) if new else ""

    def roller_speed():
        try:
            return float(admin.ask(b"CHANNEL dyno_speed").split(b" ")[-1])
        except ValueError:
            return math.nan
    # At least 5 s, and until the car has pulled (the roller's speed rose by
    # 2 m/s from its lowest in the run): a start a loaded machine held up can
    # put the whole run in the scenario's idle or its coast with the clutch
    # out, where the engine idles and its speed says nothing.
    recorded_from = time.monotonic()
    speeds = []

    def pulled():
        speeds.append(roller_speed())
        known = [v for v in speeds if v == v]
        return time.monotonic() - recorded_from >= 5.0 and bool(known) and known[-1] - min(known) >= 2.0
    check(wait_for(pulled, 150), "the car pulled during the run: roller %s m/s" % [round(v, 1) for v in speeds[-5:]])
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(wait_for(lambda: program.logged("Run STOP")), "run stopped")
    admin.sock.close()
finally:
    program.stop()
if transport == "serial":
    check(not os.path.lexists(port_link), "the port's link goes with the program")

if path:
    with h5py.File(path, "r") as f:
        setup = f["files"]["udsChannelSetup"][()]
        text = bytes(np.asarray(setup).reshape(-1)).decode("utf-8") if not isinstance(setup, bytes) else setup.decode()
        root = ET.fromstring(text.rstrip("\0"))
        channels = [e for e in root if e.tag == "UDSChannel"]
        check(len(channels) == 1 and channels[0].get("command") == "010C", "the run's channel list: %r" % text[:200])
        unique = int(channels[0].get("uniqueId", "-1")) if channels else -1
        records = f["frames"]["udsInputChannel"][()]
        can = f["frames"]["can"][()]
        analog_frames = len(f["frames"]["ain"])
        run_ms = float(np.asarray(f["runInfo"]["runLength"][()]).reshape(-1)[0]) * 1000.0
    check(len(records) > 10, "samples of the RPM channel in the run: %d" % len(records))
    engine = can[(can["canChannelAndId"] & 0x7FFFFFFF) == ENGINE_CAN_ID]
    check(len(engine) > 10, "the plant's engine-speed frames in the run: %d" % len(engine))
    if len(records) and len(engine):
        check(np.all(records["id"] == (unique & 0xFFFF)),
              "ids %r, channel's 16-bit id %d" % (sorted(set(records["id"].tolist())), unique & 0xFFFF))
        check(np.all(np.diff(records["timestamp"].astype(np.int64)) >= 0), "samples in time order")
        values = records["value"]
        # Whole quarter rpm, as (A*256+B)/4 gives them.
        check(np.all(values * 4 == np.round(values * 4)), "values in quarter rpm")
        data = engine["canData"].astype(np.uint64)
        plant_rpm = (((data >> np.uint64(32)) & np.uint64(0xFF)) | (((data >> np.uint64(24)) & np.uint64(0xFF))
                                                                   << np.uint64(8))).astype(float) * 0.125
        plant_ms = engine["timestamp"].astype(np.int64)
        first, last = plant_ms[0], plant_ms[-1]
        # Stalls of the simulated controller: the plant's frames they lost
        # inside the record show as gaps, the rest came before its first frame.
        lost_ms = max(0.0, run_ms - 2.0 * analog_frames)
        gaps = np.diff(plant_ms)
        lost_before = int(max(0.0, lost_ms - float(np.sum(np.maximum(gaps - 100, 0)))))
        gap_ends = plant_ms[1:][gaps > 150]
        gap_starts = plant_ms[:-1][gaps > 150]
        if lost_ms > 100:
            print("the simulated controller stalled: %d ms of its frames missing, %d ms before the first "
                  "engine-speed frame" % (lost_ms, lost_before))
        outside = []
        compared = 0
        times = records["timestamp"].astype(np.int64)
        for i, (t, value) in enumerate(zip(times, values)):
            # Only where the run recorded the plant all along the window. The
            # first sample's request may have left before the run started.
            if i == 0 or t - BEFORE_MS - lost_before < 0 or first + t + AFTER_MS > last:
                continue
            # The channel is polled request by reply, so the adapter took this
            # value after the previous reply was read: a stalled poll (a
            # loaded machine) widens the window back to that reply, less a
            # frame spacing and the clocks' tie.
            earliest = min(t - BEFORE_MS, times[i - 1] - 200) - lost_before
            if np.any((gap_ends > first + earliest) & (gap_starts < first + t + AFTER_MS)):
                continue
            window = (plant_ms >= first + earliest) & (plant_ms <= first + t + AFTER_MS)
            if not np.any(window):
                continue
            compared += 1
            low, high = plant_rpm[window].min() - 0.375, plant_rpm[window].max() + 0.375
            if not low <= value <= high:
                outside.append((int(t), float(value), float(low), float(high)))
        if compared <= len(values) // 2 and (lost_ms > 100 or len(gap_ends)):
            # Stalls of the loaded machine left too few whole windows of the
            # plant: the samples that had one were judged, the rest cannot be.
            print("not judged: %d of %d samples, the plant's frames lost around them" % (len(values) - compared,
                                                                                          len(values)))
        else:
            check(compared > len(values) // 2, "samples compared: %d of %d" % (compared, len(values)))
        check(not outside, "%d of %d samples outside the plant's engine speed at their time (t, value, low, high): %r"
              % (len(outside), compared, outside[:5]))
        # A slow start on a loaded machine can put the run on the coast-down
        # (some 40 rpm a second) instead of the pull: the samples must cover
        # what the plant did over the run, and the plant must have moved
        # enough for a frozen value to show.
        span = values.max() - values.min()
        plant_span = plant_rpm.max() - plant_rpm.min()
        check(plant_span >= 100.0, "the plant's engine speed moved during the run: %.1f to %.1f rpm"
              % (plant_rpm.min(), plant_rpm.max()))
        check(span >= 0.8 * plant_span, "the samples follow the engine: %.1f to %.1f rpm, plant %.1f to %.1f rpm"
              % (values.min(), values.max(), plant_rpm.min(), plant_rpm.max()))
        print("%d samples from %.2f to %.2f rpm; plant %.2f to %.2f rpm" % (
            len(values), values.min(), values.max(), plant_rpm.min(), plant_rpm.max()))
else:
    check(False, "no run file")
checks.finish("A run of the real program with an OBD channel over %s: samples under the channel's id, "
              "the plant's engine speed" % transport)
