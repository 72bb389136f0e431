"""The road simulation's drive-cycle band against numpy/scipy: drive_cycle_tool
reads each cycle written here and writes its 10 Hz grid and band. Expected,
from the definition: the speed interpolated linearly at t = i / 10 for every
i below ten times the last time (numpy.interp; NaN before the first point), the
band around it max(0, min(v - a, (1 - r) v)) .. max(v + a, (1 + r) v), each
widened to the smallest low / largest high within the time tolerance on
either side (scipy.ndimage minimum_filter1d / maximum_filter1d, the window
no wider than the cycle), the largest finite high returned.
Cycles: irregular random ones with tolerances of none, less than a grid step,
short and long ones and longer than the cycle, a tolerance beyond the cycle,
mph, cycles of one point, and a day-long cycle with a 1000 s tolerance."""
import subprocess
import sys
import tempfile

import numpy as np
from scipy.ndimage import maximum_filter1d, minimum_filter1d

KMH = 1 / 3.6
MPH = 0.44704
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def expected(times, speeds, a, r, tau):
    n = int(times[-1] * 10)
    grid = np.arange(n) / 10.0
    v = np.interp(grid, times, speeds, left=np.nan, right=np.nan)
    # Where there is no speed (before the first point) the low side keeps its
    # floor 0 (max(0, NaN) as the formula reads in the program) and there is
    # no high side.
    low = np.where(np.isnan(v), 0.0, np.maximum(0.0, np.minimum(v - a, (1 - r) * v)))
    high = np.maximum(v + a, (1 + r) * v)
    top = np.nanmax(high) if np.isfinite(high).any() else 0.0
    w = int(min(tau, n / 10.0) * 10) if tau > 0 else 0
    if w >= 1:
        # A point without a high takes no part in a neighbour's and stays without one.
        low = minimum_filter1d(low, 2 * w + 1, mode="nearest")
        high = np.where(np.isnan(v), np.nan, maximum_filter1d(np.where(np.isnan(v), -np.inf, high), 2 * w + 1, mode="nearest"))
    return grid, v, low, high, max(top, 0.0)


def same(got, want, what, tolerance=1e-9):
    check(got.shape == want.shape, "%s: %s points, expected %s" % (what, got.shape, want.shape))
    if got.shape != want.shape:
        return
    nan_got, nan_want = np.isnan(got), np.isnan(want)
    check((nan_got == nan_want).all(), "%s: NaN at %s, expected at %s" % (what, np.flatnonzero(nan_got)[:5], np.flatnonzero(nan_want)[:5]))
    both = ~nan_got & ~nan_want
    worst = np.max(np.abs(got[both] - want[both]), initial=0.0)
    check(worst <= tolerance * max(1.0, np.max(np.abs(want[both]), initial=0.0)), "%s: off by %g" % (what, worst))


def run(tool, folder, name, unit, times, shown, a, r, tau):
    path = "%s/%s.txt" % (folder, name)
    with open(path, "w", encoding="latin-1") as f:
        f.write("%s\nspeeds in %s\n" % (name, unit))
        f.writelines("%.17g %.17g\n" % (t, s) for t, s in zip(times, shown))
    out = "%s/%s" % (folder, name)
    subprocess.run([tool, path, repr(a), repr(r), repr(tau), out], check=True)
    got = [np.fromfile(out + suffix, dtype=np.float64) for suffix in (".times", ".speeds", ".low", ".high")]
    top = float(open(out + ".top").read())
    factor = MPH if unit == "mph" else KMH
    want = expected(np.asarray(times, float), np.asarray(shown, float) * factor, a, r, tau)
    for g, w, what in zip(got, want, ("grid times", "speeds", "low", "high")):
        same(g, w, "%s %s" % (name, what))
    check(abs(top - want[4]) <= 1e-9 * max(1.0, want[4]), "%s: largest high %r, expected %r" % (name, top, want[4]))
    print("%s: %d grid points, tolerance %g s, largest high %.4f m/s" % (name, len(got[0]), tau, top))


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(58)
    with tempfile.TemporaryDirectory(prefix="zembo-cycle-") as folder:
        # Irregular steps, from stops to motorway speeds, the first point after 0 s
        # (no speed before it) and the last between grid points.
        # Tolerances of none, less than a grid step, a few steps, and longer than the cycle.
        for case, (count, tau) in enumerate(((40, 0.35), (300, 3.0), (300, 47.5), (2000, 600.0), (300, 0.0),
                                             (300, 0.05), (500, 5000.0))):
            times = np.concatenate(([2.25], 2.25 + np.cumsum(rng.uniform(0.05, 4.0, count - 1))))
            shown = np.clip(np.cumsum(rng.normal(0, 8, count)) + 40, 0, 180)
            shown[rng.random(count) < 0.1] = 0.0
            run(tool, folder, "random%d" % case, "km/h", times, shown, 3 * KMH, 0.04, tau)
        # A tolerance beyond the cycle's length widens to the whole cycle.
        times = np.array([0.0, 10, 20, 30.05])
        run(tool, folder, "beyond", "km/h", times, [0.0, 80, 20, 50], 0.0, 0.0, 1e9)
        run(tool, folder, "mph", "mph", times, [0.0, 50, 12.5, 30], 1.0, 0.1, 4.0)
        # A cycle of one point: no speed before it, so a band without a high
        # side (or, at time 0, no grid at all).
        run(tool, folder, "one-point", "km/h", [5.0], [50.0], 1.0, 0.1, 2.0)
        run(tool, folder, "one-point-at-0", "km/h", [0.0], [50.0], 1.0, 0.1, 2.0)
        # A day at one point a second with a 1000 s tolerance.
        times = np.arange(86401.0)
        shown = np.clip(60 + 40 * np.sin(times / 700.0) + np.cumsum(rng.normal(0, 0.5, len(times))), 0, None)
        run(tool, folder, "day", "km/h", times, np.round(shown, 2), 2 * KMH, 0.05, 1000.0)
    sys.exit(1 if failures else 0)


main()
