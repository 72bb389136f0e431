/*
 * Derives a loss power for every sample of a run by negating the power that drives the rollers,
 * and fits a fourth-degree polynomial in speed to the part where the rollers slow down freely. The
 * constructor does the whole job in a fixed order: widgets, filtered loss and peaks, search for a
 * stage, fit or reuse of a stored model, then automatic acceptance or the modal loop. Each new
 * selection goes through newSelectionIndexes, which cuts the slices and fits them, and then
 * through the visualization slot, which measures the fit error and decides whether Accept is
 * enabled. The coefficient list is shared with the editor, and it reaches the run only through
 * slot_accept.
 */
#include "LossModelCalculator.h"
#include "DynoPhysics.h"
#include "EngineSpeedSource.h"

#include "Channels.h"
#include "ChannelSetup.h"
#include "DynoSettingId.h"
#include "FitCurve.h"
#include "IIR4.h"
#include "LossModelEditor.h"
#include "MySettings.h"
#include "ProjectListFieldId.h"
#include "RangeSelectionPlot.h"
#include "RunChannel.h"
#include "RunData.h"
#include "SampleList.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "lib/DialogAnswerer.h"
#include "lib/StoredNumbers.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

constexpr auto doublesOf = &StoredNumbers::doublesOf;
// A brake or a drive this strong, and at least this share of the stage's
// loss, acts on the rollers (less is the load cells' zero and noise).
constexpr double minimumActingPower = 1000.0; // W
// Both limits must be passed. With a mean loss of 20 kW a brake needs more than 2 kW to count;
// with a mean loss of 5 kW the share is only 500 W, so the 1000 W floor decides.
constexpr double actingShare = 0.1;
// An engine whose speed keeps to the rollers' within this share turns with them.
constexpr double coupledSpread = 0.02;

// An empty list and a list of zeros both count as no model. A NaN differs from zero, so a list
// holding one counts as a model.
bool hasNonZero(const QList<double>& list)
{
    for (double c : list)
        if (c != 0.0)
            return true;
    return false;
}

} // namespace

// Returns rich text (the fourth power is a sup tag), so it has to be shown by something that
// renders HTML. A null model or a short list prints zeros for what is lacking, and coefficients
// after index 4 are not printed.
QString LossModelCalculator::printLossModelString(const QList<double>* model)
{
    auto c = [model](int k) { return model ? model->value(k, 0.0) : 0.0; };
    return tr("Loss") + QStringLiteral("(x) = ") + QString::asprintf("%f", c(0))
           + QString::asprintf(" %+.2E * v", c(1)) + QString::asprintf(" %+.2E * v²", c(2))
           + QString::asprintf(" %+.2E * v³", c(3)) + QString::asprintf(" %+.2E * v<sup>4</sup>", c(4));
}

// Both limits are the last samples above their speed. With a peak of 50 m/s and a fraction of 0.7,
// the end is the last sample above 5 m/s and the start the last one above 35 m/s. A run that stops
// while still above 35 m/s gives the same sample for both, which the constructor takes as no stage
// and goes on to findCoastStage.
std::pair<int, int> LossModelCalculator::findStage(const QList<double>& speed, const QList<double>& loss,
                                                   double peak, double startFraction)
{
    int start = -1;
    int end = -1;
    const qsizetype n = std::min(speed.size(), loss.size());
    for (qsizetype i = n - 1; i >= 0; --i) {
        // Tested before the speed, so neither limit can land on a sample whose loss is not finite.
        if (!std::isfinite(loss.at(i)))
            continue;
        const double v = speed.at(i);
        if (end < 0 && v > 0.1 * peak)
            end = int(i);
        if (start < 0 && v > startFraction * peak)
            start = int(i);
        if (start >= 0 && end >= 0)
            break;
    }
    // One of the two can still be -1 when only one limit was crossed, so callers have to check
    // both.
    return {start, end};
}

