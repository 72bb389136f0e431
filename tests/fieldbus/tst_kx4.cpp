// The KX4 tool against the simulated KX4 module: frames, scan,
// selection, settings, tests, tones, firmware update and its faults, and
// playNote from a worker thread while the GUI thread rescans.
#include "FirmwareImage.h"
#include "SimulatedFirmwareImage.h"
#include "FieldBus.h"
#include "KX4Tool.h"
#include "Kx4TestBus.h"
#include "LinkFixture.h"
#include "LogCapture.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SimulatedDynoController.h"
#include "SimulatedKx4Module.h"
#include "TestFirmwareImages.h"
#include "WizardButton.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

#include <atomic>

namespace {

// Each int is cut to its low 8 bits, so a list may hold values above 127: 0xFF becomes one byte
// with all bits set, whether char is signed or not.
QByteArray frameBytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// Bytes 0-6 of a frame as the tool builds it, byte 7 the CRC.
QByteArray withCrc(QByteArray seven)
{
    // frameCrc gets a pointer and no length, so the caller must pass exactly seven bytes; the
    // result is the full 8-byte frame that the captured frames are compared with.
    seven.append(char(SimulatedKx4Module::frameCrc(reinterpret_cast<const uint8_t*>(seven.constData()))));
    return seven;
}

// Compares whole log lines, not substrings, so "PAGE 1 OF 243" is not found in "PAGE 11 OF 243".
// The text must therefore match the line completely, including case.
bool logHas(KX4Tool* tool, const QString& text)
{
    return tool->logPane->toPlainText().split(QLatin1Char('\n')).contains(text);
}

} // namespace

// Qt Test calls the private slots in declaration order and runs init and cleanup around each test
// function, and around each row where a function with the suffix _data supplies rows. Tests share
// nothing but the bus and tool members and the static settings of KX4Tool, which is why both are
// rebuilt or reset every time.
class TstKx4 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void frameBuilders();
    void imageRecognisedByItsModuleName_data();
    void imageRecognisedByItsModuleName();
    void toneWords_data();
    void toneWords();
    void scanSelectionAndSettings();
    void fanOutputAndCanTest();
    void badReplyCrcIsReportedAndUsed();
    void fullUpdate();
    void developerUpdateStartsAtPage32();
    void updateFaults_data();
    void updateFaults();
    void noUpdateWithoutAnImageToVouchFor_data();
    void noUpdateWithoutAnImageToVouchFor();
    void lateConfirmationSendsNothing();
    void pagePausesKeepTheGuiResponsive();
    void playNoteFromWorkerWhileRescanning();
    void moduleThroughTheSimulatedController();
    void wizardButtonOpensTheToolForItsBus();

private:
    // Creates the tool for bus 0, stores it in the member and returns the same pointer; cleanup
    // deletes it, so callers must not.
    KX4Tool* openTool(int modules = 1);
    // Made in init and destroyed in cleanup after the tool, because the two refer to each other
    // while a test runs.
    std::unique_ptr<Kx4TestBus> bus;
    // Has no parent widget, so cleanup must delete it. It stays null in tests that never open a
    // tool, where the delete does nothing.
    KX4Tool* tool = nullptr;
};

void TstKx4::init()
{
    // A failed check returns from the test function at once, so a developer test that fails never
    // reaches its own reset. Clearing the flag here keeps the next test from starting its update
    // at page 32.
    theSettings.developerMode = false;
    // Scales the tool's pauses down to nothing, otherwise 243 pages of about 234 ms each would
    // take close to a minute. pagePausesKeepTheGuiResponsive sets the scale back to 1.
    KX4Tool::setPauseScale(0.0);
    bus = std::make_unique<Kx4TestBus>(0);
    bus->install();
}

void TstKx4::imageRecognisedByItsModuleName_data()
{
    // The rows fix the rule: KX4 in either case must open the text and be followed by an
    // underscore, a dash, a space or the end. "KX40" fails on what follows the name, "MKX4" on
    // what precedes it.
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("kx4");
    QTest::newRow("KX4_") << "KX4_2.0.3_2023-11-02_09-41-12" << true;
    QTest::newRow("lower case") << "kx4_2.0.4" << true;
    QTest::newRow("dash") << "KX4-2.1.0" << true;
    QTest::newRow("space") << "KX4 2.1.0" << true;
    QTest::newRow("name alone") << "KX4" << true;
    QTest::newRow("longer name") << "KX40_1.0" << false;
    QTest::newRow("name inside") << "MKX4_1.0" << false;
    QTest::newRow("controller") << "ZMCU_NEW_2" << false;
}

