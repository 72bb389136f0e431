// The board GPIO on the in-memory chip: which lines it takes and how, the
// switch inputs polled into their channels, relay, low-side and fan writes,
// the close procedure, and a board without any chip.
#include "Channels.h"
#include "GpioChip.h"
#include "HwInfo.h"
#include "LibgpiodChip.h"
#include "RunChannel.h"
#include "SimulatedGpioChip.h"
#include "SimulatedGpioDevice.h"
#include "lib/Units.h"
#include "rpiGPIO.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// A fresh chip of that name (the program's own instance keeps the old one).
std::shared_ptr<SimulatedGpioDevice> freshChip(const QString& name = QStringLiteral("gpiochip4"))
{
    // The board takes its lines as soon as rpiGPIO is constructed, so the chip list must be set
    // before that. Tests hold on to the returned device and read the board's effects from its log
    // and line records.
    SimulatedGpioDevice::setPresentChips({name});
    return SimulatedGpioDevice::find(name);
}

RunChannel* switchChannel(int i)
{
    return theChannels.getChannel(ChannelId_switchState, i);
}

} // namespace

// Each private slot is one test. QtTest runs initTestCase() once, and init() before every test
// function and every data row, so a test may change the global device code without putting it
// back.
class TestBoardGpio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void constructionTakesTheLinesInOrder();
    void fallsBackToGpiochip0();
    void withoutAChipEverythingIsInert();
    void realChipThatIsMissingOpensNothing();
    void fanFollowsItsRule_data();
    void fanFollowsItsRule();
    void outputsReachTheirLines();
    void outputNumbersOutsideTheArraysAreIgnored();
    void closeProcedureLeavesOutputsOffAndLinesReleased();
    void switchTogglesReachTheirChannelsAtTheNextPoll();
    void everyPollStoresAFreshValue();
    void onlyTheBoardsSwitchesArePolled();
    void failedReadCountsAsOpen();
};

void TestBoardGpio::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
    // The program's own instance found the stand-in chip at start.
    QVERIFY(theRPIGPIO.isEnabled());
    QVERIFY(dynamic_cast<SimulatedGpioChip*>(theRPIGPIO.chip()));
    QCOMPARE(theRPIGPIO.chip()->name(), QStringLiteral("gpiochip4"));
}

void TestBoardGpio::init()
{
    // onlyTheBoardsSwitchesArePolled() leaves another board's code behind, and the number of
    // polled switches depends on that code. Without this reset the next test would run on the
    // wrong board.
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
}

void TestBoardGpio::constructionTakesTheLinesInOrder()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    QVERIFY(gpio.isEnabled());
    // The lines come in groups of three per index: low side, relay, switch input. Index 0 gives
    // 12, 22, 4 and index 3 gives 13, 25, 7. Outputs are taken at 0, so nothing switches on during
    // construction.
    QCOMPARE(chip->log(), QStringList({"out 12=0", "out 22=0", "in 4 pull-down", "out 17=0", "out 23=0",
                                       "in 5 pull-down", "out 18=0", "out 24=0", "in 6 pull-down", "out 13=0",
                                       "out 25=0", "in 7 pull-down"}));
    for (unsigned line : {4u, 5u, 6u, 7u, 12u, 13u, 17u, 18u, 22u, 23u, 24u, 25u})
        QCOMPARE(chip->line(line).consumer, QStringLiteral("dyno"));
    // The fan waits for init().
    QVERIFY(!chip->line(rpiGPIO::fanLine).requested);
}

void TestBoardGpio::fallsBackToGpiochip0()
{
    auto chip = freshChip(QStringLiteral("gpiochip0"));
    rpiGPIO gpio;
    QVERIFY(gpio.isEnabled());
    QCOMPARE(gpio.chip()->name(), QStringLiteral("gpiochip0"));
    // The argument is the no-fan mode. With false, init() takes the fan line and drives it to 1,
    // which the last check relies on.
    gpio.init(false);
    gpio.setRelayOutput(2, true);
    gpio.setLSOutput(3, true);
    // The same line numbers on that chip.
    QCOMPARE(chip->output(24), 1);
    QCOMPARE(chip->output(13), 1);
    QCOMPARE(chip->output(rpiGPIO::fanLine), 1);
}

