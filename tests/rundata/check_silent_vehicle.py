"""A vehicle that stops answering in a pull, through the real program on the
simulated dyno: the full-throttle pull from 30 km/h (its scenario held at
its start until the run starts, so the run records the first pull; the driver brakes
as the throttle closes, which ends the run: nothing after the pull is
judged) with the engine speed from the
vehicle parameter "VP_engineSpeed", fed by an OBD channel (PID 0C) that the
simulated adapter answers from the vehicle plant, until the car passes
150 km/h; then the vehicle answers "NO DATA" for 4 s, and on until this
check has polled the silence LIVE_POLLS times (a loaded machine answers
fewer polls a second), and again after that.

Reference, from the run file with h5py and not from our formulas: the times
of the vehicle's numbers as the run file recorded them (its UDS records), and
from them every stretch in which the vehicle had given no number for longer
than the time-out (1 s). In the recalculated run (the STOP-time CSV export)
the engine speed and the engine power are unknown (empty) in those stretches,
and outside them, while the car pulls, the engine speed is known and, in the
median, the plant's (road speed through wheel and gear) within 2 %. Live, polled over the remote
control, the engine speed, the vehicle's own "VP_engineSpeed" and the OBD
channels read through the adapter (the engine speed feeding it, and the
engine load, PID 04, feeding nothing) are unknown in the same stretches and
known outside them, and the operator is told once for each silence the
program met (its log's account: a loaded machine that polls the vehicle
late may add short silences of its own).

With the second argument "hang", the adapter itself hangs from 180 km/h
(50 m/s) to the run's end, mid-pull: it answers nothing, not even its
prompt, so every read waits for its 5 s time-out. The vehicle's
"VP_engineSpeed" and every OBD channel are then unknown live from the
program's own time-out (1 s) on, not only once a read gives up (the OBD
thread then re-initialises an adapter that never answers); and the figures of the wheels, which do
not depend on the vehicle, are those of the whole pull the rollers saw: the
stored peak power on the wheels within 3 % of the scenario's own (numpy,
from its engine curve, gear, wheel and the inertias of roller and car) and
the stored top road speed the run's (its CSV, the road speed being the
rollers'), while the stored engine figures are those of the part of the pull
with a known engine speed, never above the scenario's engine curve.

In the recalculated run too, nothing read through the adapter shows a number
in those stretches (the CSV's columns of the OBD channels and of the vehicle
parameter), however its channel joins or holds its numbers: with the second
argument "hold" every OBD channel holds its last number until the next
(sample and hold), and a hanging adapter's read gives up only 5 s after the
vehicle's last number; with "keep" the adapter keeps the last value on a
failed read (no record at all through the silence), the engine speed's
channel joining its numbers and the engine load's holding them. Arguments
combine with commas ("hang,hold").

Usage: check_silent_vehicle.py ZEMBO [hang|hold|keep[,...]]"""
import math
import os
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario_pull  # noqa: E402

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
SCENARIO = os.path.join(SOURCE, "tests", "rundata", "scenarios", "full-throttle-braked.txt")
MODES = set(sys.argv[2].split(",")) if len(sys.argv) > 2 else set()
HANG = "hang" in MODES
HOLD = "hold" in MODES
KEEP = "keep" in MODES
OFF_ABOVE_KMH = 180 if HANG else 150
OFF_FOR_MS = 4000
TIMEOUT = 1.0  # s without a number from the vehicle
# The recalculated grid lies on the run's sampling (0.01 s in the CSV): a
# sample this close to a stretch's edge is not judged.
EDGE = 0.03
# Live, the polls' run time and the time of the samples the run thread has
# judged differ by the poll's own delay and by how far a loaded machine lets
# the run thread trail the board (half a second seen).
LIVE_EDGE = 1.0
PULLING = 30000.0  # W on the wheels: full throttle
# Live polls judged inside the silence, away from its edges.
LIVE_POLLS = 11
TOLD = "The vehicle has not answered for 1 s"
ANSWERS_AGAIN = "The vehicle answers again"

checks = zembo_program.Checks()
check = checks.check

pull = scenario_pull.Pull(SCENARIO)
engine_of_road = pull.engine_of_road
# The run starts before the pull: the car at its start speed, where the
# scenario waits for the run.
START_BELOW = pull.plant["start_speed"] + 10 / 3.6

# The vehicle answers again (once OFF_FOR_MS have passed) when this file exists.
answer_again = os.path.join(os.environ["HOME"], "vehicle-answers-again")
program = zembo_program.Program(sys.argv[1], checks=checks, scenario=SCENARIO,
                                env={"ZEMBO_SIM_OBD": ("vehicleOffAbove=%d,vehicleOffSilent=1" % OFF_ABOVE_KMH)
                                     if HANG else "vehicleOffAbove=%d,vehicleOffFor=%d,vehicleOffUntil=%s"
                                     % (OFF_ABOVE_KMH, OFF_FOR_MS, answer_again),
                                     "ZEMBO_SIM_CONTROLLER": "scenarioAfterSync=0"})
