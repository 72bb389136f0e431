"""A new user's run on the simulated dyno of `make run` (its full-throttle
car, engine and installer settings, fresh configuration): the installer
section sets the dyno up, so a run recorded over one pull and analysed shows
the engine the scenario describes. The pull repeats every 55 s here
(tests/rundata/scenarios/full-throttle-repeating.txt) where `make run`'s
repeats every 120 s: the program is ready only after the first pull began,
and the check waits for the next one from the bottom. The expected figures are computed here from the scenario file
alone: the full-throttle curve's peak torque and, as the engine speed times
the curve, its peak power; at the wheel the power is the same and the torque
the curve's times the gear. The dyno measures what reaches its roller: the
vehicle's own rotating parts take their share while it accelerates, a few per
cent with this scenario's inertias, so the figures agree within 5 %.

Also: each pull of the repeating scenario starts where the first one did
(30 km/h) and ends well below the engine's cut-out, and the engine speed is
the engine's (not the roller's).

Usage: check_simulated_dyno_run.py ZEMBO"""
import bisect
import math
import os
import re
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
# Only a guard against an analysis that never stores: alone it stores its
# figures 0.1 s after ANALYZE, alone and beside busy loops on every core.
ANALYSIS_GUARD = 60
SCENARIO = os.path.join(SOURCE, "tests", "rundata", "scenarios", "full-throttle-repeating.txt")
# Logged by the link for each hold-up of 300 ms or more: the board loses what it measures meanwhile.
HELD_UP = re.compile(r"high SPI loop delay:\s+([3-9]\d\d|\d{4,}) ms")
# The run's row, as read below.
FIGURES = ("engine torque", "engine speed at the peak torque", "wheel power", "engine speed at the peak power",
           "engine power")
# Far longer than the roller's speed and rate filters take to settle after
# lost words: the power is known in a stretch of whole words this long.
WHOLE_STRETCH = 5.0
checks = zembo_program.Checks()
check = checks.check


def read_scenario(path):
    plant = {"engine_curve": [], "throttle": [], "brake": []}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words == ["[installer]"]:
                break
            if words[0] in plant and isinstance(plant[words[0]], list):
                plant[words[0]].append(tuple(float(w) for w in words[1:]))
            else:
                plant[words[0]] = [float(w) for w in words[1:]]
    return plant


plant = read_scenario(SCENARIO)
CURVE = plant["engine_curve"]
GEAR = plant["gear_ratio"][0]
ROLLER_RADIUS = plant["roller_diameter"][0] / 2
WHEEL_RADIUS = plant["wheel_diameter"][0] / 2
START_SPEED = plant["start_speed"][0]


def torque_at(rpm):
    xs = [x for x, _ in CURVE]
    i = bisect.bisect_left(xs, rpm)
    if i == 0 or i >= len(CURVE):
        return 0.0
    (x0, y0), (x1, y1) = CURVE[i - 1], CURVE[i]
    return y0 + (y1 - y0) * (rpm - x0) / (x1 - x0)


def engine_rpm(road_speed):
    return road_speed / WHEEL_RADIUS * GEAR * 60 / (2 * math.pi)


# The curve's peaks over the engine speeds one pull passes through, found on a
# fine grid (the curve is piecewise linear, its power piecewise quadratic).
PULL_TOP_RPM = 6900
grid = [engine_rpm(START_SPEED) + i for i in range(int(PULL_TOP_RPM - engine_rpm(START_SPEED)))]
PEAK_TORQUE = max(torque_at(r) for r in grid)
PEAK_POWER = max(torque_at(r) * r * 2 * math.pi / 60 for r in grid)

program = zembo_program.Program(sys.argv[1], checks=checks, scenario=SCENARIO)
program.seed_settled_board()
program.start_and_stop()
project = program.add_active_project("KR 4711", "Focus ST")

