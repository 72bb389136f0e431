"""The real program on the simulated dyno measures like a set-up dyno: started
fresh with the full-throttle scenario, it takes the scenario's installer
settings (logged once), and during the full-throttle pull its road speed and
roller power agree with the plant that the scenario describes. The plant is
computed here from the scenario file alone: road speed = ω·r, the pull's
acceleration from the engine curve, gear, inertias and losses, roller power =
I·ω·α plus the loss torque's power. A second start without edits keeps the
stored dyno settings byte for byte and takes nothing.

Made to hold on a loaded machine: waits are for events with generous limits,
and the pull comes round every 120 s of the scenario."""
import base64
import bisect
import math
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "common"))
import zembo_program  # noqa: E402

PROGRAM = sys.argv[1]
HOME = os.environ["HOME"]
ZEMBO = os.path.join(HOME, ".zembo")
SCENARIO = os.path.join(os.environ["ZEMBO_SOURCE_DIR"], "platform", "scenarios", "full-throttle.txt")
START_UP = 180
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def log_text():
    return zembo_program.day_logs_text(os.path.join(ZEMBO, "log"))


def wait_for_log(text, count, timeout):
    end = time.monotonic() + timeout * zembo_program.SLOWED
    while time.monotonic() < end:
        if log_text().count(text) >= count:
            return True
        time.sleep(0.2)
    return False


def read_scenario(path):
    """The plant keys and the installer section, read the way the file says."""
    plant = {"engine_curve": [], "throttle": []}
    installer = {}
    in_installer = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words == ["[installer]"]:
                in_installer = True
            elif in_installer:
                installer[words[0]] = [float(w) for w in words[1:]]
            elif words[0] in ("engine_curve", "throttle"):
                plant[words[0]].append(tuple(float(w) for w in words[1:]))
            else:
                plant[words[0]] = [float(w) for w in words[1:]]
    return plant, installer


plant, installer = read_scenario(SCENARIO)
ROLLER_RADIUS = plant["roller_diameter"][0] / 2
WHEEL_RADIUS = plant["wheel_diameter"][0] / 2
RATIO = ROLLER_RADIUS / WHEEL_RADIUS
GEAR = plant["gear_ratio"][0]
I_ROLLER = plant["roller_inertia"][0]
I_TOTAL = I_ROLLER + plant["vehicle_inertia"][0] * RATIO ** 2
LOSS_A, LOSS_B, LOSS_C = plant["roller_loss"]
CURVE = plant["engine_curve"]


def engine_rpm(omega):
    return omega * RATIO * GEAR * 60 / (2 * math.pi)


def engine_torque(rpm):
    xs = [x for x, _ in CURVE]
    i = bisect.bisect_left(xs, rpm)
    if i == 0 or i >= len(CURVE):
        return 0.0
    (x0, y0), (x1, y1) = CURVE[i - 1], CURVE[i]
    return y0 + (y1 - y0) * (rpm - x0) / (x1 - x0)


def loss_torque(omega):
    return LOSS_A + LOSS_B * omega + LOSS_C * omega * omega


def plant_acceleration(omega):
    """Roller acceleration at full throttle with the absorber off."""
    drive = engine_torque(engine_rpm(omega)) * GEAR * RATIO
    return (drive - loss_torque(omega)) / I_TOTAL


write(os.path.join(ZEMBO, "settings.ini"), "[General]\npasswdChanged=1\n")
system_root = os.path.join(HOME, "system")
write(os.path.join(system_root, "etc/modprobe.d/usbserial.conf"), "blacklist ftdi_sio\n")
write(os.path.join(system_root, "sys/devices/system/cpu/isolated"), "3\n")
env = dict(os.environ, ZEMBO_SIMULATE="1", ZEMBO_SIM_SCENARIO=SCENARIO, ZEMBO_SYSTEM_ROOT=system_root,
           ZEMBO_REMOTE_PORT="0", ZEMBO_ANSWER_DIALOGS="1", ZEMBO_UPDATE_BASE_URL="http://127.0.0.1:9/")
env.pop("ZEMBO_SIM_CONTROLLER", None)


def start():
    before = len(log_text())
    stage3 = log_text().count("Start-up stage 3 done") + 1
    # The program's standard error is kept, so that what a sanitizer reports
    # there is shown with this check's output (show_sanitizer_output).
    stderr_file = tempfile.TemporaryFile()
    process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=stderr_file)
    process.kept_stderr = stderr_file
    if not wait_for_log("Start-up stage 3 done", stage3, START_UP):
        end(process)
        sys.exit("program did not reach its third start-up stage")
    ports = re.findall(r"Remote control server listening on port (\d+)", log_text()[before:])
    if not ports:
        end(process)
        sys.exit("the remote control does not listen")
    return process, int(ports[-1]), before


