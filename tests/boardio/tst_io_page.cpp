// The I/O page on the registry of the largest board: the tiles and their
// order for every board, the header line, what each kind of tile shows and
// when the page refreshes.
#include "FakeReadings.h"
#include "SettingsFixture.h"

#include "AmbientIO.h"
#include "AnalogInput.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "HallInput.h"
#include "HpAin.h"
#include "HwInfo.h"
#include "IO.h"
#include "LoadCell.h"
#include "MySettings.h"
#include "Pin.h"
#include "Pins.h"
#include "PowerPort.h"
#include "PwmBridgeSupply.h"
#include "Relay.h"
#include "RunChannel.h"
#include "SwitchInputZR6.h"
#include "VerticalLabel.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Tiles of one kind stand with the highest number first: section("Relay", 4) gives Relay:4,
// Relay:3, Relay:2, Relay:1. A single tile shows no number, so a count of 1 gives the bare kind.
QStringList section(const char* kind, int count)
{
    QStringList tiles;
    if (count == 1)
        return {QLatin1String(kind)};
    for (int n = count; n >= 1; --n)
        tiles.append(QStringLiteral("%1:%2").arg(QLatin1String(kind)).arg(n));
    return tiles;
}

QString power(const char* caption)
{
    return QStringLiteral("PowerPort(%1)").arg(QLatin1String(caption));
}

// What a tile is on the page: its kind, the number it shows and, for a supply, its caption.
QString describe(const IOItem* item)
{
    // The class name comes from the Qt meta object, so it names the tile's real class even though
    // the pointer is to the base.
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (qobject_cast<const PowerPort*>(item))
        return text + QStringLiteral("(%1)").arg(item->caption->text());
    // isHidden() is true only for a label that was hidden explicitly. isVisible() would not do
    // here, since it is false for every label on a page that is not on screen.
    if (!item->number->isHidden())
        text += QLatin1Char(':') + item->number->text();
    return text;
}

QList<QStringList> rowsOf(const IO& page)
{
    QList<QStringList> rows;
    // Row 0 holds the header, so the result starts at row 1: index 0 of the returned list is page
    // row 1.
    for (int r = 1; r < 4; ++r) {
        QStringList tiles;
        for (int i = 0; i < page.rows[r]->count(); ++i) {
            // Layout entries without a tile, such as a spacer whose widget is null, fail the cast
            // and are left out.
            if (auto* item = qobject_cast<IOItem*>(page.rows[r]->itemAt(i)->widget()))
                tiles.append(describe(item));
        }
        rows.append(tiles);
    }
    return rows;
}

// Builds a page for another board on the registry of the fixture's one.
class BoardScope
{
public:
    // The old values are copied in the initializer list, before the body overwrites the globals.
    BoardScope(int code, bool developer = false)
        : saved(theHwInfo)
        , savedDeveloper(theSettings.developerMode)
    {
        // Starting from a blank HwInfo keeps details of the fixture's board from leaking into the
        // new one. The code is cast, so numbers that name no board, such as 7 and 9, can be tried
        // as well.
        theHwInfo = HwInfo();
        theHwInfo.setDeviceCode(DeviceCode(code));
        theSettings.developerMode = developer;
    }
    // Restoring in the destructor also covers a failed check, since QCOMPARE and QVERIFY return
    // from the test function at once.
    ~BoardScope()
    {
        theHwInfo = saved;
        theSettings.developerMode = savedDeveloper;
    }

private:
    HwInfo saved;
    bool savedDeveloper;
};

// The value goes in past the channel's filter, so a tile updated right afterwards shows exactly
// this number and not a smoothed one.
void setChannel(ChannelId id, int instance, double value)
{
    theChannels.getChannel(id, instance)->setDataWithoutFilter(value, QDateTime::currentMSecsSinceEpoch());
}

} // namespace

class TestIOPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // The controller thread logs until it is stopped: stop it while the
    // test log still exists.
    void cleanupTestCase() { fixture.reset(); }
    void cleanup();
    void tilesFollowTheBoard_data();
    void tilesFollowTheBoard();
    void headerNamesTheBoard_data();
    void headerNamesTheBoard();
    void tileShapes();
    void stateTilesShowGreyOnlyForZero();
    void switchPairTile();
    void numberTiles();
    void highPrecisionInputs();
    void loadCellText_data();
    void loadCellText();
    void supplyAndAmbientTiles();
    void noPreviewTilesNeverChange();
    void refreshRunsWhileShownAndOnceSettingsAreReady();

