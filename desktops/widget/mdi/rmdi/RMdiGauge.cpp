/*
 * Draws a channel on a dial and keeps scale, needle, text and alarm look in step with it. Setup
 * changes go through slot_updateGaugeSetup, which rebuilds scale and colour band; refreshTick
 * polls the value, and showValue rebuilds the scale too when autorange has grown. The data range
 * is kept in the channel's own values and converted to the display unit just before drawing. The
 * speed gauges use makeSpeedGauge once and then refreshSpeedGauge in place of the plain refresh,
 * adding two needles for the brake controller's targets.
 */
#include "RMdiGauge.h"

#include "BrakeControllerPanelInputs.h"
#include "BrakeControllerThread.h"
#include "ChannelId.h"
#include "Channels.h"
#include "ChannelSetup.h"
#include "ColorButton.h"
#include "QcColorBand.h"
#include "QcDegreesItem.h"
#include "QcGaugeWidget.h"
#include "QcLabelItem.h"
#include "QcNeedleItem.h"
#include "QcValuesItem.h"
#include "RunChannel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QDomElement>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holding the function in a local static creates it on first use, so it does not depend on the
// initialisation order of other static objects.
std::function<BrakeControllerPanelInputs*()>& panelSource()
{
    static std::function<BrakeControllerPanelInputs*()> source;
    return source;
}

// NaN never equals itself, so a plain comparison would treat a lasting NaN as a new value every
// time.
bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void RMdiGauge::setBrakePanelSource(std::function<BrakeControllerPanelInputs*()> source)
{
    panelSource() = std::move(source);
}

// May return null, when no thread exists or the installed source returns none. An installed source
// wins outright; its null does not fall back to the thread.
BrakeControllerPanelInputs* RMdiGauge::brakePanel()
{
    if (panelSource())
        return panelSource()();
    return theBrakeControllerThread ? theBrakeControllerThread->panel() : nullptr;
}

RMdiGauge::RMdiGauge(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
    , shownValue(kNaN)
    , dataMin(kNaN)
    , dataMax(kNaN)
    , labelledValue(kNaN)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dial = new QcGaugeWidget(this);
    // Mouse events pass through the dial to this widget, which handles moving, resizing and the
    // context menu.
    dial->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(dial);

    majorMarks = dial->addDegrees(96);
    majorMarks->setDgereeRange(minDegree, maxDegree);
    minorMarks = dial->addDegrees(98);
    minorMarks->setSubDegree(true);
    minorMarks->setDgereeRange(minDegree, maxDegree);
    band = dial->addColorBand(94);
    band->setDgereeRange(minDegree, maxDegree);
    values = dial->addValues(60);
    values->setDgereeRange(minDegree, maxDegree);
    unitLabel = dial->addLabel(80);
    unitLabel->setText(QString(), false);
    nameLabel = dial->addLabel(92);
    nameLabel->setFontSize(0.1f);
    nameLabel->setText(QStringLiteral("-"), false);
    valueLabel = dial->addLabel(65);
    valueLabel->setText(QStringLiteral("0"), false);
    needle = dial->addNeedle(95);
    needle->setColor(Qt::red);
    needle->setDgereeRange(minDegree, maxDegree);
    // NaN stands for "no value yet" until the first refresh.
    needle->setCurrentValue(float(kNaN));

    setMinimumSize(150, 150);
    activateStandardMdiItemContextMenu(Menu_selectChannel | Menu_configureChannel | Menu_configureWidget
                                       | Menu_resetAutorange);

    configDialog = new QDialog(this);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    tickCount = new QSpinBox(configDialog);
    // The lower limit of 1 also protects the division by the tick count in slot_updateGaugeSetup.
    // QSpinBox clamps what a file supplies, so a missing attribute, read as 0, becomes 1.
    tickCount->setRange(1, 100);
    tickCount->setValue(5);
    stateColors.make(configDialog, QColor(0x4d, 0xff, 0x4d), [this] { slot_updateGaugeSetup(); });
    form->addRow(tr("Tick count hint"), tickCount);
    stateColors.addRows(form);
    connect(tickCount, &QSpinBox::valueChanged, this, &RMdiGauge::slot_updateGaugeSetup);

    dial->setFrameColor(Qt::gray);
    dial->setFrameWidth(1);
    dial->update();
}

