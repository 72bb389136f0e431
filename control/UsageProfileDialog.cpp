/*
 * Turns a histogram of sample counts into three plots of time: a colour map over speed and power,
 * and one curve for each dimension with the other summed up. Counts are divided by the sampling
 * frequency, so 1000 samples at 500 per second appear as 2 s. The histogram is read during
 * construction and the plots hold their own values, so an open dialog does not follow later
 * counts.
 */
#include "UsageProfileDialog.h"

#include "UsageHistogram.h"

#include <QApplication>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace {

constexpr double kDefaultResampleFrequency = 500.0;

void setLogarithmic(QCPAxis* axis)
{
    // The scale type alone leaves the ticks evenly spaced; the logarithmic ticker puts them at
    // powers of the base.
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
}

} // namespace

double UsageProfileDialog::resampleFrequency()
{
    // Finds the box by its object name among the descendants of the top-level windows, so renaming
    // it there would silently lead to the default. The first match decides, and a value of 0 or
    // less also gives the default, which keeps the result usable as a divisor.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = top->findChild<QSpinBox*>(QStringLiteral("spinBox_settings_resampleFrequency")))
            return box->value() > 0 ? double(box->value()) : kDefaultResampleFrequency;
    }
    return kDefaultResampleFrequency;
}

UsageProfileDialog::UsageProfileDialog(const UsageHistogram& histogram, double samplesPerSecond, QWidget* parent)
    : QDialog(parent)
{
    // Guards the divisions below against a rate of zero or less.
    const double frequency = samplesPerSecond > 0.0 ? samplesPerSecond : kDefaultResampleFrequency;
    setWindowTitle(tr("Dyno Usage Profile"));
    resize(600, 400);
    auto* layout = new QVBoxLayout(this);
    const auto interactions = QCP::iRangeDrag | QCP::iRangeZoom;

    auto* mapPlot = new QCustomPlot(this);
    mapPlot->setInteractions(interactions);
    mapPlot->axisRect()->setupFullAxesBox(true);
    mapPlot->xAxis->setLabel(tr("Dyno speed [m/s]"));
    mapPlot->yAxis->setLabel(tr("Wheel power [kW]"));
    auto* map = new QCPColorMap(mapPlot->xAxis, mapPlot->yAxis);
    map->setInterpolate(false);
    // The range set next runs from the first cell centre to the last, so it must change together
    // with the number or width of the bins.
    map->data()->setSize(UsageHistogram::kSpeedBins, UsageHistogram::kPowerBins);
    // The cells' centres: 1..99 m/s, 5..1495 kW.
    map->data()->setRange(QCPRange(1, 99), QCPRange(5, 1495));
    for (int i = 0; i < UsageHistogram::kSpeedBins; ++i)
        for (int j = 0; j < UsageHistogram::kPowerBins; ++j)
            map->data()->setCell(i, j, static_cast<double>(histogram.count(i, j)) / frequency);
    auto* scale = new QCPColorScale(mapPlot);
    mapPlot->plotLayout()->addElement(0, 1, scale);
    scale->setDataScaleType(QCPAxis::stLogarithmic);
    scale->axis()->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    scale->axis()->setLabel(tr("Time [s]"));
    map->setColorScale(scale);
    // Gradient and data range are set after the map is linked to the scale, so the scale takes
    // them over and its colours match the map.
    map->setGradient(QCPColorGradient::gpHot);
    // Needs the filled cells, as it takes the smallest and largest value from them.
    map->rescaleDataRange();
    // The shared margins keep the colour scale as high as the map beside it.
    auto* margins = new QCPMarginGroup(mapPlot);
    mapPlot->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    mapPlot->rescaleAxes();
    layout->addWidget(mapPlot);

    // The time per band of one dimension, summed over the other.
    const auto addBandPlot = [this, layout, interactions](const QVector<double>& centres,
                                                          const QVector<double>& seconds, const QString& label) {
        auto* plot = new QCustomPlot(this);
        plot->setInteractions(interactions);
        plot->addGraph()->setData(centres, seconds);
        plot->xAxis->setLabel(label);
        plot->yAxis->setLabel(QStringLiteral("Time [s]"));
        // Has to precede rescaleAxes: on a logarithmic axis just positive values enter the fit, so
        // bands without time do not spoil the range.
        setLogarithmic(plot->yAxis);
        plot->xAxis->grid()->setVisible(true);
        plot->yAxis->grid()->setVisible(true);
        plot->rescaleAxes();
        layout->addWidget(plot);
    };
    QVector<double> speeds, speedSeconds;
    for (int i = 0; i < UsageHistogram::kSpeedBins; ++i) {
        // Summed as 64-bit integers and converted once, so adding up the cells brings no rounding.
        uint64_t sum = 0;
        for (int j = 0; j < UsageHistogram::kPowerBins; ++j)
            sum += histogram.count(i, j);
        // Centre of a band 2 m/s wide: index 0 gives 1 and index 49 gives 99, in line with the
        // range of the colour map.
        speeds.append(2.0 * i + 1.0);
        speedSeconds.append(static_cast<double>(sum) / frequency);
    }
    addBandPlot(speeds, speedSeconds, tr("Dyno speed [m/s]"));
    QVector<double> powers, powerSeconds;
    for (int j = 0; j < UsageHistogram::kPowerBins; ++j) {
        uint64_t sum = 0;
        for (int i = 0; i < UsageHistogram::kSpeedBins; ++i)
            sum += histogram.count(i, j);
        // Centre of a band 10 kW wide: index 0 gives 5 and index 149 gives 1495.
        powers.append(10.0 * j + 5.0);
        powerSeconds.append(static_cast<double>(sum) / frequency);
    }
    addBandPlot(powers, powerSeconds, tr("Power on wheels [kW]"));
}
