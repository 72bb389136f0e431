#pragma once

#include "ChannelSetup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class AbstractChannel;
class QTimer;
class RemoteControlState;
class RunChannel;

// Keeps the server's picture of the channels current: in the GUI thread it
// lists every channel with its key, display name and setup, and publishes the
// list as a whole to RemoteControlState. It rebuilds 100 ms after a channel's
// setup or key changed, and when the set of channels changed (checked every
// 2 s, since the families announce no additions). A deleted channel is out of
// the server's reach at once (RemoteChannelGuard) and leaves the list at the
// next rebuild.
//
// A channel's setup is written out once and again only when it changed; the
// setups still to write (tens of thousands after an import) are written a
// few hundred per turn of the event loop, so the window never waits for
// them: until they are all written the server keeps the list it had.
class RemoteChannelDirectory : public QObject
{
    Q_OBJECT
public:
    // Setups written per turn of the event loop in a rebuild from the timers.
    static constexpr int setupsPerTurn = 200;

    RemoteChannelDirectory(RemoteControlState* state, QObject* parent = nullptr);

    // Rebuilds at once.
    void refresh();
    // A rebuild in steps is under way.
    bool rebuilding() const { return !pending.isEmpty(); }

public Q_SLOTS:
    void slot_scheduleRefresh();

private:
    QList<AbstractChannel*> collectChannels() const;
    void checkForChanges();
    void refreshInSteps();
    void continueRefresh();
    // The channel's setup as the server gives it, written when it is not yet
    // or changed since.
    QByteArray setupOf(RunChannel* live);
    void watch(RunChannel* live);
    void publish();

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
    QList<QPointer<RunChannel>> pending;
};