private:
    // Held by pointer so that it can be started in initTestCase() and destroyed in
    // cleanupTestCase(), before the test object itself goes.
    std::unique_ptr<SettingsFixture> fixture;
    FakeReadings readings;
};

void TestIOPage::initTestCase()
{
    // 3 is the code of the ZR6. Tests that build a page without a BoardScope therefore get the ZR6
    // tiles.
    fixture = std::make_unique<SettingsFixture>(3);
    QVERIFY(fixture->start());
    theSettings.initEnumLabels();
    // The address is handed over once for the whole run. The object must stay where it is, so
    // tests and cleanup() change its contents and never replace it.
    IOReadings::install(&readings);
}

void TestIOPage::cleanup()
{
    // Assigning a fresh object clears pulses, filters, voltages and warnings in place. Channels
    // and settings are not reset here and carry over to the next test.
    readings = FakeReadings();
}

void TestIOPage::tilesFollowTheBoard_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("developer");
    QTest::addColumn<QStringList>("row1");
    QTest::addColumn<QStringList>("row2");
    QTest::addColumn<QStringList>("row3");

    // The expected lists follow the order on the page from left to right, so a tile that moved
    // fails just like one that is missing.
    const QStringList zr5Row2 = section("MCULowSide", 4) + QStringList{"EngineSpeedIO"} + section("CANBus", 2)
                                + section("AnalogOut", 2) + section("LoadCell", 4) + section("HpAin", 4);
    QTest::newRow("ZR5") << 0 << false
                         << section("Relay", 4) + QStringList{power("+24V"), power("+12V"), power("+5V")}
                                + section("HallInput", 2) + section("SwitchInput", 4) + section("AnalogInput", 6)
                         << zr5Row2 << QStringList();
    // Unlike the ZR5, this board has four Hall inputs instead of two, and its +5V tile stands in
    // the second row between the low sides and the engine speed.
    QTest::newRow("ZR5E4") << 1 << false
                           << section("Relay", 4) + QStringList{power("+24V"), power("+12V")}
                                  + section("HallInput", 4) + section("SwitchInput", 4)
                                  + section("AnalogInput", 6)
                           << section("MCULowSide", 4) + QStringList{power("+5V"), "EngineSpeedIO"}
                                  + section("CANBus", 2) + section("AnalogOut", 2) + section("LoadCell", 4)
                                  + section("HpAin", 4)
                           << QStringList();
    // Each SwitchInputZR6 tile shows two switches, so the board's four switches need only two
    // tiles.
    QTest::newRow("ZR6") << 3 << false
                         << section("Relay", 4) + QStringList{power("+24V"), power("+12V"), power("+5V")}
                                + section("CANBus", 2) + section("HallInput", 5)
                                + QStringList{"SwitchInputZR6:2", "SwitchInputZR6:1"} + section("AnalogOut", 4)
                         << section("PwmBridge", 4) + section("PILowSide", 4) + section("AnalogInput", 12)
                         << section("PwmBridgeSupply", 4) + QStringList{"EngineSpeedIO"} + section("LoadCell", 4)
                                + section("HpAin", 4) + QStringList{"AmbientIO"};
    // This board puts all its tiles into the first row. Kinds it has only once, such as the relay,
    // appear without a number.
    const QStringList zr5l = QStringList{"Relay"} + section("SwitchInput", 2)
                             + QStringList{"HallInput", "AnalogOut", "PILowSide"} + section("MCULowSide", 2)
                             + QStringList{"EngineSpeedIO", "CANBus"} + section("LoadCell", 2)
                             + QStringList{"AnalogInput"} + section("HpAin", 2);
    QTest::newRow("ZR5L") << 2 << false << zr5l << QStringList() << QStringList();
    // Developer mode appends the two supply tiles at the end, +5V before +12V, and leaves the rest
    // of the row as it was.
    QTest::newRow("ZR5L, developer") << 2 << true << zr5l + QStringList{power("+5V"), power("+12V")}
                                     << QStringList() << QStringList();
    // The order differs from the ZR5L: the analog input and the ambient tile come before the load
    // cell here.
    const QStringList zr6l = QStringList{"Relay", "SwitchInput", "HallInput", "AnalogOut", "PILowSide"}
                             + section("MCULowSide", 2)
                             + QStringList{"EngineSpeedIO", "CANBus", "AnalogInput", "AmbientIO", "LoadCell"}
                             + section("HpAin", 2);
    QTest::newRow("ZR6L") << 4 << false << zr6l << QStringList() << QStringList();
    QTest::newRow("ZR6L, developer") << 4 << true << zr6l + QStringList{power("+5V"), power("+12V")}
                                     << QStringList() << QStringList();
    // An unknown board: counts all 0, so only the fixed tiles, and no 5 V tile.
    QTest::newRow("code 7") << 7 << false
                            << section("Relay", 4) + QStringList{power("+24V"), power("+12V")}
                            << QStringList{"EngineSpeedIO"} << QStringList();
}

