#include "ComparePlotAxis.h"

#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "ChannelSetupModel.h"
#include "FittingAxisTicker.h"
#include "lib/DialogAnswerer.h"
#include "lib/InputDialogs.h"
#include "lib/Unit.h"

#include <QDomElement>
#include <QFontMetrics>
#include <qcustomplot.h>

#include <cmath>

ComparePlotAxis::ComparePlotAxis(QObject* parent)
    : AbstractPlotAxis(parent)
    , numericTicker(new FittingAxisTicker)
    , clockTicker(new QCPAxisTickerDateTime)
{
    clockTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
}

void ComparePlotAxis::init(QCustomPlot* plot)
{
    dialogParent = plot;
    initAlarmsAndWarnings(plot);
    slot_channelSetupChanged();
}

void ComparePlotAxis::setChannelSetup(ChannelSetup* setup)
{
    if (channelSetup)
        disconnect(channelSetup, nullptr, this, nullptr);
    if (setup) {
        if (qcpAxis)
            qcpAxis->setVisible(true);
        connect(setup, &ChannelSetup::signal_setupChanged, this, &ComparePlotAxis::slot_channelSetupChanged);
        channelSetup = setup;
    } else {
        if (qcpAxis)
            qcpAxis->setVisible(false);
        channelSetup = nullptr;
    }
    updateGridVisibility();
    slot_channelSetupChanged();
    Q_EMIT signal_requestSettingsSave();
}

void ComparePlotAxis::setChannelSetupByKey(const QString& key)
{
    setChannelSetup(theVectorChannelSetupModel.getSetup(key, QString(), static_cast<Quantity>(-1), nullptr));
}

QString ComparePlotAxis::getChannelKey() const
{
    return channelSetup ? channelSetup->key : QString();
}

void ComparePlotAxis::setupChannel()
{
    if (!channelSetup)
        return;
    ChannelSetupDialog dialog(channelSetup, dialogParent, false, true);
    DialogAnswerer::exec(&dialog);
}

void ComparePlotAxis::setConfiguredRange(double min, double max, bool fromZero)
{
    if (!channelSetup || !qcpAxis)
        return;
    const QPair<double, double> range = channelSetup->getRangeFromDataRange(min, max);
    qcpAxis->setRange(fromZero ? 0.0 : range.first, range.second);
}

void ComparePlotAxis::setTickCount(int count)
{
    numericTicker->setTickCount(count);
    clockTicker->setTickCount(count);
}

void ComparePlotAxis::showTickCountDialog()
{
    int count = 0;
    if (!InputDialogs::askInt(dialogParent, tr("Enter tick count hint"), tr("Tick count hint"), numericTicker->tickCount(), 1, 100,
                              &count))
        return;
    setTickCount(count);
    Q_EMIT signal_requestSettingsSave();
}

void ComparePlotAxis::setBinCount()
{
    int count = 0;
    if (!InputDialogs::askInt(dialogParent, tr("Enter bin count"), tr("Bin count"), binCount, 1, kMaxBinCount, &count))
        return;
    binCount = count;
    Q_EMIT signal_requestSettingsSave();
}

void ComparePlotAxis::setGridEnabled(bool enabled)
{
    gridEnabled = enabled;
    updateGridVisibility();
}

void ComparePlotAxis::toggleGrid()
{
    setGridEnabled(!gridEnabled);
    Q_EMIT signal_requestSettingsSave();
}

void ComparePlotAxis::updateGridVisibility()
{
    if (qcpAxis)
        qcpAxis->grid()->setVisible(gridEnabled && channelSetup);
}

void ComparePlotAxis::setColor(const QColor& color)
{
    if (!qcpAxis)
        return;
    const QPen pen(color, 1, Qt::SolidLine);
    qcpAxis->setBasePen(pen);
    qcpAxis->setTickPen(pen);
    QPen gridPen = qcpAxis->grid()->pen();
    gridPen.setColor(color);
    qcpAxis->grid()->setPen(gridPen);
    qcpAxis->grid()->setZeroLinePen(gridPen);
    qcpAxis->setLabelColor(color);
    qcpAxis->setTickLabelColor(color);
}

void ComparePlotAxis::setColor_found()
{
    setColor(foundColor);
}

void ComparePlotAxis::setColor_placeholder()
{
    setColor(Qt::red);
}

