// The functions model and its file, the functions page, and the function
// editor: what is stored and read back, what the table's keys and menu do,
// how an edit is cancelled, locked functions, and the editor's rows.
#include "KeptCopies.h"
#include "Argument.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "ChannelSetup.h"
#include "ChannelSetupDescriptor.h"
#include "ChannelSetupWidget.h"
#include "Channels.h"
#include "Function.h"
#include "FunctionAccessControl.h"
#include "FunctionDialog.h"
#include "FunctionFixtures.h"
#include "FunctionManager.h"
#include "FunctionWidget.h"
#include "FunctionsModel.h"
#include "LogCapture.h"
#include "MenuDriver.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "lib/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDomDocument>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace fixtures;

namespace {

// Drives the live functions model the way a user does and checks what ends up in functions.xml, in
// the functions and on screen. Tests add functions to theFunctionsModel, then send keys and
// context menus through its event filter or call its edit and remove actions. RecordingAnswerer
// stands in for the user: it records each dialog and answers with its respond callback if one is
// set, otherwise with a fixed result. The live model, its save timer and the file are shared by
// the tests, so init resets the answers and access flags, and cleanup empties the model and
// removes the file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so tests check a fixture for being non-empty
    // before they compare with it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QVERIFY here leaves only this helper; the test is marked as failed, but its caller goes on.
// The bytes reach the disk when the QFile goes out of scope, so the file can be read as soon as
// the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString fixture(const QString& name)
{
    // FIXTURE_DIR is a string literal set by the build and joined to the slash at compile time, so
    // it must not end in one itself.
    return QStringLiteral(FIXTURE_DIR "/") + name;
}

// Worked out anew on each call, so it follows the settings directory in use at that moment.
QString functionsFile()
{
    return theSettings.settingsDir.filePath(QStringLiteral("functions.xml"));
}

// Goes through removeRows and not through the remove action, so neither a lock nor the question
// about functions in use gets in the way.
void clearLiveModel()
{
    theFunctionsModel.removeRows(0, theFunctionsModel.rowCount());
}

// A function of the live model, at the end of its list.
Function* addLive(const QString& name, Operator op = Operator_assign)
{
    // The function gets its name and operator before it joins the model, so it is complete when
    // the model first sees it.
    auto* function = new Function;
    function->setChildName(name);
    function->setOperator(op);
    theFunctionsModel.addFunction(function);
    return function;
}

// Two switches the tests flip directly. The model asks again for each action, so a change takes
// effect at the next one, while an editor settles its lock row when it is built.
class AccessControl : public FunctionAccessControl
{
public:
    bool isLocked() const override { return locked; }
    bool isManufacturerMode() const override { return manufacturer; }
    bool locked = false;
    bool manufacturer = false;
};

// Calls the filter directly and returns its answer: true means the key was consumed, false that
// the view would get it. The filter need not be installed on the view, and the view itself does
// not act on the key.
bool keyThroughFilter(QTableView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return theFunctionsModel.eventFilter(&view, &event);
}

// The names come in list order, which is why tests compare them to check moves and removals as
// well.
QStringList namesOf(const FunctionsModel& model)
{
    return model.getFunctionsList();
}

// The rows of an editor that are shown, by their labels.
QStringList shownArgumentLabels(FunctionWidget& widget)
{
    QStringList labels;
    for (int i = 0; i < widget.argumentEditors.size(); ++i) {
        // isVisibleTo asks whether the row would show if the editor did. The editor is not shown
        // in these tests, so isVisible would be false for every row. Editors and labels are
        // matched by index.
        if (widget.argumentEditors.at(i)->isVisibleTo(&widget))
            labels << widget.argumentLabels.at(i)->text();
    }
    return labels;
}

} // namespace

// The clock member puts the channels on the test's own time for as long as the test object lives;
// a test that needs the default clock switches it for a few lines and then puts the test's back.
class TestFunctionsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void exampleRoundTripsByteForByte();
    void writtenFunctionOfOneOperator();
    void duplicateNameLoadsOneAndReportsOne();
    void attributesAsRead();
    void malformedFileIsKeptAside();
    void noSaveBeforeLoad();
    void pageLoadsEvaluatesAndSaves();
    void livePassOrder();
    void keys();
    void contextMenu_data();
    void contextMenu();
    void cancelledEditRestoresAndRestarts();
    void acceptedEditAndNames();
    void lockedFunctions();
    void removalAsksWhenUsed();
    void editorRowsFollowTheOperator();
    void editorValidation();
    void equationErrorMessage();
    void argumentEditorCreatesAndEditsFunctions();

private:
    TestClock clock;
    RecordingAnswerer answerer;
    AccessControl access;
};

void TestFunctionsModel::initTestCase()
{
    theUnits.init();
    theChannelSetupDescriptor.init();
    // Only the address is passed, so the flags changed later by a test are the ones the model and
    // the editors read.
    FunctionAccessControl::set(&access);
}

