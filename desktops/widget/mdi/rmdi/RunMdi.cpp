/*
 * Runs a RUN desktop on a single-shot timer that slot_tickItems starts again each time it hands
 * control back to the event loop. A cycle refreshes the widgets in list order from
 * refreshPosition, which survives a yield so that the next turn carries on where the last one
 * stopped. registerRunDesktop has to run before widgets are added, since addWidget puts a
 * placeholder where no factory is known. Run events are passed to each widget in turn, and the
 * alarm overlay is brought up to date at each yield. The clock and timer starter are shared by all
 * RUN desktops.
 */
#include "RunMdi.h"

#include "AbstractRMdiWidget.h"
#include "DesktopHooks.h"
#include "FullMdiAlarm.h"
#include "MdiManager.h"
#include "MdiWidgetTypes.h"
#include "RMdiWidgetType.h"
#include "MySettings.h"
#include "RMdiAudioSpectrum.h"
#include "RMdiCamera.h"
#include "RMdiBar.h"
#include "RMdiCommandButton.h"
#include "RMdiGauge.h"
#include "RMdiGaugeEngineSpeed.h"
#include "RMdiGaugeRoadSpeed.h"
#include "RMdiImage.h"
#include "RMdiIndicator.h"
#include "RMdiInputButton.h"
#include "RMdiInputSlider.h"
#include "RMdiInputSpinBox.h"
#include "RMdiNumber.h"
#include "RMdiPlaceholder.h"
#include "RMdiPreviewPlot.h"
#include "RMdiScatterPlot.h"
#include "RMdiTimePlot.h"
#include "RMdiXYTable.h"

#include <QDateTime>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

// A static inside the function is built at first use, so setClock and now work whatever the order
// in which other statics are initialised.
std::function<qint64()>& clockFn()
{
    static std::function<qint64()> fn;
    return fn;
}

std::function<void(RunMdi*, int)>& starterFn()
{
    static std::function<void(RunMdi*, int)> fn;
    return fn;
}

template<class Widget> void registerRunWidget(RMdiWidgetType type)
{
    MdiWidgetTypes::registerFactory(MdiType_run, storedNumber(type),
                                    [](AbstractMdi* desktop) -> AbstractMdiWidget* { return new Widget(desktop); });
}

} // namespace

void RunMdi::registerRunDesktop()
{
    // The desktop factory doubles as the mark that registration has been done, so a repeated call
    // changes nothing.
    if (MdiWidgetTypes::hasDesktopFactory(MdiType_run))
        return;
    MdiWidgetTypes::registerDesktopFactory(MdiType_run, [](MdiManager* m) -> AbstractMdi* { return new RunMdi(m); });
    registerRunWidget<RMdiIndicator>(RMdiWidgetType::indicator);
    registerRunWidget<RMdiNumber>(RMdiWidgetType::number);
    registerRunWidget<RMdiBar>(RMdiWidgetType::bar);
    registerRunWidget<RMdiGauge>(RMdiWidgetType::gauge);
    registerRunWidget<RMdiTimePlot>(RMdiWidgetType::timePlot);
    registerRunWidget<RMdiScatterPlot>(RMdiWidgetType::scatterPlot);
    registerRunWidget<RMdiPreviewPlot>(RMdiWidgetType::previewPlot);
    registerRunWidget<RMdiXYTable>(RMdiWidgetType::xyTable);
    registerRunWidget<RMdiInputButton>(RMdiWidgetType::inputButton);
    registerRunWidget<RMdiInputSpinBox>(RMdiWidgetType::inputSpinBox);
    registerRunWidget<RMdiInputSlider>(RMdiWidgetType::inputSlider);
    registerRunWidget<RMdiCamera>(RMdiWidgetType::camera);
    registerRunWidget<RMdiAudioSpectrum>(RMdiWidgetType::audioSpectrum);
    registerRunWidget<RMdiCommandButton>(RMdiWidgetType::commandButton);
    registerRunWidget<RMdiGaugeEngineSpeed>(RMdiWidgetType::gaugeEngineSpeed);
    registerRunWidget<RMdiGaugeRoadSpeed>(RMdiWidgetType::gaugeRoadSpeed);
    registerRunWidget<RMdiImage>(RMdiWidgetType::image);
}

