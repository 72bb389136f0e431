"""A stored peak beside a stretch the lost records left unknown is told as
such where, and only where, the curve could have been higher inside it. The
real program on the simulated dyno records the full-throttle pull of
tests/rundata/scenarios/full-throttle-braked-from-100.txt (the `make run`
pull from 100 km/h, braked as the throttle closes: the run ends there, not
half a minute of coasting later at the braking) while the whole program is
paused four
times for 210 to 233 ms, 0.3 s apart (SIGSTOP, as a busy board pauses it:
the simulated controller's buffer holds about 200 ms of what it measures
and drops the rest, so each pause loses a few milliseconds after words held
back, and where the roller's speed does not show their place the power is
unknown around them). The first argument after the program chooses where:
"near" from 0.6 s before the peak of the power on the wheels, "far" from
6 s before it, where the curve still climbs well below its peak. In both
the engine's input counts pulses, so the roller's words alone place the
losses (captured, the engine's words would place them nearer).

"kept": the pauses near the peak with the engine's input capturing periods,
as the scenario's installer set it: a frame the link lost is lost for every
input, and the engine's words, finer than the roller's, place each loss
near enough to bridge it. Judged: the recalculated power known in every row
of the CSV export from 0.5 s before the first pause to 2.5 s after it, and
the stored wheel peak within 1 % of the scenario's (a loss bridged puts the
curve off by up to its length's error times the roller's acceleration,
spread by the smoothing; undisturbed it is within 0.2 %). Told: how many
polls of the power shown live (every 20 ms over the remote control) were
unknown after each pause (while the words held back in it still come, and
while filters settle again after a loss left open).

Truth, from the scenario file alone (numpy): the power on the wheels at
full throttle as a function of the road speed, which stays known where the
power is not. Judged: where the scenario's power inside the unknown rows of
the STOP-time CSV export stands above the stored peak, the notice after the
stop names the wheel power's peak; where it stands below, it does not. The
stored peak is within 2.5 % of the scenario's (the true one may lie in the
unknown stretch)."""
import math
import os
import re
import signal
import sys
import time

import h5py
import numpy as np

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "rundata"))
import scenario_pull  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

WHERE = sys.argv[2] if len(sys.argv) > 2 else "near"
AHEAD = {"near": 0.6, "far": 6.0, "kept": 0.6}[WHERE]
KEPT = WHERE == "kept"
# Kept: the stored peak this near the scenario's.
KEPT_PEAK = 0.01
PAUSES_MS = [210, 218, 225, 233]
PAUSE_EVERY = 0.3
SCENARIO = os.path.join(SOURCE, "tests", "rundata", "scenarios", "full-throttle-braked-from-100.txt")

pull = scenario_pull.Pull(SCENARIO)
speeds = np.linspace(pull.plant["start_speed"], 75, 20000)
powers = pull.wheel_power(speeds)
peak_speed = speeds[np.argmax(powers)]
ratio = pull.roller_radius / pull.wheel_radius
inertia = pull.plant["roller_inertia"] + pull.plant["vehicle_inertia"] * ratio ** 2
# The road's acceleration at the peak: the pauses start AHEAD s before it.
road_acceleration = powers.max() / (peak_speed / pull.roller_radius) / inertia * pull.roller_radius
trigger = peak_speed - AHEAD * road_acceleration
print("scenario: peak %.1f kW at %.2f m/s; pauses from %.2f m/s" % (powers.max() / 1e3, peak_speed, trigger))

checks = zembo_program.Checks()
check = checks.check
program = zembo_program.Program(sys.argv[1], checks=checks, scenario=SCENARIO,
                                env={"ZEMBO_SIM_CONTROLLER": "scenarioAfterSync=0"})
program.seed_settled_board()
program.seed_csv_export()
if not KEPT:
    program.set_ini({("UserSetting", "DynoSetting\\freqInput_2_mode"): "1"})
program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")
state = {"next": 0, "at": None, "polls": []}


def polled(samples):
    state["polls"].append((time.monotonic(), samples[-1]["dyno_onWheelsPower"]))
    if state["next"] < len(PAUSES_MS) and samples[-1]["dyno_speed"] >= trigger:
        if state["at"] is None or time.monotonic() - state["at"] >= PAUSE_EVERY:
            program.process.send_signal(signal.SIGSTOP)
            time.sleep(PAUSES_MS[state["next"]] / 1000)
            program.process.send_signal(signal.SIGCONT)
            state["at"] = time.monotonic()
            state.setdefault("resumed", []).append(state["at"])
            state["next"] += 1