void TestFunctionsModel::init()
{
    // Besides clearing the record, this drops a callback left by the last test, which holds
    // references to that test's local variables. From here on an unprepared dialog counts as
    // cancelled.
    answerer.shown.clear();
    answerer.respond = nullptr;
    answerer.result = QDialog::Rejected;
    access.locked = false;
    access.manufacturer = false;
}

void TestFunctionsModel::cleanup()
{
    clearLiveModel();
    // The timer is stopped before the file is removed: a save still pending would write
    // functions.xml again during a later test.
    theFunctionsModel.saveTimer->stop();
    QFile::remove(functionsFile());
    removeKeptCopies(functionsFile());
}

void TestFunctionsModel::exampleRoundTripsByteForByte()
{
    const QByteArray example = readFile(fixture(QStringLiteral("functions_example.xml")));
    QVERIFY(!example.isEmpty());
    // The fixture is copied to the settings directory, since the save further down overwrites the
    // file that was loaded.
    writeFile(functionsFile(), example);
    theFunctionsModel.loadFromFile();
    // The second name contains every character XML has to escape, so it comes back unharmed only
    // if both reading and writing treat them properly.
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"Boost", "Boost ratio <&\"'>"}));
    Function* ratio = theFunctionsModel.functions.at(1);
    QCOMPARE(int(ratio->functionOperator), int(Operator_equation));
    QCOMPARE(ratio->equation, QStringLiteral("A > 2 && B < 1"));
    QCOMPARE(ratio->shellScript, QStringLiteral("beep -f 440"));
    QVERIFY(ratio->manufacturerLock);
    QCOMPARE(ratio->arguments.at(0)->getConstant(), 2.5);
    QCOMPARE(ratio->arguments.at(0)->unit->name, QStringLiteral("bar"));
    QCOMPARE(ratio->setup->quantity, Quantity::Logic);
    QCOMPARE(ratio->setup->color, QColor(255, 0, 0));

    const QByteArray written = theFunctionsModel.setupToString().toUtf8();
    // On a mismatch the text written is left in the temporary directory, where it can be compared
    // with the fixture.
    if (written != example)
        writeFile(QDir::temp().filePath(QStringLiteral("functions_written.xml")), written);
    QCOMPARE(written, example);
    // The save goes back to the path the model was loaded from, so the same bytes must now be in
    // that file.
    theFunctionsModel.slot_saveToFile();
    QCOMPARE(readFile(functionsFile()), example);

    // Without functions the file is one self-closing root.
    clearLiveModel();
    QCOMPARE(theFunctionsModel.setupToString(), QStringLiteral("<functions/>\n"));
}

void TestFunctionsModel::writtenFunctionOfOneOperator()
{
    FunctionsModel model;
    auto* boost = new Function;
    boost->setChildName(QStringLiteral("Boost"));
    boost->setOperatorFromKey(QStringLiteral("="));
    model.addFunction(boost);
    QDomDocument document;
    // The text is parsed again and not compared as a string, so this test covers elements and
    // attributes but not layout, which the round trip covers.
    QVERIFY(document.setContent(model.setupToString()));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("functions"));
    const QDomElement element = root.firstChildElement();
    QCOMPARE(element.tagName(), QStringLiteral("function"));
    // No second element follows, so one function in the model makes exactly one in the file.
    QVERIFY(element.nextSiblingElement().isNull());
    QCOMPARE(element.attribute(QStringLiteral("name")), QStringLiteral("Boost"));
    QCOMPARE(element.attribute(QStringLiteral("operator")), QStringLiteral("="));
    // attribute() returns an empty string for a missing attribute as well, so hasAttribute is
    // needed to show that an empty equation is really written.
    QVERIFY(element.hasAttribute(QStringLiteral("equation")) && element.attribute(QStringLiteral("equation")).isEmpty());
    QVERIFY(element.hasAttribute(QStringLiteral("shellScript")));
    QCOMPARE(element.attribute(QStringLiteral("manufacturerLock")), QStringLiteral("0"));
    QStringList children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child.tagName() + QLatin1Char(':') + child.attribute(QStringLiteral("id"));
    // Five arguments are written in order of their id although none was set here, followed by the
    // setup of the result. That element has no id, hence nothing after its colon.
    QCOMPARE(children, QStringList({"argument:0", "argument:1", "argument:2", "argument:3", "argument:4",
                                    "variableSetup:"}));
}

void TestFunctionsModel::duplicateNameLoadsOneAndReportsOne()
{
    const QString text = QStringLiteral("<functions><function name=\"Boost\" operator=\"+\"/>"
                                        "<function name=\"Boost\" operator=\"-\"/>"
                                        "<function name=\"boost\" operator=\"*\"/></functions>");
    theFunctionsModel.loadFromString(text);
    // The first of two equal names wins, so Boost keeps the operator + and the one with - is
    // dropped. Names differ by case, so "boost" is a function of its own.
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"Boost", "boost"}));
    QCOMPARE(int(theFunctionsModel.functions.first()->functionOperator), int(Operator_add));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().text, QStringLiteral("Duplicated function name: Boost"));

    // A recorded run's model says so in the log only.
    answerer.shown.clear();
    // The capture has to exist before the text is loaded, as it counts the messages logged from
    // here on. The same text still gives two functions in this model, only without a dialog.
    LogCapture log;
    FunctionsModel run;
    run.loadFromString(text);
    QCOMPARE(run.rowCount(), 2);
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(log.count(QStringLiteral("Duplicated function name: Boost")), 1);
}