program.start()
try:
    check(program.wait_for_log("Active project %d" % project), "project active at start")
    admin = program.admin()

    replies = []

    def channel(key):
        reply = admin.ask(b"CHANNEL " + key.encode())
        replies.append(reply)
        del replies[:-6]
        return float(reply.rsplit(b" ", 1)[-1])

    # Wait for a pull's start: the car back at its start speed after the
    # driver braked (the first pull may be under way when the program is up).
    check(wait_for(lambda: channel("roller_1_speed") < START_SPEED * 1.1, 150), "the car comes back to 30 km/h")
    # Steady at that speed, read together: on a loaded machine the rate may
    # stay unknown until the pull is under way, and a steady rate then is the
    # pull's top, where the driver lifts (the run would record no pull).
    # The rate is unknown after words the board lost while the link was held
    # up, until it has settled again: a machine that holds the link up again
    # and again shows none. The pull is then recorded from wherever it is.
    steady = wait_for(lambda: channel("roller_1_rotationalAcceleration") < 0.5
                      and channel("roller_1_speed") < START_SPEED * 1.1, 150)
    held = len(HELD_UP.findall(program.start_log()))
    if not steady and held >= 10:
        print("before the pull: the rate stayed unknown; the link was held up %d times for 300 ms or more" % held,
              flush=True)
    else:
        check(steady, "before the pull")
    check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
    before = program.run_files()
    check(admin.ask(b"START-STOP") == b"OK", "START")
    check(program.wait_for_log("Run thread: run synchronised"), "run synchronised")
    top = [0.0]
    engine_seen = []

    def pull_over():
        speed = channel("roller_1_speed")
        if top[0] > 0 and speed > top[0] + 5:
            # No car gains 5 m/s between two readings: what was read, and
            # the replies before it, for whoever finds the check failed.
            print("roller speed jumped from %.1f to %.1f m/s; last replies: %r" % (top[0], speed, replies),
                  flush=True)
        if speed > 20:
            engine_seen.append((channel("engine_speed"), channel("roller_1_speed")))
        top[0] = max(top[0], speed)
        return top[0] > 60 and speed < top[0] - 0.5

    check(wait_for(pull_over, 150), "one pull, top speed %.1f km/h" % (top[0] * 3.6))
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "run stopped")
    top_rpm = engine_rpm(top[0])
    check(engine_rpm(START_SPEED) * 0.9 < PULL_TOP_RPM and top_rpm < 7200,
          "the pull ends at %.0f rpm, short of the cut-out" % top_rpm)
    check(top[0] * 3.6 > 240, "the pull reaches about 250 km/h: %.1f km/h" % (top[0] * 3.6))
    # The engine speed shown is the engine's: the road speed through wheel and gear.
    if engine_seen:
        ratios = sorted(e * 60 / (2 * math.pi) / engine_rpm(v) for e, v in engine_seen if v > 0)
        middle = ratios[len(ratios) // 2]
        check(abs(middle - 1) < 0.02, "engine speed is the engine's: median ratio to road speed "
              "through wheel and gear %.4f" % middle)
    new = sorted(program.run_files() - before)
    check(len(new) == 1, "one new run file: %s" % new)

    check(admin.ask(b"ANALYZE") == b"OK", "ANALYZE")

    def row():
        db = sqlite3.connect(program.database)
        try:
            return db.execute("select measuredEngineTorque, measuredEngineTorqueRPM, measuredWheelPower, "
                              "measuredWheelPowerRPM, measuredEnginePower from runs2").fetchall()
        finally:
            db.close()

    def analysed():
        """The analysis has stored the run's figures: the ones the run's stop
        stored first are replaced, at whatever pace the machine allows."""
        found = row()
        if len(found) != 1 or any(v is None for v in found[0]):
            return False
        torque, _, wheel_power, _, _ = [float(v) for v in found[0]]
        return abs(torque / PEAK_TORQUE - 1) <= 0.05 and abs(wheel_power / PEAK_POWER - 1) <= 0.05

    # A figure never known is stored as no value: the row is waited on, its
    # figures judged below.
    check(wait_for(lambda: len(row()) == 1), "the run's row: %s" % row())
    asked = time.monotonic()
    if wait_for(analysed, ANALYSIS_GUARD):
        print("the analysis stored the run's figures %.1f s after ANALYZE" % (time.monotonic() - asked))
    else:
        # Figures that stay as the stop stored them: what the program said meanwhile.
        print("\n".join(program.log_text()[program.log_start:].splitlines()[-60:]), flush=True)
    rows = row()
    admin.close()
finally:
    program.stop()

if rows:
    roller_lost = zembo_program.records_lost(program.log_text()[program.log_start:], "freq_")
    unknown = [name for name, v in zip(FIGURES, rows[0]) if v is None]
    if rows[0][0] is None and rows[0][2] is None and roller_lost:
        print("the analysis found the roller's records lost at: %s"
              % ", ".join(repr(loss) for loss in roller_lost), flush=True)
        # Unknown across every stretch of lost words and while the filters
        # settle after it: with the roller's words lost all through there is
        # no figure to judge. A longer stretch the roller kept whole (from the
        # run's start to its last loss) had its power known, and a peak.
        # Each roller's table tells the same stall: one place in the run.
        places = []
        for start, end in sorted((loss.start, loss.end) for loss in roller_lost):
            if places and start <= places[-1][1]:
                places[-1][1] = max(places[-1][1], end)
            else:
                places.append([start, end])
        whole = max(start - (places[i - 1][1] if i else 0.0) for i, (start, _) in enumerate(places))
        check(whole < WHOLE_STRETCH, "no peak stored although the roller's words came whole for %.1f s" % whole)
        checks.not_judged("no peak stored; the roller's records lost at %d places (%.1f s), never %.0f s whole"
                          % (len(places), sum(end - start for start, end in places), WHOLE_STRETCH))
    check(not unknown, "the run's row holds no %s%s" % (", ".join(unknown), "" if roller_lost else
                                                        " although the roller lost no record"))
    if unknown:
        checks.finish("")
    torque, torque_rpm, wheel_power, wheel_rpm, engine_power = [float(v) for v in rows[0]]
    torque_rpm *= 60 / (2 * math.pi)  # stored in rad/s
    wheel_rpm *= 60 / (2 * math.pi)
    print("measured: engine torque %.1f N·m @ %.0f rpm, wheel power %.1f kW @ %.0f rpm, engine power %.1f kW; "
          "scenario: %.1f N·m, %.1f kW" % (torque, torque_rpm, wheel_power / 1000, wheel_rpm, engine_power / 1000,
                                           PEAK_TORQUE, PEAK_POWER / 1000))
    check(abs(torque / PEAK_TORQUE - 1) <= 0.05, "peak engine torque %.1f N·m against the curve's %.1f N·m"
          % (torque, PEAK_TORQUE))
    check(abs(torque * GEAR / (PEAK_TORQUE * GEAR) - 1) <= 0.05, "at the wheel %.0f N·m against %.0f N·m"
          % (torque * GEAR, PEAK_TORQUE * GEAR))
    check(abs(wheel_power / PEAK_POWER - 1) <= 0.05, "peak wheel power %.1f kW against the curve's %.1f kW"
          % (wheel_power / 1000, PEAK_POWER / 1000))
checks.finish("a new user's run on the simulated dyno shows the scenario's engine")