void TestIOPage::tilesFollowTheBoard()
{
    QFETCH(int, code);
    QFETCH(bool, developer);
    QFETCH(QStringList, row1);
    QFETCH(QStringList, row2);
    QFETCH(QStringList, row3);
    // The board has to be in place before init(), which builds the tiles from the global board
    // data.
    BoardScope board(code, developer);
    IO page;
    page.init();
    const QList<QStringList> rows = rowsOf(page);
    QCOMPARE(rows.at(0), row1);
    QCOMPARE(rows.at(1), row2);
    QCOMPARE(rows.at(2), row3);
    // The page's item list must hold the tiles of the three rows and nothing more. Its refresh and
    // the tests below go through that list.
    QCOMPARE(page.items.size(), row1.size() + row2.size() + row3.size());

    // Each tile takes room by its pin count; only rows 1 to 3 stretch.
    for (int r = 1; r < 4; ++r) {
        // The layout shares out the width by these factors: a tile with four pins gets twice the
        // share of one with two.
        for (int i = 0; i < page.rows[r]->count(); ++i) {
            auto* item = qobject_cast<IOItem*>(page.rows[r]->itemAt(i)->widget());
            QCOMPARE(page.rows[r]->stretch(i), item->pinCount());
        }
    }
    auto* outer = qobject_cast<QBoxLayout*>(page.layout());
    QVERIFY(outer);
    QCOMPARE(outer->stretch(0), 0);
    QCOMPARE(outer->stretch(1), 1);
    QCOMPARE(outer->stretch(3), 1);

    // Built once.
    page.init();
    // A second init() that built the tiles again would make this row twice as long.
    QCOMPARE(rowsOf(page).at(0), row1);
}

void TestIOPage::headerNamesTheBoard_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("header");
    QTest::newRow("ZR5") << 0 << "ZR5 Rev.B+ SN: 1042";
    QTest::newRow("ZR5E4") << 1 << "ZR5E4 Rev.B+ SN: 1042";
    QTest::newRow("ZR5L") << 2 << "ZR5L Rev.B+ SN: 1042";
    QTest::newRow("ZR6") << 3 << "ZR6 Rev.B+ SN: 1042";
    QTest::newRow("ZR6L") << 4 << "ZR6L Rev.B+ SN: 1042";
    // A code without a name is shown as the plain number, so the header still tells which code was
    // read.
    QTest::newRow("unknown") << 9 << "9 Rev.B+ SN: 1042";
}

void TestIOPage::headerNamesTheBoard()
{
    QFETCH(int, code);
    QFETCH(QString, header);
    BoardScope board(code);
    // Both fields belong to the global board data that BoardScope saved as a whole, so they are
    // put back with it.
    theHwInfo.revision = 'B';
    theHwInfo.serialNumber = 1042;
    IO page;
    page.init();
    QCOMPARE(page.header->text(), header);
    // The header row holds one entry only.
    QCOMPARE(page.rows[0]->count(), 1);
}