void RunMdi::setClock(std::function<qint64()> clock)
{
    clockFn() = std::move(clock);
}

void RunMdi::setTimerStarter(std::function<void(RunMdi*, int)> starter)
{
    starterFn() = std::move(starter);
}

qint64 RunMdi::now()
{
    return clockFn() ? clockFn()() : QDateTime::currentMSecsSinceEpoch();
}

RunMdi::RunMdi(MdiManager* manager)
    : AbstractMdi(manager, MdiType_run)
{
    cycleStartTime = now();
    lastYieldTime = cycleStartTime;
    tickTimer = new QTimer(this);
    tickTimer->setSingleShot(true);
    connect(tickTimer, &QTimer::timeout, this, &RunMdi::slot_tickItems);
    repaintTimer = new QTimer(this);
    repaintTimer->setSingleShot(true);
    repaintTimer->setInterval(500);
    connect(repaintTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    // Each scroll step restarts the 500 ms, so the viewport gets one full repaint after scrolling
    // has come to rest, not one per step.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, repaintTimer, qOverload<>(&QTimer::start));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, repaintTimer, qOverload<>(&QTimer::start));
    fullMdiAlarm = new FullMdiAlarm(this);
}

// Returns null for a number outside the known names. A known kind that can't be created becomes a
// placeholder, placed under the same type number.
AbstractMdiWidget* RunMdi::addWidget(int type, const QRect& rect, bool)
{
    if (type < 0 || type >= widgetXmlNames.size())
        return nullptr;
    AbstractMdiWidget* widget = MdiWidgetTypes::create(MdiType_run, type, this);
    if (!widget)
        widget = new RMdiPlaceholder(this, widgetTypeNames.value(type));
    placeWidget(widget, type, rect);
    return widget;
}

bool RunMdi::offersWidgetType(int type) const
{
    if (!MdiWidgetTypes::isBuilt(MdiType_run, type))
        return false;
    if (rMdiWidgetTypeFromStored(type) == RMdiWidgetType::previewPlot && theSettings.value(QStringLiteral("script")).toString() == QLatin1String("vimbastrel1"))
        return false;
    return true;
}

void RunMdi::setName(const QString& newName)
{
    setNameInFolder(newName, theSettings.desktopsDir.absolutePath());
}

void RunMdi::startUpdates()
{
    startTickTimer(1);
}

void RunMdi::stopUpdates()
{
    // The timer is stopped before the data brake goes out, so no tick of it comes between;
    // startUpdates later resumes at the kept refreshPosition.
    tickTimer->stop();
    lastDelay = -1;
    insertDataBrake();
}

void RunMdi::insertDataBrake()
{
    // Looping over a copy keeps the iteration valid if a widget leaves the list during its call.
    // The copy holds plain pointers and doesn't keep a widget alive.
    const QList<AbstractMdiWidget*> list = widgets;
    for (AbstractMdiWidget* w : list)
        static_cast<AbstractRMdiWidget*>(w)->insertDataBrake();
}

void RunMdi::newRunStarted()
{
    const QList<AbstractMdiWidget*> list = widgets;
    for (AbstractMdiWidget* w : list)
        static_cast<AbstractRMdiWidget*>(w)->newRunStarted();
}

void RunMdi::unpause()
{
    const QList<AbstractMdiWidget*> list = widgets;
    for (AbstractMdiWidget* w : list)
        static_cast<AbstractRMdiWidget*>(w)->unpause();
}

void RunMdi::startTickTimer(int delay)
{
    lastDelay = delay;
    if (starterFn())
        starterFn()(this, delay);
    else
        tickTimer->start(delay);
}

// Refreshes widgets until it is time to yield, then starts the timer and returns; every way out of
// the loop starts the timer, or the updates would stop. An empty desktop goes through the same
// steps and just waits out its cycles.
void RunMdi::slot_tickItems()
{
    for (;;) {
        // Cycle times include the waiting between cycles, so this is the real refresh rate: 51
        // cycles over 1020 ms give 50.0.
        if (accumulatedCycleTime > 1000) {
            if (DesktopHooks::instance()->developerMode) {
                const float rate = float(cycleCount) * 1000.0f / float(accumulatedCycleTime);
                rateText.setText(QString::asprintf("%.1f", double(rate)));
                viewport()->update(QRect(0, 0, 100, 50));
            }
            cycleCount = 0;
            accumulatedCycleTime = 0;
        }
        // The list is read afresh at every step: a widget may close itself or
        // lose its channel during its own refresh.
        qint64 t = now();
        if (refreshPosition < quint32(widgets.size())) {
            AbstractMdiWidget* w = widgets.at(int(refreshPosition));
            static_cast<AbstractRMdiWidget*>(w)->refreshTick(t);
            // The time after the refresh decides the yield, so a slow widget
            // is followed by a turn of the event loop at once.
            t = now();
            // A widget that closed itself during its refresh has left the list;
            // the next one now stands in its place.
            if (widgets.indexOf(w) >= 0)
                ++refreshPosition;
        } else {
            // Reached when a turn begins with all widgets done, as after the wait at a cycle's
            // end. The position may run past the list size; closing the cycle sets it back to 0.
            ++refreshPosition;
        }
        int delay;
        // lastYieldTime is when control was last handed back, so time spent in the event loop
        // counts as well. After a pause of over 100 ms there, one widget is refreshed and the loop
        // yields again for 10 ms.
        if (t - lastYieldTime > 100) {
            delay = 10;
        } else if (refreshPosition < quint32(widgets.size())) {
            continue;
        } else {
            // Waits for the rest of a 20 ms cycle: done after 6 ms, the delay is 14. At 19 ms or
            // more the result is 1 or less, so the next cycle starts at once, and the 100 ms test
            // above still forces a yield when cycles keep overrunning.
            delay = int(20 - (t - cycleStartTime));
            if (delay <= 1) {
                accumulatedCycleTime += t - cycleStartTime;
                refreshPosition = 0;
                cycleStartTime = t;
                ++cycleCount;
                continue;
            }
        }
        lastYieldTime = t;
        startTickTimer(delay);
        updateAlarmOverlay();
        return;
    }
}

void RunMdi::updateAlarmOverlay()
{
    DesktopHooks* hooks = DesktopHooks::instance();
    // The settings store is asked only while an alarm is active.
    const bool show = hooks->isAlarmActive()
        && theSettings.value(QStringLiteral("UserSetting/checkBox_settings_fullScreenAlarms"), int(Qt::Checked)).toInt() != 0;
    if (show) {
        // Set at each yield while the alarm lasts, so the overlay follows a resized desktop and
        // stays above widgets raised or added since.
        fullMdiAlarm->setGeometry(rect());
        fullMdiAlarm->show();
        fullMdiAlarm->raise();
        fullMdiAlarm->update();
        overlayShown = true;
        return;
    }
    if (overlayShown) {
        fullMdiAlarm->hide();
        overlayShown = false;
    }
}

void RunMdi::paintEvent(QPaintEvent* event)
{
    // The base class paints first, then the background goes over it and the rate text on top;
    // another order would cover the text.
    QMdiArea::paintEvent(event);
    QPainter painter(viewport());
    paintBackground(&painter, event->region());
    if (DesktopHooks::instance()->developerMode)
        painter.drawStaticText(0, 0, rateText);
}
