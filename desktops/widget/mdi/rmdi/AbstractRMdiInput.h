#pragma once

#include "AbstractRMdiWidget.h"

class QFrame;
class QLabel;
class QVBoxLayout;

// What the RUN widgets that set an operator input (slider, spin box) share:
// the white framed box with the channel's name, the choice of an input
// channel when one is made, following the channel's values without writing
// them back, and writing an entry to the channel only when it is an
// operator input (a desktop file may bind a measured channel: it is shown,
// never overwritten).
class AbstractRMdiInput : public AbstractRMdiWidget
{
    Q_OBJECT
public:
    void onCreateConfiguration() override;
    void setChannel(RunChannel* channel) override;
    void refreshTick(qint64) override {}

    QFrame* frame = nullptr;
    QLabel* label = nullptr;

public Q_SLOTS:
    // Shows a value of the channel; never writes it back.
    virtual void slot_channelValueChanged(double value) = 0;

protected:
    explicit AbstractRMdiInput(AbstractMdi* desktop);

    // The framed box with the name label ("-" until a channel is set); its
    // layout, for the control below the label.
    QVBoxLayout* makeFrame();
    // The operator's entry, for an input channel only.
    void writeInput(double value);

private:
    QMetaObject::Connection dataConnection;
};
