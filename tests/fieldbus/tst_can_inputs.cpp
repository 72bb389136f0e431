// CAN inputs: decoding of one data word, routing of live frames, time-outs,
// recorded runs, canInputs.xml, the DBC and .canx imports, the .trace replay
// and the readdressing actions.
#include "KeptCopies.h"
#include "BackgroundFileWriter.h"
#include "CanInput.h"
#include "CanInputsModel.h"
#include "CanTestWords.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "LogCapture.h"
#include "MySettings.h"
#include "ProcessMemory.h"
#include "RecordedCanInputs.h"
#include "MultipleSortFilterProxyModel.h"
#include "RecordingAnswerer.h"
#include "SaveFailureNotice.h"
#include "lib/Units.h"

#include <QApplication>
#include <QDomDocument>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

qint64 g_now = 1000000;
qint64 fakeClock()
{
    return g_now;
}

canFrame_t frame(quint32 channelAndId, quint64 data, quint32 timestamp = 0)
{
    canFrame_t f;
    f.canData = data;
    f.canChannelAndId = channelAndId;
    f.timestamp = timestamp;
    return f;
}

CanInput* makeInput(CanInputsModel& model, const QString& name, std::function<void(CanInputDefinition&)> edit)
{
    auto* input = new CanInput();
    input->setChildName(name);
    edit(input->def);
    model.addInput(input);
    return input;
}

const char* const kDbcFixture = R"(VERSION ""
BU_: ECU
BO_ 2147484672 EXT: 8 ECU
 SG_ Wide : 24|16@1+ (0.125,0) [0|1000] "°C" Vector__XXX
 SG_ Neg : 7|8@0- (1,0) [0|0] "m/s²" Vector__XXX
BO_ 291 MUXED: 8 ECU
 SG_ A m1 : 15|8@0+ (1,0) [0|0] "" Vector__XXX
 SG_ B m2 : 15|8@0+ (2,0) [0|0] "" Vector__XXX
 SG_ Sel M : 7|8@0+ (1,0) [0|0] "" Vector__XXX
BO_ 300 BIG: 9 ECU
 SG_ Dropped : 0|8@1+ (1,0) [0|0] "" Vector__XXX
BO_ 301 OUTSIDE: 8 ECU
 SG_ Past : 63|16@0+ (1,0) [0|0] "" Vector__XXX
 SG_ Kept : 0|8@1+ (1,0) [0|0] "" Vector__XXX
 SG_ Beyond : 60|8@1+ (1,0) [0|0] "" Vector__XXX
CM_ SG_ 2147484672 Wide "Coolant temperature";
VAL_ 291 A 0 "off" 1 "on" ;
VAL_ 291 Nothing 0 "x" ;
)";

const char* const kCanxFixture = R"(<CANbuseXport>
 <mob canbusID="600" shift="0" type="Normal">
  <frame offset="0">
   <channel id="c_oil_temp" type="u16-be" byteOffset="2" multiplier="1" decimalPlaces="1" offset="-400" unit="°C"/>
  </frame>
  <frame offset="1">
   <channel id="c_rpm" type="u16-le" byteOffset="0" unit=""/>
  </frame>
 </mob>
 <mob canbusID="700" type="Compound8" compoundOffset="2">
  <frame offset="1"><channel id="c_lambda" type="s8" byteOffset="1"/></frame>
 </mob>
</CANbuseXport>)";

// "canInputs.xml" as one writer makes it from the inputs as they are now,
// without any text an input kept.
QString oneWriterDocument(const CanInputsModel& model)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("canInputs"));
    for (int row = 0; row < model.inputCount(); ++row)
        model.input(row)->writeSetupToXmlStream(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return QString::fromUtf8(bytes).trimmed() + QLatin1Char('\n');
}

} // namespace

class TestCanInputs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void decoding_data();
    void decoding();
    void routing();
    void removalRoutesTheRestAtOnce();
    void timeouts();
    void recordedRunGapPoints();
    void infiniteScalingIsNoReading();
    void recordedRunRoutesEachFrameToItsInputs();
    void xmlRoundTripAndMissingAttributes();
    void malformedFileIsKeptAside();
    void dbcImportEdgeCases();
    void dbcLatin1GivesTheSameInputs();
    void dbcLineSplitting();
    void dbcRefusesWhatItCannotDecode_data();
    void dbcRefusesWhatItCannotDecode();
    void dbcFieldWithinItsMessageLength_data();
    void dbcFieldWithinItsMessageLength();
    void dbcMultiplexedSignalWithoutItsMultiplexer_data();
    void dbcMultiplexedSignalWithoutItsMultiplexer();
    void canxRefusesWhatItCannotDecode_data();
    void canxRefusesWhatItCannotDecode();
    void largeImportNamesEverySignalOnce_data();
    void largeImportNamesEverySignalOnce();
    void dbcFileImportKeepsTheWindowAlive();
    void dbcFileImportCancelled();
    void dbcSignalLimit();
    void dbcLabelLimitAndSaveAtTheEnd();
    void labelBoundHoldsForEveryAddition();
    void saveWritesOnlyWhatChanged();
    void writerKeepsTheOrderOfItsTexts();
    void largeAdditionKeepsTheSortedTableWhole();
    void alarmTickLooksAtInputsWithLimits();
    void backgroundSaveToldOnceAndTriedAgain();
    void dbcFileAboveTheLimitRefused();
    void canxImport();
    void traceReplay();
    void valueDisplayTellsOnlyTheRowsThatChanged();
    void readdressing();
    // Last: it runs the application's own event loop and quits it.
    void dbcFileImportEndsWithTheProgram();

private:
    RecordingAnswerer answerer;
};

void TestCanInputs::initTestCase()
{
    theUnits.init();
    RunChannel::setWallClock(&fakeClock);
    // The channel registry as the program has it: its alarm timer reaches
    // every live channel, those an import makes too.
    theChannels.init();
}

void TestCanInputs::cleanupTestCase()
{
    RunChannel::setWallClock(nullptr);
}

void TestCanInputs::decoding_data()
{
    QTest::addColumn<int>("endianness");
    QTest::addColumn<int>("isSigned");
    QTest::addColumn<int>("byteOffset");
    QTest::addColumn<int>("bitOffset");
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<bool>("compound");
    QTest::addColumn<int>("compoundOffset");
    QTest::addColumn<int>("compoundCount");
    QTest::addColumn<int>("compoundId");
    QTest::addColumn<quint64>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("raw");

    const quint64 ab = canWord({0xAB, 0xCD, 0, 0, 0, 0, 0x12, 0x34});
    QTest::newRow("BE bytes 0-1 at offset 6") << 0 << 0 << 6 << 0 << 16 << false << 0 << 0 << 0 << ab << true
                                              << double(0xABCD);
    QTest::newRow("BE bytes 6-7 at offset 0") << 0 << 0 << 0 << 0 << 16 << false << 0 << 0 << 0 << ab << true
                                              << double(0x1234);
    QTest::newRow("LE byte 0 low, byte 1 high") << 1 << 0 << 0 << 0 << 16 << false << 0 << 0 << 0 << ab << true
                                                << double(0xCDAB);
    const quint64 ff = canWord({0xFF});
    QTest::newRow("signed 8 bits 0xFF") << 0 << 1 << 7 << 0 << 8 << false << 0 << 0 << 0 << ff << true << -1.0;
    QTest::newRow("unsigned 8 bits 0xFF") << 0 << 0 << 7 << 0 << 8 << false << 0 << 0 << 0 << ff << true << 255.0;
    QTest::newRow("64 bits whole word") << 0 << 0 << 0 << 0 << 64 << false << 0 << 0 << 0 << quint64(0x8000000000000001ull)
                                        << true << 9223372036854775808.0;
    QTest::newRow("64 bits signed") << 0 << 1 << 0 << 0 << 0 << false << 0 << 0 << 0 << ~quint64(0) << true << -1.0;
    QTest::newRow("field past bit 63 reads zeros") << 0 << 0 << 7 << 4 << 8 << false << 0 << 0 << 0 << ff << true
                                                   << 15.0;
    QTest::newRow("start 64 reads 0") << 0 << 0 << 8 << 0 << 8 << false << 0 << 0 << 0 << ~quint64(0) << true << 0.0;
    QTest::newRow("negative start reads 0") << 0 << 0 << -1 << 0 << 8 << false << 0 << 0 << 0 << ~quint64(0) << true
                                            << 0.0;
    QTest::newRow("compound id 3 matches byte 0") << 0 << 0 << 6 << 0 << 8 << true << 56 << 8 << 3
                                                  << canWord({3, 0x22}) << true << 34.0;
    QTest::newRow("compound id 3 refuses byte 0 = 4") << 0 << 0 << 6 << 0 << 8 << true << 56 << 8 << 3
                                                      << canWord({4, 0x22}) << false << 0.0;
    QTest::newRow("compound offset 64 refuses all") << 0 << 0 << 6 << 0 << 8 << true << 64 << 8 << 0 << quint64(0)
                                                    << false << 0.0;
    QTest::newRow("compound offset -8 is 56") << 0 << 0 << 6 << 0 << 8 << true << -8 << 8 << 3 << canWord({3, 0x22})
                                              << true << 34.0;
    QTest::newRow("compound count 0 keeps 64 bits") << 0 << 0 << 0 << 0 << 8 << true << 0 << 0 << -1 << ~quint64(0)
                                                    << true << 255.0;
    QTest::newRow("compound LE default is byte 7") << 1 << 0 << 0 << 0 << 8 << true << 56 << 8 << 5
                                                   << canWord({0x11, 0, 0, 0, 0, 0, 0, 5}) << true << 17.0;
}

