// The UDS channel table of the whole program on the simulated dyno while the
// OBD adapter on the serial port has stopped answering: the operator's keys
// on the table (move, duplicate, edit, delete, priority) are handled while the
// OBD thread still waits for the adapter's reply, not when its read gives up.
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "RecordingAnswerer.h"
#include "SimulatedObdAdapter.h"
#include "SimulatedObdPty.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "UDSChannelsManager.h"
#include "UsbObdInterface.h"

#include <QDialog>
#include <QTableView>
#include <QTest>

#include <atomic>

// Runs the whole program window against a simulated adapter on a pseudo-terminal and checks that
// key presses on the channel table do not wait for the OBD thread. The set-up builds the window
// and the serial line once; the test then fills the shared channel model, points the OBD thread at
// that line and waits for a polled value. Only then is the adapter silenced, the keys sent and the
// count of judged replies compared before and after. Switching the adapter back on shows that
// polling survived the edits.
class TestUdsTableLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void tableKeysWhileAdapterSilent();

private:
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    SimulatedObdAdapter adapter;
    SimulatedObdPty* pty = nullptr;
};

void TestUdsTableLive::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
    pty = new SimulatedObdPty(adapter);
    QString error;
    QVERIFY2(pty->start(&error), qPrintable(error));
}

void TestUdsTableLive::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete pty;
    delete answerer;
}

void TestUdsTableLive::tableKeysWhileAdapterSilent()
{
    struct Definition {
        const char* name;
        const char* command;
        const char* equation;
    };
    // The engine speed equation gives exact values for the speeds used below: 2000 rpm is a raw
    // 8000, so A=31 and B=64, and (31*256+64)/4 = 2000. The comparisons can therefore ask for
    // equality.
    for (const Definition& d : {Definition {"Engine speed", "010C", "(A*256+B)/4"}, Definition {"Road speed", "010D", "A"},
                                Definition {"Coolant", "0105", "A-40"}}) {
        auto* channel = new UDSChannel;
        channel->setChildName(QString::fromLatin1(d.name));
        channel->udsSetup.command = d.command;
        channel->udsSetup.equation = QString::fromLatin1(d.equation);
        channel->udsSetup.priorityGroup = PriorityGroup_1;
        channel->updateAndCheckEquation(false);
        theUDSChannelModel.addChannels({channel});
    }
    // Held as a pointer, not a row, because the keys below move this channel away from row 0 and
    // back.
    UDSChannel* engine = theUDSChannelModel.channel(0);

    // The program's OBD thread on the serial port of the adapter.
    theObdOptions.enable = true;
    theObdOptions.interfaceType = ObdInterfaceType::serial;
    // Queued calls run in the event loop of the thread the receiver lives in, so this thread does
    // not wait for them. The rate and port are posted ahead of the interface change that puts them
    // to use.
    QMetaObject::invokeMethod(theObdThread, "slot_baudrateChanged", Qt::QueuedConnection, Q_ARG(QString, "38400"));
    QMetaObject::invokeMethod(theObdThread->serialTransport(), "slot_setPortName", Qt::QueuedConnection,
                              Q_ARG(QString, pty->slaveName()));
    QMetaObject::invokeMethod(theObdThread, "slot_interfaceTypeChanged", Qt::QueuedConnection);
    adapter.engineRpm = 2000.0;
    QTRY_COMPARE_WITH_TIMEOUT(engine->getValue(), 2000.0, 30000);

    auto* page = window->findChild<UDSChannelsManager*>();
    QVERIFY(page);
    QTableView* table = page->tableView;
    std::atomic<int> repliesJudged {0};
    // The direct connection counts in the emitting thread at the moment of the signal, hence the
    // atomic. A queued one would count late and could hide a key that had waited.
    const QMetaObject::Connection counting = connect(
        theObdThread, &ObdThread::signal_elmResponse, theObdThread, [&repliesJudged] { ++repliesJudged; },
        Qt::DirectConnection);
    pty->silent = true;
    const qsizetype sentBefore = adapter.commandLog().size();
    // A command logged after the silence began means the OBD thread now has a request out that
    // gets no answer; the baseline count is taken only after that.
    QTRY_VERIFY_WITH_TIMEOUT(adapter.commandLog().size() > sentBefore, 5000);
    const int judged = repliesJudged.load();

    answerer->result = QDialog::Accepted;
    const int rows = theUDSChannelModel.rowCount();
    auto key = [table](int row, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        table->setCurrentIndex(table->model()->index(row, UDSChannelModel::ColumnName));
        table->selectRow(row);
        QTest::keyClick(table, key, modifiers);
    };
    // With three rows, the engine channel goes down to row 1 and back up to row 0, the coolant
    // channel in row 2 is duplicated to make four, row 0 is opened in the editor, and index 3, the
    // last row, is deleted. The count ends at three again and the engine channel is still there.
    key(0, Qt::Key_Down, Qt::AltModifier);
    key(1, Qt::Key_Up, Qt::AltModifier);
    key(2, Qt::Key_D);
    key(0, Qt::Key_Return);
    key(rows, Qt::Key_Delete);
    const bool stillWaiting = repliesJudged.load() == judged;
    // Disconnected before the first check that can return early, since the lambda refers to a
    // local counter.
    disconnect(counting);
    QVERIFY2(stillWaiting, "a key on the channel table waited for the silent adapter");
    QCOMPARE(theUDSChannelModel.rowCount(), rows);
    QVERIFY(answerer->shown.size() >= 1); // the channel editor, accepted

    pty->silent = false;
    // A speed other than the earlier 2000 proves a fresh reply, not a value left from before the
    // silence.
    adapter.engineRpm = 2600.0;
    QTRY_COMPARE_WITH_TIMEOUT(engine->getValue(), 2600.0, 30000);
}

QTEST_MAIN(TestUdsTableLive)
#include "tst_uds_table_live.moc"
