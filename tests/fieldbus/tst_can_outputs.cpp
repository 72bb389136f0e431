// CAN output messages: encoding of signals, building and sending the frame,
// canOutputs.xml, the DBC export text and edits of a live message.
#include "KeptCopies.h"
#include "Argument.h"
#include "CanInput.h"
#include "CanOutputChannel.h"
#include "CanOutputMessage.h"
#include "CanOutputMessageModel.h"
#include "ChannelSetup.h"
#include "MySettings.h"
#include "lib/Units.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// One captured frame. The bytes are a deep copy, so an entry stays valid after the sender's buffer
// is gone.
struct Sent {
    int bus;
    quint32 id;
    QByteArray bytes;
};
QList<Sent> g_sent;
// Guards g_sent: in editsSwapInWhileShotsRun the shooting thread appends while the test thread
// asks for the size.
QMutex g_sentMutex;

// Stands in for the bus through setSender. It runs on whichever thread calls slot_send, hence the
// lock, and reads exactly 8 bytes from data.
void recordSend(uint8_t bus, uint32_t id, const uint8_t* data)
{
    QMutexLocker lock(&g_sentMutex);
    g_sent.append({bus, id, QByteArray(reinterpret_cast<const char*>(data), 8)});
}

// Builds a signal whose value does not depend on any live channel. The field starts at word bit
// byteOffset * 8 + bitOffset, counted from the least significant bit. The callers here hand the
// raw pointer straight to addChannel and do not delete it.
CanOutputChannel* constantSignal(double value, int bitCount, int byteOffset, int bitOffset, Signedness sign)
{
    auto* c = new CanOutputChannel();
    c->argument->setConstant(value, false);
    c->bitCount = bitCount;
    c->byteOffset = byteOffset;
    c->bitOffset = bitOffset;
    c->isSigned = sign;
    return c;
}

} // namespace

// The tests go from one signal's bits (getData) through the merged word (updateData) to the bytes
// on the bus (slot_send), then through the model's XML, file and DBC text, and end with edits made
// while another thread sends. The send tests share g_sent, so each clears it before counting its
// own frames.
class TestCanOutputs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void encoding_data();
    void encoding();
    void unitsAndFallback();
    void wordAndFrameBytes();
    void xmlRoundTrip();
    void malformedFileIsKeptAside();
    void dbcExport();
    void editsSwapInWhileShotsRun();
};

// The unit table has to be filled before a test looks up km/h, K or celsius by name.
void TestCanOutputs::initTestCase()
{
    theUnits.init();
    CanOutputMessage::setSender(&recordSend);
}

void TestCanOutputs::cleanupTestCase()
{
    // Detaches the recorder after the last test, so later sends no longer land in g_sent.
    CanOutputMessage::setSender(nullptr);
}