// The seen range and the shown value belong to the old channel and are dropped first. With
// shownValue at NaN, the first refresh accepts any value as changed. The scale is rebuilt last
// because it reads channel().
void RMdiGauge::setChannel(RunChannel* channel)
{
    shownValue = kNaN;
    dataMin = kNaN;
    dataMax = kNaN;
    labelledOnce = false;
    AbstractRMdiWidget::setChannel(channel);
    slot_updateGaugeSetup();
}

void RMdiGauge::slot_channelSetupChanged()
{
    if (RunChannel* c = channel()) {
        unitLabel->setText(c->setup->unit ? c->setup->unit->name : QString(), false);
        Tools::updateAutoRange(dataMin, dataMax, c->getValue());
        // Unit or decimals may differ now, so the next showValue must format the text even if the
        // number is the same.
        labelledOnce = false;
    }
    slot_updateGaugeSetup();
    AbstractRMdiWidget::slot_channelSetupChanged();
}

// Rebuilds the scale in display units: range from setup or seen data, widened to whole steps, then
// the limits fitted into it as band borders. Without a channel the dial stays as it is.
void RMdiGauge::slot_updateGaugeSetup()
{
    RunChannel* c = channel();
    if (!c)
        return;
    const ChannelSetup* setup = c->setup;
    const Unit* unit = setup->unit;
    auto display = [unit](double si) { return unit ? unit->getUnitValue(si) : si; };
    const QPair<double, double> range = setup->getRangeFromDataRange(display(dataMin), display(dataMax));
    float lo = float(range.first);
    float hi = float(range.second);
    float wl = float(display(setup->warningLow));
    float wh = float(display(setup->warningHigh));
    float al = float(display(setup->alarmLow));
    float ah = float(display(setup->alarmHigh));
    if (std::isfinite(lo) && std::isfinite(hi)) {
        // An empty or reversed range is opened so that the step is not zero or negative: lo = hi =
        // 50 gives hi = 50 + 5 + 1 = 56, and lo = hi = 0 gives hi = 1.
        if (lo >= hi)
            hi = lo + 0.1f * std::fabs(lo) + 1.0f;
        // The tick count is a hint: 0 to 100 with 5 ticks asks for a step near 20, and
        // humanReadableStep has the last word. The ends are then stretched to suit that step.
        const float step = float(Tools::humanReadableStep((hi - lo) / float(tickCount->value())));
        Tools::stretchScaleToStep(lo, hi, step);
        // A limit that is not finite counts as not set and moves to the end of the scale, which
        // gives its colour section no width.
        if (!std::isfinite(wh))
            wh = hi;
        if (!std::isfinite(ah))
            ah = hi;
        if (!std::isfinite(wl))
            wl = lo;
        if (!std::isfinite(al))
            al = lo;
        // std::clamp requires lo <= hi, so the opening of an empty range above has to come first.
        wl = std::clamp(wl, lo, hi);
        wh = std::clamp(wh, lo, hi);
        al = std::clamp(al, lo, hi);
        ah = std::clamp(ah, lo, hi);
        // The band needs borders in the order al <= wl <= wh <= ah. Alarm limits take precedence:
        // with alarmLow 20 and warningLow 10, wl rises to 20 and the low warning section vanishes.
        if (al > ah)
            al = ah;
        if (wl < al)
            wl = al;
        if (wh > ah)
            wh = ah;
        if (wl > wh)
            wl = wh;
        // A range the scale items refuse (not finite after stretching, or a
        // step too fine for single precision) leaves them without marks.
        const bool ok = majorMarks->setValueRange(lo, hi) && minorMarks->setValueRange(lo, hi)
            && values->setValueRange(lo, hi) && needle->setValueRange(lo, hi) && band->setValueRange(lo, hi);
        majorMarks->setStep(ok ? step : 0.0f);
        // Five minor steps to a major one: a step of 20 puts minor marks every 4.
        minorMarks->setStep(ok ? step / 5.0f : 0.0f);
        values->setStep(ok ? step : 0.0f);
        values->setDecimals(setup->decimals);
        // Each colour is paired with the value where its section ends. On a 0 to 100 scale with
        // just warningHigh = 80, the ends are 0, 0, 80, 100, 100, so the ok colour fills 0 to 80
        // and the high warning colour the rest.
        band->setColors({{stateColors.alarmLow->color(), al},
                         {stateColors.warningLow->color(), wl},
                         {stateColors.ok->color(), wh},
                         {stateColors.warningHigh->color(), ah},
                         {stateColors.alarmHigh->color(), hi}});
    } else {
        // A setup range that is not finite: an empty dial, no division by it.
        majorMarks->setStep(0.0f);
        minorMarks->setStep(0.0f);
        values->setStep(0.0f);
        band->setColors({});
    }
    unitLabel->setText(unit ? unit->name : QString(), false);
    nameLabel->setText(setup->getName(), false);
    dial->update();
}

