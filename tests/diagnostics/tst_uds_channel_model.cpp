/*
 * Exercises the list of diagnostic channels as a table, as an XML document and as something two
 * threads share. Tests fill the global theUDSChannelModel through add, act on it by calls or key
 * presses, and read back cells, names, the save timer or the file. cleanup empties that list after
 * each test, while two tests build a model of their own. Message boxes, file dialogs and the
 * channel editor are answered by one RecordingAnswerer, which also keeps what was shown. The last
 * two tests split recorded frames into one series per channel id.
 */
#include "KeptCopies.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "Diagnostics.h"
#include "FrameRecords.h"
#include "FrameVectors.h"
#include "MySettings.h"
#include "RecordedUdsChannels.h"
#include "RecordingAnswerer.h"
#include "UDSChannel.h"
#include "UDSChannelDialog.h"
#include "UDSChannelModel.h"
#include "lib/Units.h"

#include <QBrush>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <cstring>

#include <cmath>
#include <future>
#include <limits>

class TestUdsChannelModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void tableCells();
    void lookUps();
    void fileRoundTripAndNames();
    void repeatedNamesInOneFile();
    void renamedDuplicateNeverTakesAFileName();
    void headerWrittenUnderTheModelLock();
    void unreadableFileKept();
    void exportFailureReported();
    void keysAndDoubleClick();
    void editorHoldsNoLock();
    void recordedIdsDistinct();
    void parseFrames();
    void recordedRun();

private:
    UDSChannel* add(const QString& name, const QByteArray& command, int group = 0);
    QString settingsDir() const { return theSettings.settingsDir.absolutePath(); }
    // One answerer serves the whole class. cleanup empties only shown: files and result keep the
    // values a test gave them, and respond has to be reset by the test that sets it.
    RecordingAnswerer answerer;
};

// Makes a named channel with the equation A and hands it to the global list. It is set up in full
// before addChannels, and no test deletes the returned pointer.
UDSChannel* TestUdsChannelModel::add(const QString& name, const QByteArray& command, int group)
{
    auto* channel = new UDSChannel;
    channel->setChildName(name);
    channel->udsSetup.command = command;
    channel->udsSetup.equation = QStringLiteral("A");
    channel->udsSetup.priorityGroup = PriorityGroup(group);
    channel->updateAndCheckEquation(false);
    theUDSChannelModel.addChannels({channel});
    return channel;
}

void TestUdsChannelModel::initTestCase()
{
    theUnits.init();
    theChannels.init();
    Diagnostics::registerHooks();
}

void TestUdsChannelModel::cleanup()
{
    theUDSChannelModel.clear();
    // An edit leaves a save pending for 500 ms. Left running, it could fire in a later test that
    // serves events and write that test's list over UDSChannels.xml.
    theUDSChannelModel.saveTimer->stop();
    answerer.shown.clear();
}