void TestBoardGpio::withoutAChipEverythingIsInert()
{
    SimulatedGpioDevice::setPresentChips({});
    rpiGPIO gpio;
    QVERIFY(!gpio.isEnabled());
    QVERIFY(!gpio.chip());
    // The channel may never have been given a value and then reads NaN, so the value is remembered
    // here and compared at the end instead of being expected to be 0.
    const double before = switchChannel(0)->getValue();
    gpio.init(false);
    gpio.startSwitchUpdate();
    gpio.setRelayOutput(0, true);
    gpio.setLSOutput(0, true);
    gpio.slot_updateSwitchState();
    gpio.setInitialOutputState();
    // Closing twice is deliberate: without a chip both the first and the repeated call must do
    // nothing.
    gpio.appCloseProcedure();
    gpio.appCloseProcedure();
    QVERIFY(!gpio.isEnabled());
    const double after = switchChannel(0)->getValue();
    // NaN is unequal even to itself, so "unchanged" needs its own branch for a channel that had no
    // value before and still has none.
    QVERIFY((std::isnan(before) && std::isnan(after)) || before == after);
}

void TestBoardGpio::realChipThatIsMissingOpensNothing()
{
    // The libgpiod path answers a missing device with no chip, which leaves
    // the board GPIO inert as above.
    QVERIFY(!LibgpiodChip::open(QStringLiteral("zembo-no-such-chip")));
    // Under tests the factory hands out the stand-in, and only chips that exist there.
    SimulatedGpioDevice::setPresentChips({QStringLiteral("gpiochip4")});
    QVERIFY(dynamic_cast<SimulatedGpioChip*>(GpioChip::open(QStringLiteral("gpiochip4")).get()));
    QVERIFY(!GpioChip::open(QStringLiteral("gpiochip0")));
}

void TestBoardGpio::fanFollowsItsRule_data()
{
    QTest::addColumn<bool>("noFan");
    QTest::addColumn<bool>("staysOn");
    QTest::addColumn<int>("atStart");
    QTest::addColumn<int>("afterClose");
    // No-fan mode decides the level at start, and the stays-on flag matters only at closing. With
    // both set, the line is left alone at the 0 it already had, so the fan does not come on.
    QTest::newRow("normal") << false << false << 1 << 0;
    QTest::newRow("stays on at exit") << false << true << 1 << 1;
    QTest::newRow("no-fan mode") << true << false << 0 << 0;
    QTest::newRow("no-fan mode, stays on") << true << true << 0 << 0;
}

void TestBoardGpio::fanFollowsItsRule()
{
    QFETCH(bool, noFan);
    QFETCH(bool, staysOn);
    QFETCH(int, atStart);
    QFETCH(int, afterClose);
    auto chip = freshChip();
    rpiGPIO gpio;
    gpio.init(noFan);
    QCOMPARE(chip->output(rpiGPIO::fanLine), atStart);
    QCOMPARE(chip->line(rpiGPIO::fanLine).consumer, QStringLiteral("dyno"));
    // Only what the close procedure writes may remain in the log, because the last check looks for
    // "set 26=0" there.
    chip->clearLog();
    // The flag is read at closing, so setting it after init() is early enough.
    gpio.fanStaysOnAtExit = staysOn;
    gpio.appCloseProcedure();
    // The line's record keeps the last level after the release. That is how a fan left on can be
    // seen as value 1 on a line no longer requested.
    QCOMPARE(chip->line(rpiGPIO::fanLine).value, afterClose);
    QVERIFY(!chip->line(rpiGPIO::fanLine).requested);
    // Staying on means not written at all; otherwise 0 is written, also in no-fan mode.
    QCOMPARE(chip->log().contains(QStringLiteral("set 26=0")), !staysOn);
}