void TestFunctionsModel::attributesAsRead()
{
    FunctionsModel model;
    model.loadFromString(QStringLiteral(
        "<functions>"
        "<function name=\"a\" operator=\"integrate\" manufacturerLock=\"yes\">"
        "<argument id=\"7\" type=\"constant\" value=\"3\"/><argument id=\"x\" type=\"constant\" value=\"4\"/>"
        "<argument id=\"1\" type=\"constant\" value=\"5\"/></function>"
        "<function name=\"b\" operator=\"Integrate\" manufacturerLock=\"2\"/>"
        "<function name=\"c\" operator=\"equation\" equation=\"A*2\"/>"
        "<function operator=\"max\"/>"
        "</functions>"
        "<functions><function name=\"d\"/></functions>"));
    // A second root element makes the text malformed: nothing of it is read.
    QCOMPARE(model.rowCount(), 0);

    model.loadFromString(QStringLiteral(
        "<functions>"
        "<function name=\"a\" operator=\"integrate\" manufacturerLock=\"yes\">"
        "<argument id=\"7\" type=\"constant\" value=\"3\"/><argument id=\"x\" type=\"constant\" value=\"4\"/>"
        "<argument id=\"1\" type=\"constant\" value=\"5\"/></function>"
        "<function name=\"b\" operator=\"Integrate\" manufacturerLock=\"2\"/>"
        "<function name=\"c\" operator=\"equation\" equation=\"A*2\"/>"
        "<function operator=\"max\"/>"
        "</functions>"));
    // A function without a name is kept, with an empty one.
    QCOMPARE(namesOf(model), QStringList({"a", "b", "c", ""}));
    Function* a = model.functions.at(0);
    QCOMPARE(int(a->functionOperator), int(Operator_integrate));
    // "yes" is not a number and leaves the lock off; 2 on the next function switches it on, and is
    // written back as 1.
    QVERIFY(!a->manufacturerLock);
    // Ids 7 and x fit none of the five arguments and are passed over. In particular x must not end
    // up as argument 0, which is what a plain conversion of the text to a number would make of it.
    QCOMPARE(a->arguments.at(0)->getType(), ArgumentType_null);
    QCOMPARE(a->arguments.at(1)->getConstant(), 5.0);
    for (int i = 2; i < 5; ++i)
        QCOMPARE(a->arguments.at(i)->getType(), ArgumentType_null);
    Function* b = model.functions.at(1);
    // Operator keys are matched with their case, so "Integrate" is unknown and gives operator 0.
    // When saved, that operator gets its own key and the text that was read is not kept.
    QCOMPARE(int(b->functionOperator), 0);
    QVERIFY(b->manufacturerLock);
    QVERIFY(model.setupToString().contains(QStringLiteral("name=\"b\" operator=\"0 (false)\" equation=\"\" "
                                                         "shellScript=\"\" manufacturerLock=\"1\"")));
    // The equation read before the operator is compiled, without a message.
    Function* c = model.functions.at(2);
    // Argument A is 21, so the equation A*2 must give 42. Its text alone would not show that it
    // was compiled; the value does.
    c->arguments[0]->setConstant(21, false);
    c->update(clock.advance(10));
    QCOMPARE(c->getValue(), 42.0);
    QVERIFY(answerer.shown.isEmpty());
}

void TestFunctionsModel::malformedFileIsKeptAside()
{
    // Checked for content first: with an unreadable fixture the test would write an empty file and
    // compare one empty text with another.
    const QByteArray broken = readFile(QStringLiteral(FIXTURE_DIR "/../../migration/fixtures/functions_malformed.xml"));
    QVERIFY(!broken.isEmpty());
    writeFile(functionsFile(), broken);
    theFunctionsModel.loadFromFile();
    QCOMPARE(theFunctionsModel.rowCount(), 0);
    QCOMPARE(answerer.shown.size(), 1);
    // The user is told the name of the copy, not just that reading failed; the full name found by
    // keptCopy must appear in the same message.
    QVERIFY2(answerer.shown.first().text.contains(QStringLiteral("functions.xml.bad")),
             qPrintable(answerer.shown.first().text));
    const QString kept = keptCopy(functionsFile());
    QVERIFY2(answerer.shown.first().text.contains(kept), qPrintable(kept));
    QCOMPARE(readFile(kept), broken);

    // The next save writes a file of its own and leaves the kept one alone.
    addLive(QStringLiteral("fresh"));
    // Loading failed, yet saving to the same path works afterwards, because the unreadable content
    // already lies in a file with another name.
    theFunctionsModel.slot_saveToFile();
    QVERIFY(readFile(functionsFile()).contains("name=\"fresh\""));
    QCOMPARE(readFile(kept), broken);
}

