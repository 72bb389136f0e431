/*
 * Drives the analyser directly, without a bus or a running CAN thread. The helper packs hex text
 * into frames, a batch of them goes straight into the analyser's slot, and the tests then read its
 * entries, records, views and log file. Channel generation also writes to the global channel model
 * and opens dialogs, which the recording answerer replies to. The model and the list of shown
 * dialogs are emptied after each test, because they would otherwise carry over into the next.
 */
#include "Channels.h"
#include "Diagnostics.h"
#include "MySettings.h"
#include "OBDAnalyzer.h"
#include "ObdServiceNames.h"
#include "RecordingAnswerer.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "lib/Units.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A frame of bus `bus` with up to eight bytes, padded with zeros.
canFrame_t frame(quint32 id, const QByteArray& hex, int bus = 0)
{
    // Decoding skips characters that are not hex digits, so a space inside the text, as in "0209
    // 02", does no harm.
    const QByteArray bytes = QByteArray::fromHex(hex).leftJustified(8, '\0');
    // The first byte ends up in the highest place: "02010C" becomes 0x02010C0000000000.
    quint64 data = 0;
    for (int i = 0; i < 8; ++i)
        data = (data << 8) | quint8(bytes.at(i));
    // The bus number sits in bit 31, above the 29 bits of the longest identifier: 0x7E8 on bus 1
    // becomes 0x800007E8.
    return canFrame_t {data, id | (quint32(bus) << 31), 0};
}

} // namespace

// The passive analyser on hand-made traffic: entries, service-22 records,
// channels made from them, the entry cap and the log file.
class TestObdAnalyzer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void names();
    void entries();
    void multiFrameFromTwoEcus();
    void service22Records();
    void generateChannels();
    void capAndLog();

private:
    // Shared by all tests. One that sets its respond hook has to clear it again, since cleanup
    // only empties the list of shown dialogs.
    RecordingAnswerer answerer;
};

void TestObdAnalyzer::initTestCase()
{
    theUnits.init();
    theChannels.init();
    Diagnostics::registerHooks();
    // Opening a file for writing does not create its folder, so the log folder has to exist before
    // an analyser is built.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.zembo/log"));
}

void TestObdAnalyzer::cleanup()
{
    theUDSChannelModel.clear();
    answerer.shown.clear();
}

void TestObdAnalyzer::names()
{
    // The sizes are pinned, so adding or removing a name in either table means changing the number
    // here too.
    QCOMPARE(_serviceStrings.size(), 37);
    QCOMPARE(_negativeResponseStrings.size(), 39);
    QCOMPARE(_serviceStrings.value(0x01), QStringLiteral("Show current data"));
    // A positive response carries the service number plus 0x40, so 0x62 is looked up as 0x22.
    QCOMPARE(_serviceStrings.value(0x62 - 0x40), QStringLiteral("Read Data By Identifier"));
    QCOMPARE(_serviceStrings.value(0x12, "unknown"), QStringLiteral("unknown"));
    QCOMPARE(_negativeResponseStrings.value(0x78), QStringLiteral("Neg Response - Response Pending"));
    QCOMPARE(_negativeResponseStrings.value(0x8E, "unknown"), QStringLiteral("unknown"));
    QCOMPARE(_negativeResponseStrings.value(0x0A), QStringLiteral("Positive Response"));
}

