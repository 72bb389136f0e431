#!/usr/bin/python3
"""Runs the loaded-run test's speed-signal case, which writes the curves the
speed signal analyser draws for the recorded two-roller run, and recomputes
them with numpy: which inputs are shown (from the input settings h5py reads in
the run file and the run's roller count), the one-revolution average and the
deviation in percent with the measuring range's threshold.

Every sample is the frequency of one pulse interval, so n samples make one
revolution. The mean over the revolution centred on a sample is, for an odd n,
the n samples around it; for an even n the n + 1 samples around it with half
weight at the ends (the mean of the two revolutions either side). numpy.convolve
with that kernel gives it. A made-up signal with a 1 % wobble once per
revolution must come out with the wobble, not a part of it."""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy

ROLLER_OF_INPUT = {0: 0, 1: 1, 3: 2, 4: 3}


def name_of(i):
    if i == 2:
        return "Engine speed"
    if i == 5:
        return "Freq input 5"
    return f"Freq input {ROLLER_OF_INPUT[i] + 1}"


def revolution_average(x, n):
    """Mean over the revolution centred on each sample; NaN where it reaches
    past the data or holds a non-finite sample."""
    x = numpy.asarray(x, dtype=float)
    half = n // 2
    if n % 2:
        kernel = numpy.ones(n) / n
    else:
        kernel = numpy.ones(n + 1) / n
        kernel[0] = kernel[-1] = 0.5 / n
    out = numpy.full(len(x), numpy.nan)
    if len(x) >= len(kernel):
        out[half:len(x) - half] = numpy.convolve(x, kernel[::-1], mode="valid")
    return out


def check_synthetic(path):
    """The made-up wobble: the average equals numpy's, the wobble's share of it
    vanishes (the slow rise is all that stays, to a remainder of second order), and the deviation swings by the
    full 1 %."""
    cases = 0
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        n = int(fields[0])
        pairs = numpy.array([[float(v) for v in p.split(":")] for p in fields[1:]])
        x, got = pairs[:, 0], pairs[:, 1]
        expected = revolution_average(x, n)
        assert numpy.array_equal(numpy.isnan(got), numpy.isnan(expected)), n
        ok = ~numpy.isnan(expected)
        assert numpy.allclose(got[ok], expected[ok], rtol=1e-12, atol=0), n
        k = numpy.arange(len(x))
        # The rise alone, 300 + 0.5 k, is linear: its centred mean is itself.
        # The wobble riding on the rise leaves a remainder of at most
        # 0.01 * 0.5 * n / 4 Hz.
        assert numpy.all(numpy.abs(got[ok] - (300 + 0.5 * k[ok])) < 0.01), n
        deviation = (x[ok] - got[ok]) / got[ok] * 100
        wobble = numpy.cos(2 * numpy.pi * k[ok] / n) * (300 + 0.5 * k[ok]) / got[ok]
        assert numpy.allclose(deviation, wobble, atol=0.005), n
        assert abs(numpy.max(numpy.abs(deviation)) - 1.0) < 0.01, (n, numpy.max(numpy.abs(deviation)))
        cases += 1
    assert cases == 2, cases


def read_curves(path):
    rollers = None
    curves = {}
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "rollers":
            rollers = int(fields[1])
            continue
        points = numpy.array([[float(v) for v in p.split(":")] for p in fields[2:]]).reshape(-1, 2)
        curves[(fields[0], fields[1])] = points
    return rollers, curves


def check(out):
    rollers, curves = read_curves(os.path.join(out, "speed-signal.tsv"))
    with h5py.File(os.path.join(out, "speed-signal.h5"), "r") as f:
        setup = f["/setup"]

        def setting(key, i):
            return int(numpy.asarray(setup[f"freqInput_{i}_{key}"][()]).ravel()[0])
        shown = [i for i in range(6)
                 if setting("sensor", i) == 0
                 and (i in (2, 5) or ROLLER_OF_INPUT[i] < rollers)
                 and setting("signalsPerRotation", i) != 0]
        expected_names = [name_of(i) for i in shown]
        deviation_names = [name for kind, name in curves if kind == "deviation"]
        assert deviation_names == expected_names, (deviation_names, expected_names)
        checked = 0
        for i in shown:
            name = name_of(i)
            raw = curves[("frequency", name + " raw")]
            averaged = curves[("frequency", name + " averaged")]
            deviation = curves[("deviation", name)]
            t, x = raw[:, 0], raw[:, 1]
            assert numpy.array_equal(averaged[:, 0], t) and numpy.array_equal(deviation[:, 0], t)
            expected = revolution_average(x, setting("signalsPerRotation", i))
            got = averaged[:, 1]
            assert numpy.array_equal(numpy.isnan(got), numpy.isnan(expected)), name
            ok = ~numpy.isnan(expected)
            assert numpy.allclose(got[ok], expected[ok], rtol=1e-9, atol=1e-9), name
            threshold = 10000.0 if setting("mode", i) != 0 else 10.0
            with numpy.errstate(invalid="ignore", divide="ignore"):
                judged = (x > threshold) & (expected > threshold)
                percent = numpy.where(judged, (x - expected) / expected * 100.0, numpy.nan)
            assert numpy.array_equal(numpy.isnan(deviation[:, 1]), numpy.isnan(percent)), name
            ok = ~numpy.isnan(percent)
            assert numpy.allclose(deviation[ok, 1], percent[ok], rtol=1e-7, atol=1e-9), name
            checked += int(ok.sum())
        assert checked > 1000, checked
    check_synthetic(os.path.join(out, "speed-signal-synthetic.tsv"))
    print(f"{len(shown)} inputs shown, {checked} deviation points equal numpy's; the made-up wobble reads 1 %")


def main():
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ZEMBO_ANALYSIS_OUT=out)
        subprocess.run([sys.argv[1], "speedSignalAnalyzer"], env=env, check=True)
        check(out)


if __name__ == "__main__":
    main()
