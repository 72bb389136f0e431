// Operator input channels: "inputChannels.xml" (limit, names, values, what a
// malformed file leaves), the actions of shortcuts and game-pad controls, the
// table's actions, the editor dialog and the recorded channel records.
#include "KeptCopies.h"
#include "ChannelSetup.h"
#include "ChannelSetupWidget.h"
#include "Gamepad.h"
#include "GamepadEvent.h"
#include "InputChannel.h"
#include "InputChannelDialog.h"
#include "InputChannelsManager.h"
#include "InputChannelsModel.h"
#include "LogCapture.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "ShortcutParents.h"
#include "SimulatedInputDeviceSource.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QDialogButtonBox>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <linux/input-event-codes.h>

#include <cmath>
#include <memory>

namespace {

// Built from the settings directory on every call, so the tests write, read and remove the same
// file that loadFromFile() and slot_saveToFile() of the model use.
QString inputsFile()
{
    return theSettings.settingsDir.filePath(QStringLiteral("inputChannels.xml"));
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Comparisons with non-empty content therefore fail in the ordinary way when the file is not
// there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY leaves only this helper when the file cannot be opened: the test is marked as failed,
// but its function goes on with the next line. The return type has to be void for the same reason.
// The bytes are flushed when `file` goes out of scope, so the model can read them right after the
// call.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A document of `count` channels named "in 0", "in 1", ...
QString manyChannels(int count)
{
    QString text = QStringLiteral("<inputChannels>");
    // The value equals the index, so a test can tell the rows apart by value as well as by name:
    // index 254 gives name="in254" value="254". One arg() call fills both places of %1.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<inputChannel name=\"in%1\" step=\"1\" value=\"%1\"/>").arg(i);
    return text + QStringLiteral("</inputChannels>");
}

// The names come in row order, so a list comparison checks the order of the channels along with
// their names.
QStringList names()
{
    return theInputChannelsModel.listInputNames();
}

// Works on the one global model. It is also called with nothing loaded, in which case the row
// count passed is 0.
void clearModel()
{
    theInputChannelsModel.removeRows(0, theInputChannelsModel.rowCount());
}

// The pointer is borrowed from the model. No test here uses one after its row has been removed,
// and a new one should keep to that.
InputChannel* channel(int row)
{
    return theInputChannelsModel.input(row);
}

} // namespace

// Every test but the last works on the global theInputChannelsModel, so independence between them
// rests on init() and cleanup(), which Qt Test runs around each function and each data row. The
// private slots run in the order of their declaration.
class TestInputChannels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void fileLoadsAtMost255();
    void fileRoundTrip();
    void attributesAsRead();
    void malformedFileIsKeptAside();
    void keyPressesSetValues();
    void pulseReturnsToZero();
    void gamepadEventsSetValues();
    void tableActions();
    void pageAndContextMenu_data();
    void pageAndContextMenu();
    void importAndExport();
    void editorDialog();
    void recordedChannelRecords();

private:
    // Answers modal dialogs and menus in the operator's place and records them in `shown` and
    // `menus`. Tests set `result`, `respond`, `files` or `menuChoice` before the action that opens
    // something, and read the records afterwards.
    RecordingAnswerer answerer;
    // Receives the shortcuts of the loaded channels as child objects, and the key presses of the
    // tests. Created in initTestCase() and deleted in cleanupTestCase().
    QWidget* window = nullptr;
};

void TestInputChannels::initTestCase()
{
    // The units come first because channel setups and spin boxes look them up by name, "km/h" or
    // "°R" for example.
    theUnits.init();
    window = new QWidget;
    window->resize(200, 100);
    // Has to be set before any channel is loaded: the channels' shortcuts are created on this
    // window, and keyPressesSetValues() both sends its keys there and counts the shortcuts there.
    ShortcutParents::setMainWindow(window);
    // The test object is the parent and so deletes the game pad at the end.
    theGamepad = new Gamepad(this);
    // The test drives the reads itself.
    theGamepad->scanTimer->stop();
    theGamepad->readTimer->stop();
}

// Rejected is the default answer, so a test that wants a dialog accepted must say so. `menus` and
// `menuChoice` are not reset here; pageAndContextMenu() sets both itself before it opens the menu.
void TestInputChannels::init()
{
    answerer.shown.clear();
    answerer.respond = nullptr;
    answerer.result = QDialog::Rejected;
    answerer.files.clear();
    SimulatedInputDeviceSource::instance()->reset();
}