std::pair<int, int> LossModelCalculator::findCoastStage(const QList<double>& speed, const QList<double>& loss,
                                                        double peak, double rate)
{
    const qsizetype n = std::min(speed.size(), loss.size());
    const auto coasting = [&](qsizetype i) {
        const double l = loss.at(i);
        return std::isfinite(l) && l > 0.0 && speed.at(i) > 0.1 * peak;
    };
    // Two seconds off the start of a stretch and one off its end: the filters
    // and the engine's run-down smear the throttle's release into its start
    // (a second left fits 0.1 or worse on some recordings), and whatever came
    // next (the throttle again) into its end; the run's own end smears nothing.
    const qsizetype second = qsizetype(std::lround(rate));
    // Without a positive rate the margins and the minimum length below would shrink to nothing,
    // and a single sample could pass as a stage. The negated test also turns away NaN.
    if (!(rate > 0.0))
        return {-1, -1};
    // The longest stretch: a run that started while the roller coasted holds
    // that coast's tail at its start and a new coast's head at its end, and
    // either may be the whole-enough one.
    qsizetype bestStart = -1;
    qsizetype bestEnd = -1;
    for (qsizetype begin = 0; begin < n;) {
        if (!coasting(begin)) {
            ++begin;
            continue;
        }
        // `end` is inclusive: the last sample of the unbroken stretch that starts at `begin`.
        qsizetype end = begin;
        while (end + 1 < n && coasting(end + 1))
            ++end;
        // At 100 samples a second, a stretch from 1000 to 1700 is cut to 1200 to 1600. If 1700 is
        // the run's last sample, the end stays at 1700. A stretch therefore needs about five
        // seconds inside the run, or four when it reaches the run's end.
        const qsizetype start = begin + 2 * second;
        const qsizetype last = end < n - 1 ? end - second : end;
        // Lengths are compared after trimming, and the strict comparison keeps the earlier of two
        // equally long stretches.
        if (last - start >= 2 * second && (bestStart < 0 || last - start > bestEnd - bestStart)) {
            bestStart = start;
            bestEnd = last;
        }
        // The sample after `end` is either not coasting or past the data, so no stretch is looked
        // at twice and the search stays linear.
        begin = end + 1;
    }
    return {int(bestStart), int(bestEnd)};
}

