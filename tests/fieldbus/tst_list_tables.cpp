// The keys and context menus of every user list's table, side by side: which
// keys each table takes and which it leaves to the view, and the menu each
// one offers on a selected row, below the rows with nothing selected, and
// below the rows with another row selected. The lists share one handler, so a
// key or an entry that one list has must not leak into another.
#include "CanOutputChannel.h"
#include "CanOutputChannelModel.h"
#include "CanOutputMessage.h"
#include "CanOutputMessageModel.h"
#include "CanOutputsWidget.h"
#include "Channels.h"
#include "Function.h"
#include "FunctionsModel.h"
#include "InputChannel.h"
#include "InputChannelsModel.h"
#include "ModbusFunctionModel.h"
#include "ModbusInterfaceModel.h"
#include "ModbusManager.h"
#include "MultipleSortFilterProxyModel.h"
#include "MySettings.h"
#include "PriorityGroup.h"
#include "RecordingAnswerer.h"
#include "SerialInputDevicesModel.h"
#include "SerialInputsManager.h"
#include "SerialInputsModel.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "lib/Units.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// A list's table as the program sets it up, with two entries, and the object
// that filters its events.
struct Table {
    // Owned by ownView or by the page, so it dangles once cleanup() has run; the tests keep a
    // Table only as a local.
    QAbstractItemView* view = nullptr;
    // For some lists this is the model itself, for others a separate actions object beside the
    // model. The tests call its eventFilter() directly instead of sending events through the view.
    QObject* filter = nullptr;
    // Counts the rows of the list's model, so a test can tell that a key or a menu left both
    // entries in place.
    std::function<int()> rowCount;
};

// The name is what keysTaken() collects and compares, so it must be spelled exactly as in
// keysTaken_data().
struct Key {
    const char* name;
    int key;
    // Part of the key's identity here: Key_Up is tried both with Alt, which some lists take as a
    // move, and without, which must stay with the view.
    Qt::KeyboardModifiers modifiers;
};

// N last: a cancelled new entry may leave another row current.
const Key kKeys[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},  {"Enter", Qt::Key_Enter, Qt::NoModifier},
    {"Delete", Qt::Key_Delete, Qt::NoModifier},  {"D", Qt::Key_D, Qt::NoModifier},
    {"Alt+Up", Qt::Key_Up, Qt::AltModifier},     {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
    {"Up", Qt::Key_Up, Qt::NoModifier},          {"X", Qt::Key_X, Qt::NoModifier},
    {"N", Qt::Key_N, Qt::NoModifier},
};

// The menu situations.
enum Situation { onSelectedRow, belowNothingSelected, belowOtherRowSelected };

} // namespace

// Qt Test runs init() and cleanup() around every data row, so each row starts from emptied lists
// and a fresh answerer, although the models themselves are global and live on.
class TstListTables : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void keysTaken_data();
    void keysTaken();
    void menus_data();
    void menus();
    void rowsThroughTheFilterOfTheUdsPage();

private:
    Table open(const QString& list);

    // Records the dialogs and menus that come up. It is made anew for each row because the tests
    // expect exactly one of them, counted from zero.
    RecordingAnswerer* answerer = nullptr;
    // Holds the view for the three lists that open() shows in a bare table; stays null for the
    // lists that come with a page.
    std::unique_ptr<QTableView> ownView;
    // Holds the whole page for the CAN, Modbus and serial lists, whose views belong to it. open()
    // sets either this or ownView, never both.
    std::unique_ptr<QWidget> page;
};

void TstListTables::initTestCase()
{
    theUnits.init();
    theChannels.init();
    // mkpath() also creates missing parents and succeeds when the directory is already there, so
    // repeated runs are fine.
    QDir().mkpath(theSettings.settingsDir.absolutePath());
    // Output messages are created below with real ids; this sender drops their frames, so no bus
    // or adapter is needed.
    CanOutputMessage::setSender([](uint8_t, uint32_t, const uint8_t*) {});
}