// An image whose version text names the KX4 module, however written, is the
// module's and never the controller's; any other is the controller's.
void TstKx4::imageRecognisedByItsModuleName()
{
    QFETCH(QString, version);
    QFETCH(bool, kx4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        // The inner block closes the file when it ends, which flushes the buffered bytes to disk
        // before load opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SimulatedFirmwareImage::build(version, 64, 2, 1));
    }
    FirmwareImage image;
    // The same file is offered for both devices and exactly one must take it. For "KX40_1.0" the
    // first load returns false and the second true, on the same object, so a refused load must
    // leave it usable.
    QCOMPARE(image.load(path, FirmwareImage::Device::kx4), kx4);
    QCOMPARE(image.load(path, FirmwareImage::Device::controller), !kx4);
}

// Runs after failed tests too, so it restores the static state that outlives a test. The tool goes
// first, while the bus it sends on still exists; only then are the bus and the sender and
// committer hooks dropped.
void TstKx4::cleanup()
{
    delete tool;
    tool = nullptr;
    bus.reset();
    KX4Tool::setSender(nullptr);
    KX4Tool::setCommitter(nullptr);
    KX4Tool::setPauseScale(1.0);
    KX4Tool::setImagePath(QString());
    // One row of noUpdateWithoutAnImageToVouchFor sets this variable to 0 for the whole process;
    // without the reset the later tests would run without simulation.
    qputenv("ZEMBO_SIMULATE", "1");
}

KX4Tool* TstKx4::openTool(int modules)
{
    // The modules must be on the bus before the tool is built, since its constructor already sends
    // the scan. Serial numbers count up from the first one: two modules get 4001 and 4002. With 0
    // the tool finds only what the test itself has added.
    for (int i = 0; i < modules; ++i)
        bus->modules.append(std::make_shared<SimulatedKx4Module>(0, SimulatedKx4Module::firstSerialNumber + quint32(i)));
    tool = new KX4Tool(nullptr, 0);
    bus->tool = tool;
    return tool;
}

void TstKx4::frameBuilders()
{
    // No module is attached, so nothing answers and the frames counted below are just those the
    // calls produce.
    openTool(0);
    QCOMPARE(tool->windowTitle(), QStringLiteral("KX4 Tool (CAN 1)"));
    QCOMPARE(tool->size(), QSize(900, 700));
    // The scan went out at construction.
    QCOMPARE(bus->sentByTool().size(), 1);
    // Command 10, the scan, sits in byte 4; the value in bytes 0-3 is 0.
    QCOMPARE(bus->sentByTool().first().identifier, 0x160u);
    QCOMPARE(bus->sentByTool().first().bytes, withCrc(frameBytes({0, 0, 0, 0, 10, 0, 0})));

    bus->clearFrames();
    // The five calls cover the frame layouts. writeReg puts the value in bytes 0-3 with the
    // highest byte first, giving 1, 2, 3, 4, while writeRegRaw gives 4, 3, 2, 1. Settings carry
    // their id in byte 5: 4095 is 0x0FFF, sent as 0, 0, 0x0F, 0xFF with command 12 and id 2.
    tool->writeReg(KX4Register::talkingTo, 0x01020304u);
    tool->writeRegRaw(KX4Register::echo, 0x01020304u);
    tool->writeSetting(KX4Setting::currentRange, 4095);
    tool->getSetting(KX4Setting::outputChannel);
    KX4ConfigurationCanFrame custom;
    // The last byte is deliberately no valid CRC: the frame expected below has it replaced by the
    // computed one, so callers need not fill it in.
    custom.bytes = {9, 8, 7, 6, 5, 4, 3, 0xEE};
    tool->writeConfigurationFrame(custom);
    const QList<Kx4TestBus::Frame> sent = bus->sentByTool();
    QCOMPARE(sent.size(), 5);
    QCOMPARE(sent[0].bytes, withCrc(frameBytes({1, 2, 3, 4, 11, 0, 0})));
    QCOMPARE(sent[1].bytes, withCrc(frameBytes({4, 3, 2, 1, 1, 0, 0})));
    QCOMPARE(sent[2].bytes, withCrc(frameBytes({0, 0, 0x0F, 0xFF, 12, 2, 0})));
    QCOMPARE(sent[3].bytes, withCrc(frameBytes({0, 0, 0, 0, 13, 1, 0})));
    QCOMPARE(sent[4].bytes, withCrc(frameBytes({9, 8, 7, 6, 5, 4, 3})));

    // Tools::crc8 and the module's own CRC agree (crcmod checks both in ref_kx4).
    KX4ConfigurationCanFrame f;
    f.bytes = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0};
    QCOMPARE(f.computeCrc(), SimulatedKx4Module::frameCrc(f.bytes.data()));
}

