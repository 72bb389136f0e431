#!/usr/bin/python3
"""Runs the loaded-run test's CSV case, which exports a run recorded by the
real program through "Export run to CSV" twice, with "Remove intermediate
channels" on and off (the information header on in both), and reads the files
with Python's csv module and the run file with h5py:

- every title is unique, and a column of the same key has the same title in
  both files (a title means one quantity whatever the options);
- no title of an engine power or torque leaves open whether it is corrected;
- no title is a channel's key (an unnamed input is titled with words);
- the header lists each column's key, in column order;
- the peaks of the corrected and the uncorrected engine power are in the
  ratio of the correction the run holds ("/runInfo" enginePowerCorrectionValue:
  corrected = uncorrected x (1 + value)), in the same file and at the same
  display filter (the fixture run holds none: the ratio must be 1, where
  different filters made it 1.022 at the peaks and 0.98 to 1.14 along the
  pull)."""
import csv
import math
import os
import re
import subprocess
import sys
import tempfile

import h5py
import numpy

KEYS_SECTION = "Channel keys"
# A name made of words joined by underscores with a number: a key, not words.
KEY_LIKE = re.compile(r"[A-Za-z]+(_[A-Za-z0-9-]+)*_\d+(_[A-Za-z0-9-]+)*")

failures = []


def check(condition, text):
    if not condition:
        print("FAIL " + text)
    if not condition:
        failures.append(text)
    return condition


def read(path):
    """The columns of an export with the information header: titles, keys
    (from the header), numbers by column."""
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    starts = [i for i, row in enumerate(rows) if row == [KEYS_SECTION]]
    if not check(len(starts) == 1, "%s: one %r section in the header" % (os.path.basename(path), KEYS_SECTION)):
        # Still judged by their titles: the row after the header's last empty line.
        i = max([i for i, row in enumerate(rows) if not row], default=-1)
        titles = rows[i + 1]
        columns = [list(c) for c in zip(*([float(x) for x in row] for row in rows[i + 2:]))]
        return titles, [""] * len(titles), columns
    keys = []
    keyed_titles = []
    i = starts[0] + 1
    while i < len(rows) and rows[i]:
        keyed_titles.append(rows[i][0])
        keys.append(rows[i][1] if len(rows[i]) > 1 else "")
        i += 1
    titles = rows[i + 1]
    check(keyed_titles == titles, "%s: the header lists the %d columns in order with their keys"
          % (os.path.basename(path), len(titles)))
    data = []
    for row in rows[i + 2:]:
        data.append([float(cell) for cell in row])
    columns = [list(c) for c in zip(*data)] if data else [[] for _ in titles]
    return titles, keys, columns


# Where the header lists no keys, the titles the columns had.
TITLES_OF_KEY = {"engine_correctedPower": ("Engine corr. power",), "engine_power": ("Engine power", "Engine uncorr. power")}


def column_of(titles, keys, columns, prefix):
    found = [c for c, key in enumerate(keys) if key.startswith(prefix + "_")]
    if not any(keys):
        found = [c for c, t in enumerate(titles) if t.rsplit(" [", 1)[0] in TITLES_OF_KEY[prefix]]
    if not check(len(found) == 1, "one column of key %s...: %s" % (prefix, [keys[c] for c in found])):
        return None, None
    return titles[found[0]], columns[found[0]]


def main():
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ZEMBO_ANALYSIS_OUT=out)
        subprocess.run([sys.argv[1], "csvExportWithEitherOption"], env=env, check=True)
        with h5py.File(os.path.join(out, "run.h5"), "r") as f:
            value = float(numpy.asarray(f["/runInfo"]["enginePowerCorrectionValue"][()]).ravel()[0])
        files = {name: read(os.path.join(out, name + ".csv")) for name in ("removed", "kept")}

    title_of_key = {}
    for name, (titles, keys, columns) in files.items():
        check(len(titles) > 2 and len(set(titles)) == len(titles),
              "%s: %d titles, all unique" % (name, len(titles)))
        for title, key in zip(titles, keys):
            words = title.rsplit(" [", 1)[0]
            check(words != key and not KEY_LIKE.fullmatch(words), "%s: %r (%s) is titled with words" % (name, title, key))
            # The analysis's name of the corrected figures, the run's of the uncorrected ones.
            check(words not in ("Engine power", "Engine torque"),
                  "%s: %r says whether it is corrected" % (name, title))
            if key and key in title_of_key:
                check(title_of_key[key] == title, "%s: key %s titled %r here and %r with the other option"
                      % (name, key, title, title_of_key[key]))
            title_of_key.setdefault(key, title)

    removed_title, removed_corrected = column_of(*files["removed"], "engine_correctedPower")
    kept_title, corrected = column_of(*files["kept"], "engine_correctedPower")
    uncorrected_title, uncorrected = column_of(*files["kept"], "engine_power")
    check(not any(k.startswith("engine_power_") or t.startswith("Engine power [")
                  for k, t in zip(files["removed"][1], files["removed"][0])),
          "the uncorrected power is an intermediate channel, removed by the option")
    if corrected and uncorrected:
        check(removed_title == kept_title and uncorrected_title != kept_title,
              "corrected power %r in both, uncorrected %r" % (kept_title, uncorrected_title))
        same = len(removed_corrected) == len(corrected) and all(
            a == b or (math.isnan(a) and math.isnan(b)) for a, b in zip(removed_corrected, corrected))
        check(same, "the corrected power's numbers are the same in both files")
        peak_corrected = max(x for x in corrected if math.isfinite(x))
        peak_uncorrected = max(x for x in uncorrected if math.isfinite(x))
        ratio = peak_corrected / peak_uncorrected
        print("peaks %.6g / %.6g = %.6f, the run's correction 1 %+.4f %%"
              % (peak_corrected, peak_uncorrected, ratio, 100 * value))
        check(abs(ratio - (1 + value)) <= 1e-4,
              "peaks %.6g / %.6g = %.6f: the run's correction 1 %+.4f %%"
              % (peak_corrected, peak_uncorrected, ratio, 100 * value))
        # Not the peaks alone: sample by sample where the engine pulls.
        pulled = [c / u for c, u in zip(corrected, uncorrected)
                  if math.isfinite(c) and math.isfinite(u) and u > 0.5 * peak_uncorrected]
        check(pulled and max(abs(r - (1 + value)) for r in pulled) <= 1e-4,
              "corrected / uncorrected at the %d samples above half the peak: the correction" % len(pulled))

    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("CSV titles mean one quantity; corrected and uncorrected power differ by the run's correction")


if __name__ == "__main__":
    main()