void TestFunctionsModel::noSaveBeforeLoad()
{
    // A model that never read its file must not replace it with its empty list.
    FunctionsModel model;
    LogCapture log;
    // No load has given this model a path, so the save fails with one log entry and does not fall
    // back to a default path.
    model.slot_saveToFile();
    QCOMPARE(log.count(QStringLiteral("Error writing functions.xml file")), 1);
    QVERIFY(model.filePath().isEmpty());
}

void TestFunctionsModel::pageLoadsEvaluatesAndSaves()
{
    // "double" reads a function that is listed after it. When the page evaluates for the first
    // time, base has no value yet; a later pass finds 21 and gives 42.
    writeFile(functionsFile(), QByteArrayLiteral("<functions><function name=\"double\" operator=\"*\">"
                                                 "<argument id=\"0\" type=\"channel\" value=\"F_base\"/>"
                                                 "<argument id=\"1\" type=\"constant\" value=\"2\"/></function>"
                                                 "<function name=\"base\" operator=\"=\">"
                                                 "<argument id=\"0\" type=\"constant\" value=\"21\"/></function>"
                                                 "</functions>"));
    FunctionManager page;
    // init() is what reads the file and makes the functions known to the channel registry, so both
    // are checked right after it.
    page.init();
    QCOMPARE(theFunctionsModel.filePath(), functionsFile());
    QCOMPARE(page.tableView->model(), &theFunctionsModel);
    QCOMPARE(page.tableView->horizontalHeader()->objectName(), QStringLiteral("functionManager_header"));
    // An argument may name a function later in the list; the registry finds both.
    QCOMPARE(theChannels.getChannelByKey(QStringLiteral("F_base")), theFunctionsModel.functions.at(1));
    // The evaluation runs from the event loop while QTRY_COMPARE waits. During that time the
    // channels are taken off the test's clock, which stands still unless a test moves it.
    RunChannel::setWallClock(nullptr);
    QTRY_COMPARE(theFunctionsModel.functions.at(0)->getValue(), 42.0);
    RunChannel::setWallClock(&testClock);
    QCOMPARE(theFunctionsModel.data(theFunctionsModel.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("42"));
    QCOMPARE(theFunctionsModel.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("0"));
    // Takes the live model out of the registry again, so that later tests start without function
    // keys that resolve to it.
    theChannels.registerFamily(Channels::Family_functions, nullptr);
}

void TestFunctionsModel::livePassOrder()
{
    Function* first = addLive(QStringLiteral("first"));
    Function* second = addLive(QStringLiteral("second"));
    Function* third = addLive(QStringLiteral("third"));
    // "first" depends on a function after it and "third" on one before it; both read the same
    // "second", so any difference between them comes from the order alone.
    first->arguments[0]->setChannel(second, false);
    second->arguments[0]->setConstant(1, false);
    third->arguments[0]->setChannel(second, false);
    theFunctionsModel.slot_evaluateFunctions();
    QVERIFY(std::isnan(first->getValue())); // the previous pass's value of a later function
    QCOMPARE(third->getValue(), 1.0);       // this pass's value of an earlier one
    // The second pass lets "first" catch up: it now reads the 1 that "second" was given in the
    // pass before.
    theFunctionsModel.slot_evaluateFunctions();
    QCOMPARE(first->getValue(), 1.0);
    double value;
    qint64 firstTime;
    qint64 thirdTime;
    // Time stamps are read together with the values. They must be equal for both functions,
    // although one lags a pass behind in what it reads.
    first->getTimestampedData(value, firstTime);
    third->getTimestampedData(value, thirdTime);
    QCOMPARE(firstTime, thirdTime);
}

void TestFunctionsModel::keys()
{
    addLive(QStringLiteral("one"));
    addLive(QStringLiteral("two"));
    addLive(QStringLiteral("three"));
    QTableView view;
    view.setModel(&theFunctionsModel);

    // Without a current row every action key is consumed and does nothing.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Delete)})
        QVERIFY(keyThroughFilter(view, key));
    QVERIFY(keyThroughFilter(view, Qt::Key_Up, Qt::AltModifier));
    QVERIFY(keyThroughFilter(view, Qt::Key_Down, Qt::AltModifier));
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"one", "two", "three"}));
    QVERIFY(answerer.shown.isEmpty());

    // The ends do not move, the key is still consumed.
    view.setCurrentIndex(theFunctionsModel.index(2, 0));
    QVERIFY(keyThroughFilter(view, Qt::Key_Down, Qt::AltModifier));
    view.setCurrentIndex(theFunctionsModel.index(0, 0));
    QVERIFY(keyThroughFilter(view, Qt::Key_Up, Qt::AltModifier));
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"one", "two", "three"}));
    // Row 0 trades places with row 1. The current index moves along with the function, so pressing
    // the key again would carry the same function further down.
    QVERIFY(keyThroughFilter(view, Qt::Key_Down, Qt::AltModifier));
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"two", "one", "three"}));
    QCOMPARE(view.currentIndex().row(), 1);
    // The order of the list is part of the file, so a move has to schedule a save.
    QVERIFY(theFunctionsModel.saveTimer->isActive());
    // Other keys, and arrows without Alt, go on to the view.
    QVERIFY(!keyThroughFilter(view, Qt::Key_Up));
    QVERIFY(!keyThroughFilter(view, Qt::Key_X, Qt::AltModifier));

    // N opens "New Function" for a result of quantity none.
    Quantity offered = Quantity::Time;
    answerer.respond = [&offered](QDialog* dialog) {
        if (auto* functionDialog = qobject_cast<FunctionDialog*>(dialog)) {
            offered = functionDialog->functionWidget->function->setup->quantity;
            // An edit still on its way when the cancelled dialog closes.
            functionDialog->functionWidget->setupEditor->displayNameEdit->setText(QStringLiteral("Pending"));
        }
        return int(QDialog::Rejected);
    };
    // Unlike the other action keys, this one needs no current row.
    view.setCurrentIndex(QModelIndex());
    QVERIFY(keyThroughFilter(view, Qt::Key_N, Qt::ControlModifier));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("New Function"));
    QCOMPARE(offered, Quantity::None);
    // The cancelled dialog leaves nothing behind: the new function is not added to the list.
    QCOMPARE(theFunctionsModel.rowCount(), 3);

    // Return edits the current row: the dialog's prohibited names are the others.
    QStringList prohibited;
    answerer.respond = [&prohibited](QDialog* dialog) {
        if (auto* functionDialog = qobject_cast<FunctionDialog*>(dialog))
            prohibited = functionDialog->functionWidget->prohibitedNames;
        return int(QDialog::Rejected);
    };
    view.setCurrentIndex(theFunctionsModel.index(2, 0));
    QVERIFY(keyThroughFilter(view, Qt::Key_Return));
    QCOMPARE(prohibited, QStringList({"two", "one"}));
}