// The run is dereferenced at once and must not be null. When the constructor returns, the dialog
// is already finished: the caller reads the outcome from result() and from the run's stored model.
LossModelCalculator::LossModelCalculator(QWidget* parent, RunData* runData, bool automaticAcceptance)
    : QDialog(parent)
    , run(runData)
{
    // Pushes onto the application's cursor stack; the destructor pops it again, so the two calls
    // must stay paired.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    setWindowTitle(tr("Loss Model Calculator"));
    resize(700, 700);
    auto* layout = new QVBoxLayout(this);

    // The dyno's own model and each roller's are searched until one is found that is not all
    // zeros. This only adds a note to the dialog; the fit goes on the same way.
    bool internalModel = hasNonZero(doublesOf(run->getSettingValue(DynoSettingId_internalLossModel, 0, QVariant())));
    for (int r = 0; r < run->hwInfo.rollers && !internalModel; ++r)
        internalModel = hasNonZero(doublesOf(run->getSettingValue(DynoSettingId_rollerInternalLossModel, r, QVariant())));
    if (internalModel) {
        auto* note = new QLabel(tr("NOTE: THIS RUN CONTAINS INTERNAL DYNO LOSS MODEL"), this);
        Tools::setTextColorWithPalette(note, Qt::red);
        layout->addWidget(note);
    }
    addTip(tr("1. Select range where dyno was freely decelerating. Keep distance from transient areas. You can use "
              "automatic selection."));
    auto* automatic = new QPushButton(tr("Automatic selection"), this);
    automatic->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(automatic);
    rangePlot = new RangeSelectionPlot(this);
    rangePlot->setToolTip(tr("Run data - select range to calculate Loss Model"));
    rangePlot->setXLabel(tr("Time [s]"));
    rangePlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(rangePlot);
    errorLabel = new QLabel(this);
    QFont font = errorLabel->font();
    font.setPointSize(15);
    errorLabel->setFont(font);
    errorLabel->setFrameShape(QFrame::Box);
    Tools::setTextColorWithPalette(errorLabel, Qt::red);
    errorLabel->hide();
    layout->addWidget(errorLabel);
    ignoreButton = new QPushButton(tr("Ignore further coastdown errors in this project"), this);
    ignoreButton->setFocusPolicy(Qt::NoFocus);
    ignoreButton->hide();
    layout->addWidget(ignoreButton);
    addTip(tr("2. Here you can see losses from selected range and loss model curve that will be used for loss "
              "calculations:"));
    comparePlot = new VectorScatterPlot(this);
    comparePlot->setToolTip(tr("Loss data from run compared with loss data from model"));
    comparePlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(comparePlot);
    addTip(tr("3. This is the Loss Model equation. You can tune coefficients manually."));
    // The editor is given the address of the coefficient list, not a copy. Code here that replaces
    // the values calls reloadLossModel afterwards so that the editor follows.
    editor = new LossModelEditor(&coefficients, this);
    layout->addWidget(editor);
    addTip(tr("4. When you are satisfied with the model, accept the model to save it in run file and use for "
              "calculations."));
    acceptButton = new QPushButton(tr("Accept Loss Model"), this);
    acceptButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(acceptButton);
    // A run without a coast-down has no model to accept: the operator goes
    // on without one (Escape does the same).
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("lossModelCancel"));
    cancelButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(cancelButton);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Five coefficients, indexes 0 to 4, for a polynomial of the fourth degree; they start as
    // zeros.
    coefficients.resize(5);

    // Without a speed channel the sample count and the rate below become 0, the loss stays empty
    // and the stage search is skipped.
    speed = run->getVectorChannel(ChannelId_dynoSpeed, 0);
    time = run->getMainTimeVector();
    const VectorChannel* wheels = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
    const VectorChannel* drivetrain = run->getVectorChannel(ChannelId_drivetrainInertialPower, 0);
    const double k = run->getSettingValueDouble(DynoSettingId_lossFromLoadFactor, 0, 0.0);
    const qsizetype n = speed ? speed->rawSamples().size() : 0;
    const double rate = speed ? speed->samplingRate : 0.0;
    const QList<RunChannel*> live = theChannels.getChannels(ChannelId_dynoLossPowerFromSpeed);
    // Made empty and sized below without zeros: every sample is written by
    // the filter's forward pass.
    if (!live.isEmpty())
        lossPower = new VectorChannel(live.first(), 0, rate, time, true);
    else
        lossPower = new VectorChannel(rate, QString(), tr("Loss Power"), Quantity::Power, 0, time);
    lossPower->setup->autorangeMin = true;
    lossPower->setup->autorangeMax = true;
    lossPower->setup->displayName = tr("Loss Power");
    QList<double>* loss = lossPower->getRawData();
    // The samples hold no defined values until filterLoss has run, so nothing may read them
    // between these two calls.
    SampleList::resizeForOverwrite(*loss, n);
    filterLoss(wheels, drivetrain, k, rate, loss);

    const QList<double> stored = doublesOf(run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()));
    const double fraction =
        theSettings.value(QStringLiteral("UserSetting/spinBox_lossStageFinderStartThreshold"), 0.7).toDouble();
    // Needs peakSpeed, which filterLoss has just set. The search by start fraction goes first; the
    // search for the longest stretch is used only when the first gives no range of at least two
    // samples.
    if (speed) {
        std::tie(stageStart, stageEnd) = findStage(speed->rawSamples(), *loss, peakSpeed, fraction);
        if (!(stageStart >= 0 && stageStart < stageEnd))
            std::tie(stageStart, stageEnd) = findCoastStage(speed->rawSamples(), *loss, peakSpeed, rate);
    }

    connect(automatic, &QPushButton::clicked, this, &LossModelCalculator::slot_runAutomaticSelection);
    connect(rangePlot, &RangeSelectionPlot::signal_newSelection, this, &LossModelCalculator::slot_newSelection);
    connect(ignoreButton, &QPushButton::clicked, this, &LossModelCalculator::slot_ignoreErrorsInProject);
    connect(acceptButton, &QPushButton::clicked, this, &LossModelCalculator::slot_accept);
    connect(editor, &LossModelEditor::signal_lossModelChanged, this,
            &LossModelCalculator::slot_updateLossModelVisualization);

    // A model of zeros is what a run keeps when it was loaded without one:
    // the coast-down is looked for again.
    if (hasNonZero(stored)) {
        // A stored model is shown without a selection, so there are no slices to compare it with
        // and fitError becomes 1.0. Only the project's ignore flag then lets it pass the automatic
        // acceptance below.
        coefficients = stored;
        editor->reloadLossModel();
        slot_updateLossModelVisualization();
    } else {
        slot_runAutomaticSelection();
    }

    if (automaticAcceptance) {
        // A small fit error says the curve fits the stage, not that the stage
        // is a coast-down: one fitted here is judged first, and what is taken
        // without the operator is logged with its stage.
        const bool fittedHere = !hasNonZero(stored);
        const QString refused = fittedHere && selectionSet ? stageRefusal() : QString();
        // The refusal is tested ahead of the project's flag: the flag lets a poor fit through, but
        // not a stage judged to be no coast-down.
        if (refused.isEmpty()
            && (run->getProjectInfoValue(ProjectListFields::ignoreCoastdownErrors, false).toBool() || fitError < 0.1)) {
            const QList<double>& v = speed ? speed->rawSamples() : QList<double>();
            if (fittedHere && selectionSet)
                qDebug().noquote() << "Loss model of" << run->fileName << "accepted automatically: the coast-down from"
                                   << selectionStart << "s to" << selectionEnd << "s (" << v.value(stageStart)
                                   << "to" << v.value(stageEnd) << "m/s), fit error" << fitError << ":"
                                   << coefficients;
            else
                qDebug().noquote() << "Loss model of" << run->fileName << "accepted automatically as the run holds it:"
                                   << coefficients;
            slot_accept();
            return;
        }
        // The reason is only displayed here and not kept in `refusal`, so Accept stays enabled and
        // the operator can still take the model. It must be shown after the fit, because a
        // successful update of the curve clears the label.
        if (!refused.isEmpty()) {
            qDebug().noquote() << "Loss model of" << run->fileName << "not accepted without the operator: the stage from"
                               << selectionStart << "s to" << selectionEnd << "s is no coast-down:" << refused;
            showError(refused);
        } else {
            // No coast-down in the run (or one too short to fit): there is nothing
            // to accept, and the operator chose not to be asked. The run goes on
            // without a model, which the loaded-run list shows.
            if (!(stageStart >= 0 && stageStart < stageEnd) && !hasNonZero(stored)) {
                // Returning here leaves the dialog's result at Rejected and writes nothing into
                // the run.
                qDebug().noquote() << "Loss model: no coast-down found in" << run->fileName
                                   << "- the run is calculated without a loss model";
                return;
            }
            showError(tr("Loss model automatic selection failed. Correct the model manually."));
            ignoreButton->show();
        }
    }
    // An answer of Accepted that did not come through the button still means "Accept Loss Model".
    if (DialogAnswerer::exec(this) == QDialog::Accepted && result() != QDialog::Accepted)
        slot_accept();
}

