#include "SafeSpinBox.h"

#include "Colors.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

SafeSpinBox::SafeSpinBox(QWidget* parent)
    : SpinBoxWithUnit(parent, Quantity::None)
{
    setKeyboardTracking(false);
    setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    connect(this, &QDoubleSpinBox::valueChanged, this, &SafeSpinBox::slot_valueChangedIndicator);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] { setUnknown(false); });
}

void SafeSpinBox::setUnknown(bool isUnknown)
{
    if (unknown == isUnknown)
        return;
    unknown = isUnknown;
    // Setting the value it has redraws the text without announcing a change.
    const QSignalBlocker blocker(this);
    setValue(value());
}

QString SafeSpinBox::textFromValue(double value) const
{
    return unknown ? QString() : SpinBoxWithUnit::textFromValue(value);
}

double SafeSpinBox::typedNumber() const
{
    bool ok = false;
    const double typed = locale().toDouble(cleanText(), &ok);
    return ok ? typed : 0;
}

bool SafeSpinBox::hasPendingEntry() const
{
    return static_cast<float>(typedNumber()) != static_cast<float>(value());
}

void SafeSpinBox::keyPressEvent(QKeyEvent* event)
{
    // Select-all belongs to the typing (the number, so digits replace it);
    // handed on, no shortcut took it and the key did nothing at all.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier) && !event->matches(QKeySequence::SelectAll)) {
        event->ignore();
        return;
    }
    SpinBoxWithUnit::keyPressEvent(event);

    if (!hasPendingEntry()) {
        setPalette(QPalette());
        return;
    }
    const double typed = typedNumber();
    const QColor shade = typed >= minimum() && typed <= maximum() ? theColors.colorPending : theColors.colorError;
    QPalette pending = palette();
    pending.setColor(QPalette::All, QPalette::Base, shade);
    setPalette(pending);
}

void SafeSpinBox::slot_valueChangedIndicator()
{
    setPalette(QPalette());
}
