// Modbus query building and response checks, serial command encoding and
// reply decoding, the XML files' round trip, limits and malformed files, and
// a recorded run's samples split per function or channel.
#include "KeptCopies.h"
#include "ModbusFunction.h"
#include "ModbusInterface.h"
#include "ModbusInterfaceModel.h"
#include "SerialInputChannel.h"
#include "SerialInputDevice.h"
#include "SerialInputDevicesModel.h"
#include "NetworkFileBrowser.h"
#include "RecordingAnswerer.h"
#include "Argument.h"
#include "ChannelFrameSorting.h"
#include "ChannelSetup.h"
#include "FieldBus.h"
#include "FrameVectors.h"
#include "MySettings.h"
#include "RecordedChannelModel.h"
#include "RunDataHooks.h"
#include "lib/Tools.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Takes the frame by value, so the caller's bytes stay as they are, and computes the CRC before
// appending, while size() still covers only the payload. The high byte of the crc16 result goes
// out first. parseResponse accepts this order and reports the reverse as a CRC error.
QByteArray withCrc(QByteArray frame)
{
    const uint16_t crc = Tools::crc16(reinterpret_cast<unsigned char*>(frame.data()), ushort(frame.size()));
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    return frame;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row. A new table therefore needs both names to match exactly.
class TstModbusSerial : public QObject
{
    Q_OBJECT
private slots:
    void modbusQueryAndResponses();
    void modbusWriteScaling();
    void serialEncoding_data();
    void serialEncoding();
    void serialDecoding_data();
    void serialDecoding();
    void infiniteScalingIsNoReading_data();
    void infiniteScalingIsNoReading();
    void filesRoundTripAndLimits();
    void malformedFileIsKeptAside_data();
    void malformedFileIsKeptAside();
    void sortingOfRecordedSamples();
    void recordedRunSeries_data();
    void recordedRunSeries();
    void libraryImportAsksOnce();
};

// Feeds hand-made replies to one ModbusFunction and checks both outputs of parseResponse: the text
// sent through the signal and the number written to the reference argument.
void TstModbusSerial::modbusQueryAndResponses()
{
    ModbusFunction f;
    f.slaveId = 1;
    f.functionCode = ModbusFunctionCode_readHoldingRegisters;
    f.address = 0;
    // Byte by byte: slave 01, function 03, address 0000, register count 0001, then the CRC 840A.
    // The count is not set here, so one register is the default.
    QCOMPARE(f.generateQuery(), QByteArray::fromHex("010300000001840A"));
    f.responseTextsEnabled = true;
    QString interpretation;
    // The signal hands over a reference to its text, so the lambda copies it into the local string
    // that the comparisons below read.
    connect(&f, &ModbusFunction::signal_responseInterpretation, this,
            [&](QString& text) { interpretation = text; });
    // A NaN in value means that the reply must give no number.
    struct Case {
        QByteArray response;
        QString text;
        double value;
    };
    // A good reply is slave, function, byte count, data and CRC: in 01 03 02 002A the two data
    // bytes give 42. An exception sets the top bit of the function code, so 03 comes back as 83
    // with the reason after it. Most bad frames still get a valid CRC, so that the fault named in
    // the text, and not the checksum, is what gets reported.
    const QList<Case> cases = {
        {withCrc(QByteArray::fromHex("010302002A")), "OK, value = 42", 42},
        {withCrc(QByteArray::fromHex("010302FFFF")), "OK, value = 65535", 65535},
        {withCrc(QByteArray::fromHex("018302")), "Exception: illegal data address", NAN},
        {withCrc(QByteArray::fromHex("018307")), "Exception: unknown", NAN},
        {QByteArray::fromHex("01030200"), "Response too short", NAN},
        {QByteArray(), "Response too short", NAN},
        {withCrc(QByteArray::fromHex("020302002A")), "Slave ID mismatch", NAN},
        {withCrc(QByteArray::fromHex("010402002A")), "Function code mismatch", NAN},
        {withCrc(QByteArray::fromHex("010301002A")), "Response length mismatch", NAN},
        {withCrc(QByteArray::fromHex("01030102")), "Invalid response length", NAN},
    };
    for (const Case& c : cases) {
        // Starting from 0 shows that a refused reply makes parseResponse write NaN itself; an
        // untouched argument would still hold 0 and fail the check.
        double value = 0;
        f.parseResponse(c.response, 1000, value);
        QCOMPARE(interpretation, c.text);
        // NaN is unequal even to itself, so it is tested with isnan and not compared as a number.
        if (std::isnan(c.value))
            QVERIFY(std::isnan(value));
        else
            QCOMPARE(value, c.value);
    }
    // CRC bytes high byte first.
    QByteArray swapped = withCrc(QByteArray::fromHex("010302002A"));
    // The frame has seven bytes: three of header, two of data at 3 and 4, and the CRC at 5 and 6.
    // Swapping the last two leaves the rest valid.
    std::swap(swapped[5], swapped[6]);
    double value = 0;
    f.parseResponse(swapped, 1000, value);
    QCOMPARE(interpretation, QStringLiteral("CRC error"));
}

// Follows a value from the argument through multiplier and range limit into the query, then back
// through the echo. The steps build on each other: the echo check relies on the query made for -3
// being the last real one.
void TstModbusSerial::modbusWriteScaling()
{
    ModbusFunction f;
    f.functionCode = ModbusFunctionCode_writeSingleRegister;
    f.multiplier = 10;
    // No source: nothing is sent, the value is NaN with the reason.
    QVERIFY(f.generateQuery().isEmpty());
    // The empty query alone does not say why nothing was sent; refusal() has to carry the reason.
    QVERIFY(!f.refusal().isEmpty());
    f.argument->setConstant(7000.5, false);
    QByteArray q = f.generateQuery();
    // Bytes 4 and 5 hold the register value, after slave, function and the two address bytes.
    // 7000.5 times 10 is 70005, above the 16-bit maximum of 65535, so it is limited to FFFF
    // instead of wrapping round.
    QCOMPARE(q.mid(4, 2), QByteArray::fromHex("FFFF"));
    f.argument->setConstant(-3, false);
    q = f.generateQuery();
    // -3 times 10 is -30, which an unsigned register cannot hold, so the lower limit 0 is sent.
    QCOMPARE(q.mid(4, 2), QByteArray::fromHex("0000"));
    // A preview keeps the values the query in flight is checked against.
    f.argument->setConstant(5, false);
    // A real query for 5 would store 50 as the last written value. The preview must leave the 0
    // from the query before it, or the device's echo of that query would be taken for a mismatch.
    f.generateQuery(true);
    QCOMPARE(f.lastWrittenValue(), quint16(0));
    double value = 0;
    // A device confirms a single write by echoing the request, so the first six bytes of the query
    // with a fresh CRC make a valid answer.
    QVERIFY(f.parseResponse(withCrc(q.left(6)), 1, value));
    // The reading is the argument's own value and not the limited register content: -3 although 0
    // was sent.
    QCOMPARE(value, -3.0);
    // Code 5: scaled 1 goes out unchanged; an echo of 0000 is a mismatch.
    f.functionCode = ModbusFunctionCode_writeSingleCoil;
    f.multiplier = 1;
    f.argument->setConstant(1, false);
    q = f.generateQuery();
    QCOMPARE(q.mid(4, 2), QByteArray::fromHex("0001"));
    // Slave, function and address are kept and the CRC is made anew, so only the differing value
    // can cause the refusal.
    QByteArray echo = q.left(4) + QByteArray::fromHex("0000");
    QVERIFY(!f.parseResponse(withCrc(echo), 1, value));
}

void TstModbusSerial::serialEncoding_data()
{
    // In these rows format 0 sends the command as text and 1 as hexadecimal digits; newLine 0
    // appends CR, 1 appends CR LF and 2 appends nothing.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("newLine");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text CRLF") << "MEAS?" << 0 << 1 << QByteArray::fromHex("4D4541533F0D0A");
    QTest::newRow("hex none") << "01 03 00 00 00 02" << 1 << 2 << QByteArray::fromHex("010300000002");
    // The line end is added to hexadecimal commands too, as a raw 0D after the decoded bytes.
    QTest::newRow("hex CR") << "01 03 00 00 00 02" << 1 << 0 << QByteArray::fromHex("0103000000020D");
    // With an odd number of digits the zero is put in front: ABC becomes 0A BC, not AB C0.
    QTest::newRow("odd digits") << "ABC" << 1 << 2 << QByteArray::fromHex("0ABC");
    // The command is the three characters A, backslash and r. Escape sequences are not translated,
    // so they go out as typed.
    QTest::newRow("backslash literal") << "A\\r" << 0 << 2 << QByteArray("A\\r");
}

void TstModbusSerial::serialEncoding()
{
    QFETCH(QString, command);
    QFETCH(int, format);
    QFETCH(int, newLine);
    QFETCH(QByteArray, bytes);
    QCOMPARE(SerialInputChannel::encodeCommand(command, format, newLine), bytes);
}

void TstModbusSerial::serialDecoding_data()
{
    // Format 0 is decimal text, 1 hexadecimal text, 2 binary with the high byte first and 3 binary
    // with the low byte first. The echo column is the number of leading bytes to drop before the
    // number is read.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("spaces");
    QTest::addColumn<int>("echo");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("number");
    QTest::newRow("decimal padded") << QByteArray("  12.50\r\n") << 0 << false << 0 << true << 12.5;
    QTest::newRow("exponent") << QByteArray("+1.234E+01\r") << 0 << false << 0 << true << 12.34;
    // Trailing text is not cut off: a unit makes the whole reply unreadable, and the next row
    // shows that the spaces flag does not change this.
    QTest::newRow("unit") << QByteArray("12.5 V\r") << 0 << false << 0 << false << 0.0;
    QTest::newRow("unit no spaces") << QByteArray("12.5 V\r") << 0 << true << 0 << false << 0.0;
    QTest::newRow("echo") << QByteArray("READ7.5\r") << 0 << false << 4 << true << 7.5;
    // Once the four echoed bytes are dropped, the rest begins with a line end. The number on the
    // following line is not searched for.
    QTest::newRow("echo line") << QByteArray("READ\r7.5\r") << 0 << false << 4 << false << 0.0;
    QTest::newRow("hex") << QByteArray("1A2B\r") << 1 << false << 0 << true << 6699.0;
    // The largest accepted number is 32 bits wide; the next row is one above it and is refused
    // rather than cut to its low digits.
    QTest::newRow("hex max") << QByteArray("FFFFFFFF") << 1 << false << 0 << true << 4294967295.0;
    QTest::newRow("hex over") << QByteArray("100000000") << 1 << false << 0 << false << 0.0;
    // The same two bytes give 1 * 256 + 2 = 258 here and 2 * 256 + 1 = 513 in the next row.
    QTest::newRow("big") << QByteArray::fromHex("0102") << 2 << false << 0 << true << 258.0;
    QTest::newRow("little") << QByteArray::fromHex("0102") << 3 << false << 0 << true << 513.0;
    // The limit applies to the value, not to the length: five bytes holding 1 are read, while the
    // five bytes of the next row hold 2 to the power of 32 and are refused.
    QTest::newRow("leading zeros") << QByteArray::fromHex("0000000001") << 2 << false << 0 << true << 1.0;
    QTest::newRow("too large") << QByteArray::fromHex("0100000000") << 2 << false << 0 << false << 0.0;
    QTest::newRow("empty") << QByteArray() << 2 << false << 0 << false << 0.0;
    // Line ends and spaces count only in text.
    QTest::newRow("binary CR") << QByteArray::fromHex("120D34") << 2 << false << 0 << true << double(0x120D34);
    // These bytes would be a line end in text, but here they are the number 13 * 256 + 10 = 3338.
    QTest::newRow("binary CR LF") << QByteArray::fromHex("0D0A") << 2 << false << 0 << true << 3338.0;
    // The spaces flag is on and the last byte is 20, a space in ASCII. Dropping it would leave 10
    // instead of 8202.
    QTest::newRow("binary little LF space") << QByteArray::fromHex("0A20") << 3 << true << 0 << true << double(0x200A);
    // One line end may close a text reply, but nothing may follow it; otherwise it would be
    // unclear which number is the reading.
    QTest::newRow("second line") << QByteArray("300\r700\r") << 0 << false << 0 << false << 0.0;
    QTest::newRow("bytes after line end") << QByteArray("300\r\n7") << 0 << false << 0 << false << 0.0;
    QTest::newRow("LF line end") << QByteArray("1A\n") << 1 << false << 0 << true << 26.0;
}

void TstModbusSerial::serialDecoding()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, format);
    QFETCH(bool, spaces);
    QFETCH(int, echo);
    QFETCH(bool, ok);
    QFETCH(double, number);
    double n = 0;
    // The result is compared first; the number is looked at only for replies that are accepted.
    QCOMPARE(SerialInputChannel::readNumber(reply, format, spaces, echo, &n), ok);
    if (ok)
        QCOMPARE(n, number);
    // Scaling: multiplier 2, divider 4, offset 1, reply 10 gives 6.
    SerialInputChannel channel;
    channel.multiplier = 2;
    channel.divider = 4;
    channel.offset = 1;
    double value = 0;
    QVERIFY(channel.decodeReply("10", 0, false, false, &value));
    QCOMPARE(value, 6.0);
}