void TstKx4::toneWords_data()
{
    // The word holds frequency x 10 in the upper 16 bits, then duty x 255 and duration x 50 in one
    // byte each, fractions dropped. For 1000 Hz, 1.5 s and 5 % that is 10000 = 0x2710, 12.75 cut
    // to 0x0C, and 75 = 0x4B. One duration step is 20 ms, so 255 steps are 5.1 s. At 7000 Hz,
    // 70000 does not fit in 16 bits and 4464 remains.
    QTest::addColumn<float>("frequency");
    QTest::addColumn<float>("duration");
    QTest::addColumn<float>("duty");
    QTest::addColumn<quint32>("word");
    QTest::newRow("test output") << 1000.0f << 1.5f << 0.05f << quint32(0x27100C4B);
    QTest::newRow("A4") << 440.0f << 0.5f << 0.5f << quint32((4400u << 16) | (127u << 8) | 25u);
    QTest::newRow("5.1 s gives 255") << 100.0f << 5.1f << 1.0f << quint32((1000u << 16) | (255u << 8) | 255u);
    QTest::newRow("capped at 5.1 s") << 100.0f << 60.0f << 0.0f << quint32((1000u << 16) | 255u);
    QTest::newRow("low 16 bits of f x 10") << 7000.0f << 0.1f << 0.2f
                                           << quint32(((70000u & 0xFFFF) << 16) | (51u << 8) | 5u);
}

void TstKx4::toneWords()
{
    QFETCH(float, frequency);
    QFETCH(float, duration);
    QFETCH(float, duty);
    QFETCH(quint32, word);
    QCOMPARE(KX4Tool::toneWord(frequency, duration, duty), word);
}

