"""A roller's drop-out word just after START keeps the rollers in step with the
engine, through the real program on the simulated dyno: the full-throttle
pull with the engine speed from the engine-speed input (a sensor on the
crankshaft), and 0.3 s into the run one word of the roller's input replaced
by a quarter-second period (0x00800000), as a corrupted frame brings it: it
comes in a word's time, the roller turning at its own pace meanwhile.

Reference, from the scenario file alone (numpy): in gear the engine turns
gear / wheel radius x road speed, so the recalculated engine speed over the
road speed (the STOP-time CSV) is the scenario's own ratio all through the
pull; a roller that stood a quarter second late against the engine input
after the word would read it 1.6 to 2.4 % high. The stored peak engine
torque (less its correction factor) is the scenario's: its engine curve
through gear and tyre, less what the car's own rotating parts take, over
the pull the run recorded.

Usage: check_dropout_in_step.py ZEMBO"""
import math
import os
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario_pull  # noqa: E402

SCENARIO = os.path.join(os.environ["ZEMBO_SOURCE_DIR"], "tests", "rundata", "scenarios", "full-throttle-braked.txt")
FAULT_AFTER_MS = 300
FAULT_WORD = 0x00800000
PULLING = 30000.0  # W on the wheels: full throttle
# The engine speed over the road speed, against the scenario's: the median
# and nearly every sample (the filters' ends and a loaded machine's own lost
# words aside).
RATIO_TOLERANCE = 0.003
SPREAD_TOLERANCE = 0.006
TORQUE_TOLERANCE = 0.015

pull = scenario_pull.Pull(SCENARIO)
program = zembo_program.Program(
    sys.argv[1], scenario=SCENARIO,
    env={"ZEMBO_SIM_CONTROLLER": "scenarioAfterSync=0,frequencyFaultAfterSync=%d,frequencyFaultWord=0x%08x"
         % (FAULT_AFTER_MS, FAULT_WORD)})
checks = program.checks
check = checks.check
program.seed_settled_board()
program.seed_csv_export()
program.start_and_stop()
project = program.add_active_project("KR 4711", "Pull")

program.start()
stem = None
try:
    admin = program.admin_on_run_tab(project)
    _, run_file = program.record_pull(admin, ["time", "dyno_onWheelsPower"], PULLING, ".h5")
    stem = run_file[:-3] if run_file else None
    admin.close()
finally:
    program.stop()

log = program.log_text()[program.log_start:]
check("Simulated frequency fault: word 0x%08x on input 1" % FAULT_WORD in log, "the word was replaced")
if not stem:
    checks.finish("no run file")

column = scenario_pull.csv_columns(os.path.join(program.runs, stem + ".csv"), check)
times, engine, road, wheels = column("Time"), column("Engine speed"), column("Road speed"), column("Power on wheels")
pulling = (times > FAULT_AFTER_MS / 1000 + 1.0) & (wheels > PULLING) & np.isfinite(engine) & (road > 1.0)
ratio = engine[pulling] / pull.engine_of_road(road[pulling])
check(len(ratio) > 500, "samples at full throttle after the word: %d" % len(ratio))
median = float(np.median(ratio)) if len(ratio) else math.nan
spread = float(np.percentile(np.abs(ratio - 1), 95)) if len(ratio) else math.nan
print("engine speed / the scenario's at the road speed after the word: median %.4f, 95 %% within %.4f "
      "(engine / roller speed %.4f, the scenario's %.4f)"
      % (median, spread, median * pull.engine_per_roller, pull.engine_per_roller))
check(abs(median - 1) <= RATIO_TOLERANCE, "the rollers in step with the engine: median ratio %.4f" % median)
check(spread <= SPREAD_TOLERANCE, "the rollers in step all through the pull: 95 %% within %.4f" % spread)

with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
    info = f["/runInfo"]

    def stored(key):
        return float(np.asarray(info[key][()]).ravel()[0]) if key in info else math.nan

    torque, factor = stored("measuredEngineTorque"), stored("enginePowerCorrectionValue")
# No correction standard chosen: the figure is the uncorrected one (the file
# keeps no factor for it).
factor = factor if factor > 0 else 1.0
truth = pull.peak_engine_torque(float(np.nanmax(road)))
print("stored peak engine torque %.1f N·m, correction factor %.4f: %.1f N·m uncorrected, the scenario's %.1f N·m"
      % (torque, factor, torque / factor, truth))
check(abs(torque / factor / truth - 1) <= TORQUE_TOLERANCE,
      "stored peak torque %.1f N·m within %.1f %% of the scenario's %.1f N·m"
      % (torque / factor, 100 * TORQUE_TOLERANCE, truth))
checks.finish("a drop-out word keeps the rollers in step with the engine")
