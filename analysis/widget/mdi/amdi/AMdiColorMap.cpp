/*
 * Draws a colour map of the selected runs: samples are sorted into a grid by their bottom and left
 * channel values, and a cell is coloured by the mean of its colour channel values. Changes to
 * channels, bin counts, selection or run data queue a recalculation, in which recalculate fills
 * the grid and stores the three axis ranges. updateRangesAndReplot applies the stored ranges,
 * which is also how Rescale undoes a zoom, and slot_cRangeChanged rebuilds the gradient to suit
 * the colour range. The plot and its parts exist only after init. Mouse input inside the plot area
 * draws a zoom rectangle; elsewhere, or with Shift or Ctrl, it goes to the inherited handlers.
 */
#include "AMdiColorMap.h"

#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ColorScaleGradient.h"
#include "ColorMapTrackingLine.h"
#include "ColorScaleEditor.h"
#include "ComparePlotAxis.h"
#include "DialogAnswerer.h"
#include "Fonts.h"
#include "LoadedRunListField.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RunData.h"
#include "SelectionDialog.h"
#include "VectorChannel.h"
#include "lib/Unit.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <qcustomplot.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Start value for the searches for a minimum and maximum; the NaN below marks a cell without
// samples.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Element names of the three axes in the setup. Older desktops named them in
// the interface language of the moment; those are still read.
const char* const kAxisElements[3] = {"left", "bottom", "color"};

} // namespace

AMdiColorMap::AMdiColorMap(AbstractMdi* desktop)
    : AbstractAMdiWidget(desktop)
{
    // The axes are created here and not in init, so that a stored setup can be read and the
    // channel keys listed before the plot exists.
    leftAxis = new ComparePlotAxis(this);
    bottomAxis = new ComparePlotAxis(this);
    colorAxis = new ComparePlotAxis(this);
    setMinimumSize(AbstractAMdiWidget::leastSize);
}

AMdiColorMap::~AMdiColorMap() = default;

