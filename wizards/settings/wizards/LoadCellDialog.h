#pragma once

#include "lib/Quantity.h"

#include <QDialog>

class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QTimer;
class SpinBoxWithUnit;

// What the two load-cell tools (the gain calculator and the calibration with
// a known mass) share: the live torque line from the current reading, the
// gain a and offset b boxes filled from the dyno settings, OK writing them
// back (only numbers) and Cancel, the green hints. How a and b are found is
// the subclass's.
class LoadCellDialog : public QDialog
{
    Q_OBJECT
public:
    int loadCell = 0;
    double reading = 0.0;
    QTimer* timer = nullptr;
    QLabel* readingLabel = nullptr;
    QDoubleSpinBox* gainA = nullptr;
    QDoubleSpinBox* offsetB = nullptr;

public Q_SLOTS:
    void slot_sampleLoadCell();
    void slot_accept();

protected:
    LoadCellDialog(QWidget* parent, int loadCellIndex, const QString& title);

    QFormLayout* form() const;
    // A green hint line.
    void addTip(const QString& text);
    // The live line "M = a * reading + b = torque".
    void addReadingRow();
    // A box with a unit, its value kept under "<prefix><name>" of the settings by the caller.
    SpinBoxWithUnit* unitBox(Quantity quantity, const QString& objectName, double minimum, double maximum,
                             double start, int decimals);
    // Gain a and offset b, as the dyno settings hold them now.
    void addCoefficientRows();
    // The last hint and OK / Cancel.
    void addButtons(const QString& tip);
    // Samples the load cell every 100 ms while the dialog runs modally.
    void execWithReadings();
};
