#include "KnockEngineNoise.h"

#include <cmath>

namespace KnockEngineNoise {

namespace {
// More bins than any engine has revolutions per minute: a bin width typed
// far too small must not exhaust the board's memory.
constexpr double maxPoints = 1e6;
constexpr double fullScale = 32767.0;
} // namespace

QList<QPointF> characteristic(const QList<double>& levels, const QList<double>& speeds, double binWidth,
                              double tolerance)
{
    if (!(binWidth > 0.0) || !std::isfinite(binWidth))
        return {};
    const qsizetype n = std::min(levels.size(), speeds.size());
    double highest = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::isfinite(speeds.at(i)) && speeds.at(i) > highest)
            highest = speeds.at(i);
    }
    const double count = std::ceil(highest / binWidth) + 1.0;
    if (!(count <= maxPoints))
        return {};
    const int points = int(count);
    QList<double> level(points, 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        const double s = speeds.at(i);
        if (!std::isfinite(s))
            continue;
        const double bin = std::trunc(s / binWidth);
        if (bin < 0.0 || bin >= points)
            continue;
        const int b = int(bin);
        // An infinite level would lift the threshold so that nothing ever knocks.
        if (std::isfinite(levels.at(i)) && levels.at(i) > level.at(b))
            level[b] = levels.at(i);
    }
    for (int i = points - 1; i >= 1; --i) {
        if (level.at(i - 1) > level.at(i))
            level[i] = level.at(i - 1);
    }
    for (int i = points - 2; i >= 0; --i) {
        if (level.at(i) == 0.0)
            level[i] = level.at(i + 1);
    }
    QList<QPointF> result;
    result.reserve(points);
    for (int i = 0; i < points; ++i)
        result.append(QPointF(i * binWidth, level.at(i) * tolerance));
    return result;
}

Proposal propose(const QList<double>& levels, const QList<double>& speeds, double binWidth, double tolerance,
                 const int16_t* audio, qsizetype audioCount)
{
    Proposal proposal;
    const qsizetype n = std::min(levels.size(), speeds.size());
    if (n < 1) {
        proposal.finding = Finding::tooShort;
        return proposal;
    }
    // A clipped recording reads quieter than the engine was: a threshold
    // from it would call the engine's own noise a knock.
    for (qsizetype i = 0; audio && i < audioCount; ++i) {
        if (std::abs(double(audio[i])) / fullScale > clipLimit) {
            proposal.finding = Finding::clipped;
            return proposal;
        }
    }
    // Judged on the samples the binning uses: one whose speed lies a bin
    // below 0 or is no number puts no level into the characteristic.
    bool anySpeed = false;
    bool anyLevel = false;
    double loudest = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s = speeds.at(i);
        if (!std::isfinite(s) || (binWidth > 0.0 && std::trunc(s / binWidth) < 0.0))
            continue;
        anySpeed = true;
        const double l = levels.at(i);
        if (std::isfinite(l)) {
            anyLevel = true;
            loudest = std::max(loudest, l);
        }
    }
    if (!anySpeed)
        proposal.finding = Finding::noEngineSpeed;
    else if (!anyLevel)
        proposal.finding = Finding::noLevel;
    else if (loudest < silentLevel)
        proposal.finding = Finding::silent;
    else if ((proposal.points = characteristic(levels, speeds, binWidth, tolerance)).isEmpty())
        proposal.finding = Finding::unusableBinning;
    else
        proposal.finding = Finding::proposed;
    return proposal;
}

} // namespace KnockEngineNoise