void TestCanInputs::decoding()
{
    QFETCH(int, endianness);
    QFETCH(int, isSigned);
    QFETCH(int, byteOffset);
    QFETCH(int, bitOffset);
    QFETCH(int, bitCount);
    QFETCH(bool, compound);
    QFETCH(int, compoundOffset);
    QFETCH(int, compoundCount);
    QFETCH(int, compoundId);
    QFETCH(quint64, data);
    QFETCH(bool, ok);
    QFETCH(double, raw);
    CanInput input;
    input.def.endianness = Endianness(endianness);
    input.def.isSigned = Signedness(isSigned);
    input.def.byteOffset = byteOffset;
    input.def.bitOffset = bitOffset;
    input.def.bitCount = bitCount;
    input.def.compoundMessage = compound;
    input.def.compoundIdBitOffset = compoundOffset;
    input.def.compoundIdBitCount = compoundCount;
    input.def.compoundId = compoundId;
    bool accepted = !ok;
    const double value = input.parseData(data, &accepted);
    QCOMPARE(accepted, ok);
    if (ok)
        QCOMPARE(value, raw);
    else
        QVERIFY(std::isnan(value));

    // Scaling and the input unit, in the documented order.
    if (QByteArray(QTest::currentDataTag()) == "BE bytes 6-7 at offset 0") {
        input.def.bitCount = 16;
        input.def.multiplier = 0.1;
        input.def.offset = -40;
        QCOMPARE(input.parseData(canWord({0, 0, 0, 0, 0, 0, 0x01, 0xF4}), &accepted), 10.0);
        input.def.multiplier = 1;
        input.def.offset = 0;
        input.def.inputUnit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
        QCOMPARE(input.parseData(canWord({0, 0, 0, 0, 0, 0, 0, 36}), &accepted), 10.0);
    }
}

void TestCanInputs::routing()
{
    CanInputsModel model;
    CanInput* masked = makeInput(model, QStringLiteral("masked"), [](CanInputDefinition& d) {
        d.canMask = 0x7F0;
        d.canId = 0x120;
        d.byteOffset = 7;
    });
    CanInput* outside = makeInput(model, QStringLiteral("outside"), [](CanInputDefinition& d) {
        d.canMask = 0x7F0;
        d.canId = 0x125;
        d.byteOffset = 7;
    });
    CanInput* bus1 = makeInput(model, QStringLiteral("bus1"), [](CanInputDefinition& d) {
        d.channelId = 1;
        d.canId = 0x123;
        d.byteOffset = 7;
    });
    CanInput* first = makeInput(model, QStringLiteral("first"), [](CanInputDefinition& d) {
        d.canId = 0x123;
        d.byteOffset = 7;
    });
    CanInput* second = makeInput(model, QStringLiteral("second"), [](CanInputDefinition& d) {
        d.canId = 0x123;
        d.byteOffset = 6;
    });
    model.rebuildParsingMap();

    struct Case {
        quint32 channelAndId;
        QList<CanInput*> fed;
    };
    const QList<Case> cases = {
        {0x120, {masked}},
        {0x12F, {masked}},
        {0x130, {}},
        {0x123, {masked, first, second}},
        {0x80000123u, {bus1}},
        {0x20000123u, {}}, // bit 29 set: no input accepts it
        {0x40000120u, {}},
        {0x1123, {masked}}, // bits outside the mask do not count
    };
    const QList<CanInput*> all = {masked, outside, bus1, first, second};
    for (const Case& c : cases) {
        ++g_now;
        model.slot_newCanFrameBatch({frame(c.channelAndId, canWord({9, 8, 7, 6, 5, 4, 3, 2}))});
        for (CanInput* input : all) {
            double value = 0;
            qint64 stamp = 0;
            input->getTimestampedData(value, stamp);
            QVERIFY2((stamp == g_now) == c.fed.contains(input),
                     qPrintable(QStringLiteral("%1 for 0x%2").arg(input->getChildName()).arg(c.channelAndId, 0, 16)));
        }
    }
    QCOMPARE(first->getValue(), 9.0);
    QCOMPARE(second->getValue(), 8.0);
    QVERIFY(first->received());
    QVERIFY(!outside->received());
    QCOMPARE(model.data(model.index(3, 0), Qt::BackgroundRole).value<QColor>(), QColor(140, 255, 140));
    QVERIFY(!model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
    QCOMPARE(model.data(model.index(2, 2), Qt::DisplayRole).toInt(), 2);
    QCOMPARE(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("0x120"));
}

void TestCanInputs::removalRoutesTheRestAtOnce()
{
    CanInputsModel model;
    makeInput(model, QStringLiteral("a"), [](CanInputDefinition& d) { d.canId = 1; });
    CanInput* b = makeInput(model, QStringLiteral("b"), [](CanInputDefinition& d) {
        d.canId = 2;
        d.byteOffset = 7;
    });
    model.rebuildParsingMap();
    QVERIFY(!model.removeRows(1, 2));
    QVERIFY(model.removeRows(0, 1));
    ++g_now;
    model.slot_newCanFrameBatch({frame(2, canWord({42}))});
    QCOMPARE(b->getValue(), 42.0);

    // Imports route their inputs at once too.
    model.importDbcBytes("BO_ 5 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
    QCOMPARE(model.inputCount(), 2);
    ++g_now;
    model.slot_newCanFrameBatch({frame(5, canWord({7}))});
    QCOMPARE(model.input(1)->getValue(), 7.0);
}

void TestCanInputs::timeouts()
{
    CanInputsModel model;
    CanInput* input = makeInput(model, QStringLiteral("t"), [](CanInputDefinition& d) {
        d.canId = 0x10;
        d.byteOffset = 7;
        d.timeoutEnable = true;
        d.timeoutTime = 0.5;
        d.timeoutValue = -1;
    });
    model.rebuildParsingMap();
    g_now = 2000000;
    model.slot_newCanFrameBatch({frame(0x10, canWord({5}))});
    QVERIFY(input->received());
    g_now += 500;
    model.slot_checkTimeouts();
    QCOMPARE(input->getValue(), 5.0); // exactly 500 ms: not yet
    g_now += 1;
    model.slot_checkTimeouts();
    QCOMPARE(input->getValue(), -1.0);
    QVERIFY(!input->received());
    qint64 value = 0;
    double v = 0;
    input->getTimestampedData(v, value);
    QCOMPARE(value, g_now);
    // Holding exactly the time-out value, nothing is stored again.
    g_now += 600;
    model.slot_checkTimeouts();
    input->getTimestampedData(v, value);
    QCOMPARE(value, g_now - 600);
    QCOMPARE(input->timeoutString(), QStringLiteral("after 0.5s set -1"));
}

void TestCanInputs::recordedRunGapPoints()
{
    const QString xml = QStringLiteral(
        "<canInputs><canInput name=\"r\" canId=\"16\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" "
        "divider=\"1\" timeoutEnable=\"1\" timeoutTime=\"1\"/>"
        "<canInput name=\"other\" canId=\"17\" bitCount=\"8\" multiplier=\"1\" divider=\"1\"/></canInputs>");
    RecordedCanInputs recorded(xml);
    QCOMPARE(recorded.channelCount(), 2);
    const QList<canFrame_t> frames = {frame(0x10, canWord({1}), 1200), frame(0x10, canWord({2}), 2000),
                                      frame(0x80000010u, canWord({9}), 2500), frame(0x10, canWord({3}), 3500)};
    QList<QList<double>> times;
    QList<QList<double>> values;
    recorded.model()->parseCanFrames(&frames, &times, &values);
    QCOMPARE(times.at(0), (QList<double> {0.6, 1.2, 2.0, 2.75, 3.5}));
    QCOMPARE(values.at(0).size(), 5);
    QVERIFY(std::isnan(values.at(0).at(0)) && std::isnan(values.at(0).at(3)));
    QCOMPARE(values.at(0).at(1), 1.0);
    QCOMPARE(values.at(0).at(4), 3.0);
    QVERIFY(times.at(1).isEmpty());
}

// A divider of 0 in a stored set-up makes every frame an infinity: live and
// recorded it is no reading (the channel, its vehicle parameter, the run's
// statistics would keep it), and the input counts it.
void TestCanInputs::infiniteScalingIsNoReading()
{
    const QString xml = QStringLiteral(
        "<canInputs><canInput name=\"r\" canId=\"16\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" "
        "divider=\"0\"/></canInputs>");
    RecordedCanInputs recorded(xml);
    QCOMPARE(recorded.channelCount(), 1);
    const QList<canFrame_t> frames = {frame(0x10, canWord({1}), 1000), frame(0x10, canWord({0}), 2000),
                                      frame(0x10, canWord({2}), 3000)};
    QList<QList<double>> times;
    QList<QList<double>> values;
    recorded.model()->parseCanFrames(&frames, &times, &values);
    QCOMPARE(values.at(0).size(), 3);
    for (double v : values.at(0))
        QVERIFY2(std::isnan(v), qPrintable(QString::number(v)));

    CanInput* input = recorded.model()->input(0);
    QVERIFY(input->newData(canWord({1}), 1000));
    QVERIFY2(std::isnan(input->getValue()), qPrintable(QString::number(input->getValue())));
    input->newData(canWord({2}), 1010);
    QCOMPARE(input->nonFinite.count(), 2);
}

void TestCanInputs::recordedRunRoutesEachFrameToItsInputs()
{
    // Two inputs of one identifier, one by a mask, one on the second bus, a
    // multiplexed one and one with a time-out, all over the same frames;
    // then a long stretch past several thousand frames with a pause in it.
    const QString xml = QStringLiteral(
        "<canInputs>"
        "<canInput name=\"first byte\" canId=\"16\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" divider=\"1\"/>"
        "<canInput name=\"second byte\" canId=\"16\" bitCount=\"8\" byteOffset=\"6\" multiplier=\"1\" divider=\"1\"/>"
        "<canInput name=\"masked\" canId=\"256\" canMask=\"1792\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" "
        "divider=\"1\"/>"
        "<canInput name=\"bus 2\" canId=\"16\" channelId=\"1\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" "
        "divider=\"1\"/>"
        "<canInput name=\"mux 2\" canId=\"16\" bitCount=\"8\" byteOffset=\"6\" multiplier=\"1\" divider=\"1\" "
        "compoundMessage=\"1\" compoundId=\"2\" compoundIdBitOffset=\"56\" compoundIdBitCount=\"8\"/>"
        "<canInput name=\"timed\" canId=\"16\" bitCount=\"8\" byteOffset=\"7\" multiplier=\"1\" divider=\"1\" "
        "timeoutEnable=\"1\" timeoutTime=\"1\"/>"
        "</canInputs>");
    RecordedCanInputs recorded(xml);
    QCOMPARE(recorded.channelCount(), 6);
    QList<canFrame_t> frames = {frame(0x10, canWord({1, 5}), 1000),       frame(0x1AB, canWord({7}), 1500),
                                frame(0x80000010u, canWord({9}), 2000), frame(0x10, canWord({2, 6}), 2500),
                                frame(0x20000010u, canWord({3}), 3000), frame(0x10, canWord({2, 8}), 4000)};
    QList<QList<double>> times;
    QList<QList<double>> values;
    recorded.model()->parseCanFrames(&frames, &times, &values);
    const QList<QList<double>> expectedTimes = {{1.0, 2.5, 4.0}, {1.0, 2.5, 4.0}, {1.5}, {2.0}, {2.5, 4.0},
                                                {1.0, 1.75, 2.5, 3.25, 4.0}};
    const QList<QList<double>> expectedValues = {{1, 2, 2}, {5, 6, 8}, {7}, {9}, {6, 8}, {1, qQNaN(), 2, qQNaN(), 2}};
    QCOMPARE(times.size(), 6);
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(times.at(row), expectedTimes.at(row));
        QCOMPARE(values.at(row).size(), expectedValues.at(row).size());
        for (int k = 0; k < values.at(row).size(); ++k) {
            const double want = expectedValues.at(row).at(k);
            QVERIFY2(std::isnan(want) ? std::isnan(values.at(row).at(k)) : values.at(row).at(k) == want,
                     qPrintable(QStringLiteral("row %1 sample %2").arg(row).arg(k)));
        }
    }

    // 20,000 frames 10 ms apart, 3 s of silence before the 8,187th of them.
    const int longCount = 20000;
    const int pauseAt = 8186;
    for (int i = 0; i < longCount; ++i)
        frames.append(frame(0x10, canWord({10 + i % 200, 1}), quint32(5000 + i * 10 + (i >= pauseAt ? 3000 : 0))));
    recorded.model()->parseCanFrames(&frames, &times, &values);
    QCOMPARE(values.at(0).size(), 3 + longCount);
    QCOMPARE(times.at(1), times.at(0));
    QCOMPARE(values.at(4).size(), 2); // no frame of the stretch carries multiplexer 2
    for (int i = 0; i < longCount; i += 997) {
        QCOMPARE(values.at(0).at(3 + i), double(10 + i % 200));
        QCOMPARE(times.at(0).at(3 + i), (5000 + i * 10 + (i >= pauseAt ? 3000 : 0)) / 1000.0);
    }
    const QList<double>& timed = times.at(5);
    QCOMPARE(timed.size(), 5 + longCount + 1);
    const qsizetype gap = 5 + pauseAt;
    QCOMPARE(timed.at(gap), ((5000 + (pauseAt - 1) * 10) / 1000.0 + (8000 + pauseAt * 10) / 1000.0) / 2.0);
    QVERIFY(std::isnan(values.at(5).at(gap)));
    QCOMPARE(values.at(5).at(gap + 1), double(10 + pauseAt % 200));
}

void TestCanInputs::xmlRoundTripAndMissingAttributes()
{
    CanInputsModel model;
    model.loadFromString(QStringLiteral(
        "<canInputs>"
        "<canInput name=\"dup\" canId=\"291\" endianness=\"1\" bitCount=\"12\" canMask=\"2032\" compoundMessage=\"1\" "
        "compoundId=\"4\" multiplier=\"0.1\" divider=\"3\" offset=\"-40\" timeoutEnable=\"1\" timeoutTime=\"0.25\" "
        "timeoutValue=\"7\" vehicleParamId=\"2\" channelId=\"1\">"
        "<variableSetup quantity=\"2\" unit=\"km/h\"/></canInput>"
        "<canInput name=\"dup\" canMask=\"nope\"/>"
        "<canInput name=\"dup\" compoundIdBitCount=\"x\"/>"
        "<other/>"
        "</canInputs>"));
    QCOMPARE(model.listInputNames(), (QStringList {QStringLiteral("dup"), QStringLiteral("dup 1"),
                                                   QStringLiteral("dup 2")}));
    const CanInputDefinition& a = model.input(0)->def;
    QCOMPARE(a.compoundIdBitOffset, 0); // little endian without a stored position: data byte 0
    QCOMPARE(a.compoundIdBitCount, 8);
    QCOMPARE(a.canMask, 2032u);
    QCOMPARE(a.vehicleParamId, 2);
    const CanInputDefinition& b = model.input(1)->def;
    QCOMPARE(b.canMask, 0u);
    QCOMPARE(b.vehicleParamId, -1);
    QCOMPARE(b.multiplier, 0.0);
    QCOMPARE(b.compoundIdBitOffset, 56);
    QCOMPARE(model.input(2)->def.compoundIdBitCount, 0);
    QCOMPARE(model.input(2)->def.compoundIdBitOffset, 0);
    QCOMPARE(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("0x123, C:4"));

    const QString text = model.setupToString();
    CanInputsModel again;
    again.loadFromString(text);
    QCOMPARE(again.setupToString(), text);
    QCOMPARE(again.input(0)->def.multiplier, 0.1);
    QCOMPARE(again.input(0)->def.inputUnit, a.inputUnit);

    // Saved through the file and loaded again by a fresh model.
    QFile::remove(theSettings.settingsDir.filePath(QStringLiteral("canInputs.xml")));
    CanInputsModel live;
    live.loadFromFile();
    live.loadFromString(text);
    live.slot_saveToFile();
    CanInputsModel reread;
    reread.loadFromFile();
    QCOMPARE(reread.setupToString(), text);
}

void TestCanInputs::malformedFileIsKeptAside()
{
    const QString path = theSettings.settingsDir.filePath(QStringLiteral("canInputs.xml"));
    removeKeptCopies(path);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<canInputs><canInput name=\"x\"");
    }
    CanInputsModel model;
    QSignalSpy errors(&model, &CanInputsModel::signal_emitError);
    model.loadFromFile();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(model.inputCount(), 0);
    QFile bad(keptCopy(path));
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), QByteArray("<canInputs><canInput name=\"x\""));
}