void TestBoardGpio::outputsReachTheirLines()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    const unsigned relays[4] = {22, 23, 24, 25};
    const unsigned lowSides[4] = {12, 17, 18, 13};
    for (uint8_t n = 0; n < 4; ++n) {
        gpio.setRelayOutput(n, true);
        QCOMPARE(chip->output(relays[n]), 1);
        gpio.setLSOutput(n, true);
        QCOMPARE(chip->output(lowSides[n]), 1);
    }
    // Outputs go off one at a time, relay n before low side n, so a write that reached a
    // neighbouring line or the other array would be seen.
    for (uint8_t n = 0; n < 4; ++n) {
        gpio.setRelayOutput(n, false);
        QCOMPARE(chip->output(relays[n]), 0);
        // The other outputs keep their state.
        QCOMPARE(chip->output(lowSides[n]), 1);
        gpio.setLSOutput(n, false);
        QCOMPARE(chip->output(lowSides[n]), 0);
    }
}

void TestBoardGpio::outputNumbersOutsideTheArraysAreIgnored()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    gpio.init(false);
    chip->clearLog();
    // 4 is the first number past the four-entry arrays and 255 the largest a uint8_t can hold. An
    // unchecked index would reach whatever lies next to the arrays.
    for (uint8_t n : {uint8_t(4), uint8_t(5), uint8_t(127), uint8_t(255)}) {
        gpio.setRelayOutput(n, true);
        gpio.setLSOutput(n, true);
    }
    QCOMPARE(chip->log(), QStringList());
    // Nothing next to the arrays moved: the fan, the switch lines.
    QCOMPARE(chip->output(rpiGPIO::fanLine), 1);
    QCOMPARE(chip->output(4), -1);
}

void TestBoardGpio::closeProcedureLeavesOutputsOffAndLinesReleased()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    gpio.init(false);
    gpio.startSwitchUpdate();
    // All eight outputs are switched on first, so the zeros afterwards are the work of the close
    // procedure and not the state from construction.
    for (uint8_t n = 0; n < 4; ++n) {
        gpio.setRelayOutput(n, true);
        gpio.setLSOutput(n, true);
    }
    chip->clearLog();
    gpio.appCloseProcedure();
    // All nine writes come before the first release, because a line must still be held to be
    // driven. Low sides go off first, then relays, then the fan. The thirteen releases go by index
    // (switch, relay, low side) with the fan last, and only then is the chip closed.
    QCOMPARE(chip->log(),
             QStringList({"set 12=0", "set 17=0", "set 18=0", "set 13=0", "set 22=0", "set 23=0", "set 24=0",
                          "set 25=0", "set 26=0", "release 4", "release 22", "release 12", "release 5",
                          "release 23", "release 17", "release 6", "release 24", "release 18", "release 7",
                          "release 25", "release 13", "release 26", "close"}));
    QVERIFY(!chip->isOpen());
    QVERIFY(!gpio.isEnabled());
    QVERIFY(!gpio.chip());

    // Inert afterwards: late requests and polls change nothing.
    chip->clearLog();
    gpio.setRelayOutput(0, true);
    gpio.setLSOutput(0, true);
    gpio.slot_updateSwitchState();
    gpio.appCloseProcedure();
    QCOMPARE(chip->log(), QStringList());
}