void TestUdsChannelModel::tableCells()
{
    UDSChannelModel& model = theUDSChannelModel;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 11);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("0"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Auto\nheader"));
    QVERIFY(!model.headerData(11, Qt::Horizontal).isValid());

    UDSChannel* rpm = add(QStringLiteral("rpm"), "010C", 5);
    rpm->udsSetup.supportBit = 3;
    rpm->udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    // Matches the quantity of engine speed; without it the cell in column 9 would read refused, as
    // idle shows below.
    rpm->setup->quantity = Quantity::RotationalSpeed;
    UDSChannel* idle = add(QStringLiteral("idle"), "0105", 0);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1/5"));
    // Group 0 is shown as disabled with 1 as the group, the one a double-click would switch on.
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("0/1"));
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("3"));
    QCOMPARE(model.data(model.index(1, 5)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 6)).toString(), QStringLiteral("A[") + rpm->udsSetup.inputUnit->name + "]");
    QCOMPARE(model.data(model.index(0, 9)).toString(), QStringLiteral("VP_engineSpeed"));
    QCOMPARE(model.data(model.index(1, 9)).toString(), QString());
    QVERIFY(!model.data(model.index(0, 9), Qt::ToolTipRole).isValid());
    // Values of another quantity than the parameter's are refused, and the list says so.
    idle->udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    QCOMPARE(model.data(model.index(1, 9)).toString(), QStringLiteral("VP_engineSpeed (refused)"));
    QVERIFY(model.data(model.index(1, 9), Qt::ToolTipRole).toString().contains(QStringLiteral("VP_engineSpeed")));
    idle->udsSetup.vehicleParamId = -1;
    QVERIFY(model.data(model.index(0, 4), Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model.data(model.index(1, 4), Qt::FontRole).isValid());
    // Two channels fill rows 0 and 1, so index(2, 0) is invalid and data has to answer it with an
    // empty QVariant.
    QVERIFY(!model.data(model.index(2, 0)).isValid());

    // Status colours: none, green, yellow, yellow, red.
    const struct {
        UDSResponse status;
        // An invalid colour stands for a status without a background; the loop then expects no
        // brush at all.
        QColor colour;
    } colours[] = {{NotSupported, QColor()},
                   {Ok, QColor(175, 255, 175)},
                   {NoData, QColor(255, 255, 175)},
                   {NegativeResponse, QColor(255, 255, 175)},
                   {TooShort, QColor(255, 175, 175)},
                   {UnexpectedReply, QColor(255, 175, 175)}};
    for (const auto& entry : colours) {
        idle->slot_setStatus(entry.status);
        const QVariant brush = model.data(model.index(1, 3), Qt::BackgroundRole);
        QCOMPARE(brush.isValid(), entry.colour.isValid());
        if (brush.isValid())
            QCOMPARE(brush.value<QBrush>().color(), entry.colour);
        QCOMPARE(model.data(model.index(1, 10)).toInt(), int(entry.status));
    }

    // Value cells: one notification per refresh after new values, none otherwise.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The flag asks for one repaint: the first refresh emits and clears it, the second finds
    // nothing to do. The spy starts after the status changes above, so those are not counted.
    model.valuesChanged = true;
    model.slot_updateValueDisplay();
    model.slot_updateValueDisplay();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().column(), 7);
    QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 8);
}

void TestUdsChannelModel::lookUps()
{
    UDSChannelModel& model = theUDSChannelModel;
    QVERIFY(!model.getChannelByKey(QStringLiteral("UDS_x")));
    add(QStringLiteral("a"), "0105");
    UDSChannel* b = add(QStringLiteral("b"), "01051");
    add(QStringLiteral("c"), "010");
    // Hidden channels drop out of getListForChannels (2 of 3) but are still found by key and
    // offered as arguments.
    b->setup->hide = true;
    // Matches 0105 and 01051, not the shorter 010; an empty command matches all three.
    QCOMPARE(model.listChannelsForCommand("0105").size(), 2);
    QCOMPARE(model.listChannelsForCommand("").size(), 3);
    QCOMPARE(model.getChannelByKey(QStringLiteral("UDS_b")), b);
    QVERIFY(!model.getChannelByKey(QStringLiteral("b")));
    QCOMPARE(model.listForArgument(Quantity(-1)).size(), 3);
    QCOMPARE(model.getListForChannels().size(), 2);
    // The registry finds the family.
    QCOMPARE(theChannels.getChannelByKey(QStringLiteral("UDS_b")), b);
}