void TestCanInputs::dbcImportEdgeCases()
{
    CanInputsModel model;
    model.importDbcBytes(QByteArray(kDbcFixture));
    QCOMPARE(model.listInputNames(),
             (QStringList {QStringLiteral("EXT - Wide"), QStringLiteral("EXT - Neg"), QStringLiteral("MUXED - A"),
                           QStringLiteral("MUXED - B"), QStringLiteral("OUTSIDE - Kept")}));
    const CanInput* wide = model.input(0);
    QCOMPARE(wide->def.canId, 0x400);
    QCOMPARE(wide->def.byteOffset, 3);
    QCOMPARE(wide->def.bitOffset, 0);
    QCOMPARE(wide->def.bitCount, 16);
    QCOMPARE(wide->def.endianness, Endianness_little);
    QCOMPARE(wide->def.isSigned, Signedness_unsigned);
    QCOMPARE(wide->def.multiplier, 0.125);
    QCOMPARE(wide->def.inputUnit->name, QStringLiteral("°C"));
    QCOMPARE(wide->setup->comment, QStringLiteral("Coolant temperature"));
    QCOMPARE(wide->setup->displayName, QStringLiteral("Wide"));
    QVERIFY(!wide->setup->autorangeMin);
    QCOMPARE(wide->setup->rangeMax, 1000 + 273.15);

    const CanInput* neg = model.input(1);
    QCOMPARE(neg->def.byteOffset, 7);
    QCOMPARE(neg->def.bitOffset, 0);
    QCOMPARE(neg->def.endianness, Endianness_big);
    QCOMPARE(neg->def.isSigned, Signedness_signed);
    QVERIFY(neg->setup->autorangeMin && neg->setup->autorangeMax);
    QCOMPARE(neg->def.inputUnit->name, QStringLiteral("m/s²"));

    const CanInput* a = model.input(2);
    QVERIFY(a->def.compoundMessage);
    QCOMPARE(a->def.compoundId, 1);
    QCOMPARE(a->def.compoundIdBitOffset, 56);
    QCOMPARE(a->def.compoundIdBitCount, 8);
    QCOMPARE(a->def.byteOffset * 8 + a->def.bitOffset, 48);
    QCOMPARE(a->setup->labels.value(1), QStringLiteral("on"));
    QCOMPARE(a->setup->quantity, Quantity::Enumerated);
    QCOMPARE(model.input(3)->def.compoundId, 2);
    QVERIFY(model.input(3)->setup->labels.isEmpty());

    // Decoding the multiplexed pair: selector 1 feeds A only.
    bool ok = false;
    QCOMPARE(a->parseData(canWord({1, 0x33}), &ok), 51.0);
    QVERIFY(ok);
    model.input(3)->parseData(canWord({1, 0x33}), &ok);
    QVERIFY(!ok);
}

