#pragma once

#include "DelayedAnnouncement.h"

#include <QSpinBox>

// Announces an edit once, 300 ms after the last of a burst of changes, with the
// value it holds then; the plain change signal still fires at once.
class DelayedSpinBox : public QSpinBox, public DelayedAnnouncement
{
    Q_OBJECT
public:
    explicit DelayedSpinBox(QWidget* parent = nullptr);

    // Sets without the delayed announcement, and drops one that is pending.
    void setValueWithoutSignal(int value);
    // Shows no number while nobody has given one (a field never filled in),
    // until a value is typed, stepped to or set.
    void setUnknown(bool unknown);
    bool isUnknown() const { return unknown; }

    // Which column or field the owner put this editor in charge of.
    int tag = -1;

public Q_SLOTS:
    void slot_sendDelayedValueChanged();

Q_SIGNALS:
    void signal_delayedValueChanged(int value);

protected:
    QString textFromValue(int value) const override;

private:
    bool unknown = false;
};
