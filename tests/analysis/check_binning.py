#!/usr/bin/python3
"""Runs the stock analysis desktop test, which writes the colour map's and the
X-Y table's inputs (translated samples of the selected runs) and cells, and
recomputes the cells: the colour map's as sums over counts of
numpy.histogram2d on its ranges (upper edges inclusive), the X-Y table's
(filters off) as scipy's binned_statistic_2d mean with edges at the midpoints
between bin centres and the outer centres as outer edges."""
import json
import os
import subprocess
import sys
import tempfile

import numpy
import scipy.stats


def gather(runs, *keys):
    out = []
    for key in keys:
        out.append(numpy.concatenate([numpy.array([numpy.nan if v is None else v for v in r[key]], dtype=float)
                                      for r in runs]))
    return out


def cells_of(values):
    return numpy.array([numpy.nan if v is None else v for v in values], dtype=float)


def same(ours, reference, what, ambiguous=None):
    assert ours.shape == reference.shape, (what, ours.shape, reference.shape)
    if ambiguous is not None:
        # Cells a sample on their very edge may fall in either way are not compared.
        ours, reference = ours[~ambiguous], reference[~ambiguous]
    both_nan = numpy.isnan(ours) & numpy.isnan(reference)
    assert numpy.array_equal(numpy.isnan(ours), numpy.isnan(reference)), \
        (what, "empty cells differ", int(numpy.isnan(ours).sum()), int(numpy.isnan(reference).sum()))
    good = ~both_nan
    assert numpy.allclose(ours[good], reference[good], rtol=1e-9, atol=1e-9), \
        (what, float(numpy.max(numpy.abs(ours[good] - reference[good]))))
    return int(good.sum())


def check_colormap(path):
    data = json.load(open(path))
    nx, ny = data["nx"], data["ny"]
    x, y, c = gather(data["runs"], "x", "y", "c")
    keep = numpy.isfinite(x) & numpy.isfinite(y) & numpy.isfinite(c)
    x, y, c = x[keep], y[keep], c[keep]
    xr, yr = data["x_range"], data["y_range"]
    counts, _, _ = numpy.histogram2d(x, y, bins=[nx, ny], range=[xr, yr])
    sums, _, _ = numpy.histogram2d(x, y, bins=[nx, ny], range=[xr, yr], weights=c)
    with numpy.errstate(invalid="ignore", divide="ignore"):
        reference = numpy.where(counts > 0, sums / counts, numpy.nan).T.reshape(-1)
    # A sample exactly on a bin edge (recorded values come in steps) has no
    # single bin in floating point: ours and numpy's rounding may differ there.
    fx = (x - xr[0]) / (xr[1] - xr[0]) * nx
    fy = (y - yr[0]) / (yr[1] - yr[0]) * ny
    ambiguous = numpy.zeros((ny, nx), dtype=bool)
    for u, v in zip(fx, fy):
        on_x = abs(u - round(u)) < 1e-9
        on_y = abs(v - round(v)) < 1e-9
        if not (on_x or on_y):
            continue
        xs = {int(round(u)) - 1, int(round(u))} if on_x else {int(numpy.floor(u))}
        ys = {int(round(v)) - 1, int(round(v))} if on_y else {int(numpy.floor(v))}
        for i in xs:
            for j in ys:
                if 0 <= i < nx and 0 <= j < ny:
                    ambiguous[j, i] = True
    filled = same(cells_of(data["cells"]), reference, "colour map", ambiguous.reshape(-1))
    assert filled > 10, filled
    return filled


def check_xytable(path):
    data = json.load(open(path))
    xb = numpy.array(data["x_bins"], dtype=float)
    yb = numpy.array(data["y_bins"], dtype=float)
    x, y, v = gather(data["runs"], "x", "y", "v")
    keep = numpy.isfinite(x) & numpy.isfinite(y) & numpy.isfinite(v)
    x, y, v = x[keep], y[keep], v[keep]
    xe = numpy.concatenate([[xb[0]], (xb[:-1] + xb[1:]) / 2, [xb[-1]]])
    ye = numpy.concatenate([[yb[0]], (yb[:-1] + yb[1:]) / 2, [yb[-1]]])
    inside = (x >= xb[0]) & (x <= xb[-1]) & (y >= yb[0]) & (y <= yb[-1])
    stat = scipy.stats.binned_statistic_2d(x[inside], y[inside], v[inside], "mean", bins=[xe, ye]).statistic
    # Rows are the left (y) bins, columns the bottom (x) bins.
    reference = stat.T.reshape(-1)
    filled = same(cells_of(data["cells"]), reference, "X-Y table")
    assert filled > 3, filled
    return filled


def main():
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, ZEMBO_ANALYSIS_OUT=out)
        done = subprocess.run([sys.argv[1]], env=env)
        if done.returncode != 0:
            sys.exit("test program failed")
        cm = check_colormap(os.path.join(out, "colormap.json"))
        xy = check_xytable(os.path.join(out, "xytable.json"))
        print("colour map: %d cells, X-Y table: %d cells equal the references" % (cm, xy))


if __name__ == "__main__":
    main()
