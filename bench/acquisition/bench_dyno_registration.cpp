// Dyno settings registration benchmark: how long the program's registration
// with the board holds the GUI, beside the same number of configuration
// writes through the link alone and the pages built without a link. The
// registration should add little beyond the larger of the two.
#include "DynoSettings.h"
#include "McuThread.h"
#include "SettingsFixture.h"

#include "ACMTabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SettingsFixture::prepareProcess();

    // The pages alone, no link to wait for.
    qint64 buildMs = 0;
    {
        theMCUThread = nullptr;
        ACMTabWidget tabs;
        auto* registry = new DynoSettings(&tabs);
        registry->slot_initChannelsAndSettings();
        buildMs = registry->registrationMs;
    }

    SettingsFixture fixture(3);
    if (!fixture.start() || !fixture.waitLinkIdle()) {
        std::fprintf(stderr, "the simulated link did not start\n");
        return 1;
    }
    fixture.link.sim->clearTrace();
    if (!fixture.restart() || !fixture.waitLinkIdle()) {
        std::fprintf(stderr, "the restart did not register\n");
        return 1;
    }
    const qint64 registrationMs = fixture.registry->registrationMs;
    const qint64 waitMs = fixture.registry->linkWaitMs;
    const int pairs = int(fixture.link.sim->trace().size() / 2);

    // The same number of writes through the link, throttled the same way.
    McuThread* link = fixture.link.link.get();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pairs; ++i) {
        link->setSetting(1800, quint32(i), 0);
        while (link->getTxBufferFill() > DynoSettings::kQueuedFramesLimit)
            QThread::msleep(1);
    }
    if (!QTest::qWaitFor([link] { return link->getTxBufferFill() == 0; }, 60000)) {
        std::fprintf(stderr, "the link did not drain\n");
        return 1;
    }
    const qint64 writesMs = clock.elapsed();

    std::printf("registration of about %d configuration pairs: %lld ms in all, %lld ms of it waiting for the link\n",
                pairs, static_cast<long long>(registrationMs), static_cast<long long>(waitMs));
    std::printf("the same writes alone: %lld ms; the pages alone: %lld ms\n", static_cast<long long>(writesMs),
                static_cast<long long>(buildMs));
    std::printf("registration / (pages + writes): %.2f\n",
                double(registrationMs) / double(std::max<qint64>(1, buildMs + writesMs)));
    return 0;
}
