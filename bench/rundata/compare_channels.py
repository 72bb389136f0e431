"""Holds the results two builds wrote with `bench_recalculation --dump` side
by side: every vector and decoded pulse list equal within 1e-6 relative where
finite and NaN where NaN, the run fields and the CSV exports equal as text.
Prints every difference and exits 1 when there is one.
Usage: compare_channels.py <old folder> <new folder>"""
import gzip
import os
import struct
import sys

import numpy as np

TOLERANCE = 1e-6


def read_vectors(path):
    vectors = {}
    with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        name = data[at:at + length].decode()
        at += length
        (count,) = struct.unpack_from("<q", data, at)
        at += 8
        vectors[name] = np.frombuffer(data, dtype="<f8", count=count, offset=at)
        at += 8 * count
    return vectors


def compare_vectors(old, new):
    faults = []
    for name in sorted(set(old) | set(new)):
        if name not in new or name not in old:
            faults.append(f"{name}: only in the {'old' if name in old else 'new'} results")
            continue
        a, b = old[name], new[name]
        if a.shape != b.shape:
            faults.append(f"{name}: {a.size} samples before, {b.size} now")
            continue
        nan_a, nan_b = np.isnan(a), np.isnan(b)
        if not np.array_equal(nan_a, nan_b):
            faults.append(f"{name}: NaN at {np.count_nonzero(nan_a != nan_b)} other samples")
            continue
        finite = ~nan_a
        diff = np.abs(a[finite] - b[finite])
        bound = TOLERANCE * np.abs(a[finite])
        # Equal infinities give NaN differences; a finite value against an
        # infinite one fails the bound.
        same = (a[finite] == b[finite]) | (diff <= bound)
        if not same.all():
            worst = int(np.argmax(np.where(same, 0, diff / np.maximum(np.abs(a[finite]), 1e-300))))
            faults.append(f"{name}: {np.count_nonzero(~same)} samples differ beyond {TOLERANCE:g} relative "
                          f"(e.g. {a[finite][worst]!r} before, {b[finite][worst]!r} now)")
    return faults


def compare_text(old_path, new_path):
    with open(old_path, "rb") as f:
        old = f.read().split(b"\n")
    with open(new_path, "rb") as f:
        new = f.read().split(b"\n")
    faults = []
    if len(old) != len(new):
        faults.append(f"{os.path.basename(new_path)}: {len(old)} lines before, {len(new)} now")
    for number, (a, b) in enumerate(zip(old, new), 1):
        if a != b:
            faults.append(f"{os.path.basename(new_path)} line {number}: {a[:200]!r} before, {b[:200]!r} now")
            if len(faults) > 20:
                break
    return faults


def main():
    old_folder, new_folder = sys.argv[1], sys.argv[2]
    faults = []
    checked = 0
    # Either side may be compressed with gzip (a dump at 1000 Hz is about 1 GB).
    for name in sorted(os.listdir(old_folder)):
        old_path = os.path.join(old_folder, name)
        name = name[:-3] if name.endswith(".gz") else name
        new_path = os.path.join(new_folder, name)
        if not os.path.exists(new_path):
            new_path += ".gz"
        if not os.path.exists(new_path):
            faults.append(f"{name}: missing in {new_folder}")
            continue
        if name.endswith(".bin"):
            old, new = read_vectors(old_path), read_vectors(new_path)
            checked += len(old)
            faults += [f"{name} {fault}" for fault in compare_vectors(old, new)]
        else:
            faults += compare_text(old_path, new_path)
    for fault in faults:
        print(fault)
    print(f"{checked} vectors compared, {len(faults)} differences")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