// One long sequence in which each step builds on the state left by the one before: the automatic
// selection of the first module, its settings, then the cleared selection and the rescan.
void TstKx4::scanSelectionAndSettings()
{
    openTool(2);
    bus->modules[1]->setWrongCheckPage(-1);
    QTRY_COMPARE(tool->deviceList->count(), 2);
    QCOMPARE(tool->deviceList->item(0)->text(), QStringLiteral("4001"));
    QCOMPARE(tool->deviceList->item(1)->text(), QStringLiteral("4002"));
    // The first module listed is selected without a click, and this selection starts the reads
    // awaited below.
    QCOMPARE(tool->deviceList->currentRow(), 0);
    QCOMPARE(tool->serialNumbers(), (QList<quint32>{4001, 4002}));
    QVERIFY(logHas(tool, QStringLiteral("KX4 serial number 4001")));

    // 1 s after the selection: talking to, firmware text, both settings.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(tool, QStringLiteral("Talking to 4001")), 10000);
    // The button is enabled only once the module's firmware text has been compared with the image,
    // so the two log lines checked next need no waiting of their own.
    QTRY_VERIFY(tool->upgradeButton->isEnabled());
    QVERIFY(logHas(tool, QStringLiteral("Firmware in device: ") + SimulatedKx4Module::defaultFirmwareText()));
    QVERIFY(logHas(tool, QStringLiteral("Available update: KX4_2.1.0_2024-03-18_10-15-00")));
    QTRY_VERIFY(logHas(tool, QStringLiteral("Assigned to channel 1")));
    QTRY_VERIFY(logHas(tool, QStringLiteral("Current range set to 100%")));

    // Assign to channel 3: setting 1 = 2, read back, box follows.
    tool->channelBox->setValue(3);
    // Taken before the click, so that the comparison further down shows the whole assignment going
    // out with a single commit.
    const int commits = bus->commitCount();
    tool->assignButton->click();
    QTRY_VERIFY(logHas(tool, QStringLiteral("Assigned to channel 3")));
    // The box counts channels from 1 and the module from 0, so channel 3 is stored as 2. The
    // second module keeps 0: the write reaches only the one being talked to, although both share
    // the bus.
    QCOMPARE(bus->modules[0]->setting(1), 2u);
    QCOMPARE(bus->modules[1]->setting(1), 0u);
    QCOMPARE(tool->channelBox->value(), 3);
    QVERIFY(logHas(tool, QStringLiteral("Assign to channel 3")));
    QCOMPARE(bus->commitCount(), commits + 1);

    // Current range 50 %: 2047 written, shown back as 50 %.
    tool->currentRangeBox->setValue(50);
    // 50 % of 4095 is 2047.5, cut to 2047. Read back, 2047 is 49.99 % of 4095, so the display has
    // to round to show 50 again.
    tool->currentRangeButton->click();
    QTRY_VERIFY(logHas(tool, QStringLiteral("Current range set to 50%")));
    QCOMPARE(bus->modules[0]->setting(2), 2047u);
    QVERIFY(logHas(tool, QStringLiteral("Set current range 50%")));

    // Other setting ids are logged as they are.
    canFrame_t other{};
    // A settings reply built by hand: value 7 in bytes 0-3, command 13 in byte 4, setting id 9 in
    // byte 5. The CRC must be filled in last, as it covers the bytes before it.
    uint8_t bytes[8] = {0, 0, 0, 7, 13, 9, 0, 0};
    bytes[7] = SimulatedKx4Module::frameCrc(bytes);
    // canData holds byte 0 in its top 8 bits and byte 7 in its lowest: the shift runs from 56 down
    // to 0.
    for (int i = 0; i < 8; ++i)
        other.canData |= uint64_t(bytes[i]) << (56 - 8 * i);
    // 0x161 is the identifier of the module's replies, while the tool sends on 0x160. Bit 31 is
    // the bus number, here 0.
    other.canChannelAndId = 0x161;
    bus->inject(other);
    QTRY_VERIFY(logHas(tool, QStringLiteral("Setting 9 value: 7")));
    // A frame of the other bus or another identifier is not taken.
    other.canChannelAndId = (1u << 31) | 0x161;
    bus->inject(other);
    other.canChannelAndId = 0x162;
    bus->inject(other);
    // Nothing observable marks a frame being ignored, so the test gives both frames time to arrive
    // and then checks that the count is still 1.
    QTest::qWait(50);
    QCOMPARE(tool->logPane->toPlainText().count(QStringLiteral("Setting 9 value: 7")), 1);

    // Without a selection every action stops with "Select KX4 device first".
    tool->deviceList->clearSelection();
    // The message alone would not prove that an action stopped; the unchanged number of sent
    // frames does.
    const int before = bus->sentByTool().size();
    tool->fanButton->click();
    tool->outputButton->click();
    tool->assignButton->click();
    QCOMPARE(bus->sentByTool().size(), before);
    QCOMPARE(tool->logPane->toPlainText().count(QStringLiteral("Select KX4 device first")), 3);
    // Rescanning clears the list first.
    tool->scanButton->click();
    // Checked before the event loop runs again, so the replies to the new scan cannot have
    // refilled the list yet.
    QCOMPARE(tool->deviceList->count(), 0);
    QTRY_COMPARE(tool->deviceList->count(), 2);
}

// The fan and tone checks look at what the module received as well as at the log, so a message
// without a frame would fail.
void TstKx4::fanOutputAndCanTest()
{
    openTool(1);
    QTRY_COMPARE(tool->deviceList->count(), 1);
    tool->fanButton->click();
    QTRY_COMPARE(bus->modules[0]->fanTests(), 1);
    QVERIFY(logHas(tool, QStringLiteral("Turn ON fan for 1s")));
    tool->outputButton->click();
    // The word stands for 1000 Hz, 5 % and 1.5 s, the first row of toneWords_data.
    QTRY_COMPARE(bus->modules[0]->tones(), QList<quint32>{0x27100C4Bu});
    QVERIFY(logHas(tool, QStringLiteral("Test output: PWM 5%DC, Frequency: 1000Hz, Duration: 1.5s")));
    QCOMPARE(bus->sentByTool().last().bytes, withCrc(frameBytes({0x27, 0x10, 0x0C, 0x4B, 16, 0, 0})));

    // CAN test: 10000 echoes counting from 0, the replies only in the debug log.
    LogCapture log;
    // The log capture is created before the test starts, otherwise the first echoes would be
    // missed.
    tool->slot_testCAN();
    QTRY_VERIFY_WITH_TIMEOUT(!tool->busy(), 20000);
    QCOMPARE(bus->modules[0]->echoes(), 10000);
    // The tool may stop being busy before the last replies have been logged, hence another wait
    // instead of a plain comparison.
    QTRY_COMPARE(log.count(QStringLiteral("KX4 ECHO")), 10000);
    // The selection's setting reads go out on their own timer, a second after
    // the device was listed: on a slow machine after the echoes.
    QList<QByteArray> echoes;
    for (const Kx4TestBus::Frame& frame : bus->sentByTool())
        if (quint8(frame.bytes.at(4)) == quint8(KX4Register::echo))
            echoes.append(frame.bytes);
    QCOMPARE(echoes.size(), qsizetype(10000));
    // Counting from 0, the last of 10000 echoes carries 9999 = 0x270F, highest byte first.
    QCOMPARE(echoes.last(), withCrc(frameBytes({0, 0, 0x27, 0x0F, 1, 0, 0})));
}