void TestBoardGpio::switchTogglesReachTheirChannelsAtTheNextPoll()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    gpio.startSwitchUpdate();
    // Each toggle is followed from the moment the line changes: every poll
    // gives its switch's channel a value, and the first poll after the
    // change already gives the new state, however late a loaded machine
    // serves the polls.
    for (int k = 0; k < 12; ++k) {
        // Twelve steps visit the four switches three times, with levels 1, 0, 1. For k = 5 that is
        // switch 1 (5 % 4) going to 0 (5 / 4 = 1, odd).
        const int sw = k % 4;
        const int level = (k / 4) % 2 == 0 ? 1 : 0;
        QList<double> polled;
        const QMetaObject::Connection following = connect(switchChannel(sw), &RunChannel::signal_newData, this,
                                                          [&polled](double value, qint64) { polled.append(value); });
        chip->setInput(rpiGPIO::switchLines[sw], level);
        QTRY_VERIFY_WITH_TIMEOUT(!polled.isEmpty(), 30000);
        // The lambda holds a reference to polled, which ends with this pass of the loop, so the
        // connection must be gone before then.
        disconnect(following);
        QCOMPARE(polled.first(), double(level));
        QCOMPARE(switchChannel(sw)->getValue(), double(level));
    }
    gpio.appCloseProcedure();
}

void TestBoardGpio::everyPollStoresAFreshValue()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    chip->setInput(rpiGPIO::switchLines[0], 1);
    QList<qint64> stamps;
    // Only values of 1.0 are counted, so a stamp in the list stands for a poll that saw the held
    // switch closed.
    connect(switchChannel(0), &RunChannel::signal_newData, this,
            [&stamps](double value, qint64 timestamp) {
                if (value == 1.0)
                    stamps.append(timestamp);
            });
    gpio.startSwitchUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() >= 10, 30000);
    // The test object lives longer than the local stamps list, so the connection would not end by
    // itself before the list is gone.
    disconnect(switchChannel(0), &RunChannel::signal_newData, this, nullptr);
    gpio.appCloseProcedure();
    // A held switch gives a value on every poll, unchanged as it is.
    QVERIFY2(stamps.size() >= 10, qPrintable(QString::number(stamps.size())));
    // Neighbouring polls may carry the same stamp, so each step only has to avoid going back. Over
    // the whole run the clock must have moved on, which the final comparison asks for.
    for (int i = 1; i < stamps.size(); ++i)
        QVERIFY(stamps.at(i) >= stamps.at(i - 1));
    QVERIFY(stamps.last() > stamps.first());
}

void TestBoardGpio::onlyTheBoardsSwitchesArePolled()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    // All four lines are high, so a channel that stays at 0 was skipped and not merely read as
    // open.
    for (unsigned line : rpiGPIO::switchLines)
        chip->setInput(line, 1);
    struct Board {
        DeviceCode code;
        int polled;
    };
    // The count runs from switch 0 upwards: with ZR5L, switches 0 and 1 are polled while 2 and 3
    // keep their old values.
    for (const Board board : {Board{DeviceCode_ZR6L, 1}, Board{DeviceCode_ZR5L, 2}, Board{DeviceCode_ZR5, 4}}) {
        theHwInfo.setDeviceCode(board.code);
        // Stamp 1 marks a channel as untouched. A poll stores a current time, which is far larger,
        // so a stamp above 1 proves that a value was written.
        for (int i = 0; i < 4; ++i)
            switchChannel(i)->setData(0.0, 1);
        gpio.slot_updateSwitchState();
        for (int i = 0; i < 4; ++i) {
            qint64 stamp = 0;
            double value = 0;
            switchChannel(i)->getTimestampedData(value, stamp);
            QCOMPARE(value, i < board.polled ? 1.0 : 0.0);
            QCOMPARE(stamp > 1, i < board.polled);
        }
    }
}

void TestBoardGpio::failedReadCountsAsOpen()
{
    auto chip = freshChip();
    rpiGPIO gpio;
    chip->setInput(rpiGPIO::switchLines[1], 1);
    // The first poll stores 1, so the 0 found later can only come from the failed read. The input
    // itself stays at 1 throughout.
    gpio.slot_updateSwitchState();
    QCOMPARE(switchChannel(1)->getValue(), 1.0);
    chip->setReadFailing(rpiGPIO::switchLines[1], true);
    gpio.slot_updateSwitchState();
    QCOMPARE(switchChannel(1)->getValue(), 0.0);
}

QTEST_MAIN(TestBoardGpio)
#include "tst_board_gpio.moc"
