/*
 * Paints a channel's value as a bar beside a scale and a strip coloured by limits. refreshTick
 * copies the value, widens the observed minimum and maximum and asks for a repaint when something
 * visible changed. paintEvent derives the scale from that observed range and the channel's setup,
 * converts it to whole steps and places bar, strip, ticks and labels with the same mapping. Values
 * are kept in the channel's own unit and converted while painting, so a change of display unit
 * needs no new data.
 */
#include "RMdiBar.h"

#include "ChannelSetup.h"
#include "ColorButton.h"
#include "RunChannel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QDomElement>
#include <QFormLayout>
#include <QPainter>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands for "no value yet" in the shown value and in both extremes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Far beyond any screen, but safe to truncate to int.
int clampedPixel(double y)
{
    // Converting a double outside int's range is undefined, hence the clamp before the cast. NaN
    // would pass through std::clamp, so callers test their value beforehand.
    return int(std::clamp(y, -1.0e6, 1.0e6));
}

} // namespace

RMdiBar::RMdiBar(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
    , shownValue(kNaN)
    , dataMax(kNaN)
    , dataMin(kNaN)
{
    unitText.setPerformanceHint(QStaticText::AggressiveCaching);
    unitText.setTextFormat(Qt::PlainText);
    setMinimumSize(60, 100);
    activateStandardMdiItemContextMenu(Menu_selectChannel | Menu_configureChannel | Menu_configureWidget
                                       | Menu_resetAutorange);
    configDialog = new QDialog(this);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    tickCount = new QSpinBox(configDialog);
    tickCount->setRange(1, 100);
    tickCount->setValue(5);
    autoBarColor = new QCheckBox(configDialog);
    // The dialog's controls act at once: a change repaints the bar while the dialog is still open.
    const auto changed = [this] { update(); };
    barColor = StateColorButtons::button(configDialog, QColor(0xbe, 0xbe, 0xbe), changed);
    stateColors.make(configDialog, Qt::white, changed);
    form->addRow(tr("Tick count hint"), tickCount);
    form->addRow(tr("Automatic bar color"), autoBarColor);
    form->addRow(tr("Bar color"), barColor);
    stateColors.addRows(form);
    connect(tickCount, &QSpinBox::valueChanged, this, qOverload<>(&QWidget::update));
    connect(autoBarColor, &QCheckBox::stateChanged, this, qOverload<>(&QWidget::update));
}

void RMdiBar::setChannel(RunChannel* channel)
{
    // The old channel's extremes would stretch the new channel's scale, so they are dropped before
    // the switch.
    shownValue = kNaN;
    dataMax = kNaN;
    dataMin = kNaN;
    AbstractRMdiWidget::setChannel(channel);
}

void RMdiBar::resetAutorange()
{
    dataMax = kNaN;
    dataMin = kNaN;
}

void RMdiBar::configureWidget()
{
    DialogAnswerer::exec(configDialog);
    update();
    // Sent however the dialog was closed, because its controls have already taken effect.
    emit signal_requestSetupSave();
}

void RMdiBar::refreshTick(qint64)
{
    RunChannel* c = channel();
    if (!c)
        return;
    const double v = c->getValue();
    const bool alarm = c->alarmState().alarmActive;
    // NaN is handled apart, as it equals nothing, itself included, and must not reach the
    // extremes.
    if (std::isnan(v)) {
        shownValue = kNaN;
        shownAlarm = alarm;
        update();
        return;
    }
    // An unchanged value costs no repaint unless the alarm state flipped. After a NaN this test
    // fails, so the next number is taken as new.
    if (v == shownValue) {
        if (alarm != shownAlarm) {
            shownAlarm = alarm;
            update();
        }
        return;
    }
    shownValue = v;
    // An infinite value is shown but kept out of the extremes, where it would leave no finite
    // scale. The isnan tests let the first number in, since comparing with NaN is false.
    if (std::isfinite(v)) {
        if (v > dataMax || std::isnan(dataMax))
            dataMax = v;
        if (v < dataMin || std::isnan(dataMin))
            dataMin = v;
    }
    shownAlarm = alarm;
    update();
}

QRect RMdiBar::barArea() const
{
    // The left edge leaves room for the upright name and the top edge for the unit. With a font
    // height of 16, a widget of 60 x 100 has its area from (22, 34) to (53, 85).
    const int h = fontMetrics().height();
    return QRect(QPoint(h + 6, int(1.5 * h + 10)), QPoint(width() - 7, height() - 15));
}

void RMdiBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    const int H = height();
    const int h = fontMetrics().height();
    RunChannel* c = channel();
    const ChannelSetup* setup = c ? c->setup : nullptr;
    const Unit* unit = setup ? setup->unit : nullptr;
    auto display = [unit](double si) { return unit ? unit->getUnitValue(si) : si; };

    if (setup) {
        const QString& name = unit ? unit->name : QString();
        if (unitText.text() != name)
            unitText.setText(name);
    }
    const QRect area = barArea();
    const int left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    const int areaHeight = bottom - top + 1;

    double lo = 0.0, hi = 1.0;
    if (setup) {
        // The extremes are converted first, so the setup works in display units; before the first
        // value they are NaN.
        const QPair<double, double> range
            = setup->getRangeFromDataRange(double(float(display(dataMin))), double(float(display(dataMax))));
        lo = range.first;
        hi = range.second;
    }
    // The spin box starts at 1, so this cannot divide by zero. A range of 100 with a tick count of
    // 5 passes 20 on, and the step that comes back sets the number of labels.
    const float step = float(Tools::humanReadableStep(float((hi - lo) / tickCount->value())));
    float flo = float(lo), fhi = float(hi);
    Tools::stretchScaleToStep(flo, fhi, step);
    const float span = fhi - flo;
    // NaN, infinite and empty scales draw no bar and no strip: nothing divides by them.
    const bool scaleOk = std::isfinite(span) && span > 0.0f && step > 0.0f;
    // Rounded, because a float quotient just below a whole number would lose a step when
    // truncated.
    const int n = scaleOk ? int(std::lround(span / step)) : 0;
    // Maps a display value to a pixel row, with high values on top. For top 30, height 200 and a
    // scale of 0 to 100, the value 75 gives 30 + 0.25 * 200 = 80.
    auto yOf = [&](double x) { return top + clampedPixel(std::trunc((1.0 - (x - flo) / span) * areaHeight)); };

    p.fillRect(rect(), Qt::white);

    if (scaleOk && !std::isnan(shownValue)) {
        const double x = setup ? display(shownValue) : 0.0;
        // The bar grows from zero if the scale reaches below it, otherwise from the bottom. On a
        // scale of -50 to 150 and a height of 200, zero lies 50 px above the bottom.
        const int base = flo >= 0.0f ? bottom : bottom - int(float(areaHeight) * (0.0f - flo) / span);
        // A negative value lies below the base line, which gives a rectangle with swapped corners;
        // normalized() turns it round. The intersection cuts values beyond the scale.
        const QRect bar = QRect(QPoint(left, yOf(x)), QPoint(right, base)).normalized().intersected(area);
        QColor color = barColor->color();
        if (autoBarColor->isChecked() && c) {
            // Alarms are tested before warnings, so the graver state wins. A value past an alarm
            // limit whose alarm is not active falls through to the warning colours.
            const RunChannel::AlarmState s = c->alarmState();
            if (s.alarmActive && s.aboveAlarmHigh)
                color = stateColors.alarmHigh->color();
            else if (s.alarmActive && s.belowAlarmLow)
                color = stateColors.alarmLow->color();
            else if (s.aboveWarningHigh)
                color = stateColors.warningHigh->color();
            else if (s.belowWarningLow)
                color = stateColors.warningLow->color();
        }
        if (!bar.isEmpty())
            p.fillRect(bar, color);
    }

    if (setup && scaleOk) {
        // Later fills cover earlier ones, so alarms must follow warnings. With the mapping above,
        // a high warning at 75 and a high alarm at 87.5 colour rows 0 to 54 as alarm and 55 to 79
        // as warning.
        p.fillRect(QRect(0, 0, left, H), stateColors.ok->color());
        auto above = [&](double limit, const QColor& color) {
            // A limit that is NaN or infinite counts as not set and leaves the strip alone.
            if (!std::isfinite(limit))
                return;
            const int y = std::clamp(yOf(display(limit)), 0, H);
            if (y > 0)
                p.fillRect(QRect(0, 0, left, y), color);
        };
        auto below = [&](double limit, const QColor& color) {
            if (!std::isfinite(limit))
                return;
            const int y = std::clamp(yOf(display(limit)), 0, H);
            if (y < H)
                p.fillRect(QRect(0, y, left, H - y), color);
        };
        above(setup->warningHigh, stateColors.warningHigh->color());
        above(setup->alarmHigh, stateColors.alarmHigh->color());
        below(setup->warningLow, stateColors.warningLow->color());
        below(setup->alarmLow, stateColors.alarmLow->color());
    }

    p.setPen(palette().color(QPalette::WindowText));
    p.save();
    // After the shift and the turn, x runs up the widget and y to the right, so the text is
    // centred along the height and within one font height.
    p.translate(6, H - 7);
    p.rotate(-90);
    const QSizeF caption = captionText.size();
    p.drawStaticText(QPointF((H - 12 - caption.width()) / 2.0, (h - caption.height()) / 2.0), captionText);
    p.restore();
    p.drawStaticText(h + 6, 8, unitText);

    // Five short ticks per step; every fifth falls on the row of a long one, because both use the
    // same integer division.
    const int minor = 5 * n;
    for (int i = 0; i <= minor; ++i) {
        const int y = minor > 0 ? top + i * areaHeight / minor : top;
        p.drawLine(left, y, left + 5, y);
    }
    const int decimals = setup ? setup->decimals : 0;
    // The labels are laid out again when something they depend on differs. The count starts at -1
    // and n is at least 0, so the first paint builds them.
    if (labelsCount != n || labelsLow != flo || labelsHigh != fhi || labelsDecimals != decimals
        || labelsBound != bool(setup)) {
        scaleLabels.clear();
        for (int i = 0; i <= n; ++i) {
            QStaticText t;
            t.setTextFormat(Qt::PlainText);
            t.setPerformanceHint(QStaticText::AggressiveCaching);
            if (setup) {
                // Index 0 is the top label: for 0 to 100 in 5 steps, index 1 reads 80. Without a
                // usable scale the single label is made from NaN.
                const double v = n > 0 ? double(flo) + (1.0 - double(i) / n) * double(span) : kNaN;
                t.setText(Tools::stringFromDouble(v, decimals));
            }
            scaleLabels.append(t);
        }
        labelsCount = n;
        labelsLow = flo;
        labelsHigh = fhi;
        labelsDecimals = decimals;
        labelsBound = bool(setup);
    }
    // The list holds n + 1 labels after the check above, so at(i) stays in range.
    for (int i = 0; i <= n; ++i) {
        const int y = n > 0 ? top + i * areaHeight / n : top;
        p.drawLine(left, y, left + 10, y);
        const QStaticText& label = scaleLabels.at(i);
        p.drawStaticText(QPointF(left + 11, y - label.size().height() / 2.0), label);
    }

    p.setPen(Qt::gray);
    p.drawRect(0, 0, W - 1, H - 1);

    if (c) {
        const RunChannel::AlarmState s = c->alarmState();
        if (s.alarmActive || s.aboveWarningHigh || s.belowWarningLow) {
            p.setPen(QPen(c->getAlarmOrWarningColor(), 6));
            // A pen 6 px wide straddles its path, so the inset of 3 keeps the whole frame inside
            // the widget.
            p.drawRect(QRect(QPoint(3, 3), QPoint(W - 4, H - 4)));
        }
    }
}

void RMdiBar::parseDomElement(const QDomElement* element)
{
    // A missing or unreadable number reads as 0, which the spin box raises to its minimum of 1.
    tickCount->setValue(element->attribute(QStringLiteral("tickCount")).toInt());
    autoBarColor->setChecked(element->attribute(QStringLiteral("autoBarColor")).toInt() != 0);
    const QColor bar = QColor::fromString(element->attribute(QStringLiteral("barColor")));
    // An unreadable colour leaves the present one in place.
    if (bar.isValid())
        barColor->setColor(bar);
    stateColors.read(element);
    AbstractRMdiWidget::parseDomElement(element);
}

void RMdiBar::writeToDomElement(QDomElement* element)
{
    element->setAttribute(QStringLiteral("tickCount"), tickCount->value());
    element->setAttribute(QStringLiteral("autoBarColor"), autoBarColor->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("barColor"), barColor->color().name());
    stateColors.write(element);
    AbstractRMdiWidget::writeToDomElement(element);
}
