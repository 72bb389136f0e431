#!/usr/bin/python3
# The run file of a log-player run on the simulated dyno, read with h5py: every
# record of the gear target channel equals the drive log's gear at a playback
# time between the record's time and the time of the record before it
# (playback from the start of the log with the run, the log's rows linearly
# interpolated, the last row held past its end). Arguments: run file, the log
# as CSV with the columns "time" and "gear".
import csv
import sys

import h5py
import numpy as np

path, log_path = sys.argv[1], sys.argv[2]
with open(log_path, newline="") as f:
    rows = list(csv.DictReader(f))
log_time = np.array([float(r["time"]) for r in rows])
log_gear = np.array([float(r["gear"]) for r in rows])

with h5py.File(path, "r") as f:
    descriptor = bytes(f["files"]["miscChannelsDescriptor"][()].reshape(-1)).decode("utf-8")
    records = f["frames"]["channel"][()]

ids = {}
for line in descriptor.splitlines():
    if "," in line:
        unique, key = line.split(",", 1)
        ids[key] = int(unique) & 0xFFFF
failures = []
if "gearTarget" not in ids:
    print("FAIL: no gear target channel in the run file's descriptor:", descriptor)
    sys.exit(1)

gear = records[records["id"] == ids["gearTarget"]]
times = gear["timestamp"].astype(float) / 1000.0
values = gear["value"].astype(float)
# Until the first refresh of the player after the run start the channel holds
# what it held before (nothing: NaN); from the first played gear on, the log.
finite = np.nonzero(np.isfinite(values))[0]
first = finite[0] if len(finite) else len(values)
played = np.arange(len(values)) >= first
# The player begins on one of its window's first refreshes after the run
# start. Counted in the board's 100 ms status records that reached the program
# before the first played gear, not in seconds: a process stopped meanwhile
# (a busy machine) receives none of the words the board made while it stood,
# so its clock time says nothing of how long the player took.
STATUS_KEY = "voltage_5_MCU"
MOST_STATUS_RECORDS = 20
if STATUS_KEY not in ids:
    print("FAIL: no %s channel in the run file's descriptor:" % STATUS_KEY, descriptor)
    sys.exit(1)
if first < len(values):
    status = np.unique(records["timestamp"][records["id"] == ids[STATUS_KEY]].astype(float) / 1000.0)
    before = np.count_nonzero((status > times[0]) & (status < times[first]))
    if before > MOST_STATUS_RECORDS:
        failures.append("no gear played until %.3f s, after %d of the board's status records" %
                        (times[first], before))
if np.count_nonzero(played) < 100:
    failures.append("only %d gear records during the run" % np.count_nonzero(played))

# A tick of the player reads its playback clock and then stamps the record
# with a second reading of the same clock, both counted from the run's start:
# the played time lies at or before the record's own time, and no earlier than
# the stamp of any record before it (ticks follow one another). A busy machine
# widens that span, never reorders it.
earlier = 0.0
for t, v in zip(times[played], values[played]):
    lower = min(earlier, t)
    inside = log_time[(log_time > lower) & (log_time < t)]
    span = np.interp(np.concatenate(([lower, t], inside)), log_time, log_gear)
    if not (span.min() - 1e-6 <= v <= span.max() + 1e-6):
        failures.append("gear %.4f at %.3f s, the log's %.4f to %.4f from %.3f s on" %
                        (v, t, np.interp(lower, log_time, log_gear), np.interp(t, log_time, log_gear), lower))
        if len(failures) > 5:
            break
    earlier = max(earlier, t)

seen = sorted(set(np.round(values[played], 6)) & set(log_gear))
if seen != sorted(set(log_gear)):
    failures.append("the log's gears %s, recorded whole gears %s" % (sorted(set(log_gear)), seen))

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("gear records equal the log's: %d records over %.1f s, gears %s" % (np.count_nonzero(played),
                                                                       times[played].max(), seen))