// Judges the stage found by the constructor, not a range the operator drew, together with the
// coefficients fitted to it, so the fit has to come first. The tests run in order and the first
// that applies supplies the text. The stage is taken as half-open, `from` up to but without `to`,
// like the slices.
QString LossModelCalculator::stageRefusal() const
{
    const qsizetype from = std::max(stageStart, 0);
    const qsizetype to = std::max<qsizetype>(stageEnd, from);
    if (!speed || to <= from)
        return QString();
    const QList<double>& v = speed->rawSamples();
    const QList<double>& loss = lossPower->rawSamples();
    const double rate = speed->samplingRate;
    // Averages the finite samples only and gives NaN when there are none. Comparisons with NaN are
    // false, so a missing average never leads to a refusal.
    const auto mean = [&](const std::function<double(qsizetype)>& at) {
        double sum = 0.0;
        qsizetype n = 0;
        for (qsizetype k = from; k < to; ++k) {
            const double x = at(k);
            if (std::isfinite(x)) {
                sum += x;
                ++n;
            }
        }
        return n > 0 ? sum / double(n) : qQNaN();
    };
    const double meanLoss = mean([&](qsizetype k) { return loss.value(k, qQNaN()); });
    const auto kW = [](double w) { return QString::number(w / 1000.0, 'f', 1); };
    const auto at = [&](qsizetype k) { return QString::number(double(k) / rate, 'f', 1); };

    // The dyno's brake: the power its load cells measured on the rollers.
    QList<const QList<double>*> omegas;
    QList<const QList<double>*> brakes;
    // Only rollers with both a speed and a brake torque are taken, which keeps the two lists
    // paired by index. With no such roller the brake power comes out as 0 and the test below does
    // not apply.
    for (int r = 0; r < run->hwInfo.rollers; ++r) {
        const VectorChannel* w = run->getVectorChannel(ChannelId_rollerRotationalSpeed, r);
        const VectorChannel* b = run->getVectorChannel(ChannelId_rollerBrakesTorque, r);
        if (w && b) {
            omegas.append(&w->rawSamples());
            brakes.append(&b->rawSamples());
        }
    }
    // The rollers' powers are added as absolute values, so opposite signs on two rollers cannot
    // cancel out. A roller at 50 rad/s with 40 N·m counts as 2000 W.
    const double brakePower = mean([&](qsizetype k) {
        double p = 0.0;
        for (qsizetype r = 0; r < omegas.size(); ++r)
            p += std::abs(omegas.at(r)->value(k, 0.0) * brakes.at(r)->value(k, 0.0));
        return p;
    });
    if (brakePower > minimumActingPower && brakePower > actingShare * std::abs(meanLoss))
        return tr("The dyno's brake held the rollers from %1 s to %2 s (%3 kW on average): that is no coast-down.")
            .arg(at(from), at(to), kW(brakePower));

    // The engine turning with the wheels (in gear): its speed keeps one ratio
    // to the rollers'. Only a measured engine speed tells; one calculated
    // from the rollers keeps the ratio whatever the engine does.
    const EngineSpeedSource source =
        engineSpeedSourceFromStored(run->getSettingValue(DynoSettingId_engineSpeedSource, 0, 0).toInt());
    const VectorChannel* ratioVector = run->getVectorChannel(ChannelId_engineRollerSpeedRatio, 0);
    if (source != EngineSpeedSource::calculated && ratioVector) {
        const QList<double>& ratio = ratioVector->rawSamples();
        double sum = 0.0, squares = 0.0;
        qsizetype n = 0;
        for (qsizetype k = from; k < to; ++k) {
            const double x = ratio.value(k, qQNaN());
            if (std::isfinite(x) && x > 0.0) {
                sum += x;
                squares += x * x;
                ++n;
            }
        }
        // More than half of the stage must have a usable ratio; from fewer samples nothing is
        // concluded about the engine.
        if (2 * n > to - from) {
            const double average = sum / double(n);
            // Standard deviation from the running sums. With an almost constant ratio, rounding
            // can push the difference slightly below zero; without the clamp the root would be NaN
            // and a coupled engine would go unnoticed.
            const double spread = std::sqrt(std::max(0.0, squares / double(n) - average * average));
            // With an average ratio of 4.0, a spread below 0.08 means the engine is turning with
            // the wheels.
            if (spread < coupledSpread * average)
                return tr("The engine turned with the wheels from %1 s to %2 s (in gear): its drag or drive is in "
                          "that loss, which is no coast-down.")
                    .arg(at(from), at(to));
        }
    }

    // The run's own drive at each speed bounds the loss there: a car loses
    // less on the rollers than its engine gives the wheels.
    const VectorChannel* wheelVector = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
    // Must live as long as the reference on the next line, which binds to it when the run has no
    // wheel power.
    const QList<double> none;
    const QList<double>& wheels = wheelVector ? wheelVector->rawSamples() : none;
    constexpr int bins = 50;
    const double width = peakSpeed / bins;
    if (!(width > 0.0))
        return QString();
    // One bin more than `bins`, because the peak speed itself divides to index 50. With a peak of
    // 50 m/s each bin is 1 m/s wide and 23.4 m/s falls into bin 23. Bins the run never visited
    // keep minus infinity and so give no bound.
    QList<double> drive(bins + 1, -qInf());
    // Goes over the whole run, not just the stage: the pull before the coast-down supplies the
    // highest wheel power in each speed bin.
    for (qsizetype k = 0; k < std::min(v.size(), wheels.size()); ++k) {
        if (std::isfinite(v.at(k)) && v.at(k) >= 0.0 && std::isfinite(wheels.at(k))) {
            const int b = std::min(bins, int(v.at(k) / width));
            drive[b] = std::max(drive[b], wheels.at(k));
        }
    }
    bool driven = false;
    for (qsizetype k = from; k < to; ++k) {
        if (!std::isfinite(v.at(k)) || v.at(k) < 0.0)
            continue;
        // Speeds where the run drove the wheels with 1 kW or less are passed over, since so small
        // a drive says nothing about the loss there.
        const double bound = drive.at(std::min(bins, int(v.at(k) / width)));
        if (!(bound > minimumActingPower))
            continue;
        driven = true;
        // The fitted curve is compared, not the single loss samples. A model of 30 kW at a speed
        // where the wheels never got more than 25 kW is refused at the first such sample.
        const double model = DynoPhysics::lossPolynomial(coefficients, v.at(k));
        if (model > bound)
            return tr("The loss this stage gives, %1 kW at %2 m/s, is more than the run's own power on the wheels "
                      "at that speed (%3 kW): that is no coast-down (a brake acting?).")
                .arg(kW(model), QString::number(v.at(k), 'f', 1), kW(bound));
    }
    if (!driven)
        return tr("The run never drove the rollers at the speeds of the stage from %1 s to %2 s: nothing tells its "
                  "loss from braking.")
            .arg(at(from), at(to));
    return QString();
}

