"""One implausible frequency word cannot poison a run. The real program on the
simulated dyno records the constant-torque scenario (one roller, a constant
torque, no noise) while the simulated controller replaces one word of the
roller's frequency input, a few seconds after the run start, with a given
capture word: by default a packed word of 32767 periods in one clock tick
(about 10^12 Hz; read as a float in pulse-count mode it is a NaN), or the word
given as the second argument (for example 8 periods in 8 ticks, 32 MHz: a
period the capture clock can time, far beyond the 15 kHz capture is made
for), or a period inside the capture range but far from the roller's (a
plain word of 1600 ticks, 20 kHz, or 3200 ticks, 10 kHz, where the roller
gives a few pulses a second: a step no roller can follow). The program must
leave it out, count it and say so once; the peaks the run file keeps and the
recalculated road speed and wheel power must stay those of the roller.

Reference, from the run file's raw words with h5py and numpy and not from our
code: every other word of the roller's input gives its pulse frequency, so
the roller's top shaft speed is 2 pi / signals per rotation x the highest of
them, and its top road speed that times the roller's radius; with a constant
torque T on it the power it receives is T x omega, so the wheel-power peak
cannot exceed T x the top shaft speed (with the dyno's display filters it
stays below).
Usage: check_implausible_frequency.py ZEMBO [WORD]"""
import csv
import math
import os
import sys
import time

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import zembo_program  # noqa: E402
from check_recalculation import pulse_times, words_of  # noqa: E402

FAULT_AFTER_MS = 3000
# Bit 31 set: 32767 periods (bits 30..16) in 1 tick (bits 15..0).
FAULT_WORD = int(sys.argv[2], 0) if len(sys.argv) > 2 else 0xFFFF0001
RECORD_SECONDS = 7.0

source = os.environ["ZEMBO_SOURCE_DIR"]
scenario = os.path.join(source, "platform/scenarios/inertia-constant-torque.txt")
constants = {}
with open(scenario, encoding="utf-8") as f:
    for line in f:
        parts = line.split("#")[0].split()
        if len(parts) == 2 and parts[0] not in constants:
            try:
                constants[parts[0]] = float(parts[1])
            except ValueError:
                pass
torque = constants["constant_torque"]

program = zembo_program.Program(
    sys.argv[1], scenario=scenario,
    env={"ZEMBO_SIM_CONTROLLER": "frequencyFaultAfterSync=%d,frequencyFaultWord=0x%08x" % (FAULT_AFTER_MS,
                                                                                           FAULT_WORD)})
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("fault secret")
program.seed_settled_board(password)
program.seed_csv_export()

# A run needs an active project.
program.start_and_stop()
project = program.add_active_project("KR 4711", "Roller")

program.start()
stem = None
try:
    admin = program.admin_on_run_tab(project)
    before = program.start_run(admin)
    time.sleep(RECORD_SECONDS)
    live_peak = admin.ask(b"CHANNEL dyno_speedMax")
    run_file = program.stop_run(admin, before)
    stem = run_file[:-3] if run_file else None
    admin.close()
finally:
    program.stop()

print("live peak road speed:", live_peak)
log = program.log_text()[program.log_start:]
check("Simulated frequency fault: word 0x%08x on input 1" % FAULT_WORD in log, "the word was replaced")
# A word the capture cannot deliver (beyond twice its 15 kHz) is told as
# such; a period inside its range is told as one no roller can produce there.
if FAULT_WORD & 0x80000000:
    fault_hz = 32e6 * ((FAULT_WORD >> 16) & 0x7FFF) / max(FAULT_WORD & 0xFFFF, 1)
else:
    fault_hz = 32e6 / FAULT_WORD
beyond = fault_hz > 30000.0
notices = {True: "Frequency words beyond what the input can measure were left out of this run (input 1: 1)",
           False: "Speed-sensor periods that no roller can produce between its neighbours (a drop-out or "
                  "interference on the sensor) were left out of this run (input 1: 1)"}
shown = log.count("Dialog answered automatically: Error - " + notices[beyond])
check(shown == 1, "the operator is told once of the one word left out: %d boxes" % shown)
wrong = log.count("Dialog answered automatically: Error - " + notices[not beyond].split(" (")[0])
check(wrong == 0, "nor told it was the other kind: %d boxes" % wrong)