void TstModbusSerial::infiniteScalingIsNoReading_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("multiplier");
    QTest::addColumn<double>("divider");
    // The frames are listed without a CRC, which the test adds. 42 / 0 gives infinity without any
    // error in floating point, so it has to be caught after scaling.
    QTest::newRow("Modbus, divider 0 from a file") << true << QByteArray::fromHex("010302002A") << 1.0 << 0.0;
    QTest::newRow("Modbus, divider 0, negative") << true << QByteArray::fromHex("010302002A") << -1.0 << 0.0;
    // 65535 times 1e305 is about 6.6e309, beyond the largest double of about 1.8e308, so a finite
    // register and a finite multiplier still give infinity.
    QTest::newRow("Modbus, overflowing multiplier") << true << QByteArray::fromHex("010302FFFF") << 1e305 << 1.0;
    QTest::newRow("serial, divider 0") << false << QByteArray("42") << 1.0 << 0.0;
    // The reply itself is a valid finite double; only the multiplication by 10 overflows.
    QTest::newRow("serial, overflowing reply") << false << QByteArray("1e308") << 10.0 << 1.0;
    QTest::newRow("serial, overflowing, negative") << false << QByteArray("-1e308") << 10.0 << 1.0;
}

// An instrument's reading that its scaling makes infinite is no reading: it
// would sit in the channel's low-pass, its peak and the run's statistics. The
// channel reads "no value", the reply counts as failed, the input counts it.
void TstModbusSerial::infiniteScalingIsNoReading()
{
    QFETCH(bool, modbus);
    QFETCH(QByteArray, reply);
    QFETCH(double, multiplier);
    QFETCH(double, divider);
    // Both kinds derive from RunChannel, so the last checks read either one through this pointer.
    // The two objects are declared outside the branches so that it stays valid there.
    RunChannel* channel = nullptr;
    int counted = 0;
    bool accepted = true;
    double value = 0.0;
    ModbusFunction f;
    SerialInputChannel s;
    if (modbus) {
        f.slaveId = 1;
        f.functionCode = ModbusFunctionCode_readHoldingRegisters;
        f.multiplier = multiplier;
        f.divider = divider;
        // The Modbus path stores its own reading: the channel is checked below without a setData
        // call in this branch.
        accepted = f.parseResponse(withCrc(reply), 1000, value);
        channel = &f;
        counted = f.nonFinite.count();
    } else {
        s.multiplier = multiplier;
        s.divider = divider;
        accepted = s.decodeReply(reply, ReplyFormat_textDecimal, false, false, &value);
        channel = &s;
        // Read before setData, so the expected count of 1 comes from decodeReply alone.
        counted = s.nonFinite.count();
        // decodeReply only reports the failure, so the test does the caller's part: it turns a
        // refused reply into NaN and stores that in the channel.
        if (!accepted)
            value = std::nan("");
        s.setData(value, 1000);
    }
    QVERIFY(!accepted);
    QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
    QVERIFY(std::isnan(channel->getValue()));
    QCOMPARE(counted, 1);
}