// Forgets the values seen so far; the next showValue starts the range anew when autorange is on.
void RMdiGauge::resetAutorange()
{
    dataMin = kNaN;
    dataMax = kNaN;
}

void RMdiGauge::configureWidget()
{
    DialogAnswerer::exec(configDialog);
    update();
    slot_updateGaugeSetup();
    emit signal_requestSetupSave();
}

// Needs a channel; both refresh methods check that before calling. The range is updated with the
// raw value first, so the needle is set against a scale that already includes it.
void RMdiGauge::showValue(double value)
{
    RunChannel* c = channel();
    const ChannelSetup* setup = c->setup;
    if (setup->autorangeMin || setup->autorangeMax) {
        if (Tools::updateAutoRange(dataMin, dataMax, value))
            slot_updateGaugeSetup();
    }
    const double shown = setup->unit ? setup->unit->getUnitValue(value) : value;
    needle->setCurrentValue(float(shown));
    if (!labelledOnce || !sameValue(shown, labelledValue)) {
        valueLabel->setText(setup->getLabelString(shown), false);
        labelledValue = shown;
        labelledOnce = true;
    }
}

// Needs a channel. With withBackground false the dial's background is left untouched, as the speed
// gauges want.
void RMdiGauge::applyStateLook(bool withBackground)
{
    RunChannel* c = channel();
    const RunChannel::AlarmState state = c->alarmState();
    if (state.alarmActive || state.aboveWarningHigh || state.belowWarningLow) {
        const QColor& color = c->getAlarmOrWarningColor();
        dial->setFrameColor(color);
        dial->setFrameWidth(6);
        if (withBackground) {
            QColor faint = color;
            faint.setAlphaF(0.2f);
            dial->setBackgroundColor(faint);
        }
    } else {
        dial->setFrameColor(Qt::gray);
        dial->setFrameWidth(1);
        if (withBackground)
            dial->setBackgroundColor(Qt::white);
    }
}

// Calls closer than minRefreshMs to the last accepted one are dropped: after a refresh at 1000 ms,
// one at 1030 is ignored and one at 1050 runs.
void RMdiGauge::refreshTick(qint64 nowMs)
{
    if (nowMs - lastRefreshMs < minRefreshMs)
        return;
    lastRefreshMs = nowMs;
    RunChannel* c = channel();
    if (!c)
        return;
    const double value = c->getValue();
    bool changed = false;
    if (std::isnan(value) || value != shownValue) {
        shownValue = value;
        showValue(value);
        changed = true;
    }
    // The alarm state can change while the value stays, for instance after a limit was edited.
    // Comparing the frame colour before and after catches that without repainting on every tick.
    const QColor frameBefore = dial->getFrameColor();
    applyStateLook(true);
    if (changed || dial->getFrameColor() != frameBefore)
        dial->repaint();
}