void AMdiColorMap::init(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    runList = runs;
    // Both the list and the selection may be null; the map then simply has no such updates to
    // follow.
    if (runList)
        connect(runList, &QAbstractItemModel::dataChanged, this, &AMdiColorMap::slot_dataChanged);
    runSelection = selection;
    if (runSelection)
        connect(runSelection, &QItemSelectionModel::selectionChanged, this, &AMdiColorMap::slot_selectionChanged);

    QFont base = theFonts.normalFont;
    messageLabel = new QLabel(contentFrame);
    messageLabel->setFont(base);
    messageLabel->setAlignment(Qt::AlignCenter);
    // Wrapped: one line wider than the widget was cut at its side (and held
    // the widget wider than its window).
    messageLabel->setWordWrap(true);
    messageLabel->hide();
    // Stretch 0 here and 1 for the plot: the message takes only the height it needs and the plot
    // gets the rest.
    contentLayout->addWidget(messageLabel, 0);
    plot = new QCustomPlot(contentFrame);
    contentLayout->addWidget(plot, 1);

    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setupFullAxesBox(true);
    colorMap = new QCPColorMap(plot->xAxis, plot->yAxis);
    // Without interpolation a cell keeps one flat colour, so what is seen is the mean of that bin
    // and no blend with its neighbours.
    colorMap->setInterpolate(false);
    // Fully transparent until recalculate makes the cells that hold samples opaque.
    colorMap->data()->fillAlpha(0);
    colorScale = new QCPColorScale(plot);
    plot->plotLayout()->addElement(0, 1, colorScale);
    colorScale->setType(QCPAxis::atRight);
    colorMap->setColorScale(colorScale);
    // A stand-by gradient, in use until a colour channel is set and slot_cRangeChanged replaces
    // it.
    colorMap->setGradient(QCPColorGradient::gpSpectrum);
    // Dragging or zooming the colour scale changes this range as well, so the gradient follows the
    // user's changes and not just the calculated range.
    connect(colorScale->axis(), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &AMdiColorMap::slot_cRangeChanged);
    // The shared margin group keeps the top and bottom of the colour scale level with those of the
    // plot area.
    auto* margins = new QCPMarginGroup(plot);
    plot->axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, margins);
    colorScale->setMarginGroup(QCP::msTop | QCP::msBottom, margins);

    setContextMenuPolicy(Qt::CustomContextMenu);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    // Widget and plot both report to the same slot, each in its own coordinates; the slot tells
    // them apart by the sender.
    connect(this, &QWidget::customContextMenuRequested, this, &AMdiColorMap::slot_showContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &AMdiColorMap::slot_showContextMenu);

    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, colorScale->axis()}) {
        axis->setLabelFont(base);
        axis->setTickLabelFont(base);
        axis->setLabelPadding(2);
        axis->setSubTicks(false);
    }

    // A child of the plot, so that its geometry is in the same pixels as the plot's mouse events
    // and can be turned into axis values directly.
    rubberBand = new QRubberBand(QRubberBand::Rectangle, plot);
    rubberBand->hide();
    trackingLine = new ColorMapTrackingLine(this);
    if (runList)
        connect(runList, &LoadedRunListModel::signal_trackingLineSync, trackingLine,
                &ColorMapTrackingLine::slot_syncTrackingLines);

    connect(plot, &QCustomPlot::mousePress, this, &AMdiColorMap::slot_mousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &AMdiColorMap::slot_mouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &AMdiColorMap::slot_mouseRelease);

    const struct {
        ComparePlotAxis* axis;
        QCPAxis* qcp;
        QString name;
        QString arrow;
    } axes[] = {{leftAxis, plot->yAxis, tr("left"), QStringLiteral("←  ")},
                {bottomAxis, plot->xAxis, tr("bottom"), QStringLiteral("↓  ")},
                {colorAxis, colorScale->axis(), tr("color"), QStringLiteral("→  ")}};
    for (const auto& entry : axes) {
        entry.axis->setAndConnectQcpAxis(entry.qcp);
        // The display name is translated. parseDomElementChild also uses it to find axes in setups
        // that were stored under such a name.
        entry.axis->axisDisplayName = entry.name;
        entry.axis->axisArrow = entry.arrow;
        entry.axis->init(plot);
        connect(entry.axis, &ComparePlotAxis::signal_requestSettingsSave, this, &AMdiColorMap::signal_requestSetupSave);
        connect(entry.axis, &ComparePlotAxis::signal_channelSetupChanged, this, &AMdiColorMap::slot_queueRecalculation);
    }
    // Each axis gets a title that fits its length: a colour map is often small.
    ComparePlotAxis::keepFitted(plot, {leftAxis, bottomAxis, colorAxis});
    slot_updateValueFontSize();
    slot_queueRecalculation();
}

QStringList AMdiColorMap::listChannelKeys()
{
    QStringList keys{leftAxis->getChannelKey(), bottomAxis->getChannelKey(), colorAxis->getChannelKey()};
    // Axes with an empty key are left out, and a channel used on two axes is listed once.
    keys.removeAll(QString());
    keys.removeDuplicates();
    return keys;
}

void AMdiColorMap::parseDomElementChild(const QDomElement* setup)
{
    ComparePlotAxis* axes[3] = {leftAxis, bottomAxis, colorAxis};
    for (int i = 0; i < 3; ++i) {
        QDomElement child = setup->firstChildElement(QString::fromLatin1(kAxisElements[i]));
        // The fixed name comes first and the display name is tried only when that is missing. An
        // axis found under neither name keeps its present configuration.
        if (child.isNull() && !axes[i]->axisDisplayName.isEmpty())
            child = setup->firstChildElement(axes[i]->axisDisplayName);
        if (!child.isNull())
            axes[i]->parseDomElement(&child);
    }
    slot_queueRecalculation();
}

void AMdiColorMap::writeToDomElementChild(QDomElement* setup)
{
    // New elements have to be created by the document they are inserted into, hence the detour
    // through the owner. Only the fixed names are written, so a setup can be read back under
    // another interface language.
    QDomDocument document = setup->ownerDocument();
    const ComparePlotAxis* axes[3] = {leftAxis, bottomAxis, colorAxis};
    for (int i = 0; i < 3; ++i) {
        QDomElement child = document.createElement(QString::fromLatin1(kAxisElements[i]));
        axes[i]->writeToDomElement(&child);
        setup->appendChild(child);
    }
}