void TstModbusSerial::filesRoundTripAndLimits()
{
    // Modbus: read, write, read identical; duplicate names made unique;
    // 300 interfaces load 256.
    const QString modbus = QStringLiteral(
        "<modbus><interface name=\"A\" serialPort=\"\" baudrate=\"19200\" dataBits=\"8\" parity=\"2\" "
        "stopBits=\"3\" flowControl=\"0\"><function name=\"Flow\" slaveId=\"3\" functionCode=\"4\" "
        "address=\"16\" responseWaitTime=\"0.05\" multiplier=\"2\" divider=\"3\" offset=\"1\"/>"
        "<function name=\"Flow\" slaveId=\"1\" functionCode=\"3\" address=\"0\"/></interface></modbus>");
    ModbusInterfaceModel m(true);
    m.loadFromString(modbus);
    QCOMPARE(m.getUsedChannelNames(), (QList<QString>{"Flow", "Flow 1"}));
    // The numbers match Qt's serial port enums: parity 2 is even and stopBits 3 means one and a
    // half.
    QCOMPARE(m.interface(0)->portSettingsDescription(), QStringLiteral("19200-8-E-1.5"));
    const QString written = m.setupToString();
    ModbusInterfaceModel m2(true);
    m2.loadFromString(written);
    // The written text is compared with a second writing and not with the input, because names
    // made unique and attributes filled in may differ from what was read first.
    QCOMPARE(m2.setupToString(), written);
    QString many = QStringLiteral("<modbus>");
    // Each name is different, so only the limit on the number of interfaces is at work. The file
    // still loads, and the surplus is dropped.
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("<interface name=\"%1\"/>").arg(i);
    many += QStringLiteral("</modbus>");
    ModbusInterfaceModel m3(true);
    m3.loadFromString(many);
    QCOMPARE(m3.interfaceCount(), 256);

    // Sorting: ids outside the model are skipped.
    QList<channelFrame_t> frames = {{1.0, 0x0000, 1000}, {2.0, 0x0001, 1100}, {3.0, 0x0500, 1200}};
    QList<QList<QList<double>>> times;
    QList<QList<QList<double>>> values;
    m.sortFrames(&frames, &times, &values);
    QCOMPARE(times[0][0], QList<double>{1.0});
    QCOMPARE(values[0][1], QList<double>{2.0});

    // Serial devices: line feeds of the init commands survive; the older
    // hexadecimal flag wins over replyFormat.
    const QString serial = QStringLiteral(
        "<serialInputDevices><device name=\"D\" serialPort=\"\" baudrate=\"9600\" dataBits=\"7\" parity=\"3\" "
        "stopBits=\"3\" initCommands=\"ATZ&#xa;&#xa;ATE0\" replyIsHexadecimal=\"1\" replyFormat=\"3\">"
        "<channel name=\"Temp\" command=\"T?\"/><channel name=\"Temp\" command=\"T?\"/></device>"
        "</serialInputDevices>");
    SerialInputDevicesModel s(true);
    s.loadFromString(serial);
    QCOMPARE(s.device(0)->def.replyFormat, ReplyFormat_textHexadecimal);
    // XML turns a plain line break inside an attribute into a space. Line feeds survive only as
    // character references, so the writer has to emit them as such.
    QCOMPARE(s.device(0)->def.initCommands, QStringLiteral("ATZ\n\nATE0"));
    QCOMPARE(s.getUsedChannelNames(), (QList<QString>{"Temp", "Temp 1"}));
    QCOMPARE(s.device(0)->portSettingsDescription(), QStringLiteral("9600-7-O-1.5"));
    const QString serialWritten = s.setupToString();
    SerialInputDevicesModel s2(true);
    s2.loadFromString(serialWritten);
    QCOMPARE(s2.setupToString(), serialWritten);
    // Equal texts are not enough here: had the first writing lost the line feeds, the second would
    // match it just as well.
    QCOMPARE(s2.device(0)->def.initCommands, QStringLiteral("ATZ\n\nATE0"));
}

