"""A recording killed with SIGKILL: the file opens with h5py, its tables read
without error, the program loads the numbered records complete from the first
on, and every record handed to the writer before the flush before the last is
in it (so no more than the last flush periods are missing). The kill comes
right after a flush the tool reports, and what is kept is counted in records
the tool handed over, not in seconds of this script's clock: a busy machine
slows both the tool and the writer.

A kill during that flush can leave a table's length on disk ahead of the
index of its newest chunks, whose records then read as zeros. The same state,
made on purpose in a copy of the file (a table lengthened by chunks never
stored), must load without them."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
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

def loaded_counts(run_file):
    """The records per table as the program loads the file."""
    out = subprocess.run([TOOL, "load", run_file], stdout=subprocess.PIPE, text=True, check=True).stdout
    summary = json.loads(out.strip().splitlines()[-1])
    check(summary["open"] == 0 and summary["loadAll"] == 0, "%s opens and loads: %r" % (run_file, summary))
    return summary


# The numbered tables and the member that holds each record's number.
NUMBERED = (("freq_1", "data"), ("serialInputChannel", "value"))


def numbered(f):
    return tuple((name, f["frames"][name][()][member].reshape(-1)) for name, member in NUMBERED)


def lengthen(table, held, member=None):
    """Makes the chunk holding the last of the `held` records whole, as a flush
    stores it before the index, and runs the table's length three chunks past
    it, never stored; returns the end of that whole chunk. The records added
    carry the next numbers in `member`, or repeat the last one."""
    chunk = table.chunks[0]
    end = -(-held // chunk) * chunk
    if end > held:
        rows = np.repeat(table[held - 1:held], end - held)
        if member:
            rows[member] = np.arange(held, end).reshape(rows[member].shape)
        table.resize((end,))
        table[held:end] = rows
    table.resize((end + 3 * chunk,))
    return end


summary = loaded_counts(path)
loaded = summary["records"]
with h5py.File(path, "r") as f:
    frames = f["frames"]
    check(len(frames) == 30, "all tables present: %d" % len(frames))
    for name in frames:
        frames[name][()]  # every table reads
    for name, numbers in numbered(f):
        held = int(loaded[name])
        check(held <= len(numbers) and np.array_equal(numbers[:held], np.arange(held)),
              "%s: the %d records loaded of %d are 0..%d in order" % (name, held, len(numbers), held))
        print("%s: %d records loaded of %d after %.2f s, %d flushed before the last flush, %d at the kill"
              % (name, held, len(numbers), killed_after, kept, flushed[-1]))
        check(held >= kept, "%s: %d records, fewer than the %d flushed before the last flush" % (name, held, kept))
    check(bytes(f["logVersion"][()].reshape(-1)) == b"zembo_1", "logVersion")
    check("creationTimestamp" in f["runInfo"], "run start information")

# The killed file with the numbered tables and the arrival marks lengthened
# past their stored records.
work = tempfile.mkdtemp()
lengthened = os.path.join(work, "lengthened.h5")
shutil.copyfile(path, lengthened)
whole = {}
with h5py.File(lengthened, "r+") as f:
    for name, member in NUMBERED:
        whole[name] = lengthen(f["frames"][name], int(loaded[name]), member)
    marks = f["recordArrival"]
    held = int(summary["recordArrivals"])
    check(0 < held <= len(marks), "arrival marks: %d loaded of %d" % (held, len(marks)))
    whole["recordArrival"] = lengthen(marks, held)
lengthened_summary = loaded_counts(lengthened)
again = lengthened_summary["records"]
check(lengthened_summary["recordArrivals"] == whole["recordArrival"],
      "arrival marks lengthened: %d loaded, the %d stored" % (lengthened_summary["recordArrivals"], whole["recordArrival"]))
with h5py.File(lengthened, "r") as f:
    for name, numbers in numbered(f):
        held = int(again[name])
        check(held == whole[name] and np.array_equal(numbers[:held], np.arange(held)),
              "%s lengthened to %d: %d records loaded, the %d stored, in order"
              % (name, len(numbers), held, whole[name]))
shutil.rmtree(work)

if failures:
    sys.exit("%d checks failed" % len(failures))
print("killed recording: readable up to its last flush")
