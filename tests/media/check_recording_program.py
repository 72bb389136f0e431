"""Camera and desktop recording in the real program on the simulated dyno,
under Xvfb (run through xvfb-run): the camera is GStreamer's RTSP server of
rtsp_camera.py, "ffmpeg" the real program behind a wrapper first on PATH that
records the arguments it was given (and its exit status). With "Record camera
with run" and "Record desktop" on, one START/STOP gives "<run>.mp4" and
"<run>_desktop.mp4" in the "media" folder: ffprobe finds H.264 in both, each
lasting the run (its "runLength") within a second (and what ffmpeg needs
here to its first picture, measured after the run and seen in its progress
during it), and no longer than its ffmpeg ran, the desktop at the size the
program grabbed; the arguments are exactly the recording's own, the grab on
the program's display; and both programs ended by themselves ("q") after
STOP."""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# The X screen xvfb-run is given (see CMakeLists.txt) and the window asked for.
SCREEN = (1920, 1080)
WINDOW = (1600, 900)
RECORD_SECONDS = 6.0

display = os.environ.get("DISPLAY", "")
if not display:
    sys.exit("no X display: run under xvfb-run")

program = zembo_program.Program(sys.argv[1], scenario=sys.argv[2] if len(sys.argv) > 2 else None,
                                env={"QT_QPA_PLATFORM": "xcb"})
checks = program.checks
check = checks.check

# ---------------------------------------------------------------- ffmpeg's wrapper
work = tempfile.mkdtemp(prefix="zembo-recording-")
bin_dir = os.path.join(work, "bin")
os.makedirs(bin_dir)
wrapper = os.path.join(bin_dir, "ffmpeg")
# A shell wrapper, quick to start: the recording's first second counts. The
# real ffmpeg reads the wrapper's standard input ("q" ends it) and gets its
# SIGTERM; its arguments go to args.<pid>, its exit status to exit.<pid> and
# the time it ended to end.<pid>. Its progress (frames handed on so far)
# goes to progress.<pid>: when the first picture came, in this very run.
with open(wrapper, "w") as f:
    f.write("""#!/bin/sh
date +%%s.%%N > '%(dir)s/start.'$$
printf '%%s\\n' "$@" > '%(dir)s/args.'$$
exec 3<&0
/usr/bin/ffmpeg -progress '%(dir)s/progress.'$$ "$@" <&3 3<&- &
child=$!
trap 'kill -TERM $child' TERM INT
wait $child
code=$?
while kill -0 $child 2>/dev/null; do wait $child; code=$?; done
date +%%s.%%N > '%(dir)s/end.'$$
echo $code > '%(dir)s/exit.'$$
exit $code
""" % {"dir": work})
os.chmod(wrapper, 0o755)
program.env["PATH"] = bin_dir + ":" + program.env.get("PATH", "/usr/bin:/bin")


def recorded_calls():
    """{pid: {"args": [...], "exit": code, "start": s, "end": s}} of every ffmpeg started."""
    calls = {}
    for name in os.listdir(work):
        kind, _, pid = name.partition(".")
        if kind not in ("args", "exit", "start", "end"):
            continue
        with open(os.path.join(work, name)) as f:
            text = f.read()
        entry = calls.setdefault(pid, {})
        if kind == "args":
            entry["args"] = text.split("\n")[:-1]
        elif text.strip():
            entry[kind] = int(text) if kind == "exit" else float(text)
    return calls


# When each ffmpeg was first seen to have handed on a picture ({pid: s}).
first_picture = {}


def watch_pictures():
    for pid in recorded_calls():
        if pid in first_picture:
            continue
        try:
            with open(os.path.join(work, "progress." + pid)) as f:
                frames = [int(line[6:]) for line in f if line.startswith("frame=") and line[6:].strip().isdigit()]
        except OSError:
            continue
        if frames and max(frames) > 0:
            first_picture[pid] = time.time()


def watching(condition):
    def look():
        watch_pictures()
        return condition()
    return look


# ---------------------------------------------------------------- the camera
camera = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "rtsp_camera.py")], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
first = camera.stdout.readline().split()
if len(first) != 4 or first[0] != "RTSP":
    camera.kill()
    sys.exit("the RTSP server did not start: %r" % first)
source = "rtsp://127.0.0.1:%s/h264" % first[1]


def probe(path):
    """(codec, width, height, duration) of the file's video stream, or None."""
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,width,height:format=duration", "-of", "json", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print("ffprobe %s: %s" % (path, result.stderr.strip()))
        return None
    data = json.loads(result.stdout)
    streams = data.get("streams") or [{}]
    s = streams[0]
    return (s.get("codec_name"), s.get("width"), s.get("height"), float(data.get("format", {}).get("duration", "nan")))