// Each row gives the complete 64-bit word for one signal. The start column counts bits from the
// least significant end, and the field may begin anywhere in the word or outside it.
void TestCanOutputs::encoding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("offset");
    QTest::addColumn<quint64>("expected");

    // Out-of-range values clamp instead of wrapping: keeping just the low 8 bits of 300 would send
    // 0x2C, a plausible but wrong 44.
    QTest::newRow("u8 300 saturates") << 300.0 << 8 << 0 << false << 0.0 << quint64(0xFF);
    QTest::newRow("u8 -5 is 0") << -5.0 << 8 << 0 << false << 0.0 << quint64(0);
    QTest::newRow("u8 3.9 truncates") << 3.9 << 8 << 0 << false << 0.0 << quint64(3);
    QTest::newRow("s8 -1") << -1.0 << 8 << 0 << true << 0.0 << quint64(0xFF);
    QTest::newRow("s8 -200 is -128") << -200.0 << 8 << 0 << true << 0.0 << quint64(0x80);
    // Truncation goes toward zero for negative values too: -3.9 becomes -3, which is 0xFD.
    // Rounding down would give -4, 0xFC.
    QTest::newRow("s8 -3.9 is -3") << -3.9 << 8 << 0 << true << 0.0 << quint64(0xFD);
    // The offset is added to the value: 20 + 40 = 60.
    QTest::newRow("offset before scaling") << 20.0 << 8 << 0 << false << 40.0 << quint64(60);
    QTest::newRow("u16 at bit 8") << 65535.0 << 16 << 8 << false << 0.0 << quint64(0xFFFF00);
    // The 64-bit limit is 2^63 - 4096, not 2^63 - 1. A double cannot hold 2^63 - 1; it rounds to
    // 2^63, and converting that to a signed 64-bit integer is undefined. The negative limit
    // mirrors it at -(2^63 - 4096).
    QTest::newRow("s64 huge") << 1e300 << 64 << 0 << true << 0.0 << quint64(9223372036854771712ull);
    QTest::newRow("s64 -huge") << -1e300 << 64 << 0 << true << 0.0 << quint64(0x8000000000001000ull);
    // Infinity is not treated as a very large number: it would clamp to 127 (0x7F) in this signed
    // byte, yet the expected word is the encoded fallback, 0.
    QTest::newRow("infinite value sends the fallback") << std::numeric_limits<double>::infinity() << 8 << 0 << true
                                                       << 0.0 << quint64(0);
    // The unsigned limit is 2^64 - 8192, again a value a double holds exactly and that still fits
    // the integer type.
    QTest::newRow("u64 huge") << 1e30 << 64 << 0 << false << 0.0 << quint64(18446744073709543424ull);
    // The field would cover bits 60 to 67. The part above bit 63 is dropped, so 0xFF leaves its
    // low four bits at 60 to 63.
    QTest::newRow("8 bits at 60 keep 4") << 255.0 << 8 << 60 << false << 0.0 << quint64(0xF000000000000000ull);
    // Shifting a 64-bit word by 64 or more is undefined in C++, so a start like this has to be
    // caught before the shift. The same goes for the negative start and the bit counts outside 1
    // to 64 below.
    QTest::newRow("start 64 writes nothing") << 1.0 << 8 << 64 << false << 0.0 << quint64(0);
    QTest::newRow("bit count 0 writes nothing") << 1.0 << 0 << 0 << false << 0.0 << quint64(0);
    QTest::newRow("bit count 65 writes nothing") << 1.0 << 65 << 0 << false << 0.0 << quint64(0);
    QTest::newRow("negative start writes nothing") << 1.0 << 8 << -8 << false << 0.0 << quint64(0);
}

void TestCanOutputs::encoding()
{
    QFETCH(double, value);
    QFETCH(int, bitCount);
    QFETCH(int, start);
    QFETCH(bool, isSigned);
    QFETCH(double, offset);
    QFETCH(quint64, expected);
    CanOutputChannel c;
    c.argument->setConstant(value, false);
    c.bitCount = bitCount;
    // With byte offset 0 the bit offset alone is the start position, even where it exceeds 7 or is
    // negative.
    c.byteOffset = 0;
    c.bitOffset = start;
    c.isSigned = isSigned ? Signedness_signed : Signedness_unsigned;
    c.offset = offset;
    QCOMPARE(c.getData(), expected);
    // No bit may be set outside the signal's own mask, otherwise it would spill into a
    // neighbouring field of the same frame.
    QCOMPARE(c.getData() & ~c.getMask(), quint64(0));
}

// Follows one value through unit conversion and scaling, first from a channel, then from the
// fallback, and finally through a division that has no result.
void TestCanOutputs::unitsAndFallback()
{
    CanInput speed; // any live channel
    speed.setup->quantity = Quantity::Speed;
    speed.setData(10.0, 1);
    CanOutputChannel c;
    c.argument->setChannel(&speed, false);
    c.outputUnit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    c.multiplier = 10;
    c.bitCount = 16;
    c.isSigned = Signedness_unsigned;
    // 10 m/s is 36 km/h, and times the multiplier 10 that gives 360. The conversion to the output
    // unit comes before the scaling.
    QCOMPARE(c.getData(), quint64(360));
    c.argument->setNull(false);
    c.fallbackValue = 5; // m/s, sent as 18 km/h × 10
    QCOMPARE(c.getData(), quint64(180));
    // With both value and divider 0 the quotient is NaN. It must come out as 0, because converting
    // NaN to an integer is undefined.
    c.divider = 0;
    c.fallbackValue = 0;
    QCOMPARE(c.getData(), quint64(0)); // 0 / 0
}

