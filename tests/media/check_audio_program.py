"""Audio capture in the real program on the simulated dyno, against a private
PulseAudio daemon: two pipe sources ("alsa_input.test0" and "alsa_input.test1")
fed here with known s16le 48 kHz samples, a null sink as default. Both inputs
recorded, input 0 also processed live. After a run of some seconds the run
file's "audio_1" and "audio_2" are a gapless, repeat-free stretch of what was
written; the level and knock channels of input 0 in the file's "channel" table
equal the model of check_knock.py run over the written samples, block by block
after the first, with the thresholds of the default engine-noise characteristic
the program reports for them.

With "held" after the scenario, the whole program is held 5 s just before the
STOP (as a loaded machine holds it), the STOP waiting on its socket: the
capture is then 5 s behind at the stop, and the run's recording must still
reach the run's end, not end where the capture had got to.

With "held-start", the two capture threads alone are held 5 s up to the run's
start (as a busy board holds them while the rest goes on): the capture is
then 5 s behind at the start, and the run's recording must still begin with
the run, not with the sound the server held from before it.

In every variant each recording holds the sound written from the START's
sending to the stop, no more and no less (give or take a block), and the two
are of one length."""
import ctypes
import os
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

import knock_model  # noqa: E402

FS = 48000
BLOCK = 2048
program = zembo_program.Program(sys.argv[1], scenario=sys.argv[2])
HELD = len(sys.argv) > 3 and sys.argv[3] == "held"
HELD_START = len(sys.argv) > 3 and sys.argv[3] == "held-start"
HELD_SECONDS = 5
checks = program.checks
check = checks.check

# ---------------------------------------------------------------- PulseAudio
pulse_dir = tempfile.mkdtemp(prefix="zembo-pulse-")
socket_path = os.path.join(pulse_dir, "native")
fifos = [os.path.join(pulse_dir, "input%d" % n) for n in range(2)]
script = os.path.join(pulse_dir, "default.pa")
with open(script, "w") as f:
    f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n" % socket_path)
    f.write("load-module module-null-sink sink_name=zembo_null\n")
    f.write("set-default-sink zembo_null\n")
    for n, fifo in enumerate(fifos):
        f.write("load-module module-pipe-source source_name=alsa_input.test%d file=%s format=s16le rate=48000 "
                "channels=1\n" % (n, fifo))
server = "unix:" + socket_path
pulse_env = dict(os.environ, PULSE_SERVER=server, PULSE_RUNTIME_PATH=pulse_dir, HOME=program.home)
# The server with its sources stands for the sound card, which captures on
# while a busy machine stops the program (tests/stall.py leaves it alone).
daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "--system=no", "-F", script], env=dict(pulse_env, ZEMBO_STALL_PEER="1"), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)


