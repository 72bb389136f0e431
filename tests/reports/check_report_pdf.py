#!/usr/bin/python3
"""Runs the report test on three recorded runs and reads what it wrote with
poppler (pdfinfo, pdftotext, pdfimages) and h5py: the stock "graph" report is
two A4 pages with the run table and the power-correction line, its plots are
embedded at about 600 pixels per inch, the landscape file is the one used in
landscape, and every run value printed in a named unit equals the run file's
"/runInfo" field converted and rounded here. The head of the report names the
customer, the vehicle, the test date, the ambient values and the power
correction (DIN 70020, its value worked out here from the ambient values), and
the run table stays inside the page's margins."""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

import h5py
import numpy

# Named units of the values template: factor from SI and decimals shown.
VALUES = [("measuredEnginePower", 1e-3, "kW"), ("measuredEngineTorque", 1.0, "Nm"), ("runLength", 1.0, "s")]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def pdfinfo(path):
    info = {}
    for line in run("pdfinfo", path).splitlines():
        key, _, value = line.partition(":")
        info[key.strip()] = value.strip()
    return info


def images(path):
    """(width px, height px, x-ppi) of every picture, as pdfimages lists them."""
    rows = []
    for line in run("pdfimages", "-list", path).splitlines()[2:]:
        cols = line.split()
        rows.append((int(cols[3]), int(cols[4]), int(cols[12])))
    return rows


def field(path, name):
    with h5py.File(path, "r") as f:
        return float(numpy.asarray(f["/runInfo"][name][()]).ravel()[0])


# What the fixture runs' project is given before the report is made.
PROJECT = {"customerName": "Erika Mustermann", "brand": "Trabant", "model": "P601"}


def prepare_runs(source, target):
    """Copies of the fixture runs whose project names a customer and a vehicle."""
    for name in ("pull-1.h5", "pull-2.h5", "rollers-1.h5"):
        path = os.path.join(target, name)
        shutil.copy(os.path.join(source, name), path)
        with h5py.File(path, "r+") as f:
            project = f["/projectInfo"]
            for key, text in PROJECT.items():
                del project[key]
                project.create_dataset(key, data=numpy.frombuffer(text.encode(), dtype=numpy.uint8).reshape(-1, 1))


def ink_columns(pdf, page, dpi=50):
    """First and last column with ink on a page, and the page width, in pixels
    of a grey rendering by pdftoppm."""
    data = subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), "-f", str(page), "-l", str(page), pdf],
                          check=True, capture_output=True).stdout
    magic, width, height, depth, rest = data.split(maxsplit=4)
    assert magic == b"P5" and depth == b"255"
    pixels = numpy.frombuffer(rest[:int(width) * int(height)], dtype=numpy.uint8).reshape(int(height), int(width))
    inked = numpy.nonzero((pixels < 200).any(axis=0))[0]
    return int(inked[0]), int(inked[-1]), int(width)


def din_70020(temperature, pressure):
    """Power correction factor of DIN 70020 for a petrol engine: reference
    1013 hPa and 293 K, the factor (1013 hPa / p) (T / 293 K)^0.5."""
    return (101300.0 / pressure) * (temperature / 293.0) ** 0.5


def check_head(path, text, first_run):
    """The report's head: customer, vehicle, test date, ambient values and the
    power correction with its factor, as the first run's file gives them."""
    flat = " ".join(text.split())
    for key, value in PROJECT.items():
        check(value in flat, "%s: %s %r in the head" % (path, key, value))
    check("Customer" in flat and "Vehicle" in flat and "Test date" in flat and "Ambient" in flat,
          path + ": the head's labels")
    created = datetime.datetime.fromtimestamp(int(field(first_run, "creationTimestamp")))
    check(created.strftime("%Y-%m-%d %H:%M:%S") in flat, "%s: test date %s" % (path, created))
    # Ambient values at the run's peak power, in the display units (°C, kPa, %).
    temperature = field(first_run, "ambientTemperature")
    pressure = field(first_run, "ambientPressure")
    humidity = field(first_run, "ambientHumidity")
    m = re.search(r"Ambient\s+(-?[\d.]+)\s*°C\s*·\s*([\d.]+)\s*kPa\s*·\s*([\d.]+)\s*%", flat)
    check(m is not None, "%s: ambient temperature, pressure and humidity in °C, kPa, %%: %r" % (path, flat[:600]))
    if m:
        for printed, expected, what in ((m.group(1), temperature - 273.15, "temperature"),
                                        (m.group(2), pressure / 1000.0, "pressure"),
                                        (m.group(3), humidity * 100.0, "humidity")):
            decimals = len(printed.partition(".")[2])
            check(abs(float(printed) - expected) <= 0.5 * 10 ** -decimals + 1e-9,
                  "%s: ambient %s printed %s, run file gives %.4f" % (path, what, printed, expected))
    m = re.search(r"Power correction:\s*DIN 70020\s*·\s*correction value\s*(-?[\d.]+)\s*%", flat)
    check(m is not None, "%s: power correction DIN 70020 and its value: %r" % (path, flat[:600]))
    if m:
        # The correction value is what the factor adds to the measured power.
        decimals = len(m.group(1).partition(".")[2])
        expected = (din_70020(temperature, pressure) - 1.0) * 100.0
        # The program works the factor out from the samples at peak power,
        # which the simulated ambient sensor keeps within a hair of the run's
        # stored values.
        check(abs(float(m.group(1)) - expected) <= 0.5 * 10 ** -decimals + 0.05,
              "%s: correction value printed %s %%, DIN 70020 gives %.3f %%" % (path, m.group(1), expected))


