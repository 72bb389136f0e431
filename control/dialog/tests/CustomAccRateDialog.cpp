/*
 * Drives the engine acceleration target from a base value multiplied by up to three curves, over
 * engine speed, throttle and manifold pressure. The widgets copy the base value and the ticks into
 * base and enabled; slot_realTimeTick reads those and the curves and stores the product through
 * targetOut. A separate timer shows the factors as text. The ticker may run just while the curves
 * exist, so it starts after they are built and is finished first in the destructor.
 */
#include "CustomAccRateDialog.h"

#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "Channels.h"
#include "CustomCorrectionWidget.h"
#include "MySettings.h"
#include "lib/Unit.h"
#include "PointVectorEditorAxis.h"
#include "SpinBoxWithUnit.h"
#include "TestModeContext.h"
#include "TestTicker.h"
#include "VehicleParamId.h"
#include "BuiltInChannel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const QString prefix = QStringLiteral("customAccRateTest");

} // namespace

// Multiplies the base by each enabled factor and skips those that are NaN or infinite, so a
// missing input cannot spoil the target. A base of 50 with factors 2, 0.6 and 9, the last one
// disabled, gives 60; with none enabled the base comes back unchanged.
double CustomAccRateDialog::target(double base, const bool enabled[3], const double factors[3])
{
    double a = base;
    for (int n = 0; n < slotCount; ++n) {
        if (enabled[n] && std::isfinite(factors[n]))
            a *= factors[n];
    }
    return a;
}

CustomAccRateDialog::CustomAccRateDialog(QWidget* parent)
    : AbstractTestDialog(parent)
{
    // Without a controller thread the ticks write to a member of the dialog, so targetOut is never
    // null.
    targetOut = theBrakeControllerThread ? &theBrakeControllerThread->externalEngineAccTarget : &ownTarget;
    ticker = std::make_unique<TestTicker>(this, [this] { slot_realTimeTick(); });
    // The target is an engine acceleration, so the panel is switched to that mode and channel
    // before the first tick.
    if (BrakeController* panel = TestModeContext::current().getPanel()) {
        panel->setMode(BrakeControllerMode_acceleration);
        panel->setChannel(BrakeControllerChannel_engineSpeed);
    }
    setWindowTitle(tr("Custom Acceleration Rate"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(10, 10, 10, 10);
    form->setSpacing(5);
    form->setLabelAlignment(Qt::AlignRight);

    spinBox_baseValue = new SpinBoxWithUnit(this, Quantity::RotationalAcceleration);
    spinBox_baseValue->setObjectName(prefix + QStringLiteral("/baseValue"));
    spinBox_baseValue->setRangeSI(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    // 500 rpm per second in rad/s²: 500 · 2π / 60.
    spinBox_baseValue->setValueSI(52.35987755982988);
    // Connected before the binding, so that a value restored by it also reaches base.
    connect(spinBox_baseValue, &SpinBoxWithUnit::signal_valueChangedSI, this, [this](double v) { base.store(v); });
    spinBox_baseValue->bindToSettings(theSettings);
    form->addRow(tr("Base value"), spinBox_baseValue);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* column = new QWidget(scroll);
    column->resize(884, 1000);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(0);
    columnLayout->setContentsMargins(0, 0, 0, 0);

    RunChannel* xChannels[slotCount] = {BuiltInChannel::find(ChannelId_engineSpeed),
                                          theChannels.getVehicleParam(VehicleParamId_TPS),
                                          theChannels.getVehicleParam(VehicleParamId_MAP)};
    // Points in SI units. The speeds are 1000, 3000, 4000 and 8000 rpm, with factor 1 at the first
    // two and 2 at the others; the throttle factor goes from 1 when closed to 0 when fully open;
    // the pressure factor is 1 at 1 bar and 2 at 2 bar.
    const QList<QPointF> defaults[slotCount] = {
        {QPointF(104.71975511965977, 1), QPointF(314.1592653589793, 1), QPointF(418.87902047863906, 2),
         QPointF(837.7580409572781, 2)},
        {QPointF(0, 1), QPointF(1, 0)},
        {QPointF(100000, 1), QPointF(200000, 2)}};
    for (int i = 0; i < slotCount; ++i) {
        // Labels count from 1 but object names from 0: "Enable multiplier 1" belongs to
        // "/enableMultiplier0".
        checkBox_multiplier[i] = new QCheckBox(tr("Enable multiplier ") + QString::number(i + 1), this);
        checkBox_multiplier[i]->setObjectName(prefix + QStringLiteral("/enableMultiplier") + QString::number(i));
        lineEdit_preview[i] = new QLineEdit(this);
        lineEdit_preview[i]->setReadOnly(true);
        form->addRow(checkBox_multiplier[i], lineEdit_preview[i]);
        curves[i] = new CustomCorrectionWidget(column, prefix + QStringLiteral("/multiplier") + QString::number(i),
                                               xChannels[i], defaults[i]);
        PointVectorEditorAxis* y = curves[i]->axes[PointVectorField_y];
        // As a fraction, 1 stands for 100 % and leaves the target as it is.
        y->slot_setQuantity(Quantity::Fraction);
        y->slot_setRangeSI(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
        y->slot_setLabel(tr("Multiplier ") + QString::number(i + 1));
        curves[i]->setVisible(false);
        // In place before the box is bound, so a restored tick also enables the factor and shows
        // its curve.
        connect(checkBox_multiplier[i], &QCheckBox::stateChanged, this, [this, i](int state) {
            enabled[i].store(state != Qt::Unchecked);
            curves[i]->setVisible(state != Qt::Unchecked);
        });
        theSettings.connectCheckBox(checkBox_multiplier[i]);
        curves[i]->bindToSettings();
        columnLayout->addWidget(curves[i]);
    }
    scroll->setWidget(column);
    form->addRow(scroll);

    // Started here and not where it was created, because a tick uses the curves of all slots,
    // enabled or not.
    ticker->startTimer();
    previewTimer = new QTimer(this);
    previewTimer->setInterval(100);
    connect(previewTimer, &QTimer::timeout, this, &CustomAccRateDialog::slot_updatePreview);
    previewTimer->start();
    setMinimumWidth(450);
}

CustomAccRateDialog::~CustomAccRateDialog()
{
    // Ends the ticks before the members and child widgets they read are destroyed.
    ticker->finish();
}

void CustomAccRateDialog::slot_realTimeTick()
{
    bool on[slotCount];
    double factors[slotCount];
    for (int n = 0; n < slotCount; ++n) {
        // Each flag is read once per tick, so a box toggled meanwhile takes effect at the next
        // tick.
        on[n] = enabled[n].load();
        factors[n] = curves[n]->getYValue();
    }
    targetOut->store(float(target(base.load(), on, factors)));
}

void CustomAccRateDialog::slot_updatePreview()
{
    // Without a value of its input (no throttle or manifold pressure sensor)
    // a multiplier is left out of the target: it says so rather than "nan %".
    for (int n = 0; n < slotCount; ++n) {
        // Shown for disabled multipliers too, so a curve's effect can be judged before it is
        // enabled. A factor of 1.5 reads "150.0 %", and the finite test is the same as in target.
        const double factor = curves[n]->getYValue();
        lineEdit_preview[n]->setText(std::isfinite(factor) ? QString::asprintf("%.1f %%", factor * 100.0)
                                                           : tr("not applied: its input has no value"));
    }
}
