/*
 * Builds a context menu from the state of one plot axis, shows it and turns the picked entry into
 * a result code. The constructor decides which entries exist, and the caller may append its own
 * before run() adds the last ones and blocks until an answer comes. Channel and autorange changes
 * are made on the axis before run() returns, while pause and clear are merely reported.
 */
#include "PlotAxisMenu.h"

#include "AbstractMdiPlotAxis.h"
#include "AbstractRMdiWidget.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "RunChannel.h"
#include "lib/DialogAnswerer.h"

#include <QDialog>
#include <QIcon>

PlotAxisMenu::PlotAxisMenu(AbstractRMdiWidget* owner, AbstractMdiPlotAxis* side, QDialog* configDialog,
                           bool offerChannels, bool paused)
    : MyMenu(owner)
    , owner(owner)
    , side(side)
    , configDialog(configDialog)
{
    const QString prefix = side->axisArrow;
    if (side->channel) {
        configureChannel = addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")),
                                     prefix + tr("Configure channel: ") + side->getChannelDisplayName());
        if (offerChannels)
            hide = addAction(QIcon::fromTheme(QStringLiteral("list-remove")), prefix + tr("Hide channel"));
    }
    if (offerChannels)
        choose = addAction(QIcon::fromTheme(QStringLiteral("list-add")), prefix + tr("Choose channel"));
    // Offered when at least one end of the channel's range is automatic; with two fixed ends there
    // is nothing to reset.
    if (side->channel && side->channel->setup && (side->channel->setup->autorangeMin || side->channel->setup->autorangeMax))
        reset = addAction(QIcon::fromTheme(QStringLiteral("zoom-fit-best")), prefix + tr("Reset autorange"));
    addSeparator();
    configure = addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    pause = addAction(QIcon::fromTheme(QStringLiteral("media-playback-pause")), tr("Pause"));
    pause->setCheckable(true);
    pause->setChecked(paused);
    clear = addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), tr("Clear"));
}

bool PlotAxisMenu::pauseChecked() const
{
    return pause->isChecked();
}

PlotAxisMenu::Choice PlotAxisMenu::run(const QPoint& globalPos)
{
    // Added here and not in the constructor, so that the caller's entries stay above them. A
    // second run() on the same menu would append them again.
    addSeparator();
    addAction(owner->copyAction);
    addSeparator();
    addAction(owner->closeAction);
    chosenAction = DialogAnswerer::execMenu(this, globalPos);
    // This test has to come first: entries that were not added are still null, so a null answer
    // would match one of them below.
    if (!chosenAction)
        return Choice::none;
    if (chosenAction == configureChannel) {
        ChannelSetupDialog dialog(side->channel->setup, nullptr, false, false);
        DialogAnswerer::exec(&dialog);
        return Choice::configureChannel;
    }
    if (chosenAction == hide) {
        side->setAxisChannel(nullptr);
        return Choice::hideChannel;
    }
    if (chosenAction == choose) {
        bool accepted = false;
        RunChannel* c = owner->pickChannel(tr("Select Item"), &accepted);
        // The flag decides, not the pointer: after an accepted pick even a null channel is handed
        // to the axis.
        if (!accepted)
            return Choice::none;
        side->setAxisChannel(c);
        return Choice::chooseChannel;
    }
    if (chosenAction == reset) {
        // The collected extremes go first, then the range is worked out anew, so the axis does not
        // wait for the next refresh.
        side->resetAutorange();
        side->updateAxisRange();
        return Choice::resetAutorange;
    }
    if (chosenAction == configure) {
        configDialog->move(globalPos);
        DialogAnswerer::exec(configDialog);
        return Choice::configureWidget;
    }
    if (chosenAction == pause)
        return Choice::pause;
    if (chosenAction == clear)
        return Choice::clear;
    // Copy and close end here too, so the caller has to compare chosen() with its own entries.
    return Choice::other;
}