// Loss is the wheel power negated, less the drivetrain's inertial power divided by the load factor
// plus one. With -8000 W at the wheels, -1000 W in the drivetrain and a factor of 0.25, that is
// 8000 + 800 = 8800 W. It is positive while the rollers slow down on their own.
void LossModelCalculator::filterLoss(const VectorChannel* wheels, const VectorChannel* drivetrain,
                                     double loadFactor, double rate, QList<double>* loss)
{
    // The loss is made sample by sample inside the filter's forward pass, and
    // the peaks are taken as the samples go by: the run is passed over twice
    // (the filter's two directions) in all, with nothing written before it is
    // final but the forward pass's results. Same values as making the loss
    // first, filtering it in place, and looking for the peaks after.
    const qsizetype n = loss->size();
    // Also covers a run without a speed channel, whose loss list is empty; the speed is
    // dereferenced right after this.
    if (n == 0)
        return;
    const double* v = speed->rawSamples().constData();
    // Counts are capped at the loss length. A missing channel, or one that ends early, adds 0 W
    // for the samples it lacks.
    const auto samplesOf = [n](const VectorChannel* vector, qsizetype* count) -> const double* {
        *count = vector ? std::min(vector->rawSamples().size(), n) : 0;
        return vector ? vector->rawSamples().constData() : nullptr;
    };
    qsizetype wheelsCount = 0;
    qsizetype drivetrainCount = 0;
    const double* pw = samplesOf(wheels, &wheelsCount);
    const double* pdt = samplesOf(drivetrain, &drivetrainCount);
    double* l = loss->data();
    // Locals: a member updated through std::max's reference went through
    // memory at every sample.
    double topSpeed = peakSpeed;
    double topLoss = peakLoss;
    const IIR4::VectorPass pass(rate, lossCutoff);
    pass.run<1>(
        n,
        [&](qsizetype i) {
            // The order of the arguments matters: std::max returns its first one when the
            // comparison fails, so a NaN speed leaves the peak as it was.
            topSpeed = std::max(topSpeed, v[i]);
            const double wheelsPower = i < wheelsCount ? pw[i] : 0.0;
            const double drivetrainPower = i < drivetrainCount ? pdt[i] : 0.0;
            return -wheelsPower - drivetrainPower / (loadFactor + 1.0);
        },
        [l](qsizetype i, double y) { l[i] = y; });
    // Running the filter backwards over the forward results cancels their delay, so the loss stays
    // lined up with the speed. Each sample is read before it is overwritten, which lets both
    // passes share one array, and the peak is taken here because these values are final.
    pass.run<-1>(
        n, [l](qsizetype i) { return l[i]; },
        [&](qsizetype i, double y) {
            l[i] = y;
            if (std::isfinite(y))
                topLoss = std::max(topLoss, y);
        });
    peakSpeed = topSpeed;
    peakLoss = topLoss;
}