def main():
    with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as fixtures:
        prepare_runs(os.environ["ZEMBO_FIXTURE_RUNS"], fixtures)
        env = dict(os.environ, ZEMBO_REPORT_OUT=out, ZEMBO_FIXTURE_RUNS=fixtures)
        subprocess.run([sys.argv[1]], env=env, check=True)
        runs = open(os.path.join(out, "runs.txt")).read().split()
        check(len(runs) == 3, "three runs loaded")

        portrait = os.path.join(out, "graph_portrait.pdf")
        landscape = os.path.join(out, "graph_landscape.pdf")
        for path, wide in ((portrait, False), (landscape, True)):
            info = pdfinfo(path)
            check(info.get("Pages") == "2", "%s: 2 pages, got %s" % (path, info.get("Pages")))
            size = re.match(r"([\d.]+) x ([\d.]+) pts", info.get("Page size", ""))
            check(size is not None, "page size of " + path)
            if size:
                w, h = float(size.group(1)), float(size.group(2))
                a4 = (595.0, 842.0) if not wide else (842.0, 595.0)
                check(abs(w - a4[0]) < 2 and abs(h - a4[1]) < 2, "%s: A4 %s, got %s x %s" % (path, a4, w, h))
            text = run("pdftotext", "-layout", path, "-")
            check("Power correction:" in text, path + ": power-correction line")
            check_head(path, text, runs[0])
            # Nothing reaches further right than the page's left margin allows
            # (the logo starts at the left margin, the margins are equal).
            left, right, width = ink_columns(path, 1)
            check(right <= width - left + 1,
                  "%s: page 1 inked from %d to %d of %d px: wider than the page's text" % (path, left, right, width))
            # The run table: every run's peak torque, in newton metres without decimals.
            for r in runs:
                torque = "%dNm" % round(field(r, "measuredEngineTorque"))
                check(torque in text.replace(" ", ""), "%s: run table shows %s" % (path, torque))
            # The plots: rendered at 600 / 120 = 5 times 120 dpi.
            plots = [i for i in images(path) if i[2] > 300]
            check(len(plots) == 2, "%s: two plots, pictures %s" % (path, images(path)))
            for width, height, ppi in plots:
                check(abs(ppi - 600) <= 12, "%s: plot at %d ppi" % (path, ppi))
            # The main graph is 190 mm wide in portrait and 277 mm in landscape.
            if plots:
                mm = plots[0][0] / plots[0][2] * 25.4
                check(abs(mm - (277 if wide else 190)) < 2, "%s: main graph %.1f mm wide" % (path, mm))

        # With all 22 columns in the run table the pages are drawn smaller
        # rather than cut off at the paper's edge.
        wide = os.path.join(out, "graph_all_columns.pdf")
        check(pdfinfo(wide).get("Pages") == "2", wide + ": 2 pages")
        left, right, width = ink_columns(wide, 1)
        check(right <= width - left + 1, "%s: page 1 inked from %d to %d of %d px" % (wide, left, right, width))
        text = " ".join(run("pdftotext", wide, "-").split())
        for header in ("Comment", "Type", "Name"):
            check(header in text, "%s: column %r printed" % (wide, header))

        text = run("pdftotext", os.path.join(out, "values.pdf"), "-")
        lines = {}
        for line in text.splitlines():
            if line.startswith("VALUES "):
                parts = line[len("VALUES "):].split("|")
                lines[int(parts[0])] = parts[1:]
        check(sorted(lines) == [0, 1, 2], "a values line per run: %s" % sorted(lines))
        for row, path in enumerate(runs):
            got = lines.get(row, [])
            for i, (name, factor, unit) in enumerate(VALUES):
                if i >= len(got):
                    failures.append("%s: %s missing" % (path, name))
                    continue
                m = re.fullmatch(r"(-?[\d.]+) (\S+)", got[i].strip())
                check(m is not None and m.group(2) == unit, "%s %s: %r" % (path, name, got[i]))
                if not m:
                    continue
                decimals = len(m.group(1).partition(".")[2])
                expected = "%.*f" % (decimals, field(path, name) * factor)
                check(m.group(1) == expected, "%s %s: printed %s, h5py gives %s" % (path, name, m.group(1), expected))
            check(len(got) > 3 and got[3].strip() != "", "%s: ambient temperature in its display unit" % path)
    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("stock graph report: 2 A4 pages each way, plots at 600 ppi, run values equal /runInfo")


if __name__ == "__main__":
    main()
