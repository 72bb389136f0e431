#pragma once

#include "MyMenu.h"

class AbstractMdiPlotAxis;
class AbstractRMdiWidget;
class QDialog;

// The context menu of a live plot (time, scatter and preview plot), opened
// near one of its axes: that axis's channel entries, "Configure widget",
// "Pause" and "Clear", then copy and close. What is the same in every plot
// is done here (configuring, hiding or choosing the axis's channel,
// resetting its autorange, showing the widget's configuration dialog);
// pausing, clearing and the widget's own entries are left to the widget.
class PlotAxisMenu : public MyMenu
{
    Q_OBJECT
public:
    enum class Choice {
        none,
        configureChannel,
        hideChannel,   // done: the axis has no channel now
        chooseChannel, // done: the axis shows the chosen channel
        resetAutorange,
        configureWidget,
        pause, // pauseChecked() tells which way
        clear,
        other, // an entry the widget added; see chosen()
    };

    // With `offerChannels` the axis's channel may be hidden or another chosen.
    PlotAxisMenu(AbstractRMdiWidget* owner, AbstractMdiPlotAxis* side, QDialog* configDialog, bool offerChannels,
                 bool paused);

    // Entries the widget adds before run() come after "Clear". Shows the
    // menu at `globalPos` and carries out what is the same in every plot.
    Choice run(const QPoint& globalPos);
    QAction* chosen() const { return chosenAction; }
    bool pauseChecked() const;

private:
    AbstractRMdiWidget* owner;
    AbstractMdiPlotAxis* side;
    QDialog* configDialog;
    QAction* configureChannel = nullptr;
    QAction* hide = nullptr;
    QAction* choose = nullptr;
    QAction* reset = nullptr;
    QAction* configure = nullptr;
    QAction* pause = nullptr;
    QAction* clear = nullptr;
    QAction* chosenAction = nullptr;
};