// lossPower is deleted by hand because it is not made a child of the dialog; the two slices are,
// and go with it.
LossModelCalculator::~LossModelCalculator()
{
    QApplication::restoreOverrideCursor();
    delete lossPower;
}

void LossModelCalculator::showEvent(QShowEvent* event)
{
    plotRun();
    QDialog::showEvent(event);
}

void LossModelCalculator::plotRun()
{
    // Only the first showing fills the plot; later show events find the flag set and change
    // nothing.
    if (runPlotted || !speed)
        return;
    runPlotted = true;
    rangePlot->setAxisChannel(PlotAxis_left, speed);
    rangePlot->setAxisChannel(PlotAxis_right, lossPower);
    const Unit* unit = theUnits.getDefaultUnit(Quantity::Power);
    const double factor = unit ? unit->factor : 1.0;
    rangePlot->setAxisRange(PlotAxis_right, 0.0, peakLoss * factor);
    // The automatic selection was set during construction, before the plot had any channels, so it
    // is applied again now that the data is in.
    if (selectionSet)
        rangePlot->setSelection(selectionStart, selectionEnd);
}

void LossModelCalculator::addTip(const QString& text)
{
    auto* tip = new QLabel(text, this);
    tip->setWordWrap(true);
    Tools::setTextColorWithPalette(tip, QColor(0, 130, 0));
    layout()->addWidget(tip);
}

