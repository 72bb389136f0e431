"""Makes the 600 s run through the recalculation benchmark when it is not
there yet, runs bench_analysis_desktop on ten copies of it, then times numpy
on the same samples: histogram2d (counts and sums, the colour map's cell
means) and searchsorted of every step target in each run's master samples
(the result table's step search), and prints the ratios ours / numpy.
Usage: analysis_compare.py <bench_analysis_desktop> <bench_recalculation>"""
import math
import re
import subprocess
import sys
import tempfile
import time
import os

import numpy


def best(work, rounds=5):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ours_program, recalculation = sys.argv[1], sys.argv[2]
    made = subprocess.run([recalculation, "--file-only"], check=True, capture_output=True, text=True).stdout
    path = re.search(r"^file (.+)$", made, re.M).group(1)
    with tempfile.TemporaryDirectory() as out:
        text = subprocess.run([ours_program, path, out], check=True, capture_output=True, text=True).stdout
        print(text, end="")
        bins = re.search(r"^bins (\d+) (\d+) range (\S+) (\S+) (\S+) (\S+) step (\S+) runs (\d+)$", text, re.M)
        nx, ny = int(bins.group(1)), int(bins.group(2))
        xr = [float(bins.group(3)), float(bins.group(4))]
        yr = [float(bins.group(5)), float(bins.group(6))]
        step = float(bins.group(7))
        runs = int(bins.group(8))
        ours = re.search(r"^ours colormap (\S+) search (\S+)$", text, re.M)
        ours_map, ours_search = float(ours.group(1)), float(ours.group(2))
        x = numpy.fromfile(os.path.join(out, "map_x.f64"))
        y = numpy.fromfile(os.path.join(out, "map_y.f64"))
        c = numpy.fromfile(os.path.join(out, "map_c.f64"))
        m = numpy.fromfile(os.path.join(out, "master.f64"))

    def histogram():
        keep = numpy.isfinite(x) & numpy.isfinite(y) & numpy.isfinite(c)
        counts, _, _ = numpy.histogram2d(x[keep], y[keep], bins=[nx, ny], range=[xr, yr])
        sums, _, _ = numpy.histogram2d(x[keep], y[keep], bins=[nx, ny], range=[xr, yr], weights=c[keep])
        with numpy.errstate(invalid="ignore", divide="ignore"):
            return sums / counts

    per_run = numpy.array_split(m, runs)

    def search():
        for v in per_run:
            finite = v[numpy.isfinite(v)]
            targets = numpy.arange(math.ceil(finite.min() / step), math.floor(finite.max() / step) + 1) * step
            numpy.searchsorted(v, targets, side="right")

    numpy_map = best(histogram)
    numpy_search = best(search)
    print(f"numpy histogram2d (counts and sums) on {x.size} samples: {numpy_map * 1000:.1f} ms")
    print(f"numpy searchsorted of the step targets on {m.size} samples: {numpy_search * 1000:.2f} ms")
    print(f"colour map recalculation / numpy histogram2d: {ours_map / numpy_map:.2f}")
    print(f"step search / numpy searchsorted: {ours_search / numpy_search:.2f}")


if __name__ == "__main__":
    main()
