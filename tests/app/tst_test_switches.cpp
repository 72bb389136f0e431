// The environment switches of tests and of the simulated dyno take effect only
// in those worlds: a board started without ZEMBO_TEST and ZEMBO_SIMULATE
// listens on its own port, asks its own update and library services, keeps
// its own instance key and runs its own h5repack, whatever its environment
// says; and a device stand-in is chosen by ZEMBO_SIMULATE alone.
#include "BluetoothStack.h"
#include "CarDB.h"
#include "DynoApplication.h"
#include "GpioChip.h"
#include "InputDeviceSource.h"
#include "NetworkFileBrowser.h"
#include "PoolJobs.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "ServerThread.h"
#include "SimulatedBluetoothStack.h"
#include "SimulatedGpioChip.h"
#include "SimulatedGpioDevice.h"
#include "SimulatedInputDeviceSource.h"
#include "SoftwareUpdater.h"

#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

// A null pointer stands for a variable that is not set, which differs from one set to "0" or to an
// empty text.
struct World {
    const char* test;
    const char* simulate;
};

// Sets or removes both flags, so nothing from the previous row or from the caller's environment is
// left in them.
void enter(const World& world)
{
    for (const auto& [name, value] : {std::pair {"ZEMBO_TEST", world.test}, std::pair {"ZEMBO_SIMULATE", world.simulate}}) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
}

} // namespace

// Each data row names a pair of flags and the outcome expected from it. The test puts the flags
// into the environment through enter() and then asks the program's own functions what they chose.
// The rows share one process, so those functions have to follow the environment as it is at the
// call.
class TestTestSwitches : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void switches_data();
    void switches();
    void deviceStandIns_data();
    void deviceStandIns();

private:
    // Read when the test object is built, before a row has changed the flags, so cleanup() can
    // hand the starting values back.
    const QByteArray savedTest = qgetenv("ZEMBO_TEST");
    const QByteArray savedSimulate = qgetenv("ZEMBO_SIMULATE");
};

// Runs after each data row, also when a check failed and left the test early.
void TestTestSwitches::cleanup()
{
    qputenv("ZEMBO_TEST", savedTest);
    qputenv("ZEMBO_SIMULATE", savedSimulate);
}

// The row with both flags at "0" shows that the value counts and not merely the presence of the
// variable. Either flag alone at "1" is enough to honour the switches.
void TestTestSwitches::switches_data()
{
    QTest::addColumn<QByteArray>("test");
    QTest::addColumn<QByteArray>("simulate");
    QTest::addColumn<bool>("honoured");
    QTest::newRow("board") << QByteArray() << QByteArray() << false;
    QTest::newRow("board, flags 0") << QByteArray("0") << QByteArray("0") << false;
    QTest::newRow("tests") << QByteArray("1") << QByteArray() << true;
    QTest::newRow("simulated dyno") << QByteArray() << QByteArray("1") << true;
}

void TestTestSwitches::switches()
{
    QFETCH(QByteArray, test);
    QFETCH(QByteArray, simulate);
    QFETCH(bool, honoured);
    // constData() of a null QByteArray points to an empty text and is not null itself. Without the
    // isNull() checks the flag would be set to nothing instead of removed.
    enter({test.isNull() ? nullptr : test.constData(), simulate.isNull() ? nullptr : simulate.constData()});
    // The overrides are set in each row, also where they must be ignored, so the flags alone make
    // the difference between the outcomes.
    qputenv("ZEMBO_REMOTE_PORT", "4321");
    qputenv("ZEMBO_UPDATE_BASE_URL", "http://127.0.0.1:9/updates/");
    qputenv("ZEMBO_INSTANCE_KEY", "another-key");
    qputenv("ZEMBO_H5REPACK", "/tmp/not-h5repack");
    qputenv("ZEMBO_CARDB_BASE_URL", "http://127.0.0.1:9/cardb/");
    qputenv("ZEMBO_LIBRARY_BASE_URL", "http://127.0.0.1:9/library/");
    qputenv("ZEMBO_MAX_RUN_MS", "3000");
    qputenv("ZEMBO_POOL_THREADS", "17");

    QCOMPARE(ServerThread::defaultPort(), quint16(honoured ? 4321 : 12369));
    QCOMPARE(SoftwareUpdater::baseAddress() == QLatin1String("http://127.0.0.1:9/updates/"), honoured);
    QVERIFY(SoftwareUpdater::baseAddress().startsWith(QLatin1String("https://")) != honoured);
    QCOMPARE(DynoApplication::instanceKey() == QLatin1String("another-key"), honoured);
    if (!honoured)
        QCOMPARE(DynoApplication::instanceKey(), QStringLiteral("PNSVD-RshipmSprsyrAvpRxktMfrZaakekuz"));
    QCOMPARE(RunListModel::h5repackPath(),
             honoured ? QStringLiteral("/tmp/not-h5repack") : QStringLiteral("/usr/bin/h5repack"));
    QCOMPARE(CarDB::serviceBaseUrl().toString() == QLatin1String("http://127.0.0.1:9/cardb/"), honoured);
    QCOMPARE(NetworkFileBrowser::serviceAddress() == QLatin1String("http://127.0.0.1:9/library/"), honoured);
    QCOMPARE(RunThread::programMaxRunMs(), honoured ? 3000 : RunThread::defaultMaxRunMs);
    // Without the switch one thread is left free for the rest of the program, but at least one
    // worker remains: 4 threads give 3 workers, and 1 thread gives max(1, 0) = 1.
    QCOMPARE(PoolJobs::workerCount(), honoured ? 17 : std::max(1, QThread::idealThreadCount() - 1));
}

void TestTestSwitches::deviceStandIns_data()
{
    QTest::addColumn<QByteArray>("test");
    QTest::addColumn<QByteArray>("simulate");
    QTest::addColumn<bool>("standIn");
    QTest::newRow("tests alone") << QByteArray("1") << QByteArray() << false;
    QTest::newRow("simulated dyno") << QByteArray() << QByteArray("1") << true;
    QTest::newRow("both") << QByteArray("1") << QByteArray("1") << true;
}

void TestTestSwitches::deviceStandIns()
{
    QFETCH(QByteArray, test);
    QFETCH(QByteArray, simulate);
    QFETCH(bool, standIn);
    enter({test.isNull() ? nullptr : test.constData(), simulate.isNull() ? nullptr : simulate.constData()});
    // A chip the stand-in has; this machine has no GPIO chip of its own.
    SimulatedGpioDevice::setPresentChips({QStringLiteral("gpiochip4")});
    const std::unique_ptr<GpioChip> chip = GpioChip::open(QStringLiteral("gpiochip4"));
    QCOMPARE(dynamic_cast<SimulatedGpioChip*>(chip.get()) != nullptr, standIn);
    QCOMPARE(dynamic_cast<SimulatedInputDeviceSource*>(InputDeviceSource::instance()) != nullptr, standIn);
    QCOMPARE(dynamic_cast<SimulatedBluetoothStack*>(BluetoothStack::instance()) != nullptr, standIn);
}

QTEST_MAIN(TestTestSwitches)
#include "tst_test_switches.moc"