void TestUdsChannelModel::fileRoundTripAndNames()
{
    UDSChannelModel& model = theUDSChannelModel;
    UDSChannel* speed = add(QStringLiteral("Speed"), "010D", 2);
    speed->udsSetup.header = "7E0";
    speed->udsSetup.prefixCommands = "ATSH7E0";
    speed->udsSetup.supportBit = 7;
    const QString text = model.setupToString();
    QVERIFY(text.startsWith(QStringLiteral("<UDSChannels>")));

    // Importing the same document twice: the second copy is "Speed 1";
    // foreign elements and top-level nodes are skipped.
    model.clear();
    // One named and one nameless channel between things that are none. Loaded twice, the empty
    // name is numbered like any other, which gives a space and 1.
    const QString withForeign = QStringLiteral("<!-- x --><UDSChannels><other/><UDSChannel name=\"Speed\" "
                                               "command=\"010D\"/><UDSChannel command=\"01\"/></UDSChannels>");
    model.loadFromString(withForeign, false);
    model.loadFromString(withForeign, false);
    QCOMPARE(model.listInputNames(),
             QList<QString>({QStringLiteral("Speed"), QString(), QStringLiteral("Speed 1"), QStringLiteral(" 1")}));
    // Loading is no edit by the user, so it leaves no save pending; the duplication below does.
    QVERIFY(!model.saveTimer->isActive());

    // Duplicating Speed and Speed 1 together gives Speed 2 and Speed 3.
    model.clear();
    model.loadFromString(text, false);
    model.loadFromString(text, false);
    // Both sources share the base name Speed. Number 1 is taken, so the copy of row 0 gets 2 and
    // that of row 1 gets 3, not Speed 1 1.
    QVERIFY(model.action_duplicate({0, 1}));
    QCOMPARE(model.listInputNames(), QList<QString>({QStringLiteral("Speed"), QStringLiteral("Speed 1"),
                                                     QStringLiteral("Speed 2"), QStringLiteral("Speed 3")}));
    QVERIFY(model.saveTimer->isActive());
    QCOMPARE(model.saveTimer->interval(), 500);
    QVERIFY(model.saveTimer->isSingleShot());
    QCOMPARE(model.channel(3)->udsSetup.header, QByteArray("7E0"));
    QCOMPARE(model.channel(3)->udsSetup.prefixCommands, QByteArray("ATSH7E0"));
    QCOMPARE(int(model.channel(3)->udsSetup.priorityGroup), 2);

    // Saved and loaded again: every channel comes back the same.
    model.loadFromFile();
    // Drops whatever an earlier file brought in, so that the save writes the one channel of text
    // alone.
    model.clear();
    model.loadFromString(text, false);
    model.slot_saveToFile();
    QFile file(QDir(settingsDir()).filePath(QStringLiteral("UDSChannels.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    file.close();
    model.clear();
    model.loadFromFile();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.channel(0)->udsSetup.supportBit, 7);
    // Ids differ between loads, the rest is equal.
    QString again = model.setupToString();
    auto dropIds = [](QString s) {
        return s.remove(QRegularExpression(QStringLiteral(" uniqueId=\"\\d+\"")));
    };
    QCOMPARE(dropIds(again), dropIds(saved));
}

// Two channels of one file named alike would share a key, and every look-up
// (a function's argument, a desktop's channel) would find only the first:
// the later ones are renamed as they load, and the operator is told.
void TestUdsChannelModel::repeatedNamesInOneFile()
{
    UDSChannelModel& model = theUDSChannelModel;
    // Already in the list, so the number 1 is taken: the file's second RPM becomes RPM 2 and its
    // third RPM 3. The first keeps its name, which no channel has yet.
    add(QStringLiteral("RPM 1"), "0100");
    const QString file = QStringLiteral("<UDSChannels><UDSChannel name=\"RPM\" command=\"010C\"/>"
                                        "<UDSChannel name=\"RPM\" command=\"220C\"/>"
                                        "<UDSChannel name=\"RPM\" command=\"221C\"/></UDSChannels>");
    model.loadFromString(file, false);
    QCOMPARE(model.listInputNames(), (QList<QString> {QStringLiteral("RPM 1"), QStringLiteral("RPM"),
                                                      QStringLiteral("RPM 2"), QStringLiteral("RPM 3")}));
    const QList<QByteArray> commands {"010C", "220C", "221C"};
    const QStringList keys {QStringLiteral("UDS_RPM"), QStringLiteral("UDS_RPM 2"), QStringLiteral("UDS_RPM 3")};
    for (int i = 0; i < keys.size(); ++i) {
        auto* found = static_cast<UDSChannel*>(model.getChannelByKey(keys.at(i)));
        QVERIFY2(found && found->udsSetup.command == commands.at(i), qPrintable(keys.at(i)));
    }
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY2(answerer.shown.first().text.contains(QStringLiteral("RPM 2"))
                 && answerer.shown.first().text.contains(QStringLiteral("RPM 3")),
             qPrintable(answerer.shown.first().text));
    // A file whose names are all distinct loads without a word.
    answerer.shown.clear();
    model.loadFromString(QStringLiteral("<UDSChannels><UDSChannel name=\"Speed\" command=\"010D\"/>"
                                        "</UDSChannels>"), false);
    QVERIFY(answerer.shown.isEmpty());
}

// A later duplicate never takes a name another channel of the file has:
// "RPM 1" stays the channel stored as "RPM 1", whatever comes before it.
void TestUdsChannelModel::renamedDuplicateNeverTakesAFileName()
{
    // A model of its own, so names in the global list cannot shift the numbers.
    UDSChannelModel model;
    answerer.shown.clear();
    model.loadFromString(QStringLiteral("<UDSChannels><UDSChannel name=\"RPM\" command=\"010C\"/>"
                                        "<UDSChannel name=\"RPM\" command=\"010D\"/>"
                                        "<UDSChannel name=\"RPM 1\" command=\"0105\"/>"
                                        "<UDSChannel name=\"RPM 2\" command=\"0106\"/>"
                                        "<UDSChannel name=\"RPM 1\" command=\"0107\"/></UDSChannels>"),
                         false);
    // The second RPM finds 1 and 2 used further down in the file and becomes RPM 3. The second RPM
    // 1 is numbered from the base RPM, not as RPM 1 1, and with 1 to 3 taken becomes RPM 4.
    const QList<QPair<QString, QByteArray>> expected {
        {QStringLiteral("RPM"), "010C"},   {QStringLiteral("RPM 3"), "010D"}, {QStringLiteral("RPM 1"), "0105"},
        {QStringLiteral("RPM 2"), "0106"}, {QStringLiteral("RPM 4"), "0107"},
    };
    QCOMPARE(model.rowCount(), int(expected.size()));
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(model.channel(row)->getChildName(), expected.at(row).first);
        QCOMPARE(model.channel(row)->udsSetup.command, expected.at(row).second);
    }
    QCOMPARE(answerer.shown.size(), 1);
}

// The automatic header the OBD thread reports is written under the model's
// lock, which the OBD thread holds while it copies a channel's set-up: never
// while that copy is under way, and without waiting for the lock (the GUI
// thread may hold it itself).
void TestUdsChannelModel::headerWrittenUnderTheModelLock()
{
    UDSChannel channel;
    theUDSChannelModel.mutex.lock(); // the OBD thread copying set-ups
    // A real second thread, joined while this one holds the lock: a call that waited for the lock
    // would never return, and the test would hang in join.
    std::thread obd([&channel] { channel.setHeaderFromObdThread("7E8"); });
    obd.join();
    // The header's delivery is served here meanwhile.
    QTest::qWait(200);
    // Read under the lock but compared only after the unlock, because a failing QCOMPARE leaves
    // the function at once and the mutex would stay locked.
    const QByteArray duringTheCopy = channel.udsSetup.automaticHeader;
    theUDSChannelModel.mutex.unlock();
    QCOMPARE(duringTheCopy, QByteArray());
    // Written as soon as the lock is free.
    QTRY_COMPARE_WITH_TIMEOUT(channel.udsSetup.automaticHeader, QByteArray("7E8"), 20000);
}

void TestUdsChannelModel::unreadableFileKept()
{
    UDSChannelModel model;
    const QString path = QDir(settingsDir()).filePath(QStringLiteral("UDSChannels.xml"));
    QFile::remove(path);
    // Copies kept by an earlier run could be taken for the one this test causes.
    removeKeptCopies(path);
    {
        // The block closes the file, so that its bytes are written out before the model reads it.
        // The text breaks off inside a tag and cannot be parsed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<UDSChannels><UDSChannel name=\"a\"");
    }
    QSignalSpy errors(&model, &UDSChannelModel::signal_emitError);
    model.loadFromFile();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(errors.size(), 1);
    QFile bad(keptCopy(path));
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), QByteArray("<UDSChannels><UDSChannel name=\"a\""));
}

