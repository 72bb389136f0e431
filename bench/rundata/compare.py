"""Runs bench_recalculation, then reads the same run file with h5py and runs
the same decoding, resampling and filters with numpy and scipy, and prints
both times and their ratio (ours / Python) per analysis rate.
Both sides take turns, each round a fresh process of each (so each pays for
memory new to it alike, and gives its freed heap back before each rate as
ours does), pinned to the CPUs this script was given (run it
under taskset), and the figures are the minimum and median of the rounds,
wall and CPU time, with the ratio of each round in both beside the load average.
Usage: compare.py <bench_recalculation> [rounds]
       compare.py --python <run file>   (one round of the Python side)"""
import ctypes
import ctypes.util
import math
import os
import statistics
import subprocess
import sys
import time

import h5py
import numpy as np
from scipy import signal


def first_order(fs, fc):
    alpha = math.exp(-2 * math.pi * fc / fs)
    return [1 - alpha, 0.0], [1.0, -alpha]


def sos4(fs, fc):
    b, a = first_order(fs, fc)
    return np.array([b + [0.0] + a + [0.0]] * 4)


def table(f, name):
    data = f['/frames/' + name][()]
    return data


def python_pipeline(path, rate):
    start = time.perf_counter()
    with h5py.File(path, 'r') as f:
        length = float(np.asarray(f['/runInfo/runLength'][()]).ravel()[0])
        n = int(length * rate)
        grid = np.arange(n) * (1.0 / rate)
        clock = 32000000.0
        tables = {name: table(f, name) for name in f['/frames']}
    # Frequency inputs: plain capture words into times and frequencies, the
    # anti-alias low-pass, the grid, the four-stage zero-phase filter, speed
    # and its derivative filtered.
    for name in ('freq_1', 'freq_3'):
        words = tables[name]
        words = (words[words.dtype.names[0]] if words.dtype.names else words).astype(np.float64).ravel()
        if len(words) < 2:
            continue
        ticks = words[1:]
        times = (np.cumsum(ticks) - ticks / 2 + words[0]) / clock
        freqs = clock / ticks
        b, a = first_order(float(np.median(1.0 / np.diff(times))), rate / 4)
        freqs = signal.filtfilt(b, a, freqs, padtype=None)
        on_grid = np.interp(grid, times, freqs, left=np.nan, right=np.nan)
        finite = np.isfinite(on_grid)
        filtered = on_grid.copy()
        filtered[finite] = signal.sosfiltfilt(sos4(rate, 20), on_grid[finite], padtype=None)
        speed = filtered * (2 * math.pi / 60)
        acceleration = np.gradient(speed) * rate
        acceleration[finite] = signal.sosfiltfilt(sos4(rate, 5), acceleration[finite], padtype=None)
    # Fixed-rate tables: each element anti-aliased, put on the grid, filtered.
    for name, fs in (('loadCellV2', 500), ('ain', 500), ('ain_2', 500), ('pidDetailsV2', 500),
                     ('accController', 200), ('speedController', 200), ('torqueController', 200),
                     ('ainController', 200), ('accControllerSP', 100), ('speedControllerSP', 100),
                     ('torqueControllerSP', 100), ('ainControllerSP', 100), ('hpAin', 10)):
        records = tables.get(name)
        if records is None or len(records) == 0:
            continue
        columns = []
        if records.dtype.names:
            for field in records.dtype.names:
                values = np.asarray(records[field], dtype=np.float64)
                columns.extend(values.reshape(len(records), -1).T)
        else:
            columns.extend(np.asarray(records, dtype=np.float64).reshape(len(records), -1).T)
        times = np.arange(len(records)) * (1.0 / fs)
        b, a = first_order(fs, min(rate / 4, fs / 2.5))
        for column in columns:
            values = signal.filtfilt(b, a, column, padtype=None) if name in ('loadCellV2', 'ain', 'ain_2') else column
            on_grid = np.interp(grid, times, values, left=np.nan, right=np.nan)
            if name == 'loadCellV2':
                finite = np.isfinite(on_grid)
                on_grid[finite] = signal.sosfiltfilt(sos4(rate, 10), on_grid[finite], padtype=None)
    return time.perf_counter() - start


RATES = (500, 1000)
PAUSE_S = 3


def python_round(path):
    # Same order as ours: 500 Hz first, then 1000 Hz, in one process, and
    # as ours does before each rate (to read its peak memory), the freed
    # heap goes back to the kernel first: each rate starts from memory new
    # to the process on both sides.
    libc = ctypes.CDLL(ctypes.util.find_library('c'))
    for rate in RATES:
        libc.malloc_trim(0)
        cpu = time.process_time()
        wall = python_pipeline(path, rate)
        print('python %d %.6f %.6f' % (rate, wall, time.process_time() - cpu), flush=True)


def parse(out, tag):
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == tag:
            found[int(parts[1])] = (float(parts[2]), float(parts[3]))
    return found


def spread(values):
    return 'min %6.3f  median %6.3f  max %6.3f' % (min(values), statistics.median(values), max(values))


def main():
    if sys.argv[1] == '--python':
        python_round(sys.argv[2])
        return
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    cpus = sorted(os.sched_getaffinity(0))
    load_before = os.getloadavg()
    ours = {rate: [] for rate in RATES}
    python = {rate: [] for rate in RATES}
    path = None
    for round_ in range(rounds):
        time.sleep(PAUSE_S)
        out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
        if round_ == 0:
            print(out, end='')
        else:
            print('\n'.join(line for line in out.splitlines() if 'digest' in line))
        for line in out.splitlines():
            if line.startswith('file '):
                path = line[5:].strip()
        for rate, figures in parse(out, 'ours').items():
            ours[rate].append(figures)
        time.sleep(PAUSE_S)
        out = subprocess.run([sys.executable, __file__, '--python', path], check=True, capture_output=True,
                             text=True).stdout
        for rate, figures in parse(out, 'python').items():
            python[rate].append(figures)
        print('round %d: %s' % (round_ + 1, '  '.join(
            '%d Hz ours %.3f s Python %.3f s' % (rate, ours[rate][-1][0], python[rate][-1][0]) for rate in RATES)),
            flush=True)
    load_after = os.getloadavg()
    print('load + recalculation of 600 s, %d rounds taking turns on CPUs %s, load average %.1f before, %.1f after'
          % (rounds, ','.join(map(str, cpus)), load_before[0], load_after[0]))
    for rate in RATES:
        wall_ours = [w for w, _ in ours[rate]]
        wall_python = [w for w, _ in python[rate]]
        cpu_ours = [c for _, c in ours[rate]]
        cpu_python = [c for _, c in python[rate]]
        ratios = [a / b for a, b in zip(wall_ours, wall_python)]
        cpu_ratios = [a / b for a, b in zip(cpu_ours, cpu_python)]
        print('at %d Hz' % rate)
        print('  ours   wall %s   CPU %s' % (spread(wall_ours), spread(cpu_ours)))
        print('  Python wall %s   CPU %s' % (spread(wall_python), spread(cpu_python)))
        print('  ratio of the rounds %s; of the minimums %.2f' % (spread(ratios), min(wall_ours) / min(wall_python)))
        print('  CPU ratio of the rounds %s; of the minimums %.2f' % (spread(cpu_ratios), min(cpu_ours) / min(cpu_python)))


if __name__ == '__main__':
    main()