// Entries left by the previous row would add to the two that open() creates, and the row count
// checks would fail.
void TstListTables::init()
{
    answerer = new RecordingAnswerer();
    theFunctionsModel.removeRows(0, theFunctionsModel.rowCount());
    theInputChannelsModel.removeRows(0, theInputChannelsModel.rowCount());
    theUDSChannelModel.clear();
    theModbusInterfacesModel.removeRows(0, theModbusInterfacesModel.rowCount());
    theSerialDevicesModel.removeRows(0, theSerialDevicesModel.rowCount());
    // This model is reached through a pointer that can be null, unlike the other models, which are
    // global objects; hence the check.
    if (theCanOutputMessageModel)
        theCanOutputMessageModel->removeRows(0, theCanOutputMessageModel->rowCount());
}

// The widgets go first, while the global models they show still exist. Resetting an empty pointer
// does nothing, so it does not matter which of the two open() filled.
void TstListTables::cleanup()
{
    page.reset();
    ownView.reset();
    delete answerer;
    answerer = nullptr;
}

// Fills the list, shows its view and hands back pointers it does not give away. The name must be
// one of the nine used in the data functions, since the window steps at the end need a view. The
// prefix picks the page; the full name then picks the upper table or the one that depends on its
// selected row.
Table TstListTables::open(const QString& list)
{
    Table table;
    // Captures the local table by reference, which is fine because it is called only inside
    // open(). The row counter outlives this call and therefore copies the model pointer.
    auto ownTable = [this, &table](QAbstractItemModel* model, QObject* filter) {
        ownView = std::make_unique<QTableView>();
        ownView->setModel(model);
        ownView->setSelectionBehavior(QAbstractItemView::SelectRows);
        ownView->installEventFilter(filter);
        table.view = ownView.get();
        table.filter = filter;
        table.rowCount = [model] { return model->rowCount(); };
    };
    if (list == QLatin1String("functions")) {
        for (const char* name : {"f0", "f1"}) {
            auto* function = new Function;
            function->setChildName(QString::fromLatin1(name));
            theFunctionsModel.addFunction(function);
        }
        ownTable(&theFunctionsModel, &theFunctionsModel);
    } else if (list == QLatin1String("input channels")) {
        theInputChannelsModel.loadFromString(
            QStringLiteral("<inputChannels><inputChannel name=\"i0\" step=\"1\"/><inputChannel name=\"i1\" "
                           "step=\"1\"/></inputChannels>"),
            false);
        ownTable(&theInputChannelsModel, &theInputChannelsModel);
    } else if (list == QLatin1String("UDS channels")) {
        for (const char* name : {"u0", "u1"}) {
            auto* channel = new UDSChannel;
            channel->setChildName(QString::fromLatin1(name));
            channel->udsSetup.command = "010D";
            theUDSChannelModel.addChannels({channel});
        }
        ownTable(&theUDSChannelModel, &theUDSChannelModel);
    } else if (list.startsWith(QLatin1String("CAN output"))) {
        auto* outputs = new CanOutputsWidget();
        // The page takes ownership at once; the raw pointer is kept because the tables and models
        // are members of the concrete class.
        page.reset(outputs);
        outputs->init();
        // Read only after the page's init(), since the global pointer may be null before that.
        CanOutputMessageModel* messages = theCanOutputMessageModel;
        // Two messages with two signals each, so either table has the two rows the tests count on.
        for (int id : {0x100, 0x200}) {
            auto* message = new CanOutputMessage();
            message->canId = quint32(id);
            message->addChannel(new CanOutputChannel());
            message->addChannel(new CanOutputChannel());
            messages->addOutput(message);
        }
        if (list == QLatin1String("CAN output messages")) {
            table.view = outputs->tableView;
            table.filter = messages;
            table.rowCount = [messages] { return messages->rowCount(); };
        } else {
            // The signals table shows the channels of the selected message, so without this
            // selection it would have no rows to test.
            outputs->tableView->selectRow(0);
            CanOutputChannelModel* signalsModel = outputs->channelModel;
            table.view = outputs->channelTableView;
            table.filter = signalsModel;
            table.rowCount = [signalsModel] { return signalsModel->rowCount(); };
        }
    } else if (list.startsWith(QLatin1String("Modbus"))) {
        // Only interface A has functions. Selecting row 0 further down therefore gives two
        // function rows, while B would give none.
        theModbusInterfacesModel.loadFromString(
            QStringLiteral("<modbus><interface name=\"A\"><function name=\"F0\"/><function name=\"F1\"/></interface>"
                           "<interface name=\"B\"/></modbus>"));
        auto* modbus = new ModbusManager();
        page.reset(modbus);
        modbus->init();
        if (list == QLatin1String("Modbus interfaces")) {
            table.view = modbus->interfacesTable;
            table.filter = modbus->interfaceActions;
            table.rowCount = [] { return theModbusInterfacesModel.rowCount(); };
        } else {
            // Row 0 is interface A, whose F0 and F1 fill the functions table.
            modbus->interfacesTable->selectRow(0);
            ModbusFunctionModel* functions = modbus->functionModel;
            table.view = modbus->functionsTable;
            table.filter = modbus->functionActions;
            table.rowCount = [functions] { return functions->rowCount(); };
        }
    } else if (list.startsWith(QLatin1String("serial"))) {
        // Same layout as for Modbus: device D brings two channels for the dependent table, and E
        // only makes up the second device row.
        theSerialDevicesModel.loadFromString(
            QStringLiteral("<serialInputDevices><device name=\"D\"><channel name=\"T\" command=\"T?\"/>"
                           "<channel name=\"H\" command=\"H?\"/></device><device name=\"E\"/></serialInputDevices>"));
        auto* serial = new SerialInputsManager();
        page.reset(serial);
        serial->init();
        if (list == QLatin1String("serial devices")) {
            table.view = serial->devicesTable;
            table.filter = serial->deviceActions;
            table.rowCount = [] { return theSerialDevicesModel.rowCount(); };
        } else {
            // Row 0 is device D, whose T and H fill the channels table.
            serial->devicesTable->selectRow(0);
            SerialInputsModel* channels = serial->channelModel;
            table.view = serial->channelsTable;
            table.filter = serial->channelActions;
            table.rowCount = [channels] { return channels->rowCount(); };
        }
    }
    // menus() needs real geometry, so the view has to be laid out on screen. The height leaves
    // free space below two rows, where a right click hits no entry.
    QWidget* window = page ? page.get() : table.view;
    window->resize(700, 400);
    window->show();
    // Only a warning: the tests that need the geometry check it themselves, and the key tests can
    // do without it.
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    return table;
}