void TestCanOutputs::wordAndFrameBytes()
{
    CanOutputMessage m;
    // Eight different bytes, so a swapped or reversed byte shows in the hex text.
    m.initialData = 0x0102030405060708ull;
    m.canId = 0xFFFFFFFF;
    m.channelId = 1;
    // The indexes 0 and 1 below count from this point, so frames left by an earlier test must go
    // first.
    g_sent.clear();
    m.slot_send();
    QCOMPARE(g_sent.size(), 1);
    // Big endian puts the word's most significant byte first on the bus, so word bits 0 to 7
    // travel in the last data byte.
    QCOMPARE(g_sent.at(0).bytes.toHex(), QByteArray("0102030405060708"));
    QCOMPARE(g_sent.at(0).bus, 1);
    m.endianness = Endianness_little;
    m.slot_send();
    // Little endian sends the same word in reverse: the setting changes the byte order on the bus,
    // not the word.
    QCOMPARE(g_sent.at(1).bytes.toHex(), QByteArray("0807060504030201"));

    // Overlaps: the later signal wins; bits outside all fields keep the initial data.
    m.initialData = ~quint64(0);
    // Clears bits 0 to 7, and the next signal then writes 0x0F over bits 4 to 11: bits 4 to 7
    // become 1 and bits 8 to 11 become 0. The low 16 bits end as 0xF0F0, the F in bits 12 to 15
    // being untouched initial data.
    m.addChannel(constantSignal(0, 8, 0, 0, Signedness_unsigned));
    m.addChannel(constantSignal(0x0F, 8, 0, 4, Signedness_unsigned));
    QCOMPARE(m.updateData(), 0xFFFFFFFFFFFFF0F0ull);
    // updateData also stores the word it returns in the message.
    QCOMPARE(m.data, 0xFFFFFFFFFFFFF0F0ull);
}

void TestCanOutputs::xmlRoundTrip()
{
    CanOutputMessageModel model;
    model.loadFromString(QStringLiteral(
        "<canOutputs><canOutput channelId=\"1\" canId=\"418119936\" initialData=\"1\" endianness=\"1\" "
        "comment=\"c\"><trigger mode=\"1\" interval=\"10\"/>"
        "<channel fallbackValue=\"2.5\" outputUnit=\"km/h\" fallbackUnit=\"nope\" divider=\"1\" offset=\"-3\" "
        "isSigned=\"1\" bitCount=\"12\" byteOffset=\"1\" bitOffset=\"3\" comment=\"x\">"
        "<argument type=\"constant\" value=\"3\" unitType=\"2\" unit=\"km/h\"/></channel>"
        "</canOutput><canOutput canId=\"-5\"/><junk/></canOutputs>"));
    // The unknown junk element is skipped, while a canOutput with a bad identifier still counts as
    // a message.
    QCOMPARE(model.messageCount(), 2);
    const CanOutputMessage* m = model.message(0);
    QCOMPARE(m->canId, 418119936u);
    QCOMPARE(m->initialData, quint64(1));
    QCOMPARE(m->channels.size(), 1);
    const CanOutputChannel* c = m->channels.first();
    QCOMPARE(c->multiplier, 0.0); // missing reads as 0, not the default
    QCOMPARE(c->outputUnit->name, QStringLiteral("km/h"));
    // A unit name that the table lacks ends as the default unit of the speed quantity, not as a
    // null pointer.
    QCOMPARE(c->fallbackUnit, theUnits.getDefaultUnit(Quantity::Speed));
    // -5 does not fit an unsigned identifier and reads as 0 instead of wrapping to 4294967291.
    QCOMPARE(model.message(1)->canId, 0u);
    // The column lists the word from its most significant byte down, although this message is
    // little endian.
    QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toString(),
             QStringLiteral("00 00 00 00 00 00 00 01 "));
    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("0x18EC0100"));

    // Exported text is compared with exported text, not with the input above: reading already
    // replaced the unknown unit and the bad identifier, so only the second pass must change
    // nothing.
    const QString text = model.setupToString();
    CanOutputMessageModel again;
    again.loadFromString(text);
    QCOMPARE(again.setupToString(), text);

    // Through the file.
    QFile::remove(theSettings.settingsDir.filePath(QStringLiteral("canOutputs.xml")));
    // The file was just removed, so this model starts empty and what it saves comes from text
    // alone.
    CanOutputMessageModel live;
    live.loadFromFile();
    live.loadFromString(text);
    live.slot_saveToFile();
    CanOutputMessageModel reread;
    reread.loadFromFile();
    QCOMPARE(reread.setupToString(), text);

    // Removing rows 3 and 1 of four removes exactly those.
    for (int i = 0; i < 2; ++i)
        live.loadFromString(text);
    // loadFromString appends, so the two extra loads leave 2 + 2 + 2 = 6 messages. The comments
    // tag the first four, and the removal has to leave four in all.
    live.message(0)->comment = QStringLiteral("r0");
    live.message(1)->comment = QStringLiteral("r1");
    live.message(2)->comment = QStringLiteral("r2");
    live.message(3)->comment = QStringLiteral("r3");
    // Removing a row shifts the later ones up: were row 1 taken out first, the message tagged r3
    // would sit at row 2 and a second removal at row 3 would hit its neighbour.
    live.action_remove({3, 1});
    QCOMPARE(live.messageCount(), 4);
    QCOMPARE(live.message(0)->comment, QStringLiteral("r0"));
    QCOMPARE(live.message(1)->comment, QStringLiteral("r2"));
}

