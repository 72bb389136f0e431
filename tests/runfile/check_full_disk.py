"""Runs recorded by our writer until the disk is full, looked at with h5py.

- Under a file-size limit (any user): recording stops by itself with a message,
  the end of the run is written, and the file holds every record it took, in
  order, with its end-of-run information.
- On a tmpfs of a few MiB (only as root, which may mount it): the same when
  the file system itself fills; the space held ahead of the file is given
  back after the stop; a run started with too little space left is refused
  and leaves no file behind.
- An end of the run larger than the room held for it, under a file-size
  limit: the writer says that the end is not whole (the run is then not
  stored but taken back at the next start) and writes no markers, which
  would tell that it is; what was recorded opens once the limit is lifted.
- A file whose close fails under a file-size limit: the process still ends
  normally (the library's exit clean-up used to crash on it), and once the
  limit is lifted the file is extended to the length its header records and
  opens again with what was written before."""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

TOOL = sys.argv[1]
os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
MIB = 1 << 20
failures = []
# How long the last tool ran, s: a run it recorded cannot be longer.
tool_seconds = 0.0


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def run_tool(args, home, soft_limit=None, timeout=180):
    def prepare():
        # Python ignores SIGXFSZ and its children get the default back: a
        # write past the limit would end the tool instead of failing.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if soft_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (soft_limit, resource.RLIM_INFINITY))
    global tool_seconds
    started = time.monotonic()
    result = subprocess.run([TOOL] + args, env=dict(os.environ, HOME=home), preexec_fn=prepare,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
    tool_seconds = time.monotonic() - started
    lines = result.stdout.splitlines()
    return result.returncode, lines, result.stderr


def value(lines, key):
    found = [line[len(key) + 1:] for line in lines if line.startswith(key + " ")]
    return found[0] if found else None


def check_stopped_run(label, code, lines, stderr):
    """The file of a run that filled the disk: readable, every record it
    took in order, the end of the run written."""
    check(code == 0, "%s: the tool ends with 0, not %d (%s)" % (label, code, stderr[-2000:]))
    path = value(lines, "STARTED")
    recorded = value(lines, "RECORDED")
    errors = [line for line in lines if line.startswith("ERROR ")]
    if not check(path and recorded is not None and value(lines, "STOPPED") == path,
                 "%s: started, stopped recording and stopped: %r" % (label, lines)):
        return None
    check(any("Recording stopped: no space left for the run file" in line for line in errors),
          "%s: the operator is told that recording stopped for lack of space: %r" % (label, errors))
    try:
        with h5py.File(path, "r") as f:
            words = np.frombuffer(f["frames/freq_1"][()].tobytes(), dtype="<u4")
            audio = f["frames/audio_1"].shape[0]
            run_info = f["runInfo"]
            run_length = float(np.asarray(run_info["runLength"][()]).reshape(-1)[0])
            name = bytes(np.asarray(run_info["name"][()]).reshape(-1)).decode("utf-8")
            has_files = "files" in f and "udsChannelSetup" in f["files"]
            markers = np.asarray(f["markers/times"][()]).reshape(-1).tolist()
    except Exception as error:  # noqa: BLE001 - any failure to read is the fault
        check(False, "%s: the run file %s opens with h5py: %s" % (label, path, error))
        return None
    count = len(words)
    print("%s: %d of %s records kept, %d audio samples, run length %.2f s, file %d bytes"
          % (label, count, recorded, audio, run_length, os.path.getsize(path)), flush=True)
    check(count > 1000, "%s: the records before the disk filled are kept (%d)" % (label, count))
    check(count <= int(recorded), "%s: no more records than were given (%d > %s)" % (label, count, recorded))
    check(np.array_equal(words, np.arange(count, dtype="<u4")),
          "%s: the records are those given, in order, with no gap or zero" % label)
    check(audio > 0, "%s: audio records kept" % label)
    # Up to the stop of recording, within the tool's own run (a busy machine
    # fills the disk more slowly, so no fixed bound).
    check(0 < run_length <= tool_seconds,
          "%s: run length %.3f s, up to the stop of recording, in a tool run of %.3f s"
          % (label, run_length, tool_seconds))
    check(name != "" and has_files and markers == [0.5],
          "%s: the end of the run is written (name %r, /files %s, markers %r)" % (label, name, has_files, markers))
    return path


# ---- a file-size limit, as any user
home = tempfile.mkdtemp()
limit = 40 * MIB
code, lines, stderr = run_tool(["fill", "8"], home, soft_limit=limit)
path = check_stopped_run("file-size limit", code, lines, stderr)
if path:
    check(os.path.getsize(path) <= limit, "file-size limit: the file stays within the limit")

# ---- an end that does not fit: told, and not marked as whole
code, lines, stderr = run_tool(["fill", "8", "24"], home, soft_limit=limit)
failure = value(lines, "STOPFAILURE")
big_end = value(lines, "STOPPED")
check(code == 0, "end too large: the tool ends with 0, not %d (%s)" % (code, stderr[-2000:]))
check(failure is not None and "set-ups" in failure, "end too large: the stop says what is missing: %r" % lines)
if big_end:
    # What the next start finds: a run to take back (its end mended first:
    # the failed close left objects past the end its superblock records).
    code, found, _ = run_tool(["recover", big_end], home)
    check(value(found, "KIND") == "0", "end too large: the next start takes it back as interrupted: %r" % found)
    try:
        with h5py.File(big_end, "r") as f:
            check("markers" not in f, "end too large: no markers, so the next start takes the run back")
            check(f["frames/freq_1"].shape[0] > 1000, "end too large: the records are kept")
    except Exception as error:  # noqa: BLE001
        check(False, "end too large: the file opens with h5py: %s" % error)

# ---- a close that fails, and the library's clean-up at exit
code, lines, stderr = run_tool(["failclose", os.path.join(home, "failed.h5")], home, soft_limit=4 * MIB)
check(code == 0, "failed close: the process ends normally, not with %d (%s)" % (code, stderr[-2000:]))
check(value(lines, "CLOSED") == "failed", "failed close: the close did fail under the limit: %r" % lines)
check(value(lines, "RESTORED") == "1", "failed close: the file is restored once the limit is lifted: %r" % lines)
try:
    with h5py.File(os.path.join(home, "failed.h5"), "r") as f:
        first = np.asarray(f["values_0"][()]).reshape(-1)
    check(len(first) == 131072 and np.all(first == 1.5), "failed close: the first dataset reads back")
except Exception as error:  # noqa: BLE001
    check(False, "failed close: the file opens with h5py: %s" % error)

# ---- a small file system that fills, as root
if os.geteuid() != 0:
    print("SKIP: the tmpfs part needs root to mount a file system")
else:
    mount = tempfile.mkdtemp()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", mount]).returncode == 0
    if check(mounted, "tmpfs mounted"):
        try:
            code, lines, stderr = run_tool(["fill", "8"], mount)
            path = check_stopped_run("tmpfs", code, lines, stderr)
            if path:
                check(os.path.getsize(path) < 48 * MIB, "tmpfs: the file fits the file system")
                free = os.statvfs(mount).f_bavail * os.statvfs(mount).f_frsize
                check(free > 4 * MIB, "tmpfs: the space held ahead of the file is given back (%d bytes free)" % free)
                # Nearly full: a new run is refused and leaves nothing behind.
                runs = os.path.dirname(path)
                before = sorted(os.listdir(runs))
                with open(os.path.join(mount, "filler"), "wb") as filler:
                    try:
                        while True:
                            filler.write(b"\0" * 65536)
                            filler.flush()
                            if os.statvfs(mount).f_bavail * os.statvfs(mount).f_frsize < MIB:
                                break
                    except OSError:
                        pass
                code, lines, stderr = run_tool(["fill", "8"], mount)
                errors = [line for line in lines if line.startswith("ERROR ")]
                check(code != 0 and value(lines, "STARTED") is None, "nearly full: no run starts: %r" % lines)
                check(any("cannot be created" in line and "not enough space" in line for line in errors),
                      "nearly full: the operator is told: %r" % errors)
                check(sorted(os.listdir(runs)) == before, "nearly full: no file left behind")
        finally:
            subprocess.run(["umount", mount])

if failures:
    sys.exit("%d checks failed" % len(failures))
print("full disk checks passed")