void TstModbusSerial::malformedFileIsKeptAside_data()
{
    QTest::addColumn<bool>("modbus");
    QTest::newRow("Modbus interfaces") << true;
    QTest::newRow("serial devices") << false;
}

void TstModbusSerial::malformedFileIsKeptAside()
{
    QFETCH(bool, modbus);
    // Builds a fresh model of the kind under test, so that the same steps run against both through
    // their common base class.
    const auto makeModel = [modbus]() -> std::unique_ptr<FieldBusGroupModel> {
        if (modbus)
            return std::make_unique<ModbusInterfaceModel>();
        return std::make_unique<SerialInputDevicesModel>();
    };
    const QString path = theSettings.settingsDir.filePath(modbus ? QStringLiteral("modbus.xml")
                                                                 : QStringLiteral("serialInputDevices.xml"));
    // Both texts break off inside a tag, so the parser stops on the first line.
    const QByteArray malformed = modbus ? "<modbus><interface name=\"A\"" : "<serialInputDevices><device";
    {
        // The file object lives in its own block: leaving it closes the file, so the bytes are on
        // disk before the model reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(malformed);
    }
    std::unique_ptr<FieldBusGroupModel> model = makeModel();
    // Attached before loading, since a spy misses signals sent earlier.
    QSignalSpy errors(model.get(), &FieldBusGroupModel::signal_emitError);
    model->loadFromFile();
    QCOMPARE(errors.count(), 1);
    // The operator is told which file, why it could not be read (where the
    // parser stopped) and where it was kept, as every list tells it.
    const QString told = errors.first().first().toString();
    QVERIFY2(told.contains(path + QStringLiteral(" could not be read (line 1, column")), qPrintable(told));
    const QString kept = keptCopy(path);
    QVERIFY2(!kept.isEmpty() && told.contains(QStringLiteral("It was kept as ") + kept), qPrintable(told));
    QCOMPARE(model->rowCount(), 0);

    // The next save writes an empty list and leaves the kept copy alone.
    model->slot_saveToFile();
    QFile bad(kept);
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), malformed);
    // A second model reading without an error shows that the save wrote a well-formed list to the
    // normal path.
    std::unique_ptr<FieldBusGroupModel> reread = makeModel();
    QSignalSpy rereadErrors(reread.get(), &FieldBusGroupModel::signal_emitError);
    reread->loadFromFile();
    QCOMPARE(rereadErrors.count(), 0);
    QCOMPARE(reread->setupToString(), model->setupToString());
    // Both files go, so that a later load from this settings folder does not find them.
    QFile::remove(path);
    removeKeptCopies(path);
}