void TestUdsChannelModel::exportFailureReported()
{
    add(QStringLiteral("x"), "0100");
    answerer.files = {QStringLiteral("/nonexistent-folder/out.xml")};
    // 1 is QDialog::Accepted, so the file dialog returns the path in files. It stays set for the
    // second export below.
    answerer.result = 1;
    theUDSChannelModel.action_export({0});
    bool reported = false;
    for (const RecordingAnswerer::Shown& shown : answerer.shown)
        reported = reported || shown.text.contains(QStringLiteral("Error opening output file"));
    QVERIFY(reported);

    const QString good = QDir(settingsDir()).filePath(QStringLiteral("export.xml"));
    answerer.files = {good};
    theUDSChannelModel.action_export({0});
    QFile file(good);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("name=\"x\""));
}

void TestUdsChannelModel::keysAndDoubleClick()
{
    UDSChannelModel& model = theUDSChannelModel;
    add(QStringLiteral("a"), "01");
    add(QStringLiteral("b"), "02");
    add(QStringLiteral("c"), "03");
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model filters the view's keys: Alt with an arrow, D, Delete and Return are acted on, and
    // a plain arrow goes on to the view.
    view.installEventFilter(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.setCurrentIndex(model.index(0, 4));
    QTest::keyClick(&view, Qt::Key_Up, Qt::AltModifier); // first row: nothing moves
    QCOMPARE(model.listInputNames().first(), QStringLiteral("a"));
    QTest::keyClick(&view, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(model.listInputNames(), QList<QString>({"b", "a", "c"}));
    // The current index follows the moved channel, so pressing the keys again moves a on and not
    // its neighbour.
    QCOMPARE(view.currentIndex().row(), 1);
    QVERIFY(model.saveTimer->isActive());
    QTest::keyClick(&view, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(&view, Qt::Key_Down, Qt::AltModifier); // last row: consumed, nothing moves
    QCOMPARE(model.listInputNames(), QList<QString>({"b", "c", "a"}));
    QCOMPARE(view.currentIndex().row(), 2);
    // Plain Up reaches the view.
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.currentIndex().row(), 1);

    // Double-click on the group toggles "0/1" and "1/1".
    model.action_setPriority({0}, PriorityGroup_5);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1/5"));
    // The group is not remembered: 5 goes to disabled, and the next double-click gives 1.
    model.slot_doubleClicked(model.index(0, 0));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("0/1"));
    model.slot_doubleClicked(model.index(0, 0));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1/1"));
    model.action_disableAll();
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(int(model.channel(row)->udsSetup.priorityGroup), 0);

    // D with a selection duplicates; Delete removes what nobody uses without asking.
    view.selectRow(2);
    QTest::keyClick(&view, Qt::Key_D);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.listInputNames().last(), QStringLiteral("a 1"));
    view.clearSelection();
    view.selectRow(3);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(model.listInputNames(), QList<QString>({"b", "c", "a"}));
    QVERIFY(answerer.shown.isEmpty());
}