void TestFunctionsModel::contextMenu_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("entries");
    const QString edit = QStringLiteral("Edit       -  Enter");
    const QString remove = QStringLiteral("Delete     -  Del");
    const QString add = QStringLiteral("New        -  N");
    const QString up = QStringLiteral("Move up    -  Alt+Up");
    const QString down = QStringLiteral("Move down  -  Alt+Down");
    // A dash stands for a menu separator in the recorded entries. The other texts have to match to
    // the last space, since a menu choice is found by its text too.
    const QString separator = QStringLiteral("-");
    // An entry that could do nothing is left out: no "Move up" on the first row and no "Move down"
    // on the last. Row -1 stands for a click where there is no function, which leaves only "New"
    // and the separator.
    QTest::newRow("first row") << 0 << QStringList({edit, remove, add, separator, down});
    QTest::newRow("middle row") << 1 << QStringList({edit, remove, add, separator, up, down});
    QTest::newRow("last row") << 2 << QStringList({edit, remove, add, separator, up});
    QTest::newRow("below the rows") << -1 << QStringList({add, separator});
}

void TestFunctionsModel::contextMenu()
{
    QFETCH(int, row);
    QFETCH(QStringList, entries);
    addLive(QStringLiteral("one"));
    addLive(QStringLiteral("two"));
    addLive(QStringLiteral("three"));
    QTableView view;
    view.setModel(&theFunctionsModel);
    // Here the filter is installed and the event is sent to the view, so the delivery is covered
    // as well as the handling.
    view.installEventFilter(&theFunctionsModel);
    view.resize(400, 300);
    view.show();
    // The cell positions used next are only settled once the view has been laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Three rows do not fill a view 300 pixels high, so a point 10 pixels above the bottom of the
    // viewport lies below the last one.
    const QRect cell = row >= 0 ? view.visualRect(theFunctionsModel.index(row, 0))
                                : QRect(QPoint(5, view.viewport()->height() - 10), QSize(1, 1));
    // visualRect counts from the viewport, but the event goes to the view, which also holds the
    // headers. Without the mapping the pointer would be off by their size and could hit another
    // row.
    const QPoint position = view.viewport()->mapTo(&view, cell.center());
    // Picking "Move up" acts on the row under the pointer.
    answerer.menus.clear();
    // An empty choice picks nothing. No current row was set in this view, so a move of "three"
    // above "two" can only come from the pointer's position.
    answerer.menuChoice = row == 2 ? QStringLiteral("Move up    -  Alt+Up") : QString();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view.mapToGlobal(position));
    QVERIFY(QCoreApplication::sendEvent(&view, &event));
    QCOMPARE(answerer.menus.size(), 1);
    QCOMPARE(answerer.menus.last(), entries);
    if (row == 2)
        QCOMPARE(namesOf(theFunctionsModel), QStringList({"one", "three", "two"}));
}

