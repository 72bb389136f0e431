"""Compares the sensor wizard and the loss model calculator with numpy.

Runs wizards_reference, which writes the first NTC preset's Steinhart-Hart
coefficients and characteristics, a Pt100 characteristic and a fitted
coast-down, then checks them against independent evaluations. It also hands
the program two roller experiments integrated here from the laws of motion
(scipy), with the acceleration differentiated from the speed as a recording
gives it, and checks the inertias the calibration tools find in them against
numpy's least squares over the law of motion, also with one sample whose
acceleration reads nearly 0, and that samples of two inertias are refused.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import lsq_linear


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def sh_temperature(a, b, c, r):
    l = math.log(r)
    return 1.0 / (a + b * l + c * l ** 3)


def pt100_temperature(r):
    # IEC 60751 above 0 °C, the linear alpha = 0.00385055 law below.
    a, b = 3.9083e-3, -5.775e-7
    if r >= 100.0:
        d = a * a - 4 * b * (1 - r / 100.0)
        if d < 0:
            return float("nan")
        return (-a + math.sqrt(d)) / (2 * b) + 273.15
    return (r / 100.0 - 1) / 0.00385055 + 273.15


def divider_resistance(v, pull_up):
    return pull_up * v / (5.0 - v)


def check_curve(raw, reduced, tolerance):
    xs = np.array([p[0] for p in reduced])
    ys = np.array([p[1] for p in reduced])
    order = np.argsort(xs)
    for v, t in raw:
        interpolated = np.interp(v, xs[order], ys[order])
        if abs(interpolated - t) > tolerance + 1e-9:
            fail("reduced curve %.4f K off at %.3f V" % (interpolated - t, v))


# The roller: 10 kg·m², radius 0.25 m; its losses as power over road speed
# v (W), the loss model's form: 3 v + 0.4 v² + 0.02 v³.
INERTIA = 10.0
RADIUS = 0.25
MASS = 20.0
GRAVITY = 9.80665  # standard gravity
LOSS = [0.0, 3.0, 0.4, 0.02]


def loss_torque(w):
    v = w * RADIUS
    return sum(c * v ** k for k, c in enumerate(LOSS)) / w if w > 0 else 0.0


def recorded(rhs, w0, seconds, brake):
    """Speed at 100 Hz from the equation of motion, the acceleration as a
    recording gives it (central differences of the speed)."""
    t = np.arange(0.0, seconds, 0.01)
    solution = solve_ivp(rhs, (0.0, seconds), [w0], t_eval=t, rtol=1e-10, atol=1e-10)
    w = solution.y[0]
    alpha = np.gradient(w, t)
    return [[float(a), float(x), float(brake(x)), float(x * RADIUS)] for a, x in zip(alpha[2:-2], w[2:-2])]


def motion():
    # Falling mass: (J + M r²) dω/dt = r M g − τb − T; a light drag of the brake.
    drag = lambda w: 0.5 + 0.01 * w
    fall = recorded(lambda t, y: [(RADIUS * MASS * GRAVITY - drag(y[0]) - loss_torque(y[0]))
                                  / (INERTIA + MASS * RADIUS ** 2)], 2.0, 4.0, drag)
    # Hard braking from 60 rad/s at 60 N·m: J dω/dt = −τb − T, down to 5 rad/s.
    stop = lambda t, y: y[0] - 5.0
    stop.terminal = True
    t = np.arange(0.0, 8.0, 0.01)
    solution = solve_ivp(lambda t, y: [-(60.0 + loss_torque(y[0])) / INERTIA], (0.0, 8.0), [60.0], t_eval=t,
                         events=stop, rtol=1e-10, atol=1e-10)
    w = solution.y[0]
    alpha = np.gradient(w, solution.t)
    braking = [[float(a), float(x), 60.0, float(x * RADIUS)] for a, x in zip(alpha[2:-2], w[2:-2])]
    # One sample of each whose acceleration was read as nearly 0 (a glitch
    # of the recording): a mean of ratios would make it 10⁵ times the rest.
    fall_glitch = [list(row) for row in fall]
    fall_glitch[len(fall) // 3][0] = 1e-4
    braking_glitch = [list(row) for row in braking]
    braking_glitch[len(braking) // 3][0] = -1e-4
    fall_case = {"model": LOSS, "mass": MASS, "radius": RADIUS}
    # Inertias stored in the run: a dyno never calibrated.
    brake_case = {"model": LOSS, "drivetrain": 0.0, "roller": 0.0}
    # Half the braking samples from a roller of twice the inertia: no one
    # inertia describes them.
    mixed = [[a / 2.0 if i % 2 else a, w, tb, v] for i, (a, w, tb, v) in enumerate(braking)]
    return {"fallingMass": dict(fall_case, samples=fall),
            "fallingMassGlitch": dict(fall_case, samples=fall_glitch),
            "hardBraking": dict(brake_case, samples=braking),
            "hardBrakingGlitch": dict(brake_case, samples=braking_glitch),
            "hardBrakingMixed": dict(brake_case, samples=mixed)}


def lstsq_inertia(samples, drive):
    """J from J·α = τ by numpy's least squares over the samples given."""
    alpha = np.array([[row[0]] for row in samples])
    torque = np.array([drive(row) for row in samples])
    solution, *_ = np.linalg.lstsq(alpha, torque, rcond=None)
    return float(solution[0])


