/*
 * Lists the quantity names in sorted order and translates between row and quantity through two
 * lookup tables in theUnits, one for each direction.
 */
#include "QuantityComboBox.h"

#include "MySettings.h"
#include "Units.h"

#include <QSignalBlocker>

QuantityComboBox::QuantityComboBox(QWidget* parent)
    : QComboBox(parent)
{
    addItems(theUnits.sortedQuantityNames);
    connect(this, &QComboBox::currentIndexChanged, this, &QuantityComboBox::slot_currentIndexChangedSlot);
}

void QuantityComboBox::setQuantity(Quantity quantity)
{
    if (quantity < 0 || quantity >= theUnits.quantityToSortedIndex.size()) {
        setCurrentIndex(-1);
        return;
    }
    setCurrentIndex(theUnits.quantityToSortedIndex.at(quantity));
}

Quantity QuantityComboBox::currentQuantity() const
{
    const int row = currentIndex();
    if (row < 0 || row >= theUnits.sortedIndexToQuantity.size())
        return static_cast<Quantity>(-1);
    return static_cast<Quantity>(theUnits.sortedIndexToQuantity.at(row));
}

void QuantityComboBox::slot_currentIndexChangedSlot(int index)
{
    if (index < 0 || index >= theUnits.sortedIndexToQuantity.size())
        return;
    Q_EMIT signal_quantityChanged(static_cast<Quantity>(theUnits.sortedIndexToQuantity.at(index)));
}

void QuantityComboBox::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        // Listeners stay quiet during the restore, since the signal at the end tells them once.
        const QSignalBlocker blocker(this);
        setQuantity(static_cast<Quantity>(settings.value(key).toInt()));
    }
    connect(this, &QuantityComboBox::signal_quantityChanged, &settings, [this, &settings](Quantity quantity) {
        settings.setValue(settings.bindingKey(this), static_cast<int>(quantity));
    });
    // Sent after the connection above, so the starting quantity is also written to the settings,
    // even when nothing was stored. With no row selected it carries -1, whereas
    // slot_currentIndexChangedSlot sends nothing for that.
    Q_EMIT signal_quantityChanged(currentQuantity());
}
