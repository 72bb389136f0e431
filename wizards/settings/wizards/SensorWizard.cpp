/*
 * Calculates a temperature sensor's voltage-to-temperature curve and shows it live in the point
 * editor it was given. For an NTC, three temperature and resistance pairs yield the Steinhart-Hart
 * coefficients; a Pt100 uses fixed formulas. Either way the voltages are stepped through, turned
 * into resistances by way of the surrounding resistors and then into temperatures, and the points
 * are reduced before they reach the editor. The flag "ready" holds back these calculations while
 * several boxes are being filled. The editor's original points are kept, so leaving without OK can
 * restore them.
 */
#include "SensorWizard.h"

#include "CharacteristicReductor.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "SafeSpinBox.h"
#include "TemperatureSensorType.h"
#include "lib/Unit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <cmath>

// The values are three pairs of kelvin and ohm, then the pull-up: 233.15 K is -40 °C. A QMap sorts
// by key, so firstKey() depends on the names and not on the order of insertion.
QMap<QString, NTCCharacteristic> SensorWizard::builtInPresets()
{
    QMap<QString, NTCCharacteristic> map;
    map.insert(QStringLiteral("Bosch NTC M12"), {233.15, 45313, 313.15, 1175, 403.15, 89, 2200});
    map.insert(QStringLiteral("KOLVO WT9 temperature sensor"), {233.15, 210514, 298.15, 10000, 398.15, 516, 10000});
    return map;
}

// Solves 1/T = A + B · ln R + C · (ln R)³ for the three pairs. The two slopes from point 1 differ
// only through C, so C comes first, then B, then A. The Bosch preset gives about A = 1.30e-3, B =
// 2.59e-4 and C = 1.71e-7. Two equal resistances cause a division by zero; the infinite or NaN
// coefficients that follow fail the caller's test for positive values.
SensorWizard::Coefficients SensorWizard::steinhartHart(const NTCCharacteristic& n)
{
    const double L1 = std::log(n.R1), L2 = std::log(n.R2), L3 = std::log(n.R3);
    const double Y1 = 1.0 / n.T1, Y2 = 1.0 / n.T2, Y3 = 1.0 / n.T3;
    const double g2 = (Y2 - Y1) / (L2 - L1);
    const double g3 = (Y3 - Y1) / (L3 - L1);
    Coefficients c;
    c.C = (g3 - g2) / (L3 - L2) / (L1 + L2 + L3);
    c.B = g2 - c.C * (L1 * L1 + L1 * L2 + L2 * L2);
    c.A = Y1 - L1 * (c.B + c.C * L1 * L1);
    return c;
}

// The result is in kelvin: with the Bosch coefficients 1175 Ω gives back 313.15 K. A negative
// resistance has no logarithm and yields NaN.
double SensorWizard::temperatureFromResistanceNTC(const Coefficients& c, double ohm)
{
    const double l = std::log(ohm);
    return 1.0 / (c.A + c.B * l + c.C * l * l * l);
}

double SensorWizard::temperatureFromResistancePT100(double ohm)
{
    // Discriminant of the quadratic R = 100 · (1 + a·t + b·t²), with a = 3.9083e-3 and b =
    // -5.775e-7. It turns negative above roughly 761 Ω, where no temperature fits.
    const double d = 1.527480889e-5 + 2.31e-6 * (1.0 - ohm / 100.0);
    if (d < 0)
        return std::nan("");
    // From 100 Ω up the quadratic is solved: 138.5 Ω gives about 100 °C, returned as 373.15 K.
    // Below that a straight line is used, so 80 Ω gives about -52 °C. Both branches meet at 273.15
    // K for 100 Ω.
    if (ohm >= 100.0)
        return (std::sqrt(d) - 0.0039083) / -1.155e-6 + 273.15;
    return (ohm / 100.0 - 1.0) / 0.00385055 + 273.15;
}

QList<QPointF> SensorWizard::rawCharacteristic(bool pt100, const Coefficients& c, double internalUp, double externalUp,
                                               double toGround)
{
    // The two pull-ups act in parallel, and an infinite one drops out of the sum. If both are 2000
    // Ω, the result is 1000 Ω.
    const double up = 1.0 / (1.0 / internalUp + 1.0 / externalUp);
    QList<QPointF> points;
    // Counted steps: the same voltages as adding 0.001 to a running value, without its drift.
    for (int step = 0; step <= 4800; ++step) {
        const double v = 0.1 + step * 0.001;
        // This is the total resistance to ground, from which the next line removes the parallel
        // resistor. With up = 1000 Ω, v = 2.5 V gives 1000 Ω; if toGround is 2000 Ω, the sensor
        // itself has 2000 Ω. A total above toGround makes r negative, which for an NTC becomes NaN
        // and is dropped.
        const double divider = up * v / (5.0 - v);
        const double r = 1.0 / (1.0 / divider - 1.0 / toGround);
        const double t = pt100 ? temperatureFromResistancePT100(r) : temperatureFromResistanceNTC(c, r);
        if (std::isfinite(t) && t < 1273.15)
            points.append(QPointF(v, t));
    }
    return points;
}

