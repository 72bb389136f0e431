#pragma once

#include <QList>
#include <QString>

#include <limits>

// The inertia J of a rotating body from samples of its law of motion,
// J·α_i = τ_i (α the angular acceleration, τ the torque that causes it), as
// the least-squares line through the origin. A ratio τ_i / α_i per sample
// would let one sample with α near 0 decide the result; in the fit such a
// sample weighs nothing, and its residual (nearly its whole torque) marks it.
// Samples whose residual lies far outside the spread of the others are left
// out and the rest fitted again. The fit is refused, with the reason, when
// too few samples remain, when too many had to be left out, or when the
// residuals scatter so much that the samples do not describe one inertia.
struct InertiaFit
{
    static constexpr int minimumSamples = 3;
    // A residual beyond this many robust standard deviations (1.4826 × the
    // median absolute residual) is an outlier.
    static constexpr double outlierSpread = 6.0;
    // A residual below this share of the RMS torque is never an outlier.
    static constexpr double smallResidual = 0.002;
    // Refused beyond these: the share of samples left out, the residuals'
    // RMS against the torque's RMS, and the inertia's standard error.
    static constexpr double maximumOutlierShare = 0.1;
    static constexpr double maximumRelativeScatter = 0.1;
    static constexpr double maximumRelativeError = 0.02;

    double inertia = std::numeric_limits<double>::quiet_NaN();
    // Over the samples kept: RMS of the residuals (N·m), that against the RMS
    // torque, and the standard error of the inertia (kg·m²).
    double residualRms = std::numeric_limits<double>::quiet_NaN();
    double relativeScatter = std::numeric_limits<double>::quiet_NaN();
    double standardError = std::numeric_limits<double>::quiet_NaN();
    int used = 0;
    int outliers = 0;
    // τ_i − J·α_i for every sample given, outliers included.
    QList<double> residuals;
    // For every sample given: whether the fit used it (false: an outlier).
    QList<bool> kept;
    // Why the fit cannot be offered; empty when it can.
    QString reason;

    bool ok() const { return reason.isEmpty(); }
    // One line for the operator: the samples, the outliers and the scatter.
    QString summary() const;

    // Samples that are not finite must not be given.
    static InertiaFit fit(const QList<double>& alpha, const QList<double>& torque);
};
