/*
 * Maps a channel's range onto the 101 positions of a scroll bar and back. A channel value goes
 * through positionOf and moves the slider with its signals blocked, while a move by the operator
 * is scaled to the range and handed to writeInput. A setup change recomputes the position, as the
 * range may have moved.
 */
#include "RMdiInputSlider.h"

#include "ChannelSetup.h"
#include "RunChannel.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

RMdiInputSlider::RMdiInputSlider(AbstractMdi* desktop)
    : AbstractRMdiInput(desktop)
{
    QVBoxLayout* inner = makeFrame();
    inner->setContentsMargins(0, 0, 0, 0);
    label->setContentsMargins(3, 3, 3, 3);
    slider = new QScrollBar(Qt::Horizontal, frame);
    slider->setRange(0, 100);
    slider->setPageStep(10);
    slider->setSingleStep(1);
    slider->setInvertedControls(false);
    slider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    slider->setContextMenuPolicy(Qt::NoContextMenu);
    inner->addWidget(slider);

    // Child widgets receive the mouse events that fall on them, so the frame and the slider are
    // filtered instead of this widget.
    removeEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(frame), static_cast<QWidget*>(label), static_cast<QWidget*>(slider)})
        w->setAttribute(Qt::WA_MouseTracking);
    frame->installEventFilter(this);
    slider->installEventFilter(this);

    activateStandardMdiItemContextMenu(Menu_selectInputChannel | Menu_configureChannel);
    connect(slider, &QScrollBar::valueChanged, this, &RMdiInputSlider::slot_sliderValueChanged);
    setMinimumSize(100, 70);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, false);
}

int RMdiInputSlider::positionOf(double x, double lo, double hi)
{
    // On 0..200 the value 25 gives 12.5 and rounds to 13; a reversed range 100..0 works too and
    // puts 25 at 75.
    const double p = (x - lo) * 100.0 / (hi - lo);
    // An empty range divides by zero: a value equal to both ends gives NaN and shows 0, one above
    // them gives infinity and shows 100.
    if (std::isnan(p))
        return 0;
    if (std::isinf(p))
        return p > 0 ? 100 : 0;
    return int(std::clamp(std::round(p), 0.0, 100.0));
}

void RMdiInputSlider::slot_channelValueChanged(double x)
{
    RunChannel* c = channel();
    if (!c)
        return;
    const int p = positionOf(x, c->setup->rangeMin, c->setup->rangeMax);
    if (p != slider->value()) {
        // Showing a value never writes it back.
        const QSignalBlocker blocker(slider);
        slider->setValue(p);
    }
}

void RMdiInputSlider::slot_sliderValueChanged(int p)
{
    // Only operator inputs take values from the desktop; a measured channel
    // bound through a desktop file is shown, never overwritten.
    const RunChannel* c = channel();
    if (!c)
        return;
    const double lo = c->setup->rangeMin;
    const double hi = c->setup->rangeMax;
    // On a range of -50..150, position 25 writes 0.
    writeInput(lo + (hi - lo) * p / 100.0);
}

void RMdiInputSlider::slot_channelSetupChanged()
{
    if (RunChannel* c = channel()) {
        label->setText(c->setup->getName());
        slot_channelValueChanged(c->getValue());
    } else {
        // The signal setValue may send here is harmless, as slot_sliderValueChanged returns
        // without a channel.
        label->setText(QStringLiteral("-"));
        slider->setValue(0);
    }
    AbstractRMdiWidget::slot_channelSetupChanged();
}