program.start()
try:
    admin = program.admin_on_run_tab(project)

    def value(key):
        return float(admin.ask(b"CHANNEL " + key.encode()).split(b" ")[-1])
    wait_for(lambda: value("dyno_speed") < pull.plant["start_speed"] + 10 / 3.6, 150)
    _, run_file = program.record_pull(admin, ["time", "dyno_onWheelsPower", "dyno_speed"], 30000.0, ".h5",
                                      polled=polled)
    # The notice of the lost records follows the export.
    program.wait_for_log("Dialog answered automatically: Info - Run")
    admin.close()
finally:
    program.stop()
check(state["next"] == len(PAUSES_MS), "the program was paused %d times" % state["next"])
if not run_file:
    checks.finish("no run file")

with h5py.File(os.path.join(program.runs, run_file), "r") as f:
    stored = float(np.asarray(f["/runInfo"]["measuredWheelPower"][()]).ravel()[0])
column = scenario_pull.csv_columns(os.path.join(program.runs, run_file[:-3] + ".csv"), check)
t = column("Time")
wheel = column("Power on wheels")
road = column("Road speed")
top = int(np.nanargmax(road))
# The pull, up to its top speed; its start and the filters' first second aside.
pulling = (np.arange(len(t)) < top) & (t > 1.0) & np.isfinite(road) & (road > pull.plant["start_speed"] + 2)
unknown = pulling & ~np.isfinite(wheel)
truth = pull.wheel_power(road)
log = program.log_text()[program.log_start:]
told = re.findall(r"Dialog answered automatically: Info - Run [^\n]*records were lost[^\n]*\n[^\n]*", log)
print("told:", told)
print("stored wheel peak %.1f kW, the scenario's %.1f kW" % (stored / 1e3, powers.max() / 1e3))
if KEPT:
    # The pauses, from the first row at the speed they began at.
    first = int(np.argmax(pulling & (road >= trigger)))
    near = pulling & (t >= t[first] - 0.5) & (t <= t[first] + 2.5)
    print("recalculated power unknown in %d of %d rows around the pauses (%.2f s of the pull in all)"
          % (np.sum(near & unknown), np.sum(near), unknown.sum() * (t[1] - t[0])))
    # Live: the polls from each pause's end to the next (the last: 1 s on).
    at = np.array([when for when, _ in state["polls"]])
    shown = np.array([power for _, power in state["polls"]])
    resumed = state.get("resumed", [])
    per_pause = [int(np.sum(~np.isfinite(shown[(at >= a) & (at < b)])))
                 for a, b in zip(resumed, resumed[1:] + [resumed[-1] + 1.0])]
    print("shown power unknown in %s polls after each pause" % per_pause)
    check(abs(stored / powers.max() - 1.0) <= KEPT_PEAK, "stored wheel peak %.1f kW, the scenario's %.1f kW"
          % (stored / 1e3, powers.max() / 1e3))
    check(not np.any(near & unknown), "the recalculated power is unknown around the pauses")
    checks.finish("peak kept across the pauses")
    sys.exit(0)
if not unknown.any():
    # A machine whose own pauses fell otherwise, or a roller whose speed
    # showed every loss's place: nothing unknown, nothing to tell.
    checks.not_judged("no power unknown in the pull")
inside = float(np.max(truth[unknown]))
print("power unknown in %.2f s of the pull (%.2f to %.2f s); the scenario's power there up to %.1f kW"
      % (unknown.sum() * (t[1] - t[0]), t[unknown][0], t[unknown][-1], inside / 1e3))
named = any("The peak of" in text and "wheel power" in text for text in told)
check(len(told) == 1, "the lost records are told once: %d boxes" % len(told))
if inside > stored:
    check(named, "the scenario's power inside the unknown stretch (%.1f kW) stands above the stored peak "
          "(%.1f kW), and the notice does not name the wheel power's peak" % (inside / 1e3, stored / 1e3))
else:
    check(not named, "the scenario's power inside the unknown stretch (%.1f kW) stands below the stored peak "
          "(%.1f kW), and the notice names the wheel power's peak" % (inside / 1e3, stored / 1e3))
check(abs(stored / powers.max() - 1.0) <= 0.025, "stored wheel peak %.1f kW, the scenario's %.1f kW"
      % (stored / 1e3, powers.max() / 1e3))
checks.finish("peak beside unknown (%s): %s" % (WHERE, "named" if named else "not named"))
