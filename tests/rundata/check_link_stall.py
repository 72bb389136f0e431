"""Time lost on a stalled link goes where it was lost. The real program on
the simulated dyno records the constant-torque scenario (one roller of known
inertia, a constant torque on it, no losses) while the simulated controller's
link stalls once, scripted a few seconds after the run start. The records
the board had received before the stall reach the run file late, after it;
what the controller could not keep during the stall is lost. The STOP-time
CSV export holds the recalculated road speed and power on the wheels.

Reference, from the scenario's constants and not from our formulas: the
roller accelerates at T / J throughout, so its speed is a straight line, and
the power the dyno measures is T * omega. The line's height is taken from
the recalculated speed before the stall; after the stall the speed must
still be on it (the lost time put back where it was lost) and the power
within 2 % of T * omega outside the stall itself. Across lost words and
while the speed's filters settle after them the recalculation, as live,
knows no acceleration: the power there is unknown, right after the stall
and up to a second after it, and nowhere else. The records the board kept
come after the stall in one burst that shows no place of the loss among
them: the power may then be unknown from as far before the stall as the
filters take to let go of a step."""
import csv
import math
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

STALL_AFTER_MS = 3000
STALL_MS = 700
# Long enough after the stall that more than 400 samples are compared when
# the power is unknown from the filters' settling before the stall to their
# settling after it.
RECORD_SECONDS = 9.0
# The speed's and its change rate's filters settle after lost words within
# this (about 0.6 s at their default cut-offs).
SETTLING_SECONDS = 1.0
# Run forward and backward, the same filters carry a lost stretch's kink back
# before it too (about 0.21 s at their default cut-offs).
REACH_BACK_SECONDS = 0.3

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
torque = constants["constant_torque"] * constants.get("rollers", 1.0)
inertia = constants["roller_inertia"] * constants.get("rollers", 1.0) + constants.get("vehicle_inertia", 0.0)
radius = constants["roller_diameter"] / 2.0
alpha = torque / inertia

program = zembo_program.Program(
    sys.argv[1], scenario=scenario,
    env={"ZEMBO_SIM_CONTROLLER": "stallAfterSync=%d,stallFor=%d" % (STALL_AFTER_MS, STALL_MS)})
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("stall secret")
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
    run_file = program.stop_run(admin, before)
    stem = run_file[:-3] if run_file else None
    admin.close()
finally:
    program.stop()

log = program.log_text()[program.log_start:]
check("Simulated link stall of %d ms scheduled" % STALL_MS in log, "the stall was scripted")
lost = zembo_program.records_lost(log)
print("gaps found:", lost)
check(any(loss.table == "freq_1" for loss in lost), "the roller's pulses lost records: %s" % lost)

if stem:
    with open(os.path.join(program.runs, stem + ".csv"), newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]

    def column(prefix):
        found = [i for i, t in enumerate(titles) if t.startswith(prefix)]
        check(len(found) == 1, "one column %s: %s" % (prefix, titles))
        return found[0] if found else 0
    time_col, speed_col, power_col = column("Time ["), column("Road speed ["), column("Power on wheels [")
    speed_unit = titles[speed_col].split("[")[1].rstrip("]")
    power_unit = titles[power_col].split("[")[1].rstrip("]")
    to_ms = {"km/h": 1 / 3.6, "m/s": 1.0, "mph": 0.44704}[speed_unit]
    to_w = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987}[power_unit]

    rows = []
    for r in table[1:]:
        try:
            rows.append((float(r[time_col]), float(r[speed_col]) * to_ms / radius, float(r[power_col]) * to_w))
        except (ValueError, IndexError):
            pass
    stall_from = STALL_AFTER_MS / 1000.0
    stall_to = stall_from + STALL_MS / 1000.0
    end = rows[-1][0] if rows else 0.0
    # The line's height from the speed before the stall (the filters settled).
    heights = [w - alpha * t for t, w, _ in rows if 1.0 <= t <= stall_from - 0.3 and math.isfinite(w)]
    check(len(heights) > 100, "speed samples before the stall: %d" % len(heights))
    omega0 = statistics.median(heights) if heights else 0.0
    # Records the program found lost away from the scripted stall are the
    # loaded machine's own stalls: across them and while the filters settle
    # after them the figures may rightly be unknown, so not judged there.
    own_losses = [loss for loss in lost
                  if loss.table == "freq_1" and (loss.end < stall_from - 0.1 or loss.start > stall_to + 0.1)]

    def after_own_loss(t):
        return any(loss.start - (SETTLING_SECONDS if loss.later or loss.earlier else REACH_BACK_SECONDS) <= t
                   <= loss.end + SETTLING_SECONDS for loss in own_losses)
    misses = []
    worst = (0.0, 0.0)
    compared = 0
    unknown_after = 0
    for t, w, p in rows:
        if t < 1.0 or t > end - 1.0 or stall_from - 0.05 <= t <= stall_to + 0.05:
            continue
        if math.isnan(p) and t <= stall_to + SETTLING_SECONDS:
            unknown_after += 1 if t <= stall_to + 0.2 else 0
            continue
        if not (math.isfinite(w) and math.isfinite(p)) and after_own_loss(t):
            continue
        omega = omega0 + alpha * t
        compared += 1
        speed_error = (w - omega) / omega
        power_error = (p - torque * omega) / (torque * omega)
        if abs(power_error) > abs(worst[1]):
            worst = (t, power_error)
        if not (abs(speed_error) <= 0.01 and abs(power_error) <= 0.02):
            misses.append("%.2f s: speed %.2f rad/s against %.2f, power %.0f W against T*omega %.0f W (%+.1f %%)"
                          % (t, w, omega, p, torque * omega, 100.0 * power_error))
    print("compared %d samples; largest power deviation %+.2f %% at %.2f s" % (compared, 100 * worst[1], worst[0]))
    check(not misses, "speed on the line and power on T*omega outside the stall: %d misses\n%s"
          % (len(misses), "\n".join(misses[:25])))
    if compared <= 400 and own_losses:
        checks.not_judged("%d samples left to compare beside %d losses of the roller's records that were not "
                          "scripted" % (compared, len(own_losses)))
    check(compared > 400, "samples compared: %d" % compared)
    check(unknown_after >= 10, "power known right after the stall: %d of 15 samples unknown" % unknown_after)

checks.finish("a stalled link: the lost time where it was lost, power on T*omega around the stall")
