// The whole program in the test's process: while a DBC import is open (its
// progress window application-modal, the parse in a worker), remote commands
// are still served. A run must not start under it, and the tab must not
// change beneath it; a run that records is still stopped at once. After the
// import the remote control learns the new channels without holding the
// window.
#include "CanInput.h"
#include "CanInputsManager.h"
#include "CanInputsModel.h"
#include "ChannelSetEdit.h"
#include "DbcImportDriver.h"
#include "FunctionsModel.h"
#include "InputChannelsModel.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MultipleSortFilterProxyModel.h"
#include "MyTableView.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RemoteControl.h"
#include "RunController.h"
#include "SerialInputDevicesModel.h"
#include "ServerThread.h"
#include "Settings.h"
#include "SlowedRun.h"
#include "UDSChannelModel.h"
#include "UI.h"
#include "modbus/ModbusInterfaceModel.h"

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamWriter>

#include <chrono>
#include <thread>

namespace {

// A remote client on a thread of its own (the GUI thread is inside the
// import's loop): once the import is open it sends `lines` and keeps each
// answer, and whether the import was still open after the last.
struct ClientDuringImport {
    QList<QByteArray> answers;
    bool answeredWhileOpen = false;
    std::thread thread;

    void start(quint16 port, const QList<QByteArray>& lines)
    {
        thread = std::thread([this, port, lines] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!socket.waitForConnected(10000) || !socket.waitForReadyRead(10000))
                return;
            socket.readLine();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (ChannelSetEdit::openNow().isEmpty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const QByteArray& line : lines) {
                socket.write(line + '\n');
                socket.waitForBytesWritten(10000);
                while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
                }
                answers.append(socket.readLine().trimmed());
            }
            answeredWhileOpen = !ChannelSetEdit::openNow().isEmpty();
        });
    }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

class TestStartUnderChannelEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void remoteCommandsDuringAnImport();
    void remoteLearnsImportedChannelsWithoutHoldingTheWindow();
    void editsOfTheLargeListAreSavedWithoutHoldingTheWindow();
    void noChannelJoinsOrLeavesARun();

private:
    // Imports `path` from the event loop, as the page's action does, while
    // `client` talks to the server.
    bool importWith(ClientDuringImport& client, const QString& path, const QList<QByteArray>& lines);

    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    QTemporaryDir folder;
};

void TestStartUnderChannelEdit::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 20000);
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 98', 'Bus')")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    QTRY_VERIFY_WITH_TIMEOUT(theRunController->startRefusal().isEmpty(), 20000);
}

void TestStartUnderChannelEdit::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

bool TestStartUnderChannelEdit::importWith(ClientDuringImport& client, const QString& path,
                                           const QList<QByteArray>& lines)
{
    ServerThread* server = theUI->settings->remoteControl->serverThread;
    if (!QTest::qWaitFor([server] { return server->serverPort() != 0; }, 10000))
        return false;
    client.start(server->serverPort(), lines);
    const bool imported = DbcImportDriver::import(path, 240000);
    client.join();
    return imported;
}