void TestCanInputs::dbcLatin1GivesTheSameInputs()
{
    CanInputsModel utf8;
    utf8.importDbcBytes(QByteArray(kDbcFixture));
    CanInputsModel latin1;
    latin1.importDbcBytes(QString::fromUtf8(kDbcFixture).toLatin1());
    QCOMPARE(latin1.setupToString(), utf8.setupToString());
}

void TestCanInputs::dbcLineSplitting()
{
    QCOMPARE(CanInputsModel::splitDBCLineToStringList(QStringLiteral("SG_ a : 0|8@1+ (1,0) [0|0] \"\" X")).size(), 8);
    QCOMPARE(CanInputsModel::splitDBCLineToStringList(QStringLiteral("CM_ SG_ 1 s \"two words\u00A0here\"")),
             (QStringList {QStringLiteral("CM_"), QStringLiteral("SG_"), QStringLiteral("1"), QStringLiteral("s"),
                           QStringLiteral("two words\u00A0here")}));
    QCOMPARE(CanInputsModel::splitDBCLineToStringList(QStringLiteral("a\tb\u2003c")).size(), 3);
    int start = 0;
    int size = 0;
    Endianness e;
    Signedness s;
    QVERIFY(!CanInputsModel::parseDBCExtractionString(QStringLiteral("7|8@0-"), start, size, e, s));
    QCOMPARE(start, 56);
    QVERIFY(CanInputsModel::parseDBCExtractionString(QStringLiteral("7|8@0"), start, size, e, s));
    QVERIFY(CanInputsModel::parseDBCExtractionString(QStringLiteral("7 8@0+"), start, size, e, s));
    QVERIFY(CanInputsModel::parseDBCExtractionString(QStringLiteral("x|8@0+"), start, size, e, s));
}

void TestCanInputs::dbcRefusesWhatItCannotDecode_data()
{
    QTest::addColumn<QString>("signalLine");
    QTest::addColumn<QString>("message");
    // Start bits whose position arithmetic overflows an int.
    QTest::newRow("Intel start 2^31 - 1") << " SG_ S : 2147483647|8@1+ (1,0) [0|0] \"\" X"
                                          << "Invalid starting bit";
    QTest::newRow("Motorola start 2^31 - 1") << " SG_ S : 2147483647|8@0+ (1,0) [0|0] \"\" X"
                                             << "Invalid starting bit";
    QTest::newRow("Motorola start -2^31") << " SG_ S : -2147483648|8@0+ (1,0) [0|0] \"\" X"
                                          << "Invalid starting bit";
    QTest::newRow("size 2^31 - 1") << " SG_ S : 0|2147483647@1+ (1,0) [0|0] \"\" X" << "Invalid bit size";
    QTest::newRow("size 0") << " SG_ S : 0|0@1+ (1,0) [0|0] \"\" X" << "Invalid bit size";
    QTest::newRow("Intel past bit 63") << " SG_ S : 60|8@1+ (1,0) [0|0] \"\" X"
                                       << "Signal field outside the 8 data bytes (line 3)";
    QTest::newRow("factor inf") << " SG_ S : 0|8@1+ (inf,0) [0|0] \"\" X" << "Invalid scale (line 3)";
    QTest::newRow("factor nan") << " SG_ S : 0|8@1+ (nan,0) [0|0] \"\" X" << "Invalid scale (line 3)";
    QTest::newRow("offset -inf") << " SG_ S : 0|8@1+ (1,-inf) [0|0] \"\" X" << "Invalid offset (line 3)";
    QTest::newRow("multiplexer past bit 63") << " SG_ S M : 2147483647|8@1+ (1,0) [0|0] \"\" X"
                                             << "Invalid starting bit";
}

// A signal the import cannot decode is left out with a message that names
// its line; the signals around it are imported.
void TestCanInputs::dbcRefusesWhatItCannotDecode()
{
    QFETCH(QString, signalLine);
    QFETCH(QString, message);
    LogCapture log;
    CanInputsModel model;
    const QString dbc = QStringLiteral("VERSION \"\"\nBO_ 100 M: 8 X\n%1\n SG_ Good : 8|8@1+ (2,1) [0|0] \"\" X\n")
                            .arg(signalLine);
    model.importDbcBytes(dbc.toUtf8());
    QCOMPARE(model.listInputNames(), QStringList {QStringLiteral("M - Good")});
    QVERIFY2(log.count(message) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));
    QVERIFY(log.count(signalLine.trimmed()) >= 1);
    const CanInput* good = model.input(0);
    QCOMPARE(good->def.multiplier, 2.0);
    QVERIFY(!good->def.compoundMessage);
}

void TestCanInputs::dbcFieldWithinItsMessageLength_data()
{
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("kept");
    // Intel fields end at their highest bit; Motorola ones run from their
    // start bit's byte towards higher bytes.
    QTest::newRow("Intel bytes 0-1 of 2") << 2 << "0|16@1+" << true;
    QTest::newRow("Intel byte 2 of 2") << 2 << "16|8@1+" << false;
    QTest::newRow("Intel bits 7-8 of 1") << 1 << "7|2@1+" << false;
    QTest::newRow("Motorola byte 0 of 1") << 1 << "7|8@0+" << true;
    QTest::newRow("Motorola bytes 1-2 of 3") << 3 << "15|16@0+" << true;
    QTest::newRow("Motorola bytes 1-2 of 2") << 2 << "15|16@0+" << false;
    QTest::newRow("Motorola byte 7 of 8") << 8 << "63|8@0+" << true;
}

// A field past its message's length would read bytes its frames do not
// have: it is left out and counted for the operator's note.
void TestCanInputs::dbcFieldWithinItsMessageLength()
{
    QFETCH(int, dlc);
    QFETCH(QString, field);
    QFETCH(bool, kept);
    const QString dbc = QStringLiteral("VERSION \"\"\nBO_ 100 M: %1 X\n SG_ S : %2 (1,0) [0|0] \"\" X\n")
                            .arg(dlc)
                            .arg(field);
    QMap<CanInputsModel::DbcLeftOut, int> leftOut;
    CanInputsModel::DbcParseEnd end = CanInputsModel::DbcParseEnd::cancelled;
    const QList<CanInput*> parsed = CanInputsModel::parseDbc(dbc.toUtf8(), {}, {}, nullptr, &end, 0, &leftOut);
    QCOMPARE(int(end), int(CanInputsModel::DbcParseEnd::complete));
    QCOMPARE(parsed.size(), kept ? 1 : 0);
    QCOMPARE(leftOut.value(CanInputsModel::DbcLeftOut::beyondLength), kept ? 0 : 1);
    QCOMPARE(CanInputsModel::leftOutText(leftOut).isEmpty(), kept);
    qDeleteAll(parsed);
}

void TestCanInputs::dbcMultiplexedSignalWithoutItsMultiplexer_data()
{
    QTest::addColumn<QString>("multiplexer");
    QTest::addColumn<QString>("after");
    QTest::newRow("multiplexer refused") << " SG_ Sel M : 2147483647|8@1+ (1,0) [0|0] \"\" X" << QString();
    QTest::newRow("no multiplexer before the next message") << QString() << "BO_ 200 N: 8 X";
    QTest::newRow("no multiplexer before the end") << QString() << QString();
}

// A multiplexed signal is read only when its frame carries its multiplexer
// value: without a multiplexer position it cannot be decoded and is left out,
// with its line named, instead of getting a position the file never gave.
void TestCanInputs::dbcMultiplexedSignalWithoutItsMultiplexer()
{
    QFETCH(QString, multiplexer);
    QFETCH(QString, after);
    LogCapture log;
    CanInputsModel model;
    QStringList lines {QStringLiteral("VERSION \"\""), QStringLiteral("BO_ 100 M: 8 X"),
                       QStringLiteral(" SG_ Good : 8|8@1+ (2,1) [0|0] \"\" X")};
    if (!multiplexer.isEmpty())
        lines.append(multiplexer);
    lines.append(QStringLiteral(" SG_ Chosen m1 : 16|8@1+ (1,0) [0|0] \"\" X"));
    const int chosenLine = int(lines.size());
    if (!after.isEmpty())
        lines.append(after);
    model.importDbcBytes(lines.join(QLatin1Char('\n')).toUtf8());
    QCOMPARE(model.listInputNames(), QStringList {QStringLiteral("M - Good")});
    const QString refusal = QStringLiteral("Multiplexed signal without a multiplexer (line %1)").arg(chosenLine);
    QVERIFY2(log.count(refusal) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));
}

