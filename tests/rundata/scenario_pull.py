"""What a scenario file of the simulated vehicle says about its full-throttle
pull, from the file's constants alone: the car's torque at the roller (engine
curve, gear, tyre) less the roller's loss torque accelerates roller and car
together; the dyno measures what roller inertia and losses take (the power
on the wheels), the car's rotating parts keep the rest."""
import csv
import math

import numpy as np

# Units of the STOP-time CSV's columns, to SI.
CSV_UNITS = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987, "RPM": 2 * math.pi / 60, "rad/s": 1.0,
             "s": 1.0, "km/h": 1 / 3.6, "m/s": 1.0, "": 1.0}


def csv_columns(path, check):
    """The columns of a run's CSV export: a function of a column's title
    (without its unit) giving its values in SI units (NaN where empty);
    `check` is told of a title found not once or of a unit not known."""
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    titles = table[0]

    def column(prefix):
        found = [i for i, t in enumerate(titles) if t.startswith(prefix + " [")]
        if not check(len(found) == 1, "one CSV column %r: %s" % (prefix, [titles[i] for i in found])):
            return np.full(len(table) - 1, math.nan)
        unit = titles[found[0]].rsplit("[", 1)[1].rstrip("]")
        check(unit in CSV_UNITS, "unit %r of %r" % (unit, prefix))
        out = []
        for row in table[1:]:
            try:
                out.append(float(row[found[0]]) * CSV_UNITS.get(unit, math.nan))
            except (ValueError, IndexError):
                out.append(math.nan)
        return np.array(out)
    return column


class Pull:
    def __init__(self, path):
        self.plant = {}
        curve = []
        self.loss_terms = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                words = line.split("#", 1)[0].split()
                if words == ["[installer]"]:
                    break
                if len(words) == 2:
                    self.plant[words[0]] = float(words[1])
                if words[:1] == ["engine_curve"]:
                    curve.append((float(words[1]), float(words[2])))
                if words[:1] == ["roller_loss"]:
                    self.loss_terms = [float(x) for x in words[1:]]
        self.curve_rpm, self.curve_torque = np.array(curve).T
        self.gear = self.plant["gear_ratio"]
        self.wheel_radius = self.plant["wheel_diameter"] / 2
        self.roller_radius = self.plant["roller_diameter"] / 2
        # The roller's turn per turn of the engine's: engine / roller speed.
        self.engine_per_roller = self.gear * self.roller_radius / self.wheel_radius

    def engine_of_road(self, v):
        """The engine's speed (rad/s) in gear at road speed `v` (m/s)."""
        return np.asarray(v) / self.wheel_radius * self.gear

    def wheel_power(self, v):
        """The power on the wheels (W) at full throttle at road speed `v`."""
        v = np.asarray(v, dtype=np.float64)
        ratio = self.roller_radius / self.wheel_radius
        inertia = self.plant["roller_inertia"] + self.plant["vehicle_inertia"] * ratio ** 2
        omega = v / self.roller_radius
        rpm = self.engine_of_road(v) * 60 / (2 * math.pi)
        drive = np.interp(np.maximum(rpm, self.plant["idle_rpm"]), self.curve_rpm, self.curve_torque) \
            * self.gear * ratio
        loss_torque = sum(c * omega ** k for k, c in enumerate(self.loss_terms))
        alpha = (drive - loss_torque) / inertia
        return omega * (drive - self.plant["vehicle_inertia"] * ratio ** 2 * alpha)

    def peak_wheel_power(self, top):
        """The peak power on the wheels of a pull from the start speed to `top` m/s."""
        return float(np.max(self.wheel_power(np.linspace(self.plant["start_speed"], top, 4000))))

    def peak_engine_torque(self, top):
        """The peak torque the wheels show of the engine (N·m) up to `top` m/s:
        the power on the wheels over the engine's speed."""
        v = np.linspace(self.plant["start_speed"], top, 4000)
        return float(np.max(self.wheel_power(v) / self.engine_of_road(v)))
