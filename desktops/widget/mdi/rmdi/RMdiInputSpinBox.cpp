/*
 * Couples a spin box to a channel in both directions. Setup and value changes of the channel are
 * put into the box under a signal blocker, so that only a change made in the box itself reaches
 * slot_spinBoxSIValueChanged and from there writeInput. Apart from that, a short timer fits the
 * font to the box height after a resize.
 */
#include "RMdiInputSpinBox.h"

#include "ChannelSetup.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "lib/Unit.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

RMdiInputSpinBox::RMdiInputSpinBox(AbstractMdi* mdi)
    : AbstractRMdiInput(mdi)
{
    fontTimer = new QTimer(this);
    fontTimer->setSingleShot(true);
    fontTimer->setInterval(10);
    connect(fontTimer, &QTimer::timeout, this, &RMdiInputSpinBox::slot_updateSpinBoxFontSize);

    QVBoxLayout* inner = makeFrame();
    inner->setContentsMargins(4, 3, 4, 3);
    label->setContentsMargins(0, 0, 0, 3);
    spinBox = new SafeSpinBox(frame);
    QFont font;
    font.setPixelSize(24);
    spinBox->setFont(font);
    spinBox->setContextMenuPolicy(Qt::NoContextMenu);
    spinBox->setMouseTracking(true);
    spinBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    inner->addWidget(spinBox);

    activateStandardMdiItemContextMenu(Menu_selectInputChannel | Menu_configureChannel);
    removeEventFilter(this);
    frame->installEventFilter(this);
    label->installEventFilter(this);
    spinBox->installEventFilter(this);
    frame->setMouseTracking(true);
    label->setMouseTracking(true);

    connect(spinBox, &SafeSpinBox::signal_valueChangedSI, this, &RMdiInputSpinBox::slot_spinBoxSIValueChanged);
    setMinimumSize(100, 60);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void RMdiInputSpinBox::slot_channelSetupChanged()
{
    // Setting quantity, unit and range shows the value anew; none of it is an
    // entry of the operator.
    const QSignalBlocker blocker(spinBox);
    if (RunChannel* c = channel()) {
        const ChannelSetup* setup = c->setup;
        label->setText(setup->getName());
        spinBox->slot_setQuantity(setup->quantity);
        spinBox->slot_setUnit(setup->unit);
        spinBox->setDecimals(setup->decimals);
        // An end with automatic range has no fixed limit, so that side stays open: with
        // autorangeMin set and rangeMax 100 the box gets minus infinity to 100.
        const double inf = std::numeric_limits<double>::infinity();
        spinBox->setRangeSI(setup->autorangeMin ? -inf : setup->rangeMin, setup->autorangeMax ? inf : setup->rangeMax);
        spinBox->setValueSI(c->getValue());
    } else {
        label->setText(QStringLiteral("-"));
        // NaN marks that there is no value; a 0 would look like a real reading.
        spinBox->setValueSI(std::numeric_limits<double>::quiet_NaN());
    }
    AbstractRMdiWidget::slot_channelSetupChanged();
}

void RMdiInputSpinBox::slot_channelValueChanged(double value)
{
    // Unblocked, the shown value would travel through slot_spinBoxSIValueChanged back into
    // writeInput.
    const QSignalBlocker blocker(spinBox);
    spinBox->setValueSI(value);
}

void RMdiInputSpinBox::slot_spinBoxSIValueChanged(double valueSI)
{
    writeInput(valueSI);
}

void RMdiInputSpinBox::slot_updateSpinBoxFontSize()
{
    QFont font;
    // A box 40 pixels high gets a 37 pixel font. The floor of 1 is needed because QFont rejects
    // pixel sizes of 0 or less.
    font.setPixelSize(std::max(1, spinBox->height() - 3));
    spinBox->setFont(font);
}

void RMdiInputSpinBox::resizeEvent(QResizeEvent* event)
{
    AbstractRMdiWidget::resizeEvent(event);
    // Starting a running timer restarts it, so a burst of resizes changes the font once, 10 ms
    // after the last one.
    fontTimer->start();
}