void TestCanInputs::canxRefusesWhatItCannotDecode_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("message");
    QTest::newRow("divider 0") << "type=\"u8\" byteOffset=\"0\" divider=\"0\""
                               << "divider is not a whole number above 0: (line 3)";
    QTest::newRow("divider -2") << "type=\"u8\" byteOffset=\"0\" divider=\"-2\""
                                << "divider is not a whole number above 0: (line 3)";
    QTest::newRow("divider 2.5") << "type=\"u8\" byteOffset=\"0\" divider=\"2.5\""
                                 << "divider is not a whole number above 0: (line 3)";
    QTest::newRow("divider text") << "type=\"u8\" byteOffset=\"0\" divider=\"ten\""
                                  << "divider is not a whole number above 0: (line 3)";
    QTest::newRow("multiplier inf") << "type=\"u8\" byteOffset=\"0\" multiplier=\"inf\""
                                    << "multiplier or offset is not a finite number: (line 3)";
    QTest::newRow("decimal places -400") << "type=\"u8\" byteOffset=\"0\" decimalPlaces=\"-400\""
                                         << "multiplier or offset is not a finite number: (line 3)";
    QTest::newRow("byte past the frame") << "type=\"u16-le\" byteOffset=\"7\""
                                         << "field outside the 8 data bytes: (line 3)";
    QTest::newRow("big-endian byte -2^31") << "type=\"u16-be\" byteOffset=\"-2147483648\""
                                           << "field outside the 8 data bytes: (line 3)";
    // Neither a width from the type nor a bit count: the whole frame would be read.
    QTest::newRow("unknown type") << "type=\"f32\" byteOffset=\"0\"" << "unknown type and no bit count: (line 3)";
    QTest::newRow("no type") << "byteOffset=\"0\"" << "unknown type and no bit count: (line 3)";
    QTest::newRow("unknown type with a bit count") << "type=\"f32\" byteOffset=\"0\" bitCount=\"12\""
                                                   << "unknown type: (line 3)";
    // Read as 0 before, every value would have been a constant.
    QTest::newRow("multiplier text") << "type=\"u8\" byteOffset=\"0\" multiplier=\"abc\""
                                     << "multiplier or offset is not a finite number: (line 3)";
    QTest::newRow("offset text") << "type=\"u8\" byteOffset=\"0\" offset=\"-\""
                                 << "multiplier or offset is not a finite number: (line 3)";
    QTest::newRow("decimal places 400") << "type=\"u8\" byteOffset=\"0\" decimalPlaces=\"400\""
                                        << "decimal places not a whole number from -15 to 15: (line 3)";
    QTest::newRow("decimal places text") << "type=\"u8\" byteOffset=\"0\" decimalPlaces=\"two\""
                                         << "decimal places not a whole number from -15 to 15: (line 3)";
    // Read as 0 before, or moved into the byte before: bits of another signal.
    QTest::newRow("byte offset text") << "type=\"u8\" byteOffset=\"abc\""
                                      << "byte offset or bit position is not a whole number from 0: (line 3)";
    QTest::newRow("bit position text") << "type=\"u8\" byteOffset=\"0\" bitPosition=\"abc\" bitCount=\"4\""
                                       << "byte offset or bit position is not a whole number from 0: (line 3)";
    QTest::newRow("bit position -3") << "type=\"u8\" byteOffset=\"1\" bitPosition=\"-3\" bitCount=\"4\""
                                     << "byte offset or bit position is not a whole number from 0: (line 3)";
}

void TestCanInputs::canxRefusesWhatItCannotDecode()
{
    QFETCH(QString, attributes);
    QFETCH(QString, message);
    LogCapture log;
    CanInputsModel model;
    const QString canx = QStringLiteral("<CANbuseXport>\n <mob canbusID=\"600\"><frame offset=\"0\">\n"
                                        "  <channel id=\"c_bad\" %1/>\n"
                                        "  <channel id=\"c_good\" type=\"u8\" byteOffset=\"1\" divider=\"4\"/>\n"
                                        " </frame></mob>\n</CANbuseXport>\n")
                             .arg(attributes);
    model.importCanxBytes(canx.toUtf8(), QStringLiteral("ecu"));
    QCOMPARE(model.listInputNames(), QStringList {QStringLiteral("ecu - good")});
    QCOMPARE(model.input(0)->def.divider, 4.0);
    QVERIFY2(log.count(message) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));
}

namespace {

// Eight signals a message; with `alike` every signal has the same name.
QByteArray dbcOf(int signalCount, bool alike)
{
    QByteArray text = "VERSION \"\"\n";
    for (int m = 0; m * 8 < signalCount; ++m) {
        text += "BO_ " + QByteArray::number(256 + m) + " MSG" + (alike ? QByteArray() : QByteArray::number(m))
                + ": 8 X\n";
        for (int k = 0; k < 8 && m * 8 + k < signalCount; ++k)
            text += " SG_ S" + (alike ? QByteArray() : QByteArray::number(k)) + " : " + QByteArray::number(k * 8)
                    + "|8@1+ (0.5,-10) [0|100] \"\" X\n";
    }
    return text;
}

// Signals of message 256 with the given numbers of value labels each.
QByteArray labelledDbc(const QList<int>& labelCounts)
{
    QByteArray text = dbcOf(int(labelCounts.size()), false);
    for (int k = 0; k < labelCounts.size(); ++k) {
        text += "VAL_ 256 S" + QByteArray::number(k);
        for (int v = 0; v < labelCounts.at(k); ++v)
            text += ' ' + QByteArray::number(v) + " \"L" + QByteArray::number(v) + '"';
        text += " ;\n";
    }
    return text;
}

} // namespace

void TestCanInputs::largeImportNamesEverySignalOnce_data()
{
    QTest::addColumn<bool>("alike");
    QTest::newRow("distinct names") << false;
    // Each numbered after the others: "MSG - S", "MSG - S 1", ...
    QTest::newRow("names alike") << true;
}

// Every signal of a file large enough that naming by a search through the
// names so far took minutes comes in once, in file order, under a name of its
// own: alike names numbered after the ones before. How the import's time
// grows with the signals is bench_dbc_import's figure.
void TestCanInputs::largeImportNamesEverySignalOnce()
{
    QFETCH(bool, alike);
    const int signalCount = 32000;
    const int signalsPerMessage = 8;
    CanInputsModel model;
    model.importDbcBytes(dbcOf(signalCount, alike));
    QCOMPARE(model.inputCount(), signalCount);
    QSet<QString> names;
    for (int i = 0; i < signalCount; ++i) {
        const CanInput* input = model.input(i);
        const int message = i / signalsPerMessage;
        const int position = i % signalsPerMessage;
        const QString expected = alike ? (i == 0 ? QStringLiteral("MSG - S") : QStringLiteral("MSG - S %1").arg(i))
                                       : QStringLiteral("MSG%1 - S%2").arg(message).arg(position);
        QVERIFY2(input->getChildName() == expected,
                 qPrintable(QStringLiteral("signal %1 named %2, not %3").arg(i).arg(input->getChildName(), expected)));
        QCOMPARE(input->def.canId, 256 + message);
        names.insert(input->getChildName());
    }
    QCOMPARE(names.size(), signalCount);
}