// Runs after a failed test too. The order matters: the timer is stopped after the rows are gone,
// so a save requested by the removal cannot fire later and write the file again once it has been
// deleted. Kept copies are removed as well, because malformedFileIsKeptAside() looks for one
// beside the file.
void TestInputChannels::cleanup()
{
    clearModel();
    theInputChannelsModel.saveTimer->stop();
    QFile::remove(inputsFile());
    removeKeptCopies(inputsFile());
}

// The last cleanup() has already emptied the model, so no loaded channel still has shortcuts on
// the window when it is deleted.
void TestInputChannels::cleanupTestCase()
{
    delete window;
    ShortcutParents::setMainWindow(nullptr);
}

// Of 300 channels the first 255 are taken, in0 to in254, and the other 45 are dropped without a
// message box. Checking the last row's value as well shows that names and values stay together up
// to the end.
void TestInputChannels::fileLoadsAtMost255()
{
    writeFile(inputsFile(), manyChannels(300).toUtf8());
    theInputChannelsModel.loadFromFile();
    QCOMPARE(theInputChannelsModel.rowCount(), 255);
    QCOMPARE(names().first(), QStringLiteral("in0"));
    QCOMPARE(names().last(), QStringLiteral("in254"));
    QCOMPARE(channel(254)->getValue(), 254.0);
    QVERIFY(answerer.shown.isEmpty());
    // Loading does not save.
    QVERIFY(!theInputChannelsModel.saveTimer->isActive());

    // At the limit "new" refuses, "duplicate" does not.
    theInputChannelsModel.action_new();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().text, QStringLiteral("Maximum 256 channels per device possible"));
    // Row 3 is "in3". The copy goes to the end of the list, and as its name is taken it becomes
    // "in3 1". Unlike loading, this is a change by the operator and starts the save timer.
    theInputChannelsModel.action_duplicate({3});
    QCOMPARE(theInputChannelsModel.rowCount(), 256);
    QCOMPARE(names().last(), QStringLiteral("in3 1"));
    QVERIFY(theInputChannelsModel.saveTimer->isActive());
}

void TestInputChannels::fileRoundTrip()
{
    // The text has no unique ids and leaves several attributes out of the second channel, so the
    // load below also covers a file that lacks them.
    const QString text = QStringLiteral(
        "<inputChannels>"
        "<inputChannel name=\"Lamp\" step=\"1\" onUp=\"Ctrl+U\" offDown=\"Ctrl+D\" toggle=\"Ctrl+T\" pulse=\"\" "
        "gamepadEvent=\"1:304\" value=\"1\"><variableSetup unitType=\"30\" filter=\"0\"/></inputChannel>"
        "<inputChannel name=\"Fan speed\" step=\"0.125\" onUp=\"Alt+PgUp\" value=\"12.5\">"
        "<variableSetup unitType=\"2\" unit=\"km/h\" filter=\"0\"/></inputChannel>"
        "</inputChannels>");
    // With false as the second argument the channels can be operated: they get shortcuts and a
    // game-pad binding. recordedChannelRecords() passes true and gets neither.
    theInputChannelsModel.loadFromString(text, false);
    QCOMPARE(names(), QStringList({"Lamp", "Fan speed"}));
    InputChannel* lamp = channel(0);
    // The key is the name with "I_" in front, while the list shows the plain name.
    QCOMPARE(lamp->setup->key, QStringLiteral("I_Lamp"));
    QCOMPARE(lamp->setup->quantity, Quantity::Logic);
    QCOMPARE(lamp->getValue(), 1.0);
    QCOMPARE(lamp->onUpShortcut->key(), QKeySequence(QStringLiteral("Ctrl+U")));
    // An empty pulse attribute still gives a shortcut object, only with an empty key. The pointer
    // is null just for the channels of a recorded run.
    QVERIFY(lamp->pulseShortcut->key().isEmpty());
    QCOMPARE(lamp->gamepadEvent->getSaveString(), QStringLiteral("1:304"));
    // The text names no sampling mode, so this one comes from the loading itself.
    QCOMPARE(lamp->setup->sampling, SamplingMode::SampleAndHold);
    QCOMPARE(channel(1)->step, 0.125);
    // The stored value is not scaled by the unit: 12.5 stays 12.5 although the channel is shown in
    // km/h.
    QCOMPARE(channel(1)->getValue(), 12.5);

    // Written, read into a fresh model and written again: the same text.
    const QString written = theInputChannelsModel.setupToString();
    QDomDocument document;
    QVERIFY(document.setContent(written));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("inputChannels"));
    // Compared as literal text, so the order of the attributes, the indentation by one space and
    // the writing of an empty pulse attribute are all fixed. A change to any of them fails here
    // even when the XML means the same.
    QVERIFY(written.startsWith(QStringLiteral("<inputChannels>\n <inputChannel name=\"Lamp\" step=\"1\" "
                                              "onUp=\"Ctrl+U\" offDown=\"Ctrl+D\" toggle=\"Ctrl+T\" pulse=\"\" "
                                              "gamepadEvent=\"1:304\" value=\"1\" uniqueId=\"")));
    // Loading appends to the list. Without clearing it first, the second load would give "Lamp 1"
    // and "Fan speed 1" beside the first two, and the texts could not match.
    clearModel();
    theInputChannelsModel.loadFromString(written, false);
    QString again = theInputChannelsModel.setupToString();
    // The unique ids are the channels' own and differ between the two loads.
    static const QRegularExpression ids(QStringLiteral("uniqueId=\"\\d+\""));
    // replace() changes the string in place, hence the copy of the constant `written`.
    QCOMPARE(again.replace(ids, QString()), QString(written).replace(ids, QString()));
}