void ComparePlotAxis::setDefaultTicker()
{
    if (!channelSetup || !qcpAxis)
        return;
    if (channelSetup->quantity == Quantity::ClockTime) {
        qcpAxis->setTicker(clockTicker);
        return;
    }
    qcpAxis->setTicker(numericTicker);
    const int decimals = channelSetup->decimals;
    if (decimals >= 0) {
        qcpAxis->setNumberFormat(QStringLiteral("f"));
        qcpAxis->setNumberPrecision(decimals);
    } else {
        qcpAxis->setNumberFormat(QStringLiteral("ebc"));
        qcpAxis->setNumberPrecision(-decimals);
    }
}

bool ComparePlotAxis::hasSimpleTicker()
{
    if (!qcpAxis)
        return false;
    const QSharedPointer<QCPAxisTicker> current = qcpAxis->ticker();
    return current == numericTicker || current == fixedTicker;
}

void ComparePlotAxis::fitToRoom()
{
    if (!qcpAxis)
        return;
    if (auto* ticker = dynamic_cast<FittingAxisTicker*>(numericTicker.data()))
        ticker->setRoom(FittingAxisTicker::roomOf(qcpAxis));
    if (!channelSetup || !qcpAxis->axisRect())
        return;
    const int length = qcpAxis->orientation() == Qt::Horizontal ? qcpAxis->axisRect()->width()
                                                                 : qcpAxis->axisRect()->height();
    if (!titleFont)
        titleFont = qcpAxis->labelFont();
    // One line, drawn down to seven tenths of its size where that fits; on
    // two lines (name over unit) otherwise. Two lines beside an upright axis
    // take width from the plot, so the smaller line comes first.
    const QString line = channelSetup->getNameWithUnit();
    QFont font = *titleFont;
    QString title = line;
    const qreal size = font.pointSizeF();
    bool fits = length <= 0 || size <= 0;
    for (qreal scale = 1.0; !fits && scale >= 0.7; scale -= 0.1) {
        font.setPointSizeF(size * scale);
        fits = QFontMetrics(font).horizontalAdvance(line) <= length;
    }
    if (!fits) {
        font = *titleFont;
        title = channelSetup->getNameWithUnitMultiline();
    }
    if (qcpAxis->labelFont() != font)
        qcpAxis->setLabelFont(font);
    if (qcpAxis->label() != title)
        qcpAxis->setLabel(title);
}

void ComparePlotAxis::slot_channelSetupChanged()
{
    QCPItemLine* const lines[] = {alarmHighLine, warningHighLine, warningLowLine, alarmLowLine};
    if (channelSetup && qcpAxis) {
        setDefaultTicker();
        qcpAxis->setLabel(channelSetup->getNameWithUnit());
        qcpAxis->setTickLabelPadding(5);
        foundColor = Qt::black;
        const double limits[] = {channelSetup->alarmHigh, channelSetup->warningHigh, channelSetup->warningLow,
                                 channelSetup->alarmLow};
        for (int i = 0; i < 4; ++i) {
            if (!lines[i])
                continue;
            const bool shown = std::isfinite(limits[i]);
            lines[i]->setVisible(shown);
            if (shown) {
                const double value = channelSetup->unit ? channelSetup->unit->getUnitValue(limits[i]) : limits[i];
                setLinePosition(lines[i], value);
            }
        }
    } else {
        for (QCPItemLine* line : lines) {
            if (line)
                line->setVisible(false);
        }
    }
    Q_EMIT signal_channelSetupChanged();
    if (qcpAxis)
        qcpAxis->parentPlot()->replot();
}

void ComparePlotAxis::writeToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("channelKey"), getChannelKey());
    element->setAttribute(QStringLiteral("tickCount"), numericTicker->tickCount());
    element->setAttribute(QStringLiteral("showGrid"), gridEnabled ? 1 : 0);
    element->setAttribute(QStringLiteral("binCount"), binCount);
}

void ComparePlotAxis::parseDomElement(const QDomElement* element)
{
    setChannelSetupByKey(element->attribute(QStringLiteral("channelKey")));
    // 0 (missing or not a number) leaves the tickers as they are.
    setTickCount(element->attribute(QStringLiteral("tickCount")).toInt());
    setGridEnabled(element->attribute(QStringLiteral("showGrid")).toInt() != 0);
    binCount = qBound(1, element->attribute(QStringLiteral("binCount")).toInt(), kMaxBinCount);
}
