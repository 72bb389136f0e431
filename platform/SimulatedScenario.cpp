/*
 * Parses the text of a simulated drive into a scenario, and answers what throttle, brake, clutch
 * and engine torque are at a given time or engine speed. fromFile() reads the text and hands it to
 * fromText(), which fills a default scenario line by line. The first line it can't accept discards
 * all that was read and gives standing(), so a caller doesn't get a half-read drive. Curve and
 * profile points are accepted only with rising x, which the lookups rely on.
 */
#include "SimulatedScenario.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Needs the points sorted by x. It takes the first segment whose right end is at or past x and
// goes linearly along it: with (1000, 100) and (3000, 200), x = 2000 gives 100 + 100 * 1000 / 2000
// = 150, while 999 and 3001 give `outside`.
double interpolate(const QList<QPointF>& points, double x, double outside)
{
    if (points.isEmpty())
        return outside;
    if (x <= points.first().x())
        return points.first().x() == x || points.size() == 1 ? points.first().y() : outside;
    for (int i = 1; i < points.size(); ++i) {
        const QPointF& a = points.at(i - 1);
        const QPointF& b = points.at(i);
        if (x <= b.x()) {
            const double span = b.x() - a.x();
            // Two points with the same x would divide by zero; the later one's y is used instead.
            // fromText() refuses such points, so this matters for lists filled directly.
            return span > 0 ? a.y() + (b.y() - a.y()) * (x - a.x()) / span : b.y();
        }
    }
    return outside;
}

// "throttle_input pwm N": N of 1..4, the board's PWM outputs a throttle servo
// can hang on; 0 for anything else.
int pwmOutput(const QStringList& parts)
{
    // `ok` stays false unless the second word is "pwm" and the third converts to an integer, so
    // "throttle_input pwm 2" gives 2, and "pwm 5" or "pwm x" gives 0.
    bool ok = false;
    const int output = parts.size() == 3 && parts.at(1) == QLatin1String("pwm") ? parts.at(2).toInt(&ok) : 0;
    return ok && output >= 1 && output <= 4 ? output : 0;
}

} // namespace

double SimulatedScenario::profileAt(const QList<QPointF>& profile, double t) const
{
    if (profile.isEmpty())
        return 0.0;
    // Wraps the time into one cycle: with a repeat of 10 s, t = 23 reads the profile at 3 s.
    // Points at or after the repeat time are therefore not reached, though they still shape the
    // segment that leads to them.
    if (repeatSeconds > 0.0)
        t = std::fmod(t, repeatSeconds);
    // Before its first point and after its last a profile holds the end value, unlike the engine
    // curve, which falls to 0 outside its range. A single point therefore makes a constant
    // profile.
    if (t <= profile.first().x())
        return profile.first().y();
    if (t >= profile.last().x())
        return profile.last().y();
    return interpolate(profile, t, 0.0);
}

double SimulatedScenario::throttleAt(double t) const
{
    return profileAt(throttle, t);
}

double SimulatedScenario::clutchAt(double t) const
{
    // An empty clutch profile has to be caught here, because profileAt() would give 0 for it,
    // which means the clutch is out.
    return clutch.isEmpty() ? 1.0 : profileAt(clutch, t);
}

double SimulatedScenario::brakeAt(double t) const
{
    return profileAt(brake, t);
}

double SimulatedScenario::engineTorqueAt(double rpm) const
{
    return interpolate(engineCurve, rpm, 0.0);
}

// The defaults already describe this: start speed 0, no falling mass, and empty throttle and
// engine curves that both read as 0.
SimulatedScenario SimulatedScenario::standing()
{
    return SimulatedScenario();
}

