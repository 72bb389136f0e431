"""The IP camera against the ffmpeg program on the same stream, in one run:
GStreamer's RTSP server (tests/media/rtsp_camera.py) serves a 1280x720 H.264
test pattern at 25 pictures a second; bench_camera decodes it without and with
a reader (CPU share of one core, conversion time per picture), then ffmpeg
decodes the same stream for as long (CPU share), and once more converting
every picture to RGB as our reader does.
Usage: compare_camera.py <bench_camera> [seconds]"""
import os
import resource
import subprocess
import sys
import time

exe = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
here = os.path.dirname(os.path.abspath(__file__))
server = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "..", "..", "tests", "media", "rtsp_camera.py"),
                           "--size", "1280x720"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
first = server.stdout.readline().split()
if len(first) != 4 or first[0] != "RTSP":
    server.kill()
    sys.exit("the RTSP server did not start: %r" % first)
url = "rtsp://127.0.0.1:%s/h264" % first[1]


def ffmpeg_share(extra):
    """CPU share of one core of ffmpeg decoding the stream for `seconds`."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-t", str(seconds)]
                   + extra + ["-f", "null", "-"], check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu / wall


try:
    ours = {}
    out = subprocess.run([exe, url, str(seconds)], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        key, value = line.split()
        ours[key] = value
    reference = ffmpeg_share([])
    reference_rgb = ffmpeg_share(["-pix_fmt", "rgb24"])
finally:
    server.stdin.write("quit\n")
    server.stdin.close()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()

frame_us = 40000.0
decode_idle = float(ours["decode_share_without_reader"])
decode_read = float(ours["decode_share_with_reader"])
print("stream %s, 25 pictures/s, %.0f s per measurement" % (ours["size"], seconds))
print("decoding without a reader: %.1f %% of a core (ffmpeg decoding alone: %.1f %%, ratio %.2f)"
      % (100 * decode_idle, 100 * reference, decode_idle / reference if reference > 0 else float("nan")))
print("decoding with a reader:    %.1f %% of a core; the reader: %.1f %%" % (100 * decode_read,
                                                                             100 * float(ours["reader_share"])))
print("ours decoding and converting: %.1f %% (ffmpeg decoding to RGB: %.1f %%, ratio %.2f)"
      % (100 * (decode_read + float(ours["reader_share"])), 100 * reference_rgb,
         (decode_read + float(ours["reader_share"])) / reference_rgb if reference_rgb > 0 else float("nan")))
print("conversion per picture: p50 %s us, p99 %s us (%.1f %% of the 40 ms picture period at p50); "
      "%s pictures, %s per second"
      % (ours["convert_us_p50"], ours["convert_us_p99"], 100 * float(ours["convert_us_p50"]) / frame_us,
         ours["pictures_converted"], ours["pictures_per_second"]))