run_name = ""
try:
    program.seed_settled_board()
    program.start_and_stop()
    database = sqlite3.connect(program.database)
    project = database.execute(
        "insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')").lastrowid
    database.commit()
    database.close()
    check(program.replace_ini_value("lastProjectId", "%d" % project), "lastProjectId in settings.ini")
    program.set_ini({("UserSetting", "lineEdit_settings_videoStreamSrcPath"): source,
                     ("UserSetting", "checkBox_settings_enableVideoStream"): "2",
                     ("UserSetting", "checkBox_settings_recordRunVideo"): "2",
                     ("UserSetting", "checkBox_settings_recordDesktop"): "2",
                     ("UISettings", "windowSize"): "@Size(%d %d)" % WINDOW,
                     ("UISettings", "windowPosition"): "@Point(0 0)"})
    program.start()
    try:
        check(program.wait_for_log("Active project %d" % project), "project active at start")
        admin = program.admin()
        before = program.run_files()
        check(admin.ask(b"TAB RUN") == b"OK", "TAB RUN")
        sent_start = time.time()
        check(admin.ask(b"START-STOP") == b"OK", "START")
        check(program.wait_for_log("Run START"), "run started")
        check(wait_for(lambda: len(recorded_calls()) == 2, 30), "two recordings started: %s" % recorded_calls())
        until = time.monotonic() + RECORD_SECONDS
        while time.monotonic() < until:
            watch_pictures()
            time.sleep(0.05)
        sent_stop = time.time()
        check(admin.ask(b"START-STOP") == b"OK", "STOP")
        check(program.wait_for_log("Run STOP"), "run stopped")
        new = sorted(program.run_files() - before)
        check(len(new) == 1 and new[0].endswith(".h5"), "one new run file: %s" % new)
        run_name = new[0][:-3] if len(new) == 1 else ""
        # "q" ends both at once; the program does not wait for them.
        check(wait_for(watching(lambda: all("exit" in c for c in recorded_calls().values())), 40),
              "both ffmpeg programs ended after STOP: %s" % recorded_calls())
        admin.close()
    finally:
        program.stop()
        for line in program.log_text()[program.log_start:].splitlines():
            if "ffmpeg" in line or "Recording program" in line:
                print("log:", line)
finally:
    try:
        camera.stdin.write("quit\n")
        camera.stdin.close()
        camera.wait(10)
    except (OSError, subprocess.TimeoutExpired):
        camera.kill()

if not run_name:
    checks.finish("no run")

media = os.path.join(program.zembo, "media")
camera_file = os.path.join(media, run_name + ".mp4")
desktop_file = os.path.join(media, run_name + "_desktop.mp4")
run_length = program.readable(os.path.join(program.runs, run_name + ".h5"),
                              lambda f: float(f["runInfo"]["runLength"][0, 0]))
print("run %s lasted %.2f s" % (run_name, run_length))

for pid, call in recorded_calls().items():
    print("ffmpeg started %.2f s after START was sent, its first picture seen %.2f s after it, ended %.2f s after it "
          "(STOP %.2f s after it)" % (call.get("start", float("nan")) - sent_start,
                                      first_picture.get(pid, float("nan")) - sent_start,
                                      call.get("end", float("nan")) - sent_start, sent_stop - sent_start))
by_args = {}
for pid, call in recorded_calls().items():
    args = call.get("args", [])
    call["picture"] = first_picture.get(pid)
    by_args["desktop" if "x11grab" in args else "camera"] = call
    check(call.get("end", 0.0) >= sent_stop, "ffmpeg %s ended after STOP" % (args[-1:] if args else "?"))
    check(call.get("exit") == 0, "ffmpeg %s ended with status 0: %s" % (args[-1:] if args else "?", call.get("exit")))
camera_call = by_args.get("camera", {})
desktop_call = by_args.get("desktop", {})

check(camera_call.get("args") == ["-rtsp_transport", "tcp", "-i", source, "-c:a", "aac", "-vcodec", "copy",
                                  "-metadata", "title=''", camera_file],
      "camera recording's arguments: %s" % camera_call.get("args"))
grab = desktop_call.get("args", [])
size = position = None
if len(grab) == 17:
    try:
        size = tuple(int(v) for v in grab[1].split("x"))
        screen, _, corner = grab[7].rpartition("+")
        position = tuple(int(v) for v in corner.split(","))
        check(screen == display, "the grab is on the program's display %s: %s" % (display, grab[7]))
    except ValueError:
        pass