def pulse_up():
    return subprocess.run(["pactl", "--server=" + server, "info"], env=pulse_env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


if not wait_for(pulse_up, 30):
    daemon.kill()
    sys.exit("pulseaudio did not come up: %s" % daemon.communicate()[0][-2000:])

# The signals: engine noise with knock bursts on input 0, another noise on input 1,
# fed from before the program starts: long enough for a start that a busy
# machine draws out.
SECONDS = 150
rng = np.random.default_rng(1039)
signals = []
for n in range(2):
    x = rng.normal(0.0, 0.01 if n == 0 else 0.05, SECONDS * FS)
    if n == 0:
        for at in range(FS // 3, len(x) - 1000, FS // 2):
            knock_model.burst(x, at, amplitude=0.9)
    signals.append(knock_model.to_int16(x))
AHEAD = 2 * FS  # samples written ahead of the real pace

# Each input is written by a process of its own at the real pace, two seconds
# ahead in a pipe that holds them, and the sources are kept capturing by a
# reader of their own from the start: a pipe source with no reader stops
# reading its pipe, and a stream then opened on it began with the 10 s the
# pipe and its writer had held back, read at once (measured). So the sources
# deliver as a sound card does, what it hears as it hears it, and a machine
# that stops the program now and then (tests/stall.py) stops none of them.
FEEDER = r"""
import fcntl, os, struct, sys, time
raw, fifo, progress, ahead = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(raw, "rb") as f:
    data = f.read()
fd = os.open(fifo, os.O_WRONLY)
try:
    fcntl.fcntl(fd, 1031, 4 * ahead)  # F_SETPIPE_SZ
except OSError:
    pass
out = os.open(progress, os.O_WRONLY | os.O_CREAT, 0o600)
start = time.monotonic()
written = 0
while 2 * written < len(data):
    due = start + (written - ahead) / 48000
    now = time.monotonic()
    if due > now:
        time.sleep(min(due - now, 0.05))
        continue
    os.write(fd, data[2 * written:2 * (written + 480)])
    written += 480
    os.pwrite(out, struct.pack("<q", written), 0)
"""
peer_env = dict(pulse_env, ZEMBO_STALL_PEER="1")
helpers = []
for n in range(2):
    helpers.append(subprocess.Popen(["parec", "--server=" + server, "--device=alsa_input.test%d" % n,
                                     "--format=s16le", "--rate=48000", "--channels=1"], env=peer_env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
progress_files = []
for n in range(2):
    raw = os.path.join(pulse_dir, "signal%d.raw" % n)
    signals[n].astype("<i2").tofile(raw)
    progress_files.append(os.path.join(pulse_dir, "written%d" % n))
    helpers.append(subprocess.Popen([sys.executable, "-c", FEEDER, raw, fifos[n], progress_files[n], str(AHEAD)],
                                    env=peer_env))


def written(n):
    """The samples of input n written so far."""
    try:
        with open(progress_files[n], "rb") as f:
            data = f.read(8)
    except OSError:
        return 0
    return struct.unpack("<q", data)[0] if len(data) == 8 else 0


# Holding single threads of the program, as a busy board holds them, while
# the rest of it goes on: a traced thread stops on its own.
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WAIT_ALL = 0x40000000  # __WALL: the threads of another process


def threads_named(pid, name):
    found = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() == name:
                    found.append(int(tid))
        except OSError:
            pass
    return found


def hold_threads(tids):
    for tid in tids:
        if libc.ptrace(PTRACE_SEIZE, tid, None, None) != 0 or libc.ptrace(PTRACE_INTERRUPT, tid, None, None) != 0:
            sys.exit("cannot hold thread %d: %s" % (tid, os.strerror(ctypes.get_errno())))
        os.waitpid(tid, WAIT_ALL)


def release_threads(tids):
    for tid in tids:
        libc.ptrace(PTRACE_DETACH, tid, None, None)



# ---------------------------------------------------------------- the program
path = ""
try:
    program.seed_settled_board()
    program.start_and_stop()
    database = sqlite3.connect(program.database)
    project = database.execute(
        "insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
    database.commit()
    database.close()
    check(program.replace_ini_value("lastProjectId", "%d" % project), "lastProjectId in settings.ini")
    program.set_ini({("UserSetting", "DynoSetting\\audio_0_record"): "2",
                     ("UserSetting", "DynoSetting\\audio_1_record"): "2",
                     ("UserSetting", "DynoSetting\\audio_0_processLive"): "2"})
    program.start({"ZEMBO_AUDIO": "pulseaudio", "PULSE_SERVER": server, "PULSE_RUNTIME_PATH": pulse_dir})
    try:
        check(program.wait_for_log("Active project %d" % project), "project active at start")
        admin = program.admin()
        before = program.run_files()
        # The capture is up when the server lists both record streams.
        check(wait_for(lambda: subprocess.run(["pactl", "--server=" + server, "list", "source-outputs"],
                                              env=pulse_env, capture_output=True, text=True).stdout
                       .count("Zembo_record_") == 2, 30), "two record streams open")
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        captures = []
        if HELD_START:
            captures = threads_named(program.process.pid, "PAThread")
            check(len(captures) == 2, "two capture threads: %s" % captures)
            hold_threads(captures)
            time.sleep(HELD_SECONDS)
        # The run's sound is written between these two moments.
        written_at_start = [written(n) for n in range(2)]
        try:
            check(admin.ask(b"START-STOP") == b"OK", "START")
            check(program.wait_for_log("Run START"), "run started")
            if HELD_START:
                # Not judged: a capture held with its hand-over lock holds the
                # start up until it goes on (still as far behind).
                program.wait_for_log("Run thread: run synchronised")
        finally:
            release_threads(captures)
        check(program.wait_for_log("Run thread: run synchronised"), "run synchronised")
        # Six seconds of the sources' samples, as fed: a busy machine slows
        # the feeding, and the run must still hold four seconds of them.
        fed = written(0)
        check(wait_for(lambda: written(0) - fed >= 6 * FS, 120), "six seconds fed during the run")
        if HELD:
            os.kill(program.process.pid, signal.SIGSTOP)
            time.sleep(HELD_SECONDS)
            written_at_stop_sent = [written(n) for n in range(2)]
            admin.sock.sendall(b"START-STOP\n")
            os.kill(program.process.pid, signal.SIGCONT)
            check(admin.line() == b"OK", "STOP")
        else:
            written_at_stop_sent = [written(n) for n in range(2)]
            check(admin.ask(b"START-STOP") == b"OK", "STOP")
        check(program.wait_for_log("Run STOP"), "run stopped")
        written_at_stop = [written(n) for n in range(2)]
        new = sorted(program.run_files() - before)
        check(len(new) == 1, "one new run file: %s" % new)
        path = os.path.join(program.runs, new[0]) if new else ""
        admin.close()
    finally:
        program.stop()
finally:
    for helper in helpers:
        helper.kill()
        helper.wait()
    daemon.send_signal(signal.SIGTERM)
    try:
        daemon.wait(10)
    except subprocess.TimeoutExpired:
        daemon.kill()

if not path:
    checks.finish("no run file")


def read(f):
    frames = f["frames"]
    audio = [np.frombuffer(frames[name][()].tobytes(), dtype="<i2") for name in ("audio_1", "audio_2")]
    descriptor = bytes(f["files"]["miscChannelsDescriptor"][()].reshape(-1)).decode("utf-8")
    return audio, frames["channel"][()], descriptor, float(np.ravel(f["runInfo/runLength"][()])[0])


audio, records, descriptor, run_length = program.readable(path, read)
ids = {}
for line in descriptor.splitlines():
    if "," in line:
        unique, key = line.split(",", 1)
        ids[key] = int(unique) & 0xFFFF


def find(recorded, source):
    """Where the recording starts in what was written (its first block is unique noise)."""
    head = recorded[:BLOCK]
    candidates = np.nonzero(source[:len(source) - BLOCK + 1] == head[0])[0]
    hits = [int(i) for i in candidates if np.array_equal(source[i:i + BLOCK], head)]
    return hits[0] if len(hits) == 1 else -1


# What the capture said of itself: how far behind it was, and whether the
# sound server dropped samples while its buffer was full.
capture_lines = [line for line in program.log_text().splitlines()
                 if "latency skip playback" in line or "lost samples" in line or "pulseaudio" in line]
offsets = []
for n in range(2):
    recorded = audio[n]
    print("audio_%d: %d samples (%.2f s) of a run of %.2f s" % (n + 1, len(recorded), len(recorded) / FS, run_length))
    check(len(recorded) >= 4 * FS and len(recorded) % BLOCK == 0, "audio_%d: whole blocks of a run" % (n + 1))
    at = find(recorded, signals[n]) if len(recorded) >= BLOCK else -1
    check(at >= 0, "audio_%d: its first block is one written" % (n + 1))
    whole = at >= 0 and np.array_equal(recorded, signals[n][at:at + len(recorded)])
    check(whole, "audio_%d: equal to the written samples, in order, no gap or repeat" % (n + 1))
    if at >= 0 and not whole:
        expected = signals[n][at:at + len(recorded)]
        common = min(len(expected), len(recorded))
        differing = np.nonzero(recorded[:common] != expected[:common])[0]
        # Equal as far as both go: the recording is longer than what was written.
        first = int(differing[0]) if len(differing) else common
        print("audio_%d: first differs at sample %d (block %d of the run)" % (n + 1, first, first // BLOCK))
        # A loss the program did not tell of is a fault of its own, whatever
        # the machine's load; one it told of is the load's.
        check(any("Audio input %d lost samples" % (n + 1) in line for line in capture_lines),
              "audio_%d: the samples lost are told in the log" % (n + 1))
    offsets.append(at)
    print("audio_%d: samples %d to %d recorded; %d written when the START was sent, %d when the STOP was, %d when "
          "the stop was told" % (n + 1, at, at + len(recorded), written_at_start[n], written_at_stop_sent[n],
                                 written_at_stop[n]))
    if at >= 0:
        # The sources deliver what is written as it is written: the run's
        # sound was written after the START was sent and before the stop was
        # told, less a block for where the source's reading of its pipe
        # falls. A capture behind at the start recorded sound from before it.
        check(at >= written_at_start[n] - BLOCK, "audio_%d: begins with sample %d, %d written when the START was "
              "sent%s" % (n + 1, at, written_at_start[n],
                          ", the capture held %d s up to it" % HELD_SECONDS if HELD_START else ""))
        check(at + len(recorded) <= written_at_stop[n] + BLOCK, "audio_%d: ends with sample %d, %d written when "
              "the stop was told" % (n + 1, at + len(recorded), written_at_stop[n]))
        # And it reaches the stop, whatever the capture had read when the
        # STOP came (held 5 s just before it, with "held"). (The run's own
        # length is no measure: it counts from the START's request, the
        # recording from the dyno's answer to it, which a busy machine
        # delays by seconds.)
        check(at + len(recorded) >= written_at_stop_sent[n] - BLOCK, "audio_%d: ends with sample %d, %d written "
              "when the STOP was sent%s" % (n + 1, at + len(recorded), written_at_stop_sent[n],
                                            ", the program held %d s before it" % HELD_SECONDS if HELD else ""))
# Both recordings begin at the start and end at the stop, each in whole
# blocks of its own capture.
check(abs(len(audio[0]) - len(audio[1])) <= 2 * BLOCK, "the recordings of one length: %d and %d blocks"
      % (len(audio[0]) // BLOCK, len(audio[1]) // BLOCK))
if checks.failures:
    print("The capture's own lines in the log:\n" + "\n".join(capture_lines[-40:]))


def values(key):
    wanted = ids.get(key, -1)
    return [float(r["value"]) for r in records if int(r["id"]) == wanted]


levels = values("audio_1_level")
knock_levels = values("audio_1_knockLevel")
counts = values("audio_1_knockCount")
check(len(levels) >= len(audio[0]) // BLOCK - 2, "a level per recorded block: %d for %d blocks"
      % (len(levels), len(audio[0]) // BLOCK))
if offsets[0] >= 0:
    # The model starts about a second before the run (in whole blocks): the
    # filters have forgotten their own start by then.
    lead = min(24, offsets[0] // BLOCK)
    count = len(audio[0]) // BLOCK
    # The engine-noise threshold of each block, as the program took it: level
    # minus knock level (the default characteristic, over the engine speed of
    # the simulated dyno).
    thresholds = [float("nan")] * lead
    for i in range(count):
        if 1 + i < len(levels) and 1 + i < len(knock_levels):
            thresholds.append(float(np.float32(levels[1 + i]) - np.float32(knock_levels[1 + i])))
        else:
            thresholds.append(float("nan"))
    blocks = knock_model.model(signals[0][offsets[0] - lead * BLOCK:offsets[0] + count * BLOCK],
                               threshold=thresholds)
    model_levels = [b[1] for b in blocks[lead:]]
    model_counts = np.cumsum([b[3] for b in blocks[lead:]])
    print("thresholds from %.3f to %.3f; %d knocks in the model" % (np.nanmin(thresholds), np.nanmax(thresholds),
                                                                     model_counts[-1]))
    # (Held up to its start, the run comes 5 s further into the scenario,
    # where the engine's noise threshold can stand above the bursts: on a
    # machine that stops the program now and then, none counted.)
    check(HELD_START or model_counts[-1] >= 5, "the bursts are knocks over the default characteristic")
    check(counts[:1] == [0.0], "the knock count starts the run at 0: %s" % counts[:1])
    # The channel's first sample is its value at the run start; then one per block.
    matched = 0
    for i in range(1, count):
        if (1 + i < len(levels) and knock_model.close(levels[1 + i], model_levels[i])
                and 1 + i < len(counts) and counts[1 + i] - counts[1] == model_counts[i] - model_counts[0]):
            matched += 1
        else:
            check(False, "block %d: level %r, model %r; count %r, model %r" % (
                i, levels[1 + i] if 1 + i < len(levels) else None, model_levels[i],
                counts[1 + i] - counts[1] if 1 + i < len(counts) else None, model_counts[i] - model_counts[0]))
            break
    print("levels and knock counts equal to the model for %d blocks" % matched)
    check(matched >= count - 3, "the model holds to the run's end: %d of %d blocks" % (matched, count))
checks.finish("audio recorded gaplessly from both pipe sources, levels as the model")
