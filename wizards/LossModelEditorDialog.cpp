/*
 * Shows a modal window in which a loss polynomial is edited while its curve is redrawn. The
 * constructor builds the plot and the editor around the shared lossModel list, fills a fixed speed
 * grid and then runs the dialog, so the object is already finished with when the constructor
 * returns. A change signalled by the editor leads to the slot, which evaluates the polynomial over
 * the grid and hands the curve to the plot.
 */
#include "LossModelEditorDialog.h"
#include "DynoPhysics.h"

#include "LossModelCalculator.h"
#include "LossModelEditor.h"
#include "VectorScatterPlot.h"
#include "lib/DialogAnswerer.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QPushButton>
#include <QVBoxLayout>

LossModelEditorDialog::LossModelEditorDialog(QWidget* parent, QList<double> model)
    : QDialog(parent)
    , lossModel(std::move(model))
{
    setWindowTitle(tr("Loss Model Editor"));
    resize(700, 700);
    auto* layout = new QVBoxLayout(this);
    plot = new VectorScatterPlot(this);
    plot->setToolTip(tr("Loss data from run compared with loss data from model"));
    plot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(plot);
    // Brings the model to five coefficients: a shorter one is padded with zeros, which leave the
    // polynomial's value alone, and a longer one loses its tail.
    lossModel.resize(5);
    // The editor gets the address of the dialog's own list, so its edits are what the slot
    // evaluates and what the caller reads afterwards.
    editor = new LossModelEditor(&lossModel, this);
    layout->addWidget(editor);
    auto* apply = new QPushButton(tr("Apply Loss Model changes"), this);
    apply->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(apply);
    connect(editor, &LossModelEditor::signal_lossModelChanged, this,
            &LossModelEditorDialog::slot_updateLossModelVisualization);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);

    editor->reloadLossModel();
    speeds.resize(1000);
    // The grid is in m/s, with 12 points per m/s: index 12 is 1 m/s and the last, 999, is 83.25
    // m/s.
    for (int i = 0; i < 1000; ++i)
        speeds[i] = i / 12.0;
    // Draws the first curve explicitly, because a signal sent during the reload above would have
    // found the grid still empty.
    slot_updateLossModelVisualization();
    setResult(DialogAnswerer::exec(this));
}

void LossModelEditorDialog::slot_updateLossModelVisualization()
{
    const Unit* speedUnit = theUnits.getDefaultUnit(Quantity::Speed);
    const Unit* powerUnit = theUnits.getDefaultUnit(Quantity::Power);
    curveSpeed.resize(speeds.size());
    curveLoss.resize(speeds.size());
    for (qsizetype i = 0; i < speeds.size(); ++i) {
        // Units are converted for display alone; the polynomial below takes the unconverted speed.
        // With no default unit the raw value is plotted.
        curveSpeed[i] = speedUnit ? speedUnit->getUnitValue(speeds.at(i)) : speeds.at(i);
        const double p = DynoPhysics::lossPolynomial(lossModel, speeds.at(i));
        curveLoss[i] = powerUnit ? powerUnit->getUnitValue(p) : p;
    }
    plot->setData(PlotAxis_right,
                  tr("Loss Model Power") + QStringLiteral(" [") + (powerUnit ? powerUnit->name : QString())
                      + QLatin1Char(']'),
                  &curveSpeed, &curveLoss);
    plot->setXLabel(tr("Speed") + QStringLiteral(" [") + (speedUnit ? speedUnit->name : QString()) + QLatin1Char(']'));
}
