/*
 * Turns two readings of a load cell, one unloaded and one with a known mass on an arm, into a gain
 * and an offset. Arm and mass feed the torque box, and each reading button copies the current
 * `reading` into its own field and then refreshes the calculate button. That button combines the
 * torque with both stored readings and fills the coefficient boxes. The constructor builds and
 * connects the rows before it starts the dialog, because the slots use the widgets without null
 * checks.
 */
#include "CalibrateLoadCell.h"

#include "MySettings.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

CalibrateLoadCell::CalibrateLoadCell(QWidget* parent, int loadCellIndex)
    : LoadCellDialog(parent, loadCellIndex, tr("Load Cell Calibration"))
{
    QFormLayout* form = this->form();
    const QString prefix = QStringLiteral("calibrateLoadCell/");
    auto* link = new QLabel(QStringLiteral("<a href=\"https://zembo.example/help/load-cell-calibration-tool/\">ONLINE HELP</a>"), this);
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    form->addRow(link);
    addReadingRow();
    addTip(tr("1. Enter arm length on which you will put or hang calibration mass:"));
    armLength = unitBox(Quantity::Distance, prefix + QStringLiteral("armLength"), 0.001, 10, 0.5, 3);
    armLength->setToolTip(tr("Arm length from brake axis to calibration mass apply point"));
    form->addRow(tr("Arm length"), armLength);
    addTip(tr("2. Enter calibration mass value:"));
    calibrationMass = unitBox(Quantity::Mass, prefix + QStringLiteral("calibrationMass"), 0.001,
                              std::numeric_limits<double>::max(), 100, 3);
    calibrationMass->setToolTip(tr("Mass that is placed on arm length distance from brake axis"));
    form->addRow(tr("Calibration mass"), calibrationMass);
    addTip(tr("This is a torque which will be a result of arm and mass value you entered:"));
    calibrationTorque = unitBox(Quantity::Torque, prefix + QStringLiteral("calibrationTorque"), 0.001,
                                std::numeric_limits<double>::max(), 0.001, 4);
    calibrationTorque->setToolTip(tr("Torque on brake axis"));
    form->addRow(tr("Calibration torque"), calibrationTorque);
    addTip(tr("3. Don't place the mass yet. Click \"No load reading\" to save voltage when the mass is not applied."));
    noLoadButton = new QPushButton(QStringLiteral("No load reading ->"), this);
    noLoadButton->setToolTip(QStringLiteral("Press when there is no load placed on load cell"));
    noLoadLabel = new QLabel(QStringLiteral("0"), this);
    form->addRow(noLoadButton, noLoadLabel);
    addTip(tr("4. Place or hang calibration mass on the arm and click \"Load reading\"."));
    loadButton = new QPushButton(tr("Load reading ->"), this);
    loadButton->setToolTip(tr("Press when calibration weight is placed on the arm"));
    loadLabel = new QLabel(QStringLiteral("0"), this);
    form->addRow(loadButton, loadLabel);
    addTip(tr("5. Click \"▼\" to calculate a and b coefficients."));
    calculateButton = new QPushButton(QStringLiteral("▼"), this);
    calculateButton->setToolTip(
        tr("Calculate load cell coefficients. Available when load and no load measurements are made."));
    // Both stored readings start at 0, which counts as not taken, so the button stays off until
    // updateCalculateButton() finds two usable ones.
    calculateButton->setEnabled(false);
    form->addRow(calculateButton);
    addCoefficientRows();
    addButtons(tr("6. Click OK to save the result, or Cancel to reject it."));

    armLength->bindToSettings(theSettings);
    calibrationMass->bindToSettings(theSettings);
    calibrationTorque->bindToSettings(theSettings);
    connect(armLength, &SpinBoxWithUnit::signal_valueChangedSI, this, &CalibrateLoadCell::slot_calculateTorque);
    connect(calibrationMass, &SpinBoxWithUnit::signal_valueChangedSI, this, &CalibrateLoadCell::slot_calculateTorque);
    connect(noLoadButton, &QPushButton::clicked, this, &CalibrateLoadCell::slot_noLoadReading_clicked);
    connect(loadButton, &QPushButton::clicked, this, &CalibrateLoadCell::slot_loadReading_clicked);
    connect(calculateButton, &QPushButton::clicked, this, &CalibrateLoadCell::slot_calculateCoefficients_clicked);
    // Changes made to arm or mass before the connections above reached no slot, so the torque is
    // worked out once here from what the boxes hold now. This also replaces any torque the box
    // held before.
    slot_calculateTorque();
    execWithReadings();
}

void CalibrateLoadCell::slot_calculateTorque()
{
    // Torque is arm times weight: 0.5 m and 100 kg give 0.5 · 100 · 9.80665 = 490.33 Nm. Nothing
    // is connected back from the torque box, so a torque set there directly is the one used until
    // arm or mass changes again.
    calibrationTorque->setValueSI(armLength->getValueSI() * calibrationMass->getValueSI() * kGravity);
}

void CalibrateLoadCell::updateCalculateButton()
{
    // A stale reading (NaN) differs from everything; it must not make a gain.
    calculateButton->setEnabled(std::isfinite(noLoadReading) && std::isfinite(loadReading) && noLoadReading != 0.0
                                && loadReading != 0.0 && noLoadReading != loadReading);
}

void CalibrateLoadCell::slot_noLoadReading_clicked()
{
    // The value is frozen at the click and later changes of `reading` do not touch it. The two
    // readings may be taken in either order and repeated, but the coefficients stay as they are
    // until the calculate button is clicked again.
    noLoadReading = reading;
    noLoadLabel->setText(QString::asprintf("%4.6f", noLoadReading));
    updateCalculateButton();
}

void CalibrateLoadCell::slot_loadReading_clicked()
{
    loadReading = reading;
    loadLabel->setText(QString::asprintf("%4.6f", loadReading));
    updateCalculateButton();
}

void CalibrateLoadCell::slot_calculateCoefficients_clicked()
{
    // The slot is public and can be called without the button. The enabled state stands for two
    // finite, different readings, which the division below needs.
    if (!calculateButton->isEnabled())
        return;
    // The line must give 0 at the unloaded reading and the full torque at the loaded one. With
    // 490.33 Nm and readings 0.5 and 2.5, a = 490.33 / 2 = 245.17 and b = -245.17 · 0.5 = -122.58.
    // A loaded reading below the unloaded one gives a negative a.
    const double a = calibrationTorque->getValueSI() / (loadReading - noLoadReading);
    gainA->setValue(a);
    // Uses the local a and not the value shown in gainA, so any rounding in that box does not
    // reach b.
    offsetB->setValue(-a * noLoadReading);
}