program.seed_settled_board()
port_link = program.seed_obd_engine_speed()
# A second OBD channel read through the same adapter, feeding nothing: the
# engine load (PID 04), a constant 0x66 of the simulated vehicle.
channels_file = os.path.join(program.zembo, "UDSChannels.xml")
with open(channels_file, encoding="utf-8") as f:
    channels_xml = f.read()
channels_xml = channels_xml.replace(
    "</UDSChannels>",
    '<UDSChannel name="OBD load" header="" command="0104" prefixCommands="" suffixCommands="" '
    'equation="A" inputUnit="" priorityGroup="1" vehicleParamId="-1" supportBit="-1">'
    '<variableSetup displayName="OBD load" unitType="0" unit="" decimals="0" filter="0"/>'
    '</UDSChannel></UDSChannels>')
# How each channel puts its numbers on the run's grid: 0 holds, 1 joins.
SAMPLE_AND_HOLD, INTERPOLATE = 0, 1
for name, hold in (("OBD rpm", HOLD), ("OBD load", HOLD or KEEP)):
    channels_xml = channels_xml.replace('displayName="%s"' % name, 'displayName="%s" sampling="%d"'
                                        % (name, SAMPLE_AND_HOLD if hold else INTERPOLATE))
zembo_program.write(channels_file, channels_xml)
if KEEP:
    program.set_ini({("UserSetting", "checkBox_settings_obd_keepLastValueOnFailedRead"): "2"})
program.seed_csv_export()
program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")

# Every number read through the adapter: the vehicle parameter and the OBD
# channels, the one feeding it and the one feeding nothing.
VEHICLE_KEYS = ["VP_engineSpeed", "UDS_OBD%20rpm", "UDS_OBD%20load"]
RECORDED_VEHICLE_COLUMNS = ["VP Engine speed", "OBD rpm", "OBD load"]
keys = ["time", "engine_speed", "dyno_onWheelsPower", "dyno_speed"] + VEHICLE_KEYS
live = []
stem = None


def told_lines():
    # What the window showed the operator.
    return [line for line in program.log_text().splitlines() if TOLD in line and "showError" in line]


def run_thread_account():
    # The run thread's own account: "T" when it met a silence, "A" when the
    # vehicle answered again.
    return ["A" if ANSWERS_AGAIN in line else "T" for line in program.log_text().splitlines()
            if (TOLD in line or ANSWERS_AGAIN in line) and "showError" not in line and "Dialog" not in line]


program.start()
try:
    admin = program.admin_on_run_tab(project)
    check(program.logged("OBD: simulated adapter faults"), "the adapter's fault is set")

    def value(key):
        return float(admin.ask(b"CHANNEL " + key.encode()).split(b" ")[-1])

    check(wait_for(lambda: value("engine_speed") > 50, 60), "engine speed from the vehicle")
    check(wait_for(lambda: value("dyno_speed") < START_BELOW, 150),
          "the car back below %.0f km/h" % (3.6 * START_BELOW))
    told_before = len(told_lines())
    account_before = len(run_thread_account())

    # When the vehicle was let answer again: a silence lasting to the run's
    # end is the program's when it was let answer early enough, the
    # polls' when not.
    released = []

    def polled(samples):
        """Lets the vehicle answer again once the polls have seen its
        channel unknown above the speed it falls silent at (its time-out
        after its last number) and polled the silence LIVE_POLLS times
        LIVE_EDGE away from there and from now, with some to spare."""
        if os.path.exists(answer_again):
            return
        unknown = [s["time"] for s in samples if s["dyno_speed"] >= OFF_ABOVE_KMH / 3.6
                   and not math.isfinite(s["VP_engineSpeed"])]
        if unknown:
            inside = [s for s in samples
                      if unknown[0] + LIVE_EDGE + 0.5 < s["time"] < samples[-1]["time"] - LIVE_EDGE - 0.5]
            if len(inside) >= LIVE_POLLS + 2:
                released.append(samples[-1]["time"])
                zembo_program.write(answer_again, "")
    live, run_file = program.record_pull(admin, keys, PULLING, ".h5", polled=polled)
    stem = run_file[:-3] if run_file else None
    told = len(told_lines()) - told_before
    account = "".join(run_thread_account()[account_before:])
    admin.close()
finally:
    program.stop()

