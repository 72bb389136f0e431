#pragma once

#include "ChannelId.h"
#include "lib/FrequencyInputIds.h"

#include <QDialog>
#include <QList>

class QLabel;
class RangeSelectionPlot;
class RunData;
class VectorScatterPlot;

// What the two roller-inertia experiments (falling mass, hard braking) show
// and do alike: the loss-model box (a right click calculates another one),
// the time selection over the recorded run, the selected samples without
// those near records lost on the link, and the residuals of the fit. The
// law of motion, the result and what it may be loaded into are the
// subclass's.
class InertiaExperimentDialog : public QDialog
{
    Q_OBJECT
public:
    struct Sample {
        double alpha, omega, brakeTorque, speed;
    };

    RunData* run = nullptr;
    RollerId roller = RollerId::Roller0;
    QList<double> lossModel;
    int first = 0;
    int count = 0;
    QLabel* lossLabel = nullptr;
    RangeSelectionPlot* rangePlot = nullptr;
    VectorScatterPlot* scatter = nullptr;
    QList<double> plotX;
    QList<double> plotY;

    void loadModelToUI(const QList<double>& model);
    virtual void recalculateInertia() = 0;

public Q_SLOTS:
    void slot_newSelection(double start, double end);
    void slot_lossModelCoefs_customContextMenuRequested(const QPoint& pos);

protected:
    InertiaExperimentDialog(QWidget* parent, RollerId roller);

    // A green hint line, the next row of the dialog's layout.
    void addTip(const QString& text);
    // The loss-model box, the selection plot and the scatter (added by the subclass).
    void makeCommonWidgets(const QString& lossText);
    // Asks for the run, loads its loss model and shows `leftChannel` and the
    // roller's acceleration over time for the selection; false without a run.
    bool loadRun(ChannelId leftChannel);
    // The selected samples of the roller, leaving out (and counting in
    // `nearLost`) those near records lost on the link. False, after
    // refuse(), when the run lacks one of the channels.
    bool selectedSamples(QList<Sample>* samples, int* nearLost);
    // What the fitted law of motion leaves unexplained, sample by sample,
    // over the rotational speed: the scatter the fit is judged by.
    void showResiduals(const QList<double>& omega, const QList<double>& residuals);
    // No value is offered, and why.
    virtual void refuse(const QString& reason) = 0;
};
