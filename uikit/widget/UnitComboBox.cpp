/*
 * Keeps a combo row and a Unit pointer in step for one quantity. Each route to a new unit, whether
 * a new quantity, a setUnit call or a picked row, stores the pointer and then emits
 * signal_unitChanged; row changes made by the class itself are masked by the updating flag, so one
 * change is announced once.
 */
#include "UnitComboBox.h"

#include "MySettings.h"
#include "Units.h"

#include <QSignalBlocker>

UnitComboBox::UnitComboBox(QWidget* parent)
    : QComboBox(parent)
    , unit(theUnits.unitless)
{
    // Units travel in signals, also queued ones and through signal spies.
    qRegisterMetaType<const Unit*>("const Unit*");
    connect(this, &QComboBox::currentIndexChanged, this, &UnitComboBox::slot_currentIndexChangedSlot);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

UnitComboBox::UnitComboBox(Quantity q, QWidget* parent)
    : UnitComboBox(parent)
{
    slot_setQuantity(q);
}

void UnitComboBox::selectRowOf(const Unit* u)
{
    // A null unit searches for an empty name; without a match the row stays.
    const int row = findText(u ? u->name : QString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0)
        return;
    // Restored, not cleared, because slot_setQuantity calls this with the flag already set.
    const bool wasUpdating = updating;
    updating = true;
    setCurrentIndex(row);
    updating = wasUpdating;
}

void UnitComboBox::slot_setQuantity(Quantity q)
{
    if (q == quantity)
        return;
    // Clearing and filling move the current row, which would otherwise announce units in between.
    updating = true;
    clear();
    quantity = q;
    addItems(theUnits.listUnitNames(q));
    unit = theUnits.getDefaultUnit(q);
    selectRowOf(unit);
    updating = false;
    Q_EMIT signal_unitChanged(unit);
}

void UnitComboBox::setUnit(const QString& name)
{
    if (currentText() == name)
        return;
    unit = theUnits.getUnitByQuantityAndName(quantity, name);
    selectRowOf(unit);
    Q_EMIT signal_unitChanged(unit);
}

void UnitComboBox::setUnit(const Unit* u)
{
    if (u == unit)
        return;
    unit = u;
    selectRowOf(u);
    Q_EMIT signal_unitChanged(u);
}

void UnitComboBox::slot_currentIndexChangedSlot(int)
{
    if (updating)
        return;
    unit = theUnits.getUnitByQuantityAndName(quantity, currentText());
    Q_EMIT signal_unitChanged(unit);
}

void UnitComboBox::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        // Silences setUnit's own signal, since the emit at the end announces the unit anyway.
        const QSignalBlocker blocker(this);
        setUnit(settings.value(key).toString());
    }
    connect(this, &UnitComboBox::currentTextChanged, &settings, &MySettings::setting_variant_ChangedSlot);
    // The owner learns the unit; the store hears only later picks of the operator.
    Q_EMIT signal_unitChanged(getUnit());
}
