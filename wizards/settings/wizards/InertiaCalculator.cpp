/*
 * Works out the mass and inertia of a solid cylinder and collects such inertias into a total for
 * one roller. Values flow one way through signals: material sets density, density and the
 * dimensions set mass, and mass and diameter set the current inertia. The total changes only
 * through its own box or the set, add and subtract buttons, so several cylinders can be combined
 * one after another. Accepting copies the total into the roller's inertia editor, if one was
 * found.
 */
#include "InertiaCalculator.h"

#include "LayoutLine.h"
#include "MySettings.h"
#include "SettingsWizards.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

InertiaCalculator::InertiaCalculator(QWidget* parent, int rollerIndex)
    : QDialog(parent)
    , roller(rollerIndex)
{
    setWindowTitle(tr("Inertia calculator"));
    resize(600, 400);
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(new QLabel(tr("This calculation is for a full cylinder like a flywheel.\nFor empty tubular roller "
                               "calculation,\nfirst add inertia of full cylinder,\nthen subtract inertia of inner "
                               "empty cylinder space."),
                            this));
    // Builds one editor working in SI values. The range is set before the start value, since a
    // spin box clamps a value to the range it has at that moment. A negative `decimals` leaves the
    // precision as it is, and an empty name leaves the object name unset.
    auto box = [&](Quantity q, const QString& name, double lo, double hi, int decimals, double start) {
        auto* b = new SpinBoxWithUnit(this, q);
        if (!name.isEmpty())
            b->setObjectName(QStringLiteral("inertiaCalculator/") + name);
        if (decimals >= 0)
            b->setDecimals(decimals);
        b->setRangeSI(lo, hi);
        b->setValueSI(start);
        return b;
    };
    diameter = box(Quantity::Distance, QStringLiteral("diameter"), 0, 10, 3, 0.3);
    diameter->bindToSettings(theSettings);
    length = box(Quantity::Distance, QStringLiteral("length"), 0, 10, 3, 1);
    length->bindToSettings(theSettings);
    material = new QComboBox(this);
    material->setObjectName(QStringLiteral("inertiaCalculator/material"));
    // The ids must be registered in ascending order from 0: a combo box appends an item whose
    // index lies past its end, and slot_materialChanged() takes the row number as the id.
    registerMaterial(Wood, tr("wood"), 700);
    registerMaterial(Nylon, tr("nylon"), 1150);
    registerMaterial(Aluminium, tr("aluminium"), 2700);
    registerMaterial(Steel, tr("steel"), 7870);
    theSettings.connectComboBox(material);
    density = box(Quantity::Density, QStringLiteral("density"), 1, 22570, -1, 7870);
    density->bindToSettings(theSettings);
    // No upper limit: a limit here would silently cut the mass of a big
    // roller (Ø1 m × 2 m of steel weighs 12.4 t) and so its inertia.
    const double unlimited = std::numeric_limits<double>::infinity();
    mass = box(Quantity::Mass, QStringLiteral("mass"), 0, unlimited, 3, 0);
    partialInertia = box(Quantity::Inertia, QStringLiteral("partialInertia"), 0, unlimited, 3, 0);
    form->addRow(tr("Diameter"), diameter);
    form->addRow(tr("Length"), length);
    form->addRow(tr("Material"), material);
    form->addRow(tr("Density"), density);
    form->addRow(tr("Mass"), mass);
    form->addRow(tr("Current object inertia"), partialInertia);
    form->addRow(new LayoutLine(this));
    auto* set = new QPushButton(tr("Set ="), this);
    auto* add = new QPushButton(tr("Add +"), this);
    auto* subtract = new QPushButton(tr("Subtract -"), this);
    form->addRow(set);
    form->addRow(add);
    form->addRow(subtract);
    form->addRow(new LayoutLine(this));

    connect(diameter, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_calculateMass);
    connect(length, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_calculateMass);
    connect(density, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_calculateMass);
    // Diameter enters the inertia both through the mass and directly. Slots run in the order they
    // were connected, so the mass is already new when this one runs. The direct connection also
    // covers a diameter change that leaves the shown mass the same.
    connect(diameter, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_calculateInertia);
    connect(mass, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_calculateInertia);
    connect(material, &QComboBox::currentIndexChanged, this, &InertiaCalculator::slot_materialChanged);
    // Comes after the connection to slot_materialChanged(), so a change of row here also sets the
    // density. If this row is already current, Qt sends no signal and the density stays as it is.
    material->setCurrentIndex(Steel);

    // May be null, which is why the uses below and in slot_accept() check it. The total then
    // starts at 0 and cannot be accepted until it is raised.
    inertiaSetting = SettingsWizards::editor<SpinBoxWithUnit>(DynoSettingId_inertia, roller, SettingWidgetType_spinBoxWithUnit);
    totalInertia = box(Quantity::Inertia, QString(), 0, unlimited, 4, 0);
    if (inertiaSetting) {
        totalInertia->slot_setUnit(inertiaSetting->getUnit());
        totalInertia->setValueSI(inertiaSetting->getValueSI());
    }
    form->addRow(tr("Total inertia"), totalInertia);
    acceptButton = new QPushButton(tr("Accept new inertia"), this);
    form->addRow(acceptButton);
    refusal = new QLabel(tr("A total inertia of 0 is not offered for the roller."), this);
    Tools::setTextColorWithPalette(refusal, Qt::red);
    form->addRow(refusal);
    connect(totalInertia, &SpinBoxWithUnit::signal_valueChangedSI, this, &InertiaCalculator::slot_totalChanged);
    // The starting total was set before the connection, so the button and the refusal text get
    // their first state from this call.
    slot_totalChanged();
    connect(set, &QPushButton::clicked, this, &InertiaCalculator::slot_set);
    connect(add, &QPushButton::clicked, this, &InertiaCalculator::slot_add);
    connect(subtract, &QPushButton::clicked, this, &InertiaCalculator::slot_subtract);
    connect(acceptButton, &QPushButton::clicked, this, &InertiaCalculator::slot_accept);

    // Most start values were set before the connections existed, so the chain is run once by hand,
    // mass first because the inertia is derived from it.
    slot_calculateMass();
    slot_calculateInertia();
    DialogAnswerer::exec(this);
}