// Pins how odd input is read, since files may be edited by hand. Five elements give four channels:
// <other> is skipped, while an element without a name is kept with an empty one. Repeated names
// are numbered in the order of the file.
void TestInputChannels::attributesAsRead()
{
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels>"
                       "<inputChannel name=\"Gear\" step=\"fast\" value=\"nan\"/>"
                       "<inputChannel name=\"Gear\"/>"
                       "<inputChannel name=\"Gear\" gamepadEvent=\"2:1:0\" value=\"3\"/>"
                       "<inputChannel step=\"2\"/>"
                       "<other name=\"x\"/>"
                       "</inputChannels>"),
        false);
    QCOMPARE(names(), QStringList({"Gear", "Gear 1", "Gear 2", ""}));
    QCOMPARE(channel(1)->setup->key, QStringLiteral("I_Gear 1"));
    // "fast" is no number and gives step 0. "nan", in contrast, is accepted as a value and stays
    // NaN, and a missing value gives 0.
    QCOMPARE(channel(0)->step, 0.0);
    QVERIFY(std::isnan(channel(0)->getValue()));
    QCOMPARE(channel(1)->getValue(), 0.0);
    // A binding with three fields, "2:1:0", is not cut down to its first two. It is dropped and
    // the channel stays unbound.
    QCOMPARE(channel(2)->gamepadEvent->type, GamepadEventType_none);
    // Importing the same channels again doubles the list with unique names.
    theInputChannelsModel.loadFromString(QStringLiteral("<inputChannels><inputChannel name=\"Gear\"/>"
                                                        "<inputChannel name=\"Gear 1\"/></inputChannels>"),
                                         false);
    // A number at the end of a name is replaced, not extended: with "Gear", "Gear 1" and "Gear 2"
    // present, "Gear" becomes "Gear 3", and "Gear 1" then becomes "Gear 4", not "Gear 1 1".
    QCOMPARE(names().mid(4), QStringList({"Gear 3", "Gear 4"}));
}

void TestInputChannels::malformedFileIsKeptAside()
{
    // The inner element is never closed, so the end tag of the list does not match and the XML
    // parser rejects the document as a whole. The Lamp before the error is not loaded either.
    const QByteArray broken = "<inputChannels><inputChannel name=\"Lamp\"></inputChannels>";
    writeFile(inputsFile(), broken);
    theInputChannelsModel.loadFromFile();
    QCOMPARE(theInputChannelsModel.rowCount(), 0);
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY2(answerer.shown.first().text.contains(QStringLiteral("inputChannels.xml.bad")),
             qPrintable(answerer.shown.first().text));
    const QString kept = keptCopy(inputsFile());
    QCOMPARE(readFile(kept), broken);
    // The next save writes a file of its own, the kept one stays.
    theInputChannelsModel.loadFromString(manyChannels(1), false);
    // Called directly, as the save timer would do it later. Saving is allowed although the load
    // failed, because the old content has been put aside by then.
    theInputChannelsModel.slot_saveToFile();
    QVERIFY(readFile(inputsFile()).contains("name=\"in0\""));
    QCOMPARE(readFile(kept), broken);

    // A model that never read its file does not write one.
    InputChannelsModel unread;
    LogCapture log;
    unread.slot_saveToFile();
    QCOMPARE(log.count(QStringLiteral("Error writing inputChannels.xml file")), 1);
}