void TestIOPage::tileShapes()
{
    // Pin rows of the kinds whose connector differs between boards, and the
    // tile's parts.
    struct Case {
        int code;
        QList<QColor> engine;
        QList<QColor> loadCell;
        QList<QColor> hpAin;
        int canPins;
    };
    const QColor k(Qt::black), w(Qt::white), r(Qt::red);
    // Columns are code, then the pins of engine speed, load cell and high-precision input, then
    // the CAN pin count. The ZR6 has the wider connectors. Codes 0 and 4 differ only in CAN, with
    // 2 pins against 3.
    const Case cases[] = {{3, {k, k, w, w, r}, {k, k, w, w, r}, {k, w, k, w}, 3},
                          {0, {k, w, w, r}, {k, w, r}, {w, k, w}, 2},
                          {4, {k, w, w, r}, {k, w, r}, {w, k, w}, 3}};
    for (const Case& c : cases) {
        BoardScope board(c.code);
        IO page;
        page.init();
        QHash<QString, QList<QColor>> pins;
        for (IOItem* item : page.items) {
            QList<QColor> colours;
            for (const Pin* pin : item->pins->list())
                colours.append(pin->color());
            // Tiles of the same kind overwrite each other under one key, so the last one on the
            // page stands for its kind in the checks below.
            pins.insert(QString::fromLatin1(item->metaObject()->className()), colours);
            QCOMPARE(item->pinCount(), colours.size());
            // The reading gives way when the page is short (the pictures test
            // checks that nothing overlaps then).
            QCOMPARE(item->valueLabel->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
            QCOMPARE(item->frameShape(), QFrame::Box);
            QVERIFY(!item->caption->isVertical());
        }
        QCOMPARE(pins.value("EngineSpeedIO"), c.engine);
        QCOMPARE(pins.value("LoadCell"), c.loadCell);
        QCOMPARE(pins.value("HpAin"), c.hpAin);
        QCOMPARE(pins.value("CANBus").size(), c.canPins);
        QCOMPARE(pins.value("Relay"), QList<QColor>({w, w}));
        // The ZR6 page has only SwitchInputZR6 tiles, which have a key of their own. The default
        // value lets this check pass there, while the other two boards are really compared.
        QCOMPARE(pins.value("SwitchInput", {w, k}), QList<QColor>({w, k}));
    }
}

void TestIOPage::stateTilesShowGreyOnlyForZero()
{
    struct Case {
        const char* what;
        double value;
        QColor colour;
    };
    // The rows build on each other and their order matters: the first needs a channel nothing has
    // written yet. Only an exact 0 is grey, so both a missing value and -0.5 give green.
    const Case cases[] = {{"never set", NAN, Qt::green}, {"off", 0.0, Qt::gray}, {"on", 1.0, Qt::green},
                          {"any other", -0.5, Qt::green}, {"off again", 0.0, Qt::gray}};
    Relay relay;
    relay.setId(2, true);
    for (const Case& c : cases) {
        // The NaN row writes nothing, so the tile meets a channel that never had a value and not
        // one that was given NaN.
        if (!std::isnan(c.value))
            setChannel(ChannelId_relayOutputState, 2, c.value);
        relay.updateTimerTick();
        // The palette colour is painted only when the label fills its background, so the flag is
        // checked along with the colour.
        QVERIFY2(relay.valueLabel->autoFillBackground(), c.what);
        QVERIFY2(relay.valueLabel->palette().color(QPalette::Window) == c.colour, c.what);
    }
}

void TestIOPage::switchPairTile()
{
    SwitchInputZR6 tile;
    tile.setId(0, true);
    struct Case {
        double first, second;
        const char* text;
        QColor pin2, pin1;
    };
    // The first switch colours pin 2 and the second pin 1: with 0 and 1, pin 2 is grey and pin 1
    // green. A missing value counts as on, in the text as well as in the colour.
    const Case cases[] = {{0, 1, "sw1:0\nsw2:1", Qt::gray, Qt::green},
                          {1, 0, "sw1:1\nsw2:0", Qt::green, Qt::gray},
                          {NAN, 0, "sw1:1\nsw2:0", Qt::green, Qt::gray}};
    for (const Case& c : cases) {
        setChannel(ChannelId_switchState, 0, c.first);
        setChannel(ChannelId_switchState, 1, c.second);
        tile.updateTimerTick();
        QCOMPARE(tile.valueLabel->text(), QString::fromLatin1(c.text));
        QCOMPARE(tile.pins->list().at(2)->color(), c.pin2);
        QCOMPARE(tile.pins->list().at(1)->color(), c.pin1);
        // Pin 0 keeps its black whatever the switches do.
        QCOMPARE(tile.pins->list().at(0)->color(), QColor(Qt::black));
    }
    SwitchInputZR6 second;
    // Tile n covers switches 2n and 2n + 1, so tile 1 reads channels 2 and 3, and its text counts
    // from one: sw3 and sw4.
    second.setId(1, true);
    setChannel(ChannelId_switchState, 2, 1);
    setChannel(ChannelId_switchState, 3, 1);
    second.updateTimerTick();
    QCOMPARE(second.valueLabel->text(), QStringLiteral("sw3:1\nsw4:1"));
}

void TestIOPage::numberTiles()
{
    readings.pulses = {{0, 10}, {1, 11}, {2, 222}, {3, 33}, {4, 44}, {5, 55}};
    // Digital input 2 is MCU slot 3: slot 2 is the engine speed.
    const int mcuSlots[5] = {0, 1, 3, 4, 5};
    // For input 2 the expected pulse count is 33, from slot 3. A tile that used its own number as
    // the slot would show 222, the count of the engine speed.
    for (int input = 0; input < 5; ++input) {
        HallInput tile;
        tile.setId(input, true);
        tile.updateTimerTick();
        const QString text = tile.valueLabel->text();
        // The text has two lines, the frequency and below it the pulse count. section() with start
        // 1 takes everything after the first line break.
        QCOMPARE(text.section(QLatin1Char('\n'), 1), QString::number(readings.pulses.value(mcuSlots[input])));
        // The frequency is compared with the channel's own text, so the check holds for whatever
        // value and unit the channel has at the moment.
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0),
                 theChannels.getChannel(ChannelId_freqInputFrequency, input)->getDataTranslatedWithUnit());
    }
    IO page;
    page.init();
    for (IOItem* item : page.items) {
        if (QLatin1String(item->metaObject()->className()) == QLatin1String("EngineSpeedIO")) {
            item->updateTimerTick();
            QVERIFY(item->valueLabel->text().endsWith(QStringLiteral("\n222")));
        }
    }

    // Shown with three decimals, so 2.34567 rounds up to 2.346.
    setChannel(ChannelId_ainVoltage, 4, 2.34567);
    AnalogInput ain;
    ain.setId(4, true);
    ain.updateTimerTick();
    QCOMPARE(ain.valueLabel->text(), QStringLiteral("2.346\nV"));

    PwmBridgeSupply bridge;
    bridge.setId(1, true);
    bridge.updateTimerTick();
    // Never measured: shown as every missing number is.
    QCOMPARE(bridge.valueLabel->text(), QStringLiteral("?\nA"));
    // The current is shown with one decimal: 3.24 becomes 3.2.
    setChannel(ChannelId_bridgeCurrent, 1, 3.24);
    bridge.updateTimerTick();
    QCOMPARE(bridge.valueLabel->text(), QStringLiteral("3.2\nA"));
}

