/*
 * Selects part of a run, either from typed limits or by a drag on the plot. The button slots all
 * lead to select, which checks the row's limits, passes them to the run or to the run list and
 * then redraws the selection on the plot with signals blocked. A drag goes the other way: the plot
 * reports it and the dialog passes it on as signal_newSelection. The three rows of boxes are
 * indexed by the numeric value of AutoSelectionVector, so the order of the limits table has to
 * match that enum.
 */
#include "RunRangeDialog.h"

#include "LoadedRunListModel.h"
#include "MySettings.h"
#include "RangeSelectionPlot.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include <limits>

namespace {

struct Limit {
    const char* name;
    Quantity quantity;
    double initial;
};

// Engine speed, dyno speed, run time: minimum and maximum each.
const Limit limits[3][2] = {
    {{"engineSpeedMin", Quantity::RotationalSpeed, 104.71975511965977},
     {"engineSpeedMax", Quantity::RotationalSpeed, 628.3185307179587}},
    {{"dynoSpeedMin", Quantity::Speed, 13.88888888888889}, {"dynoSpeedMax", Quantity::Speed, 27.77777777777778}},
    {{"runTimeMin", Quantity::Time, 0.0}, {"runTimeMax", Quantity::Time, 60.0}},
};

// The SETTINGS tab's combo box; it is found by name since the tab belongs to
// the layer above.
const char* const settingsModeName = "comboBox_settings_defaultDisplayRangeSelectionMode";

// Returns null when no window holds such a combo box. The top-level widget itself is tested first,
// because findChild looks only at descendants.
QComboBox* settingsModeCombo()
{
    const QString name = QLatin1String(settingsModeName);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name)
            if (auto* combo = qobject_cast<QComboBox*>(top))
                return combo;
        if (auto* combo = top->findChild<QComboBox*>(name))
            return combo;
    }
    return nullptr;
}

} // namespace

RunRangeDialog::RunRangeDialog(RunData* dialogRun, LoadedRunListModel* model, QWidget* parent)
    : QDialog(parent)
    , run(dialogRun)
    , runs(model)
{
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);

    // Created without a parent; adding it to the form below makes the dialog its owner.
    plot = new RangeSelectionPlot(nullptr);
    plot->setMinimumHeight(100);
    plot->setFrameStyle(QFrame::Box | QFrame::Plain);
    plot->setLineWidth(0);
    plot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (run)
        plot->setRunData(run);
    // A click without a drag marks no range: announcing it would leave the
    // run an empty selection.
    connect(plot, &RangeSelectionPlot::signal_newSelection, this, [this](double start, double end) {
        if (end > start)
            Q_EMIT signal_newSelection(start, end);
    });
    form->addRow(plot);

    for (int row = 0; row < 3; ++row) {
        SpinBoxWithUnit* boxes[2];
        for (int m = 0; m < 2; ++m) {
            const Limit& limit = limits[row][m];
            auto* box = new SpinBoxWithUnit(this, limit.quantity);
            // bindToSettings is passed no key, so the name has to be set before it and has to
            // differ between the six boxes.
            box->setObjectName(QStringLiteral("RunRangeDialog/") + QLatin1String(limit.name));
            box->setRangeSI(0.0, std::numeric_limits<double>::infinity());
            // Set before the binding, since afterwards it would replace a remembered limit.
            box->setValueSI(limit.initial);
            box->bindToSettings(theSettings);
            boxes[m] = box;
        }
        minimum[row] = boxes[0];
        maximum[row] = boxes[1];
    }
    QPushButton* buttons[6];
    // Buttons 0 to 2 act on this run and 3 to 5 on all visible runs. Button i + 3 belongs to the
    // same row as button i, which the layout loop below relies on.
    for (int i = 0; i < 6; ++i)
        buttons[i] = new QPushButton(i < 3 ? tr("SELECT") : tr("SELECT IN ALL VISIBLE RUNS"), this);
    connect(buttons[0], &QPushButton::clicked, this, &RunRangeDialog::slot_selectEngineSpeed);
    connect(buttons[1], &QPushButton::clicked, this, &RunRangeDialog::slot_selectDynoSpeed);
    connect(buttons[2], &QPushButton::clicked, this, &RunRangeDialog::slot_selectRunTime);
    connect(buttons[3], &QPushButton::clicked, this, &RunRangeDialog::slot_selectEngineSpeedInAll);
    connect(buttons[4], &QPushButton::clicked, this, &RunRangeDialog::slot_selectDynoSpeedInAll);
    connect(buttons[5], &QPushButton::clicked, this, &RunRangeDialog::slot_selectRunTimeInAll);
    for (int row = 0; row < 3; ++row) {
        auto* line = new QHBoxLayout;
        line->addWidget(minimum[row]);
        line->addWidget(maximum[row]);
        line->addWidget(buttons[row]);
        line->addWidget(buttons[row + 3]);
        form->addRow(line);
    }
    buildModeCombo();
    form->addRow(tr("Automatic selection mode"), modeCombo);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    form->addRow(box);
    setWindowTitle(tr("Display Range"));
    resize(1000, 600);
}

void RunRangeDialog::select(AutoSelectionVector vector, bool allVisible)
{
    const int row = int(vector);
    const double low = minimum[row]->getValueSI();
    const double high = maximum[row]->getValueSI();
    // Written as a negation so that a NaN limit is refused as well. Equal limits are refused too:
    // 1000 to 1000 rpm is no range.
    if (!(high > low)) {
        invalidRangeError();
        return;
    }
    // Stays ok when there is nothing to act on, that is, no list for all visible runs or no run
    // for a single selection.
    StepOutcome selected = StepOutcome::ok();
    if (allVisible) {
        if (runs)
            selected = runs->selectRangeInAllVisible(vector, low, high);
    } else if (run) {
        selected = run->runAutoSelection(vector, low, high);
    }
    // The plot is brought up to date before the outcome is told. This also happens after a
    // selection in all visible runs, since this dialog's run may be one of them.
    updateAfterAutoSelection();
    selected.tell();
}

void RunRangeDialog::buildModeCombo()
{
    modeCombo = new QComboBox(this);
    // With the tab present its combo box is the model for this one, and the settings store is not
    // connected here a second time.
    if (QComboBox* settings = settingsModeCombo()) {
        Tools::cloneComboBox(settings, modeCombo);
        return;
    }
    // Without the SETTINGS tab (a tool run on its own) the stored setting is
    // edited directly, under the tab's own key.
    modeCombo->addItems({tr("Top speed to local minimum backward"), tr("Top speed to local minimum forward"),
                         tr("Whole run")});
    modeCombo->setObjectName(QLatin1String(settingsModeName));
    theSettings.connectComboBox(modeCombo);
}

void RunRangeDialog::updateAfterAutoSelection()
{
    if (!run || !plot)
        return;
    const std::pair<double, double> selection = run->getSelection();
    // Without the blocker, setSelection could reach the lambda connected in the constructor, which
    // would send the selection out as if the user had drawn it.
    const QSignalBlocker blocker(plot);
    plot->setSelection(selection.first, selection.second);
}

void RunRangeDialog::invalidRangeError()
{
    Tools::showError(QStringLiteral("Invalid range"));
}
