/*
 * The menu entry swaps the box between the disable value and the last enabled one, judging the
 * current state from the value alone.
 */
#include "DoubleSpinBoxWithDisable.h"

#include "MyMenu.h"

#include <cmath>

DoubleSpinBoxWithDisable::DoubleSpinBoxWithDisable(QWidget* parent)
    : DoubleSpinBoxWithCleanStep(parent)
{
}

// setValue clamps, so the box's range must include the disable value for the box to count as
// disabled.
void DoubleSpinBoxWithDisable::setDisableAndRestoreValue(double disable, double restore)
{
    disableValue = disable;
    restoreValue = restore;
    // Without this, a second call would connect the slot twice and one right click would open two
    // menus.
    disconnect(this, &QWidget::customContextMenuRequested, nullptr, nullptr);
    connect(this, &QWidget::customContextMenuRequested, this, &DoubleSpinBoxWithDisable::slot_contextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
}

bool DoubleSpinBoxWithDisable::isDisabledValue() const
{
    const double current = value();
    return current == disableValue || (std::isnan(current) && std::isnan(disableValue));
}

void DoubleSpinBoxWithDisable::slot_contextMenu(const QPoint& pos)
{
    auto* menu = new MyMenu(this);
    const bool disabled = isDisabledValue();
    QAction* toggle = menu->addAction(disabled ? tr("Enable") : tr("Disable"));
    if (MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator) != toggle)
        return;
    if (disabled) {
        setValue(restoreValue);
    } else {
        // Saved before the marker overwrites it, so Enable can bring it back.
        restoreValue = value();
        setValue(disableValue);
    }
}