void TestFunctionsModel::cancelledEditRestoresAndRestarts()
{
    Function* area = addLive(QStringLiteral("area"), Operator_integrate);
    area->arguments[0]->setConstant(2.0, false);
    area->equation = QStringLiteral("A+1");
    area->setup->displayName = QStringLiteral("Area");
    // Lets the integral build up. The next pass uses the system's time on the default clock, and
    // the value must be above 0 or a restart could not be told from no change.
    for (int i = 0; i < 5; ++i)
        area->update(clock.advance(10));
    RunChannel::setWallClock(nullptr);
    area->update(QDateTime::currentMSecsSinceEpoch());
    RunChannel::setWallClock(&testClock);
    QVERIFY(area->getValue() > 0.0);

    // Neither 0 nor a value the integral could have here, so the check after the dialog also shows
    // that the callback ran.
    double valueWhileOpen = -1;
    answerer.respond = [&](QDialog* dialog) {
        auto* functionDialog = qobject_cast<FunctionDialog*>(dialog);
        if (!functionDialog)
            return int(QMessageBox::Ok);
        // Building the editor applies the operator once: the integral restarts.
        valueWhileOpen = area->getValue();
        FunctionWidget* widget = functionDialog->functionWidget;
        // The editor works on the function itself, not on a copy, so these edits change it while
        // the dialog is open. Cancelling has to put back the operator, equation, name and display
        // name one by one.
        widget->operatorBox->setCurrentIndex(Operator_equation);
        widget->equationEdit->setText(QStringLiteral("A*B"));
        widget->nameEdit->setText(QStringLiteral("renamed"));
        widget->setupEditor->displayNameEdit->setText(QStringLiteral("Changed"));
        return int(QDialog::Rejected);
    };
    // Puts a value other than 0 in the function, so that the 0 seen while the dialog is open must
    // come from the restart.
    area->setData(5.0, clock.now());
    // The action returns true for a cancelled edit too: the result says that the request was
    // handled, not that something changed.
    QVERIFY(theFunctionsModel.action_editFunction(0, false));
    QCOMPARE(valueWhileOpen, 0.0);
    QCOMPARE(int(area->functionOperator), int(Operator_integrate));
    QCOMPARE(area->equation, QStringLiteral("A+1"));
    QCOMPARE(area->getChildName(), QStringLiteral("area"));
    QCOMPARE(area->setup->displayName, QStringLiteral("Area"));
    QCOMPARE(area->arguments.at(0)->getConstant(), 2.0);
    // The restored operator's state is initialised again.
    area->setData(5.0, clock.now());
    QVERIFY(theFunctionsModel.action_editFunction(0, false));
    QCOMPARE(area->getValue(), 0.0);
    // Nothing was changed in the end, so no save is due after two cancelled edits.
    QVERIFY(!theFunctionsModel.saveTimer->isActive());
}

void TestFunctionsModel::acceptedEditAndNames()
{
    addLive(QStringLiteral("speed"));
    Function* power = addLive(QStringLiteral("power"));
    QSignalSpy changed(&theFunctionsModel, &QAbstractItemModel::dataChanged);
    bool accepted = false;
    auto tryName = [&](const QString& name) {
        answerer.shown.clear();
        accepted = false;
        // The name is copied into the callback, since it runs later, inside the edit action. The
        // callback is also called for message boxes the editor opens meanwhile; those are simply
        // answered with Ok.
        answerer.respond = [&, name](QDialog* dialog) {
            auto* functionDialog = qobject_cast<FunctionDialog*>(dialog);
            if (!functionDialog)
                return int(QMessageBox::Ok);
            functionDialog->functionWidget->nameEdit->setText(name);
            connect(functionDialog->functionWidget, &FunctionWidget::signal_validationAccepted, this,
                    [&accepted] { accepted = true; });
            // The real button is clicked so that the editor's own validation decides. Its signal
            // sets accepted, and the dialog's result is derived from that, so the model sees what
            // a user's click would have led to.
            functionDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        theFunctionsModel.action_editFunction(1, false);
    };
    // Another function's name is refused, the own name kept.
    tryName(QStringLiteral("speed"));
    QVERIFY(!accepted);
    // Two entries: the dialog itself and the message box opened from within it.
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.at(1).text, QStringLiteral("Duplicated function name: speed"));
    QCOMPARE(power->getChildName(), QStringLiteral("power"));
    // Keeping the name is not a duplicate, since the forbidden names leave out the function being
    // edited. Only the dialog is recorded this time.
    tryName(QStringLiteral("power"));
    QVERIFY(accepted);
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY(theFunctionsModel.saveTimer->isActive());
    QVERIFY(!changed.isEmpty());
}