if stem:
    with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
        setup = f["/setup"]

        def setting(name, default):
            if name not in setup:
                return default
            return float(np.asarray(setup[name][()]).ravel()[0])

        words = words_of(f["/frames/freq_1"])
        info = f["/runInfo"]
        peak_speed = float(np.asarray(info["peakRoadSpeed"][()]).ravel()[0])
        peak_power = float(np.asarray(info["measuredWheelPower"][()]).ravel()[0])
        check(setting("freqInput_0_mode", 0) == 0, "the roller's input captures periods")
        clock = setting("freqInputClockFrequency", 0.0)
        per_rotation = setting("freqInput_0_signalsPerRotation", math.inf)
        multiplier = setting("freqInput_0_multiplier", 1.0)
        radius = setting("roller_0_diameter", 0.0) / 2.0

    faults = int(np.count_nonzero(words == FAULT_WORD))
    check(faults == 1, "the run file keeps the word as it came: %d" % faults)
    _, freqs = pulse_times(words[words != FAULT_WORD], clock)
    top_omega = 2 * math.pi / per_rotation * multiplier * max(freqs)
    top_speed = radius * top_omega
    print("reference: top shaft speed %.3f rad/s, top road speed %.3f m/s" % (top_omega, top_speed))
    print("run file: peak road speed %.6g m/s, wheel-power peak %.6g W" % (peak_speed, peak_power))
    check(math.isfinite(peak_speed) and 0.8 * top_speed <= peak_speed <= 1.02 * top_speed,
          "peak road speed %.6g m/s is the roller's (top %.3f m/s)" % (peak_speed, top_speed))

    with open(os.path.join(program.runs, stem + ".csv"), newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]
    speed_col = [i for i, t in enumerate(titles) if t.startswith("Road speed [")]
    check(len(speed_col) == 1, "one road-speed column: %s" % titles)
    if speed_col:
        unit = titles[speed_col[0]].split("[")[1].rstrip("]")
        to_ms = {"km/h": 1 / 3.6, "m/s": 1.0, "mph": 0.44704}[unit]
        speeds = []
        for row in table[1:]:
            try:
                speeds.append(float(row[speed_col[0]]) * to_ms)
            except (ValueError, IndexError):
                speeds.append(math.nan)  # unknown, in its row's place
        finite = [v for v in speeds if math.isfinite(v)]
        check(len(finite) > 100, "recalculated road speeds: %d" % len(finite))
        if finite:
            check(max(finite) <= 1.02 * top_speed,
                  "recalculated road speed stays the roller's: max %.6g m/s, top %.3f m/s" % (max(finite), top_speed))
            # No step: between two neighbouring rows (0.01 s) the roller gains
            # its torque's share, T / inertia x radius x 0.01 s, nothing like a
            # metre per second.
            # Across records the program found lost (nothing here loses them
            # on purpose: a loaded machine's stalls) the speed moved on
            # meanwhile, so the rows next to such a loss are not judged.
            # (Where words the link held back came with a loss, the step may
            # be anywhere up to the last place the loss may have been.)
            losses = zembo_program.records_lost(log, "freq_1")
            steps = [abs(b - a) for k, (a, b) in enumerate(zip(speeds, speeds[1:]))
                     if k >= 100 and math.isfinite(a) and math.isfinite(b)
                     and not any(loss.before - 0.05 <= k / 100.0 <= loss.end + 0.05 for loss in losses)]
            check(steps and max(steps) < 0.1, "recalculated road speed without a step: largest %.4g m/s"
                  % max(steps, default=math.nan))
    power_col = [i for i, t in enumerate(titles) if t.startswith("Power on wheels [")]
    check(len(power_col) == 1, "one wheel-power column: %s" % titles)
    if power_col:
        unit = titles[power_col[0]].split("[")[1].rstrip("]")
        to_w = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "HP": 745.699872, "hp": 745.699872}.get(unit)
        check(to_w is not None, "wheel power unit %s" % unit)
        powers = []
        for row in table[1:]:
            try:
                powers.append(float(row[power_col[0]]) * (to_w or 1.0))
            except (ValueError, IndexError):
                pass
        finite = [p for p in powers if math.isfinite(p)]
        # Nothing here loses the roller's words on purpose: records the
        # program found lost are the loaded machine's own stalls, and where
        # they leave the power unknown all through there is no peak to judge.
        lost = zembo_program.records_lost(log, "freq_1")
        if not finite and lost:
            print("not judged: the wheel-power peak (%.6g W); the power is unknown all through, "
                  "the roller's records lost %d times" % (peak_power, len(lost)))
        else:
            check(math.isfinite(peak_power) and 0.0 < peak_power <= 1.05 * torque * top_omega,
                  "wheel-power peak %.6g W within torque x top shaft speed %.1f W" % (peak_power, torque * top_omega))
        if finite:
            print("recalculated wheel power: %.6g ... %.6g W" % (min(finite), max(finite)))
            check(-0.05 * torque * top_omega <= min(finite) and max(finite) <= 1.05 * torque * top_omega,
                  "recalculated wheel power stays within 0 .. torque x top shaft speed %.1f W: %.6g .. %.6g W"
                  % (torque * top_omega, min(finite), max(finite)))

checks.finish("implausible frequency word left out")