void TstKx4::badReplyCrcIsReportedAndUsed()
{
    // The module is added by hand and not by openTool, because the fault must be set before the
    // tool's constructor sends the scan. A wrong CRC is only reported: the device is listed all
    // the same.
    bus->modules.append(std::make_shared<SimulatedKx4Module>(0, 4001));
    bus->modules[0]->setBadReplyCrc(true);
    openTool(0);
    QTRY_COMPARE(tool->deviceList->count(), 1);
    QVERIFY(logHas(tool, QStringLiteral("Invalid CRC in KX4 response")));
    QCOMPARE(tool->deviceList->item(0)->text(), QStringLiteral("4001"));
}

void TstKx4::fullUpdate()
{
    openTool(1);
    // The update can start only after the selected module has reported its firmware, which happens
    // about a second after it is listed.
    QTRY_VERIFY_WITH_TIMEOUT(tool->upgradeButton->isEnabled(), 10000);
    QCOMPARE(tool->imagePageSize(), 512);
    QCOMPARE(tool->imagePageCount(), 243);
    QSignalSpy finished(tool, &KX4Tool::signal_updateFinished);
    tool->upgradeButton->click();
    // Disabled within the click itself, which keeps a second click from starting another update.
    QVERIFY(!tool->upgradeButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    // Comparing the full list proves the order too: pages 0 to 242, each flashed once, none
    // repeated or skipped.
    QList<int> all;
    for (int i = 0; i < 243; ++i)
        all.append(i);
    QCOMPARE(bus->modules[0]->flashedPages(), all);
    QVERIFY(logHas(tool, QStringLiteral("PAGE 1 OF 243")));
    QVERIFY(logHas(tool, QStringLiteral("PAGE 243 OF 243")));
    QVERIFY(logHas(tool, QStringLiteral("Firmware updated")));
    QVERIFY(tool->isEnabled());
    // The module runs the image's version and reports it: nothing more to offer.
    QCOMPARE(bus->modules[0]->firmwareText(), tool->imageVersionText());
    QTRY_VERIFY(!tool->upgradeButton->isEnabled());

    // Every page went as 1 start frame and 128 data frames in 32 groups.
    int starts = 0;
    // A data frame carries 4 bytes, so a page of 512 needs 128 of them. Byte 4 tells them apart:
    // command 4 starts a page, 5 carries data. The total is 243 x 128 = 31104.
    int data = 0;
    for (const Kx4TestBus::Frame& f : bus->sentByTool()) {
        starts += f.bytes.at(4) == 4;
        data += f.bytes.at(4) == 5;
    }
    QCOMPARE(starts, 243);
    QCOMPARE(data, 243 * 128);
}

void TstKx4::developerUpdateStartsAtPage32()
{
    theSettings.developerMode = true;
    openTool(1);
    QTRY_VERIFY_WITH_TIMEOUT(tool->upgradeButton->isEnabled(), 10000);
    QSignalSpy finished(tool, &KX4Tool::signal_updateFinished);
    tool->upgradeButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    // Page numbers count from 0 in the module and from 1 in the log, so index 32 appears as "PAGE
    // 33". Pages 0 to 31 are left alone and 243 - 32 = 211 are flashed.
    QCOMPARE(bus->modules[0]->flashedPages().first(), 32);
    QCOMPARE(bus->modules[0]->flashedPages().size(), 243 - 32);
    QVERIFY(logHas(tool, QStringLiteral("PAGE 33 OF 243")));
    QVERIFY(!logHas(tool, QStringLiteral("PAGE 32 OF 243")));
    theSettings.developerMode = false;
}

void TstKx4::updateFaults_data()
{
    // The first column selects which fault the module is given at page index 5, the second is the
    // complete log line expected for it.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong check byte") << "check" << "Firmware checksum error. Page 5";
    QTest::newRow("flash error") << "flash" << "Firmware flash write error 5";
    QTest::newRow("silence") << "silent" << "Response timeout";
}

void TstKx4::updateFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    openTool(1);
    // The faults may be set after the scan, since they take effect only when page 5 is written,
    // long after the button is clicked.
    if (fault == QLatin1String("check"))
        bus->modules[0]->setWrongCheckPage(5);
    else if (fault == QLatin1String("flash"))
        bus->modules[0]->setFlashErrorPage(5);
    else
        bus->modules[0]->setSilentPage(5);
    QTRY_VERIFY_WITH_TIMEOUT(tool->upgradeButton->isEnabled(), 10000);
    QSignalSpy finished(tool, &KX4Tool::signal_updateFinished);
    tool->upgradeButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().first().toBool(), false);
    // On failure this prints the last 400 characters of the log, which show the message that came
    // instead.
    QVERIFY2(logHas(tool, message), qPrintable(tool->logPane->toPlainText().right(400)));
    QVERIFY(logHas(tool, QStringLiteral("Firmware update error")));
    // The log counts from 1, so "PAGE 5" is index 4, the last good page. Index 5 fails and would
    // have been "PAGE 6".
    QVERIFY(logHas(tool, QStringLiteral("PAGE 5 OF 243")));
    QVERIFY(!logHas(tool, QStringLiteral("PAGE 6 OF 243")));
    QVERIFY(!logHas(tool, QStringLiteral("Firmware updated")));
    QVERIFY(tool->isEnabled());
    QVERIFY(!tool->updateActive());
    // Indices 0 to 4 were flashed; the update stops at the first fault and does not go on to later
    // pages.
    QCOMPARE(bus->modules[0]->flashedPages().size(), 5);
}

