/*
 * Works out a load cell's theoretical gain from its nominal data and an offset from the current
 * reading. The constructor builds the inputs that fit the board generation, ties them to the
 * settings and then runs the dialog. The two buttons fill the gain and offset boxes inherited from
 * the base dialog, and the offset depends on the gain present at that moment, so the gain comes
 * first.
 */
#include "CalculateLoadCellGain.h"

#include "HwInfo.h"
#include "MySettings.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "lib/Tools.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

#include <cmath>

double CalculateLoadCellGain::gain(int gen, double rangeKg, double arm, double sens, double excitation, double amp)
{
    // Torque at the cell's rated load, in Nm: 500 kg on a 0.5 m arm gives 500 * 9.81 * 0.5 =
    // 2452.5.
    const double fullScale = rangeKg * 9.81 * arm;
    // Generation 1 divides by the amplified signal in mV: 10 V * 2 mV/V * 106 = 2120, so 2452.5 Nm
    // gives about 1.157. Otherwise the divisor is the bare ratio in V/V: 2 mV/V is 0.002, which
    // gives 1226250.
    if (gen == 1)
        return fullScale / (excitation * sens * amp);
    return fullScale / (sens / 1000.0);
}

// A generation other than 1 is treated as 2, so the rest of the class has two cases to tell apart.
CalculateLoadCellGain::CalculateLoadCellGain(QWidget* parent, int loadCellIndex)
    : LoadCellDialog(parent, loadCellIndex, tr("Load Cell Gain Calculator"))
    , generation(theHwInfo.generation == 1 ? 1 : 2)
{
    QFormLayout* form = this->form();
    const QString prefix = QStringLiteral("calculateLoadCellGain/");
    auto plainBox = [&](const QString& name, double lo, double hi, double start, int decimals) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(prefix + name);
        box->setDecimals(decimals);
        box->setRange(lo, hi);
        box->setValue(start);
        return box;
    };
    addTip(tr("This tool allows calculating theoretical load cell gain coefficient."));
    addReadingRow();
    armLength = unitBox(Quantity::Distance, prefix + QStringLiteral("armLength"), 0.001, 10, 0.5, 3);
    armLength->setToolTip(tr("Arm length from brake axis to load cell"));
    form->addRow(tr("Arm length"), armLength);
    loadCellRange = unitBox(Quantity::Mass, prefix + QStringLiteral("loadCellRange"), 0.001, 100000, 500, 3);
    form->addRow(tr("Load cell range"), loadCellRange);
    sensitivity = plainBox(QStringLiteral("loadCellSensitivity"), 0.0001, 1000, 2, 4);
    sensitivity->setSuffix(QStringLiteral("mV/V"));
    sensitivity->setToolTip(tr("Load cell sensitivity\nKOLVO load cells: 2mV/V"));
    form->addRow(tr("Load cell sensitivity"), sensitivity);
    // For generation 2 these two boxes are not created and their pointers stay null, which later
    // code tests before using them.
    if (generation == 1) {
        excitationVoltage = unitBox(Quantity::Voltage, prefix + QStringLiteral("excitationVoltage"), 1, 100, 10, 2);
        excitationVoltage->setToolTip(tr("Voltage used to power the load cell\nKX1: 5V\nPMV1: 10V"));
        form->addRow(tr("Excitation voltage"), excitationVoltage);
        amplifierGain = plainBox(QStringLiteral("amplifierGain"), 0.1, 100000, 106, 1);
        amplifierGain->setToolTip(tr("Amplifier gain\nKX1: 495 or 106\nPMV1: 106"));
        form->addRow(tr("Amplifier gain"), amplifierGain);
    }
    auto* calculate = new QPushButton(tr("Calculate gain"), this);
    auto* zero = new QPushButton(tr("Calibrate zero"), this);
    form->addRow(calculate);
    form->addRow(zero);
    addCoefficientRows();
    addButtons(tr("Click OK to save the result, or Cancel to reject it."));

    armLength->bindToSettings(theSettings);
    loadCellRange->bindToSettings(theSettings);
    theSettings.connectDoubleSpinBox(sensitivity);
    if (excitationVoltage) {
        excitationVoltage->bindToSettings(theSettings);
        theSettings.connectDoubleSpinBox(amplifierGain);
    }
    connect(calculate, &QPushButton::clicked, this, &CalculateLoadCellGain::slot_calculateGain);
    connect(zero, &QPushButton::clicked, this, &CalculateLoadCellGain::slot_calibrateOffset);
    // Comes last because the dialog runs inside this call; the settings and button connections
    // have to be in place by then.
    execWithReadings();
}

void CalculateLoadCellGain::slot_calculateGain()
{
    // The zeros stand in for the missing boxes and do no harm, as gain() does not use these
    // arguments for generation 2.
    gainA->setValue(gain(generation, loadCellRange->getValueSI(), armLength->getValueSI(), sensitivity->value(),
                         excitationVoltage ? excitationVoltage->getValueSI() : 0.0,
                         amplifierGain ? amplifierGain->value() : 0.0));
}

void CalculateLoadCellGain::slot_calibrateOffset()
{
    // A stale reading would make the offset NaN.
    if (!std::isfinite(reading)) {
        Tools::showError(tr("No current load cell reading"));
        return;
    }
    // Chooses b so that a * reading + b is zero for the unloaded cell: a gain of 1000 and a
    // reading of 0.02 give -20. A gain changed later needs the zero calibrated again.
    offsetB->setValue(-gainA->value() * reading);
}