void RMdiGauge::parseDomElement(const QDomElement* element)
{
    AbstractRMdiWidget::parseDomElement(element);
    tickCount->setValue(element->attribute(QStringLiteral("tickCount")).toInt());
    stateColors.read(element);
    // Tick count and colours were read after the base class, so the scale is built once more with
    // them.
    slot_updateGaugeSetup();
}

void RMdiGauge::writeToDomElement(QDomElement* element)
{
    element->setAttribute(QStringLiteral("tickCount"), tickCount->value());
    stateColors.write(element);
    AbstractRMdiWidget::writeToDomElement(element);
}

// Must run before the first refreshSpeedGauge, which uses both needles unchecked. The menu is
// activated again without Menu_selectChannel because the channel is fixed.
void RMdiGauge::makeSpeedGauge(ChannelId channelId)
{
    targetNeedle = dial->addNeedle(95);
    targetNeedle->setColor(Qt::black);
    targetNeedle->setDgereeRange(minDegree, maxDegree);
    targetNeedle->setCurrentValue(float(kNaN));
    accelerationNeedle = dial->addNeedle(95);
    accelerationNeedle->setColor(Qt::darkYellow);
    accelerationNeedle->setDgereeRange(minDegree, maxDegree);
    accelerationNeedle->setCurrentValue(float(kNaN));
    setChannel(theChannels.getChannel(channelId, 0));
    activateStandardMdiItemContextMenu(Menu_configureChannel | Menu_configureWidget | Menu_resetAutorange);
}

void RMdiGauge::refreshSpeedGauge(qint64 nowMs, BrakeControllerChannel controlledVariable)
{
    if (nowMs - lastRefreshMs < minRefreshMs)
        return;
    lastRefreshMs = nowMs;
    RunChannel* c = channel();
    if (!c)
        return;
    // Shown without a comparison, since the targets may move while the speed stands still; the
    // dial is repainted on every accepted tick.
    shownValue = c->getValue();
    showValue(shownValue);
    // Both needles are cleared first, so a target disappears as soon as the controller changes its
    // mode or regulates another variable.
    targetNeedle->setCurrentValue(float(kNaN));
    accelerationNeedle->setCurrentValue(float(kNaN));
    if (BrakeControllerPanelInputs* panel = brakePanel()) {
        if (panel->variable.load() == controlledVariable) {
            const double factor = c->setup->unit ? c->setup->unit->factor : 1.0;
            const bool road = controlledVariable == BrakeControllerChannel_roadSpeed;
            const int mode = panel->mode.load();
            // While a test mode drives the absorber, the brake-controller
            // thread regulates to the test's targets, not to the editors'
            // values from before the test.
            const BrakeControllerThread* thread = theBrakeControllerThread;
            // The external targets live in the thread object, so without a thread the panel's
            // values are used.
            const bool external = panel->externalControl.load() && thread;
            if (mode == BrakeControllerMode_speed) {
                const double target =
                    external ? double(road ? thread->externalDynoSpeedTarget.load()
                                           : thread->externalEngineSpeedTarget.load())
                             : (road ? panel->dynoSpeedTarget.load() : panel->engineSpeedTarget.load());
                // slot_updateGaugeSetup does not set the scale of the target needles; they copy it
                // from the red needle so that equal values point the same way.
                targetNeedle->setValueRange(needle->minValue(), needle->maxValue());
                targetNeedle->setCurrentValue(float(target * factor));
            } else if (mode == BrakeControllerMode_acceleration) {
                const float acc =
                    external ? (road ? thread->externalDynoAccTarget.load() : thread->externalEngineAccTarget.load())
                             : float(road ? panel->dynoAccTarget.load() : panel->engineAccTarget.load());
                accelerationNeedle->setValueRange(needle->minValue(), needle->maxValue());
                // The speed one second ahead, converted after adding: 20 with an acceleration
                // target of 2 and a unit factor of 3.6 points to (20 + 2) * 3.6 = 79.2.
                accelerationNeedle->setCurrentValue(float((double(acc) + shownValue) * factor));
            }
        }
    }
    applyStateLook(false);
    dial->repaint();
}