// Lamp is a logic channel, where the up and down keys set 1 and 0. Speed is a number, where the
// same keys add or subtract its step of 0.5. Twin and Twin2 share F12 on purpose, for the
// ambiguous case further down.
void TestInputChannels::keyPressesSetValues()
{
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels>"
                       "<inputChannel name=\"Lamp\" onUp=\"Ctrl+U\" offDown=\"Ctrl+D\" toggle=\"Ctrl+T\" value=\"1\">"
                       "<variableSetup unitType=\"30\" filter=\"0\"/></inputChannel>"
                       "<inputChannel name=\"Speed\" step=\"0.5\" onUp=\"F9\" offDown=\"F10\" toggle=\"F11\" "
                       "value=\"10\"><variableSetup unitType=\"2\" filter=\"0\"/></inputChannel>"
                       "<inputChannel name=\"Twin\" onUp=\"F12\"/>"
                       "<inputChannel name=\"Twin2\" onUp=\"F12\"/>"
                       "</inputChannels>"),
        false);
    window->show();
    // Qt delivers shortcuts only to the active window, so keys sent any earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(window));
    InputChannel* lamp = channel(0);
    InputChannel* speed = channel(1);
    // One key press and the value its channel must have right afterwards.
    struct Press {
        InputChannel* target;
        int key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // The order counts, because each press starts from the value the one before it left. Speed
    // runs 10, 10.5, 10, 9.5, 9, then 0 and 1: a toggle away from 9 gives 0, and the next one
    // gives 1, not 9 again.
    const Press presses[] = {
        {lamp, Qt::Key_U, Qt::ControlModifier, 1.0},   {lamp, Qt::Key_D, Qt::ControlModifier, 0.0},
        {lamp, Qt::Key_T, Qt::ControlModifier, 1.0},   {lamp, Qt::Key_T, Qt::ControlModifier, 0.0},
        {lamp, Qt::Key_T, Qt::ControlModifier, 1.0},   {speed, Qt::Key_F9, Qt::NoModifier, 10.5},
        {speed, Qt::Key_F10, Qt::NoModifier, 10.0},    {speed, Qt::Key_F10, Qt::NoModifier, 9.5},
        {speed, Qt::Key_F10, Qt::NoModifier, 9.0},     {speed, Qt::Key_F11, Qt::NoModifier, 0.0},
        {speed, Qt::Key_F11, Qt::NoModifier, 1.0},
    };
    for (const Press& press : presses) {
        QTest::keyClick(window, Qt::Key(press.key), press.modifiers);
        QCOMPARE(press.target->getValue(), press.expected);
    }
    // The first TOGGLE of a channel without a value gives 0; a step stays NaN.
    speed->setData(std::nan(""), RunChannel::wallClock());
    // NaN plus 0.5 is still NaN, so stepping cannot give a value to a channel that has none. The
    // toggle below can.
    QTest::keyClick(window, Qt::Key_F9);
    QVERIFY(std::isnan(speed->getValue()));
    QTest::keyClick(window, Qt::Key_F11);
    QCOMPARE(speed->getValue(), 0.0);

    // One key on two channels: neither changes, the operator is told.
    QTest::keyClick(window, Qt::Key_F12);
    QCOMPARE(channel(2)->getValue(), 0.0);
    QCOMPARE(channel(3)->getValue(), 0.0);
    // Qt reports an ambiguous key to one of the shortcuts per press, hence a single box for two
    // channels. The text checked fits both I_Twin and I_Twin2, so it does not matter which of them
    // reports.
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY(answerer.shown.first().text.startsWith(QStringLiteral("Ambiguous shortcut for input channel I_Twin")));

    // A removed channel leaves no shortcut behind on the main window.
    const int before = int(window->findChildren<QShortcut*>().size());
    theInputChannelsModel.removeRows(0, 1);
    // Each channel owns four shortcuts: up, down, toggle and pulse. Lamp has no pulse key and
    // still counts four. No event loop runs between the removal and the count, so the shortcuts
    // must be gone at once and not by a deferred delete.
    QCOMPARE(int(window->findChildren<QShortcut*>().size()), before - 4);
    window->hide();
}