void TestStartUnderChannelEdit::remoteCommandsDuringAnImport()
{
    QStringList files;
    for (const char* name : {"first.dbc", "second.dbc", "third.dbc"}) {
        files.append(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(DbcImportDriver::writeDbc(files.last(), 1000));
    }

    // The tab stays while the import is open; the client hears what is open.
    theUI->tabWidget_main->setCurrentIndex(MainTab_projects);
    ClientDuringImport client;
    QVERIFY(importWith(client, files.at(0), {"TAB RUN"}));
    QVERIFY(client.answeredWhileOpen);
    QCOMPARE(client.answers, QList<QByteArray> {"ERROR the import of first.dbc is open"});
    QCOMPARE(theUI->tabWidget_main->currentIndex(), int(MainTab_projects));

    // On the RUN tab: no run starts.
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    ClientDuringImport starter;
    QVERIFY(importWith(starter, files.at(1), {"TAB ANALYZE", "START-STOP"}));
    QVERIFY(starter.answeredWhileOpen);
    QCOMPARE(starter.answers.size(), 2);
    for (const QByteArray& answer : std::as_const(starter.answers))
        QVERIFY2(answer.startsWith("ERROR the import of second.dbc is open"), answer.constData());
    QCOMPARE(theUI->tabWidget_main->currentIndex(), int(MainTab_run));
    QCOMPARE(theRunController->state(), RunController::State::idle);
    QCOMPARE(theCanInputsModel.inputCount(), 20000);

    // Once it is closed a run starts; an import then does not hold its STOP.
    QTcpSocket socket;
    QVERIFY(MainWindowFixture::connectToRemote(socket));
    QCOMPARE(MainWindowFixture::askRemote(socket, "START-STOP"), QByteArray("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(theRunController->state(), RunController::State::running, 20000);
    ClientDuringImport stopper;
    QVERIFY(importWith(stopper, files.at(2), {"START-STOP"}));
    QVERIFY(stopper.answeredWhileOpen);
    QCOMPARE(stopper.answers, QList<QByteArray> {"OK"});
    QVERIFY(theRunController->state() != RunController::State::running);
}

// 20,000 more inputs: their setups reach the remote control's CHANNEL-SETUP
// while the window goes on; no single turn of its event loop takes a large
// share of that time (before, one turn wrote every setup). The rows join the
// page's sorted table as one new list, sorted once: before, they joined it
// interval by interval, each a shift of the table's whole mapping, which held
// the window about twice as long as a sort of the list. Judged by what the
// table is told, not by the clock: a busy machine stretches either.
void TestStartUnderChannelEdit::remoteLearnsImportedChannelsWithoutHoldingTheWindow()
{
    const QString path = folder.filePath(QStringLiteral("fourth.dbc"));
    QVERIFY(DbcImportDriver::writeDbc(path, 2000));
    QSortFilterProxyModel* const table = theUI->settings->canInputsManager->tableView->proxyModel;
    QCOMPARE(table->sourceModel(), &theCanInputsModel);
    QVERIFY(table->sortColumn() >= 0);
    const int before = theCanInputsModel.inputCount();
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(table, &QAbstractItemModel::modelReset);
    QSignalSpy layout(table, &QAbstractItemModel::layoutChanged);
    // Timed in the GUI thread's own processor time: on a busy machine a
    // turn's clock time holds whatever else ran meanwhile.
    DbcImportDriver driver;
    QVERIFY(DbcImportDriver::import(path, SlowedRun::eventLimitMs(240000)));
    qDebug("the import's longest turn %lld µs of the GUI thread's processor time", driver.longestTurnProcessorUs());
    QCOMPARE(theCanInputsModel.inputCount(), before + 20000);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(layout.count(), 0);
    // The table holds every input once, in its sort order.
    QCOMPARE(table->rowCount(), theCanInputsModel.inputCount());
    QSet<int> sourceRows;
    QString previous;
    const int direction = table->sortOrder() == Qt::AscendingOrder ? 1 : -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QModelIndex index = table->index(row, table->sortColumn());
        sourceRows.insert(table->mapToSource(index).row());
        const QString key = index.data(table->sortRole()).toString();
        QVERIFY2(row == 0 || direction * QString::compare(previous, key, table->sortCaseSensitivity()) <= 0,
                 qPrintable(QStringLiteral("row %1: %2 after %3").arg(row).arg(key, previous)));
        previous = key;
    }
    QCOMPARE(sourceRows.size(), theCanInputsModel.inputCount());

    driver.restart();
    QVERIFY(DbcImportDriver::waitUntilServed(DbcImportDriver::lastKey(2000), SlowedRun::eventLimitMs(120000)));
    const qint64 took = driver.processorUs();
    const qint64 longestTurn = driver.longestTurnProcessorUs();
    qDebug("one turn of %lld µs in %lld µs of the GUI thread's processor time, %lld ms of %lld ms on the clock",
           longestTurn, took, driver.longestTurnMs(), driver.elapsedMs());
    QVERIFY2(longestTurn * 4 < took,
             qPrintable(QStringLiteral("one turn of %1 µs in %2 µs").arg(longestTurn).arg(took)));
    QCOMPARE(theCanInputsModel.inputCount(), 50000);
}

// With the 50,000 inputs of the imports above, an edit's save is written
// while the window goes on: no turn of the GUI thread takes a quarter of
// what making the file's text alone costs it (before, one turn made the
// text and wrote it). One input added (in place of the last, the list being
// at its limit), and all of them readdressed (every input's text made again).
void TestStartUnderChannelEdit::editsOfTheLargeListAreSavedWithoutHoldingTheWindow()
{
    QCOMPARE(theCanInputsModel.inputCount(), 50000);
    const QString path = theCanInputsModel.filePath();
    QVERIFY(!path.isEmpty());
    auto fileText = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    DbcImportDriver driver;
    const struct {
        const char* what;
        std::function<void()> edit;
        QByteArray written;
    } edits[] = {
        // The list is at its limit: the copy takes the place of its last input.
        {"one input added",
         [] {
             QVERIFY(theCanInputsModel.removeRows(theCanInputsModel.inputCount() - 1, 1));
             theCanInputsModel.action_duplicate({0});
         },
         "name=\"M0 - S0 1\""},
        {"every input readdressed",
         [] {
             QList<int> rows;
             for (int row = 0; row < theCanInputsModel.inputCount(); ++row)
                 rows.append(row);
             QVERIFY(theCanInputsModel.changeSourceAddress(rows, QStringLiteral("7E")));
         },
         "canId=\"382\""},
    };
    for (const auto& e : edits) {
        // The whole text made by one writer, as a save in this thread would.
        driver.restart();
        QByteArray reference;
        {
            QXmlStreamWriter writer(&reference);
            writer.setAutoFormatting(true);
            writer.setAutoFormattingIndent(1);
            writer.writeStartElement(QStringLiteral("canInputs"));
            for (int row = 0; row < theCanInputsModel.inputCount(); ++row)
                theCanInputsModel.input(row)->writeSetupToXmlStream(writer);
            writer.writeEndElement();
        }
        const qint64 textCost = driver.processorUs();

        e.edit();
        QVERIFY2(theCanInputsModel.hasUnsavedChanges(), e.what);
        driver.restart();
        QVERIFY2(QTest::qWaitFor([] { return !theCanInputsModel.hasUnsavedChanges(); }, SlowedRun::eventLimitMs(240000)), e.what);
        const qint64 longestTurn = driver.longestTurnProcessorUs();
        qDebug("%s: one turn of %lld µs of the GUI thread's processor time in %lld µs; the text alone costs %lld µs",
               e.what, longestTurn, driver.processorUs(), textCost);
        // Under a sanitizer our save is slowed far more than the text's
        // writer inside Qt: that ratio is judged in the plain build only.
        QVERIFY2(SlowedRun::underSanitizer() || longestTurn * 4 < textCost,
                 qPrintable(QStringLiteral("%1: one turn of %2 µs, the text %3 µs").arg(e.what).arg(longestTurn).arg(textCost)));
        const QByteArray saved = fileText();
        QVERIFY2(saved.contains(e.written), e.what);
        QCOMPARE(saved.count("<canInput "), qsizetype(theCanInputsModel.inputCount()));
    }
}

// While a run is under way no window or import that changes the channels
// opens: each says why, once, and nothing is added; once the run has ended
// they open again.
void TestStartUnderChannelEdit::noChannelJoinsOrLeavesARun()
{
    const QList<std::pair<const char*, std::function<void()>>> changes {
        {"new function", [] { theFunctionsModel.action_newFunction(Quantity::None); }},
        {"new input channel", [] { theInputChannelsModel.action_new(); }},
        {"input channels import", [] { theInputChannelsModel.action_import(); }},
        {"new CAN input", [] { theCanInputsModel.action_newInput(); }},
        {"CAN inputs import", [] { theCanInputsModel.action_import(); }},
        {"DBC import", [] { theCanInputsModel.action_importDBC(); }},
        {".canx import", [] { theCanInputsModel.action_importCANX(); }},
        {"new UDS channel", [] { theUDSChannelModel.action_new(); }},
        {"new Modbus interface", [] { theModbusInterfacesModel.action_new(); }},
        {"new serial instrument", [] { theSerialDevicesModel.action_new(); }},
    };
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    QTcpSocket socket;
    QVERIFY(MainWindowFixture::connectToRemote(socket));
    QCOMPARE(MainWindowFixture::askRemote(socket, "START-STOP"), QByteArray("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(theRunController->state(), RunController::State::running, 20000);
    const int functions = theFunctionsModel.rowCount();
    const int inputs = theCanInputsModel.inputCount();
    for (const auto& [what, change] : changes) {
        answerer->shown.clear();
        answerer->result = QDialog::Accepted;
        change();
        QVERIFY2(answerer->shown.size() == 1, what);
        QVERIFY2(answerer->shown.first().text.contains(QStringLiteral("while a run is running")),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), answerer->shown.first().text)));
        QVERIFY2(ChannelSetEdit::openNow().isEmpty(), what);
    }
    answerer->result = QDialog::Rejected;
    QCOMPARE(theFunctionsModel.rowCount(), functions);
    QCOMPARE(theCanInputsModel.inputCount(), inputs);

    QCOMPARE(MainWindowFixture::askRemote(socket, "START-STOP"), QByteArray("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!theRunController->runActive(), 60000);
    answerer->shown.clear();
    theFunctionsModel.action_newFunction(Quantity::None);
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.first().title, QStringLiteral("New Function"));
}

QTEST_MAIN(TestStartUnderChannelEdit)
#include "tst_start_under_channel_edit.moc"
