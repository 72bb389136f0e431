/*
 * Binds a RUN widget to one channel and keeps its caption, tooltip and saved setup in step with
 * it. A channel from a stored key, the first configuration or the context menu ends up in
 * setChannel, which replaces the connections and calls slot_channelSetupChanged. That slot
 * refreshes the texts, repaints and asks for a save, so a binding read from a stored desktop asks
 * for one as well. activateStandardMdiItemContextMenu connects the menu, and its bits select the
 * entries.
 */
#include "AbstractRMdiWidget.h"

#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "Channels.h"
#include "MyMenu.h"
#include "RunChannel.h"
#include "SelectionDialog.h"
#include "inputChannels/InputChannelsModel.h"
#include "lib/DialogAnswerer.h"

#include <QDomElement>

AbstractRMdiWidget::AbstractRMdiWidget(AbstractMdi* desktop)
    : AbstractMdiWidget(desktop)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TranslucentBackground);
    captionText.setPerformanceHint(QStaticText::AggressiveCaching);
    // Plain text, so a channel name with characters such as < is shown as typed and not read as
    // markup.
    captionText.setTextFormat(Qt::PlainText);
    captionText.setText(QStringLiteral("-"));
}

void AbstractRMdiWidget::activateStandardMdiItemContextMenu(int bits)
{
    standardMenuBits = bits;
    // A second call changes only the bits; the unique connection keeps one request from opening
    // the menu twice.
    connect(this, &QWidget::customContextMenuRequested, this, &AbstractRMdiWidget::slot_standardMdiContextMenu,
            Qt::UniqueConnection);
}

// Null unbinds. A destroyed channel leads here with null, and nothing of it is read, because
// boundChannel is already cleared when the slot runs.
void AbstractRMdiWidget::setChannel(RunChannel* channel)
{
    for (const QMetaObject::Connection& c : std::as_const(channelConnections))
        disconnect(c);
    channelConnections.clear();
    boundChannel = channel;
    if (channel) {
        ChannelSetup* setup = channel->setup;
        if (setup) {
            channelConnections.append(connect(setup, &ChannelSetup::signal_setupChanged, this,
                                              &AbstractRMdiWidget::slot_channelSetupChanged));
            channelConnections.append(connect(setup, &ChannelSetup::signal_keyChanged, this,
                                              &AbstractRMdiWidget::slot_channelSetupChanged));
            // The slot above is virtual and an override may leave out the base's save request. The
            // key is what the desktop stores, so its change asks for a save directly.
            channelConnections.append(connect(setup, &ChannelSetup::signal_keyChanged, this,
                                              &AbstractMdiWidget::signal_requestSetupSave));
        }
        channelConnections.append(connect(channel, &QObject::destroyed, this, [this, channel] {
            // Only the channel shown now; an earlier one is already forgotten.
            if (boundChannel == channel)
                setChannel(nullptr);
        }));
    }
    slot_channelSetupChanged();
}

void AbstractRMdiWidget::setChannelByKey(const QString& key)
{
    setChannel(theChannels.getChannelByKey(key));
}

void AbstractRMdiWidget::slot_channelSetupChanged()
{
    if (boundChannel && boundChannel->setup) {
        captionText.setText(boundChannel->setup->getName());
        QString tip = boundChannel->setup->key;
        if (!boundChannel->setup->comment.isEmpty())
            tip += QStringLiteral("\n") + boundChannel->setup->comment;
        setToolTip(tip);
    } else {
        captionText.setText(QStringLiteral("-"));
        setToolTip(QString());
    }
    update();
    emit signal_requestSetupSave();
}

void AbstractRMdiWidget::parseDomElement(const QDomElement* element)
{
    setChannel(theChannels.getChannelByKey(element->attribute(QStringLiteral("variableKey"))));
}

void AbstractRMdiWidget::writeToDomElement(QDomElement* element)
{
    if (boundChannel && boundChannel->setup)
        element->setAttribute(QStringLiteral("variableKey"), boundChannel->setup->key);
}

RunChannel* AbstractRMdiWidget::pickChannel(const QString& title, bool* accepted)
{
    SelectionDialog dialog(this, title);
    dialog.setContent(theChannels.listChannelsForMdi());
    *accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    return *accepted ? qobject_cast<RunChannel*>(dialog.getSelectedChannel()) : nullptr;
}

// Only cancelling closes the new widget; accepting with no channel chosen keeps it, unbound and
// captioned "-".
void AbstractRMdiWidget::onCreateConfiguration()
{
    bool accepted = false;
    RunChannel* chosen = pickChannel(tr("Select Item"), &accepted);
    if (!accepted) {
        slot_closeMdiWidget();
        return;
    }
    setChannel(chosen);
}

void AbstractRMdiWidget::slot_standardMdiContextMenu(const QPoint& pos)
{
    if (selected) {
        selectedContextMenu(mapToGlobal(pos));
        return;
    }
    auto* menu = new MyMenu(this);
    // Entries that are not offered stay null, and the answer is not null past the check after the
    // menu, so they match no branch. Bits 5, for example, are 1 + 4 and offer the channel choice
    // and "Configure widget".
    QAction *select = nullptr, *selectInput = nullptr, *configureChannel = nullptr, *configure = nullptr,
            *reset = nullptr;
    if (standardMenuBits & Menu_selectChannel)
        select = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Select channel"));
    if (standardMenuBits & Menu_selectInputChannel)
        selectInput = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Select channel"));
    if ((standardMenuBits & Menu_configureChannel) && boundChannel)
        configureChannel = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")), tr("Configure channel"));
    menu->addSeparator();
    if (standardMenuBits & Menu_configureWidget)
        configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    // With both ends of the range fixed there is nothing to reset, so at least one must be
    // automatic.
    if ((standardMenuBits & Menu_resetAutorange) && boundChannel && boundChannel->setup
        && (boundChannel->setup->autorangeMin || boundChannel->setup->autorangeMax))
        reset = menu->addAction(QIcon::fromTheme(QStringLiteral("zoom-fit-best")), tr("Reset autorange"));
    menu->addSeparator();
    menu->addAction(copyAction);
    menu->addSeparator();
    menu->addAction(closeAction);
    QAction* chosen = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator);
    if (!chosen)
        return;
    if (chosen == select || chosen == selectInput) {
        SelectionDialog dialog(this, tr("Select Item"));
        if (chosen == select)
            dialog.setContent(theChannels.listChannelsForMdi());
        else
            dialog.setContent(theInputChannelsModel.getListForChannels());
        // Cancelling keeps the present binding, while accepting without a selection unbinds the
        // widget.
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
            setChannel(qobject_cast<RunChannel*>(dialog.getSelectedChannel()));
    } else if (chosen == configureChannel && boundChannel) {
        // The channel may be destroyed while the menu is open, which clears boundChannel; hence
        // the second test of it.
        ChannelSetupDialog dialog(boundChannel->setup, nullptr, false, false);
        DialogAnswerer::exec(&dialog);
    } else if (chosen == configure) {
        configureWidget();
    } else if (chosen == reset) {
        resetAutorange();
    }
}
