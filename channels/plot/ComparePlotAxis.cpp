/*
 * Binds one plot axis to a channel setup and redraws the axis whenever that setup changes.
 * Binding, the setup's change signal and init all end in slot_channelSetupChanged, which sets
 * ticker, label and limit lines, tells listeners and replots. Title fitting runs apart from that:
 * keepFitted hooks the plot's replot and layout signals and calls fitToRoom, which picks font size
 * and line count for the current axis length. Options changed through the dialogs or the grid
 * toggle ask for a settings save, while the plain setters do not, so loading can use them too.
 */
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

#include <algorithm>
#include <cmath>
#include <memory>

ComparePlotAxis::ComparePlotAxis(QObject* parent)
    : AbstractPlotAxis(parent)
    , numericTicker(new FittingAxisTicker)
    , clockTicker(new QCPAxisTickerDateTime)
{
    clockTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
}

// Expects qcpAxis to be set already, since the numeric ticker is handed the axis here. The limit
// lines are set up before the first refresh, because that refresh places or hides them.
void ComparePlotAxis::init(QCustomPlot* plot)
{
    dialogParent = plot;
    if (auto* ticker = dynamic_cast<FittingAxisTicker*>(numericTicker.data()))
        ticker->setAxis(qcpAxis);
    initAlarmsAndWarnings(plot);
    slot_channelSetupChanged();
}

void ComparePlotAxis::setChannelSetup(ChannelSetup* setup)
{
    // Without this, the former setup would go on refreshing the axis, and binding the same setup
    // twice would refresh it twice per change.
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
    // Needs the new channelSetup in place, and comes before the refresh so that its replot already
    // shows the right grid.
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
    // The dialog's result is not used: the axis refreshes when the setup emits
    // signal_setupChanged.
    ChannelSetupDialog dialog(channelSetup, dialogParent, false, true);
    DialogAnswerer::exec(&dialog);
}

void ComparePlotAxis::setConfiguredRange(double min, double max, bool fromZero)
{
    if (!channelSetup || !qcpAxis)
        return;
    const QPair<double, double> range = channelSetup->getRangeFromDataRange(min, max);
    // Zero replaces only the lower end: if the setup answers 20..80, the axis shows 0..80 with
    // fromZero and 20..80 without.
    qcpAxis->setRange(fromZero ? 0.0 : range.first, range.second);
}

void ComparePlotAxis::setTickCount(int count)
{
    // Both tickers get the hint, so it still holds when a new setup switches the axis between
    // clock time and numbers.
    numericTicker->setTickCount(count);
    clockTicker->setTickCount(count);
}

void ComparePlotAxis::showTickCountDialog()
{
    int count = 0;
    if (!InputDialogs::askInt(dialogParent, tr("Enter tick count hint"), tr("Tick count hint"), numericTicker->tickCount(),
                              1, maxTickCount, &count))
        return;
    // Reached only when the dialog was accepted; a cancelled one leaves the count and the saved
    // settings alone.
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
    // The grid needs both the option and a setup. The option itself is kept while the axis is
    // unbound, so the grid comes back with the next setup.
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
    // Starts from the existing grid pen so that its width and line style survive; the zero line
    // then takes the same pen.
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
    // The sign selects the format: 2 gives fixed notation with two decimals, -3 gives powers of
    // ten with a precision of 3.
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
    // Compares ticker objects, not types, so an axis showing clock time answers false.
    return current == numericTicker || current == fixedTicker;
}