void TestObdAnalyzer::entries()
{
    OBDAnalyzer analyzer(nullptr, 0);
    QCOMPARE(analyzer.windowTitle(), QStringLiteral("OBD / UDS Analyzer"));
    // Ten frames go in and eight entries come out: the bus 1 frame and identifier 0x700 leave
    // none.
    analyzer.slot_newCanFrameBatch({frame(0x7E0, "02010C"), frame(0x7E8, "04410C1AF8"),
                                    frame(0x7E8, "04410C1AF8", 1), // the other bus
                                    frame(0x700, "0322F190"),       // no entry
                                    frame(0x7DF, "020100"),
                                    frame(0x7EA, "037F2231"),
                                    frame(0x7EB, "027F22"),
                                    frame(0x18DA10F1, "0322F40C"),
                                    frame(0x18DAF110, "0562F40C1AF8"),
                                    frame(0x18DB33F1, "0209 02")});
    // ECU numbers are decimal. On 11-bit identifiers they count from the base address, so 7EA
    // gives 2; on 29-bit ones they are the ECU's address byte, so 0x10 gives 16 in both
    // directions. The negative response of 7EB has only two bytes, hence no rejected service and
    // no reason.
    const QStringList expected {
        "\nRequest 7E0 02 01 0C 00 00 00 00 00 \nECU ID: 0\nService: 01 Show current data\nPID: 0C",
        "\nResponse 7E8 04 41 0C 1A F8 00 00 00 \nECU ID: 0\nService: 01 Show current data\nPID: 0C\nDATA: 1A F8 ",
        "\nBroadcast request 7DF 02 01 00 00 00 00 00 00 \nECU ID: Broadcast\nService: 01 Show current data\nPID: 00",
        "\nResponse 7EA 03 7F 22 31 00 00 00 00 \nECU ID: 2\nNegative response\nRejected service: Read Data By "
        "Identifier\nReason: Neg Response - Request Out Of Range",
        "\nResponse 7EB 02 7F 22 00 00 00 00 00 \nECU ID: 3\nNegative response",
        "\nRequest 18DA10F1 03 22 F4 0C 00 00 00 00 \nECU ID: 16\nService: 22 Read Data By Identifier\nPID: F40C",
        "\nResponse 18DAF110 05 62 F4 0C 1A F8 00 00 \nECU ID: 16\nService: 22 Read Data By Identifier\nPID: "
        "F40C\nDATA: 1A F8 ",
        "\nBroadcast request 18DB33F1 02 09 02 00 00 00 00 00 \nECU ID: Broadcast\nService: 09 Request vehicle "
        "information"};
    QCOMPARE(analyzer.lines, expected);
    analyzer.slot_refreshDisplay();
    // The text view is read only after an explicit refresh. Each entry starts with a line feed of
    // its own, so joining them with another leaves a blank line between entries.
    QCOMPARE(analyzer.trafficView->toPlainText(), expected.join('\n'));
}

void TestObdAnalyzer::multiFrameFromTwoEcus()
{
    // Two ECUs answer a broadcast with multi-frame messages, interleaved.
    OBDAnalyzer analyzer(nullptr, 0);
    // Each message declares 0x014 = 20 bytes, which arrive as 6 + 7 + 7. The frames alternate
    // between the two senders, so reception has to be kept apart by identifier, or one ECU's first
    // frame would cut off the other's message.
    analyzer.slot_newCanFrameBatch({frame(0x7DF, "020902"),
                                    frame(0x7E8, "1014490201313233"),
                                    frame(0x7E9, "1014490201414243"),
                                    frame(0x7E8, "2134353637383930"),
                                    frame(0x7E9, "2144454647484950"),
                                    frame(0x7E8, "2231323334353637"),
                                    frame(0x7E9, "2251525354555657")});
    // Every frame gets its own entry, but the service is named only where a message is complete:
    // at the single-frame request and at the last frame of each answer.
    QCOMPARE(analyzer.lines.size(), 7);
    QVERIFY(analyzer.lines.at(5).endsWith("\nService: 09 Request vehicle information"));
    QVERIFY(analyzer.lines.at(6).endsWith("\nService: 09 Request vehicle information"));
    for (int i : {1, 2, 3, 4})
        QVERIFY(!analyzer.lines.at(i).contains("Service"));
}