// The expected names must stand in the order of kKeys, because the lists are compared element by
// element. For "functions" that gives Return, Enter, Delete, Alt+Up, Alt+Down, N; D is absent, so
// a D taken there fails the row. Up and X are expected nowhere.
void TstListTables::keysTaken_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("taken");
    const QStringList editRemove {"Return", "Enter", "Delete"};
    const QStringList moves {"Alt+Up", "Alt+Down"};
    const QStringList add {"N"};
    QTest::newRow("functions") << "functions" << editRemove + moves + add;
    QTest::newRow("input channels") << "input channels" << editRemove + QStringList {"D"} + moves + add;
    QTest::newRow("UDS channels") << "UDS channels" << editRemove + QStringList {"D"} + moves + add;
    // These six have neither Duplicate nor moves, so D, Alt+Up and Alt+Down must be left to the
    // view.
    for (const char* list :
         {"CAN output messages", "CAN output signals", "Modbus interfaces", "Modbus functions", "serial devices",
          "serial channels"})
        QTest::newRow(list) << list << editRemove + add;
}

// With no current row and nothing selected a taken key changes nothing; N
// opens the list's editor, which is cancelled.
void TstListTables::keysTaken()
{
    QFETCH(QString, list);
    QFETCH(QStringList, taken);
    const Table table = open(list);
    QVERIFY(table.view && table.filter);
    table.view->setCurrentIndex(QModelIndex());
    table.view->clearSelection();
    // Checked before any key, so that a wrong setup is not mistaken for a key that added or
    // removed an entry.
    QCOMPARE(table.rowCount(), 2);
    QStringList takenNow;
    for (const Key& key : kKeys) {
        QKeyEvent event(QEvent::KeyPress, key.key, key.modifiers);
        // True from an event filter means the event stops there; false lets it go on to the view.
        // The return value alone therefore tells a taken key from one left over.
        if (table.filter->eventFilter(table.view, &event))
            takenNow << QLatin1String(key.name);
    }
    QCOMPARE(takenNow, taken);
    QCOMPARE(table.rowCount(), 2);
    // N accounts for the single dialog. A second one would mean that another key, such as Return,
    // opened an editor without a row to edit.
    QCOMPARE(answerer->shown.size(), 1);
}