void TestFunctionsModel::lockedFunctions()
{
    Function* locked = addLive(QStringLiteral("locked"));
    locked->manufacturerLock = true;
    // The grey background follows the function's own lock; access is not locked yet at this point.
    QCOMPARE(theFunctionsModel.data(theFunctionsModel.index(0, 2), Qt::BackgroundRole).value<QColor>(),
             QColor(Qt::gray));
    access.locked = true;
    // Both actions return true although they refuse: a message was shown and the request is done
    // with. The row count shows that nothing was removed.
    QVERIFY(theFunctionsModel.action_editFunction(0, false));
    QVERIFY(theFunctionsModel.action_removeFunction(0, false));
    QCOMPARE(answerer.shown.size(), 2);
    for (const RecordingAnswerer::Shown& shown : std::as_const(answerer.shown))
        QCOMPARE(shown.text, QStringLiteral("This function is locked by dyno manufacturer"));
    QCOMPARE(theFunctionsModel.rowCount(), 1);
    // Unlocked, the same function opens and goes.
    access.locked = false;
    answerer.shown.clear();
    theFunctionsModel.action_editFunction(0, false);
    QCOMPARE(answerer.shown.first().className, QStringLiteral("FunctionDialog"));
    // The answerer would decline any question here, so removing a function nobody uses does not
    // depend on a confirmation.
    QVERIFY(theFunctionsModel.action_removeFunction(0, false));
    QCOMPARE(theFunctionsModel.rowCount(), 0);
    // False is kept for rows that do not exist: row 0 of the now empty list, and row -1.
    QVERIFY(!theFunctionsModel.action_removeFunction(0, false));
    QVERIFY(!theFunctionsModel.action_editFunction(-1, true));
}

void TestFunctionsModel::removalAsksWhenUsed()
{
    Function* used = addLive(QStringLiteral("used"));
    Function* user = addLive(QStringLiteral("user"));
    user->arguments[0]->setChannel(used, false);
    // With No the action still returns true, as the request was dealt with, but both functions
    // stay.
    answerer.result = QMessageBox::No;
    QVERIFY(theFunctionsModel.action_removeFunction(0, false));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(theFunctionsModel.rowCount(), 2);
    answerer.result = QMessageBox::Yes;
    QVERIFY(theFunctionsModel.action_removeFunction(0, false));
    QCOMPARE(namesOf(theFunctionsModel), QStringList({"user"}));
    // The argument that used the removed function is emptied along with it. Otherwise it would go
    // on pointing to a function that has left the model.
    QCOMPARE(user->arguments.at(0)->getChannel(), nullptr);
    QVERIFY(theFunctionsModel.saveTimer->isActive());
}

void TestFunctionsModel::editorRowsFollowTheOperator()
{
    Function function;
    FunctionWidget widget(nullptr, &function);
    // Neither access flag is set yet, so the editor is built without a lock row.
    QVERIFY(!widget.lockBox);

    widget.operatorBox->setCurrentIndex(Operator_choose);
    // Only as many rows are shown as the operator has arguments, with labels that belong to the
    // operator.
    QCOMPARE(shownArgumentLabels(widget), QStringList({"if true", "if false", "condition"}));
    QVERIFY(!widget.equationEdit->isVisibleTo(&widget));
    // Both branches of a choice share one quantity, and the result has the same. The first row
    // sets it for all three, so the other two boxes follow and are disabled, while the condition
    // stays logic.
    widget.argumentEditors[0]->quantityCombo->setQuantity(Quantity::Speed);
    QCOMPARE(widget.argumentEditors[1]->quantityCombo->currentQuantity(), Quantity::Speed);
    QVERIFY(!widget.argumentEditors[1]->quantityCombo->isEnabled());
    QCOMPARE(widget.argumentEditors[2]->quantityCombo->currentQuantity(), Quantity::Logic);
    QCOMPARE(widget.setupEditor->quantityCombo->currentQuantity(), Quantity::Speed);
    QVERIFY(!widget.setupEditor->quantityCombo->isEnabled());
    // The choice is already in the function, without the dialog having been accepted.
    QCOMPARE(function.setup->quantity, Quantity::Speed);

    widget.operatorBox->setCurrentIndex(Operator_equation);
    QCOMPARE(shownArgumentLabels(widget), QStringList({"A", "B", "C", "D", "E"}));
    QVERIFY(widget.equationEdit->isVisibleTo(&widget));

    // A product may have a quantity unlike that of its factors, so the result box is free again. A
    // comparison, tested next, always gives logic and locks it.
    widget.operatorBox->setCurrentIndex(Operator_multiply);
    QVERIFY(widget.setupEditor->quantityCombo->isEnabled());
    widget.operatorBox->setCurrentIndex(Operator_greater);
    QCOMPARE(widget.setupEditor->quantityCombo->currentQuantity(), Quantity::Logic);
    QVERIFY(!widget.setupEditor->quantityCombo->isEnabled());

    // A sum has the quantity of its terms, so setting the first row carries over to the second one
    // and to the result.
    widget.operatorBox->setCurrentIndex(Operator_add);
    widget.argumentEditors[0]->quantityCombo->setQuantity(Quantity::Torque);
    QCOMPARE(widget.argumentEditors[1]->quantityCombo->currentQuantity(), Quantity::Torque);
    QCOMPARE(widget.setupEditor->quantityCombo->currentQuantity(), Quantity::Torque);

    // The lock row only for the manufacturer, unlocked.
    access.manufacturer = true;
    // Needs a new editor, since the lock row is decided when it is built. Ticking the box writes
    // to the function at once.
    FunctionWidget manufacturer(nullptr, &function);
    QVERIFY(manufacturer.lockBox);
    manufacturer.lockBox->setChecked(true);
    QVERIFY(function.manufacturerLock);
    access.locked = true;
    FunctionWidget lockedOut(nullptr, &function);
    // Manufacturer mode alone is not enough: with access locked the row is missing again, even
    // though the mode is still on.
    QVERIFY(!lockedOut.lockBox);
}

