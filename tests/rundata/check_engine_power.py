"""The engine-power chain of a recorded run, calculated independently from the
run file's raw tables with h5py, numpy and scipy: road speed and acceleration
of the rollers in use, power on the wheels with the dyno's internal loss, the
tractive force and the estimated slip, the engine speed calculated from the
rollers, the speed loss model, the dyno and drivetrain load-loss factors, the
drivetrain and engine inertia, engine power and torque, and the corrected power
and torque of every correction standard for every engine type (derived from the
project's fuel and boost types). rundata_tool records one run with a slipping
rear-driven car on a roller dyno and recalculates it once per standard and
engine type; every recalculated vector must agree within 0.5 % of the
independent value wherever both have one, on at least 80 % of the samples the
independent calculation gives. Recalculated once more with the engine speed
from the engine-speed input, which recorded nothing, the engine's power and
torque must be unknown wherever its speed is.
Usage: check_engine_power.py <rundata_tool>"""
import math
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'ambient'))
from check_recalculation import anti_alias, diff, pulse_times, resample, settling, words_of, zero_phase  # noqa: E402
from check_correction_factor import reference as correction_factor  # noqa: E402

TOLERANCE = 0.005
# Where the engine turns slower than this (0.01 rpm) the recalculation gives no torque.
TORQUE_MIN_SPEED = 2 * math.pi * 0.01 / 60
# The table of the controller's engine-speed input (its frequency slot 2).
ENGINE_SPEED_TABLE = '/frames/freq_3'

failures = []


def loss(c, x):
    """The loss polynomial: nothing with fewer than three coefficients, at most
    five taken."""
    c = list(c)
    if len(c) < 3:
        return np.zeros_like(x)
    return sum(c[i] * x ** i for i in range(min(len(c), 5)))


def engine_type(fuel, boost):
    """Bit 0 for a charged engine (turbo or compressor), bit 1 for a diesel
    (diesel or diesel hybrid)."""
    return (1 if boost in (1, 2) else 0) | (2 if fuel in (2, 3) else 0)


def compare(label, ours, want, minimum_share=0.8):
    ours = np.asarray(ours, dtype=np.float64)
    n = min(len(ours), len(want))
    if len(ours) != len(want):
        failures.append('%s: %d samples, expected %d' % (label, len(ours), len(want)))
    ours, want = ours[:n], want[:n]
    both = np.isfinite(ours) & np.isfinite(want)
    if both.sum() < minimum_share * np.isfinite(want).sum() or both.sum() == 0:
        failures.append('%s: only %d of %d samples comparable' % (label, both.sum(), np.isfinite(want).sum()))
        return
    scale = float(np.max(np.abs(want[both])))
    # Relative to the sample, with a floor far below the tolerance where the
    # value crosses zero.
    allowed = TOLERANCE * np.maximum(np.abs(want), max(1e-6 * scale, 1e-300))
    excess = np.where(both, np.abs(ours - want) / allowed, 0.0)
    worst = int(np.argmax(excess))
    relative = float(np.abs(ours[worst] - want[worst]) / max(abs(want[worst]), 1e-6 * scale)) if both[worst] else 0.0
    print('%-40s %6d samples, largest relative difference %.2g at sample %d (ours %.6g, expected %.6g)'
          % (label, both.sum(), relative, worst, ours[worst], want[worst]))
    if excess[worst] > 1:
        failures.append('%s: sample %d is %.6g, expected %.6g (%.3g %% off)'
                        % (label, worst, ours[worst], want[worst], 100 * relative))