void TestInputChannels::pulseReturnsToZero()
{
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels><inputChannel name=\"Horn\" pulse=\"Ctrl+P\" value=\"0\"/></inputChannels>"),
        false);
    InputChannel* horn = channel(0);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Pressed again within the second, 600 ms after the first: the second
    // starts anew, so the pulse ends a second after the second press, not
    // 400 ms after it. A machine too busy to press again while the first
    // pulse still lasts tries again.
    const int attempts = 5;
    bool pressedWithin = false;
    QElapsedTimer clock;
    for (int attempt = 0; attempt < attempts && !pressedWithin; ++attempt) {
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(horn->getValue(), 1.0);
        QTest::qWait(600);
        // Still 1 means the first pulse was running when the wait ended. If it had already ended,
        // a second press would start a fresh pulse and prove nothing, so this attempt is given up
        // and the next one begins after the value is back at 0.
        pressedWithin = horn->getValue() == 1.0;
        if (pressedWithin) {
            // Started before the key press, so the measured time covers the whole second pulse.
            clock.start();
            QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
        }
        QTRY_COMPARE_WITH_TIMEOUT(horn->getValue(), 0.0, 10000);
    }
    // Checked before the time, because `clock` has not been started if no attempt succeeded.
    QVERIFY2(pressedWithin, "never pressed again while the first pulse lasted");
    // A pulse that was not restarted would end about 400 ms after the second press, a restarted
    // one after about 1000 ms. The limit of 900 lies clearly between the two and leaves room for
    // an inexact timer.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    window->hide();
}

// Events are pushed into the simulated device and reach the channels only when slot_scanEvent() is
// called, since initTestCase() stopped the timers. The pad must be plugged in and found by
// slot_scanNewDevices() before that.
void TestInputChannels::gamepadEventsSetValues()
{
    SimulatedInputDeviceSource* devices = SimulatedInputDeviceSource::instance();
    const QString pad = QStringLiteral("/dev/input/event7");
    devices->plug(pad, SimulatedInputDeviceSource::DeviceSpec());
    theGamepad->slot_scanNewDevices();
    // The number after the colon is the kernel's code: 304 is BTN_SOUTH and 1 is ABS_Y. The number
    // before it is the program's own event type, not the kernel's, where EV_ABS is 3. Type 0
    // leaves a channel unbound even with a valid code behind it.
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels>"
                       "<inputChannel name=\"Button\" gamepadEvent=\"1:304\"/>"
                       "<inputChannel name=\"Same button\" gamepadEvent=\"1:304\"/>"
                       "<inputChannel name=\"Throttle\" gamepadEvent=\"2:1\"/>"
                       "<inputChannel name=\"Unbound\" gamepadEvent=\"0:304\" value=\"5\"/>"
                       "</inputChannels>"),
        false);
    devices->push(pad, EV_KEY, BTN_SOUTH, 1);
    devices->push(pad, EV_ABS, ABS_Y, 128);
    theGamepad->slot_scanEvent();
    // Two channels may share one button and both follow it, unlike two channels on one key.
    QCOMPARE(channel(0)->getValue(), 1.0);
    QCOMPARE(channel(1)->getValue(), 1.0);
    // The expected value is divided as float and widened afterwards, like the value delivered.
    // 128.0 / 255.0 in double differs from it by more than QCOMPARE tolerates.
    QCOMPARE(channel(2)->getValue(), double(128.0f / 255.0f));
    QCOMPARE(channel(3)->getValue(), 5.0);
    devices->push(pad, EV_KEY, BTN_SOUTH, 2); // auto-repeat passes the raw value
    theGamepad->slot_scanEvent();
    QCOMPARE(channel(0)->getValue(), 2.0);
    devices->push(pad, EV_KEY, BTN_SOUTH, 0);
    theGamepad->slot_scanEvent();
    QCOMPARE(channel(0)->getValue(), 0.0);
}