// A file cut off in the middle of an element must raise one error and survive under another name,
// so that the next save cannot destroy what the user had.
void TestCanOutputs::malformedFileIsKeptAside()
{
    const QString path = theSettings.settingsDir.filePath(QStringLiteral("canOutputs.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<canOutputs><canOutput");
    }
    CanOutputMessageModel model;
    // The spy has to be connected before the load, which emits the error while it runs.
    QSignalSpy errors(&model, &CanOutputMessageModel::signal_emitError);
    model.loadFromFile();
    QCOMPARE(errors.count(), 1);
    const QString kept = keptCopy(path);
    QVERIFY(!kept.isEmpty());
    // The save writes to the original path. The copy read back below must still hold the broken
    // bytes.
    model.slot_saveToFile();
    QFile bad(kept);
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), QByteArray("<canOutputs><canOutput"));
}

void TestCanOutputs::dbcExport()
{
    // The two names differ only in a character that DBC names cannot hold, so both turn into
    // Oil_temp and need telling apart. The inputs are declared before the model, so they outlive
    // the arguments that point at them.
    CanInput oilSpace;
    oilSpace.setChildName(QStringLiteral("Oil temp"));
    CanInput oilHyphen;
    oilHyphen.setChildName(QStringLiteral("Oil-temp"));
    oilHyphen.setup->quantity = Quantity::Temperature;
    oilHyphen.setup->unit = theUnits.celsius;

    CanOutputMessageModel model;
    auto* big = new CanOutputMessage();
    big->canId = 0x123;
    auto* s1 = new CanOutputChannel();
    s1->argument->setChannel(&oilSpace, false);
    s1->bitCount = 16;
    s1->multiplier = 10;
    s1->offset = 40;
    // Shown in °C, sent in kelvin: the label is the unit the frame carries.
    s1->outputUnit = theUnits.getUnitByQuantityAndName(Quantity::Temperature, QStringLiteral("K"));
    big->addChannel(s1);
    auto* s2 = new CanOutputChannel();
    s2->argument->setChannel(&oilHyphen, false);
    s2->bitCount = 8;
    s2->byteOffset = 2;
    // The DBC factor is the inverse, 1e-07. Six fixed decimals would print it as 0.000000, hence
    // the exponent form expected below.
    s2->multiplier = 1e7;
    s2->isSigned = Signedness_unsigned;
    s2->outputUnit = theUnits.celsius;
    big->addChannel(s2);
    auto* zero = new CanOutputChannel();
    zero->argument->setChannel(&oilSpace, false);
    // The inverse of this multiplier would be infinite, so the signal cannot be described in a DBC
    // and is skipped.
    zero->multiplier = 0;
    big->addChannel(zero);
    big->addChannel(constantSignal(1, 8, 0, 0, Signedness_unsigned));
    model.addOutput(big);
    auto* little = new CanOutputMessage();
    little->canId = 0x18FEF100;
    little->endianness = Endianness_little;
    auto* s3 = new CanOutputChannel();
    s3->argument->setChannel(&oilSpace, false);
    s3->bitCount = 16;
    little->addChannel(s3);
    model.addOutput(little);

    const QStringList lines = model.dbcText({0, 1}).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("VERSION \"\""));
    QVERIFY(lines.contains(QStringLiteral("\tSG_MUL_VAL_")));
    QVERIFY(lines.contains(QStringLiteral("BO_ 291 _123: 8 Vector__XXX")));
    // Scaling is turned round for the reader of the frame: multiplier 10 becomes factor 0.1 and
    // offset 40 becomes -40. For big endian the start is the field's top bit: word bit 15 travels
    // in data byte 6 as bit 7, so 6 * 8 + 7 = 55.
    QVERIFY(lines.contains(QStringLiteral("\tSG_ C_Oil_temp : 55|16@0- (0.100000,-40.000000) [0|0] \"K\" Vector__XXX")));
    QVERIFY(lines.contains(QStringLiteral("\tSG_ C_Oil_temp_ : 47|8@0+ (1e-07,0.000000) [0|0] \"°C\" Vector__XXX")));
    // DBC marks a 29-bit identifier by setting bit 31: 0x18FEF100 is 419361024, plus 2147483648
    // gives 2566844672.
    QVERIFY(lines.contains(QStringLiteral("BO_ 2566844672 _18FEF100: 8 Vector__XXX")));
    // Little endian gives the lowest bit as the start, here 0. The second underscore shows that
    // names are kept unique across the whole export, not per message.
    QVERIFY(lines.contains(QStringLiteral("\tSG_ C_Oil_temp__ : 0|16@1- (1.000000,0.000000) [0|0] \"\" Vector__XXX")));
    QCOMPARE(lines.filter(QStringLiteral("SG_ ")).size(), 3); // multiplier 0 and the constant are left out
    QVERIFY(!model.dbcText({0}).contains(QStringLiteral("inf")));
}