SensorWizard::SensorWizard(QWidget* parent, PointVectorEditor* target, double pullUpInside, double toGround)
    : QDialog(parent)
    , internalPullUp(pullUpInside)
    , internalToGround(toGround)
    , editor(target)
{
    setWindowTitle(tr("Temperature Sensor Wizard"));
    // Must be taken here, because loadSensor() further down already writes a calculated curve to
    // the editor.
    backup = editor->vector();
    presets = builtInPresets();
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    sensorType = new QComboBox(this);
    sensorType->addItems({QStringLiteral("NTC"), QStringLiteral("Pt100(385)")});
    sensorType->setObjectName(QStringLiteral("sensorWizard/sensorType"));
    form->addRow(tr("Sensor type"), sensorType);
    ntcGroup = new QFrame(this);
    ntcGroup->setFrameStyle(QFrame::Box | QFrame::Plain);
    ntcGroup->setLineWidth(1);
    auto* grid = new QGridLayout(ntcGroup);
    preset = new QComboBox(ntcGroup);
    // This entry has no data in the map until the boxes have been bound to the settings. The combo
    // box is connected only later, so filling it does not trigger a load.
    preset->addItem(tr("last"));
    preset->addItems(presets.keys());
    grid->addWidget(new QLabel(tr("Preset"), ntcGroup), 0, 0);
    grid->addWidget(preset, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Temperatures"), ntcGroup), 1, 1);
    grid->addWidget(new QLabel(tr("Resistances"), ntcGroup), 1, 2);
    for (int i = 0; i < 3; ++i) {
        temperature[i] = new SafeSpinBox(ntcGroup);
        temperature[i]->slot_setQuantity(Quantity::Temperature);
        temperature[i]->setDecimals(1);
        temperature[i]->setRangeSI(0, 9000);
        temperature[i]->setObjectName(QStringLiteral("sensorWizard/temperature%1").arg(i));
        resistance[i] = new SafeSpinBox(ntcGroup);
        resistance[i]->slot_setQuantity(Quantity::Resistance);
        resistance[i]->setDecimals(1);
        resistance[i]->setRangeSI(0.001, 1e9);
        resistance[i]->setObjectName(QStringLiteral("sensorWizard/resistance%1").arg(i));
        grid->addWidget(temperature[i], 2 + i, 1);
        grid->addWidget(resistance[i], 2 + i, 2);
    }
    labelA = new QLabel(ntcGroup);
    labelB = new QLabel(ntcGroup);
    labelC = new QLabel(ntcGroup);
    grid->addWidget(labelA, 5, 1, 1, 2);
    grid->addWidget(labelB, 6, 1, 1, 2);
    grid->addWidget(labelC, 7, 1, 1, 2);
    form->addRow(ntcGroup);
    status = new QLabel(this);
    Tools::setTextColorWithPalette(status, Qt::red);
    form->addRow(status);
    pullUp = new SafeSpinBox(this);
    pullUp->slot_setQuantity(Quantity::Resistance);
    pullUp->setDecimals(1);
    pullUp->setRangeSI(1, 1e6);
    pullUp->setObjectName(QStringLiteral("sensorWizard/pullupResistance"));
    form->addRow(tr("Pullup resistor value"), pullUp);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SensorWizard::reject);

    for (int i = 0; i < 3; ++i) {
        connect(temperature[i], &SpinBoxWithUnit::signal_valueChangedSI, this,
                &SensorWizard::slot_calculateSteinhartHartCoeficients);
        connect(resistance[i], &SpinBoxWithUnit::signal_valueChangedSI, this,
                &SensorWizard::slot_calculateSteinhartHartCoeficients);
    }
    connect(pullUp, &SpinBoxWithUnit::signal_valueChangedSI, this, &SensorWizard::slot_generateCharacteristic);
    connect(sensorType, &QComboBox::currentIndexChanged, this, &SensorWizard::slot_sensorTypeChanged);
    connect(preset, &QComboBox::currentTextChanged, this, &SensorWizard::loadSensor);

    loadSensor(presets.firstKey());
    // The load above leaves the flag set. It is cleared again because the bindings may change the
    // boxes one at a time, and each change would calculate a curve from a mix of preset and bound
    // values.
    ready = false;
    for (int i = 0; i < 3; ++i) {
        static_cast<SpinBoxWithUnit*>(temperature[i])->bindToSettings(theSettings);
        static_cast<SpinBoxWithUnit*>(resistance[i])->bindToSettings(theSettings);
    }
    theSettings.connectComboBox(sensorType);
    static_cast<SpinBoxWithUnit*>(pullUp)->bindToSettings(theSettings);
    ntcGroup->setVisible(temperatureSensorTypeFromStored(sensorType->currentIndex()) == TemperatureSensorType::ntc);
    // Recorded after the bindings, so choosing this entry later brings back the values the dialog
    // opened with.
    presets.insert(tr("last"), {temperature[0]->getValueSI(), resistance[0]->getValueSI(), temperature[1]->getValueSI(),
                                resistance[1]->getValueSI(), temperature[2]->getValueSI(), resistance[2]->getValueSI(),
                                pullUp->getValueSI()});
    ready = true;
    // One calculation for the complete set of values, replacing those held back during the
    // binding.
    slot_calculateSteinhartHartCoeficients();
    // However the dialog ended without OK, the editor gets its points back.
    if (DialogAnswerer::exec(this) != QDialog::Accepted)
        editor->slot_setVector(backup);
}