void TestIOPage::highPrecisionInputs()
{
    // Tile 1 shows inputs 3 and 4 (index 2 and 3); input 3 measures a thermocouple.
    theDynoSettings->getSetting(DynoSettingId_hpAinMode, 2)->setValue(HpAin::thermocoupleMode);
    theDynoSettings->getSetting(DynoSettingId_hpAinMode, 3)->setValue(2); // "2V range"
    // Filter outputs are set per input, not per tile: indexes 2 and 3 are the two inputs of tile
    // 1.
    readings.setFilter(IOReadings::FilterGroup_hpAnalogInputs, 2, 4000.0);
    readings.setFilter(IOReadings::FilterGroup_hpAnalogInputs, 3, 16000.0);
    HpAin tile;
    tile.setId(1, true);
    tile.updateTimerTick();
    const QString third = theChannels.getChannel(ChannelId_hpAin, 2)->getDataTranslatedWithUnit();
    const QString fourth = theChannels.getChannel(ChannelId_hpAin, 3)->getDataTranslatedWithUnit();
    // A thermocouple input has no voltage, but its line stays in place as an empty one. That is
    // why three line breaks follow the third input's value where the fourth has "1.00V".
    QCOMPARE(tile.valueLabel->text(),
             QStringLiteral("ch3\n") + third + QStringLiteral("\n\n\nch4\n") + fourth + QStringLiteral("\n1.00V"));
    QVERIFY(tile.valueLabel->wordWrap());

    // The voltage is the filter output times the gain of the input's mode.
    theDynoSettings->getSetting(DynoSettingId_hpAinMode, 2)->setValue(0); // "5V range"
    // The text kept in third was read before the mode changed and still has to match, because only
    // the voltage line depends on the mode here. 4000 now gives 0.75V where the line was empty.
    tile.updateTimerTick();
    QVERIFY(tile.valueLabel->text().startsWith(QStringLiteral("ch3\n") + third + QStringLiteral("\n0.75V\n\n")));
    // The settings belong to the fixture and cleanup() does not touch them, so both modes go back
    // to 0 for the tests that follow.
    theDynoSettings->getSetting(DynoSettingId_hpAinMode, 2)->setValue(0);
    theDynoSettings->getSetting(DynoSettingId_hpAinMode, 3)->setValue(0);
}

