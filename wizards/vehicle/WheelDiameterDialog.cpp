/*
 * Modal dialog that shows the wheel diameter for a tyre size while it is being edited. The
 * constructor builds the form, computes once, connects the three inputs to slot_update() and then
 * blocks until the dialog closes. The wheel model does the calculation, and the result box holds
 * the value that wheelDiameter() returns.
 */
#include "WheelDiameterDialog.h"

#include "MySettings.h"
#include "OneAxleWheelSet.h"
#include "SpinBoxWithUnit.h"
#include "TyreSizeFields.h"
#include "lib/Unit.h"
#include "lib/DialogAnswerer.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

WheelDiameterDialog::WheelDiameterDialog()
{
    setWindowTitle(tr("Wheel diameter wizard"));
    auto* form = new QFormLayout(this);
    const TyreSizeFields size = TyreSizeFields::addToForm(form, this, QStringLiteral("WheelDiameterWizard/"));
    tireWidth = size.width;
    tireProfile = size.profile;
    rimDiameter = size.rim;
    resultBox = new SpinBoxWithUnit(this, Quantity::Distance);
    resultBox->setObjectName(QStringLiteral("WheelDiameterWizard/wheelDiameter"));
    resultBox->setUnitFromName(QStringLiteral("cm"));
    resultBox->setDecimals(1);
    resultBox->setReadOnly(true);
    resultBox->setRangeSI(0, 100);
    form->addRow(tr("Wheel diameter"), resultBox);
    auto* acceptButton = new QPushButton(tr("Accept"), this);
    form->addRow(acceptButton);
    resultBox->bindToSettings(theSettings);
    // Runs after the binding, so the box ends up with the diameter of the current tyre size.
    slot_update();
    for (QDoubleSpinBox* b : {tireWidth, tireProfile, rimDiameter})
        connect(b, &QDoubleSpinBox::valueChanged, this, &WheelDiameterDialog::slot_update);
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    setResult(DialogAnswerer::exec(this));
}

double WheelDiameterDialog::wheelDiameter() const
{
    return resultBox->getValueSI();
}

void WheelDiameterDialog::slot_update()
{
    // The model and the box both work in metres: 200/40 R17 is 17 · 25.4 + 2 · 80 = 591.8 mm,
    // shown as 59.2 in cm.
    resultBox->setValueSI(OneAxleWheelSet::model(tireWidth->value(), tireProfile->value(), rimDiameter->value()).diameter);
}