// The editor is open on a channel while the list is read and the lock is
// wanted elsewhere: the save timer of a duplication made just before fires,
// a run stop reads the list in this thread, and the OBD thread's discovery
// takes the lock, blocking. All of them get through while the editor is open,
// and the accepted edit reaches the channel afterwards.
void TestUdsChannelModel::editorHoldsNoLock()
{
    UDSChannelModel& model = theUDSChannelModel;
    // What UDSChannels.xml holds counts here: row 0 is taken to be Speed below, so the load must
    // bring in no channel.
    model.loadFromFile();
    add(QStringLiteral("Speed"), "010D", 1);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.installEventFilter(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.selectRow(0);
    view.setCurrentIndex(model.index(0, 4));
    QTest::keyClick(&view, Qt::Key_D);
    QCOMPARE(model.listInputNames(), QList<QString>({"Speed", "Speed 1"}));
    QVERIFY(model.saveTimer->isActive());

    // The responder runs inside the open editor and has to return a dialog result, where QVERIFY
    // cannot leave the test. It notes what it sees, and the checks follow once the editor is
    // closed.
    bool lockTaken = false;
    bool savedWhileOpen = false;
    QString stopDocument;
    answerer.respond = [&](QDialog* dialog) {
        auto* editor = qobject_cast<UDSChannelDialog*>(dialog);
        if (!editor)
            return int(QDialog::Rejected);
        // The discovery waits for the lock in the OBD thread; a bound far
        // beyond a loaded machine's scheduling, short of a hung test.
        std::future<bool> discovery = std::async(std::launch::async, [&] {
            if (!model.mutex.tryLock(20000))
                return false;
            model.mutex.unlock();
            return true;
        });
        // get() blocks this thread without serving events, so the lock must be free already;
        // nothing in this thread could release it meanwhile.
        lockTaken = discovery.get();
        if (!lockTaken)
            return int(QDialog::Rejected); // what follows would wait for ever
        stopDocument = model.setupToString();
        const QString file = model.filePath();
        // qWaitFor serves events, which lets the timer fire. A single shot is inactive once it has
        // fired, so that is the sign of the save.
        savedWhileOpen = QTest::qWaitFor([&] { return !model.saveTimer->isActive(); }, 20000)
            && QFile::exists(file);
        editor->nameLineEdit->setText(QStringLiteral("Road speed"));
        // udsSetup is the editor's working copy; the channel gets it only on OK. The small c is
        // there to see it turned into 010C.
        editor->udsSetup->command = "010c";
        editor->udsSetup->priorityGroup = PriorityGroup_5;
        editor->buttonBox->button(QDialogButtonBox::Ok)->click();
        return editor->result();
    };
    // Return opens the editor, and keyClick comes back only after the responder has closed it.
    QTest::keyClick(&view, Qt::Key_Return);
    // The responder holds references to local variables and must not outlive them.
    answerer.respond = nullptr;
    QVERIFY(lockTaken);
    QVERIFY(stopDocument.contains(QStringLiteral("name=\"Speed 1\"")));
    QVERIFY(savedWhileOpen);

    // The edit lands once accepted, the command in the adapter's case.
    UDSChannel* edited = model.channel(0);
    QCOMPARE(edited->getChildName(), QStringLiteral("Road speed"));
    QCOMPARE(edited->udsSetup.command, QByteArray("010C"));
    QCOMPARE(int(edited->udsSetup.priorityGroup), int(PriorityGroup_5));
    QCOMPARE(model.data(model.index(0, UDSChannelModel::ColumnName)).toString(), QStringLiteral("Road speed"));
    QVERIFY(model.saveTimer->isActive());
    QVERIFY(model.setupToString().contains(QStringLiteral("command=\"010C\"")));

    // Cancelled, nothing changes.
    answerer.respond = [](QDialog* dialog) {
        if (auto* editor = qobject_cast<UDSChannelDialog*>(dialog)) {
            editor->nameLineEdit->setText(QStringLiteral("Gone"));
            editor->udsSetup->command = "0105";
        }
        return int(QDialog::Rejected);
    };
    // The accepted edit left a save pending; with the timer stopped here, the last check can show
    // that a cancelled edit starts none.
    model.saveTimer->stop();
    // action_edit returns true even for a cancelled edit, so the result does not tell whether
    // anything changed.
    QVERIFY(model.action_edit(0, false));
    answerer.respond = nullptr;
    QCOMPARE(edited->getChildName(), QStringLiteral("Road speed"));
    QCOMPARE(edited->udsSetup.command, QByteArray("010C"));
    QVERIFY(!model.saveTimer->isActive());
}

void TestUdsChannelModel::recordedIdsDistinct()
{
    UDSChannel* first = add(QStringLiteral("a"), "01");
    auto* second = new UDSChannel;
    second->setChildName(QStringLiteral("b"));
    // second repeats the id of first, and third already has the next number. Simply adding 1 to
    // the id of second would collide with third, so addChannels has to look at all ids.
    second->setLogId(first->logId());
    auto* third = new UDSChannel;
    third->setChildName(QStringLiteral("c"));
    third->setLogId(quint16(first->logId() + 1));
    theUDSChannelModel.addChannels({second, third});
    QSet<quint16> ids {first->logId(), second->logId(), third->logId()};
    QCOMPARE(ids.size(), 3);
}

void TestUdsChannelModel::parseFrames()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each frame is value, channel id and time in milliseconds. Id 5 was not asked for and is
    // dropped; 11 has no frame and keeps an empty list.
    const QList<channelFrame_t> frames = {{1.0, 7, 1500}, {2.0, 9, 1600}, {nan, 7, 1700},
                                          {3.0, 5, 1800}, {4.0, 7, 4294967295u}};
    QList<QList<double>> times;
    QList<QList<double>> values;
    UDSChannelModel::parseFrames({7, 9, 11}, frames.constData(), frames.size(), &times, &values);
    QCOMPARE(times.size(), 3);
    // 1500 ms becomes 1.5 s. The largest unsigned 32-bit time comes out as 4294967.295; taken as a
    // signed number it would be -0.001.
    QCOMPARE(times[0], QList<double>({1.5, 1.7, 4294967.295}));
    QCOMPARE(values[0].size(), 3);
    // NaN does not compare equal with ==, so the values are checked one by one. The NaN frame
    // keeps its place and its time 1.7.
    QCOMPARE(values[0][0], 1.0);
    QVERIFY(std::isnan(values[0][1]));
    QCOMPARE(times[1], QList<double>({1.6}));
    QVERIFY(times[2].isEmpty() && values[2].isEmpty());

    times.clear();
    values.clear();
    UDSChannelModel::parseFrames({}, frames.constData(), frames.size(), &times, &values);
    QVERIFY(times.isEmpty() && values.isEmpty());
    // No frames at all, even a null pointer: every id asked for still gets its list.
    UDSChannelModel::parseFrames({1, 2}, nullptr, 0, &times, &values);
    QCOMPARE(times.size(), 2);
    QVERIFY(times[0].isEmpty());
}

