#include "RemoteChannelDirectory.h"

#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "RemoteChannelGuard.h"
#include "RemoteControlState.h"
#include "RemoteProtocol.h"
#include "RunChannel.h"

#include <QDomDocument>
#include <QTimer>

RemoteChannelDirectory::RemoteChannelDirectory(RemoteControlState* state, QObject* parent)
    : QObject(parent), state(state)
{
    assembler.setMaxThreadCount(1);
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(100);
    connect(refreshTimer, &QTimer::timeout, this, &RemoteChannelDirectory::refreshInSteps);
    watchTimer = new QTimer(this);
    watchTimer->setInterval(2000);
    connect(watchTimer, &QTimer::timeout, this, &RemoteChannelDirectory::checkForChanges);
    watchTimer->start();
    stepTimer = new QTimer(this);
    stepTimer->setSingleShot(true);
    stepTimer->setInterval(0);
    connect(stepTimer, &QTimer::timeout, this, &RemoteChannelDirectory::continueRefresh);
}

RemoteChannelDirectory::~RemoteChannelDirectory()
{
    assembler.waitForDone();
}

void RemoteChannelDirectory::slot_scheduleRefresh()
{
    refreshTimer->start();
}

QList<AbstractChannel*> RemoteChannelDirectory::collectChannels() const
{
    // Built-in channels first, then the families in lookup order: a key found
    // earlier wins, as in the registry's own lookup.
    QList<AbstractChannel*> channels;
    for (const QList<RunChannel*>* list : theChannels.channelLists) {
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            if (channel)
                channels.append(channel);
        }
    }
    for (int family = 0; family < Channels::FamilyCount; ++family) {
        if (const ChannelFamily* model = theChannels.family(Channels::Family(family)))
            channels += model->listChannelsForArgument(Quantity(-1));
    }
    return channels;
}

void RemoteChannelDirectory::checkForChanges()
{
    if (!rebuilding() && collectChannels() != known)
        refreshInSteps();
}

void RemoteChannelDirectory::watch(RunChannel* live)
{
    const auto changed = [this, live] {
        setups.remove(live);
        slot_scheduleRefresh();
    };
    if (!watched.contains(live)) {
        watched.insert(live);
        RemoteChannelGuard::track(live);
        connect(live, &AbstractChannel::signal_setupChanged, this, changed);
        // Another channel may come at the same address.
        connect(live, &QObject::destroyed, this, [this, live] {
            setups.remove(live);
            watched.remove(live);
            const SetupWatch gone = setupWatches.take(live);
            disconnect(gone.changed);
            disconnect(gone.keyChanged);
            slot_scheduleRefresh();
        });
    }
    // A channel may be given another setup, and a setup may be shared: each
    // channel's own connections to the one it has now.
    SetupWatch& setupWatch = setupWatches[live];
    if (setupWatch.setup == live->setup)
        return;
    disconnect(setupWatch.changed);
    disconnect(setupWatch.keyChanged);
    setupWatch.setup = live->setup;
    setupWatch.changed = connect(live->setup, &ChannelSetup::signal_setupChanged, this, changed);
    setupWatch.keyChanged = connect(live->setup, &ChannelSetup::signal_keyChanged, this, changed);
}

QByteArray RemoteChannelDirectory::setupOf(RunChannel* live)
{
    watch(live);
    auto it = setups.find(live);
    if (it != setups.end())
        return *it;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("setup"));
    document.appendChild(element);
    live->setup->writeSetupToDomElement(&element);
    return *setups.insert(live, document.toString(1).toUtf8().toBase64());
}

void RemoteChannelDirectory::refresh()
{
    refreshTimer->stop();
    stepTimer->stop();
    sweeping = false;
    showing = false;
    shownList.clear();
    sweepList.clear();
    swept = Gathered();
    assembling = false;
    publish();
}

void RemoteChannelDirectory::refreshInSteps()
{
    refreshTimer->stop();
    sweeping = true;
    showing = false;
    shownList.clear();
    sweepList.clear();
    sweepAt = 0;
    sweepRestarts = 0;
    swept = Gathered();
    continueRefresh();
}