// A null string hides the label, while an empty string that is not null would show an empty box.
void LossModelCalculator::showError(const QString& text)
{
    errorLabel->setText(text);
    errorLabel->setVisible(!text.isNull());
}

// Reuses the stage found in the constructor rather than searching again, so the button brings back
// the same range after the operator has moved the selection.
void LossModelCalculator::slot_runAutomaticSelection()
{
    if (stageStart >= 0 && stageEnd >= 0 && stageStart < stageEnd && time) {
        selectionSet = true;
        selectionStart = time->rawSamples().value(stageStart);
        selectionEnd = time->rawSamples().value(stageEnd);
        rangePlot->setSelection(selectionStart, selectionEnd);
        newSelectionIndexes(stageStart, stageEnd);
        errorLabel->hide();
        errorLabel->clear();
    } else {
        showError(tr("Can't find loss stage automatically"));
        editor->reloadLossModel();
    }
}

// Turns times into sample indexes: the start is the last sample at or before `start`, the end the
// last one up to `end` with a finite loss. With samples every 0.1 s, a start of 2.05 s gives index
// 20. The loop stops at the first later time, so it relies on times that rise.
void LossModelCalculator::slot_newSelection(double start, double end)
{
    int startIndex = 0;
    int endIndex = 0;
    const QList<double>& t = time ? time->rawSamples() : QList<double>();
    const QList<double>& loss = lossPower->rawSamples();
    for (qsizetype i = 0; i < t.size() && t.at(i) <= end; ++i) {
        if (t.at(i) <= start)
            startIndex = int(i);
        if (std::isfinite(loss.value(i, qQNaN())))
            endIndex = int(i);
    }
    newSelectionIndexes(startIndex, endIndex);
}

void LossModelCalculator::newSelectionIndexes(int start, int end)
{
    const int n = speed ? int(speed->rawSamples().size()) : 0;
    // Checked before anything is deleted, so an invalid selection leaves the former slices and
    // model in place.
    if (start < 0 || end < 0 || start >= n || end >= n) {
        showError(tr("Invalid selection indexes"));
        return;
    }
    // The end sample is left out: 1200 to 1600 gives 400 samples, 1200 to 1599. A reversed
    // selection gives 0 and is handled as a failed fit.
    const int count = std::max(start, end) - start;
    delete speedSlice;
    delete lossSlice;
    speedSlice = new VectorChannel(speed, start, count, speed->setup ? speed->setup->displayName : QString());
    speedSlice->setParent(this);
    lossSlice = new VectorChannel(lossPower, start, count, tr("Selected loss power"));
    lossSlice->setParent(this);
    comparePlot->setAxisChannels(speedSlice, lossSlice);

    // The fit writes through the raw pointer, so the list must have room for five values; a stored
    // model loaded earlier may have had another length.
    coefficients.resize(5);
    const int result = count > 0 ? FitCurve::calculatePowerLossCoeficients(
                                       &speedSlice->rawSamples(), &lossSlice->rawSamples(), coefficients.data(), 4)
                                 : int(FitCurve::FitFailed);
    // Cleared before the new result is judged, or the refusal of an earlier selection could keep a
    // good fit from being offered.
    refusal.clear();
    // A fit the solver gives up on (too few samples among them) shows the
    // zero model, and offers it to nobody.
    if (result == FitCurve::FitFailed) {
        // Zeroed before refuseModel, which copies the coefficients as the refused ones. In the
        // other order the zeros would differ from that copy and would be offered as a model.
        std::fill(coefficients.begin(), coefficients.end(), 0.0);
        refuseModel(tr("The selection holds too few samples of a coast-down to fit a loss model: "
                       "select a longer part of the coast-down."));
    }
    if (result == FitCurve::BadArguments) {
        refuseModel(tr("Data range or model order error"));
        comparePlot->clearData(PlotAxis_right);
        checkLossModel();
    } else {
        editor->reloadLossModel();
        slot_updateLossModelVisualization();
    }
}