// Goes over the samples twice. The first pass finds the extent of the x and y values, since the
// bins cannot be placed without it; the second sorts the samples into the bins and adds up their
// colour values.
void AMdiColorMap::recalculate()
{
    if (!plot)
        return;
    // The bottom axis gives the columns and the left axis the rows. At least one bin is kept on
    // both, because the counts are used as divisors below.
    const int nx = std::clamp<int>(bottomAxis->binCount, 1, ComparePlotAxis::kMaxBinCount);
    const int ny = std::clamp<int>(leftAxis->binCount, 1, ComparePlotAxis::kMaxBinCount);
    QCPColorMapData* data = colorMap->data();
    // Emptied before anything is checked, so that a missing channel or run leaves a blank map and
    // not the previous picture.
    data->clear();
    data->setSize(nx, ny);
    data->fillAlpha(0);
    // Reset first; the loop over the runs marks an axis as found as soon as one selected run has
    // its channel.
    for (ComparePlotAxis* axis : {leftAxis, bottomAxis, colorAxis})
        axis->setColor_placeholder();

    const QList<int> rows = AbstractAMdiWidget::selectedRunRows(runList, runSelection);
    // Collects everything that is missing, one line per item, so that the user sees all the steps
    // at once. The trim below removes the last line break.
    QString message;
    if (!bottomAxis->channelSetup)
        message += tr("Select bottom channel\n");
    if (!leftAxis->channelSetup)
        message += tr("Select left channel\n");
    if (!colorAxis->channelSetup)
        message += tr("Select color channel\n");
    if (rows.isEmpty())
        message += tr("Select a run in the table above\n");
    messageLabel->setText(message.trimmed());
    messageLabel->setVisible(!message.isEmpty());

    if (bottomAxis->channelSetup && leftAxis->channelSetup && colorAxis->channelSetup) {
        // Points into the channels' own lists instead of copying them, so it is meant for use
        // within this call only. The index span already fits x and y, but not yet the colour list.
        struct Source {
            const QList<double>* x;
            const QList<double>* y;
            const QList<double>* c;
            int first;
            int last;
        };
        std::vector<Source> sources;
        double xmin = kInf, xmax = -kInf, ymin = kInf, ymax = -kInf;
        for (int row : rows) {
            RunData* run = runList->runAt(row);
            if (!run)
                continue;
            VectorChannel* bx = run->getChannelByAnalyzeKey(bottomAxis->getChannelKey());
            VectorChannel* ly = run->getChannelByAnalyzeKey(leftAxis->getChannelKey());
            VectorChannel* cc = run->getChannelByAnalyzeKey(colorAxis->getChannelKey());
            if (bx)
                bottomAxis->setColor_found();
            if (ly)
                leftAxis->setColor_found();
            if (cc)
                colorAxis->setColor_found();
            // Without x or y a sample has no place on the map. A missing colour channel is no
            // reason to stop here: the run still widens the axes, but adds nothing to the cells.
            if (!bx || !ly)
                continue;
            const QList<double>& xs = *bx->getTranslatedData();
            const QList<double>& ys = *ly->getTranslatedData();
            // Both indexes are inclusive. With a selection from 10 to 95, 100 x values and 80 y
            // values, samples 10 to 79 are read; an empty list gives a last index of -1 and the
            // loop does not run.
            const auto [first, selectionLast] = run->getSelectionIndexes();
            // Vectors may end before the run's time vector: read only what they hold.
            const int last = std::min<qsizetype>(selectionLast, std::min(xs.size(), ys.size()) - 1);
            for (int s = std::max(first, 0); s <= last; ++s) {
                const double x = xs.at(s);
                const double y = ys.at(s);
                // x and y are tested separately, so a sample that lacks one still counts for the
                // extent of the other. Infinity is let through here and shows up in the finiteness
                // test on the axis range or on the sample.
                if (!std::isnan(x)) {
                    xmin = std::min(xmin, x);
                    xmax = std::max(xmax, x);
                }
                if (!std::isnan(y)) {
                    ymin = std::min(ymin, y);
                    ymax = std::max(ymax, y);
                }
            }
            if (cc)
                sources.push_back({&xs, &ys, cc->getTranslatedData(), std::max(first, 0), last});
        }
        // The channel setup turns the extent of the data into the range of the axis. Without any
        // data it is handed the start values, plus infinity as minimum and minus infinity as
        // maximum.
        const auto [xlo, xhi] = bottomAxis->channelSetup->getRangeFromDataRange(xmin, xmax);
        const auto [ylo, yhi] = leftAxis->channelSetup->getRangeFromDataRange(ymin, ymax);
        const double sx = xhi - xlo;
        const double sy = yhi - ylo;
        // Guards the divisions by sx and sy. If it fails, the cells stay transparent and the
        // ranges of the last successful calculation are kept.
        if (sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy)) {
            // The sizes are converted before the multiplication, so that the product is not formed
            // in int. The cells are stored row by row.
            std::vector<qint64> counts(size_t(nx) * size_t(ny), 0);
            std::vector<double> sums(size_t(nx) * size_t(ny), 0.0);
            for (const Source& source : sources) {
                const QList<double>& xs = *source.x;
                const QList<double>& ys = *source.y;
                const QList<double>& cs = *source.c;
                // The colour list may be shorter than the other two, so the end is limited once
                // more.
                const int last = std::min<qsizetype>(source.last, cs.size() - 1);
                for (int s = source.first; s <= last; ++s) {
                    const double x = xs.at(s);
                    const double y = ys.at(s);
                    const double c = cs.at(s);
                    // The sample is dropped as a whole: a single NaN in the sum would make the
                    // mean of its cell NaN.
                    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(c))
                        continue;
                    const double u = (x - xlo) / sx;
                    const double v = (y - ylo) / sy;
                    // The axis range need not cover all the data. Samples beyond it are left out,
                    // not pushed into the edge cells.
                    if (u < 0 || u > 1 || v < 0 || v > 1)
                        continue;
                    // With 10 bins from 1000 to 6000, a value of 3500 gives u = 0.5 and bin 5. The
                    // upper limit 6000 gives u = 1 and would land in bin 10, so it is brought back
                    // to 9, the last one.
                    const int i = std::min(nx - 1, int(std::floor(nx * u)));
                    const int j = std::min(ny - 1, int(std::floor(ny * v)));
                    // Column 5 of row 2 in a map 10 columns wide is cell 25. The loop that reads
                    // the cells must use the same formula.
                    const size_t cell = size_t(j) * size_t(nx) + size_t(i);
                    ++counts[cell];
                    sums[cell] += c;
                }
            }
            const double wx = sx / nx;
            const double wy = sy / ny;
            // QCustomPlot takes this range from the centre of the first cell to the centre of the
            // last, hence half a cell less at both ends. Ten bins from 1000 to 6000 are 500 wide,
            // so the range is 1250 to 5750 and the outer cell edges meet the axis limits.
            data->setRange(QCPRange(xlo + wx / 2, xhi - wx / 2), QCPRange(ylo + wy / 2, yhi - wy / 2));
            // The colour range follows the cell means and not the single samples, so one outlier
            // in a well-filled cell does not stretch the scale to its own value.
            double cmin = kInf;
            double cmax = -kInf;
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    const size_t cell = size_t(j) * size_t(nx) + size_t(i);
                    if (counts[cell] > 0) {
                        const double mean = sums[cell] / double(counts[cell]);
                        data->setCell(i, j, mean);
                        data->setAlpha(i, j, 255);
                        cmin = std::min(cmin, mean);
                        cmax = std::max(cmax, mean);
                    } else {
                        // NaN keeps an empty cell from being read as a true 0 by getCValue; the
                        // alpha of 0 keeps it from being painted.
                        data->setCell(i, j, kNaN);
                        data->setAlpha(i, j, 0);
                    }
                }
            }
            // Kept in members so that Rescale can return to these ranges without going through the
            // samples again.
            leftRange[0] = ylo;
            leftRange[1] = yhi;
            bottomRange[0] = xlo;
            bottomRange[1] = xhi;
            const auto [clo, chi] = colorAxis->channelSetup->getRangeFromDataRange(cmin, cmax);
            colorRange[0] = clo;
            colorRange[1] = chi;
        }
    }
    // Also reached when nothing was binned, so that the emptied map gets drawn.
    updateRangesAndReplot();
}

