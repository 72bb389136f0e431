/*
 * Carries the steps shared by the experiments that derive a roller's inertia from a recorded run.
 * A subclass first builds the widgets, then loads a run, which fills the loss model and the
 * selection plot. From then on a new time selection or a new loss model updates the stored state
 * and calls the subclass's recalculateInertia(). That method can fetch its input through
 * selectedSamples() and hand the fit's residuals back to showResiduals().
 */
#include "InertiaExperimentDialog.h"

#include "InertiaExperimentRun.h"
#include "LossModelCalculator.h"
#include "RangeSelectionPlot.h"
#include "RunData.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "lib/Tools.h"

#include <QFormLayout>
#include <QLabel>

#include <limits>

InertiaExperimentDialog::InertiaExperimentDialog(QWidget* parent, RollerId roller)
    : QDialog(parent)
    , roller(roller)
{
}

void InertiaExperimentDialog::addTip(const QString& text)
{
    // The dialog must already have a layout, since both branches below add to it. In a form layout
    // the tip spans the whole row.
    auto* tip = new QLabel(text, this);
    tip->setWordWrap(true);
    Tools::setTextColorWithPalette(tip, QColor(0, 130, 0));
    if (auto* form = qobject_cast<QFormLayout*>(layout()))
        form->addRow(tip);
    else
        layout()->addWidget(tip);
}

void InertiaExperimentDialog::makeCommonWidgets(const QString& lossText)
{
    // The three widgets are created but not put into a layout. This has to run before loadRun(),
    // which writes to the loss label and the range plot.
    lossLabel = new QLabel(lossText, this);
    lossLabel->setToolTip(tr("Loss Model equation"));
    lossLabel->setFrameShape(QFrame::Box);
    lossLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lossLabel, &QLabel::customContextMenuRequested, this,
            &InertiaExperimentDialog::slot_lossModelCoefs_customContextMenuRequested);
    rangePlot = new RangeSelectionPlot(this);
    rangePlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    scatter = new VectorScatterPlot(this);
    scatter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

bool InertiaExperimentDialog::loadRun(ChannelId leftChannel)
{
    StepOutcome outcome;
    // `run` is assigned even on failure, so it is null afterwards and the slots that test it do
    // nothing.
    run = InertiaExperimentRun::chooseAndLoad(this, &outcome);
    if (!run) {
        // Told here, once, before the tool gives up: without it the tool
        // just did not open.
        outcome.tell();
        return false;
    }
    lossModel = InertiaExperimentRun::lossModelOf(run);
    loadModelToUI(lossModel);
    rangePlot->setAxisChannel(PlotAxis_left, run->getVectorChannel(leftChannel, int(roller)));
    rangePlot->setAxisChannel(PlotAxis_right,
                              run->getVectorChannel(ChannelId_rollerRotationalAcceleration, int(roller)));
    // Connected after both channels are set, so a selection signal sent while the plot is being
    // filled does not start a recalculation.
    connect(rangePlot, &RangeSelectionPlot::signal_newSelection, this, &InertiaExperimentDialog::slot_newSelection);
    return true;
}

void InertiaExperimentDialog::loadModelToUI(const QList<double>& model)
{
    lossLabel->setText(LossModelCalculator::printLossModelString(&model));
    Tools::setTextColorWithPalette(lossLabel, QColor(0, 130, 0));
}

void InertiaExperimentDialog::slot_newSelection(double start, double end)
{
    const VectorChannel* time = run ? run->getMainTimeVector() : nullptr;
    if (!time)
        return;
    // `first` becomes the last sample at or before the start: with times 0, 1, 2 and 3 s and a
    // start of 1.5 s it is 1. Both values index the run's main time vector, and selectedSamples()
    // applies them to every channel.
    std::tie(first, count) = InertiaExperimentRun::selectionIndexes(time->rawSamples(), start, end);
    recalculateInertia();
}

void InertiaExperimentDialog::slot_lossModelCoefs_customContextMenuRequested(const QPoint&)
{
    if (!run)
        return;
    LossModelCalculator calculator(this, run, false);
    // The result is read right after construction, so the calculator has to run its dialog inside
    // its constructor. Unless it was accepted, the current model and result stay.
    if (calculator.result() != QDialog::Accepted)
        return;
    lossModel = calculator.coefficients;
    loadModelToUI(lossModel);
    recalculateInertia();
}

bool InertiaExperimentDialog::selectedSamples(QList<Sample>* samples, int* nearLost)
{
    const int r = int(roller);
    const VectorChannel* alpha = run->getVectorChannel(ChannelId_rollerRotationalAcceleration, r);
    const VectorChannel* omega = run->getVectorChannel(ChannelId_rollerRotationalSpeed, r);
    const VectorChannel* brake = run->getVectorChannel(ChannelId_rollerBrakesTorque, r);
    // The dyno speed is read at index 0, whichever roller is examined; the other three channels
    // belong to this roller. If one is missing, the method returns before it touches the output
    // arguments.
    const VectorChannel* speed = run->getVectorChannel(ChannelId_dynoSpeed, 0);
    if (!alpha || !omega || !brake || !speed) {
        refuse(tr("the run holds no speed, acceleration or brake torque of this roller"));
        return false;
    }
    // Records lost on the link leave a stretch the recalculation bridges:
    // its made-up acceleration would enter the fit as a measurement.
    const QList<bool> lost =
        InertiaExperimentRun::nearLostRecords(run->getMainTimeVector()->rawSamples(), first, count, run->timeGaps);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    samples->clear();
    samples->reserve(count);
    *nearLost = 0;
    for (int i = first; i < first + count; ++i) {
        // The flags start at the selection, not at the run, hence the shifted index. Marked
        // samples are counted and dropped, so the list can be shorter than `count`.
        if (lost.at(i - first)) {
            ++*nearLost;
            continue;
        }
        // A channel shorter than the selection yields NaN here, which keeps the four values of a
        // sample together. InertiaFit::fit() takes finite values only, so such samples have to be
        // removed before they go there.
        samples->append({alpha->rawSamples().value(i, nan), omega->rawSamples().value(i, nan),
                         brake->rawSamples().value(i, nan), speed->rawSamples().value(i, nan)});
    }
    return true;
}

void InertiaExperimentDialog::showResiduals(const QList<double>& omega, const QList<double>& residuals)
{
    // The plot receives pointers, so the data is first copied into members that outlive this call
    // and the caller's lists.
    plotX = omega;
    plotY = residuals;
    scatter->setData(PlotAxis_left, tr("Residual torque") + QStringLiteral(" [Nm]"), &plotX, &plotY);
    scatter->setXLabel(tr("Rotational speed") + QStringLiteral(" [rad/s]"));
}
