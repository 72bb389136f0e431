// Writes what the sensor wizard and the loss model calculator compute, for
// check_wizards.py to compare with numpy: the first NTC preset's
// coefficients and characteristic, the Pt100 characteristic, and a fitted
// coast-down with its loss samples; and, given a second file of recorded
// motion that the script integrated from the physics, the inertias the
// falling-mass and hard-braking tools find in it.
#include "RunDataTestSupport.h"

#include "CalibrateInertiaFallingMass.h"
#include "CalibrateInertiaHardBraking.h"
#include "CharacteristicReductor.h"
#include "LossModelCalculator.h"
#include "RecordingAnswerer.h"
#include "SensorWizard.h"
#include "VectorChannel.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Turns each point into its own two-element array, so a curve with points (0, 5) and (10, 3)
// becomes [[0,5],[10,3]] and keeps the order of the list.
QJsonArray points(const QList<QPointF>& list)
{
    QJsonArray out;
    for (const QPointF& p : list)
        out.append(QJsonArray{p.x(), p.y()});
    return out;
}

// JSON has no notation for NaN or infinity, so such a value is written as null. It still takes its
// place in the array, and index i keeps meaning sample i when two lists are compared side by side.
QJsonArray numbers(const QList<double>& list)
{
    QJsonArray out;
    for (double x : list)
        out.append(std::isfinite(x) ? QJsonValue(x) : QJsonValue());
    return out;
}

} // namespace