void AMdiColorMap::updateRangesAndReplot()
{
    if (!plot)
        return;
    bottomAxis->setConfiguredRange(bottomRange[0], bottomRange[1], false);
    leftAxis->setConfiguredRange(leftRange[0], leftRange[1], false);
    colorAxis->setConfiguredRange(colorRange[0], colorRange[1], false);
    // Called directly because an axis whose range stays the same sends no signal, while the colour
    // channel may be a different one by now.
    slot_cRangeChanged(colorScale->axis()->range());
    // Queued, so that several requests in a row end in a single redraw.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AMdiColorMap::slot_cRangeChanged(const QCPRange& range)
{
    const ChannelSetup* setup = colorAxis ? colorAxis->channelSetup : nullptr;
    // Without a colour channel the gradient in use is left as it is.
    if (!setup || !colorMap)
        return;
    // Built anew from the channel setup for the range now visible, since the setup's colours have
    // to be placed relative to its lower and upper ends.
    QCPColorGradient gradient;
    ColorScaleGradient::apply(&gradient, setup, range.lower, range.upper);
    colorMap->setGradient(gradient);
}

QString AMdiColorMap::getValueLabel(QCPAxis* axis, double value) const
{
    const ChannelSetup* setup = nullptr;
    if (plot && axis == plot->yAxis)
        setup = leftAxis->channelSetup;
    else if (plot && axis == plot->xAxis)
        setup = bottomAxis->channelSetup;
    else if (colorScale && axis == colorScale->axis())
        setup = colorAxis->channelSetup;
    // With a channel on the axis, its setup formats the value. The code below covers axes that
    // have none, and a null axis.
    if (setup)
        return setup->getLabelString(value);
    if (!axis)
        return QString::number(value);
    const QString format = axis->numberFormat();
    // The axis format may hold more than the number format, as in "gb", where just the leading g
    // is wanted. The C locale gives a decimal point whatever the system language.
    return QLocale::c().toString(value, format.isEmpty() ? 'g' : format.at(0).toLatin1(), axis->numberPrecision());
}

double AMdiColorMap::getCValue(double key, double value) const
{
    // Looks up the cell that contains the point: NaN where recalculate found no samples, and 0
    // outside the map.
    return colorMap ? colorMap->data()->data(key, value) : 0.0;
}

// Scales both position axes about their centre and leaves the colour scale alone. A factor of 2
// turns 0 to 100 into 25 to 75; 0.5 turns it into -50 to 150.
void AMdiColorMap::zoom(double factor)
{
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        const QCPRange range = axis->range();
        axis->setRange(range.center(), range.size() / factor, Qt::AlignCenter);
    }
    plot->replot(QCustomPlot::rpRefreshHint);
}

