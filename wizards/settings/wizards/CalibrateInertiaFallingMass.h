#pragma once

#include "InertiaExperimentDialog.h"

class QPushButton;
class SpinBoxWithUnit;

// A roller's inertia from a run in which a known mass on a rope, wound on the
// roller, accelerated it: one estimate per selected sample from rope torque,
// brake torque, loss torque (the loss model) and acceleration, J = (τm − τb −
// T) / α, whatever inertia the run was recorded with; the average can become
// the roller's inertia setting. A selection that gives no plausible positive
// value offers none and says why. Modal inside the constructor.
class CalibrateInertiaFallingMass : public InertiaExperimentDialog
{
    Q_OBJECT
public:
    CalibrateInertiaFallingMass(QWidget* parent, RollerId roller);

    struct Result {
        QList<double> inertia;
        QList<double> omega;
        double average = 0.0;
        bool zeroAcceleration = false;
        bool plausible = false;
        int skipped = 0;
        QString report;
        QString reason; // why nothing is offered, when not plausible
    };
    static constexpr double kGravity = 9.8;
    // Samples with ω ≤ 0 or a non-finite term are skipped and counted.
    static Result compute(const QList<Sample>& samples, const QList<double>& lossModel, double mass, double radius);

    double radius = 0.0;
    double average = 0.0;
    SpinBoxWithUnit* pullingMass = nullptr;
    QLabel* averageLabel = nullptr;
    QPushButton* loadButton = nullptr;

    void recalculateInertia() override;

public Q_SLOTS:
    void slot_pullingMass_valueChanged(double mass);
    void slot_acceptInertia();

private:
    void refuse(const QString& reason) override;
};
