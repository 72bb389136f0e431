#pragma once

#include "SpinBoxWithUnit.h"

// A unit spin box whose typed numbers take effect only on Enter (or when the
// focus leaves); until then the background shows the pending entry, yellow
// within the range and red outside it. Ctrl and Alt keys go to the shortcuts,
// except Ctrl+A, which selects the number.
class SafeSpinBox : public SpinBoxWithUnit
{
    Q_OBJECT
public:
    explicit SafeSpinBox(QWidget* parent = nullptr);

    // A number typed but not taken yet (no Enter, the focus still inside).
    bool hasPendingEntry() const;
    // Shows no number while nobody has given one (a field never filled in),
    // until a value is typed, stepped to or set.
    void setUnknown(bool unknown);
    bool isUnknown() const { return unknown; }

public Q_SLOTS:
    void slot_valueChangedIndicator();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QString textFromValue(double value) const override;

private:
    double typedNumber() const;
    bool unknown = false;
};