void AMdiColorMap::keyPressEvent(QKeyEvent* event)
{
    if (!plot) {
        AbstractAMdiWidget::keyPressEvent(event);
        return;
    }
    // Moves by a share of the visible range, so a key press shifts the picture by the same
    // distance at any zoom level.
    auto move = [](QCPAxis* axis, double share) { axis->moveRange(axis->range().size() * share); };
    switch (event->key()) {
    // zoom redraws by itself, hence the return; the arrow keys share the redraw at the end.
    case Qt::Key_Plus: zoom(2); return;
    case Qt::Key_Minus: zoom(0.5); return;
    case Qt::Key_Left: move(plot->xAxis, -0.1); move(plot->xAxis2, -0.1); break;
    case Qt::Key_Right: move(plot->xAxis, 0.1); move(plot->xAxis2, 0.1); break;
    case Qt::Key_Up: move(plot->yAxis, 0.1); move(plot->yAxis2, 0.1); break;
    case Qt::Key_Down: move(plot->yAxis, -0.1); move(plot->yAxis2, -0.1); break;
    default: AbstractAMdiWidget::keyPressEvent(event); return;
    }
    plot->replot(QCustomPlot::rpRefreshHint);
}

void AMdiColorMap::rectangleZoom(const QRect& rect)
{
    // Pixel rows count downwards, so the bottom of the rectangle is the lower end of the axis
    // range.
    plot->yAxis->setRange(plot->yAxis->pixelToCoord(rect.bottom()), plot->yAxis->pixelToCoord(rect.top()));
    plot->xAxis->setRange(plot->xAxis->pixelToCoord(rect.left()), plot->xAxis->pixelToCoord(rect.right()));
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Picks the axis whose widget edge is closest: right for colour, bottom, or left. In a widget of
// 400 by 300, the point (380, 150) gives colour, (200, 280) bottom and (50, 100) left. The top
// edge has no axis and plays no part.
ComparePlotAxis* AMdiColorMap::getNearestAxis(const QPoint& point)
{
    const int w = width();
    const int h = height();
    if (w - point.x() < h - point.y() && w - point.x() < point.x())
        return colorAxis;
    if (h - point.y() < point.x())
        return bottomAxis;
    return leftAxis;
}

bool AMdiColorMap::passMouseEventCheck(QMouseEvent* event)
{
    // True means that the event is not for the zoom rectangle: it lies outside the plot area, or
    // Shift or Ctrl is held.
    return !plot->axisRect()->rect().contains(event->position().toPoint())
           || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

void AMdiColorMap::slot_mousePress(QMouseEvent* event)
{
    // Decided at the press and remembered, so that a drag stays with the same handler even when it
    // leaves the plot area or a modifier key is released.
    desktopPress = passMouseEventCheck(event);
    if (desktopPress) {
        mousePressHandler(plot, event);
    } else if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        pressX = p.x();
        pressY = p.y();
        rubberBand->setGeometry(QRect(p, QSize()));
        rubberBand->show();
    }
    // A right click during a drag cancels the rectangle: the release of the left button then finds
    // the band hidden and does not zoom.
    if (event->button() == Qt::RightButton)
        rubberBand->hide();
}

void AMdiColorMap::slot_mouseMove(QMouseEvent* event)
{
    if (desktopPress) {
        mouseMoveHandler(plot, event);
    } else if (event->buttons() & Qt::LeftButton) {
        // Normalized, so that the rectangle can be drawn in any direction from where it began.
        rubberBand->setGeometry(QRect(QPoint(pressX, pressY), event->position().toPoint()).normalized());
    }
}

void AMdiColorMap::slot_mouseRelease(QMouseEvent* event)
{
    if (desktopPress) {
        mouseReleaseHandler(plot, event);
    } else if (event->button() == Qt::LeftButton) {
        const QRect r = rubberBand->geometry();
        // A plain click or a drag along a single line is ignored, since it would shrink an axis
        // range to almost nothing.
        if (rubberBand->isVisible() && r.right() - r.left() > 1 && r.bottom() - r.top() > 1)
            rectangleZoom(r);
    }
    // Cleared even when no zoom took place, so that the next mouse movement is not taken for a
    // continued drag of the widget.
    desktopPress = false;
    rubberBand->hide();
}

void AMdiColorMap::slot_selectionChanged()
{
    if (AbstractAMdiWidget::takeSelectedRunFiles(runList, runSelection, &selectedRunFiles))
        slot_queueRecalculation();
}

void AMdiColorMap::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Changes announced with the background role are skipped. An empty role list means that
    // everything may have changed, and it passes.
    if (!topLeft.isValid() || !bottomRight.isValid() || roles.contains(Qt::BackgroundRole))
        return;
    // True when the changed span includes column 26: columns 20 to 30 qualify, 10 to 25 and 27 to
    // 30 do not.
    if (bottomRight.column() > 25 && topLeft.column() < 27)
        slot_queueRecalculation();
}