// Expected menus as flat lists of texts, compared exactly, padding included. A lone "-" is a
// separator, and submenu entries follow their title indented by two spaces.
void TstListTables::menus_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("situation");
    QTest::addColumn<QStringList>("entries");
    const QString edit = QStringLiteral("Edit   -  Enter");
    const QString remove = QStringLiteral("Delete -  Del");
    const QString add = QStringLiteral("New    -  N");
    // The wider padding belongs to the three lists whose menus can also hold the longer move
    // entries; the other tables use the narrow texts above.
    const QString wideEdit = QStringLiteral("Edit       -  Enter");
    const QString wideRemove = QStringLiteral("Delete     -  Del");
    const QString duplicate = QStringLiteral("Duplicate  -  D");
    const QString wideAdd = QStringLiteral("New        -  N");
    // Only the downward move is expected: the row under the pointer is row 0, which has nothing
    // above it.
    const QString down = QStringLiteral("Move down  -  Alt+Down");
    const QString sep = QStringLiteral("-");
    const QString monitor = QStringLiteral("Show CAN Monitor");
    const QString import = QStringLiteral("Import file");
    const QString server = QStringLiteral("Import from server");
    const QString exportEntry = QStringLiteral("Export");
    QStringList priority {QStringLiteral("Priority >")};
    // The group names come from the descriptor, so the expected submenu follows it when a group is
    // added or renamed.
    for (const QString& name : thePriorityGroupDescriptor.names)
        priority << QStringLiteral("  ") + name;
    priority << sep;
    const QStringList udsTail {import, server, QStringLiteral("Disable all")};

    // Adds one data row with a readable tag, for instance "functions, below, nothing selected".
    // The situation indexes the names array, so its order must match the enum.
    auto row = [](const char* list, Situation situation, const QStringList& entries) {
        static const char* const names[] = {"on the selected row", "below, nothing selected",
                                            "below, another row selected"};
        QTest::addRow("%s, %s", list, names[situation]) << list << int(situation) << entries;
    };
    // Functions: Delete goes with the row under the pointer.
    row("functions", onSelectedRow, {wideEdit, wideRemove, wideAdd, sep, down});
    // The separator after New stays even when no move entry follows it.
    row("functions", belowNothingSelected, {wideAdd, sep});
    row("functions", belowOtherRowSelected, {wideAdd, sep});
    row("input channels", onSelectedRow, {wideEdit, wideRemove, duplicate, wideAdd, sep, down, sep, import, exportEntry});
    // Two separators in a row: the group of moves between them is empty without a row under the
    // pointer.
    row("input channels", belowNothingSelected, {wideAdd, sep, sep, import});
    // Delete, Duplicate and Export follow the selection and so appear here, while Edit and the
    // moves need a row under the pointer.
    row("input channels", belowOtherRowSelected, {wideRemove, duplicate, wideAdd, sep, sep, import, exportEntry});
    row("UDS channels", onSelectedRow,
        priority + QStringList {wideEdit, wideRemove, duplicate, wideAdd, sep, down, sep} + udsTail
            + QStringList {exportEntry});
    // Import and Disable all concern the list as a whole and need no selection; the priority
    // submenu and Export do.
    row("UDS channels", belowNothingSelected, QStringList {wideAdd, sep, sep} + udsTail);
    row("UDS channels", belowOtherRowSelected,
        priority + QStringList {wideRemove, duplicate, wideAdd, sep, sep} + udsTail + QStringList {exportEntry});
    // The CAN outputs' and the field-bus tables: Delete (of the selection) goes with Edit.
    row("CAN output messages", onSelectedRow,
        {edit, remove, add, monitor, sep, import, server, exportEntry, QStringLiteral("Export DBC")});
    row("CAN output messages", belowNothingSelected, {add, monitor, sep, import, server});
    // The selection alone brings the two exports but not Edit and Delete, which need the pointer
    // on a row.
    row("CAN output messages", belowOtherRowSelected,
        {add, monitor, sep, import, server, exportEntry, QStringLiteral("Export DBC")});
    row("CAN output signals", onSelectedRow, {edit, remove, add, monitor});
    row("CAN output signals", belowNothingSelected, {add, monitor});
    // Same as with nothing selected: no entry of this table depends on the selection alone.
    row("CAN output signals", belowOtherRowSelected, {add, monitor});
    row("Modbus interfaces", onSelectedRow, {edit, remove, add, sep, import, exportEntry});
    row("Modbus interfaces", belowNothingSelected, {add, sep, import});
    // Export depends on the selection, as for the messages, but this list has no import from the
    // server.
    row("Modbus interfaces", belowOtherRowSelected, {add, sep, import, exportEntry});
    row("Modbus functions", onSelectedRow, {edit, remove, add});
    row("Modbus functions", belowNothingSelected, {add});
    row("Modbus functions", belowOtherRowSelected, {add});
    row("serial devices", onSelectedRow, {edit, remove, add, sep, import, server, exportEntry});
    row("serial devices", belowNothingSelected, {add, sep, import, server});
    // Differs from the Modbus interfaces only by the server import.
    row("serial devices", belowOtherRowSelected, {add, sep, import, server, exportEntry});
    row("serial channels", onSelectedRow, {edit, remove, add});
    row("serial channels", belowNothingSelected, {add});
    row("serial channels", belowOtherRowSelected, {add});
}