void RemoteChannelDirectory::continueRefresh()
{
    // Listed anew each turn: a pointer taken in an earlier turn may name a
    // channel deleted since (a weak pointer to each of 50,000 new inputs
    // cost the turn that made them a heap block each). The listing is a copy
    // of pointers; what costs is the setups and entries, taken a share per
    // turn. A list that changed meanwhile is gone over again, its setups
    // already written; one that keeps changing is taken whole at the tenth.
    const QList<AbstractChannel*> current = collectChannels();
    if (current != sweepList) {
        if (!sweepList.isEmpty() || sweepAt > 0)
            ++sweepRestarts;
        sweepList = current;
        sweepAt = 0;
        swept = Gathered();
        showing = false;
        shownList.clear();
    }
    const bool whole = sweepRestarts >= 10;
    int written = 0;
    int taken = 0;
    const auto room = [&] { return whole || (written < setupsPerTurn && taken < entriesPerTurn); };
    while (sweepAt < sweepList.size() && room()) {
        auto* live = qobject_cast<RunChannel*>(sweepList.at(sweepAt++));
        if (!live || !live->setup)
            continue;
        if (!setups.contains(live))
            ++written;
        ++taken;
        gatherChannel(&swept, live);
    }
    // The names the list shows, in steps too: those channels are among the
    // ones listed, so while that list stays as it was they are all there.
    if (sweepAt == sweepList.size() && !showing) {
        showing = true;
        shownList = theChannels.listChannelsForMdi();
        shownAt = 0;
    }
    while (showing && shownAt < shownList.size() && room()) {
        ++taken;
        gatherShown(&swept, shownList.at(shownAt++));
    }
    if (!showing || shownAt < shownList.size()) {
        stepTimer->start();
        return;
    }
    sweeping = false;
    showing = false;
    shownList.clear();
    known = sweepList;
    sweepList.clear();
    Gathered gathered = std::move(swept);
    swept = Gathered();
    gatherInputs(&gathered);
    publishFromWorker(std::move(gathered));
}

void RemoteChannelDirectory::gatherChannel(Gathered* gathered, AbstractChannel* channel)
{
    auto* live = qobject_cast<RunChannel*>(channel);
    if (live && live->setup)
        gathered->channels.append({live, live->uniqueId, live->setup->key, setupOf(live)});
}

void RemoteChannelDirectory::gatherInputs(Gathered* gathered)
{
    if (const ChannelFamily* inputs = theChannels.family(Channels::Family_inputChannels)) {
        for (AbstractChannel* channel : inputs->listChannelsForArgument(Quantity(-1))) {
            auto* live = qobject_cast<RunChannel*>(channel);
            if (live && live->setup) {
                RemoteChannelGuard::track(live);
                gathered->inputs.append({live, live->uniqueId, live->setup->key, QByteArray()});
            }
        }
    }
}

void RemoteChannelDirectory::gatherShown(Gathered* gathered, AbstractChannel* channel)
{
    if (channel->setup)
        gathered->shown.append({channel->setup->key, channel->setup->displayName});
}

RemoteChannelDirectory::Gathered RemoteChannelDirectory::gather()
{
    Gathered gathered;
    known = collectChannels();
    gathered.channels.reserve(known.size());
    for (AbstractChannel* channel : std::as_const(known))
        gatherChannel(&gathered, channel);
    gatherInputs(&gathered);
    for (AbstractChannel* channel : theChannels.listChannelsForMdi())
        gatherShown(&gathered, channel);
    return gathered;
}

std::shared_ptr<RemoteChannelSnapshot> RemoteChannelDirectory::assemble(const Gathered& gathered)
{
    auto snapshot = std::make_shared<RemoteChannelSnapshot>();
    snapshot->byKey.reserve(gathered.channels.size());
    for (const Gathered::Channel& channel : gathered.channels) {
        const QByteArray key = channel.key.toUtf8();
        if (!snapshot->byKey.contains(key))
            snapshot->byKey.insert(key, {channel.live, channel.uniqueId, channel.setup});
    }
    for (const Gathered::Channel& input : gathered.inputs)
        snapshot->inputByKey.insert(input.key.toUtf8(), {input.live, input.uniqueId, QByteArray()});
    for (const auto& [key, name] : gathered.shown)
        snapshot->listReply += RemoteProtocol::percentEncode(key.toUtf8()) + ':'
                               + RemoteProtocol::percentEncode(name.toUtf8()) + ';';
    return snapshot;
}

void RemoteChannelDirectory::publish()
{
    ++gathering;
    state->setChannels(assemble(gather()));
}

void RemoteChannelDirectory::publishFromWorker(Gathered gathered)
{
    const quint64 generation = ++gathering;
    assembling = true;
    assembler.start([this, generation, gathered = std::move(gathered)] {
        std::shared_ptr<const RemoteChannelSnapshot> snapshot = assemble(gathered);
        // The destructor waits for this runnable, so the directory is there.
        QMetaObject::invokeMethod(
            this,
            [this, generation, snapshot] {
                // A later list (a refresh meanwhile) is not replaced by this one.
                if (generation != gathering)
                    return;
                assembling = false;
                state->setChannels(snapshot);
            },
            Qt::QueuedConnection);
    });
}