void TestInputChannels::tableActions()
{
    theInputChannelsModel.loadFromString(manyChannels(7), false);
    QTableView view;
    view.setModel(&theInputChannelsModel);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QList<int> removedRows;
    // With `view` as the context object the connection ends with this test. The rows that
    // cleanup() removes later therefore do not reach the lambda, whose list is gone by then.
    connect(&theInputChannelsModel, &QAbstractItemModel::rowsAboutToBeRemoved, &view,
            [&removedRows](const QModelIndex&, int first) { removedRows.append(first); });
    // Rows have to be removed from the bottom up. If row 2 went first, "in5" would move to row 4,
    // and removing row 5 would take "in6" instead.
    theInputChannelsModel.action_remove({2, 5});
    QCOMPARE(removedRows, QList<int>({5, 2}));
    QCOMPARE(names(), QStringList({"in0", "in1", "in3", "in4", "in6"}));

    // Hands the key straight to the model's event filter, so the view needs neither focus nor to
    // be shown. True means that the filter consumed the key; false leaves it to the view.
    auto key = [&view](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        return theInputChannelsModel.eventFilter(&view, &event);
    };
    // Alt+Up on the first row and Alt+Down on the last do nothing, consumed.
    view.setCurrentIndex(theInputChannelsModel.index(0, 0));
    QVERIFY(key(Qt::Key_Up, Qt::AltModifier));
    view.setCurrentIndex(theInputChannelsModel.index(4, 0));
    QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
    QCOMPARE(names(), QStringList({"in0", "in1", "in3", "in4", "in6"}));
    // The current row is still 4, "in6". It changes places with "in4", and the current index
    // follows it to row 3, so that repeated presses keep moving the same channel.
    QVERIFY(key(Qt::Key_Up, Qt::AltModifier));
    QCOMPARE(names(), QStringList({"in0", "in1", "in3", "in6", "in4"}));
    QCOMPARE(view.currentIndex().row(), 3);
    // Without Alt the key stays with the view, which uses it to move the cursor.
    QVERIFY(!key(Qt::Key_Up));
    QCOMPARE(theInputChannelsModel.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("0"));

    // D duplicates the selected row; Delete removes it.
    view.selectRow(1);
    QVERIFY(key(Qt::Key_D));
    QCOMPARE(names().last(), QStringLiteral("in1 1"));
    // The copy was appended as row 5. Deleting it brings back the five channels the editor check
    // below counts.
    view.selectRow(5);
    QVERIFY(key(Qt::Key_Delete));
    QCOMPARE(names(), QStringList({"in0", "in1", "in3", "in6", "in4"}));

    // N opens the editor; cancelling leaves nothing behind, even with an
    // edit of the setup still on its way when the dialog closes.
    answerer.respond = [](QDialog* dialog) {
        if (auto* setupEditor = dialog->findChild<ChannelSetupWidget*>())
            setupEditor->quantityCombo->setQuantity(Quantity::Pressure);
        return int(QDialog::Rejected);
    };
    QVERIFY(key(Qt::Key_N));
    QCOMPARE(answerer.shown.last().title, QStringLiteral("UI Input Channel"));
    QCOMPARE(theInputChannelsModel.rowCount(), 5);
}

void TestInputChannels::pageAndContextMenu_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QStringList>("entries");
    const QString edit = QStringLiteral("Edit       -  Enter");
    const QString remove = QStringLiteral("Delete     -  Del");
    const QString duplicate = QStringLiteral("Duplicate  -  D");
    const QString add = QStringLiteral("New        -  N");
    const QString up = QStringLiteral("Move up    -  Alt+Up");
    const QString down = QStringLiteral("Move down  -  Alt+Down");
    const QString import = QStringLiteral("Import file");
    const QString exportEntry = QStringLiteral("Export");
    const QString separator = QStringLiteral("-");
    // Edit needs a row under the pointer; Delete, Duplicate and Export need a selection. Move up
    // is left out on the first row and Move down on the last. Below the rows both moves are
    // missing, which leaves two separators side by side.
    QTest::newRow("first row, selected")
        << 0 << true << QStringList({edit, remove, duplicate, add, separator, down, separator, import, exportEntry});
    QTest::newRow("middle row, nothing selected")
        << 1 << false << QStringList({edit, add, separator, up, down, separator, import});
    QTest::newRow("last row, selected")
        << 2 << true << QStringList({edit, remove, duplicate, add, separator, up, separator, import, exportEntry});
    QTest::newRow("below the rows") << -1 << false << QStringList({add, separator, separator, import});
}

void TestInputChannels::pageAndContextMenu()
{
    QFETCH(int, row);
    QFETCH(bool, selected);
    QFETCH(QStringList, entries);
    writeFile(inputsFile(), manyChannels(3).toUtf8());
    InputChannelsManager page;
    // init() reads the file written above, which is why the model has three rows without a load in
    // this test.
    page.init();
    QCOMPARE(theInputChannelsModel.rowCount(), 3);
    QCOMPARE(page.tableView->horizontalHeader()->objectName(), QStringLiteral("inputChannelsManager_header"));
    QCOMPARE(page.tableView->selectionMode(), QAbstractItemView::SingleSelection);
    page.resize(600, 300);
    page.show();
    // The position of a cell is known only once the page has been laid out, so the test waits for
    // the window before it asks for one.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableView* view = page.tableView;
    if (selected)
        view->selectRow(row);
    // Row -1 has no cell. A point near the lower left corner of the viewport is used instead,
    // below the three rows at this page height.
    const QRect cell = row >= 0 ? view->visualRect(theInputChannelsModel.index(row, 0))
                                : QRect(QPoint(5, view->viewport()->height() - 10), QSize(1, 1));
    // visualRect() is in coordinates of the viewport, but the event is sent to the view itself,
    // whose headers shift the origin.
    const QPoint position = view->viewport()->mapTo(view, cell.center());
    // On the middle row "Move up" acts on the row under the pointer.
    answerer.menus.clear();
    answerer.menuChoice = row == 1 ? QStringLiteral("Move up    -  Alt+Up") : QString();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->mapToGlobal(position));
    QVERIFY(QCoreApplication::sendEvent(view, &event));
    QCOMPARE(answerer.menus.size(), 1);
    QCOMPARE(answerer.menus.last(), entries);
    if (row == 1)
        QCOMPARE(names(), QStringList({"in1", "in0", "in2"}));
}

