"""A run across the driver's braking gets no loss model without the operator,
through the real program on the simulated dyno with a newcomer's loss-model
options ("Calculate Loss Model on run load" and "Automatically accept Loss
Model" both on): the top of the pull of the `make run` scenario
(full-throttle) with a coast of 1 s
(tests/rundata/scenarios/full-throttle-top-braked.txt: the run starts only
at the braking, so the pull and the coast before it are waiting), START as
the driver brakes after the coast (below 62 m/s), STOP at 45 m/s, then
ANALYZE.
The braking fits a loss curve well; it is no coast-down.

Reference, from the scenario file alone (numpy): the driver's brake holds
the wheels with `brake_torque`, F = brake_torque / wheel radius at the tyre,
F v of power at road speed v that no load cell sees; clutched out the car
loses nothing beyond the roller's own losses, which its internal loss model
holds. A loss model fitted to the braking gives about F v; the run must keep
none that gives more than a tenth of it at 50 m/s, and the operator is asked
(the calculator shown, with why, and logged).

Usage: check_braking_loss_model.py ZEMBO"""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario_pull  # noqa: E402

SCENARIO = os.path.join(os.environ["ZEMBO_SOURCE_DIR"], "tests", "rundata", "scenarios",
                        "full-throttle-top-braked.txt")
START_BELOW = 62.0  # m/s, braking
STOP_AT = 45.0  # m/s
BRAKING = 0.6  # m/s²: the car coasts at about 0.1, brakes at about 1.3
JUDGED_AT = 50.0  # m/s

pull = scenario_pull.Pull(SCENARIO)
brake_power = pull.plant["brake_torque"] / pull.wheel_radius * JUDGED_AT

program = zembo_program.Program(sys.argv[1], scenario=SCENARIO)
checks = program.checks
check = checks.check
program.seed_settled_board()
program.set_ini({("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0"})
program.start_and_stop()
project = program.add_active_project("KR 4711", "Braking")

program.start()
stem = None
try:
    admin = program.admin_on_run_tab(project)

    def speed():
        return float(admin.ask(b"CHANNEL roller_1_speed").rsplit(b" ", 1)[-1])

    check(wait_for(lambda: speed() > 60.0, 150), "the pull past 60 m/s")
    # The driver's brake: the speed falls faster than the coast lets it.
    last = [speed(), time.monotonic()]

    def braking():
        time.sleep(0.5)
        now, at = speed(), time.monotonic()
        falling = (last[0] - now) / (at - last[1])
        last[:] = [now, at]
        return falling > BRAKING and now < START_BELOW

    check(wait_for(braking, 150), "the driver brakes below %.0f m/s" % START_BELOW)
    before = program.start_run(admin)
    started_at = speed()
    check(wait_for(lambda: speed() <= STOP_AT, 60), "braked to %.0f m/s" % STOP_AT)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "the run stopped")
    check(wait_for(lambda: len([f for f in program.run_files() - before if f.endswith(".h5")]) == 1, 60),
          "one new run file")
    new = sorted(f for f in program.run_files() - before if f.endswith(".h5"))
    stem = new[0][:-3] if new else None
    print("run from %.1f m/s to %.0f m/s" % (started_at, STOP_AT))
    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")
    path = os.path.join(program.runs, stem + ".h5") if stem else ""

    def model():
        return program.readable(path, lambda f: f["setup"]["lossModel"][()].reshape(-1).tolist()
                                if "lossModel" in f["setup"] else [])

    # The run's loss model decided: one kept (zeros: none) or a box shown.
    if not check(bool(path) and wait_for(lambda: program.logged("Loss model") or any(model()), 180),
                 "the loss model decided"):
        print("\n".join(line for line in program.start_log().splitlines()
                        if "oss" in line or "nalys" in line or "ANALYZE" in line))
    admin.close()
finally:
    program.stop()

if stem:
    kept = [float(c) for c in model()]
    loss = sum(c * JUDGED_AT ** k for k, c in enumerate(kept[:5])) if len(kept) >= 3 else 0.0
    log = program.log_text()
    asked = "Dialog answered automatically: Loss Model Calculator" in log
    said = [line for line in log.splitlines() if "Loss model of" in line]
    print("loss model kept %s: %.1f kW at %.0f m/s (the driver's brake %.1f kW there); asked: %s; %s"
          % (kept, loss / 1e3, JUDGED_AT, brake_power / 1e3, asked, said))
    check(loss <= 0.1 * brake_power,
          "no loss model from the braking: %.1f kW at %.0f m/s, the brake's %.1f kW"
          % (loss / 1e3, JUDGED_AT, brake_power / 1e3))
    # A machine too busy to record enough of the braking leaves no stage to
    # fit at all: nothing is taken, and nothing asked.
    if "Loss model: no coast-down found in" in log:
        checks.not_judged("no stage found in the braking the run recorded")
    check(asked, "the operator was asked")
    check(any("not accepted without the operator" in line for line in said), "the log says why")
checks.finish("a run across the driver's braking gets no loss model without the operator")