void TestObdAnalyzer::service22Records()
{
    OBDAnalyzer analyzer(nullptr, 0);
    // There is nothing to make channels from until a record exists.
    QVERIFY(!analyzer.generateButton->isEnabled());
    // A multi-frame answer in the order a tester and an ECU exchange it: the
    // tester's flow control comes between the first and the consecutive
    // frames; it is no new request.
    analyzer.slot_newCanFrameBatch({
        frame(0x7E0, "0322F190"), frame(0x7E8, "101462F190313233"),
        frame(0x7E0, "300000"),
        frame(0x7E8, "2134353637383930"), frame(0x7E8, "2241424344454647"),
    });
    // The key is the identifier of the request and its bytes without the length byte, not the
    // identifier of the answer.
    QCOMPARE(analyzer.detectedServices.keys(), QList<QByteArray> {"7E0 22F190"});
    QCOMPARE(analyzer.detectedServices.value("7E0 22F190").data,
             QByteArray("31 32 33 34 35 36 37 38 39 30 41 42 43 44 45 46 47 "));
    // Of the 20 bytes declared, the first three, 62 F1 90, echo the request and are not data.
    QCOMPARE(analyzer.detectedServices.value("7E0 22F190").dataLength, 17);
    // The same on 29-bit identifiers, where the flow control goes to the ECU's
    // physical address.
    analyzer.slot_newCanFrameBatch({
        frame(0x18DB33F1, "0322F191"), frame(0x18DAF110, "100A62F191414243"),
        frame(0x18DA10F1, "300000"), frame(0x18DAF110, "2144454647"),
    });
    // The record stays under the broadcast identifier of the request although the ECU answers from
    // its own address. The answer has 10 bytes, 7 of them data.
    QCOMPARE(analyzer.detectedServices.value("18DB33F1 22F191").data, QByteArray("41 42 43 44 45 46 47 "));
    // Drops the records made so far, so that the key list below holds only those of the next
    // batch.
    analyzer.slot_clear();
    analyzer.slot_newCanFrameBatch({
        frame(0x7E0, "0322F40C"), frame(0x7E8, "0562F40C1AF8"),
        frame(0x7E0, "0322F40C"), frame(0x7E8, "0562F40C0000"), // a second answer keeps the first data
        frame(0x7E0, "0322F40D"), frame(0x7E8, "0462F40E01"),   // another identifier: nothing
        frame(0x7E0, "0322F40F"), frame(0x7E8, "0362F40F"),     // no data bytes: nothing
        frame(0x7E0, "0322F405"), frame(0x7E9, "0462F40577"),   // 7E9 answers 7E1, not 7E0
        frame(0x18DA10F1, "0322F411"), frame(0x18DAF120, "0462F41142"),
    });
    // On 11-bit identifiers the answer must come from the request's identifier plus 8. The 29-bit
    // pair is looser: the request goes to ECU 0x10, and the answer from 0x20 still makes a record.
    // Keys come out sorted, so 18DA10F1 precedes 7E0.
    QCOMPARE(analyzer.detectedServices.keys(), (QList<QByteArray> {"18DA10F1 22F411", "7E0 22F40C"}));
    QCOMPARE(analyzer.detectedServices.value("7E0 22F40C").data, QByteArray("1A F8 "));
    QCOMPARE(analyzer.detectedServices.value("7E0 22F40C").dataLength, 2);
    // Unlike the traffic view, this one is current without a refresh.
    QCOMPARE(analyzer.servicesView->toPlainText(),
             QStringLiteral("18DA10F1 22F411 : 42 \n7E0 22F40C : 1A F8 \n"));
    QVERIFY(analyzer.generateButton->isEnabled());
    analyzer.slot_clear();
    QVERIFY(!analyzer.generateButton->isEnabled());
    QVERIFY(analyzer.lines.isEmpty());
}

void TestObdAnalyzer::generateChannels()
{
    OBDAnalyzer analyzer(nullptr, 0);
    // Records of 1, 3 and 21 data bytes.
    analyzer.slot_newCanFrameBatch({frame(0x7E0, "0322F401"), frame(0x7E8, "0462F40111"),
                                    frame(0x7E0, "0322F402"), frame(0x7E8, "0662F402112233"),
                                    frame(0x7E0, "0322F403"), frame(0x7E8, "101862F403000102"),
                                    frame(0x7E0, "300000"), frame(0x7E8, "2103040506070809"),
                                    frame(0x7E8, "220A0B0C0D0E0F10"), frame(0x7E8, "2311121314")});
    QCOMPARE(analyzer.detectedServices.size(), 3);
    // The message declares 0x18 = 24 bytes, three of which echo the request.
    QCOMPARE(analyzer.detectedServices.value("7E0 22F403").dataLength, 21);

    auto* taken = new UDSChannel;
    // The name equals the prefix entered below, so the generated channels have to avoid it.
    taken->setChildName("ECU");
    theUDSChannelModel.addChannels({taken});
    // The input dialog asks for the prefix and gets "ECU"; whatever else opens is simply accepted.
    answerer.respond = [](QDialog* dialog) {
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            input->setTextValue("ECU");
            return int(QDialog::Accepted);
        }
        return int(QDialog::Accepted);
    };
    analyzer.slot_generateUDSChannels();
    answerer.respond = nullptr;
    // The channel added by hand and one for each of the three records.
    QCOMPARE(theUDSChannelModel.rowCount(), 4);
    // One name each: they are told apart in the list, on desktops and in runs.
    QCOMPARE(theUDSChannelModel.listInputNames(), QList<QString>({"ECU", "ECU 1", "ECU 2", "ECU 3"}));
    QStringList equations;
    // Row 0 is the channel added by hand, so the generated ones start at 1.
    for (int row = 1; row < 4; ++row) {
        UDSChannel* channel = theUDSChannelModel.channel(row);
        QCOMPARE(channel->udsSetup.header, QByteArray("7E0"));
        equations.append(channel->udsSetup.equation);
        // Every equation evaluates on the answer it was made from.
        QVERIFY2(!channel->updateAndCheckEquation(false), qPrintable(channel->udsSetup.equation));
    }
    QCOMPARE(equations.at(0), QStringLiteral("A"));
    // The bytes are joined with the highest first: 11 22 33 gives (17 * 256 + 34) * 256 + 51 =
    // 1122867.
    QCOMPARE(equations.at(1), QStringLiteral("((A*256+B)*256+C)"));
    // 21 data bytes: the 20 an equation can name, A to T.
    QVERIFY(equations.at(2).endsWith("*256+T)"));
    UDSChannel* longest = theUDSChannelModel.channel(3);
    // Records keep their data as hex text with spaces, which are taken out before the channel gets
    // it. All 21 bytes are passed, one more than the equation reads.
    const QByteArray answer = analyzer.detectedServices.value("7E0 22F403").data.replace(' ', QByteArray());
    const double value = longest->newByteData(answer, 0);
    // Twenty bytes reach at most about 1.5e48, far inside the range of a double.
    QVERIFY(std::isfinite(value));
    QCOMPARE(longest->status(), Ok);
    QCOMPARE(theUDSChannelModel.channel(2)->udsSetup.command, QByteArray("22F402"));
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Channels generated"));

    // An empty prefix does nothing.
    answerer.result = QDialog::Accepted;
    analyzer.slot_generateUDSChannels();
    QCOMPARE(theUDSChannelModel.rowCount(), 4);
}