void TestInputChannels::importAndExport()
{
    theInputChannelsModel.loadFromString(manyChannels(4), false);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("exported.xml"));
    // Old content in the target shows that an export replaces the file. Anything left over from it
    // would make the parsing below fail.
    writeFile(target, "previous export");
    answerer.result = QDialog::Accepted;
    answerer.files = {target};
    theInputChannelsModel.action_export({1, 3});
    QDomDocument document;
    QVERIFY(document.setContent(readFile(target)));
    QDomElement first = document.documentElement().firstChildElement();
    QCOMPARE(first.attribute(QStringLiteral("name")), QStringLiteral("in1"));
    QCOMPARE(first.nextSiblingElement().attribute(QStringLiteral("name")), QStringLiteral("in3"));
    QVERIFY(first.nextSiblingElement().nextSiblingElement().isNull());

    // A target that cannot be written: the error box, nothing else changes.
    answerer.shown.clear();
    answerer.files = {dir.filePath(QStringLiteral("missing/folder/exported.xml"))};
    theInputChannelsModel.action_export({0});
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Error opening output file"));
    QVERIFY(readFile(target).contains("in3"));

    // Importing the export twice adds four channels with unique names; the
    // import itself waits for the next save.
    theInputChannelsModel.saveTimer->stop();
    answerer.files = {target, target};
    theInputChannelsModel.action_import();
    // The same file chosen twice is read twice. "in1" is taken, so the first pass gives "in1 1"
    // and the second "in1 2"; "in3" goes the same way.
    QCOMPARE(names().mid(4), QStringList({"in1 1", "in3 1", "in1 2", "in3 2"}));
    QVERIFY(!theInputChannelsModel.saveTimer->isActive());

    // A malformed list (cut off by a failed copy) adds nothing, says which
    // line and why, and is left as it is; the sound file beside it is read.
    const QByteArray cut = "<inputChannels>\n <inputChannel name=\"Fan\"/>\n <inputChannel name=\"Pump";
    const QString bad = dir.filePath(QStringLiteral("cut.xml"));
    writeFile(bad, cut);
    answerer.shown.clear();
    answerer.files = {bad, target};
    theInputChannelsModel.action_import();
    QCOMPARE(names().mid(8), QStringList({"in1 3", "in3 3"}));
    QCOMPARE(readFile(bad), cut);
    QStringList boxes;
    // `shown` can hold other dialogs besides message boxes, so the boxes are picked out by class
    // name before they are counted.
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        if (shown.className == QLatin1String("QMessageBox"))
            boxes << shown.text;
    }
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith(QStringLiteral("The file %1 was not imported: line 3, column ").arg(bad)),
             qPrintable(boxes.first()));
    QVERIFY2(boxes.first().endsWith(QStringLiteral(". Nothing was added from it.")), qPrintable(boxes.first()));
}

