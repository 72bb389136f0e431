#!/usr/bin/python3
"""The result table's step search against a crossing search written here, in
exact arithmetic (fractions: the step as the decimal it is written as).

The table has one row for every multiple t of the step inside the
selection's range, lowest <= t <= highest (NaN samples left out), the range's
ends included; that list is made here from the range alone. For each t the
master channel passes t between two neighbouring numbers of the selection: on
a rising master the first pair a <= t < b at or after the previous step's, on
a falling one (a coast-down) the last pair b <= t < a at or before the
previous step's; the table takes the sample at or below t. A t that is the
selection's highest number is reached, not passed: the table takes the first
sample (a coast-down: the last) that reaches it, in the same direction.
A selection that climbs by at least a step to its top and then falls is read
on its climb, from the lowest sample before the top.

The cases are coast-downs and pulls whose ends and steps lie on samples and
between them, selections inside longer records, NaN holes and noise; every
step of the range must be found, the last one of a coast-down and a top that
lies on a step included.
Usage: check_step_search.py <tst_analysis_widgets>
"""
import json
import math
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np


# A sample this close to a step, relative to the larger of the two (in
# steps), is on that step: the binary numbers of a step like 0.1 and of its
# multiples are not the decimals they stand for, and the table takes the step
# as the decimal the operator gave.
ON_STEP = Fraction(1, 10**9)


def reference(m, first, last, step):
    """Exact: the step is the decimal it is written as, the samples the
    binary numbers they are, every comparison between fractions."""
    last = min(last, len(m) - 1)
    s = Fraction(repr(step))
    picked = [(i, m[i]) for i in range(first, last + 1) if m[i] is not None and not math.isnan(m[i])]
    if not picked:
        return None
    ix = [i for i, _ in picked]

    def in_steps(x):
        u = Fraction(x) / s
        k = round(u)
        return Fraction(k) if abs(u - k) <= ON_STEP * max(1, abs(u)) else u

    v = [in_steps(x) for _, x in picked]
    lo, hi = min(v), max(v)
    imin, imax = v.index(lo), v.index(hi)
    rising = imin < imax
    if imin > imax and imax > 0 and hi - min(v[:imax]) >= 1:
        rising, lo = True, min(v[:imax])
    # Every step of the closed range [lo, hi], in steps: whole numbers.
    targets = list(range(math.ceil(lo), math.floor(hi) + 1))
    first_step = targets[0] if targets else math.ceil(lo)
    found = []
    n = len(v)
    prev = 0 if rising else n - 1
    for t in targets:
        if rising:
            pairs = [j for j in range(prev, n - 1) if v[j] <= t < v[j + 1]]
            if not pairs and t == hi:
                pairs = [j for j in range(prev, n) if v[j] == t]
            if not pairs:
                raise AssertionError("step %r not reached upwards" % t)
            prev = pairs[0]
        else:
            pairs = [j for j in range(1, prev + 1) if v[j] <= t < v[j - 1]]
            if not pairs and t == hi:
                pairs = [j for j in range(0, prev + 1) if v[j] == t]
            if not pairs:
                raise AssertionError("step %r not reached downwards" % t)
            prev = pairs[-1]
        found.append(ix[prev])
    return first_step, found


