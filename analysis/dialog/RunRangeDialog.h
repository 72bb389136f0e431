#pragma once

#include "RunData.h"

#include <QDialog>

class LoadedRunListModel;
class QComboBox;
class RangeSelectionPlot;
class SpinBoxWithUnit;

// "Display Range": sets the selection of one run from limits of engine speed,
// road speed or run time, on this run or on every visible run of the list,
// or by drawing it on the run's overview plot (engine and road speed against
// time). The limits are remembered in the settings store (SI). A range drawn
// on the overview is announced by signal_newSelection; a selection made by
// the buttons is only shown there. The automatic selection mode is the
// SETTINGS tab's, mirrored both ways.
class RunRangeDialog : public QDialog
{
    Q_OBJECT
public:
    RunRangeDialog(RunData* run, LoadedRunListModel* runs, QWidget* parent);

    SpinBoxWithUnit* minimum[3] = {};
    SpinBoxWithUnit* maximum[3] = {};
    RangeSelectionPlot* plot = nullptr;
    QComboBox* modeCombo = nullptr;

    // Shows the run's selection on the overview without announcing it as drawn.
    void updateAfterAutoSelection();

public Q_SLOTS:
    void slot_selectEngineSpeed() { select(AutoSelectionVector_engineSpeed, false); }
    void slot_selectDynoSpeed() { select(AutoSelectionVector_roadSpeed, false); }
    void slot_selectRunTime() { select(AutoSelectionVector_timeRange, false); }
    void slot_selectEngineSpeedInAll() { select(AutoSelectionVector_engineSpeed, true); }
    void slot_selectDynoSpeedInAll() { select(AutoSelectionVector_roadSpeed, true); }
    void slot_selectRunTimeInAll() { select(AutoSelectionVector_timeRange, true); }

Q_SIGNALS:
    void signal_newSelection(double rangeStart, double rangeEnd);

private:
    void select(AutoSelectionVector vector, bool allVisible);
    void buildModeCombo();
    static void invalidRangeError();

    RunData* run = nullptr;
    LoadedRunListModel* runs = nullptr;
};