def show_sanitizer_output(process):
    process.kept_stderr.seek(0)
    text = zembo_program.sanitizer_output(process.kept_stderr.read().decode("utf-8", errors="replace"))
    process.kept_stderr.close()
    if text:
        print(text)


def end(process):
    process.kill()
    process.wait()
    show_sanitizer_output(process)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(60 * zembo_program.SLOWED)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
    check(code == 0, "exit code after SIGTERM: %s" % code)
    show_sanitizer_output(process)


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10 * zembo_program.SLOWED)
        self.buffer = b""
        self.line()

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def filter_time(self, key):
        """The live low-pass time constant the program's setup gives a channel."""
        self.sock.sendall(b"CHANNEL-SETUP " + key.encode() + b"\n")
        reply = self.line().decode("ascii")
        head, _, value = reply.rpartition(" ")
        if head != "CHANNEL-SETUP " + key:
            raise RuntimeError(reply)
        root = ET.fromstring(base64.b64decode(value))
        found = [e.get("filter") for e in root.iter() if e.get("filter") is not None]
        return float(found[0]) if found else 0.0

    def channel(self, key):
        self.sock.sendall(b"CHANNEL " + key.encode() + b"\n")
        reply = self.line().decode("ascii")
        head, _, value = reply.rpartition(" ")
        if head != "CHANNEL " + key:
            raise RuntimeError(reply)
        return float(value)


def stored_dyno_settings():
    with open(os.path.join(ZEMBO, "settings.ini"), "rb") as f:
        return [line for line in f.read().split(b"\n") if line.startswith(b"DynoSetting\\")]


