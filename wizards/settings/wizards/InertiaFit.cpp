/*
 * Fits one inertia to pairs of acceleration and torque and decides whether the result can be
 * offered. The fit alternates between computing the slope from the kept samples and choosing anew
 * which samples to keep, until the choice settles. The scatter figures are then taken over the
 * kept samples, and the first limit they break supplies the reason for refusal.
 */
#include "InertiaFit.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("InertiaFit", text);
}

// Takes its list by value because nth_element reorders it. For {4, 1, 3, 2} the upper middle is 3,
// the largest value before it is 2, and the result is 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    const double upper = *middle;
    const double lower = *std::max_element(values.begin(), middle);
    return 0.5 * (lower + upper);
}

} // namespace

InertiaFit InertiaFit::fit(const QList<double>& alpha, const QList<double>& torque)
{
    InertiaFit f;
    const qsizetype n = std::min(alpha.size(), torque.size());
    QList<bool> kept(n, true);
    double sumTT = 0.0;
    for (qsizetype i = 0; i < n; ++i)
        sumTT += torque.at(i) * torque.at(i);
    // A residual this small against the torque is no outlier, whatever the
    // spread of the others: a nearly exact law of motion (a smooth recording)
    // has too little spread to measure outliers against.
    const double floor = smallResidual * std::sqrt(sumTT / std::max<qsizetype>(n, 1)) + 1e-300;
    f.residuals.resize(n);
    // The number of passes is capped because the choice of samples could otherwise alternate
    // without settling.
    for (int pass = 0; pass < 20; ++pass) {
        double sumAA = 0.0, sumAT = 0.0;
        for (qsizetype i = 0; i < n; ++i) {
            if (!kept.at(i))
                continue;
            sumAA += alpha.at(i) * alpha.at(i);
            sumAT += alpha.at(i) * torque.at(i);
        }
        // Least squares through the origin: α = 1, 2, 3 and τ = 2, 4, 6.3 give 28.9 / 14 = 2.064.
        // If every kept α is 0 there is no slope, and the NaN ends the loop with `kept` unchanged.
        f.inertia = sumAA > 0.0 ? sumAT / sumAA : std::numeric_limits<double>::quiet_NaN();
        QList<double> absolute;
        for (qsizetype i = 0; i < n; ++i) {
            // Residuals are computed for the left-out samples too, so one that fits the new line
            // can come back in the test below.
            f.residuals[i] = torque.at(i) - f.inertia * alpha.at(i);
            if (kept.at(i))
                absolute.append(std::fabs(f.residuals.at(i)));
        }
        if (!std::isfinite(f.inertia))
            break;
        // In the example above the median residual is 0.107, so the limit is 6 · 1.4826 · 0.107 =
        // 0.95 Nm. All three samples stay and the loop ends after one pass.
        const double limit = std::max(outlierSpread * 1.4826 * median(absolute), floor);
        bool changed = false;
        for (qsizetype i = 0; i < n; ++i) {
            const bool keep = std::fabs(f.residuals.at(i)) <= limit;
            changed = changed || keep != kept.at(i);
            kept[i] = keep;
        }
        if (!changed)
            break;
    }
    double sumAA = 0.0, sumRR = 0.0, sumKeptTT = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!kept.at(i)) {
            ++f.outliers;
            continue;
        }
        ++f.used;
        sumAA += alpha.at(i) * alpha.at(i);
        sumRR += f.residuals.at(i) * f.residuals.at(i);
        sumKeptTT += torque.at(i) * torque.at(i);
    }
    if (f.used >= 2) {
        // Divides by one less than the sample count because one parameter was fitted. The example
        // gives an RMS of 0.127 Nm, a relative scatter of 0.028 and a standard error of 0.034.
        f.residualRms = std::sqrt(sumRR / double(f.used - 1));
        f.relativeScatter = sumKeptTT > 0.0 ? f.residualRms / std::sqrt(sumKeptTT / f.used) : 0.0;
        f.standardError = sumAA > 0.0 ? f.residualRms / std::sqrt(sumAA) : std::numeric_limits<double>::quiet_NaN();
    }

    f.kept = kept;
    // The order matters: with fewer than two samples the scatter figures are still NaN, and this
    // count catches that first. The later limits are negated comparisons, so a NaN is refused too.
    // The example passes, as 0.034 is below 0.02 · 2.064 = 0.041.
    if (f.used < minimumSamples)
        f.reason = tr("too few samples to fit (%1; at least %2)").arg(f.used).arg(minimumSamples);
    else if (!(sumAA > 0.0) || !std::isfinite(f.inertia))
        f.reason = tr("the roller's speed did not change in the selected range");
    else if (double(f.outliers) > maximumOutlierShare * double(n))
        f.reason = tr("%1 of %2 samples do not follow one inertia").arg(f.outliers).arg(n);
    else if (!(f.relativeScatter <= maximumRelativeScatter))
        f.reason = tr("the torque does not follow the acceleration: the residuals scatter by %1 % of the torque")
                       .arg(100.0 * f.relativeScatter, 0, 'f', 1);
    else if (!(f.standardError <= maximumRelativeError * std::fabs(f.inertia)))
        f.reason = tr("the inertia is uncertain by %1 kg*m²").arg(f.standardError, 0, 'g', 3);
    return f;
}

QString InertiaFit::summary() const
{
    return tr("fitted over %1 samples (%2 left out as outliers); residuals %3 Nm RMS (%4 % of the torque); "
              "inertia ± %5 kg*m²")
        .arg(used)
        .arg(outliers)
        .arg(residualRms, 0, 'g', 3)
        .arg(100.0 * relativeScatter, 0, 'f', 2)
        .arg(standardError, 0, 'g', 3);
}