if stem:
    with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
        records = f["/frames/udsInputChannel"][()]
        run_length = float(np.asarray(f["/runInfo"]["runLength"][()]).ravel()[0])
    answered = np.asarray(records["timestamp"], dtype=np.float64) / 1000.0
    numbers = np.asarray(records["value"], dtype=np.float64)
    answered = np.sort(answered[np.isfinite(numbers)])
    check(len(answered) > 50, "the vehicle's numbers in the run file: %d" % len(answered))
    # The stretches without a number for longer than the time-out.
    silent = [(a + TIMEOUT, b) for a, b in zip(answered, answered[1:]) if b - a > TIMEOUT]
    print("the vehicle's longest waits: %s" % sorted(((round(b - a, 3), round(a, 3))
                                                       for a, b in zip(answered, answered[1:])), reverse=True)[:6])
    ends_silent = len(answered) > 0 and run_length - answered[-1] > TIMEOUT
    if ends_silent:
        silent.append((answered[-1] + TIMEOUT, run_length))
    print("run of %.2f s; the vehicle's numbers from %.2f s to %.2f s; silent beyond the time-out: %s"
          % (run_length, answered[0] if len(answered) else math.nan, answered[-1] if len(answered) else math.nan,
             [(round(a, 3), round(b, 3)) for a, b in silent]))
    # The adapter's silence, and any short one a loaded machine adds by
    # polling the vehicle late: each is judged alike.
    if HANG:
        scripted = silent[-1:] if ends_silent else []
        check(len(scripted) == 1, "the adapter silent from the pull's middle to the run's end")
    else:
        scripted = [(a, b) for a, b in silent if OFF_FOR_MS / 1000 - 1.5 < b - a + TIMEOUT]
        check(len(scripted) == 1 and not ends_silent,
              "one silence of %.0f s or more in the run, the vehicle let answer again at %s s"
              % (OFF_FOR_MS / 1000, "%.2f" % released[0] if released else "no time"))

    def in_silence(t, edge):
        return any(a + edge < t < b - edge for a, b in silent)

    def near_silence(t, edge, short_edge):
        # A short silence a loaded machine added shifts little around it;
        # kept as wide as the scripted one's, it could hide every sample
        # heard after that.
        return any(a - (edge if (a, b) in scripted else short_edge) <= t
                   <= b + (edge if (a, b) in scripted else short_edge) for a, b in silent)

    column = scenario_pull.csv_columns(os.path.join(program.runs, stem + ".csv"), check)
    times, speed, power = column("Time"), column("Engine speed"), column("Engine uncorr. power")
    road, wheels = column("Road speed"), column("Power on wheels")
    known_in_silence = [round(t, 2) for t, w, p in zip(times, speed, power)
                        if in_silence(t, EDGE) and (math.isfinite(w) or math.isfinite(p))]
    in_silence_count = sum(1 for t in times if in_silence(t, EDGE))
    print("recalculated: %d samples in the silence, %d with an engine speed or power: %s"
          % (in_silence_count, len(known_in_silence), known_in_silence[:6]))
    check(in_silence_count > 100, "recalculated samples in the silence: %d" % in_silence_count)
    check(not known_in_silence, "recalculated engine speed and power unknown through the silence")
    # Nor does anything read through the adapter, held or joined across the
    # silence; each is known again where the vehicle answers.
    for name in RECORDED_VEHICLE_COLUMNS:
        values = column(name)
        shown = [round(t, 2) for t, x in zip(times, values) if in_silence(t, EDGE) and math.isfinite(x)]
        print("recalculated: %d samples in the silence with a %s: %s" % (len(shown), name, shown[:6]))
        check(not shown, "recalculated %s unknown through the silence" % name)
        heard_at = [(t, x) for t, x, p in zip(times, values, wheels)
                    if p > PULLING and len(answered) and answered[0] + 2 < t
                    and not near_silence(t, 2 * TIMEOUT, TIMEOUT / 2)]
        unknown_at = [round(t, 2) for t, x in heard_at if not math.isfinite(x)]
        check(len(heard_at) > 300 and not unknown_at, "recalculated %s known while the vehicle answers: %d samples, "
              "unknown at %s" % (name, len(heard_at), unknown_at[:8]))
    # Heard: the engine's own speed while the wheels turn it, known at every
    # sample and the plant's in the middle (a stall of the simulated
    # controller on a loaded machine shifts the wheels against the vehicle's
    # numbers for a moment).
    heard = [(t, w / engine_of_road(v)) for t, w, v, p in zip(times, speed, road, wheels)
             if p > PULLING and len(answered) and answered[0] + 2 < t and not near_silence(t, 2 * TIMEOUT, TIMEOUT / 2)]
    unknown = [round(t, 2) for t, r in heard if not math.isfinite(r)]
    ratios = sorted(r for _, r in heard if math.isfinite(r))
    middle = ratios[len(ratios) // 2] if ratios else math.nan
    print("recalculated: %d samples heard at full throttle, %d unknown %s; median engine speed / the plant's %.4f"
          % (len(heard), len(unknown), unknown[:6], middle))
    check(len(heard) > 300 and (HANG or any(t > scripted[0][1] for t, _ in heard)) if scripted else False,
          "recalculated samples heard before%s the silence: %d" % ("" if HANG else " and after", len(heard)))
    check(not unknown, "recalculated engine speed known while the vehicle answers")
    check(abs(middle - 1) <= 0.02, "recalculated engine speed the plant's while the vehicle answers: %.4f" % middle)

    live_silent = [s for s in live if in_silence(s["time"], LIVE_EDGE)]
    live_known = [round(s["time"], 2) for s in live_silent if math.isfinite(s["engine_speed"])]
    print("live: %d polls in the silence, %d with an engine speed: %s" % (len(live_silent), len(live_known),
                                                                         live_known[:6]))
    check(len(live_silent) >= LIVE_POLLS, "live polls in the silence: %d" % len(live_silent))
    check(not live_known, "live engine speed unknown through the silence")
    # Nothing read through the adapter shows a number the vehicle no longer
    # gives (a hanging adapter's read gives up only after 5 s), and each is
    # known again once it answers.
    vp_heard = [s for s in live if not near_silence(s["time"], 2 * TIMEOUT, LIVE_EDGE) and s["engine_speed"] > 50]
    for key in VEHICLE_KEYS:
        vp_known = [round(s["time"], 2) for s in live_silent if math.isfinite(s[key])]
        print("live: %d polls in the silence with a %s: %s" % (len(vp_known), key, vp_known[:6]))
        check(not vp_known, "live %s unknown through the silence" % key)
        vp_unknown = [round(s["time"], 2) for s in vp_heard if not math.isfinite(s[key])]
        check(vp_heard and not vp_unknown, "live %s known while the vehicle answers: %d polls, unknown at %s"
              % (key, len(vp_heard), vp_unknown[:8]))
    check(vp_heard and all(s["UDS_OBD%20load"] == 0x66 for s in vp_heard), "the engine load the vehicle's")
    # Once for each silence the run thread met, never twice in one. The run
    # file is no count of those a loaded machine adds: a silence the whole
    # machine sleeps through (the run thread's steps and the late answer
    # coming together) is never met, and one just before the first sample
    # or after the last is met but not in the file.
    met = account.count("T")
    print("told %d times; the run thread met %d silences (%s); %d silences in the run file"
          % (told, met, account, len(silent)))
    check("TT" not in account, "the run thread tells of one silence once: %s" % account)
    check(1 <= told == met, "the operator is told once for each silence met: %d times, %d met, %d in the run file"
          % (told, met, len(silent)))

    if HANG:
        with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
            info = f["/runInfo"]

            def stored(key):
                return float(np.asarray(info[key][()]).ravel()[0]) if key in info else math.nan

            stored_wheels, stored_top = stored("measuredWheelPower"), stored("peakRoadSpeed")
            stored_engine_rpm = stored("measuredEnginePowerRPM")
        # The scenario's own peak over the pull the run recorded.
        top = np.nanmax(road)
        truth = pull.peak_wheel_power(top)
        silent_from = scripted[0][0] if scripted else math.nan
        heard_top = max((w for t, w in zip(times, speed) if t < silent_from and math.isfinite(w)), default=math.nan)
        print("stored: wheel peak %.1f kW (the scenario's %.1f kW), top speed %.2f m/s (the CSV's %.2f), engine "
              "power peak at %.0f rpm (the engine speed last known %.0f rpm)"
              % (stored_wheels / 1e3, truth / 1e3, stored_top, top, stored_engine_rpm * 60 / (2 * math.pi),
                 heard_top * 60 / (2 * math.pi)))
        check(abs(stored_wheels / truth - 1) <= 0.03,
              "stored wheel peak %.1f kW within 3 %% of the scenario's %.1f kW" % (stored_wheels / 1e3, truth / 1e3))
        check(abs(stored_top / top - 1) <= 0.01,
              "stored top speed %.2f m/s the pull's %.2f m/s" % (stored_top, top))
        check(stored_engine_rpm <= heard_top * 1.01,
              "the engine power's peak taken where the engine speed was known: %.0f rpm, last known %.0f rpm"
              % (stored_engine_rpm * 60 / (2 * math.pi), heard_top * 60 / (2 * math.pi)))

checks.finish("a vehicle that stops answering leaves the engine speed unknown, live and recalculated")