// The request comes as a right click does, at a point of the view; the menu
// is answered with nothing chosen.
void TstListTables::menus()
{
    QFETCH(QString, list);
    QFETCH(int, situation);
    QFETCH(QStringList, entries);
    const Table table = open(list);
    QVERIFY(table.view && table.filter);
    QAbstractItemView* view = table.view;
    // Clears the selection but not the current index, so the menu has to go by the selection and
    // the pointer.
    view->clearSelection();
    // Selecting through the selection model leaves the current index alone, unlike selectRow(), so
    // the selection is the only thing that differs between the situations.
    if (situation == onSelectedRow)
        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    else if (situation == belowOtherRowSelected)
        view->selectionModel()->select(view->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Either the middle of the first cell or a point 5 pixels in from the left and bottom edges.
    // With a viewport 350 pixels high, that is (5, 345).
    const QPoint inViewport = situation == onSelectedRow
        ? view->visualRect(view->model()->index(0, 0)).center()
        : QPoint(5, view->viewport()->height() - 5);
    // Guards both cases at once: the point must hit a row for the first situation and miss all
    // rows for the other two. If the rows filled the viewport, the test would stop here instead of
    // comparing the wrong menu.
    QVERIFY(view->indexAt(inViewport).isValid() == (situation == onSelectedRow));
    // Cell positions count from the viewport, but the event goes to the view, whose origin lies
    // outside the headers. If these took 20 by 25 pixels, viewport point (5, 300) would become
    // (25, 325).
    const QPoint position = view->viewport()->mapTo(view, inViewport);
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->mapToGlobal(position));
    QVERIFY(table.filter->eventFilter(view, &event));
    // Exactly one menu must come up; its entries are compared next, and the unchanged row count
    // shows that closing it without a choice does nothing.
    QCOMPARE(answerer->menus.size(), 1);
    QCOMPARE(answerer->menus.last(), entries);
    QCOMPARE(table.rowCount(), 2);
}