void TstKx4::noUpdateWithoutAnImageToVouchFor_data()
{
    QTest::addColumn<QString>("image");
    // A build without a released image, on a real module (not simulated).
    QTest::newRow("none in this build") << QString();
    QTest::newRow("cut short") << "short";
    QTest::newRow("a page not matching its check byte") << "corrupt";
    QTest::newRow("the controller's image") << "controller";
}

// The module reports older firmware, but the tool has no whole image it can
// vouch for: "Upgrade firmware" stays off and nothing is flashed.
void TstKx4::noUpdateWithoutAnImageToVouchFor()
{
    QFETCH(QString, image);
    QTemporaryDir dir;
    if (image.isEmpty()) {
        // The path set by cleanup is empty in this row, and with simulation off there is no image
        // to fall back on.
        qputenv("ZEMBO_SIMULATE", "0");
    } else if (image == QLatin1String("controller")) {
        KX4Tool::setImagePath(TestFirmwareImages::controllerPath());
    } else {
        QFile test(TestFirmwareImages::kx4Path());
        QVERIFY(test.open(QIODevice::ReadOnly));
        QByteArray bytes = test.readAll();
        // After 136 leading bytes the image holds records of 513 bytes, 512 of page data and a
        // check byte. Cutting 513 bytes removes exactly the last page. The other case flips one
        // bit at offset 136 + 5 x 513 + 100 = 2801, byte 100 of page index 5, leaving its check
        // byte as it was.
        if (image == QLatin1String("short"))
            bytes.chop(513);
        else
            bytes[136 + 5 * 513 + 100] = char(bytes.at(136 + 5 * 513 + 100) ^ 0x10);
        QFile out(dir.filePath(QStringLiteral("kx4.bin")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closed before the path is handed over, so the tool reads a fully written file.
        out.close();
        KX4Tool::setImagePath(out.fileName());
    }
    LogCapture log;
    openTool(1);
    // An update would be offered around the time this line appears. Checking earlier for a missing
    // offer would pass without proving anything.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(tool, QStringLiteral("Firmware in device: ")
                                              + SimulatedKx4Module::defaultFirmwareText()),
                             10000);
    QVERIFY(!tool->logPane->toPlainText().contains(QStringLiteral("Available update")));
    QVERIFY(!tool->hasImage());
    QVERIFY(!tool->upgradeButton->isEnabled());
    QCOMPARE(log.count(QStringLiteral("No KX4 firmware to offer")), 1);
    // A disabled button ignores clicks, so the slot is called directly to show that it refuses by
    // itself.
    tool->slot_upgradeFirmware();
    QTest::qWait(50);
    QVERIFY(bus->modules[0]->flashedPages().isEmpty());
    QVERIFY(!logHas(tool, QStringLiteral("Starting firmware update")));
}

