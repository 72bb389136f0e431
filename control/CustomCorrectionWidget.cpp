/*
 * Evaluates an editable curve at a live channel's value, for the GUI thread and for others. Edits
 * travel to the readers as published copies of the points; operating points travel back as a
 * pending pair that a timer hands to the tracker. One mutex guards both exchanges, and the return
 * path is used only while the widget is shown.
 */
#include "CustomCorrectionWidget.h"

#include "CharacteristicReader.h"
#include "MySettings.h"
#include "PointVectorEditorAxis.h"
#include "RunChannel.h"

#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

CustomCorrectionWidget::CustomCorrectionWidget(QWidget* parent, const QString& name, RunChannel* channel,
                                               QList<QPointF> points)
    : PointVectorEditor(parent, QStringLiteral("x"), QStringLiteral("y"))
    , defaultPoints(std::move(points))
{
    setObjectName(name);
    {
        const QSignalBlocker blocker(this);
        // The constructor's own points parameter is already moved from here, so the defaults are
        // read from the member.
        slot_setVector(defaultPoints);
    }
    // The signal was blocked and is not connected yet, so the first copy is published by hand;
    // getYValue needs one to read.
    publishPoints();
    connect(this, &PointVectorEditor::signal_vectorChanged, this, &CustomCorrectionWidget::publishPoints);

    PointVectorEditorAxis* x = axes[PointVectorField_x];
    connect(x, &PointVectorEditorAxis::signal_axisSetupChanged, this,
            [this, x] { xSource.setChannel(x->channel, false); });
    x->setChannel(channel);
    xSource.setChannel(channel, false);
    enableTracker();
    xChannelSelectable = true;

    operatingPointTimer = new QTimer(this);
    operatingPointTimer->setInterval(kTrackerRefreshMs);
    connect(operatingPointTimer, &QTimer::timeout, this, &CustomCorrectionWidget::takeUpOperatingPoint);
}

void CustomCorrectionWidget::bindToSettings()
{
    PointVectorEditor::bindToSettings(theSettings);
    publishPoints();
}

void CustomCorrectionWidget::publishPoints()
{
    // A deep copy: the editor changes its own list in place.
    auto copy = std::make_shared<const QList<QPointF>>(points.cbegin(), points.cend());
    // Declared outside the locked block, so that a list losing its last owner is freed after the
    // mutex is released.
    std::shared_ptr<const QList<QPointF>> retired;
    {
        const std::lock_guard<std::mutex> lock(publishedMutex);
        retired = std::move(previous);
        previous = std::move(published);
        published = std::move(copy);
    }
}

double CustomCorrectionWidget::getYValue()
{
    const double x = xSource.getValue();
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    // Holding a reference keeps this copy alive through the lookup, even if edits replace it
    // meanwhile.
    std::shared_ptr<const QList<QPointF>> curve;
    {
        const std::lock_guard<std::mutex> lock(publishedMutex);
        curve = published;
    }
    CharacteristicReader reader;
    reader.init(curve.get());
    const double y = reader.getValue(x);
    if (shown.load(std::memory_order_relaxed)) {
        // The tracker is moved directly only in the widget's own thread. Another thread overwrites
        // the pending pair, so the timer sees just the latest point.
        if (QThread::currentThread() == thread()) {
            setTrackerPositionSI(x, y);
        } else {
            const std::lock_guard<std::mutex> lock(publishedMutex);
            pendingX = x;
            pendingY = y;
            operatingPointPending.store(true, std::memory_order_release);
        }
    }
    return y;
}

void CustomCorrectionWidget::takeUpOperatingPoint()
{
    // The flag is cleared before the pair is read. A point stored in between sets it again and is
    // at worst taken twice, not lost.
    if (!operatingPointPending.exchange(false, std::memory_order_acquire))
        return;
    double x;
    double y;
    {
        const std::lock_guard<std::mutex> lock(publishedMutex);
        x = pendingX;
        y = pendingY;
    }
    setTrackerPositionSI(x, y);
}

void CustomCorrectionWidget::showEvent(QShowEvent* event)
{
    PointVectorEditor::showEvent(event);
    shown.store(true);
    operatingPointTimer->start();
}

void CustomCorrectionWidget::hideEvent(QHideEvent* event)
{
    PointVectorEditor::hideEvent(event);
    shown.store(false);
    operatingPointTimer->stop();
}
