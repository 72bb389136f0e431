"""A recording killed with SIGKILL: the file opens with h5py, its tables read
without error, the numbered records are complete from the first on, and
every record handed to the writer before the flush before the last is in it
(so no more than the last flush periods are missing). The kill comes right
after a flush the tool reports, and what is kept is counted in records the
tool handed over, not in seconds of this script's clock: a busy machine slows
both the tool and the writer."""
import os
import signal
import subprocess
import sys
import time

import h5py
import numpy as np

TOOL = sys.argv[1]
os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
RATE = 20000           # records per second into each of two tables
RECORDING = 7.0        # seconds of records handed over before the kill
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


process = subprocess.Popen([TOOL, "endless", str(RATE)], stdout=subprocess.PIPE, text=True)
started = process.stdout.readline().split(" ", 1)
if started[0] != "STARTED":
    process.kill()
    sys.exit("the recording did not start: %r" % started)
path = started[1].strip()
begin = time.monotonic()
# "FLUSH <n>": the writer queued a flush covering the first n records.
flushed = []
while not flushed or flushed[-1] < RECORDING * RATE:
    line = process.stdout.readline()
    if not line:
        sys.exit("the recording ended before the kill")
    if line.startswith("FLUSH "):
        flushed.append(int(line.split()[1]))
process.send_signal(signal.SIGKILL)
killed_after = time.monotonic() - begin
process.wait()
# The last flush may still have been under way at the kill; the one before
# had a whole flush period to finish.
kept = flushed[-2] if len(flushed) > 1 else 0

with h5py.File(path, "r") as f:
    frames = f["frames"]
    check(len(frames) == 30, "all tables present: %d" % len(frames))
    for name in frames:
        frames[name][()]  # every table reads
    freq = frames["freq_1"]["data"][()].reshape(-1)
    serial = frames["serialInputChannel"][()]
    for name, numbers in (("freq_1", freq.astype(np.int64)), ("serialInputChannel", serial["value"])):
        check(np.array_equal(numbers, np.arange(len(numbers))), "%s: records 0..%d in order" % (name, len(numbers)))
        print("%s: %d records after %.2f s, %d flushed before the last flush, %d at the kill"
              % (name, len(numbers), killed_after, kept, flushed[-1]))
        check(len(numbers) >= kept, "%s: %d records, fewer than the %d flushed before the last flush"
              % (name, len(numbers), kept))
    check(bytes(f["logVersion"][()].reshape(-1)) == b"zembo_1", "logVersion")
    check("creationTimestamp" in f["runInfo"], "run start information")

if failures:
    sys.exit("%d checks failed" % len(failures))
print("killed recording: readable up to its last flush")