void TstKx4::lateConfirmationSendsNothing()
{
    openTool(1);
    // The module says nothing for page index 2, so the update ends with a timeout after two good
    // pages.
    bus->modules[0]->setSilentPage(2);
    QTRY_VERIFY_WITH_TIMEOUT(tool->upgradeButton->isEnabled(), 10000);
    QSignalSpy finished(tool, &KX4Tool::signal_updateFinished);
    tool->upgradeButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(logHas(tool, QStringLiteral("Response timeout")));

    // The module's confirmation of page 2 arrives after all: the right check
    // byte, so the tool counts the page, but sends nothing more.
    QFile image(TestFirmwareImages::kx4Path());
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray all = image.readAll();
    // The check byte follows the 512 data bytes of its page: 136 + 2 x 513 + 512 = 1674.
    const auto check = uint8_t(all.at(136 + 2 * 513 + 512));
    const int sentBefore = bus->sentByTool().size();
    // Command 6 is the page confirmation and carries the check byte in byte 3, the lowest byte of
    // the value.
    uint8_t bytes[8] = {0, 0, 0, check, 6, 0, 0, 0};
    bytes[7] = SimulatedKx4Module::frameCrc(bytes);
    canFrame_t late{};
    for (int i = 0; i < 8; ++i)
        late.canData |= uint64_t(bytes[i]) << (56 - 8 * i);
    late.canChannelAndId = 0x161;
    bus->inject(late);
    QTRY_VERIFY(logHas(tool, QStringLiteral("PAGE 3 OF 243")));
    QTest::qWait(100);
    // Sending page index 3 now would resume an update already reported as failed. The finished
    // signal must not come a second time either.
    QCOMPARE(bus->sentByTool().size(), sentBefore);
    QCOMPARE(finished.size(), 1);
}

void TstKx4::pagePausesKeepTheGuiResponsive()
{
    // With the real pauses one page takes 50 + 32 × 4.16 + 51 ms;
    // meanwhile the GUI thread keeps serving timers.
    KX4Tool::setPauseScale(1.0);
    openTool(1);
    QTRY_VERIFY_WITH_TIMEOUT(tool->upgradeButton->isEnabled(), 10000);
    // The GUI's timer ticks counted by the pages done when they came: a
    // page's pauses spent in the GUI thread would leave none between two
    // pages. A busy machine changes how many come, not whether.
    QList<int> ticksAfterPage(4, 0);
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        // Counts the finished pages from the log. The limit of 3 keeps the index inside the four
        // counters.
        int done = 0;
        while (done < 3 && logHas(tool, QStringLiteral("PAGE %1 OF 243").arg(done + 1)))
            ++done;
        ++ticksAfterPage[done];
    });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    tool->upgradeButton->click();
    // 1 s before the first page, then pages.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(tool, QStringLiteral("PAGE 3 OF 243")), 60000);
    ticker.stop();
    const qint64 elapsed = clock.elapsed();
    // A page takes 50 + 133.12 + 51 = 234.12 ms, rounded down to 234. With the first second, three
    // pages need at least 1702 ms; a shorter time would mean that pauses were skipped.
    QVERIFY2(elapsed >= 1000 + 3 * 234, qPrintable(QString::number(elapsed)));
    for (int page = 0; page < 3; ++page)
        QVERIFY2(ticksAfterPage[page] > 0, qPrintable(QStringLiteral("ticks by pages done: %1 %2 %3")
                                                          .arg(ticksAfterPage[0])
                                                          .arg(ticksAfterPage[1])
                                                          .arg(ticksAfterPage[2])));
    // The test ends in the middle of an update, so cleanup deletes the tool while pages are still
    // being sent.
    QVERIFY(tool->updateActive());
}