def check_inertia(data, given):
    # The law of motion, written here: (J + M r²) α = r M g − τb − T for the
    # falling mass, J α = −τb − T for the braking; T = loss power / ω.
    fall_drive = lambda row: RADIUS * MASS * GRAVITY - row[2] - loss_torque(row[1])
    brake_drive = lambda row: -(row[2] + loss_torque(row[1]))
    clean_fall = lstsq_inertia(given["fallingMass"]["samples"], fall_drive) - MASS * RADIUS ** 2
    clean_brake = lstsq_inertia(given["hardBraking"]["samples"], brake_drive)
    for name in ("fallingMass", "fallingMassGlitch"):
        fall = data[name + "Result"]
        if not fall["plausible"] or abs(fall["inertia"] - INERTIA) > 0.02 * INERTIA:
            fail("%s: %r, the physics %r" % (name, fall, INERTIA))
        if abs(fall["inertia"] - clean_fall) > 1e-6 * INERTIA:
            fail("%s: %r, numpy's least squares %r" % (name, fall["inertia"], clean_fall))
    if data["fallingMassGlitchResult"]["outliers"] != 1:
        fail("falling mass glitch not left out: %r" % data["fallingMassGlitchResult"])
    for name in ("hardBraking", "hardBrakingGlitch"):
        braked = data[name + "Result"]
        if braked["reason"] or abs(braked["total"] - INERTIA) > 0.02 * INERTIA:
            fail("%s: %r, the physics %r" % (name, braked, INERTIA))
        if abs(braked["total"] - clean_brake) > 1e-6 * INERTIA:
            fail("%s: %r, numpy's least squares %r" % (name, braked["total"], clean_brake))
        if abs(braked["roller"] - braked["total"]) > 1e-9 or abs(braked["drivetrain"] - braked["total"]) > 1e-9:
            fail("%s split: %r" % (name, braked))
    if data["hardBrakingGlitchResult"]["outliers"] != 1:
        fail("hard braking glitch not left out: %r" % data["hardBrakingGlitchResult"])
    # What a mean of ratios would have offered for the glitch, for the record.
    ratios = [brake_drive(row) / row[0] for row in given["hardBrakingGlitch"]["samples"]]
    mixed = data["hardBrakingMixedResult"]
    if "no inertia fits" not in mixed["reason"]:
        fail("samples of two inertias offered: %r" % mixed)
    print("inertia: falling mass %.5f, braking %.5f kg·m² (numpy %.5f, %.5f; a mean of ratios with the glitch: %.0f)"
          % (data["fallingMassGlitchResult"]["inertia"], data["hardBrakingGlitchResult"]["total"], clean_fall,
             clean_brake, float(np.mean(ratios))))


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "wizards.json")
        given = os.path.join(folder, "motion.json")
        experiments = motion()
        with open(given, "w") as handle:
            json.dump(experiments, handle)
        subprocess.run([exe, path, given], check=True, timeout=120)
        with open(path) as handle:
            data = json.load(handle)
    check_inertia(data, experiments)

    ntc = data["ntc"]
    t1, r1, t2, r2, t3, r3 = ntc["points"]
    matrix = np.array([[1, math.log(r), math.log(r) ** 3] for r in (r1, r2, r3)])
    expected = np.linalg.solve(matrix, np.array([1 / t1, 1 / t2, 1 / t3]))
    for name, value in zip("ABC", expected):
        if abs(ntc[name] - value) > 1e-9 * abs(value):
            fail("%s = %r, numpy %r" % (name, ntc[name], value))
    raw = ntc["raw"]
    if not 4790 <= len(raw) <= 4801:
        fail("%d raw points" % len(raw))
    for v, t in raw:
        expected_t = sh_temperature(*expected, divider_resistance(v, ntc["pullUp"]))
        if abs(t - expected_t) > 1e-9 * expected_t:
            fail("NTC %.3f V: %r against %r" % (v, t, expected_t))
        if abs(v - round(v, 3)) > 1e-9:
            fail("voltage %r off the 1 mV grid" % v)
    check_curve(raw, ntc["reduced"], 0.2)

    pt = data["pt100"]
    pull_up = 1.0 / (1.0 / pt["internalPullUp"] + 1.0 / pt["pullUp"])
    count = 0
    for v, t in pt["raw"]:
        expected_t = pt100_temperature(divider_resistance(v, pull_up))
        if abs(t - expected_t) > 1e-6:
            fail("Pt100 %.3f V: %r against %r" % (v, t, expected_t))
        count += 1
    if count < 100:
        fail("only %d Pt100 points" % count)
    check_curve(pt["raw"], pt["reduced"], 0.2)

    model = data["lossModel"]
    speed = model["speed"]
    loss = [float("nan") if x is None else x for x in model["loss"]]
    peak = max(speed)
    start = end = -1
    for i in range(len(speed) - 1, -1, -1):
        if not math.isfinite(loss[i]):
            continue
        if end < 0 and speed[i] > 0.1 * peak:
            end = i
        if start < 0 and speed[i] > model["startFraction"] * peak:
            start = i
        if start >= 0 and end >= 0:
            break
    if (start, end) != (model["stageStart"], model["stageEnd"]):
        fail("stage %r, Python's walk %r" % ((model["stageStart"], model["stageEnd"]), (start, end)))
    v = np.array(speed[start:end])
    y = np.array(loss[start:end])
    # The constant term is held at 0 and the others may not go below 0: a
    # bounded linear least-squares problem (the plain polyfit where no bound
    # is active).
    columns = np.vstack([v, v ** 2, v ** 3, v ** 4]).T
    fitted = lsq_linear(columns, y, bounds=(0, np.inf), method="bvls", tol=1e-14).x
    free, *_ = np.linalg.lstsq(columns, y, rcond=None)
    if np.all(free >= 0) and not np.allclose(free, fitted, rtol=1e-6):
        fail("bounded and free fits differ with no bound active")
    coefficients = model["coefficients"]
    if coefficients[0] != 0:
        fail("constant term %r" % coefficients[0])
    for k in range(4):
        if abs(coefficients[k + 1] - fitted[k]) > 1e-6 * abs(fitted[k]) + 1e-12:
            fail("c%d = %r, numpy %r" % (k + 1, coefficients[k + 1], fitted[k]))
    if not model["accepted"]:
        fail("the coast-down was not accepted automatically")
    print("OK")


if __name__ == "__main__":
    main()