namespace {

// The progress dialog on screen, if any.
QProgressDialog* shownProgress()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(widget);
        if (progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

QString writeDbc(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("import.dbc"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

} // namespace

// A DBC file of real size is read and parsed while the window goes on
// handling its events, with the progress shown; the inputs arrive as from
// the bytes, with the channel registry as the program has it (its alarm
// timer reaches every channel, the imported ones too).
void TestCanInputs::dbcFileImportKeepsTheWindowAlive()
{
    QVERIFY(theChannels.alarmCheckTimer);
    QTemporaryDir dir;
    const int signalCount = 40000;
    const QString path = writeDbc(dir, dbcOf(signalCount, true));
    QVERIFY(!path.isEmpty());
    RecordingAnswerer answerer;
    answerer.result = 1;
    answerer.files = {path};
    CanInputsModel model;
    // Events of the window while the import is under way, and the progress
    // it shows then.
    int ticks = 0;
    QList<int> shown;
    QTimer window;
    connect(&window, &QTimer::timeout, [&ticks, &shown] {
        ++ticks;
        if (QProgressDialog* progress = shownProgress())
            shown.append(progress->value());
    });
    window.start(1);
    model.action_importDBC();
    const int ticksDuringImport = ticks;
    window.stop();
    QCOMPARE(model.inputCount(), signalCount);
    QCOMPARE(model.input(signalCount - 1)->getChildName(), QStringLiteral("MSG - S %1").arg(signalCount - 1));
    QVERIFY2(ticksDuringImport > 0, "the window handled no event during the import");
    QVERIFY(!shown.isEmpty());
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    // The window went on through the parse, not only at its end.
    QVERIFY2(QSet<int>(shown.begin(), shown.end()).size() >= 10,
             qPrintable(QStringLiteral("progress seen at %1 values only").arg(QSet<int>(shown.begin(), shown.end()).size())));

    // An imported input's delayed alarm is raised by the registry's timer.
    CanInput* input = model.input(signalCount / 2);
    input->setup->alarmHigh = 5.0;
    input->setup->alarmDelay = 1.0;
    emit input->setup->signal_setupChanged();
    QSignalSpy alarms(input, &RunChannel::signal_alarm);
    input->setDataWithoutFilter(10.0, g_now);
    QCOMPARE(alarms.size(), 0);
    g_now += 2000;
    QTRY_COMPARE_WITH_TIMEOUT(alarms.size(), 1, 20000);
    QCOMPARE(alarms.first().at(0).value<AlarmType>(), AlarmType_high);
    QCOMPARE(input->thread(), QThread::currentThread());
}

// The progress dialog's Cancel, clicked as the operator would, ends the
// import at once: nothing is added, and the parse did not go on to its end.
void TestCanInputs::dbcFileImportCancelled()
{
    QTemporaryDir dir;
    const QString path = writeDbc(dir, dbcOf(40000, false));
    QVERIFY(!path.isEmpty());
    CanInputsModel model;
    int lastShown = -1;
    bool clicked = false;
    QTimer operatorHand;
    connect(&operatorHand, &QTimer::timeout, [&] {
        QProgressDialog* progress = shownProgress();
        if (!progress)
            return;
        lastShown = progress->value();
        if (!clicked && lastShown >= 5) {
            const QList<QPushButton*> buttons = progress->findChildren<QPushButton*>();
            if (buttons.size() == 1) {
                clicked = true;
                QTest::mouseClick(buttons.first(), Qt::LeftButton);
            }
        }
    });
    operatorHand.start(1);
    QVERIFY(!model.importDbcFile(path));
    operatorHand.stop();
    QVERIFY(clicked);
    QCOMPARE(model.inputCount(), 0);
    QVERIFY2(lastShown < 100, qPrintable(QString::number(lastShown)));
    QVERIFY(!shownProgress());
}

// Told to end while an import runs (the program's answer to SIGTERM: every
// event loop told to quit), the import stops at once and adds nothing; the
// program's own event loop ends.
void TestCanInputs::dbcFileImportEndsWithTheProgram()
{
    QTemporaryDir dir;
    const QString path = writeDbc(dir, dbcOf(40000, false));
    QVERIFY(!path.isEmpty());
    CanInputsModel model;
    int lastShown = -1;
    bool quitting = false;
    bool imported = true;
    bool returned = false;
    QTimer signalHandler;
    connect(&signalHandler, &QTimer::timeout, [&] {
        if (QProgressDialog* progress = shownProgress())
            lastShown = progress->value();
        if (!quitting && lastShown >= 5) {
            quitting = true;
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, &model, [&] {
        signalHandler.start(1);
        imported = model.importDbcFile(path);
        returned = true;
    });
    // The program's own loop: ended by the quit, which must not wait for the parse.
    QCoreApplication::exec();
    signalHandler.stop();
    QVERIFY(quitting);
    QVERIFY(returned);
    QVERIFY(!imported);
    QCOMPARE(model.inputCount(), 0);
    QVERIFY2(lastShown < 100, qPrintable(QString::number(lastShown)));
}

// Value labels are bounded over the whole import, with the reason told; an
// import within the bounds is in "canInputs.xml" as soon as it ends, not
// only once the program quits.
void TestCanInputs::dbcLabelLimitAndSaveAtTheEnd()
{
    const int limit = CanInputsModel::dbcLabelLimit;
    const auto labelled = labelledDbc;
    const struct {
        QList<int> labels;
        CanInputsModel::DbcParseEnd end;
    } cases[] = {
        {{limit / 2, limit / 2}, CanInputsModel::DbcParseEnd::complete},
        {{limit / 2, limit / 2 + 1}, CanInputsModel::DbcParseEnd::tooManyLabels},
        {{limit * 3}, CanInputsModel::DbcParseEnd::tooManyLabels},
    };
    for (const auto& c : cases) {
        CanInputsModel::DbcParseEnd end = CanInputsModel::DbcParseEnd::cancelled;
        const QList<CanInput*> parsed = CanInputsModel::parseDbc(labelled(c.labels), {}, {}, nullptr, &end);
        QCOMPARE(int(end), int(c.end));
        if (end == CanInputsModel::DbcParseEnd::complete) {
            QCOMPARE(parsed.size(), c.labels.size());
            QCOMPARE(parsed.first()->setup->labels.size(), c.labels.first());
        } else {
            QVERIFY(parsed.isEmpty());
        }
        qDeleteAll(parsed);
    }

    // One signal with labels far beyond the bound, in a file near the size
    // limit: refused having taken little more than the text (its line, split
    // whole before the bound was looked at, took some 16 times the file).
    {
        const QByteArray huge = labelled({1830000});
        if (!ProcessMemory::resetPeak())
            QSKIP("no peak resident size to measure here");
        const long before = ProcessMemory::statusKiB("VmRSS");
        CanInputsModel::DbcParseEnd end = CanInputsModel::DbcParseEnd::complete;
        QVERIFY(CanInputsModel::parseDbc(huge, {}, {}, nullptr, &end).isEmpty());
        QCOMPARE(int(end), int(CanInputsModel::DbcParseEnd::tooManyLabels));
        const double taken = double(ProcessMemory::statusKiB("VmHWM") - before) * 1024.0 / double(huge.size());
        QVERIFY2(taken < 8.0, qPrintable(QStringLiteral("%1 times the file").arg(taken)));
    }

    QTemporaryDir dir;
    RecordingAnswerer answerer;
    answerer.result = 1;
    CanInputsModel refusing;
    QVERIFY(!refusing.importDbcFile(writeDbc(dir, labelled({limit + 1}))));
    QCOMPARE(refusing.inputCount(), 0);
    QVERIFY(!answerer.shown.isEmpty());
    QVERIFY2(answerer.shown.last().text.contains(QStringLiteral("value labels")),
             qPrintable(answerer.shown.last().text));

    const QString saved = theSettings.settingsDir.filePath(QStringLiteral("canInputs.xml"));
    QFile::remove(saved);
    CanInputsModel model;
    model.loadFromFile();
    // Into an empty list, then beside what is there: the file holds the list
    // as the model writes it.
    for (int import = 0; import < 2; ++import) {
        QVERIFY(model.importDbcFile(writeDbc(dir, labelled({3, 0}))));
        QCOMPARE(model.inputCount(), 2 * (import + 1));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(file.readAll());
        QVERIFY(xml.contains(QStringLiteral("MSG0 - S1")));
        QVERIFY(xml.contains(QStringLiteral("L2")));
        QCOMPARE(xml, model.setupToString());
    }
}

// The list is written when something differs from the file, and only then:
// after an import (which saved what it added) the save at the program's end
// has nothing to write; every kind of change, the inputs' own setups among
// them, is written by the next save.
void TestCanInputs::saveWritesOnlyWhatChanged()
{
    const QString saved = theSettings.settingsDir.filePath(QStringLiteral("canInputs.xml"));
    auto fileText = [&saved] {
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Stands for the file as the import left it: a save that writes replaces it.
    const QByteArray untouched = "<canInputs/>\n";
    auto markFile = [&saved, &untouched] {
        QFile file(saved);
        return file.open(QIODevice::WriteOnly) && file.write(untouched) == untouched.size();
    };

    QFile::remove(saved);
    QTemporaryDir dir;
    RecordingAnswerer answerer;
    CanInputsModel model;
    model.loadFromFile();
    QVERIFY(model.importDbcFile(writeDbc(dir, dbcOf(6, false))));
    QCOMPARE(fileText(), model.setupToString());
    QVERIFY(!model.hasUnsavedChanges());
    QVERIFY(markFile());
    model.slot_saveToFile();
    QCOMPARE(fileText(), QString::fromUtf8(untouched));

    const struct {
        const char* what;
        std::function<void()> change;
        const char* written;
    } changes[] = {
        {"display name in the setup",
         [&model] { model.input(0)->setup->slot_customDisplayNameChanged(QStringLiteral("Renamed")); },
         "displayName=\"Renamed\""},
        {"quantity of the setup", [&model] { model.input(1)->slot_setQuantity(Quantity::Temperature); },
         "unitType=\"9\""},
        {"source address", [&model] { QVERIFY(model.changeSourceAddress({2}, QStringLiteral("AB"))); },
         "canId=\"427\""},
        {"bus", [&model] { model.action_swapChannel({3}); }, "channelId=\"1\""},
        {"order", [&model] { QVERIFY(model.action_moveDown(4, false)); }, "MSG0 - S5"},
        {"duplicate", [&model] { model.action_duplicate({0}); }, "MSG0 - S0 1"},
        {"removal", [&model] { QVERIFY(model.removeRows(0, 1)); }, "MSG0 - S1"},
    };
    for (const auto& c : changes) {
        QVERIFY(markFile());
        c.change();
        QVERIFY2(model.hasUnsavedChanges(), c.what);
        model.slot_saveToFile();
        const QString text = fileText();
        QVERIFY2(text == model.setupToString(), c.what);
        // Each input's kept text followed its change.
        QVERIFY2(text == oneWriterDocument(model), c.what);
        QVERIFY2(text.contains(QLatin1String(c.written)), c.what);
        QVERIFY2(!model.hasUnsavedChanges(), c.what);
        // Written once: the next save has nothing to add.
        QVERIFY(markFile());
        model.slot_saveToFile();
        QVERIFY2(fileText() == QString::fromUtf8(untouched), c.what);
    }
    // The removed input is gone from the file.
    QVERIFY(markFile());
    QVERIFY(model.removeRows(0, 1));
    model.slot_saveToFile();
    QVERIFY(!fileText().contains(QLatin1String("\"MSG0 - S1\"")));
}

// Thousands of rows joining a list reach a sorted table of the page as the
// list sorted anew: every row there once, in name order, the new ones too.
void TestCanInputs::largeAdditionKeepsTheSortedTableWhole()
{
    CanInputsModel model;
    for (const char* name : {"b", "Z", "a"})
        makeInput(model, QString::fromLatin1(name), [](CanInputDefinition&) {});
    MultipleSortFilterProxyModel table;
    table.setSourceModel(&model);
    table.sort(0, Qt::AscendingOrder);
    for (const int count : {3, 1500}) {
        QList<CanInput*> added;
        for (int i = 0; i < count; ++i) {
            auto* input = new CanInput();
            input->setChildName(QStringLiteral("n%1 %2").arg(count).arg((i * 7919) % count));
            added.append(input);
        }
        model.addInputs(added);
        QCOMPARE(table.rowCount(), model.inputCount());
        QStringList shown;
        for (int row = 0; row < table.rowCount(); ++row)
            shown.append(table.index(row, 0).data(Qt::DisplayRole).toString());
        QStringList names = model.listInputNames();
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(shown, names);
    }
}

// The alarm tick of a large list looks only at the inputs with a warning or
// alarm limit; any change has every input checked once, a share per tick, so
// one whose limit was taken away leaves its alarm. Which inputs a tick looked
// at shows in alarm states left behind the model's back (a limit given and
// taken away with no word of it): a look ends such a state, and nothing else
// does.
void TestCanInputs::alarmTickLooksAtInputsWithLimits()
{
    CanInputsModel model;
    QList<CanInput*> plain;
    for (int i = 0; i < 50000; ++i) {
        auto* input = new CanInput();
        input->setChildName(QStringLiteral("p%1").arg(i));
        plain.append(input);
    }
    model.addInputs(plain);
    CanInput* limited = makeInput(model, QStringLiteral("limited"), [](CanInputDefinition&) {});
    limited->setup->alarmHigh = 5.0;
    emit limited->setup->signal_setupChanged();
    QSignalSpy alarms(limited, &RunChannel::signal_alarm);
    limited->setDataWithoutFilter(10.0, g_now);
    // The channel takes its limits in, the model is not told.
    auto leaveStale = [](CanInput* input) {
        input->setup->alarmLow = 20.0;
        input->slot_setupChanged();
        input->setDataWithoutFilter(10.0, g_now);
        input->setup->alarmLow = -std::numeric_limits<double>::infinity();
        input->slot_setupChanged();
    };
    auto stale = [&plain] {
        return std::count_if(plain.cbegin(), plain.cend(),
                             [](const CanInput* input) { return input->alarmState().belowAlarmLow; });
    };
    for (CanInput* input : std::as_const(plain))
        leaveStale(input);
    QCOMPARE(stale(), plain.size());
    // A plain input's limit given and taken away between two ticks, told
    // this time, its alarm state left behind: the next tick ends it.
    CanInput* forgotten = plain.at(30000);
    forgotten->setup->alarmLow = 20.0;
    emit forgotten->setup->signal_setupChanged();
    forgotten->setDataWithoutFilter(10.0, g_now);
    forgotten->setup->alarmLow = -std::numeric_limits<double>::infinity();
    emit forgotten->setup->signal_setupChanged();
    QVERIFY(forgotten->alarmState().belowAlarmLow);

    emit plain.at(1)->setup->signal_setupChanged();

    // After a change every input is looked at once, a share per tick: the
    // first tick looks at no more than a quarter of them (all 50,000 in one
    // tick held the window), but at the told one at once.
    model.slot_checkAlarms();
    const qsizetype lookedAtFirst = plain.size() - stale();
    QVERIFY2(lookedAtFirst > 0 && lookedAtFirst * 4 < plain.size(),
             qPrintable(QStringLiteral("the first tick looked at %1 of %2").arg(lookedAtFirst).arg(plain.size())));
    QVERIFY2(!forgotten->alarmState().belowAlarmLow, "a plain input's stale alarm is ended");
    int ticks = 1;
    for (; ticks < 1000 && stale() > 0; ++ticks)
        model.slot_checkAlarms();
    QCOMPARE(stale(), 0);
    QVERIFY2(ticks >= 4, qPrintable(QStringLiteral("every input looked at in %1 ticks").arg(ticks)));
    QVERIFY(!alarms.isEmpty());
    QVERIFY(limited->alarmState().alarmActive);
    // The pass through, quiet ticks look at the inputs with a limit only.
    model.slot_checkAlarms();
    leaveStale(plain.at(20000));
    for (int tick = 0; tick < 3; ++tick)
        model.slot_checkAlarms();
    QVERIFY2(plain.at(20000)->alarmState().belowAlarmLow, "a quiet tick looked at a plain input");
    // Still raised while the value stays above (the alarm holds).
    QVERIFY(limited->alarmState().alarmActive);

    // Its limit taken away: the next tick ends its alarm.
    limited->setup->alarmHigh = std::numeric_limits<double>::infinity();
    emit limited->setup->signal_setupChanged();
    model.slot_checkAlarms();
    QVERIFY(!limited->alarmState().alarmActive);
    // A limit given to a plain input is checked from the next tick on.
    plain.first()->setup->alarmLow = 20.0;
    emit plain.first()->setup->signal_setupChanged();
    plain.first()->setDataWithoutFilter(10.0, g_now);
    model.slot_checkAlarms();
    model.slot_checkAlarms();
    QVERIFY(plain.first()->alarmState().alarmActive);
    // Inputs removed meanwhile are never looked at again.
    model.removeRows(0, 40000);
    for (int tick = 0; tick < 40; ++tick)
        model.slot_checkAlarms();
    QCOMPARE(model.inputCount(), 10001);
}

// The writer's thread writes its texts in the order given; a text given
// while another waits replaces it, so an older one never lands last.
void TestCanInputs::writerKeepsTheOrderOfItsTexts()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    QList<QByteArray> written;
    BackgroundFileWriter writer(
        [&](const QByteArray& text, QString*) {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&open] { return open; });
            written.append(text);
            return true;
        },
        {});
    writer.submit([] { return QByteArray("first"); }, 1);
    {
        // The first is being written before the others come.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&entered] { return entered; });
    }
    writer.submit([] { return QByteArray("second"); }, 2);
    writer.submit([] { return QByteArray("third"); }, 3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    changed.notify_all();
    writer.waitIdle();
    QCOMPARE(written, (QList<QByteArray> {"first", "third"}));
    const QList<BackgroundFileWriter::Outcome> outcomes = writer.takeOutcomes();
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes.at(0).changes, quint64(1));
    QCOMPARE(outcomes.at(1).changes, quint64(3));
    QVERIFY(outcomes.at(1).written);
    QVERIFY(writer.takeOutcomes().isEmpty());

    // One that fails is told as failed; a text given at the end is written.
    written.clear();
    {
        BackgroundFileWriter ending(
            [&](const QByteArray& text, QString* error) {
                std::lock_guard<std::mutex> lock(mutex);
                written.append(text);
                *error = QStringLiteral("no room");
                return text != "refused";
            },
            {});
        ending.submit([] { return QByteArray("refused"); }, 5);
        ending.waitIdle();
        const QList<BackgroundFileWriter::Outcome> failed = ending.takeOutcomes();
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.first().written);
        QCOMPARE(failed.first().error, QStringLiteral("no room"));
        ending.submit([] { return QByteArray("last"); }, 6);
    }
    QCOMPARE(written.last(), QByteArray("last"));
}

// The save timer's save is written by the writer's thread: the file follows
// the list, a failed write is told once however often it fails, and it is
// tried again by itself until it lands.
void TestCanInputs::backgroundSaveToldOnceAndTriedAgain()
{
    const QString saved = theSettings.settingsDir.filePath(QStringLiteral("canInputs.xml"));
    auto fileText = [&saved] {
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QDir().rmdir(saved);
    QFile::remove(saved);
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Starting);
    SaveFailureNotice::takeFromStart();
    CanInputsModel model;
    model.loadFromFile();
    QVERIFY(model.importDbcBytes(dbcOf(40, false)));
    model.action_duplicate({0});
    QVERIFY(model.saveTimer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!model.hasUnsavedChanges(), 20000);
    QCOMPARE(fileText(), oneWriterDocument(model));

    // A folder where the file goes: no write can land.
    QFile::remove(saved);
    QVERIFY(QDir().mkdir(saved));
    model.action_duplicate({1});
    QString notice;
    QTRY_VERIFY_WITH_TIMEOUT(!(notice += SaveFailureNotice::takeFromStart()).isEmpty(), 20000);
    QVERIFY2(notice.contains(QStringLiteral("canInputs.xml")), qPrintable(notice));
    QVERIFY(model.hasUnsavedChanges());
    // Fails again, by itself and after another change: not told again. Judged
    // once both failures have happened (each is logged), however late they
    // come on a busy machine.
    LogCapture log;
    model.action_duplicate({2});
    const QString failed = QStringLiteral("Error writing canInputs.xml file");
    QTRY_VERIFY_WITH_TIMEOUT(log.count(failed) >= 2, 30000);
    QCOMPARE(SaveFailureNotice::takeFromStart(), QString());
    QVERIFY(model.hasUnsavedChanges());

    // Room again: the next try writes the list as it is.
    QVERIFY(QDir().rmdir(saved));
    QTRY_VERIFY_WITH_TIMEOUT(!model.hasUnsavedChanges(), 20000);
    QCOMPARE(fileText(), oneWriterDocument(model));
    QVERIFY(fileText().contains(QStringLiteral("\"MSG0 - S2 1\"")));
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Running);
}

// The value labels of the whole list stay bounded whatever adds them, not
// only a DBC import: a list file imported, a copy of an input. What was saved
// is loaded at a start whatever the bound.
void TestCanInputs::labelBoundHoldsForEveryAddition()
{
    const int limit = CanInputsModel::dbcLabelLimit;
    CanInputsModel source;
    QVERIFY(source.importDbcBytes(labelledDbc({limit / 2 + 1})));
    const QString xml = source.setupToString();
    RecordingAnswerer answerer;
    answerer.result = 1;
    CanInputsModel model;
    model.loadFromString(xml, true);
    QCOMPARE(model.inputCount(), 1);
    QVERIFY(answerer.shown.isEmpty());
    // Each beyond the bound: nothing added, and the operator told why.
    const std::pair<const char*, std::function<void()>> additions[] = {
        {"the list file imported again", [&] { model.loadFromString(xml, true); }},
        {"the input copied", [&] { model.action_duplicate({0}); }},
    };
    for (const auto& [what, add] : additions) {
        answerer.shown.clear();
        add();
        QVERIFY2(model.inputCount() == 1, what);
        QCOMPARE(model.labelCount(), qint64(limit / 2 + 1));
        QVERIFY2(answerer.shown.size() == 1 && answerer.shown.last().text.contains(QStringLiteral("value labels")),
                 what);
    }
    model.loadFromString(xml);
    QCOMPARE(model.inputCount(), 2);
    // Saved larger than the bound, the list still takes inputs that add no
    // label, imported or copied.
    CanInput plain;
    plain.setChildName(QStringLiteral("Plain"));
    answerer.shown.clear();
    model.loadFromString(QString::fromUtf8(CanInputsModel::setupDocument(QList<CanInput*> {&plain})), true);
    QCOMPARE(model.inputCount(), 3);
    model.action_duplicate({2});
    QCOMPARE(model.inputCount(), 4);
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(model.labelCount(), qint64(2 * (limit / 2 + 1)));
}

// More signals than an import takes: refused with the reason as soon as the
// parse comes to the first one beyond, nothing added; the limit itself is
// imported.
void TestCanInputs::dbcSignalLimit()
{
    const int limit = CanInputsModel::dbcSignalLimit;
    QTemporaryDir dir;
    // Beyond the limit, and a file that goes on far past it.
    const QString path = writeDbc(dir, dbcOf(limit + 8 * 4000, false));
    QVERIFY(!path.isEmpty());
    RecordingAnswerer answerer;
    answerer.result = 1;
    CanInputsModel model;
    int lastShown = -1;
    QTimer window;
    connect(&window, &QTimer::timeout, [&lastShown] {
        if (QProgressDialog* progress = shownProgress())
            lastShown = progress->value();
    });
    window.start(1);
    QVERIFY(!model.importDbcFile(path));
    window.stop();
    QCOMPARE(model.inputCount(), 0);
    QVERIFY(lastShown < 100);
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY2(answerer.shown.last().text.contains(QStringLiteral("more than %1 signals").arg(limit)),
             qPrintable(answerer.shown.last().text));

    QVERIFY(!model.importDbcBytes(dbcOf(limit + 1, false)));
    QCOMPARE(model.inputCount(), 0);
    QVERIFY(model.importDbcBytes(dbcOf(limit, false)));
    QCOMPARE(model.inputCount(), limit);
}

// A file above the size limit is refused before it is read, and the operator
// is told the limit.
void TestCanInputs::dbcFileAboveTheLimitRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.dbc"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("VERSION \"\"\nBO_ 100 M: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
        // The rest a hole in the file: nothing to write.
        QVERIFY(file.resize(32 * 1048576 + 1));
    }
    RecordingAnswerer answerer;
    answerer.result = 1;
    answerer.files = {path};
    CanInputsModel model;
    model.action_importDBC();
    QCOMPARE(model.inputCount(), 0);
    QCOMPARE(answerer.shown.size(), 2); // the file dialog, then the refusal
    QVERIFY2(answerer.shown.last().text.contains(QStringLiteral("above 32 MiB")),
             qPrintable(answerer.shown.last().text));
}