void SensorWizard::loadSensor(const QString& name)
{
    // Setting a box can emit a change signal. With the flag cleared, the seven assignments lead to
    // a single calculation at the end and not to several from half-loaded data.
    ready = false;
    const NTCCharacteristic n = presets.value(name);
    temperature[0]->setValueSI(n.T1);
    resistance[0]->setValueSI(n.R1);
    temperature[1]->setValueSI(n.T2);
    resistance[1]->setValueSI(n.R2);
    temperature[2]->setValueSI(n.T3);
    resistance[2]->setValueSI(n.R3);
    pullUp->setValueSI(n.pullUp);
    ready = true;
    slot_calculateSteinhartHartCoeficients();
}

// Runs for a change in any of the three pairs. The curve is requested even when the coefficients
// are unusable, since the next step also has to show the error and disable OK.
void SensorWizard::slot_calculateSteinhartHartCoeficients()
{
    if (!ready)
        return;
    NTCCharacteristic n{temperature[0]->getValueSI(), resistance[0]->getValueSI(), temperature[1]->getValueSI(),
                        resistance[1]->getValueSI(), temperature[2]->getValueSI(), resistance[2]->getValueSI(),
                        pullUp->getValueSI()};
    coefficients = steinhartHart(n);
    labelA->setText(QStringLiteral("A: %1").arg(coefficients.A));
    labelB->setText(QStringLiteral("B: %1").arg(coefficients.B));
    labelC->setText(QStringLiteral("C: %1").arg(coefficients.C));
    // NaN compares false with everything, so this test rejects failed calculations along with zero
    // and negative coefficients.
    coefficientsValid = coefficients.A > 0 && coefficients.B > 0 && coefficients.C > 0;
    slot_generateCharacteristic();
}

// A new pull-up value or sensor type enters here directly, because neither changes the
// Steinhart-Hart coefficients.
void SensorWizard::slot_generateCharacteristic()
{
    if (!ready)
        return;
    const bool pt100 = temperatureSensorTypeFromStored(sensorType->currentIndex()) == TemperatureSensorType::pt100;
    // Pairs that make no NTC give no curve: the input keeps the one it had
    // (not the last preset's, as if it were the entered sensor's), and OK is
    // not offered until they do. A Pt100 needs none of them.
    if (!pt100 && !coefficientsValid) {
        status->setText(tr("Invalid Steinhart-Hart coefficients calculated from entered temperature - resistance pairs"));
        okButton->setEnabled(false);
        editor->slot_setVector(backup);
        return;
    }
    status->clear();
    okButton->setEnabled(true);
    // Yields at most 4801 points, which are reduced before the editor gets them.
    const QList<QPointF> raw =
        rawCharacteristic(pt100, coefficients, internalPullUp, pullUp->getValueSI(), internalToGround);
    editor->slot_setVector(CharacteristicReductor::reduceCharacteristic(raw, 0.2));
}

void SensorWizard::slot_sensorTypeChanged(int index)
{
    ntcGroup->setVisible(temperatureSensorTypeFromStored(index) == TemperatureSensorType::ntc);
    slot_generateCharacteristic();
}

// QDialog would press the default button on Enter, so finishing a number with that key could close
// the dialog. The key is therefore swallowed here; others, Escape included, keep their usual
// effect.
void SensorWizard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

// Restores the points before the dialog closes. The constructor does the same after the modal
// loop, which is harmless because the backup does not change.
void SensorWizard::reject()
{
    editor->slot_setVector(backup);
    QDialog::reject();
}