void TestIOPage::loadCellText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("text");
    // With A = 2 and B = 1 the torque is raw * 2 + 1, so 12.4 gives 25.8. The raw value is rounded
    // to whole millivolts and padded to four places, hence the two leading spaces.
    QTest::newRow("first generation, millivolts") << 0 << 12.4 << "  12mV\n25.8Nm";
    // The padding is only a minimum width: a longer number is shown in full and not cut off.
    QTest::newRow("first generation, wide") << 0 << -12345.0 << "-12345mV\n-24689.0Nm";
    // These boards show the raw value with six decimals and no unit. The torque is 0.0125 * 2 + 1
    // = 1.025, shown as 1.0.
    QTest::newRow("second generation, volts") << 3 << 0.0125 << "0.012500\n1.0Nm";
    QTest::newRow("second generation, large") << 4 << 12.4 << "12.400000\n25.8Nm";
    // NaN becomes a question mark in both lines, since a torque worked out from a missing reading
    // is missing too. The padding stays, on the left here and on the right in the row below.
    QTest::newRow("first generation, no reading") << 0 << double(NAN) << "   ?mV\n?Nm";
    QTest::newRow("second generation, no reading") << 3 << double(NAN) << "?      \n?Nm";
}

void TestIOPage::loadCellText()
{
    QFETCH(int, code);
    QFETCH(double, raw);
    QFETCH(QString, text);
    theDynoSettings->getSetting(DynoSettingId_loadCellA, 0)->setValue(2.0);
    theDynoSettings->getSetting(DynoSettingId_loadCellB, 0)->setValue(1.0);
    readings.setFilter(IOReadings::FilterGroup_loadCells, 0, raw);
    // The tile takes its format from the global board data, so the scope has to cover both its
    // setup and its update.
    BoardScope board(code);
    LoadCell tile;
    tile.setId(0, true);
    tile.updateTimerTick();
    QCOMPARE(tile.valueLabel->text(), text);
}

void TestIOPage::supplyAndAmbientTiles()
{
    // Keyed by port id, in millivolts. The tile shows volts with two decimals, so 12034 becomes
    // 12.03. Only port 3 carries a warning.
    readings.millivolts = {{2, 12034}, {3, 23990}};
    readings.warnings = {{3, true}};
    // Taken from the application's palette, so the check does not depend on the colours of the
    // desktop the test runs on.
    const QColor base = QApplication::palette().color(QPalette::Base);
    struct Case {
        int id;
        const char* text;
        QColor colour;
    };
    for (const Case& c : {Case{2, "12.03\nV", base}, Case{3, "23.99\nV", QColor(255, 77, 77)}}) {
        PowerPort port;
        // False hides the number. A supply is told apart by its caption, which is also what
        // describe() relies on.
        port.setId(c.id, false);
        port.updateTimerTick();
        QCOMPARE(port.valueLabel->text(), QString::fromLatin1(c.text));
        QCOMPARE(port.valueLabel->palette().color(QPalette::Window), c.colour);
        QVERIFY(port.number->isHidden());
    }
    // The warning clears when the run thread clears it.
    PowerPort port;
    port.setId(3, false);
    // This update turns the tile red first, so the normal colour after the next one shows that the
    // warning was really taken back.
    port.updateTimerTick();
    readings.warnings.clear();
    port.updateTimerTick();
    QCOMPARE(port.valueLabel->palette().color(QPalette::Window), base);

    // The ambient tile follows the main window's read-out: filled means failed.
    QLabel readout;
    // Declared after the read-out and therefore destroyed before it, so the page does not outlive
    // the label it was given a pointer to.
    IO page;
    page.setAmbientReadout(&readout);
    page.init();
    AmbientIO* ambient = nullptr;
    // Keeps the first ambient tile found and skips the cast for all later items. The fixture's ZR6
    // has such a tile, so a null result is a failure.
    for (IOItem* item : page.items)
        ambient = ambient ? ambient : qobject_cast<AmbientIO*>(item);
    QVERIFY(ambient);
    ambient->updateTimerTick();
    QCOMPARE(ambient->valueLabel->palette().color(QPalette::Window), QColor(77, 255, 77));
    Tools::setBackgroundColorWithPalette(&readout, QColor(255, 77, 77));
    ambient->updateTimerTick();
    QCOMPARE(ambient->valueLabel->palette().color(QPalette::Window), QColor(255, 77, 77));
    // Both the fill flag and the palette are put back, which returns the label to its untouched
    // state. The tile must then turn green again without being rebuilt.
    readout.setAutoFillBackground(false);
    readout.setPalette(QPalette());
    ambient->updateTimerTick();
    QCOMPARE(ambient->valueLabel->palette().color(QPalette::Window), QColor(77, 255, 77));
}

