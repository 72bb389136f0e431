#include "SettingsFixture.h"

#include "ACMTabWidget.h"
#include "ChannelSetupModel.h"
#include "DynoSettings.h"
#include "MySettings.h"
#include "lib/Units.h"

#include <QSignalSpy>
#include <QTest>

namespace {

SimulatedControllerConfig board(int deviceCode)
{
    SimulatedControllerConfig config;
    config.deviceCode = deviceCode;
    return config;
}

} // namespace

void SettingsFixture::prepareProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    theUnits.init();
    ChannelSetupModel::registerStartupLoader();
    theSettings.initChannelsSetup();
}

SettingsFixture::SettingsFixture(int deviceCode, std::function<void(DynoSettings*)> prepare)
    : prepare(std::move(prepare))
    , link(board(deviceCode))
{
    prepareProcess();
    theMCUThread = link.link.get();
    createRegistry();
}

SettingsFixture::~SettingsFixture()
{
    tabs.reset();
    theMCUThread = nullptr;
}

void SettingsFixture::createRegistry()
{
    tabs = std::make_unique<ACMTabWidget>();
    tabs->resize(1100, 760);
    registry = new DynoSettings(tabs.get());
    if (prepare)
        prepare(registry);
}

bool SettingsFixture::start(int timeoutMs)
{
    QSignalSpy ready(registry, &DynoSettings::signal_settingsReady);
    link.start();
    if (!ready.wait(timeoutMs) && ready.count() == 0)
        return false;
    // A link that a slowed or busy machine held up for seconds while the
    // settings were registered: some may not have reached the controller, and
    // the program asks for a restart in a box that would open inside whichever
    // test runs next. The registry starts again, as the operator restarts the
    // program; its successor drops the box still queued.
    for (int restarts = 0; restarts < 3 && registry->linkStalled; ++restarts) {
        qInfo() << "the link was held up while the settings were registered: the registry starts again";
        if (!restart(timeoutMs))
            return false;
    }
    return !registry->linkStalled;
}

bool SettingsFixture::waitLinkIdle(int timeoutMs)
{
    // An empty write queue, then two more transfers for the buffer that was
    // in flight, twice over: counted, since a loaded machine may hold the
    // link back for any time.
    for (int round = 0; round < 2; ++round) {
        if (!QTest::qWaitFor([this] { return link.link->getTxBufferFill() == 0; }, timeoutMs))
            return false;
        const quint64 transfers = link.sim->transfers();
        if (!QTest::qWaitFor([this, transfers] { return link.sim->transfers() >= transfers + 2; }, timeoutMs))
            return false;
    }
    return true;
}

bool SettingsFixture::restart(int timeoutMs)
{
    // A registry that took the link for stalled watches it and, once the link
    // has kept its writes a while, asks in a box for the restart this is: it
    // goes before the wait for the link, or its box opens inside the wait.
    if (registry && registry->linkStalled) {
        tabs.reset();
        registry = nullptr;
    }
    if (!waitLinkIdle())
        return false;
    tabs.reset();
    createRegistry();
    QSignalSpy ready(registry, &DynoSettings::signal_settingsReady);
    // The controller confirms again after the program's own start.
    emit link.link->signal_firmwareVersionConfirmed();
    return ready.wait(timeoutMs) || ready.count() > 0;
}
