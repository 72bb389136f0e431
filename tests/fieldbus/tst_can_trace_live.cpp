// A .trace file replayed from the CAN inputs page's menu in the whole program
// on the simulated dyno: its frames go out through the running run thread's
// frame-batch signal and reach the live CAN inputs, the CAN monitor and an
// open CAN input dialog's preview exactly as the frames the controller
// receives.
#include "CANChannelMonitorData.h"
#include "CANMonitor.h"
#include "CANMonitorModel.h"
#include "CanInput.h"
#include "CanInputDialog.h"
#include "CanInputsModel.h"
#include "CanMessagePreview.h"
#include "CanTestWords.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "RecordingAnswerer.h"
#include "RunThread.h"
#include "SimulatedDynoController.h"
#include "lib/ThreadHandOver.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The monitor's row of one identifier, or null.
const CANChannelMonitorData* monitorRow(const CANMonitorModel& model, uint32_t id)
{
    for (int i = 0; i < model.rowCount(); ++i) {
        if (model.row(i).identifier == id)
            return &model.row(i);
    }
    return nullptr;
}

} // namespace

class TestCanTraceLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void replayReachesReceiversLikeControllerFrames();

private:
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestCanTraceLive::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
}

void TestCanTraceLive::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

void TestCanTraceLive::replayReachesReceiversLikeControllerFrames()
{
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    QVERIFY(controller);
    QVERIFY(theRunThread && theRunThread->isRunning());

    // Data bytes 0 to 3 of 0x123, and bytes 4 to 7 of the same frame.
    auto* high = new CanInput();
    high->setChildName(QStringLiteral("trace_high"));
    high->def.canId = 0x123;
    high->def.byteOffset = 4;
    high->def.bitCount = 32;
    auto* low = new CanInput();
    low->setChildName(QStringLiteral("trace_low"));
    low->def.canId = 0x123;
    low->def.byteOffset = 0;
    low->def.bitCount = 32;
    theCanInputsModel.addInput(high);
    theCanInputsModel.addInput(low);
    theCanInputsModel.rebuildParsingMap();

    CANMonitor monitor;
    const CANMonitorModel& seen = *monitor.model;
    auto dialogOwner = std::make_unique<CanInputDialog>(nullptr, high);
    CanInputDialog& dialog = *dialogOwner;

    // Every batch on the run thread's signal, with the thread that sent it.
    struct Batch {
        QList<canFrame_t> frames;
        bool fromRunThread;
    };
    // The tap runs in the sending thread: the list is shared under a lock.
    QMutex batchLock;
    QList<Batch> sentBatches;
    // The run thread may call the tap at once; the connection reaches it
    // through Qt's own lock, which the thread sanitizer does not see.
    ThreadHandOver::release(&batchLock);
    const QMetaObject::Connection tap = connect(
        theRunThread, &RunThread::signal_newCanFrameBatch, this,
        [&](QList<canFrame_t> frames) {
            ThreadHandOver::acquire(&batchLock);
            QMutexLocker lock(&batchLock);
            sentBatches.append({frames, QThread::currentThread() == theRunThread});
        },
        Qt::DirectConnection);
    auto takeBatches = [&] {
        QMutexLocker lock(&batchLock);
        return std::exchange(sentBatches, {});
    };

    // A frame the controller receives: the reference for the replay below.
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    controller->injectCanFrame(0, 0x123, data, 1);
    QTRY_COMPARE_WITH_TIMEOUT(high->getValue(), double(0x01020304), 10000);
    QCOMPARE(low->getValue(), double(0x05060708));
    QTRY_VERIFY(dialog.preview->dataKnown());
    QCOMPARE(dialog.preview->word(), canWord({1, 2, 3, 4, 5, 6, 7, 8}));
    QTRY_VERIFY(monitorRow(seen, 0x123) && monitorRow(seen, 0x123)->count == 1);
    QCOMPARE(monitorRow(seen, 0x123)->data, canWord({1, 2, 3, 4, 5, 6, 7, 8}));
    const QList<Batch> fromController = takeBatches();
    QVERIFY(!fromController.isEmpty());
    QVERIFY(fromController.last().fromRunThread);

    // Two files chosen together: the first with a comment, two frames at 10.2
    // and 10.7 ms (one step), a line with four data bytes and another
    // identifier; the second starts again from 0.
    const QString first = QDir::homePath() + QStringLiteral("/first.trace");
    const QString second = QDir::homePath() + QStringLiteral("/second.trace");
    writeFile(first, "; recorded on the bench\n"
                     "1 10.2 Rx 123 8 11 12 13 14 15 16 17 18\n"
                     "2 10.7 Rx 123 8 21 22 23 24\n"
                     "3 12 Rx 456 8 31\n");
    writeFile(second, "1 2 Rx 123 8 0A 0B 0C 0D 0E 0F 10 FF1\n");
    answerer->result = QDialog::Accepted;
    answerer->files = QStringList {first, second};
    // As the operator starts it: the inputs page's context menu.
    answerer->menuChoice = QStringLiteral("Simulate Ecumaster .trace");
    theCanInputsModel.slot_contextMenuEvent({}, 0, QPoint());
    QVERIFY(theCanInputsModel.traceReplayRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!theCanInputsModel.traceReplayRunning(), 20000);
    QCOMPARE(answerer->shown.last().title, QStringLiteral("Select Ecumaster .trace file to simulate"));

    // The replay's own batches: sent from the GUI thread through the run
    // thread's signal, in file order, the frames of one millisecond together.
    QList<Batch> replayed;
    const QList<Batch> batches = takeBatches();
    for (const Batch& b : batches) {
        if (!b.fromRunThread)
            replayed.append(b);
    }
    QCOMPARE(replayed.size(), 3);
    QCOMPARE(replayed.at(0).frames.size(), 2);
    QCOMPARE(replayed.at(0).frames.at(0).canData, canWord({0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}));
    QCOMPARE(replayed.at(0).frames.at(1).canData, canWord({0x21, 0x22, 0x23, 0x24, 0, 0, 0, 0}));
    QCOMPARE(replayed.at(0).frames.at(1).timestamp, 10u);
    QCOMPARE(replayed.at(1).frames.size(), 1);
    QCOMPARE(replayed.at(1).frames.at(0).canChannelAndId, 0x456u);
    QCOMPARE(replayed.at(2).frames.size(), 1);
    // "FF1" keeps its low 8 bits.
    QCOMPARE(replayed.at(2).frames.at(0).canData, canWord({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0xF1}));

    // The receivers took them as they took the controller's frame: the same
    // monitor row counts on, the inputs and the preview show the last one.
    QCOMPARE(high->getValue(), double(0x0A0B0C0D));
    QCOMPARE(low->getValue(), double(0x0E0F10F1));
    QTRY_COMPARE(dialog.preview->word(), canWord({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0xF1}));
    QTRY_COMPARE(monitorRow(seen, 0x123)->count, 4);
    QCOMPARE(monitorRow(seen, 0x123)->data, canWord({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0xF1}));
    QVERIFY(monitorRow(seen, 0x456));
    QCOMPARE(monitorRow(seen, 0x456)->data, canWord({0x31}));
    QCOMPARE(monitorRow(seen, 0x456)->bus, monitorRow(seen, 0x123)->bus);

    // The controller's frames still come after a replay.
    const unsigned char again[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    controller->injectCanFrame(0, 0x123, again, 2);
    QTRY_COMPARE_WITH_TIMEOUT(high->getValue(), double(0x09090909), 10000);
    QTRY_COMPARE(monitorRow(seen, 0x123)->count, 5);
    QTRY_COMPARE(dialog.preview->word(), canWord({9, 9, 9, 9, 8, 8, 8, 8}));
    disconnect(tap);
    dialog.reject();
    dialogOwner.reset(); // it edits the input in place: gone before the input
    theCanInputsModel.action_removeInputs({theCanInputsModel.inputCount() - 2, theCanInputsModel.inputCount() - 1});
}

QTEST_MAIN(TestCanTraceLive)
#include "tst_can_trace_live.moc"
