#pragma once

#include "InertiaExperimentDialog.h"
#include "InertiaFit.h"

#include <limits>

class QPushButton;
class SpinBoxWithUnit;

// A roller's inertia from a run in which a known mass on a rope, wound on the
// roller, accelerated it: the law of motion (J + M·r²)·α = r·M·g − τb − T
// (rope, brake and loss torque, the loss model) fitted over the selected
// samples, whatever inertia the run was recorded with; the fit can become the
// roller's inertia setting. A selection that gives no plausible positive
// value, or samples that do not follow one inertia, offer none and say why.
// Modal inside the constructor.
class CalibrateInertiaFallingMass : public InertiaExperimentDialog
{
    Q_OBJECT
public:
    CalibrateInertiaFallingMass(QWidget* parent, RollerId roller);

    struct Result {
        InertiaFit fit;      // of J + M·r² over the usable samples
        QList<double> omega; // of the usable samples, for the residuals' plot
        double inertia = std::numeric_limits<double>::quiet_NaN();
        bool plausible = false;
        int skipped = 0;
        QString report;
        QString reason; // why nothing is offered, when not plausible
    };
    // Standard gravity.
    static constexpr double kGravity = 9.80665;
    // Samples with ω ≤ 0 or a non-finite term are skipped and counted.
    static Result compute(const QList<Sample>& samples, const QList<double>& lossModel, double mass, double radius);

    double radius = 0.0;
    double inertia = 0.0; // the last plausible fit, kg·m²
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