// Exit codes: 2 without an output path, 1 when a file cannot be opened, 0 once the answers are
// written.
int main(int argc, char** argv)
{
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set first. With "offscreen" the dialogs below can be built on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QJsonObject out;
    // Infinity as a resistance means an open circuit: the NTC characteristic is computed as if the
    // input had no internal pull-up.
    const double inf = std::numeric_limits<double>::infinity();

    const QMap<QString, NTCCharacteristic> presets = SensorWizard::builtInPresets();
    // QMap is ordered by key, so this is the preset with the smallest name, the same entry whose
    // name firstKey() writes below. The map must not be empty.
    const NTCCharacteristic ntc = presets.first();
    const auto c = SensorWizard::steinhartHart(ntc);
    const QList<QPointF> raw = SensorWizard::rawCharacteristic(false, c, inf, ntc.pullUp, inf);
    // The three calibration points go out flat, as T1, R1, T2, R2, T3, R3, next to the
    // coefficients computed from them, so the script can solve the same system itself. The reduced
    // curve is made from the very list written as "raw".
    out[QStringLiteral("ntc")] = QJsonObject{
        {QStringLiteral("name"), presets.firstKey()},
        {QStringLiteral("points"), QJsonArray{ntc.T1, ntc.R1, ntc.T2, ntc.R2, ntc.T3, ntc.R3}},
        {QStringLiteral("pullUp"), ntc.pullUp},
        {QStringLiteral("A"), c.A},
        {QStringLiteral("B"), c.B},
        {QStringLiteral("C"), c.C},
        {QStringLiteral("raw"), points(raw)},
        {QStringLiteral("reduced"), points(CharacteristicReductor::reduceCharacteristic(raw, 0.2))}};
    // A Pt100 on an input with a 1 MΩ internal pull-up and a 1 kΩ external one.
    const QList<QPointF> pt = SensorWizard::rawCharacteristic(true, c, 1e6, 1000, inf);
    // The resistances are written out a second time here; they must equal the arguments of the
    // call above, or the script would compare against a different circuit.
    out[QStringLiteral("pt100")] = QJsonObject{{QStringLiteral("internalPullUp"), 1e6},
                                               {QStringLiteral("pullUp"), 1000.0},
                                               {QStringLiteral("raw"), points(pt)},
                                               {QStringLiteral("reduced"),
                                                points(CharacteristicReductor::reduceCharacteristic(pt, 0.2))}};

    // The options have to be installed before the run and the calculator are made. Only the
    // pointer is handed over, so this object has to live until install(nullptr) below. A rate of
    // 100 matches the i / 100.0 that turns a sample index into seconds.
    RunDataTest::Options options;
    options.rate = 100;
    RunAnalysisOptions::install(&options);
    RecordingAnswerer answerer;
    auto run = RunDataTest::gridRun(60);
    // Speed climbs by 3 each second to 30 at t = 10, then drops by 0.6 each second: 24 at t = 20
    // and zero at t = 60. The max keeps rounding or later samples from going negative.
    auto speedAt = [](double t) { return t < 10 ? 3.0 * t : std::max(0.0, 30.0 - 0.6 * (t - 10)); };
    // The loss is a quadratic in w, times w, with known coefficients 2, 0.05 and 0.002. At v = 30,
    // w is 120 and the loss is (2 + 6 + 28.8) * 120 = 4416, well under the 20000 of the pull.
    auto loss = [](double v) {
        const double w = v / 0.25;
        return (2.0 + 0.05 * w + 0.002 * w * w) * w;
    };
    // Sample 1000 is t = 10, so the speed turns from rising to falling at the same sample where
    // the power below switches from the pull to the loss. The two limits must be changed together.
    RunDataTest::addVector(*run, ChannelId_dynoSpeed, [&](int i) { return speedAt(i / 100.0); });
    // A pull of 20 kW on the wheels up to the top, then the coast-down: the
    // run's own drive bounds the loss a coast-down may have.
    RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower,
                           [&](int i) { return i < 1000 ? 20000.0 : -loss(speedAt(i / 100.0)); });
    // Zero throughout, so the loss function above is the only loss built into the recording.
    RunDataTest::addVector(*run, ChannelId_drivetrainInertialPower, [](int) { return 0.0; });
    // The dialog is never executed: its fields and its result are read straight after
    // construction. Everything it needs, the options and the three channels, must therefore be in
    // place before this line.
    LossModelCalculator calculator(nullptr, run.get(), true);
    // The start fraction is a literal rather than a value read from the calculator, so it has to
    // be kept in step with the calculator by hand.
    out[QStringLiteral("lossModel")] =
        QJsonObject{{QStringLiteral("speed"), numbers(run->getVectorChannel(ChannelId_dynoSpeed, 0)->rawSamples())},
                    {QStringLiteral("loss"), numbers(calculator.lossPower->rawSamples())},
                    {QStringLiteral("startFraction"), 0.7},
                    {QStringLiteral("stageStart"), calculator.stageStart},
                    {QStringLiteral("stageEnd"), calculator.stageEnd},
                    {QStringLiteral("coefficients"), numbers(calculator.coefficients)},
                    {QStringLiteral("accepted"), calculator.result() == QDialog::Accepted}};
    // Takes back the pointer to the local options before the inertia tools run.
    RunAnalysisOptions::install(nullptr);

    // Without a second path the output simply lacks the inertia results. If the path is given but
    // cannot be opened, the program ends before the output file is touched.
    if (argc >= 3) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly))
            return 1;
        // Text that is not valid JSON gives an empty object, and the loop below then adds nothing.
        const QJsonObject motion = QJsonDocument::fromJson(in.readAll()).object();
        // A value that is not an array gives an empty list, and an element that is not a number
        // becomes 0.
        const auto doubles = [](const QJsonValue& v) {
            QList<double> out;
            for (const QJsonValue& x : v.toArray())
                out.append(x.toDouble());
            return out;
        };
        // Every experiment the script gives ("fallingMass…", "hardBraking…"),
        // each answered under its name with "Result" added.
        for (auto it = motion.begin(); it != motion.end(); ++it) {
            const QJsonObject given = it.value().toObject();
            QList<InertiaExperimentDialog::Sample> samples;
            for (const QJsonValue& row : given.value(QStringLiteral("samples")).toArray()) {
                // Each row must hold at least four numbers, in the order of the fields of Sample;
                // at() does not tolerate a shorter row.
                const QList<double> r = doubles(row);
                samples.append({r.at(0), r.at(1), r.at(2), r.at(3)});
            }
            const QList<double> model = doubles(given.value(QStringLiteral("model")));
            QJsonObject result;
            // Only this prefix is tested. Every other key is taken as a hard-braking experiment.
            if (it.key().startsWith(QLatin1String("fallingMass"))) {
                const auto fallen = CalibrateInertiaFallingMass::compute(
                    samples, model, given.value(QStringLiteral("mass")).toDouble(),
                    given.value(QStringLiteral("radius")).toDouble());
                result = {{QStringLiteral("inertia"), fallen.inertia},
                          {QStringLiteral("plausible"), fallen.plausible},
                          {QStringLiteral("reason"), fallen.reason},
                          {QStringLiteral("used"), fallen.fit.used},
                          {QStringLiteral("outliers"), fallen.fit.outliers},
                          {QStringLiteral("scatter"), fallen.fit.residualRms}};
            } else {
                // The drivetrain and roller values passed in come from the script; the ones stored
                // in the result under the same names are what the tool returned.
                const auto braked = CalibrateInertiaHardBraking::compute(
                    samples, model, given.value(QStringLiteral("drivetrain")).toDouble(),
                    given.value(QStringLiteral("roller")).toDouble());
                result = {{QStringLiteral("total"), braked.total},
                          {QStringLiteral("roller"), braked.roller},
                          {QStringLiteral("drivetrain"), braked.drivetrain},
                          {QStringLiteral("reason"), braked.reason},
                          {QStringLiteral("used"), braked.fit.used},
                          {QStringLiteral("outliers"), braked.fit.outliers},
                          {QStringLiteral("scatter"), braked.fit.residualRms}};
            }
            // A key "fallingMassX" is answered as "fallingMassXResult", so several experiments of
            // one kind can stand in one file.
            out[it.key() + QStringLiteral("Result")] = result;
        }
    }

    // Opened last, because opening for writing empties an existing file: an earlier return leaves
    // the previous output as it was.
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(out).toJson(QJsonDocument::Compact));
    return 0;
}