void TestUdsChannelModel::recordedRun()
{
    UDSChannel* a = add(QStringLiteral("a"), "010C", 1);
    UDSChannel* b = add(QStringLiteral("b"), "010D", 1);
    // The text carries the ids of both channels, by which the frames below find their series.
    const QString text = theUDSChannelModel.setupToString();
    const quint16 idA = a->logId();
    const quint16 idB = b->logId();
    RecordedUdsChannels recorded(text);
    QCOMPARE(recorded.channelCount(), 2);
    FrameVectors vectors;
    // Frames of both channels are mixed in one array. Id 60000 belongs to neither and is dropped
    // by split.
    const channelFrame_t frames[] = {{10.0, idA, 100}, {20.0, idB, 150}, {11.0, idA, 200}, {99.0, 60000, 250}};
    // Room for exactly the four frames copied in next; the 4 must follow the array, whose whole
    // size memcpy writes.
    char* storage = vectors.resize(FrameId_udsInputChannel, 4);
    memcpy(storage, frames, sizeof(frames));
    const QList<RecordedChannelSeries> series = recorded.split(vectors);
    QCOMPARE(series.size(), 2);
    QCOMPARE(series[0].values, QList<double>({10.0, 11.0}));
    QCOMPARE(series[0].times, QList<double>({0.1, 0.2}));
    QCOMPARE(series[1].values, QList<double>({20.0}));
    // A run's channels never join the polling order nor the live list.
    QCOMPARE(recorded.model()->channel(0)->logId(), idA);
    QCOMPARE(theUDSChannelModel.rowCount(), 2);
}

QTEST_MAIN(TestUdsChannelModel)
#include "tst_uds_channel_model.moc"