# ---------------------------------------------------------------- first start
process, port, log_start = start()
try:
    first_log = log_text()[log_start:]
    taken = [line for line in first_log.splitlines() if "Installer settings of" in line]
    check(len(taken) == 1, "one installer line at start, got %r" % taken)
    wanted = ", ".join("%s=%s" % (key, " ".join("%.12g" % v for v in values)) for key, values in installer.items())
    check(taken and taken[0].endswith("taken: " + wanted), "installer settings taken: %r" % taken)
    check("Help picture missing" not in first_log, "no help picture missing at start")

    client = Client(port)
    # The shown roller power goes through the channel's first-order low-pass;
    # on a ramp it trails the instantaneous value by its time constant.
    power_filter = client.filter_time("roller_1_power")
    samples = []
    # Slowed (a sanitizer build), the reads of one moment lie further apart
    # and fewer of them are steady: later pulls add theirs.
    end = time.monotonic() + 200 * zembo_program.SLOWED
    while time.monotonic() < end and len(samples) < 120:
        omega = client.channel("roller_1_rotationalSpeed")
        alpha = client.channel("roller_1_rotationalAcceleration")
        speed = client.channel("roller_1_speed")
        power = client.channel("roller_1_power")
        brake = client.channel("roller_1_brakesTorque")
        omega_after = client.channel("roller_1_rotationalSpeed")
        alpha_after = client.channel("roller_1_rotationalAcceleration")
        if math.isnan(brake):
            brake = 0.0  # no load cell on this roller: nothing brakes it
        # The middle of the pull, away from idle and the rev limiter, and only
        # readings taken within one steady moment.
        rpm = engine_rpm(omega)
        if (2500 < rpm < 6000 and alpha > 0.5 and abs(omega_after - omega) < 0.002 * omega
                and abs(alpha_after - alpha) < 0.005 * alpha):
            samples.append((omega, alpha, speed, power, brake))
        elif len(samples) >= 20 and (rpm >= 6000 or alpha < 0):
            break  # this pull is over and gave enough: the next comes 120 s later
        time.sleep(0.15)
    # Words the board lost while the link was held up leave the acceleration
    # unknown until its filters settle: a link held up again and again (a
    # loaded machine) leaves no steady reading, and what is read then is not
    # judged. Found nowhere else, too few readings are a fault.
    held = [int(ms) for ms in re.findall(r"high SPI loop delay:\s+(\d+) ms", log_text()[log_start:])
            if int(ms) >= 300]
    if len(samples) < 20 and len(held) >= 10:
        print("not judged: %d steady readings of the pull; the link was held up %d times for 300 ms or more"
              % (len(samples), len(held)))
    else:
        check(len(samples) >= 20, "readings during the full-throttle pull: %d" % len(samples))

    speed_errors = [abs(speed - omega * ROLLER_RADIUS) / (omega * ROLLER_RADIUS)
                    for omega, _, speed, _, _ in samples]
    if samples:
        check(max(speed_errors) <= 0.01, "road speed within 1 %% of the plant's, worst %.3f %%"
              % (100 * max(speed_errors)))
        # What the program measures of the plant: its acceleration at each speed.
        accel_ratios = [alpha / plant_acceleration(omega) for omega, alpha, _, _, _ in samples]
        check(abs(statistics.median(accel_ratios) - 1) <= 0.05,
              "measured acceleration matches the plant's, median ratio %.4f" % statistics.median(accel_ratios))
        # Roller power: I·ω·α plus the power of the plant's loss torque, as the
        # channel's low-pass shows it: on the pull's ramp a first-order filter
        # trails by its time constant times the power's rate of change.
        def plant_power_at(omega):
            return I_ROLLER * omega * plant_acceleration(omega) + loss_torque(omega) * omega

        # The power is that of the moment its acceleration shows: the change
        # rate's low-pass (seven first-order stages at its cut-off, the
        # "Frequency change rate low pass filter", 3 Hz unless set) trails by
        # seven time constants, and the speed multiplied with it is taken as
        # far back, so speed and acceleration are of one moment.
        rate_cutoff = 3.0
        for line in stored_dyno_settings():
            if b"freqInput_1_diffFilter=" in line:
                rate_cutoff = float(line.split(b"=", 1)[1])
        rate_delay = 7 / (2 * math.pi * rate_cutoff)
        power_errors = []
        for omega_now, alpha, _, power, brake in samples:
            omega = omega_now - alpha * rate_delay
            expected = I_ROLLER * omega * alpha + loss_torque(omega) * omega + brake * omega
            rate = (plant_power_at(omega + 0.5) - plant_power_at(omega - 0.5)) * alpha
            expected -= power_filter * rate
            power_errors.append(abs(power - expected) / expected)
        # Each value is its own request, so on a loaded machine a reading can
        # straddle two 10 ms blocks of the run thread, and a stalled link
        # delivers a burst of blocks at once, which the power channel's filter
        # (timed by arrival) takes in one step: most readings, not each one,
        # must agree, and their median closely. (Wrong settings are far off:
        # no inertia leaves only the loss.)
        outside = sum(1 for e in power_errors if e > 0.02)
        check(outside <= len(power_errors) // 5, "roller power within 2 %% of I·ω·α plus the loss: %d of %d "
              "readings outside (channel filter %.3g s)" % (outside, len(power_errors), power_filter))
        check(statistics.median(power_errors) <= 0.01, "roller power error median %.3f %%"
              % (100 * statistics.median(power_errors)))
        # The same straddling can pair a brake reading with a power reading of
        # another block: nearly every reading, not each one, shows no absorber.
        braking = sum(1 for omega, _, _, power, brake in samples if abs(brake) * omega >= 0.01 * power)
        check(braking <= max(1, len(samples) // 20),
              "the absorber is off during the pull (%d of %d readings show it)" % (braking, len(samples)))
        # Against the plant's own acceleration, the same power on average.
        plant_power = [I_ROLLER * omega * plant_acceleration(omega) + loss_torque(omega) * omega
                       for omega, _, _, _, _ in samples]
        ratio = statistics.median(p / q for (_, _, _, p, _), q in zip(samples, plant_power))
        check(abs(ratio - 1) <= 0.05, "roller power matches the plant's, median ratio %.4f" % ratio)
        print("%d readings, speed error up to %.3f %%, power error median %.3f %% worst %.3f %%, "
              "acceleration ratio %.4f" % (len(samples), 100 * max(speed_errors), 100 * statistics.median(power_errors),
                                           100 * max(power_errors), statistics.median(accel_ratios)))
finally:
    stop(process)

# ---------------------------------------------------- second start, no edits
stored = stored_dyno_settings()
check(any(line == b"DynoSetting\\roller_0_diameter=0.5" for line in stored), "diameter stored as taken")
process, port, log_start = start()
try:
    second_log = log_text()[log_start:]
    taken = [line for line in second_log.splitlines() if "Installer settings of" in line]
    check(len(taken) == 1 and "taken: none; already set: " + ", ".join(installer) in taken[0],
          "second start takes nothing: %r" % taken)
finally:
    stop(process)
check(stored_dyno_settings() == stored, "a start without edits keeps the stored dyno settings byte for byte")

if failures:
    sys.exit("%d check(s) failed" % len(failures))
print("simulated dyno measures like a set-up dyno")
