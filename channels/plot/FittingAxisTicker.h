#pragma once

#include <qcustomplot.h>

// A numeric ticker whose tick count is the operator's hint, lowered to what
// the axis has room for: on a narrow plot the hint's labels ran into one
// another ("0.000.250.500.751.00"). The hint itself stays as given (it is
// what the desktop stores).
class FittingAxisTicker : public QCPAxisTicker
{
public:
    // The most ticks the axis has room for now; 0 sets no limit.
    void setRoom(int ticks) { room = ticks; }
    int roomForTicks() const { return room; }

    // The ticks `axis` has room for: its length over the widest label its
    // range gives (or a label's height on an upright axis) with a gap; 0
    // while it has no length yet.
    static int roomOf(const QCPAxis* axis);

protected:
    double getTickStep(const QCPRange& range) override;

private:
    int room = 0;
};