void TestCanOutputs::editsSwapInWhileShotsRun()
{
    // Two signals that must always agree: a rebuild sees either the old pair
    // or the new pair, never one of each.
    CanOutputMessage m;
    m.addChannel(constantSignal(1, 8, 0, 0, Signedness_unsigned));
    m.addChannel(constantSignal(1, 8, 1, 0, Signedness_unsigned));
    g_sent.clear();
    std::atomic<bool> stop {false};
    QThread* shooter = QThread::create([&] {
        while (!stop.load())
            m.slot_send();
    });
    shooter->start();
    auto sentCount = [] {
        QMutexLocker lock(&g_sentMutex);
        return g_sent.size();
    };
    // Runs at least 298 edits and goes on until 1000 frames were sent, so a slow shooting thread
    // still overlaps with the edits. The values stay below 256 and fit the 8-bit fields.
    for (int round = 2; round < 300 || sentCount() < 1000; ++round) {
        CanOutputMessage copy;
        m.copyDefinitionTo(&copy);
        // Changes are made on the private copy only. Setting the live signals one by one would let
        // a frame go out between the two.
        for (CanOutputChannel* c : copy.channels)
            c->argument->setConstant(round % 256, false);
        m.applyEdit(&copy);
        m.updateData(); // the preview rebuilds too
    }
    // The thread uses m and stop from this stack frame, so it must have ended before the function
    // returns and before the thread object is deleted.
    stop = true;
    shooter->wait();
    delete shooter;
    QMutexLocker lock(&g_sentMutex);
    QVERIFY(!g_sent.isEmpty());
    for (const Sent& s : std::as_const(g_sent))
        QCOMPARE(quint8(s.bytes.at(7)), quint8(s.bytes.at(6)));
}

QTEST_MAIN(TestCanOutputs)
#include "tst_can_outputs.moc"
