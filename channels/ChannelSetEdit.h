#pragma once

#include <QString>

// A window is open that changes the set of live channels (an import of
// channel definitions, a channel's or a device's dialog). A run started
// meanwhile would record channels that come and go under it, and the window's
// modality does not hold the remote control or the triggers back: whoever
// starts a run asks here first. Made and ended in the GUI thread; `openNow`
// may be asked from any thread.
class ChannelSetEdit
{
public:
    // `what` names the window for the operator ("the import of cars.dbc").
    explicit ChannelSetEdit(const QString& what);
    ~ChannelSetEdit();
    ChannelSetEdit(const ChannelSetEdit&) = delete;
    ChannelSetEdit& operator=(const ChannelSetEdit&) = delete;

    // The windows open now, named and joined; empty when none is.
    static QString openNow();

    // What holds the channel set still the other way round: a run under way
    // (its starting, running or stopping, named for the operator), empty
    // when none is. Set by whoever starts runs.
    static void setRunUnderWay(const QString& what);
    // True, and the operator told why, while a run is under way: a channel
    // that joined a run would decode or record part of it only, one that
    // left it would leave its records without a channel. Asked before a
    // window or an import that changes the channel set opens.
    static bool refusedDuringRun();

private:
    QString what;
};