// The UDS page shows its list through a filter: keys and menu act on the
// list's rows, and a moved entry stays the current one in the view.
void TstListTables::rowsThroughTheFilterOfTheUdsPage()
{
    // "x1" comes first and gets hidden, so at the start each view row is one less than its list
    // row. Code that mixes up the two numberings then hits the wrong channel.
    for (const char* name : {"x1", "y2", "y3"}) {
        auto* channel = new UDSChannel;
        channel->setChildName(QString::fromLatin1(name));
        channel->udsSetup.command = "010D";
        theUDSChannelModel.addChannels({channel});
    }
    // Declared before the view, so the view is destroyed first and never outlives its model.
    MultipleSortFilterProxyModel proxy;
    proxy.setSourceModel(&theUDSChannelModel);
    proxy.setFilter(UDSChannelModel::ColumnName, QStringLiteral("y"));
    QTableView view;
    view.setModel(&proxy);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QTRY_COMPARE(proxy.rowCount(), 2); // the filter applies after a pause
    // The filter is the source model, while the view it is given shows the proxy, so every row
    // taken from the view has to be translated.
    auto key = [&view](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        return theUDSChannelModel.eventFilter(&view, &event);
    };
    // Reads through the view's own model and therefore takes view rows, unlike listInputNames(),
    // which gives the whole list in its own order.
    auto shownName = [&view](int row) {
        return view.model()->index(row, UDSChannelModel::ColumnName).data().toString();
    };

    // View row 0 is "y2", the list's row 1: down it goes, past "y3".
    view.setCurrentIndex(proxy.index(0, 0));
    QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
    QCOMPARE(theUDSChannelModel.listInputNames(), (QList<QString> {"x1", "y3", "y2"}));
    // The current index must follow the moved entry, here from view row 0 to 1. The next Alt+Down
    // relies on it: with "y3" current, it would swap the two back.
    QCOMPARE(shownName(view.currentIndex().row()), QStringLiteral("y2"));
    // Alt+Down on the list's last row: nothing moves.
    QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
    // The key still counts as taken although there is nowhere to go, so the view does not move the
    // current row instead.
    QCOMPARE(theUDSChannelModel.listInputNames(), (QList<QString> {"x1", "y3", "y2"}));

    // The menu on the view's first row ("y3", the list's row 1) offers both moves.
    const QPoint inViewport = view.visualRect(proxy.index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, view.viewport()->mapTo(&view, inViewport),
                            view.mapToGlobal(view.viewport()->mapTo(&view, inViewport)));
    // Must match the menu text exactly, spaces included.
    answerer->menuChoice = QStringLiteral("Move up    -  Alt+Up");
    QVERIFY(theUDSChannelModel.eventFilter(&view, &event));
    // "y3" changes places with the hidden "x1": the list's order changes, while the view still
    // shows "y3" above "y2".
    QCOMPARE(theUDSChannelModel.listInputNames(), (QList<QString> {"y3", "x1", "y2"}));

    // A double click on the view's priority cell of "y2" toggles that channel.
    theUDSChannelModel.slot_doubleClicked(view.model()->index(1, UDSChannelModel::ColumnPriority));
    // View row 1 is list row 2. Used untranslated, the 1 would have toggled "x1", which is why
    // that channel is checked as well.
    QCOMPARE(int(theUDSChannelModel.channel(2)->udsSetup.priorityGroup), int(PriorityGroup_1));
    QCOMPARE(int(theUDSChannelModel.channel(1)->udsSetup.priorityGroup), int(PriorityGroup_0));

    // D and Delete take the selected rows as rows of the list.
    view.clearSelection();
    // Again view row 1 for list row 2; untranslated, D would have duplicated "x1".
    view.selectRow(1); // "y2"
    QCOMPARE(shownName(1), QStringLiteral("y2"));
    QVERIFY(key(Qt::Key_D));
    // The copy gets a number after its name to keep it distinct, and comes after the original.
    QCOMPARE(theUDSChannelModel.listInputNames(), (QList<QString> {"y3", "x1", "y2", "y2 1"}));
    view.clearSelection();
    // "y3" is row 0 in the view and in the list alike, so this step checks that Delete removes
    // just the selected entry, not the copy made before.
    view.selectRow(0); // "y3"
    QVERIFY(key(Qt::Key_Delete));
    QCOMPARE(theUDSChannelModel.listInputNames(), (QList<QString> {"x1", "y2", "y2 1"}));
}

// Provides main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstListTables)
#include "tst_list_tables.moc"