def cases():
    rng = np.random.default_rng(72)
    out = []

    def add(name, m, step, first=0, last=None, coast=False):
        m = [None if (x is None or (isinstance(x, float) and math.isnan(x))) else float(x) for x in m]
        out.append({"name": name, "m": m, "first": first, "last": len(m) - 1 if last is None else last,
                    "step": step, "coast": coast})

    # Coast-downs ending on a step, just below one, just above one and between.
    for end in (1000.0, 999.7, 999.999, 1000.3, 1234.0, 1500.0):
        for spacing in (10.0, 7.3, 0.5):
            m = list(np.arange(6000.0, end, -spacing)) + [end]
            add("coast to %g by %g" % (end, spacing), m, 500.0, coast=True)
            # The same coast-down, exponential (the roller on its losses),
            # with noise, and inside a longer record.
            t = np.linspace(0.0, 30.0, 900)
            e = end + (6000.0 - end) * (np.exp(-t / 8.0) - math.exp(-30.0 / 8.0)) / (1 - math.exp(-30.0 / 8.0))
            e = e + rng.normal(0.0, spacing * 0.2, e.size)
            e[-1] = end
            before = list(np.linspace(800.0, 6000.0, 50))
            after = list(np.full(20, end))
            add("exponential coast to %g" % end, before + list(e) + after, 500.0, first=len(before),
                last=len(before) + e.size - 1, coast=True)
    # Pulls: the top on a step, just above and below one; steps on samples.
    for top in (6000.0, 6000.2, 5999.8, 5730.0):
        add("pull to %g" % top, list(np.arange(1730.0, top, 10.0)) + [top], 500.0)
        add("pull to %g by 100" % top, list(np.arange(1730.0, top, 10.0)) + [top], 100.0)
    add("pull starting on a step", list(np.arange(2000.0, 4000.0, 25.0)), 250.0)
    noisy = np.linspace(1500.0, 6500.0, 2000) + rng.normal(0.0, 15.0, 2000)
    add("noisy pull", noisy, 500.0)
    # NaN holes: a step inside a hole is taken at the sample before it.
    hole = list(np.arange(3000.0, 900.0, -50.0))
    for i in (5, 6, 7, 20, 30, len(hole) - 2):
        hole[i] = None
    add("coast with holes", hole, 500.0, coast=True)
    rise = list(np.arange(1000.0, 3000.0, 50.0))
    for i in (9, 10, 11, 29):
        rise[i] = None
    add("pull with holes", rise, 500.0)
    # Time as master: steps of 1 s over 0.01 s samples, the last at 12.00 s too.
    add("time", list(np.round(np.arange(0.0, 12.5, 0.01), 10)), 1.0)
    add("time to 12 s", [i / 100.0 for i in range(1201)], 1.0)
    # Coast-downs starting on a step, with and without a first sample held.
    add("coast from a step", list(np.arange(6000.0, 990.0, -10.0)), 500.0, coast=True)
    add("coast from a held step", [6000.0, 6000.0] + list(np.arange(5990.0, 990.0, -10.0)), 500.0, coast=True)
    # A pull that holds its top on a step, and a master that stands on one.
    add("pull holding its top", list(np.arange(1730.0, 6000.0, 10.0)) + [6000.0] * 5 + [5990.0], 500.0)
    add("standing on a step", [1500.0, 1500.0, 1500.0], 500.0)
    add("standing between steps", [1600.0, 1600.0, 1600.0], 500.0)
    # Steps and ends whose decimals have no binary number: the top of the
    # range lies on a step only as a decimal (3 * 0.1 > 0.3 in binary).
    add("time to 0.3 s by 0.1", [0.0, 0.1, 0.2, 0.3], 0.1)
    add("time to 0.6 s by 0.2", [0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6], 0.2)
    add("standing on 0.3 by 0.1", [0.3, 0.3, 0.3], 0.1)
    add("coast from 0.7 by 0.1", [0.7, 0.65, 0.6, 0.5, 0.45, 0.4, 0.3, 0.2, 0.1, 0.0], 0.1, coast=True)
    add("time by 0.01 s", [i / 100.0 for i in range(0, 731)], 0.05)
    add("time from 1.1 s by 0.1", [1.1 + i / 1000.0 for i in range(0, 1001)], 0.1)
    add("speed by 0.7", list(np.round(np.arange(0.0, 35.0, 0.35), 10)), 0.7)
    # A pull and its coast-down drawn by hand, the coast ending lower.
    add("pull then coast", [1000, 2000, 3000, 4000, 3000, 1500, 500, 400, 300], 1000.0)
    return out


def main():
    exe = sys.argv[1]
    all_cases = cases()
    with tempfile.TemporaryDirectory() as folder:
        given = os.path.join(folder, "cases.json")
        got = os.path.join(folder, "found.json")
        with open(given, "w") as handle:
            json.dump(all_cases, handle)
        env = dict(os.environ, ZEMBO_STEP_SEARCH_CASES=given, ZEMBO_STEP_SEARCH_OUT=got)
        if subprocess.run([exe, "stepSearchCases"], env=env).returncode != 0:
            sys.exit("test program failed")
        with open(got) as handle:
            results = json.load(handle)
    if len(results) != len(all_cases):
        sys.exit("%d results for %d cases" % (len(results), len(all_cases)))
    failures = []
    steps = 0
    for case, result in zip(all_cases, results):
        expected = reference(case["m"], case["first"], case["last"], case["step"])
        first_step, found = expected
        if result["indexes"] != found or (found and result["firstStep"] != first_step):
            failures.append("%s: found %r from step %d, exact %r from step %d"
                            % (case["name"], result["indexes"][:8], result["firstStep"], found[:8], first_step))
        if case["coast"] and not found:
            failures.append("%s: the exact search finds no step" % case["name"])
        steps += len(found)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("step search: %d cases, %d steps, equal to the exact crossings" % (len(all_cases), steps))


if __name__ == "__main__":
    main()
