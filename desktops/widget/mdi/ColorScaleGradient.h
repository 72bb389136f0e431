#pragma once

#include <QColor>
#include <QList>

#include <utility>

class ChannelSetup;
class QCPColorGradient;
struct ColorScaleStep;

// A channel's colour scale as a gradient over a shown range, the same in the
// RUN and ANALYZE X-Y tables and the colour map: the channel's colour steps
// (absolute steps at their values in the display unit, relative ones at their
// place on the scale), or the spectrum when it has none; HSV interpolation.
class ColorScaleGradient
{
public:
    // The gradient positions (0 ... 1 of `lower` ... `upper`) of `steps`;
    // steps that give no finite position (an empty range) are left out.
    static QList<std::pair<double, QColor>> stops(const QList<ColorScaleStep>& steps, const ChannelSetup* setup,
                                                  double lower, double upper);
    // Makes `gradient` the colour scale of `setup` over `lower` ... `upper`.
    static void apply(QCPColorGradient* gradient, const ChannelSetup* setup, double lower, double upper);
};