// Reads one setting per line. A scalar key given twice keeps its last value, while the curve and
// profile keys append a point each time. Once "[installer]" has been seen, the remaining lines are
// taken as installer settings and the drive keys are no longer matched.
SimulatedScenario SimulatedScenario::fromText(const QString& text, QString* error)
{
    SimulatedScenario s;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool installer = false;
    static const QRegularExpression settingKey(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        // The comment is cut off before the line is split, so it may also follow a setting on the
        // same line.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList parts = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        const QString key = parts.first();
        QList<double> numbers;
        bool ok = true;
        // Stops at the first word that isn't a finite number, which also refuses "nan" and "inf".
        // `ok` is then false for "throttle_input pwm 2" as well, so that branch tests the words
        // themselves instead of `ok`.
        for (int i = 1; i < parts.size() && ok; ++i) {
            numbers.append(parts.at(i).toDouble(&ok));
            ok = ok && std::isfinite(numbers.last());
        }
        // The count must match exactly, so a surplus number makes a line as invalid as a lacking
        // one.
        auto need = [&](int count) { return ok && numbers.size() == count; };
        // Accepted once: a second "[installer]" has no numbers, so it falls through to the
        // installer section's error branch.
        if (parts.size() == 1 && key == QLatin1String("[installer]") && !installer)
            installer = true;
        else if (installer && ok && !numbers.isEmpty() && settingKey.match(key).hasMatch())
            s.installerSettings.append({n + 1, key, numbers});
        else if (installer) {
            if (error)
                *error = QStringLiteral("scenario line %1 not understood: \"%2\"").arg(n + 1).arg(lines.at(n).trimmed());
            return standing();
        } else if (key == QLatin1String("throttle_input") && pwmOutput(parts) > 0)
            s.throttlePwmOutput = pwmOutput(parts);
        else if (key == QLatin1String("seed") && need(1) && numbers[0] >= 0)
            s.seed = quint32(numbers[0]);
        else if (key == QLatin1String("noise") && need(1) && numbers[0] >= 0 && numbers[0] < 0.5)
            s.noise = numbers[0];
        else if (key == QLatin1String("rollers") && need(1) && numbers[0] >= 1 && numbers[0] <= 4)
            s.rollers = int(numbers[0]);
        else if (key == QLatin1String("roller_diameter") && need(1) && numbers[0] > 0)
            s.rollerDiameter = numbers[0];
        else if (key == QLatin1String("roller_inertia") && need(1) && numbers[0] > 0)
            s.rollerInertia = numbers[0];
        else if (key == QLatin1String("roller_loss") && need(3)) {
            // The loss coefficients may be any finite numbers; unlike most settings they have no
            // sign check.
            s.lossA = numbers[0];
            s.lossB = numbers[1];
            s.lossC = numbers[2];
        } else if (key == QLatin1String("start_speed") && need(1) && numbers[0] >= 0)
            s.startSpeed = numbers[0];
        else if (key == QLatin1String("wheel_diameter") && need(1) && numbers[0] > 0)
            s.wheelDiameter = numbers[0];
        else if (key == QLatin1String("gear_ratio") && need(1) && numbers[0] > 0)
            s.gearRatio = numbers[0];
        else if (key == QLatin1String("vehicle_inertia") && need(1) && numbers[0] >= 0)
            s.vehicleInertia = numbers[0];
        else if (key == QLatin1String("engine_curve") && need(2) && numbers[0] >= 0
                 && (s.engineCurve.isEmpty() || numbers[0] > s.engineCurve.last().x()))
            s.engineCurve.append(QPointF(numbers[0], numbers[1]));
        else if (key == QLatin1String("engine_drag") && need(1) && numbers[0] >= 0)
            s.engineDrag = numbers[0];
        else if (key == QLatin1String("idle_rpm") && need(1) && numbers[0] >= 0)
            s.idleRpm = numbers[0];
        else if (key == QLatin1String("constant_torque") && need(1)) {
            // A torque of 0 or below is a valid setting, so the value alone can't tell whether the
            // line was given; the flag does.
            s.constantTorque = numbers[0];
            s.constantTorqueSet = true;
        } else if (key == QLatin1String("throttle") && need(2) && numbers[0] >= 0 && numbers[1] >= 0
                   && numbers[1] <= 1 && (s.throttle.isEmpty() || numbers[0] > s.throttle.last().x()))
            s.throttle.append(QPointF(numbers[0], numbers[1]));
        else if (key == QLatin1String("brake") && need(2) && numbers[0] >= 0 && numbers[1] >= 0 && numbers[1] <= 1
                 && (s.brake.isEmpty() || numbers[0] > s.brake.last().x()))
            s.brake.append(QPointF(numbers[0], numbers[1]));
        else if (key == QLatin1String("clutch") && need(2) && numbers[0] >= 0 && numbers[1] >= 0 && numbers[1] <= 1
                 && (s.clutch.isEmpty() || numbers[0] > s.clutch.last().x()))
            s.clutch.append(QPointF(numbers[0], numbers[1]));
        else if (key == QLatin1String("brake_torque") && need(1) && numbers[0] >= 0)
            s.brakeTorque = numbers[0];
        else if (key == QLatin1String("repeat") && need(1) && numbers[0] > 0)
            s.repeatSeconds = numbers[0];
        else if (key == QLatin1String("absorber_max_torque") && need(1) && numbers[0] >= 0)
            s.absorberMaxTorque = numbers[0];
        else if (key == QLatin1String("falling_mass") && need(1) && numbers[0] >= 0)
            s.fallingMass = numbers[0];
        else if (key == QLatin1String("falling_mass_drop") && need(1) && numbers[0] >= 0)
            s.fallingMassDrop = numbers[0];
        else {
            if (error)
                *error = QStringLiteral("scenario line %1 not understood: \"%2\"").arg(n + 1).arg(lines.at(n).trimmed());
            return standing();
        }
    }
    // An empty text gives the same scenario as a failed one, so the error text is what tells them
    // apart and must be cleared on success.
    if (error)
        error->clear();
    return s;
}

SimulatedScenario SimulatedScenario::fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("scenario file \"%1\" cannot be read").arg(path);
        return standing();
    }
    // Scenario files are a few lines; anything huge is not one.
    const QByteArray bytes = file.read(1 << 20);
    return fromText(QString::fromUtf8(bytes), error);
}