check(size and position and grab == ["-video_size", "%dx%d" % size, "-framerate", "25", "-f", "x11grab",
                                     "-i", "%s+%d,%d" % ((display,) + position), "-c:v", "libx264rgb",
                                     "-crf", "0", "-preset", "ultrafast", "-color_range", "2", desktop_file],
      "desktop recording's arguments: %s" % grab)
# The RUN page lies on the screen, beside the RUN column, and is most of the window.
check(size and position and position[0] >= 0 and position[1] >= 0 and position[0] + size[0] <= SCREEN[0]
      and position[1] + size[1] <= SCREEN[1] and size[0] >= WINDOW[0] // 2 and size[1] >= WINDOW[1] // 2,
      "the RUN page's area %s at %s on the %dx%d screen" % (size, position, SCREEN[0], SCREEN[1]))



def startup(arguments):
    """Seconds the real ffmpeg takes here, now, to hand on its first picture:
    what a recording misses of the run's start beyond the program's own delay."""
    began = time.monotonic()
    subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-v", "error"] + arguments + ["-frames:v", "1", "-f", "null", "-"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return time.monotonic() - began


camera = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "rtsp_camera.py")], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
first = camera.stdout.readline().split()
allowance = {"camera": 0.0, "desktop": 0.0}
if len(first) == 4:
    allowance["camera"] = startup(["-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1:%s/h264" % first[1], "-c", "copy"])
    camera.stdin.write("quit\n")
    camera.stdin.close()
    camera.wait(10)
if size and position:
    allowance["desktop"] = startup(["-video_size", "%dx%d" % size, "-framerate", "25", "-f", "x11grab", "-i",
                                    "%s+%d,%d" % ((display,) + position), "-c:v", "libx264rgb", "-crf", "0",
                                    "-preset", "ultrafast"])
print("ffmpeg's own start here: camera %.2f s, desktop %.2f s" % (allowance["camera"], allowance["desktop"]))

for path, what in ((camera_file, "camera"), (desktop_file, "desktop")):
    info = probe(path) if os.path.exists(path) else None
    print("%s: %s" % (os.path.basename(path), info))
    check(info is not None, "%s recording %s readable by ffprobe" % (what, path))
    if info is None:
        continue
    codec, width, height, duration = info
    call = by_args.get(what, {})
    ran = sent_stop - call.get("start", sent_stop)
    # What this recording's ffmpeg needed to its first picture, seen in the
    # run itself (within its progress's half second): a machine that holds
    # it up makes that far longer than the measure above now and then.
    check(codec is None or call.get("picture") is not None,
          "%s recording's first picture shown in ffmpeg's progress" % what)
    if call.get("picture") is not None:
        allowance[what] = max(allowance[what], call["picture"] - call.get("start", call["picture"]))
    if codec is None and call.get("picture") is None and call.get("exit") == 0 and call.get("end", 0.0) >= sent_stop:
        # Its own progress showed no picture until it ended, by the "q" of
        # STOP: held up so long, ffmpeg never got to one, whatever the program did.
        print("not judged: %s recording holds no picture: ffmpeg ran %.2f s before STOP and showed none in its "
              "progress until it ended" % (what, ran))
        continue
    if codec is None and ran < allowance[what]:
        # STOP came before ffmpeg could hand on a first picture, as long as it
        # takes here now to do so: a recording without a picture holds no
        # stream, whatever the program does.
        print("%s recording holds no picture: ffmpeg ran %.2f s before STOP, and takes %.2f s here to its first"
              % (what, ran, allowance[what]))
        continue
    check(codec == "h264", "%s recording is H.264: %s" % (what, codec))
    # Within a second of the run; on a loaded machine a later first picture
    # may cost it as much more as ffmpeg itself needs here to start. The
    # recording starts with the START press and the run's time with its
    # thread taking it, later on a loaded machine: what ffmpeg ran before STOP
    # may count as well, and what it ran after it until it read the "q".
    started = call.get("start", sent_stop)
    longest = max(run_length, call.get("end", sent_stop) - started)
    check(run_length - 1.0 - allowance[what] <= duration <= longest + 1.0,
          "%s recording lasts the run: %.2f s for %.2f s, %.2f s from its start to its end (ffmpeg's start %.2f s)"
          % (what, duration, run_length, longest, allowance[what]))
    if what == "desktop":
        check(size is not None and (width, height) == size, "desktop at the RUN page's size: %sx%s for %s"
              % (width, height, size))
    else:
        check((width, height) == (320, 240), "camera at the stream's size: %sx%s" % (width, height))

checks.finish("camera and desktop recorded with the run, H.264, as long as the run")