void LossModelCalculator::refuseModel(const QString& why)
{
    refusal = why;
    // This copy is what modelOffered compares with: as soon as an edit makes the coefficients
    // differ, the model counts as the operator's own and can be accepted.
    refusedModel = coefficients;
    showError(why);
    acceptButton->setEnabled(false);
}

void LossModelCalculator::slot_updateLossModelVisualization()
{
    // A refused model, or one with no selection to compare it with, gets an error of 1.0, well
    // above the 0.1 that automatic acceptance allows.
    if (!modelOffered()) {
        fitError = 1.0;
    } else if (!lossSlice) {
        fitError = 1.0;
    } else {
        const QList<double>& v = speedSlice->rawSamples();
        const QList<double>& l = lossSlice->rawSamples();
        double peak = 0.0;
        for (double x : l)
            if (std::isfinite(x))
                peak = std::max(peak, x);
        double worst = 0.0;
        for (qsizetype j = 0; j < l.size(); ++j) {
            // A loss sample that is NaN makes the deviation NaN, which is never greater than
            // `worst`, so such samples are left out of the error.
            const double deviation = std::abs(DynoPhysics::lossPolynomial(coefficients, v.at(j)) - l.at(j));
            if (deviation > worst) {
                worst = deviation;
                fitErrorSpeed = v.at(j);
            }
        }
        // The largest deviation as a share of the highest loss in the selection: 600 W off with a
        // peak of 12 kW gives 0.05, which passes the 0.1 limit.
        fitError = l.isEmpty() ? 0.0 : worst / peak;
    }

    const Unit* speedUnit = theUnits.getDefaultUnit(Quantity::Speed);
    const Unit* powerUnit = theUnits.getDefaultUnit(Quantity::Power);
    // The curve is kept in members because the plot is given the addresses of these lists, not
    // local ones that would end with this call.
    curveSpeed.resize(1000);
    curveLoss.resize(1000);
    for (int i = 0; i < 1000; ++i) {
        // The polynomial takes m/s and gives W, so it is evaluated first and only the results are
        // converted to display units. With a peak of 50 m/s the points are 0.05 m/s apart and the
        // last lies at 49.95.
        const double s = i * peakSpeed / 1000.0;
        curveSpeed[i] = speedUnit ? s * speedUnit->factor + speedUnit->offset : s;
        const double p = DynoPhysics::lossPolynomial(coefficients, s);
        curveLoss[i] = powerUnit ? p * powerUnit->factor + powerUnit->offset : p;
    }
    const QString powerName = powerUnit ? powerUnit->name : QString();
    comparePlot->setData(PlotAxis_right, tr("Loss Model Power") + QStringLiteral(" [") + powerName + QLatin1Char(']'),
                         &curveSpeed, &curveLoss);
    if (speed)
        comparePlot->setXLabel(speed->getNameWithUnit());
    if (lossSlice)
        comparePlot->setCommonLeftRightRange();
    checkLossModel();
}

// Keeps the Accept button and the error label in step with modelOffered. It runs at the end of
// each curve update, so an edit in the editor can both enable the button and clear an older
// message.
void LossModelCalculator::checkLossModel()
{
    const bool offered = modelOffered();
    acceptButton->setEnabled(offered);
    if (!offered) {
        showError(refusal);
        return;
    }
    if (coefficients.isEmpty())
        return;
    // With a NaN among the coefficients the function leaves early, and a message already on
    // display stays.
    for (double c : std::as_const(coefficients))
        if (std::isnan(c))
            return;
    errorLabel->hide();
    errorLabel->clear();
}

void LossModelCalculator::deleteModelFromUI()
{
    comparePlot->clearData(PlotAxis_right);
    checkLossModel();
}

void LossModelCalculator::slot_accept()
{
    // The disabled button does not cover the other ways in: automatic acceptance, the ignore
    // button and an answer given to the modal loop also call this slot.
    if (!modelOffered())
        return;
    // Stored before accept() ends the dialog, so whoever reacts to its end already finds the model
    // in the run.
    run->updateSettingValue(DynoSettingId_lossModel, QVariant::fromValue(coefficients), 0);
    accept();
}

void LossModelCalculator::slot_ignoreErrorsInProject()
{
    // The project flag is written first and remains even if slot_accept then declines a refused
    // model and the dialog stays open.
    run->updateProjectInfoValue(ProjectListFields::ignoreCoastdownErrors, true, true);
    slot_accept();
}