void TstKx4::playNoteFromWorkerWhileRescanning()
{
    openTool(4);
    QTRY_COMPARE(tool->deviceList->count(), 4);
    // Both are shared by the worker and the GUI thread, so they have to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    QThread* worker = QThread::create([&] {
        int i = 0;
        while (!stop) {
            // Frequencies run from 440 to 539 Hz, so the upper half of each tone word lies between
            // 4400 and 5390, the range checked at the end.
            tool->playNote(i % 4, 440.0f + float(i % 100), 0.2f, 0.5f);
            // Rows past the list and duties outside 0..1 send at most command 11.
            tool->playNote(7, 440.0f, 0.2f, 0.5f);
            tool->playNote(i % 4, 440.0f, 0.2f, 1.5f);
            ++played;
            ++i;
            QThread::usleep(100);
        }
    });
    worker->start();
    for (int round = 0; round < 30; ++round) {
        // Each rescan empties and refills the list while the worker looks up rows 0 to 3 in it.
        tool->scanButton->click();
        QTRY_COMPARE(tool->deviceList->count(), 4);
    }
    // The order matters: the worker has to see the flag and finish before its object is deleted
    // and before the modules' tone lists are read here.
    stop = true;
    worker->wait();
    delete worker;
    QVERIFY(played > 0);
    int tones = 0;
    for (const auto& m : bus->modules) {
        for (quint32 word : m->tones()) {
            // The lower half is fixed by duty 0.5 and duration 0.2 s: 127 and 10. A tone sent for
            // the duty of 1.5 would show up here.
            QCOMPARE(word & 0xFFFFu, quint32((127u << 8) | 10u));
            QVERIFY((word >> 16) >= 4400 && (word >> 16) < 5400);
        }
        tones += m->tones().size();
    }
    QVERIFY(tones > 0);
    // Only the first of the three calls in a pass can sound, so there is at most one tone per
    // pass, and fewer when a rescan had just emptied the list.
    QVERIFY(tones <= played);
}

void TstKx4::moduleThroughTheSimulatedController()
{
    // The real path: frames through the MCU link's registers to the
    // controller, which hands them to the module on its bus; the replies come
    // back as received CAN frames.
    QCOMPARE(SimulatedControllerConfig::fromString(QStringLiteral("kx4=2")).kx4Modules, 2);
    QCOMPARE(SimulatedControllerConfig().kx4Modules, 0);
    LinkFixture link;
    const auto module = std::make_shared<SimulatedKx4Module>(0, SimulatedKx4Module::firstSerialNumber);
    link.sim->addCanPeer(module);
    link.start();
    QVERIFY(link.waitConfirmed(5000));
    uint8_t scan[8] = {0, 0, 0, 0, 10, 0, 0, 0};
    scan[7] = SimulatedKx4Module::frameCrc(scan);
    // The frame is handed to the link first and the commit follows, as it does for the second
    // frame below.
    link.link->sendCanData(0, 0x160, scan);
    link.link->slot_commitWriteReg();
    QTRY_VERIFY_WITH_TIMEOUT(link.receivedOf(DynoRegister::canId).size() >= 1, 5000);
    const QList<SpiDynoFrame> ids = link.receivedOf(DynoRegister::canId);
    // The received id word has the CAN identifier in its low 29 bits and the bus number in bit 31.
    QCOMPARE(ids.first().value & 0x1FFFFFFFu, 0x161u);
    QCOMPARE(ids.first().value >> 31, 0u);
    const QList<SpiDynoFrame> words = link.receivedOf(DynoRegister::canData0);
    // The first data word is bytes 0-3 of the reply, which hold the serial number.
    QCOMPARE(words.first().value, SimulatedKx4Module::firstSerialNumber);
    // On bus 1 nobody answers.
    scan[7] = SimulatedKx4Module::frameCrc(scan);
    link.link->sendCanData(1, 0x160, scan);
    link.link->slot_commitWriteReg();
    // A missing reply cannot be waited for, so a fixed time passes before the counts are checked.
    // The module's own count of 1 shows that the second frame never reached it.
    QTest::qWait(200);
    QCOMPARE(link.receivedOf(DynoRegister::canId).size(), 1);
    QCOMPARE(module->framesReceived(), 1);
}

void TstKx4::wizardButtonOpensTheToolForItsBus()
{
    // The hooks connect the wizard id to the tool, so this must come before hasOpener and the
    // click.
    FieldBus::registerHooks();
    QVERIFY(WizardButton::hasOpener(SettingWizardId_kx4Tool));
    RecordingAnswerer answerer;
    // The bus number counts from 0 and the title from 1, so bus 1 gives "CAN 2".
    WizardButton button(SettingWizardId_kx4Tool, 1);
    button.click();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().className, QStringLiteral("KX4Tool"));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("KX4 Tool (CAN 2)"));
    // Its scan went out on bus 1, where this bus has no module.
    QCOMPARE(bus->sentByTool().size(), 1);
}

// The macro supplies main with an application object, which the widgets need. The moc file is
// included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstKx4)
#include "tst_kx4.moc"
