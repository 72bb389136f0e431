"""Our writer killed (SIGKILL) at moments spread over the end of a run: the
records flushed first, some six hundred settings, the run values, the
set-ups, the markers, the flush to the disk and the close.

First one stop is let run to see how long it takes here. Then, for each
moment, a run records for 2.5 s, STOP begins and the tool is killed that
far into it. What the next start's recovery finds (the tool's "recover", the
end mended where a flush was cut) must be a run it takes back or one that
ended. After it, h5py opens the file and finds its records; from a third of the way into STOP on, every record handed over
before it (the records are flushed before anything else is written). The
end is written where nothing on the disk names it yet and linked in after a
flush, so no kill leaves a group naming bytes never written (written in
place together with what it names, one kill in eight to thirty placed over
the stop left such a file, which no mending reads). Printed for each kill: whether h5py
could open the file as the kill left it, before any mending.
The root's names have room from the file's creation on: an undisturbed
stop leaves its names' heap where the creation put it, right after the
heap's header (h5debug). A heap that grew at STOP was moved to the end of
the file, and one kill in about five hundred between the write of its
header and that of its new place left a root naming bytes never written."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import h5py

TOOL = sys.argv[1]
os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
RATE = 5000  # freq_1 records per second
RECORDING = 2.5  # s: a periodic flush before STOP, as in any run longer than two seconds
FRACTIONS = [0.0, 0.1, 0.2, 0.3, 0.45, 0.6, 0.75, 0.9]
# InterruptedRun::Kind: the kinds a start takes back, and a run that ended whole.
TAKEN_BACK = {"0", "1"}
FINISHED = "2"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def start(home):
    process = subprocess.Popen([TOOL, "stop", str(RATE), str(RECORDING)], stdout=subprocess.PIPE, text=True,
                               env=dict(os.environ, HOME=home))
    words = process.stdout.readline().split(" ", 1)
    if words[0] != "STARTED":
        process.kill()
        sys.exit("the recording did not start: %r" % words)
    return process, words[1].strip()


def wait_for_stopping(process):
    while True:
        line = process.stdout.readline()
        if not line:
            sys.exit("the tool ended before its STOP")
        if line.startswith("STOPPING "):
            return int(line.split()[1])


def tool_lines(args, home):
    result = subprocess.run([TOOL] + args, env=dict(os.environ, HOME=home), stdout=subprocess.PIPE, text=True,
                            timeout=120)
    return result.stdout.splitlines()


def value(lines, key):
    found = [line[len(key) + 1:] for line in lines if line.startswith(key + " ")]
    return found[0] if found else None


def root_names_heap(path):
    """The root's names heap: its address, its header's size and where its names are."""
    def debug(*args):
        return subprocess.run(["h5debug", path] + [str(a) for a in args], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=60).stdout
    heap = int(re.search(r"Heap address:\s+(\d+)", debug()).group(1))
    found = debug(heap)
    header = int(re.search(r"Header size \(in bytes\):\s+(\d+)", found).group(1))
    data = int(re.search(r"Address of heap data:\s+(\d+)", found).group(1))
    return heap, header, data


def opens(path):
    try:
        with h5py.File(path, "r") as f:
            return f["frames/freq_1"].shape[0], "runLength" in f["runInfo"], "markers" in f
    except Exception as error:  # noqa: BLE001 - any failure to read counts
        return str(error)


home = tempfile.mkdtemp()
process, path = start(home)
wait_for_stopping(process)
rest = process.stdout.read().splitlines()
process.wait()
took = int(value(rest, "STOPPED") or 0) / 1000.0
check(value(rest, "STOPFAILURE") is None, "an undisturbed stop is whole: %r" % rest)
check(isinstance(opens(path), tuple) and opens(path)[2], "an undisturbed stop leaves a whole file: %r" % (opens(path),))
print("an undisturbed stop takes %.3f s" % took, flush=True)
heap, header, names = root_names_heap(path)
check(names == heap + header, "the root's names stay where the file's creation put them: heap at %d, its header "
      "%d bytes, its names at %d" % (heap, header, names))

readable_as_left = 0
for fraction in FRACTIONS:
    home = tempfile.mkdtemp()
    process, path = start(home)
    handed = wait_for_stopping(process)
    time.sleep(fraction * took)
    process.send_signal(signal.SIGKILL)
    process.wait()
    left = opens(path)
    readable_as_left += isinstance(left, tuple)
    found = tool_lines(["recover", path], home)
    kind = value(found, "KIND")
    after = opens(path)
    print("killed %.3f s into STOP: as left %s; the start finds kind %s; then %s"
          % (fraction * took, left, kind, after), flush=True)
    what = "killed %.3f s into STOP" % (fraction * took)
    if not check(isinstance(after, tuple), "%s: h5py opens the file: %s" % (what, after)):
        continue
    check(kind in TAKEN_BACK or kind == FINISHED, "%s: the next start takes the run back: %r" % (what, found))
    check(after[0] > 0, "%s: the file holds its records" % what)
    # The stop flushes the records before it writes anything else: from a
    # third of the way in, every record handed over is on disk (a stop that
    # flushed only at its close lost up to two seconds of them).
    if kind == FINISHED or fraction >= 0.3:
        check(after[0] >= handed, "%s: the file holds the %d records handed over before STOP: %d"
              % (what, handed, after[0]))

print("%d of %d files open with h5py as the kill left them, before the start mends them"
      % (readable_as_left, len(FRACTIONS)))
if failures:
    sys.exit("%d checks failed" % len(failures))
print("a kill at any moment of a run's end leaves a file the next start takes back")