void TstModbusSerial::sortingOfRecordedSamples()
{
    // Two groups of 2 and 3 series; ids past a group's series or past the
    // groups are skipped; every series holds exactly its own samples, in order.
    const QList<channelFrame_t> frames = {{1.0, 0x0000, 1000}, {2.0, 0x0101, 1100}, {3.0, 0x0002, 1200},
                                          {4.0, 0x0500, 1300}, {5.0, 0x0000, 1400}, {6.0, 0x0102, 1500},
                                          {7.0, 0xFFFF, 1600}};
    QList<QList<QList<double>>> times;
    QList<QList<QList<double>>> values;
    // The list {2, 3} gives the number of series per group. 0x0002 asks for a third series in a
    // group of two, and is skipped although its group exists.
    sortChannelFrames(frames, {2, 3}, &times, &values);
    QCOMPARE(values.size(), 2);
    QCOMPARE(values[0], (QList<QList<double>>{{1.0, 5.0}, {}}));
    QCOMPARE(values[1], (QList<QList<double>>{{}, {2.0}, {6.0}}));
    // The stamps are divided by a thousand, so 1000 becomes 1 and 1400 becomes 1.4.
    QCOMPARE(times[0][0], (QList<double>{1000 * 0.001, 1400 * 0.001}));
    QCOMPARE(times[1][2], QList<double>{1500 * 0.001});

    // The models give their own structure: the serial devices' as well.
    SerialInputDevicesModel s(true);
    s.loadFromString(QStringLiteral("<serialInputDevices><device name=\"D\"><channel name=\"A\"/>"
                                    "<channel name=\"B\"/></device></serialInputDevices>"));
    // The result lists still hold two groups from the call above and must be replaced, not
    // extended. With one device, 0x0101 and 0x0102 now point past the last group.
    s.sortFrames(&frames, &times, &values);
    QCOMPARE(values, (QList<QList<QList<double>>>{{{1.0, 5.0}, {}}}));
}