void TestFunctionsModel::editorValidation()
{
    Function function;
    function.setOperator(Operator_equation);
    FunctionDialog dialog(&function);
    // The function has no name yet either, so one click on Ok meets two errors.
    dialog.functionWidget->equationEdit->setText(QStringLiteral("A +"));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 0);
    // Both errors are reported, the name first; the first one does not end the validation. The
    // dialog stays open, as accepted was not emitted.
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.at(0).text, QStringLiteral("Function name cannot be empty"));
    QVERIFY(answerer.shown.at(1).text.startsWith(QStringLiteral("Error parsing function equation")));

    // With both corrected, the same dialog is accepted and the name has reached the function.
    answerer.shown.clear();
    dialog.functionWidget->nameEdit->setText(QStringLiteral("fine"));
    dialog.functionWidget->equationEdit->setText(QStringLiteral("A + 1"));
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(function.getChildName(), QStringLiteral("fine"));
}

void TestFunctionsModel::equationErrorMessage()
{
    Function function;
    // (equation, token, position, error code)
    const QList<std::tuple<QString, QString, int, int>> cases = {
        {QStringLiteral("A + F"), QStringLiteral("F"), 4, 1},
        {QStringLiteral("sin(A"), QStringLiteral(")"), 6, 11},
    };
    for (const auto& [equation, token, position, code] : cases) {
        answerer.shown.clear();
        function.equation = equation;
        // The return value means "has an error", so true is the failing case and a valid equation
        // gives false.
        QVERIFY(function.updateAndCheckEquation(true));
        QCOMPARE(answerer.shown.size(), 1);
        const QString text = answerer.shown.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Error parsing function equation\nMessage:  ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nFormula:  ") + equation), qPrintable(text));
        // The line breaks on both sides are part of the comparison, so a longer token that merely
        // starts the same way would not pass.
        QVERIFY2(text.contains(QStringLiteral("\nToken:    ") + token + QLatin1Char('\n')), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nPosition: %1\n").arg(position)), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\nErrc:     %1").arg(code)), qPrintable(text));
    }
    answerer.shown.clear();
    function.equation = QStringLiteral("A + B");
    // The same function compiles again after the failed attempts, and no message appears although
    // messages are asked for.
    QVERIFY(!function.updateAndCheckEquation(true));
    QVERIFY(answerer.shown.isEmpty());
}

void TestFunctionsModel::argumentEditorCreatesAndEditsFunctions()
{
    // The argument editor finds functions by key through the registry, so the live model has to be
    // registered for this test.
    theChannels.registerFamily(Channels::Family_functions, &theFunctionsModel);
    Function* existing = addLive(QStringLiteral("existing"));
    Argument argument;
    ArgumentWidget widget(nullptr, &argument);
    widget.typeCombo->setCurrentIndex(ArgumentType_channel);
    widget.resize(400, 40);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    auto openMenu = [&widget](const QStringList& path) {
        // The driver is made before the slot runs, so it is in place when the menu opens. The slot
        // is called by name and directly, which means the menu has closed again by the time the
        // driver is returned and its entries are read.
        auto driver = std::make_unique<MenuDriver>(path);
        QMetaObject::invokeMethod(&widget, "slot_valueContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        return driver;
    };
    // Not a function's key: only "New function".
    QCOMPARE(openMenu({})->entries, QStringList({"Choose channel", "Clear", "New function"}));

    answerer.respond = [](QDialog* dialog) {
        auto* functionDialog = qobject_cast<FunctionDialog*>(dialog);
        if (!functionDialog)
            return int(QMessageBox::Ok);
        // The callback accepts the dialog without clicking Ok, so the new function is taken with
        // the name just typed and the button's validation is not part of this test.
        functionDialog->functionWidget->nameEdit->setText(QStringLiteral("created"));
        return int(QDialog::Accepted);
    };
    openMenu({QStringLiteral("New function")});
    // The key is the name with F_ in front. The new function must be in the live model, be bound
    // to the argument and have its key in the edit field, all from the one menu entry.
    Function* created = theFunctionsModel.getFunctionByKey(QStringLiteral("F_created"));
    QVERIFY(created);
    QCOMPARE(argument.getChannel(), created);
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("F_created"));

    // Now the argument holds a function, which adds "Edit function" to the menu.
    argument.setChannel(existing, true);
    answerer.shown.clear();
    // The edit dialog is cancelled by the default answer; its title tells it from "New Function".
    answerer.respond = nullptr;
    const QStringList entries = openMenu({QStringLiteral("Edit function")})->entries;
    QCOMPARE(entries, QStringList({"Choose channel", "Clear", "Edit function", "New function"}));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Function"));
    theChannels.registerFamily(Channels::Family_functions, nullptr);
}

QTEST_MAIN(TestFunctionsModel)
#include "tst_functions_model.moc"
