/*
 * Estimates diameter, inertia and equivalent mass of the wheels on one axle from the tyre size.
 * The static model() does the calculation for one wheel, and the accessors call it afresh from the
 * input boxes, so results carry no display rounding. Each input change refreshes the boxes and
 * then emits signal_update for an enclosing dialog.
 */
#include "OneAxleWheelSet.h"

#include "LayoutLine.h"
#include "MySettings.h"
#include "SpinBoxWithUnit.h"
#include "TyreSizeFields.h"
#include "lib/Unit.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <cmath>

// Treats the wheel as four simple bodies and adds their inertias. For 205/55 R16 the diameter is
// 0.4064 + 0.2255 = 0.6319 m and the inertia about 1.15 kg·m².
OneAxleWheelSet::Model OneAxleWheelSet::model(double widthMm, double profile, double rim)
{
    Model m;
    m.diameter = rim * 0.0254 + 2.0 * widthMm * 0.001 * profile * 0.01;
    const double w = widthMm * 0.001;
    const double r = rim * 0.0254 / 2.0;
    const double R = m.diameter / 2.0;
    // Thicknesses grow with the square of the diameter; at 0.6 m they are 3.5, 7 and 10 mm.
    const double s2 = (m.diameter / 0.6) * (m.diameter / 0.6);
    const double t1 = 0.0035 * s2;
    const double t2 = 0.007 * s2;
    const double t3 = 0.01 * s2;
    // A solid disc closing the rim: volume times 7800 kg/m³, with inertia m·r²/2. The hollow
    // bodies below use m·(outer² + inner²)/2 instead.
    const double discMass = M_PI * r * r * t1 * 7800.0;
    const double disc = discMass * r * r / 2.0;
    const double barrelMass = M_PI * (r * r - (r - t1) * (r - t1)) * w * 7800.0;
    const double barrel = barrelMass * (r * r + (r - t1) * (r - t1)) / 2.0;
    // The factor 2 stands for the two side walls, each a flat ring from rim to tread.
    const double wallMass = 2.0 * M_PI * (R * R - r * r) * t2 * 1200.0;
    const double walls = wallMass * (R * R + r * r) / 2.0;
    const double treadMass = M_PI * (R * R - (R - t3) * (R - t3)) * w * 1200.0;
    const double tread = treadMass * (R * R + (R - t3) * (R - t3)) / 2.0;
    m.wheelInertia = disc + barrel + walls + tread;
    return m;
}

OneAxleWheelSet::OneAxleWheelSet(QString group, QString name, bool single)
    : singleWheel(single)
{
    setFrameShape(QFrame::Box);
    const QString prefix = group + QLatin1Char('/') + name + QLatin1Char('/');
    auto* form = new QFormLayout(this);
    const TyreSizeFields size = TyreSizeFields::addToForm(form, this, prefix);
    tireWidth = size.width;
    tireProfile = size.profile;
    rimDiameter = size.rim;
    wheelCount = new QSpinBox(this);
    wheelCount->setObjectName(prefix + QStringLiteral("usedWheelsCount"));
    wheelCount->setRange(0, 100);
    // For a single wheel the count stays at 1: the box is hidden and not bound to the settings, so
    // a stored count can't change it.
    wheelCount->setValue(single ? 1 : 2);
    if (!single)
        form->addRow(tr("Wheels count"), wheelCount);
    else
        wheelCount->hide();
    form->addRow(new LayoutLine(this));
    auto result = [&](Quantity q, int decimals) {
        auto* b = new SpinBoxWithUnit(this, q);
        b->setDecimals(decimals);
        b->setReadOnly(true);
        b->setRangeSI(0, 1e9);
        return b;
    };
    diameterBox = result(Quantity::Distance, 1);
    diameterBox->setUnitFromName(QStringLiteral("mm"));
    massBox = result(Quantity::Mass, 0);
    inertiaBox = result(Quantity::Inertia, 2);
    form->addRow(tr("Wheel diameter"), diameterBox);
    form->addRow(tr("Equivalent mass"), massBox);
    form->addRow(single ? tr("Wheel inertia") : tr("Wheels set inertia"), inertiaBox);

    if (!single)
        theSettings.connectSpinBox(wheelCount);
    for (QDoubleSpinBox* b : {tireWidth, tireProfile, rimDiameter})
        connect(b, &QDoubleSpinBox::valueChanged, this, &OneAxleWheelSet::slot_update);
    connect(wheelCount, &QSpinBox::valueChanged, this, &OneAxleWheelSet::slot_update);
    // Fills the result boxes once, after the stored wheel count is bound.
    slot_update();
}

double OneAxleWheelSet::diameter() const
{
    return model(tireWidth->value(), tireProfile->value(), rimDiameter->value()).diameter;
}

// A count of 0 takes the set out of the totals. In single mode half of the model's inertia is
// used, so the 205/55 R16 wheel gives about 0.58, against 2.31 for a pair.
double OneAxleWheelSet::setInertia() const
{
    const Model m = model(tireWidth->value(), tireProfile->value(), rimDiameter->value());
    const double wheel = singleWheel ? m.wheelInertia / 2.0 : m.wheelInertia;
    return wheelCount->value() * wheel;
}

// The mass that would store the same energy moving at the rim speed, I / R²: the pair above gives
// 2.31 / 0.316², about 23 kg.
double OneAxleWheelSet::equivalentMass() const
{
    const double R = diameter() / 2.0;
    return setInertia() / (R * R);
}

// The signal goes out last, so listeners find this set's own boxes already up to date.
void OneAxleWheelSet::slot_update()
{
    diameterBox->setValueSI(diameter());
    massBox->setValueSI(equivalentMass());
    inertiaBox->setValueSI(setInertia());
    emit signal_update();
}
