#pragma once

#include "ChannelSetup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <memory>

class AbstractChannel;
class QTimer;
class RemoteControlState;
struct RemoteChannelSnapshot;
class RunChannel;

// Keeps the server's picture of the channels current: in the GUI thread it
// lists every channel with its key, display name and setup, and publishes the
// list as a whole to RemoteControlState. It rebuilds 100 ms after a channel's
// setup or key changed, and when the set of channels changed (checked every
// 2 s, since the families announce no additions). A deleted channel is out of
// the server's reach at once (RemoteChannelGuard) and leaves the list at the
// next rebuild.
//
// A channel's setup is written out once and again only when it changed. A
// rebuild from the timers goes over the channels, then over those shown by
// name, in steps: a few hundred setups written or a few thousand entries
// taken per turn of the event loop,
// so the window never waits for tens of thousands (an import): until the
// pass is through the server keeps the list it had. The list itself (its
// keys hashed, the LIST-CHANNELS reply encoded) is then assembled by a worker
// from shared copies of the channels' texts; the GUI thread only swaps it in.
class RemoteChannelDirectory : public QObject
{
    Q_OBJECT
public:
    // Setups written per turn of the event loop in a rebuild from the timers.
    static constexpr int setupsPerTurn = 200;
    // Channels taken into the list per turn, their setups written before.
    static constexpr int entriesPerTurn = 2000;

    RemoteChannelDirectory(RemoteControlState* state, QObject* parent = nullptr);
    ~RemoteChannelDirectory() override;

    // Rebuilds at once.
    void refresh();
    // A rebuild in steps is under way, or its list is being assembled.
    bool rebuilding() const { return sweeping || assembling; }

public Q_SLOTS:
    void slot_scheduleRefresh();

private:
    QList<AbstractChannel*> collectChannels() const;
    void checkForChanges();
    void refreshInSteps();
    // The next turn's share of the pass over the channels.
    void continueRefresh();
    // The channel's setup as the server gives it, written when it is not yet
    // or changed since.
    QByteArray setupOf(RunChannel* live);
    void watch(RunChannel* live);
    // What the list is made of, read from the channels in the GUI thread.
    struct Gathered {
        struct Channel {
            RunChannel* live;
            int uniqueId;
            QString key;
            QByteArray setup;
        };
        QList<Channel> channels;
        QList<Channel> inputs;
        QList<QPair<QString, QString>> shown; // key, display name
    };
    Gathered gather();
    void gatherChannel(Gathered* gathered, AbstractChannel* channel);
    // The input channels (few), after the others.
    void gatherInputs(Gathered* gathered);
    // A channel's key and name as LIST-CHANNELS shows them.
    void gatherShown(Gathered* gathered, AbstractChannel* channel);
    static std::shared_ptr<RemoteChannelSnapshot> assemble(const Gathered& gathered);
    void publish();
    void publishFromWorker(Gathered gathered);

    RemoteControlState* state;
    QTimer* refreshTimer = nullptr;
    QTimer* watchTimer = nullptr;
    QTimer* stepTimer = nullptr;
    QList<AbstractChannel*> known;
    QHash<const RunChannel*, QByteArray> setups;
    QSet<const RunChannel*> watched;
    struct SetupWatch {
        QPointer<ChannelSetup> setup;
        QMetaObject::Connection changed;
        QMetaObject::Connection keyChanged;
    };
    QHash<const RunChannel*, SetupWatch> setupWatches;
    // The pass in steps: the channels as listed at its last turn (each turn
    // lists them anew, so no pointer is kept from a turn where its channel
    // may have gone since), how far it came, and what it gathered so far.
    bool sweeping = false;
    QList<AbstractChannel*> sweepList;
    qsizetype sweepAt = 0;
    int sweepRestarts = 0;
    // Then the channels shown by name, as listed when the first part ended.
    bool showing = false;
    QList<AbstractChannel*> shownList;
    qsizetype shownAt = 0;
    Gathered swept;
    // One assembly at a time; only the last gathered list is swapped in.
    QThreadPool assembler;
    bool assembling = false;
    quint64 gathering = 0;
};
