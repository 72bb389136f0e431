#pragma once

#include "Quantity.h"

#include <QComboBox>

class MySettings;

// Picks a physical quantity; rows are the quantity names in picker order.
class QuantityComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit QuantityComboBox(QWidget* parent = nullptr);

    // A value outside the quantities selects no row.
    void setQuantity(Quantity quantity);
    // The invalid quantity -1 while no row is selected.
    Quantity currentQuantity() const;

    // Restores the state stored under "UserSetting/" + object name, then keeps
    // it there; the name is read at every change.
    void bindToSettings(MySettings& settings);

public Q_SLOTS:
    void slot_currentIndexChangedSlot(int index);

Q_SIGNALS:
    void signal_quantityChanged(Quantity quantity);
};
