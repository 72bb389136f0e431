"""Checks the dyno's physics formulas, sample by sample, against the physics
written here from first principles with numpy: the loss polynomial, the road
speed radius, a roller's received power (inertia plus brake plus own loss),
the drivetrain's and the engine's inertial power, the tractive force, the
estimated slip, the calculated engine speed and speed ratio, the engine power
with the load-loss factors, the corrected power and the engine torque.
Usage: check_dyno_physics.py <dyno_physics_tool>"""
import math
import subprocess
import sys

import numpy as np

G = 9.81
# 0.1 rpm: below it an engine is standing.
MIN_TORQUE_SPEED = 0.1 * 2 * math.pi / 60


def loss(n, c, x):
    # A model has at least three coefficients; the fifth power is the last.
    if n < 3:
        return 0.0
    return float(np.polynomial.polynomial.polyval(x, c[:min(n, 5)]))


def radius(kind, roller_diameter, wheel_diameter):
    # Only a hub dyno rolls on the vehicle's own wheel.
    if kind == 2 and wheel_diameter > 0:
        return wheel_diameter / 2
    return roller_diameter / 2


def roller(omega, inertia, alpha, brake, own_loss):
    # Torque on the shaft: what accelerates the inertia and what the brake takes.
    return (inertia * alpha + brake) * omega + own_loss


def force(p, v):
    # F = P / v; below 1 m/s the power itself (a division by 1).
    if math.isnan(v):
        return math.nan
    return p / max(v, 1.0) if v >= 1.0 else p


def slip(coefficient, mass, wheels, f):
    if not mass > 0:
        return 0.0
    # One driven axle carries half the vehicle.
    on_driven = mass / 2 if wheels in (-1, 0, 1) else mass
    return coefficient * f / (on_driven * G)


def engine(pw, ls, pdt, pi, ld, lp):
    p1 = (pw + ls) * (1 + ld) + pdt
    pe = p1 * (1 + lp) + pi
    return pe, pe - pw, pe - pw - pdt - ls - pi


def torque(p, w):
    if math.isnan(w):
        return math.nan
    return 0.0 if w < MIN_TORQUE_SPEED else p / w


def close(a, b, scale=1.0):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= 1e-12 * max(abs(a), abs(b), scale)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    failures = []
    counts = {}
    for line in out.splitlines():
        name, *fields = line.split()
        v = [float(f) for f in fields]
        counts[name] = counts.get(name, 0) + 1
        if name == "loss":
            n = int(v[0])
            expected = [loss(n, v[1:7], v[7])]
            got = v[8:]
        elif name == "radius":
            expected, got = [radius(int(v[0]), v[1], v[2])], v[3:]
        elif name == "roller":
            expected, got = [roller(*v[:5])], v[5:]
        elif name == "drivetrain":
            expected, got = [v[0] * v[1] * v[2]], v[3:]
        elif name == "force":
            expected, got = [force(v[0], v[1])], v[2:]
        elif name == "slip":
            expected, got = [slip(v[0], v[1], int(v[2]), v[3])], v[4:]
        elif name == "engineSpeed":
            ratio, w, s = v[:3]
            expected, got = [ratio * (1 + s) * w, ratio * (1 + s)], v[3:]
        elif name == "ratio":
            e, speed, r0 = v[:3]
            expected, got = [e * r0 / speed if speed != 0 else (math.nan if e == 0 or math.isnan(e) else math.inf)], v[3:]
        elif name == "engine":
            expected, got = list(engine(*v[:6])), v[6:]
        elif name == "engineInertia":
            expected, got = [v[0] * v[1] * v[2]], v[3:]
        elif name == "corrected":
            expected, got = [v[0] * (1 + v[1])], v[2:]
        elif name == "torque":
            expected, got = [torque(v[0], v[1])], v[2:]
        else:
            failures.append(f"unknown line {line}")
            continue
        # Differences of large terms (the load losses) round at the inputs' scale.
        scale = max([abs(x) for x in v if math.isfinite(x)] + [1.0])
        for e, g in zip(expected, got):
            if not (close(e, g, scale) or (math.isinf(e) and e == g)):
                failures.append(f"{line}: expected {e!r}")
    # Worked examples the formulas must give.
    assert loss(2, [10, 2], 2) == 0 and loss(3, [10, 2, 0.5], 2) == 16 and loss(5, [10, 2, 0.5, 1, 1], 2) == 40
    assert close(slip(0.05, 1000, 1, 9810), 0.1) and close(slip(0.05, 1000, 2, 9810), 0.05)
    expected_counts = {"loss": 48, "radius": 16, "roller": 96, "drivetrain": 18, "force": 28, "slip": 96,
                       "engineSpeed": 18, "ratio": 6, "engine": 96, "engineInertia": 12, "corrected": 8,
                       "torque": 27}
    if counts != expected_counts:
        failures.append(f"lines per formula {counts}, expected {expected_counts}")
    for f in failures[:20]:
        print(f)
    if failures:
        print(f"{len(failures)} mismatches")
        return 1
    print(f"{sum(counts.values())} samples agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