def roller_chain(f, rate, n):
    """Roller 0 from its frequency words and the load cells: shaft speed,
    acceleration, brake torque and received power on the analysis grid."""
    setup = f['/setup']

    def setting(name, default):
        if name not in setup:
            return default
        values = np.asarray(setup[name][()]).ravel()
        return float(values[0]) if len(values) == 1 else [float(v) for v in values]

    grid = np.arange(n) * (1.0 / rate)
    clock = setting('freqInputClockFrequency', 0.0)
    times, freqs = pulse_times(words_of(f['/frames/freq_1']), clock)
    filtered = anti_alias(freqs, times, rate / 4)
    frequency = zero_phase(resample(np.array(times), filtered, grid), rate, setting('freqInput_0_filter', rate), 4)
    omega = (2 * math.pi / setting('freqInput_0_signalsPerRotation', math.inf)
             * setting('freqInput_0_multiplier', 1.0)) * frequency
    alpha = zero_phase(diff(omega, rate), rate, setting('freqInput_0_diffFilter', rate), 4)

    table = f['/frames/loadCellV2']
    raw = table[()]
    raw = raw[raw.dtype.names[0]] if raw.dtype.names else raw
    raw = np.asarray(raw, dtype=np.float64).reshape(len(table), -1)
    fs = float(table.attrs['samplingFrequency'])
    cell_times = np.arange(raw.shape[0]) * (1.0 / fs)
    brakes = np.zeros(n)
    for i in range(raw.shape[1]):
        torque = raw[:, i] * setting('loadCell_%d_a' % i, 0.0) + setting('loadCell_%d_b' % i, 0.0)
        torque = zero_phase(torque, fs, rate / 4, 1)
        torque = zero_phase(resample(cell_times, torque, grid), rate, setting('loadCell_%d_filter' % i, rate), 4)
        roller = int(setting('loadCell_%d_roller' % i, i // 2 + 1)) - 1
        direction = int(setting('loadCell_%d_direction' % i, 0))
        if roller == 0:
            brakes += np.abs(torque) if direction == 0 else (-torque if direction == 2 else torque)
    # The load cells' filter restarts at the end of their data; keep clear of it.
    edge = 6 * settling(rate, setting('loadCell_0_filter', rate))
    brakes[n - edge:] = np.nan

    radius = setting('roller_0_diameter', 0.0) / 2
    inertia = setting('inertia_0', 0.0)
    roller_loss = setting('roller_0_internalLossModel', [])
    roller_loss = roller_loss if isinstance(roller_loss, list) else [roller_loss]
    power = omega * (inertia * alpha + brakes) + loss(roller_loss, omega)
    return radius, omega, alpha, power, setting


def unknown_engine_speed(folder, wheels):
    """The run recalculated with its engine speed from the engine-speed input,
    which recorded nothing: the engine speed is unknown at every sample, and so
    are the engine's power and torque, corrected or not. A torque of 0 there
    would pass for a measured one on the curve and in the peak search."""
    path = os.path.join(folder, 'unknown-engine-speed')
    with h5py.File(os.path.join(path, 'run.h5'), 'r') as copy:
        assert len(copy[ENGINE_SPEED_TABLE]) == 0
        assert int(np.asarray(copy['/setup/engineSpeedSource'][()]).ravel()[0]) == 1

    def ours(name):
        return np.fromfile(os.path.join(path, name + '.f64'), dtype=np.float64)
    # The road side does not depend on the engine speed.
    compare('unknown engine speed: dyno_onWheelsPower', ours('dyno_onWheelsPower'), wheels)
    speed = ours('engine_speed')
    if np.isfinite(speed).any():
        failures.append('unknown engine speed: %d samples of engine speed' % np.isfinite(speed).sum())
    for name in ('engine_power', 'engine_correctedPower', 'engine_torque', 'engine_correctedTorque'):
        values = ours(name)
        known = np.isfinite(values) & ~np.isfinite(speed[:len(values)])
        print('%-40s %6d samples, %d known where the engine speed is not' % ('unknown engine speed: ' + name,
                                                                             len(values), known.sum()))
        if len(values) and known.any():
            first = int(np.argmax(known))
            failures.append('unknown engine speed: %s is %.6g at sample %d (%d samples known, %d of them 0)'
                            % (name, values[first], first, known.sum(), (values[known] == 0).sum()))


def main():
    with tempfile.TemporaryDirectory(prefix='zembo-engine-') as folder:
        subprocess.run([sys.argv[1], folder, 'engine'], check=True, stdout=subprocess.DEVNULL)
        info = dict(line.split(' ', 1) for line in open(os.path.join(folder, 'run.txt')).read().splitlines())
        rate = int(info['rate'])
        with h5py.File(info['file'].strip(), 'r') as f:
            length = float(np.asarray(f['/runInfo/runLength'][()]).ravel()[0])
            n = int(math.trunc(rate * length))
            radius, omega, alpha, roller_power, setting = roller_chain(f, rate, n)
            rollers = [k for k in f['/frames'] if k.startswith('freq_') and len(f['/frames'][k]) > 0]
            assert rollers == ['freq_1'], rollers  # roller 0 alone turns: the only roller in use

            def project(name, default=0.0):
                group = f['/projectInfo']
                if name not in group:
                    return default
                value = np.asarray(group[name][()]).ravel()[0]
                return float(value) if not isinstance(value, bytes) else float(value.decode() or default)

            # The road: one driven roller, so its road speed and acceleration.
            v = radius * omega
            a = radius * alpha
            w0, a0 = v / radius, a / radius
            p_dt = project('drivetrainInertia') * a0 * w0
            wheels = loss(setting('internalLossModel', []), v) + roller_power
            force = wheels / np.where(v < 1, 1.0, v)
            # Slip is estimated on a roller dyno with the calculated engine
            # speed and no support roller; half the car's mass rests on the
            # driven axle of a front- or rear-driven car.
            assert setting('dynoType', 0) == 1 and setting('engineSpeedSource', 0) == 0
            assert all(setting('roller_%d_supportRoller' % r, 0) == 0 for r in range(4))
            mass = project('mass')
            wheels_driven = project('driveWheels', -1)
            on_axle = mass * 0.5 if -1 <= wheels_driven <= 1 else mass
            slip = force * setting('slipEstimationCoefficient', 0.0) / (on_axle * 9.81)
            ratio = setting('engineSpeedRatio', 0.0)
            engine_speed = ratio * w0 * (1 + slip)
            engine_acceleration = ratio * a0 * (1 + slip)
            p_inertia = project('engineInertia') * engine_acceleration * engine_speed
            speed_loss = loss(setting('lossModel', []), v)
            x = (wheels + speed_loss) * (1 + setting('lossFromLoadFactor', 0.0)) + p_dt
            engine_power = x * (1 + project('lossFromLoadFactor')) + p_inertia
            torque = np.where(engine_speed > TORQUE_MIN_SPEED, engine_power / np.where(engine_speed > 0, engine_speed, 1), 0.0)
            torque[~np.isfinite(engine_speed)] = np.nan
            expected = {
                'dyno_speed': v, 'dyno_acceleration': a, 'dyno_onWheelsPower': wheels,
                'dyno_tractiveForce': force, 'dyno_estimatedSlip': slip, 'drivetrain_inertialPower': p_dt,
                'dyno_lossPowerFromSpeed': speed_loss,
                'dyno_lossPowerFromLoad': engine_power - wheels - p_dt - speed_loss - p_inertia,
                'dyno_lossPower': engine_power - wheels, 'engine_speed': engine_speed,
                'engine_rotationalAcceleration': engine_acceleration, 'engine_inertialPower': p_inertia,
                'engine_power': engine_power, 'engine_torque': torque,
            }
            # The figures are not trivial: every term of the chain counts.
            middle = n // 2
            assert slip[middle] > 1e-3 and p_inertia[middle] > 10 and p_dt[middle] > 10, (slip[middle], p_inertia[middle])

            ambient = f['/frames/ambient'][()]
            stamps = np.asarray(ambient['timestamp'], dtype=np.float64) / 1000.0
            values = np.asarray(ambient['data'], dtype=np.float64).reshape(len(stamps), 3)
            efficiency = project('engineEfficiency', 1.0)
            exponent = project('engineCorrectionFactor', 1.0)
            grid = np.arange(n) * (1.0 / rate)

            cases = sorted((d for d in os.listdir(folder) if d.startswith('case')), key=lambda d: int(d[4:]))
            seen = set()
            for case in cases:
                path = os.path.join(folder, case)
                meta = dict(line.split(' ', 1) for line in open(os.path.join(path, 'case.txt')).read().splitlines())
                standard, fuel, boost = int(meta['standard']), int(meta['fuel']), int(meta['boost'])
                kind = engine_type(fuel, boost)
                seen.add((standard, kind))

                def ours(name):
                    return np.fromfile(os.path.join(path, name + '.f64'), dtype=np.float64)
                label = 'standard %d engine %d: ' % (standard, kind)
                if case == cases[0]:
                    for name, want in expected.items():
                        compare(label + name, ours(name), want)
                else:
                    # Nothing but the correction depends on the standard.
                    compare(label + 'engine_power', ours('engine_power'), engine_power)
                factors = np.array([correction_factor(standard, kind, t + 273.15, p, h / 100.0, efficiency, exponent)
                                    for p, t, h in zip(values[:, 0], values[:, 1], values[:, 2])])
                factor = resample(stamps, factors, grid)
                compare(label + 'ambient_correctionFactor + 1', ours('ambient_correctionFactor') + 1, factor)
                compare(label + 'engine_correctedPower', ours('engine_correctedPower'), engine_power * factor)
                compare(label + 'engine_correctedTorque', ours('engine_correctedTorque'), torque * factor)
            want = {(s, k) for s in range(9) for k in range(4)}
            if seen != want:
                failures.append('cases missing: %s' % sorted(want - seen))

            unknown_engine_speed(folder, wheels)

    if failures:
        for failure in failures:
            print('FAIL:', failure)
        sys.exit(1)
    print('the engine-power chain agrees with the independent calculation for every standard and engine type')


if __name__ == '__main__':
    main()
