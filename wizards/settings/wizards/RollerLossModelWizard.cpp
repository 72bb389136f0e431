/*
 * Rewrites a loss polynomial in road speed v as one in the roller's angular speed ω by putting v =
 * ω · r, which gives coefficient k a factor r^k. A change of the input model, the divider or the
 * multiplier recalculates the disabled output editor at once. OK copies that result into the
 * roller's loss model editor in the settings. The constructor returns only after the dialog has
 * ended.
 */
#include "RollerLossModelWizard.h"

#include "DynoSettingsLossModelEditor.h"
#include "LayoutLine.h"
#include "SettingsWizards.h"
#include "lib/DialogAnswerer.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

#include <cmath>

// Works on five coefficients: missing ones are filled with 0 and extra ones are cut off. With r =
// 0.5, div = 2 and mult = 1, the list 10, 4, 2 becomes 5, 1, 0.25, 0, 0. The divisor must not be
// 0, which the divider box ensures with its minimum of 1.
QList<double> RollerLossModelWizard::convert(QList<double> c, double r, int div, double mult)
{
    c.resize(5);
    for (int k = 0; k < 5; ++k)
        c[k] = c.at(k) * std::pow(r, k) * mult / div;
    return c;
}

RollerLossModelWizard::RollerLossModelWizard(QWidget* parent, int rollerIndex)
    : QDialog(parent)
    , roller(rollerIndex)
{
    // Without settings or a diameter the radius stays 0. Then r^0 is still 1 but the higher powers
    // are 0, so only the constant coefficient survives the conversion.
    if (theDynoSettings && theDynoSettings->getSetting(DynoSettingId_rollerDiameter, roller))
        radius = theDynoSettings->getSettingValueDouble(DynoSettingId_rollerDiameter, roller) / 2.0;
    setWindowTitle(tr("Roller Loss Model Wizard"));
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    // A loss model's row (four coefficients and two buttons) is as wide as a
    // small screen: each label goes above its row, and the window is never
    // narrower than its rows (a fixed minimum width let them be squeezed
    // until the buttons' and the labels' words were cut).
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setSizeConstraint(QLayout::SetMinimumSize);
    input = new DynoSettingsLossModelEditor(this);
    divider = new QSpinBox(this);
    divider->setRange(1, 4);
    divider->setValue(1);
    multiplier = new QDoubleSpinBox(this);
    multiplier->setDecimals(3);
    multiplier->setRange(0.001, 1000);
    multiplier->setValue(1);
    output = new DynoSettingsLossModelEditor(this);
    // The result is in terms of angular speed, hence the other variable name; the editor is
    // disabled because its content is calculated.
    output->setVariableLabel(QStringLiteral("ω"));
    output->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(tr("Dyno speed loss model"), input);
    form->addRow(tr("Divider"), divider);
    form->addRow(tr("Multiplier"), multiplier);
    form->addRow(new LayoutLine(this));
    form->addRow(tr("Roller speed loss model"), output);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &RollerLossModelWizard::slot_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(input, &DynoSettingsLossModelEditor::signal_lossModelChanged, this, &RollerLossModelWizard::slot_calculate);
    connect(divider, &QSpinBox::valueChanged, this, &RollerLossModelWizard::slot_calculate);
    connect(multiplier, &QDoubleSpinBox::valueChanged, this, &RollerLossModelWizard::slot_calculate);
    // Fills the output once by hand, so that it matches the starting values before any signal
    // arrives.
    slot_calculate();
    DialogAnswerer::exec(this);
}

void RollerLossModelWizard::slot_calculate()
{
    output->setLossModel(convert(input->lossModel(), radius, divider->value(), multiplier->value()));
}

void RollerLossModelWizard::slot_accept()
{
    // Recalculates first, so what is stored matches the inputs as they stand when OK is pressed.
    // If the roller's editor is not found, the dialog still closes as accepted and nothing is
    // stored.
    slot_calculate();
    if (auto* target = SettingsWizards::editor<DynoSettingsLossModelEditor>(
            DynoSettingId_rollerInternalLossModel, roller, SettingWidgetType_lossModelEditor))
        target->setLossModel(output->lossModel());
    accept();
}
