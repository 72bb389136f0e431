"""Runs bench_drive_cycle on a day-long cycle written here (one point a
second, town and motorway stretches with stops) and times numpy/scipy doing
the same work in the same run: the text read (numpy.loadtxt), the 10 Hz grid
(numpy.interp), the band and its widening by the time tolerance
(scipy.ndimage minimum_filter1d / maximum_filter1d). Prints each figure and
its ratio to the reference (below 1: ours is faster), and the fresh-memory
band against the grid's four lists merely written into fresh memory.
Usage: compare_drive_cycle.py <bench_drive_cycle>"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.ndimage import maximum_filter1d, minimum_filter1d

TAU = 1000.0        # s, as in the benchmark
ABSOLUTE = 2 / 3.6  # m/s
RELATIVE = 0.05


def day_cycle():
    rng = np.random.default_rng(58)
    speeds = []
    while len(speeds) < 86401:
        top = rng.choice([50.0, 50.0, 90.0, 130.0]) + rng.normal(0, 5)
        up, hold, down, stop = rng.integers(10, 40), rng.integers(20, 600), rng.integers(10, 40), rng.integers(0, 60)
        speeds += list(np.linspace(0, top, up, endpoint=False))
        speeds += list(top + np.cumsum(rng.normal(0, 0.3, hold)))
        speeds += list(np.linspace(top, 0, down, endpoint=False))
        speeds += [0.0] * int(stop)
    speeds = np.clip(np.array(speeds[:86401]), 0, None)
    return np.arange(86401, dtype=float), speeds


def run(exe, cycle, pattern, fresh):
    env = dict(os.environ)
    if fresh:
        env['GLIBC_TUNABLES'] = 'glibc.malloc.mmap_threshold=131072'
    out = subprocess.run([exe, '--benchmark_format=json', '--benchmark_filter=' + pattern, cycle],
                         check=True, capture_output=True, text=True, env=env).stdout
    # Names carry the options ("parse/min_time:2.000"); times are in ms.
    return {b['name'].split('/')[0]: b['real_time'] / 1000.0 for b in json.loads(out)['benchmarks']}


def best(repetitions, work):
    fastest = float('inf')
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        fastest = min(fastest, time.perf_counter() - start)
    return fastest


def reference_band(times, speeds):
    n = int(times[-1] * 10)
    grid = np.arange(n) / 10.0
    v = np.interp(grid, times, speeds, left=np.nan, right=np.nan)
    low = np.maximum(0.0, np.minimum(v - ABSOLUTE, (1 - RELATIVE) * v))
    high = np.maximum(v + ABSOLUTE, (1 + RELATIVE) * v)
    w = int(min(TAU, n / 10.0) * 10)
    return grid, v, minimum_filter1d(low, 2 * w + 1, mode='nearest'), maximum_filter1d(high, 2 * w + 1, mode='nearest')


def main():
    exe = sys.argv[1]
    times, speeds = day_cycle()
    with tempfile.TemporaryDirectory(prefix='zembo-bench-') as folder:
        cycle = folder + '/day.txt'
        with open(cycle, 'w', encoding='latin-1') as f:
            f.write('Day\nspeeds in km/h\n')
            f.writelines('%d %.2f\n' % (t, s) for t, s in zip(times, speeds))
        ours = run(exe, cycle, 'band_fresh_memory|four_lists_written', True)
        ours.update(run(exe, cycle, '^parse/|band_tolerance_changed|parse_and_band', False))
        ref_parse = best(5, lambda: np.loadtxt(cycle, skiprows=2))
        ref_band = best(7, lambda: reference_band(times, speeds / 3.6))

    print('%-26s %10s %12s %8s' % ('', 'ours [ms]', 'numpy [ms]', 'ratio'))
    for name, ref in (('parse', ref_parse), ('band_fresh_memory', ref_band),
                      ('band_tolerance_changed', ref_band), ('parse_and_band', ref_parse + ref_band)):
        print('%-26s %10.2f %12.2f %8.2f' % (name, ours[name] * 1e3, ref * 1e3, ours[name] / ref))
    if 'four_lists_written' in ours:
        # What fresh memory alone costs here: the band's floor on this machine.
        print('%-26s %10.2f %12s %8.2f (band_fresh_memory / this)' % (
            'four_lists_written', ours['four_lists_written'] * 1e3, '',
            ours['band_fresh_memory'] / ours['four_lists_written']))
    print('load average %.1f' % os.getloadavg()[0])


if __name__ == '__main__':
    main()
