#pragma once

#include "LoadCellDialog.h"

class QPushButton;

// Finds a load cell's gain a and offset b (torque = a · reading + b) from a
// reading without load and one with a known mass on an arm. Modal inside the
// constructor; writes the settings only on OK.
class CalibrateLoadCell : public LoadCellDialog
{
    Q_OBJECT
public:
    CalibrateLoadCell(QWidget* parent, int loadCellIndex);

    static constexpr double kGravity = 9.80665;

    double noLoadReading = 0.0;
    double loadReading = 0.0;
    SpinBoxWithUnit* armLength = nullptr;
    SpinBoxWithUnit* calibrationMass = nullptr;
    SpinBoxWithUnit* calibrationTorque = nullptr;
    QPushButton* noLoadButton = nullptr;
    QLabel* noLoadLabel = nullptr;
    QPushButton* loadButton = nullptr;
    QLabel* loadLabel = nullptr;
    QPushButton* calculateButton = nullptr;

public Q_SLOTS:
    void slot_calculateTorque();
    void slot_noLoadReading_clicked();
    void slot_loadReading_clicked();
    void slot_calculateCoefficients_clicked();

private:
    void updateCalculateButton();
};