void TstModbusSerial::recordedRunSeries_data()
{
    QTest::addColumn<QString>("setupName");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("otherSetup");
    QTest::addColumn<int>("otherTable");

    QTest::newRow("Modbus") << QStringLiteral("modbusSetup")
                            << QStringLiteral("<modbus><interface name=\"I\"><function name=\"A\"/></interface>"
                                              "<interface name=\"J\"><function name=\"B\"/><function name=\"C\"/>"
                                              "</interface></modbus>")
                            << int(FrameId_modbus) << QStringLiteral("serialInputDevicesSetup")
                            << int(FrameId_serialInputChannel);
    QTest::newRow("serial devices")
        << QStringLiteral("serialInputDevicesSetup")
        << QStringLiteral("<serialInputDevices><device name=\"I\"><channel name=\"A\"/></device>"
                          "<device name=\"J\"><channel name=\"B\"/><channel name=\"C\"/></device>"
                          "</serialInputDevices>")
        << int(FrameId_serialInputChannel) << QStringLiteral("modbusSetup") << int(FrameId_modbus);
}

void TstModbusSerial::recordedRunSeries()
{
    // The factory a run file's setup finds: its own table only, one series
    // per function or channel in recording order under its vector key.
    QFETCH(QString, setupName);
    QFETCH(QString, setup);
    QFETCH(int, table);
    QFETCH(int, otherTable);
    // The static initialiser runs once for all rows, so the hooks are not registered again for the
    // second one. It must come before the factory is looked up.
    static const bool registered = (FieldBus::registerHooks(), true);
    Q_UNUSED(registered);
    const auto factory = RunDataHooks::instance().modelFactories.value(setupName);
    QVERIFY(factory);
    // The factory returns a plain pointer that the test owns from here on.
    std::unique_ptr<RecordedChannelModel> model(factory(setup));
    QCOMPARE(model->channelCount(), 3);

    // C (0x0101) is recorded before B (0x0100), so the order of the series must come from the
    // setup and not from the first sample. 0x0300 names a fourth group, which the setup does not
    // have.
    const QList<channelFrame_t> own = {{1.0, 0x0000, 1000}, {2.0, 0x0101, 1100}, {3.0, 0x0100, 1200},
                                       {4.0, 0x0000, 1300}, {5.0, 0x0300, 1400}};
    FrameVectors frames;
    // resize returns the start of the table's storage, and the records are copied there as raw
    // bytes, so the length is the record count times the record size.
    std::memcpy(frames.resize(FrameId(table), own.size()), own.constData(), sizeof(channelFrame_t) * own.size());
    // Another kind's records with the same ids must not count.
    const channelFrame_t other{9.0, 0x0000, 1500};
    std::memcpy(frames.resize(FrameId(otherTable), 1), &other, sizeof other);

    const QList<RecordedChannelSeries> series = model->split(frames);
    QCOMPARE(series.size(), 3);
    const QList<QList<double>> values = {{1.0, 4.0}, {3.0}, {2.0}};
    const QList<QList<double>> times = {{1.0, 1.3}, {1.2}, {1.1}};
    const QStringList names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (int i = 0; i < series.size(); ++i) {
        QCOMPARE(series[i].values, values[i]);
        QCOMPARE(series[i].times, times[i]);
        // Checked before the next line dereferences it.
        QVERIFY(series[i].liveSetup);
        QCOMPARE(series[i].sampling, series[i].liveSetup->sampling);
        QVERIFY2(series[i].vectorKey.contains(names[i]), qPrintable(series[i].vectorKey));
    }
}

void TstModbusSerial::libraryImportAsksOnce()
{
    // Nothing listens there: the operator closes the empty browser.
    qputenv("ZEMBO_LIBRARY_BASE_URL", "http://127.0.0.1:1/");
    RecordingAnswerer answerer;
    int browsersShown = 0;
    // Each dialog is rejected, so none waits for an operator, but only the network browser is
    // counted; a message box in between would not change the result.
    answerer.respond = [&browsersShown](QDialog* dialog) {
        if (qobject_cast<NetworkFileBrowser*>(dialog))
            ++browsersShown;
        return int(QDialog::Rejected);
    };
    SerialInputDevicesModel model;
    model.action_importServer();
    qunsetenv("ZEMBO_LIBRARY_BASE_URL");
    QCOMPARE(browsersShown, 1);
    QCOMPARE(model.rowCount(), 0);
}

// The class is declared in a source file, so the include below must bring in its generated
// meta-object code.
QTEST_MAIN(TstModbusSerial)
#include "tst_modbus_serial.moc"