void TestObdAnalyzer::capAndLog()
{
    // Declared outside the block because the file is read again after the analyser is destroyed.
    QString logName;
    {
        OBDAnalyzer analyzer(nullptr, 1);
        logName = analyzer.logFile->fileName();
        QVERIFY(QFileInfo(logName).fileName().startsWith("CAN_OBD_Analyze_"));
        QList<canFrame_t> batch;
        // One frame more than the cap, each with its own number in the payload, so that the
        // dropped entry can be told. The justification restores the leading zero that the number
        // conversion leaves out: 201000000 becomes 0201000000.
        for (int i = 0; i < OBDAnalyzer::maxLines + 1; ++i)
            batch.append(frame(0x7E0, QByteArray::number(0x0201000000 + i, 16).rightJustified(10, '0'), 1));
        analyzer.slot_newCanFrameBatch(batch);
        QCOMPARE(analyzer.lines.size(), OBDAnalyzer::maxLines);
        // Number 0 is gone and number 1 now comes first, so it is the oldest entry that makes way.
        QVERIFY(analyzer.lines.first().startsWith("\nRequest 7E0 02 01 00 00 01 "));
        // The refresh puts what the view shows on disk.
        analyzer.slot_refreshDisplay();
        // A second handle on the file while the analyser still has it open sees only what has been
        // flushed.
        QFile early(logName);
        QVERIFY(early.open(QIODevice::ReadOnly));
        // Analysers opened within the same second append to one file.
        const QByteArray shown = early.readAll();
        // Counting starts at the last header, which leaves out earlier sessions in the same file.
        // The log holds one entry more than the list, as the cap applies to memory only.
        QCOMPARE(shown.mid(shown.lastIndexOf("CAN OBD Analyzer log start")).count("\nRequest 7E0"),
                 OBDAnalyzer::maxLines + 1);
    }
    QFile file(logName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("CAN OBD Analyzer log start "));
    // The same count after destruction shows that closing neither loses entries nor writes them
    // twice.
    QCOMPARE(text.mid(text.lastIndexOf("CAN OBD Analyzer log start")).count("\nRequest 7E0"),
             OBDAnalyzer::maxLines + 1);

    // The log lies in the settings store's configuration folder, wherever
    // that is (not below HOME when the program runs with HOME "/").
    QTemporaryDir elsewhere;
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("log")));
    // The settings object is global, so the old folder is kept here and put back at the end.
    const QDir home = theSettings.settingsDir;
    theSettings.settingsDir = QDir(elsewhere.path());
    {
        OBDAnalyzer analyzer(nullptr, 0);
        QCOMPARE(QFileInfo(analyzer.logFile->fileName()).absolutePath(),
                 QFileInfo(elsewhere.filePath(QStringLiteral("log"))).absoluteFilePath());
        QVERIFY(analyzer.logFile->isOpen());
    }
    theSettings.settingsDir = home;
}

// The analyser is a widget, so the test needs a full application object and not the GUI-less one.
QTEST_MAIN(TestObdAnalyzer)
#include "tst_obd_analyzer.moc"
