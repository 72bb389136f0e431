/*
 * Builds the box of an input widget and carries values both ways between it and its channel. New
 * data goes from the channel to slot_channelValueChanged, which the concrete widget implements; an
 * entry goes through writeInput into the channel, stamped with the current time.
 */
#include "AbstractRMdiInput.h"

#include "InputPicker.h"
#include "RunChannel.h"
#include "inputChannels/InputChannel.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

AbstractRMdiInput::AbstractRMdiInput(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
{
}

QVBoxLayout* AbstractRMdiInput::makeFrame()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::gray);
    frame->setPalette(pal);
    outer->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    inner->setSpacing(0);
    label = new QLabel(QStringLiteral("-"), frame);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    inner->addWidget(label);
    return inner;
}

void AbstractRMdiInput::onCreateConfiguration()
{
    pickInputChannelOrClose(this);
}

// Also reached with null when the bound channel is destroyed. The signal reports only later data,
// so the present value is shown once by hand; after null the control is not updated.
void AbstractRMdiInput::setChannel(RunChannel* channel)
{
    disconnect(dataConnection);
    AbstractRMdiWidget::setChannel(channel);
    if (channel) {
        dataConnection
            = connect(channel, &RunChannel::signal_newData, this, &AbstractRMdiInput::slot_channelValueChanged);
        slot_channelValueChanged(channel->getValue());
    }
}

void AbstractRMdiInput::writeInput(double value)
{
    // The cast gives null for an unbound widget too, so an entry made then is dropped.
    auto* input = qobject_cast<InputChannel*>(channel());
    if (!input)
        return;
    input->setData(value, QDateTime::currentMSecsSinceEpoch());
}
