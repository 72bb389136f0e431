// The traffic analyser as on the board: the whole program in this process on
// the simulated dyno, CAN frames received by the controller, read by the link
// thread and handed on by the run thread's frame batches.
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "OBDAnalyzer.h"
#include "RecordingAnswerer.h"
#include "SimulatedDynoController.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

class TestObdAnalyzerLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void framesThroughTheRunThread();

private:
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestObdAnalyzerLive::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
}

void TestObdAnalyzerLive::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

void TestObdAnalyzerLive::framesThroughTheRunThread()
{
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    QVERIFY(controller);
    OBDAnalyzer analyzer(nullptr, 0);
    const QString logPath = analyzer.logFile->fileName();

    // An RPM request and its answer, a service-22 answer in two frames with
    // the tester's flow control between, the same answer on the other bus
    // (not listened to), and the program's own traffic is ignored.
    const struct {
        int bus;
        uint32_t id;
        QByteArray hex;
    } traffic[] = {
        {0, 0x7E0, "02010C0000000000"}, {0, 0x7E8, "04410C1AF8000000"}, {1, 0x7E8, "04410C1AF8000000"},
        {0, 0x7E0, "0322F190"},         {0, 0x7E8, "0562F1904142"},     {0, 0x7DF, "020100"},
        {0, 0x7E8, "100B490201313233"}, {0, 0x7E0, "300000"},           {0, 0x7E8, "2134353637380000"},
    };
    uint32_t stamp = 1;
    for (const auto& frame : traffic) {
        unsigned char data[8] = {};
        const QByteArray bytes = QByteArray::fromHex(frame.hex);
        std::copy(bytes.begin(), bytes.end(), data);
        controller->injectCanFrame(frame.bus, frame.id, data, stamp++);
    }
    QTRY_COMPARE_WITH_TIMEOUT(analyzer.lines.size(), 8, 10000);
    QCOMPARE(analyzer.lines.at(0),
             QStringLiteral("\nRequest 7E0 02 01 0C 00 00 00 00 00 \nECU ID: 0\nService: 01 Show current data\nPID: 0C"));
    QCOMPARE(analyzer.lines.at(1), QStringLiteral("\nResponse 7E8 04 41 0C 1A F8 00 00 00 \nECU ID: 0\nService: 01 "
                                                  "Show current data\nPID: 0C\nDATA: 1A F8 "));
    QVERIFY(analyzer.lines.at(3).endsWith(QStringLiteral("\nPID: F190\nDATA: 41 42 ")));
    QVERIFY(analyzer.lines.at(7).endsWith(QStringLiteral("\nService: 09 Request vehicle information")));
    QCOMPARE(analyzer.detectedServices.keys(), QList<QByteArray> {"7E0 22F190"});
    QCOMPARE(analyzer.detectedServices.value("7E0 22F190").data, QByteArray("41 42 "));

    // The refresh shows the entries and flushes the log file.
    QTRY_COMPARE(analyzer.trafficView->toPlainText(), analyzer.lines.join(QLatin1Char('\n')));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    QVERIFY(written.contains(QStringLiteral("Response 7E8 04 41 0C 1A F8 00 00 00")));
    QVERIFY(written.contains(QStringLiteral("Service: 09 Request vehicle information")));
}

QTEST_MAIN(TestObdAnalyzerLive)
#include "tst_obd_analyzer_live.moc"
