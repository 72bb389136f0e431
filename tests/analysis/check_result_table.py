#!/usr/bin/python3
"""Runs the stock analysis desktop test, which writes the result table's
inputs (master and channel samples of each run's selection, display units),
the steps it found, its texts and its CSV file, and checks them:
- the step search recomputed with numpy: over the selection's numbers (NaN
  samples left out), for a rising master the first pair at or after the
  previous one where m[j] <= target < m[j+1]; for a falling one (coast-down)
  the same from the end backwards; targets are the multiples of the step from
  the selection's minimum up to its maximum, every one of them found; a selection that climbs by a step or
  more before its top and then falls (pull and coast) is read on the climb,
  from the lowest sample before the top;
- the cells: the channel's sample at the step (differences to the first run
  in difference mode) within the shown decimals, the master column the step;
- the CSV file read back by Python's csv module equals the table's texts."""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy

from check_step_search import reference


def reference_steps(m, step):
    """Sample offsets (from the selection's start) of every step target."""
    found = reference(list(m), 0, len(m) - 1, step)
    return (0, []) if found is None else found


def arr(values):
    return numpy.array([numpy.nan if v is None else v for v in values], dtype=float)


def main():
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ZEMBO_ANALYSIS_OUT=out)
        if subprocess.run([sys.argv[1]], env=env).returncode != 0:
            sys.exit("test program failed")
        data = json.load(open(os.path.join(out, "result.json")))
        with open(os.path.join(out, "result.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))

    step = data["step"]
    runs = data["runs"]
    steps_total = 0
    for k, run in enumerate(runs):
        m = arr(run["m"])
        first_step, offsets = reference_steps(m, step)
        ours = [i - run["first"] for i in run["indexes"]]
        assert ours == offsets, ("run %d" % k, ours[:10], offsets[:10])
        if offsets:
            assert run["first_step"] == first_step, (k, run["first_step"], first_step)
        steps_total += len(offsets)
    assert steps_total >= 6, steps_total

    texts = data["texts"]
    per_run = len(data["decimals"])
    table_first = data["first_step"]
    checked = 0
    for r, row in enumerate(texts):
        number = table_first + r
        assert abs(float(row[0]) - number * step) < 1e-6 * max(1.0, abs(number * step)), (r, row[0])
        values = []
        for run in runs:
            p = number - run["first_step"]
            idx = run["indexes"]
            values.append([arr(v)[idx[p] - run["first"]] if 0 <= p < len(idx) else numpy.nan
                           for v in run["values"]])
        for k in range(len(runs)):
            for c in range(per_run):
                text = row[1 + k * per_run + c]
                expected = values[k][c]
                tolerance = 0.5 * 10 ** -data["decimals"][c] + 1e-9
                if data["diff"] and k > 0:
                    expected = expected - values[0][c]
                    tolerance *= 2
                if numpy.isnan(expected):
                    assert text == "", (r, k, c, text)
                    continue
                assert abs(float(text) - expected) <= tolerance * 1.0001, (r, k, c, text, expected)
                if data["diff"] and k > 0 and float(text) > 0:
                    assert text.startswith("+"), text
                checked += 1
    assert checked > 10, checked

    # A title is the header's lines joined by single spaces; a single run's
    # empty name line does not make it begin with a space.
    titles = [" ".join(line.strip() for line in h.split("\n") if line.strip()) for h in data["header"]]
    assert rows[0] == titles, (rows[0], data["header"])
    assert rows[1:] == texts, "CSV rows differ from the table"
    print("result table: %d steps equal numpy's search, %d cells, CSV of %d rows equals the table"
          % (steps_total, checked, len(rows) - 1))


if __name__ == "__main__":
    main()