void TestCanInputs::canxImport()
{
    CanInputsModel model;
    model.importCanxBytes(QByteArray(kCanxFixture), QStringLiteral("ecu"));
    QCOMPARE(model.listInputNames(), (QStringList {QStringLiteral("ecu - oil temp"), QStringLiteral("ecu - rpm"),
                                                   QStringLiteral("ecu - lambda")}));
    const CanInput* oil = model.input(0);
    QCOMPARE(oil->def.canId, 0x600);
    QCOMPARE(oil->def.multiplier, 0.1);
    QCOMPARE(oil->def.offset, -40.0);
    bool ok = false;
    // Data bytes 2 and 3 hold the high and low byte: 0x0190 = 400 → 0 °C.
    QCOMPARE(oil->parseData(canWord({0, 0, 0x01, 0x90}), &ok), 273.15);
    QCOMPARE(model.input(1)->def.canId, 0x601);
    const CanInput* lambda = model.input(2);
    QCOMPARE(lambda->def.canId, 0x700);
    QVERIFY(lambda->def.compoundMessage);
    QCOMPARE(lambda->def.compoundId, 3);
    QCOMPARE(lambda->parseData(canWord({0, 0xFE, 0, 0, 0, 0, 0, 3}), &ok), -2.0);
    QVERIFY(ok);
}