void TestInputChannels::editorDialog()
{
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels><inputChannel name=\"Heater\" value=\"3\"/><inputChannel name=\"Other\"/>"
                       "</inputChannels>"),
        false);
    InputChannel* heater = channel(0);
    double typed = 0;
    {
        // The dialog edits the channel it is given, not a copy: `heater` changes while the dialog
        // is open. The block ends its life before the final checks, which look at what cancelling
        // left on the channel.
        InputChannelDialog dialog(nullptr, heater);
        dialog.existingNames = {QStringLiteral("Other")};
        auto* setupEditor = dialog.findChild<ChannelSetupWidget*>();
        QVERIFY(setupEditor);
        QCOMPARE(dialog.valueSpinBox->getValueSI(), 3.0);

        // Logic: no step, the value box in logic.
        setupEditor->quantityCombo->setQuantity(Quantity::Logic);
        // A change in the setup editor reaches the dialog through the event loop, so the first
        // check after each new quantity has to wait for it.
        QTRY_VERIFY(!dialog.stepSpinBox->isEnabled());
        QCOMPARE(dialog.valueSpinBox->getQuantity(), Quantity::Logic);

        // Temperature: a step is a difference, only K and °R.
        setupEditor->quantityCombo->setQuantity(Quantity::Temperature);
        QTRY_VERIFY(dialog.stepSpinBox->isEnabled());
        // °C is not offered for a step, and asking for it leaves another unit in place. A
        // difference must convert by a factor alone, without the offset of °C.
        dialog.stepSpinBox->setUnitFromName(QStringLiteral("°C"));
        QVERIFY(dialog.stepSpinBox->getUnit()->name != QStringLiteral("°C"));
        dialog.stepSpinBox->setUnitFromName(QStringLiteral("°R"));
        dialog.stepSpinBox->setValue(9.0);
        // The step is stored in K: 9 °R times 5/9 is 5 K. The tolerance covers the rounding of
        // that conversion.
        QVERIFY2(qAbs(heater->step - 5.0) < 1e-9, qPrintable(QString::number(heater->step)));
        dialog.stepSpinBox->setUnitFromName(QStringLiteral("K"));
        dialog.stepSpinBox->setValue(2.0);
        QCOMPARE(heater->step, 2.0);

        // The value goes to the live channel at once and follows it.
        dialog.valueSpinBox->setValue(5.0);
        // Read back from the box in SI and not calculated here, because the 5 is typed in whatever
        // unit the box has chosen for a temperature.
        typed = dialog.valueSpinBox->getValueSI();
        QCOMPARE(heater->getValue(), typed);
        heater->setDataWithoutFilter(300.15, RunChannel::wallClock());
        QCOMPARE(dialog.valueSpinBox->getValueSI(), 300.15);
        // Puts the typed value back after 300.15, since the last line of the test expects the
        // channel to hold `typed`.
        dialog.valueSpinBox->setValue(5.0);

        // Another channel's name is refused; the dialog stays open.
        dialog.nameLineEdit->setText(QStringLiteral("Other"));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(answerer.shown.last().text, QStringLiteral("Channel with name Other already exists"));
        dialog.reject();
    }
    // Cancel restores name, step and setup, not the value.
    QCOMPARE(heater->getChildName(), QStringLiteral("Heater"));
    // Heater came without a step attribute, which loads as 0. That is the state to return to, not
    // some default of the dialog.
    QCOMPARE(heater->step, 0.0);
    QCOMPARE(heater->setup->quantity, Quantity::None);
    QCOMPARE(heater->getValue(), typed);
}

void TestInputChannels::recordedChannelRecords()
{
    InputChannelsModel run;
    run.loadFromString(QStringLiteral("<inputChannels>"
                                      "<inputChannel name=\"a\" uniqueId=\"65537\" onUp=\"F3\" step=\"4\"/>"
                                      "<inputChannel name=\"b\" uniqueId=\"2\"/>"
                                      "<inputChannel name=\"c\" uniqueId=\"many\"/>"
                                      "</inputChannels>"),
                       true);
    // All three elements become rows, also "c", whose unique id is no number.
    QCOMPARE(run.rowCount(), 3);
    // A run's channels are never operated: no shortcuts, no binding, no step.
    QVERIFY(!run.input(0)->onUpShortcut);
    QVERIFY(!run.input(0)->gamepadEvent);
    QCOMPARE(run.input(0)->step, 1.0);
    QList<channelFrame_t> frames = {{1.5, 1, 100}, {2.5, 2, 200}, {3.5, 1, 2500}, {9.0, 0, 10}};
    QList<QList<double>> times;
    QList<QList<double>> values;
    // The lists are filled per channel in row order, with milliseconds turned into seconds: {1.5,
    // 1, 100} gives 0.1 s. Frames carry the low 16 bits of the unique id, so 65537 is found as 1.
    // "many" reads as 0 and takes the frame with id 0.
    run.parseFrames(&frames, &times, &values);
    QCOMPARE(times, QList<QList<double>>({{0.1, 2.5}, {0.2}, {0.01}}));
    QCOMPARE(values, QList<QList<double>>({{1.5, 3.5}, {2.5}, {9.0}}));
}

// The test class is declared in this source file, so its generated moc code is included at the
// end, after the class is complete.
QTEST_MAIN(TestInputChannels)
#include "tst_input_channels.moc"