bool ComparePlotAxis::fitToRoom(bool apply)
{
    if (!qcpAxis || !channelSetup || !qcpAxis->axisRect() || !qcpAxis->visible())
        return false;
    const int length = qcpAxis->orientation() == Qt::Horizontal ? qcpAxis->axisRect()->width()
                                                                 : qcpAxis->axisRect()->height();
    // Taken once, before any shrinking. Each later fit starts from this size; starting from the
    // current font would make the title smaller with every call.
    if (!titleFont)
        titleFont = qcpAxis->labelFont();
    // One line, drawn down to seven tenths of its size where that fits; else
    // two lines (name over unit) likewise, and at seven tenths where even
    // they are longer. Two lines beside an upright axis take width from the
    // plot, so the smaller line comes first.
    const QStringList lines[] = {{channelSetup->getNameWithUnit()},
                                 channelSetup->getNameWithUnitMultiline().split(QLatin1Char('\n'))};
    QFont font = *titleFont;
    const qreal size = font.pointSizeF();
    const auto fitting = [&](const QStringList& shown) {
        // Tries full size, then 0.9, 0.8 and 0.7. On an axis 300 pixels long, a title of 400
        // pixels fits at about 280 with the last step, while one of 500 would still need 350 and
        // goes to two lines. After a failure the font stays at the smallest size.
        for (qreal scale = 1.0; scale >= 0.7; scale -= 0.1) {
            font.setPointSizeF(size * scale);
            const QFontMetrics metrics(font);
            if (std::all_of(shown.cbegin(), shown.cend(),
                            [&](const QString& l) { return metrics.horizontalAdvance(l) <= length; }))
                return true;
        }
        return false;
    };
    QStringList shown = lines[0];
    if (length > 0 && size > 0 && !fitting(lines[0])) {
        shown = lines[1];
        // The result is not needed: either a size fitted, or the font is left at seven tenths.
        fitting(lines[1]);
    }
    // With no usable length or point size nothing was measured, so the title keeps its original
    // font on one line.
    if (length <= 0 || size <= 0)
        font = *titleFont;
    const QString title = shown.join(QLatin1Char('\n'));
    // Ticks made for another length than the axis has now are made again.
    const auto* ticker = dynamic_cast<const FittingAxisTicker*>(qcpAxis->ticker().data());
    // An axis without tick labels or with an empty range is left out, so an outdated measured
    // length there does not count as a change.
    const bool ticked = ticker && length > 0 && qcpAxis->tickLabels() && qcpAxis->range().size() > 0;
    // Worked out before anything is applied, so the return value describes the state found on
    // entry even when apply is true.
    const bool changed = qcpAxis->labelFont() != font || qcpAxis->label() != title
                         || (ticked && ticker->lengthMeasured() != length);
    if (apply) {
        if (qcpAxis->labelFont() != font)
            qcpAxis->setLabelFont(font);
        if (qcpAxis->label() != title)
            qcpAxis->setLabel(title);
    }
    return changed;
}

void ComparePlotAxis::keepFitted(QCustomPlot* plot, const QList<ComparePlotAxis*>& axes)
{
    QObject::connect(plot, &QCustomPlot::beforeReplot, plot, [axes] {
        for (ComparePlotAxis* axis : axes)
            axis->fitToRoom(true);
    });
    // The fit and the ticks are made on the layout before. A layout that
    // gives an axis another room (a resize, a title on two lines, a picture
    // of another size for a report) is made again at once, with the titles
    // fitted to it and the ticks made for it, until the room stays; three
    // times at most, so that two fits cannot take turns for ever.
    auto again = std::make_shared<bool>(false);
    // The flag is shared through a pointer because the handler emits afterLayout itself; the
    // nested call sees it set and returns instead of recursing.
    QObject::connect(plot, &QCustomPlot::afterLayout, plot, [plot, axes, again] {
        if (*again)
            return;
        const auto stale = [&axes] {
            return std::any_of(axes.cbegin(), axes.cend(), [](ComparePlotAxis* a) { return a->fitToRoom(false); });
        };
        *again = true;
        for (int pass = 0; pass < 3 && stale(); ++pass) {
            for (ComparePlotAxis* axis : axes)
                axis->fitToRoom(true);
            // What QCustomPlot::updateLayout does, which it keeps to itself.
            for (const auto phase :
                 {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
                plot->plotLayout()->update(phase);
            // Other listeners have only seen the previous geometry and are told of the repeated
            // layout too.
            Q_EMIT plot->afterLayout();
        }
        *again = false;
    });
}

void ComparePlotAxis::slot_channelSetupChanged()
{
    // Same order as limits below, since both are read with one index.
    QCPItemLine* const lines[] = {alarmHighLine, warningHighLine, warningLowLine, alarmLowLine};
    if (channelSetup && qcpAxis) {
        setDefaultTicker();
        // Puts the full title back on one line; where keepFitted is connected, the replot at the
        // end fits it again before drawing.
        qcpAxis->setLabel(channelSetup->getNameWithUnit());
        qcpAxis->setTickLabelPadding(5);
        foundColor = Qt::black;
        const double limits[] = {channelSetup->alarmHigh, channelSetup->warningHigh, channelSetup->warningLow,
                                 channelSetup->alarmLow};
        for (int i = 0; i < 4; ++i) {
            if (!lines[i])
                continue;
            // A limit that is NaN or infinite counts as not set and hides its line.
            const bool shown = std::isfinite(limits[i]);
            lines[i]->setVisible(shown);
            if (shown) {
                // Limits are converted to the setup's unit when it has one, and otherwise used as
                // they are.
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
    // Emitted before the replot, so changes made by directly connected listeners appear in the
    // same drawing.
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
    // 0 (missing or not a number) leaves the tickers as they are; a desktop
    // file is text anyone can edit, and its hint is held to what the
    // operator's editor takes (the ticker tries every count from it down).
    const int ticks = element->attribute(QStringLiteral("tickCount")).toInt();
    if (ticks > 0)
        setTickCount(std::min(ticks, maxTickCount));
    setGridEnabled(element->attribute(QStringLiteral("showGrid")).toInt() != 0);
    // A missing or unreadable bin count reads as 0 and becomes 1; 500 becomes 200.
    binCount = qBound(1, element->attribute(QStringLiteral("binCount")).toInt(), kMaxBinCount);
}
