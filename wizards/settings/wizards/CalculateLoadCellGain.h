#pragma once

#include "LoadCellDialog.h"


// The theoretical gain a of a load cell from its nominal data, and the offset
// b from a zero reading. Generation 1 boards also ask for the excitation
// voltage and the amplifier gain. Modal inside the constructor.
class CalculateLoadCellGain : public LoadCellDialog
{
    Q_OBJECT
public:
    CalculateLoadCellGain(QWidget* parent, int loadCellIndex);

    // Gain from range (kg), arm (m), sensitivity (mV/V); generation 1 also
    // excitation (V) and amplifier gain.
    static double gain(int generation, double rangeKg, double arm, double sensitivity, double excitation,
                       double amplifierGain);

    SpinBoxWithUnit* armLength = nullptr;
    SpinBoxWithUnit* loadCellRange = nullptr;
    QDoubleSpinBox* sensitivity = nullptr;
    SpinBoxWithUnit* excitationVoltage = nullptr;
    QDoubleSpinBox* amplifierGain = nullptr;

public Q_SLOTS:
    void slot_calculateGain();
    void slot_calibrateOffset();

private:
    int generation = 2;
};