void TestIOPage::noPreviewTilesNeverChange()
{
    IO page;
    page.init();
    int previews = 0;
    for (IOItem* item : page.items) {
        const QString kind = QString::fromLatin1(item->metaObject()->className());
        const bool noPreview = kind == "AnalogOut" || kind == "CANBus" || kind == "MCULowSide" || kind == "PwmBridge";
        // Checked in both directions: these four kinds must show the text, and no other tile may
        // show it.
        QCOMPARE(item->valueLabel->text() == QStringLiteral("no\npreview"), noPreview);
        if (!noPreview)
            continue;
        ++previews;
        const QPalette palette = item->valueLabel->palette();
        // The page's own refresh slot is called, so the tiles are reached the way the timer
        // reaches them.
        for (int k = 0; k < 3; ++k)
            page.slot_updateTimerTick();
        QCOMPARE(item->valueLabel->text(), QStringLiteral("no\npreview"));
        QCOMPARE(item->valueLabel->palette(), palette);
    }
    // ZR6: 2 CAN buses, 4 analog outputs, 4 PWM bridges.
    QCOMPARE(previews, 10);
}

void TestIOPage::refreshRunsWhileShownAndOnceSettingsAreReady()
{
    IO page;
    page.init();
    // 33 ms is about thirty refreshes a second. init() only prepares the timer, and enableSlots()
    // starts and stops it.
    QCOMPARE(page.refreshTimer->interval(), 33);
    QVERIFY(!page.refreshTimer->isActive());
    Relay* relay = nullptr;
    // Several kinds have a tile with id 0. The cast gives null for the others, so the search goes
    // on until the relay with that id turns up.
    for (IOItem* item : page.items) {
        if (!relay && item->id == 0)
            relay = qobject_cast<Relay*>(item);
    }
    QVERIFY(relay);

    // Not before the settings are ready, even with the timer running.
    theDynoSettings->initialized = false;
    setChannel(ChannelId_relayOutputState, 0, 0.0);
    page.enableSlots(true);
    // Long enough for about three timer ticks of 33 ms, so a refresh that ignored the flag would
    // have had its chance.
    QTest::qWait(120);
    // A relay tile fills its background on its first update, so an unfilled label means that no
    // update has reached it.
    QVERIFY(!relay->valueLabel->autoFillBackground());
    theDynoSettings->initialized = true;
    QTRY_VERIFY_WITH_TIMEOUT(relay->valueLabel->autoFillBackground(), 10000);
    QCOMPARE(relay->valueLabel->palette().color(QPalette::Window), QColor(Qt::gray));

    // Shown: a change appears within a refresh or two.
    setChannel(ChannelId_relayOutputState, 0, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(relay->valueLabel->palette().color(QPalette::Window), QColor(Qt::green), 10000);

    // Another tab: no refresh until the page is shown again.
    page.enableSlots(false);
    QVERIFY(!page.refreshTimer->isActive());
    setChannel(ChannelId_relayOutputState, 0, 0.0);
    // The channel is already at 0 while the tile still shows green from the value before. The wait
    // gives a timer that had kept running time to turn it grey.
    QTest::qWait(120);
    QCOMPARE(relay->valueLabel->palette().color(QPalette::Window), QColor(Qt::green));
    // The value written while the page was away must appear now without being written again, since
    // a refresh reads the channel's current state.
    page.enableSlots(true);
    QTRY_COMPARE_WITH_TIMEOUT(relay->valueLabel->palette().color(QPalette::Window), QColor(Qt::gray), 10000);
    page.enableSlots(false);
}

// The page needs a QApplication, which this macro creates in a Qt Widgets build. The moc file is
// included below because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestIOPage)
#include "tst_io_page.moc"
