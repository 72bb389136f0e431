"""Runs bench_drive_cycle on a day-long cycle written here (one point a
second, town and motorway stretches with stops) and times numpy/scipy doing
the same work in the same run: the text read (numpy.loadtxt), the 10 Hz grid
(numpy.interp), the band and its widening by the time tolerance
(scipy.ndimage minimum_filter1d / maximum_filter1d). Prints each figure and
its ratio to the reference (below 1: ours is faster), the fresh-memory
band against the grid's four lists merely written into fresh memory, and the
wait at a program's first load: the cycle loaded into the open road
simulation window and its plot drawn, in a fresh process with the program's
memory allocation (median of five), with the read and band alone beside it. Given a
second build of the benchmark (from an earlier commit), both take turns and
its figures and the ratios to them are printed too.
Usage: compare_drive_cycle.py <bench_drive_cycle> [<bench_drive_cycle before>]"""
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
    out = subprocess.run([exe, '--benchmark_format=json', '--benchmark_filter=' + pattern,
                          '--benchmark_repetitions=3', '--benchmark_report_aggregates_only=true', cycle],
                         check=True, capture_output=True, text=True, env=env).stdout
    # The median of three repetitions; names carry the options
    # ("parse/min_time:1.000_median"), times are in ms.
    return {b['run_name'].split('/')[0]: b['real_time'] / 1000.0
            for b in json.loads(out)['benchmarks'] if b.get('aggregate_name') == 'median'}


def ready(exe, cycle):
    """The first cycle read and banded in a fresh process with the program's
    memory allocation (the benchmark sets it itself): (read, band) in s."""
    env = dict(os.environ)
    env.pop('GLIBC_TUNABLES', None)
    done = subprocess.run([exe, '--ready', cycle], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        return None  # a build from before this measure
    read, band = (float(x) / 1000.0 for x in done.stdout.split())
    return read, band


def window(exe, cycle):
    """The first cycle loaded into the open road simulation window and drawn,
    in a fresh process with the program's memory allocation: (load, draw) in s."""
    env = dict(os.environ)
    env.pop('GLIBC_TUNABLES', None)
    done = subprocess.run([exe, '--window', cycle], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        return None  # a build from before this measure
    load, draw = (float(x) / 1000.0 for x in done.stdout.split())
    return load, draw


def measure(exe, cycle):
    times = run(exe, cycle, 'band_fresh_memory|four_lists_written', True)
    times.update(run(exe, cycle, '^parse/|band_tolerance_changed|parse_and_band', False))
    # The median of five fresh processes.
    firsts = [ready(exe, cycle) for _ in range(5)]
    if None not in firsts:
        firsts.sort(key=sum)
        times['ready_read'], times['ready_band'] = firsts[len(firsts) // 2]
    shown = [window(exe, cycle) for _ in range(5)]
    if None not in shown:
        shown.sort(key=sum)
        times['window_load'], times['window_draw'] = shown[len(shown) // 2]
    return times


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
    exes = sys.argv[1:]
    times, speeds = day_cycle()
    with tempfile.TemporaryDirectory(prefix='zembo-bench-') as folder:
        cycle = folder + '/day.txt'
        with open(cycle, 'w', encoding='latin-1') as f:
            f.write('Day\nspeeds in km/h\n')
            f.writelines('%d %.2f\n' % (t, s) for t, s in zip(times, speeds))
        # Builds compared take turns, twice, each keeping its better median:
        # the machine's load changes from one minute to the next.
        figures = [dict() for _ in exes]
        for _ in range(2):
            for exe, best_so_far in zip(exes, figures):
                for name, value in measure(exe, cycle).items():
                    best_so_far[name] = min(value, best_so_far.get(name, float('inf')))
        ref_parse = best(5, lambda: np.loadtxt(cycle, skiprows=2))
        ref_band = best(7, lambda: reference_band(times, speeds / 3.6))

    references = {'parse': ref_parse, 'band_fresh_memory': ref_band, 'band_tolerance_changed': ref_band,
                  'parse_and_band': ref_parse + ref_band}
    ours = figures[0]
    header = '%-24s %10s %11s %8s' % ('', 'ours [ms]', 'numpy [ms]', 'ratio')
    if len(exes) > 1:
        header += ' %13s %8s' % ('before [ms]', 'ratio')
    print(header)
    for name in ('parse', 'band_fresh_memory', 'band_tolerance_changed', 'parse_and_band', 'four_lists_written'):
        if name not in ours:
            continue
        ref = references.get(name)
        line = '%-24s %10.2f' % (name, ours[name] * 1e3)
        line += ' %11.2f %8.2f' % (ref * 1e3, ours[name] / ref) if ref else ' %11s %8s' % ('', '')
        if len(exes) > 1 and name in figures[1]:
            line += ' %13.2f %8.2f' % (figures[1][name] * 1e3, ours[name] / figures[1][name])
        print(line)
    # What the operator waits for when the program loads its first cycle.
    # The window's load and first draw when the build has it; the read and
    # band alone for a build from before.
    def ready_ms(figures_of):
        if 'window_load' in figures_of:
            return (figures_of['window_load'] + figures_of['window_draw']) * 1e3
        return (figures_of['ready_read'] + figures_of['ready_band']) * 1e3

    print('drive cycle 24 h, tau 1000 s: ready in %.0f ms' % ready_ms(ours))
    line = '  read %.1f ms, band %.1f ms; numpy/scipy %.1f ms' % (
        ours['ready_read'] * 1e3, ours['ready_band'] * 1e3, (ref_parse + ref_band) * 1e3)
    if 'window_load' in ours:
        line += '; in the road simulation window: loaded %.1f ms, drawn %.1f ms' % (
            ours['window_load'] * 1e3, ours['window_draw'] * 1e3)
    if len(exes) > 1 and 'ready_read' in figures[1]:
        line += '; before: ready in %.0f ms' % ready_ms(figures[1])
    print(line)
    if 'four_lists_written' in ours:
        # What the band would cost kept point by point in fresh memory here.
        print('band_fresh_memory / four_lists_written: %.2f' % (ours['band_fresh_memory'] / ours['four_lists_written']))
    print('load average %.1f' % os.getloadavg()[0])


if __name__ == '__main__':
    main()