void TestCanInputs::traceReplay()
{
    CanInputsModel model;
    CanInput* input = makeInput(model, QStringLiteral("t"), [](CanInputDefinition& d) {
        d.canId = 0x123;
        d.byteOffset = 4;
        d.bitCount = 32;
    });
    model.rebuildParsingMap();
    canFrame_t f;
    QVERIFY(!CanInputsModel::parseTraceLine(QStringLiteral("; comment"), &f));
    QVERIFY(CanInputsModel::parseTraceLine(QStringLiteral("1 10.7 Rx 123 8 01 02 03 04"), &f));
    QCOMPARE(f.canData, canWord({1, 2, 3, 4}));
    QCOMPARE(f.timestamp, 10u);
    QCOMPARE(f.canChannelAndId, 0x123u);

    QSignalSpy dataChanges(&model, &QAbstractItemModel::dataChanged);
    model.queueTraceText(QStringLiteral("; first file\n1 10.2 Rx 123 8 01 02 03 04\n2 10.7 Rx 123 8 01 02 03 05\n"
                                        "3 12 Rx 124 8 00\n"));
    model.queueTraceText(QStringLiteral("1 2 Rx 123 8 0A 0B 0C 0D\n"));
    model.startTraceReplay();
    QVERIFY(model.traceReplayRunning());
    model.simulationTimer->stop(); // the test ticks by hand
    QList<int> sentAt;
    double lastValue = 0;
    for (int tick = 0; tick < 40 && model.inputCount(); ++tick) {
        double before = 0;
        qint64 stampBefore = 0;
        input->getTimestampedData(before, stampBefore);
        ++g_now;
        model.slot_frameSimulationTick();
        double after = 0;
        qint64 stampAfter = 0;
        input->getTimestampedData(after, stampAfter);
        if (stampAfter != stampBefore) {
            sentAt.append(tick);
            lastValue = after;
        }
    }
    // 10.2 and 10.7 go out together at tick 10 (the last one wins); the
    // second file restarts the counter and plays at its 2 ms.
    QCOMPARE(sentAt.first(), 10);
    QCOMPARE(sentAt.size(), 2);
    QCOMPARE(lastValue, double(0x0A0B0C0D));
}

// The page's value column is refreshed every 500 ms. After a large import
// a tick that names every row makes each view and proxy look at tens of
// thousands; only the rows whose shown value changed are named, and each of
// those within the tick that follows the change.
void TestCanInputs::valueDisplayTellsOnlyTheRowsThatChanged()
{
    constexpr int kInputs = 3000;
    CanInputsModel model;
    QList<CanInput*> made;
    for (int i = 0; i < kInputs; ++i) {
        auto* input = new CanInput();
        input->setChildName(QStringLiteral("in%1").arg(i));
        input->def.canId = 0x100 + i;
        input->def.byteOffset = 7;
        if (i == 2000) {
            input->def.timeoutEnable = true;
            input->def.timeoutTime = 0.5;
            input->def.timeoutValue = -1;
        }
        made.append(input);
    }
    model.addInputs(made);
    model.rebuildParsingMap();
    g_now = 3000000;
    // Rows named by a tick, each once.
    const auto tick = [&model]() {
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.slot_updateValueDisplay();
        QList<int> rows;
        for (const QList<QVariant>& change : changes) {
            const auto from = change.at(0).value<QModelIndex>();
            const auto to = change.at(1).value<QModelIndex>();
            if (from.column() != 1 || to.column() != 1)
                return QList<int>{-1};
            for (int row = from.row(); row <= to.row(); ++row)
                rows.append(row);
        }
        return rows;
    };
    const auto feed = [&model](const QList<QPair<int, int>>& rowAndByte) {
        QList<canFrame_t> frames;
        for (const auto& [row, byte] : rowAndByte)
            frames.append(frame(quint32(0x100 + row), canWord({byte})));
        ++g_now;
        model.slot_newCanFrameBatch(frames);
    };
    const auto shown = [&model](int row) { return model.data(model.index(row, 1), Qt::DisplayRole).toString(); };

    feed({{2000, 7}});
    tick(); // the first tick after the import may name every row
    const struct {
        const char* what;
        QList<QPair<int, int>> frames;
        qint64 later;
        QList<int> named;
    } cases[] = {
        {"nothing received", {}, 0, {}},
        {"three rows, two of them adjacent", {{5, 1}, {6, 2}, {1500, 3}}, 0, {5, 6, 1500}},
        {"the same values again", {{5, 1}, {6, 2}, {1500, 3}}, 0, {}},
        {"one of them changes", {{6, 9}}, 0, {6}},
        {"a time-out sets its value", {}, 501, {2000}},
        {"the time-out value held", {}, 600, {}},
    };
    for (const auto& c : cases) {
        feed(c.frames);
        g_now += c.later;
        model.slot_checkTimeouts();
        const QList<int> named = tick();
        QVERIFY2(named == c.named, c.what);
        for (int row : c.named)
            QVERIFY2(shown(row) == model.input(row)->getDataTranslatedWithUnit(), c.what);
    }
    QCOMPARE(model.input(6)->getValue(), 9.0);
    QCOMPARE(model.input(2000)->getValue(), -1.0);

    // A row whose shown form changed (its decimals) is named though its value is the same.
    model.input(1500)->setup->decimals = 2;
    model.slot_inputSetupChanged(model.input(1500));
    QVERIFY(tick().contains(1500));
    QVERIFY(tick().isEmpty());
    // Rows removed before a tick: those that moved up are named, and no row beyond the list.
    QVERIFY(model.removeRows(0, 10));
    const QList<int> afterRemoval = tick();
    QVERIFY(!afterRemoval.isEmpty());
    QVERIFY(*std::max_element(afterRemoval.cbegin(), afterRemoval.cend()) < kInputs - 10);
    QVERIFY(tick().isEmpty());
}

void TestCanInputs::readdressing()
{
    CanInputsModel model;
    makeInput(model, QStringLiteral("j"), [](CanInputDefinition& d) { d.canId = 0x123; });
    makeInput(model, QStringLiteral("k"), [](CanInputDefinition& d) { d.channelId = 1; });
    QVERIFY(model.changeSourceAddress({0}, QStringLiteral("2A")));
    QCOMPARE(model.input(0)->def.canId, 0x12A);
    QVERIFY(!model.changeSourceAddress({0}, QStringLiteral("5")));
    QVERIFY(!model.changeSourceAddress({0}, QStringLiteral("123")));
    QVERIFY(!model.changeSourceAddress({0}, QStringLiteral("zz")));
    QCOMPARE(model.input(0)->def.canId, 0x12A);
    QVERIFY(model.action_swapChannel({1}));
    QCOMPARE(model.input(1)->def.channelId, 0);
    QVERIFY(model.saveTimer->isActive());
}

QTEST_MAIN(TestCanInputs)
#include "tst_can_inputs.moc"
