#pragma once

#include "InertiaExperimentDialog.h"
#include "InertiaFit.h"

class QPushButton;

// The inertia a roller carries, from a run in which the absorber braked the
// spinning roller hard: brake torque and losses decelerate the rotating
// masses, J·α = −(τb + T) fitted over the decelerating samples, whatever
// inertias the run was recorded with. Offers the roller's own inertia (total − drivetrain) for the dyno
// settings and the drivetrain inertia (total − roller) for the run's project.
// Modal inside the constructor.
class CalibrateInertiaHardBraking : public InertiaExperimentDialog
{
    Q_OBJECT
public:
    CalibrateInertiaHardBraking(QWidget* parent, RollerId roller);

    struct Result {
        InertiaFit fit;      // of the total over the decelerating samples
        QList<double> omega; // of those samples, for the residuals' plot
        double total = 0.0;
        double roller = 0.0;
        double drivetrain = 0.0;
        int skipped = 0;
        int notDecelerating = 0;
        QString reason; // why nothing is offered; empty when the fit holds and the total is positive
    };
    // Samples that do not decelerate (α ≥ 0), stand (ω ≤ 0) or give no
    // finite torque are left out (and counted); a poor fit or a total that
    // is not positive enables neither button. The dialog also leaves out, and
    // counts in `skipped`, the samples near lost records.
    static Result compute(const QList<Sample>& samples, const QList<double>& lossModel, double drivetrainOld,
                          double rollerOld);

    Result last;
    QLabel* resultLabel = nullptr;
    QLabel* rollerLabel = nullptr;
    QLabel* drivetrainLabel = nullptr;
    QPushButton* rollerButton = nullptr;
    QPushButton* drivetrainButton = nullptr;

    void recalculateInertia() override;

public Q_SLOTS:
    void slot_loadRollerInertia();
    void slot_loadDtInertia();

private:
    void refuse(const QString& reason) override;
};