void AMdiColorMap::slot_updateValueFontSize()
{
    if (!plot)
        return;
    const int size = theSettings
                         .value(QStringLiteral("UserSetting/spinBox_analyzeGraphValueFontSize"),
                                theFonts.normalFont.pointSize())
                         .toInt();
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, colorScale->axis()}) {
        QFont font = axis->tickLabelFont();
        // The limits also catch an unusable size, such as the -1 of a font set in pixels or the 0
        // of a stored text that is no number; both become 6.
        font.setPointSize(std::clamp(size, 6, 40));
        axis->setTickLabelFont(font);
    }
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AMdiColorMap::slot_showContextMenu(const QPoint& pos)
{
    // The position is relative to the widget that sent the signal, either this one or the plot, so
    // that one has to convert it to screen coordinates.
    QWidget* origin = qobject_cast<QWidget*>(sender());
    if (!origin)
        origin = this;
    const QPoint globalPos = origin->mapToGlobal(pos);
    // A selected widget gets the menu for selected widgets instead of the one for its axes.
    if (selected) {
        selectedContextMenu(globalPos);
        return;
    }
    // Converted back to this widget's coordinates, because getNearestAxis measures against its
    // edges and not those of the plot.
    ComparePlotAxis* axis = getNearestAxis(mapFromGlobal(globalPos));
    const QString arrow = axis->axisArrow;
    auto* menu = new MyMenu(this);
    // An entry that is not offered stays null. The comparisons further down run only with a chosen
    // action that is not null, so they cannot match a missing entry.
    QAction* configure = nullptr;
    QAction* tick = nullptr;
    QAction* bins = nullptr;
    QAction* scale = nullptr;
    QAction* grid = nullptr;
    if (axis->channelSetup)
        configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")),
                                   arrow + tr("Configure channel: ") + axis->channelSetup->getNameWithUnit());
    QAction* choose = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), arrow + tr("Choose channel"));
    if (axis->channelSetup) {
        tick = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), arrow + tr("Set tick count hint"));
        // The colour axis has a scale to edit but no bins or grid; for the two position axes it is
        // the other way round.
        if (axis == colorAxis) {
            scale = menu->addAction(QIcon::fromTheme(QStringLiteral("applications-graphics")),
                                   arrow + tr("Edit color scale"));
        } else {
            bins = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), arrow + tr("Set bin count"));
            grid = menu->addAction(arrow + (axis->gridEnabled ? tr("Hide grid") : tr("Show grid")));
        }
    }
    // Filled for the bottom axis only. For the others it stays empty, so the lookup after the menu
    // finds nothing.
    QHash<QAction*, MainGraphMasterChannel> quick;
    if (axis == bottomAxis) {
        QMenu* sub = menu->addSubMenu(tr("Quick choose channel"));
        sub->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        sub->setFont(menu->font());
        quick = {{sub->addAction(tr("Engine speed")), MainGraphMasterChannel::engineSpeed},
                 {sub->addAction(tr("Road speed")), MainGraphMasterChannel::roadSpeed},
                 {sub->addAction(tr("Time")), MainGraphMasterChannel::time}};
    }
    menu->addSeparator();
    QAction* saveImage = menu->addAction(QIcon::fromTheme(QStringLiteral("image-x-generic")), tr("Save as image"));
    menu->addSeparator();
    QAction* rescale = menu->addAction(QIcon::fromTheme(QStringLiteral("zoom-fit-best")), tr("Rescale"));
    menu->addSeparator();
    addWidgetEntries(menu);

    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    if (!chosen)
        return;
    if (chosen == configure) {
        axis->setupChannel();
    } else if (chosen == choose) {
        SelectionDialog dialog(this, tr("Select Item"));
        dialog.setContent(runList ? runList->listAvailableChannelSetups() : QList<ChannelSetup*>());
        // Cancelling, or accepting without a selected item, leaves the axis with the channel it
        // had.
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted && dialog.getSelectedSetup()) {
            axis->setChannelSetup(dialog.getSelectedSetup());
            slot_queueRecalculation();
        }
    } else if (chosen == tick) {
        axis->showTickCountDialog();
        // The cells stay valid with a new tick count, so applying the stored ranges again is
        // enough. This also ends a zoom.
        updateRangesAndReplot();
    } else if (chosen == bins) {
        axis->setBinCount();
        // A new bin count changes the grid itself, so the samples have to be sorted again.
        slot_queueRecalculation();
    } else if (chosen == scale) {
        ColorScaleEditor editor(this, axis->channelSetup);
    } else if (chosen == grid) {
        axis->toggleGrid();
        plot->replot(QCustomPlot::rpQueuedReplot);
    } else if (quick.contains(chosen)) {
        bottomAxis->setChannelSetup(AnalyzeWidget::getChannelFromQuickSelect(quick.value(chosen)));
        slot_queueRecalculation();
    } else if (chosen == saveImage) {
        // The name passed for the image comes from the first run in the list, whether it is
        // selected or not; an empty list falls back to a fixed name.
        RunData* first = runList && runList->rowCount() > 0 ? runList->runAt(0) : nullptr;
        thePathSaver.saveWidgetAsImage(this, first ? first->getExportFileString() : QStringLiteral("color map"));
    } else if (chosen == rescale) {
        updateRangesAndReplot();
    }
}