void InertiaCalculator::registerMaterial(MaterialId id, const QString& name, double value)
{
    material->insertItem(id, QStringLiteral("%1 %2 kg/m³").arg(name).arg(value));
    // Grows the list to reach this id, so that densities can be looked up by combo box row.
    if (densities.size() <= id)
        densities.resize(id + 1);
    densities[id] = value;
}

void InertiaCalculator::slot_materialChanged(int id)
{
    // The row is -1 when nothing is selected; the density then stays unchanged.
    if (id >= 0 && id < densities.size())
        density->setValueSI(densities.at(id));
}

void InertiaCalculator::slot_calculateMass()
{
    const double d = diameter->getValueSI();
    // Volume times density: 0.3 m diameter, 1 m length and 7870 kg/m³ give 0.0707 m³ and about
    // 556.3 kg. This overwrites a mass typed by hand as soon as diameter, length or density
    // changes.
    mass->setValueSI(M_PI * d * d / 4.0 * length->getValueSI() * density->getValueSI());
}

void InertiaCalculator::slot_calculateInertia()
{
    const double d = diameter->getValueSI();
    // A solid cylinder about its own axis has m·r²/2, which is m·d²/8. With 556.3 kg and 0.3 m
    // that is about 6.26 kg·m². A mass typed by hand is used here without altering the density.
    partialInertia->setValueSI(mass->getValueSI() * d * d / 8.0);
}

void InertiaCalculator::slot_set()
{
    totalInertia->setValueSI(partialInertia->getValueSI());
}

void InertiaCalculator::slot_add()
{
    totalInertia->setValueSI(totalInertia->getValueSI() + partialInertia->getValueSI());
}

void InertiaCalculator::slot_subtract()
{
    // Held at 0, since a body has no negative inertia. For a steel tube 1 m long, 0.3 m outside
    // and 0.28 m inside, set 6.26, then subtract 4.75 for the bore, leaving about 1.51 kg·m².
    totalInertia->setValueSI(std::max(0.0, totalInertia->getValueSI() - partialInertia->getValueSI()));
}

void InertiaCalculator::slot_totalChanged()
{
    const bool offered = totalInertia->getValueSI() > 0.0;
    acceptButton->setEnabled(offered);
    refusal->setVisible(!offered);
}

void InertiaCalculator::slot_accept()
{
    // Repeats the button's condition because the slot is public. Written as a negated comparison,
    // it turns away NaN as well as 0.
    if (!(totalInertia->getValueSI() > 0.0))
        return;
    if (inertiaSetting)
        inertiaSetting->setValueSI(totalInertia->getValueSI());
    accept();
}
