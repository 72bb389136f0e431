// The SQL table model base of the toolkit: table creation and migration,
// display formatting, raw access, and the customisation signals.
#include "DatabaseTestSupport.h"
#include "LogCapture.h"
#include "MessageBoxCollector.h"
#include "SaveFailureNotice.h"
#include "TinyTableModel.h"
#include "Units.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace DatabaseTest;

// Tests CustomSqlTableModel through the small TinyTableModel, mostly on real SQLite files. Each
// test that needs a database uses a file of its own in the shared directory, so the tests do not
// depend on each other's rows. Changes go in through the model or by plain SQL, and many results
// are read back from the file with sqlite3(), which shows what was really stored and not what the
// model remembers. LogCapture and MessageBoxCollector catch what the model reports. The last test
// also switches the global SaveFailureNotice phase and has to set it back.
class TestSqlTableModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void createTableStatement();
    void existingTableAndColumnsAreLeftAlone();
    void formatForDisplay_data();
    void formatForDisplay();
    void rolesOfTheModel();
    void writesOnlyThroughRawAccess();
    void forcedVisibility();
    void registrationProblemsAreLogged();
    void writesRefusedByAHeldDatabaseAreKept();

private:
    QTemporaryDir dir;
};

void TestSqlTableModel::initTestCase()
{
    // The units have to be loaded before formatForDisplay() and rolesOfTheModel() look them up by
    // name.
    theUnits.init();
    QVERIFY(dir.isValid());
}

void TestSqlTableModel::createTableStatement()
{
    const QString path = dir.filePath(QStringLiteral("create.db"));
    {
        // The scope ends the models and the connection before sqlite3() opens the same file.
        Connection connection(path);
        // The last argument limits how many fields are registered: with 1 the table gets its id
        // column alone, which is the case where the trailing comma follows the very first column.
        TinyTableModel onlyId(connection.database(), QStringLiteral("t"), 1);
        TinyTableModel all(connection.database(), QStringLiteral("u"));
        QCOMPARE(all.columnCount(), int(TinyTableModel::FieldCount));
    }
    // The trailing comma is removed; no blank follows the commas.
    QCOMPARE(sqlite3(path, QStringLiteral(".schema t\n")).trimmed(),
             QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 1);"));
    // The columns stand in the order of the field ids, id being 0 and power 4. The other tests
    // address cells by these ids.
    QCOMPARE(sqlite3(path, QStringLiteral(".schema u\n")).trimmed(),
             QStringLiteral("CREATE TABLE u (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 1,flag int,kind int,"
                            "whenDone int,power real,label varchar(100),count int,note varchar(2000));"));
}

void TestSqlTableModel::existingTableAndColumnsAreLeftAlone()
{
    const QString path = dir.filePath(QStringLiteral("existing.db"));
    Connection connection(path);
    // An older table without the last two fields, and a column the model no longer declares.
    QVERIFY(connection.exec(QStringLiteral("create table t (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 1,flag int,"
                                           "kind int,whenDone int,power real,label varchar(100),legacy int)")));
    // Starts after the table was made by hand, so it holds messages of the model alone.
    LogCapture log;
    TinyTableModel model(connection.database(), QStringLiteral("t"));
    QCOMPARE(model.tableName(), QStringLiteral("t"));
    // False means that nothing was created. The constructor met the same existing table before,
    // and neither of the two logged a creation.
    QVERIFY(!model.createTable(connection.database(), QStringLiteral("t")));
    QCOMPARE(log.count(QStringLiteral("created")), 0);
    // The registry decides the columns, whatever the table holds beyond them.
    QCOMPARE(model.columnCount(), int(TinyTableModel::FieldCount));

    // The field is given by id, and the column name comes from the registry, as the logged "Field
    // count" shows.
    model.addNewField(TinyTableModel::Count, QStringLiteral("0"));
    model.addNewField(TinyTableModel::Note, QString());
    QCOMPARE(log.count(QStringLiteral("Field count added to database")), 1);
    QCOMPARE(log.count(QStringLiteral("Field note added to database")), 1);
    // Emptied so that the check below sees the repeated calls alone.
    log.clear();
    // Present now: SQLite's duplicate-column error is no news.
    model.addNewField(TinyTableModel::Count, QStringLiteral("0"));
    model.addNewField(TinyTableModel::Note, QString());
    QVERIFY(log.messages().isEmpty());

    // Given by column name, since the registry has no id for a column it no longer declares.
    model.removeLegacyField(QStringLiteral("legacy"));
    QCOMPARE(log.count(QStringLiteral("Field legacy removed from database")), 1);
    QVERIFY(!sqlite3(path, QStringLiteral(".schema t\n")).contains(QStringLiteral("legacy")));
    // An id outside the registry has no column name to add, so the call is logged and goes no
    // further.
    model.addNewField(99, QString());
    QCOMPARE(log.count(QStringLiteral("no field")), 1);
}

void TestSqlTableModel::formatForDisplay_data()
{
    // The column names must match the QFETCH names in formatForDisplay(). The value is a QVariant
    // so that a row can also pass no value at all.
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("withUnit");
    QTest::addColumn<QString>("expected");
    // A flag is drawn as a character: U+2691 is the black flag for set, U+2690 the white one for
    // clear.
    QTest::newRow("flag set") << int(SQLiteBool) << QVariant(1) << QString() << false << QStringLiteral("\u2691");
    QTest::newRow("flag clear") << int(SQLiteBool) << QVariant(0) << QString() << false << QStringLiteral("\u2690");
    // An absent value gives empty text, so it cannot be mistaken for a clear flag.
    QTest::newRow("no value") << int(SQLiteBool) << QVariant() << QString() << false << QString();
    QTest::newRow("label") << int(SQLiteEnum) << QVariant(1) << QString() << false << QStringLiteral("beta");
    // With the two labels alpha and beta the valid indexes are 0 and 1, so 2 is the first one past
    // the end. The next row tries the other side with -1.
    QTest::newRow("label count") << int(SQLiteEnum) << QVariant(2) << QString() << false
                                 << QStringLiteral("Unknown enumerator");
    QTest::newRow("negative label") << int(SQLiteEnum) << QVariant(-1) << QString() << false
                                    << QStringLiteral("Unknown enumerator");
    // Zero stands for no time and must not appear as a date in 1970.
    QTest::newRow("time 0") << int(SQLiteTimestamp) << QVariant(0) << QString() << false << QStringLiteral("0");
    // 12500 W divided by 1000 is 12.5. With the unit asked for, its name follows without a blank.
    QTest::newRow("kW") << int(SQLiteReal) << QVariant(12500.0) << QStringLiteral("kW") << false
                        << QStringLiteral("12.5");
    QTest::newRow("kW with unit") << int(SQLiteReal) << QVariant(12500.0) << QStringLiteral("kW") << true
                                  << QStringLiteral("12.5kW");
    // 73549.875 W divided by 735.49875 W per PS is 100, shown as 100.0 because the descriptor asks
    // for one decimal.
    QTest::newRow("PS") << int(SQLiteReal) << QVariant(73549.875) << QStringLiteral("PS") << false
                        << QStringLiteral("100.0");
    QTest::newRow("text") << int(SQLiteVarchar) << QVariant(QStringLiteral("x y")) << QString() << false
                          << QStringLiteral("x y");
    // The descriptor's one decimal applies to reals; an integer stays 42, not 42.0.
    QTest::newRow("integer") << int(SQLiteInteger) << QVariant(42) << QString() << false << QStringLiteral("42");
}

void TestSqlTableModel::formatForDisplay()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, unit);
    QFETCH(bool, withUnit);
    QFETCH(QString, expected);
    // The descriptor stores a pointer to this list, so the list has to outlive it.
    const QStringList labels{QStringLiteral("alpha"), QStringLiteral("beta")};
    TableModelFieldDescriptor field;
    field.dataType = SQLiteDataType(type);
    field.enumLabels = &labels;
    // Every row gets the same quantity, labels and decimals; only the type and the unit vary, so
    // differences in the text come from these, the value and withUnit.
    field.quantity = Quantity::Power;
    field.unit = theUnits.getUnitByQuantityAndName(Quantity::Power, unit);
    field.decimals = 1;
    QCOMPARE(CustomSqlTableModel::formatDataForDisplay(value, &field, withUnit), expected);
}

void TestSqlTableModel::rolesOfTheModel()
{
    Connection connection(dir.filePath(QStringLiteral("roles.db")));
    QVERIFY(connection.exec(QStringLiteral("create table t (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 1,flag int,"
                                           "kind int,whenDone int,power real,label varchar(100),count int,"
                                           "note varchar(2000))")));
    QVERIFY(connection.exec(QStringLiteral("insert into t (flag, power, label) values (1, 1500, 'a')")));
    // This row leaves label out, so it is NULL for the checks below.
    QVERIFY(connection.exec(QStringLiteral("insert into t (flag, power) values (0, 9)")));
    TinyTableModel model(connection.database(), QStringLiteral("t"));
    // No select() was called here: the constructor has already read the rows.
    QCOMPARE(model.rowCount(), 2);

    // The colour follows the stored flag, red for 1 and gray for 0.
    QCOMPARE(model.data(model.index(0, TinyTableModel::Flag), Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::red));
    QCOMPARE(model.data(model.index(1, TinyTableModel::Flag), Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::gray));
    // Numbers stand to the right, text in the centre.
    QCOMPARE(model.data(model.index(0, TinyTableModel::Power), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(model.data(model.index(0, TinyTableModel::Label), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::Alignment(Qt::AlignHCenter | Qt::AlignVCenter));
    // The cell shows the value in the quantity's default unit (PS); the raw
    // value stays SI; NULL shows nothing.
    QCOMPARE(model.data(model.index(0, TinyTableModel::Power)).toString(), QStringLiteral("2.0"));
    // The cell above shows 1500 / 735.49875 = 2.039 rounded to one decimal, while the user role
    // still gives the full 1500.
    QCOMPARE(model.data(model.index(0, TinyTableModel::Power), Qt::UserRole).toDouble(), 1500.0);
    // The raw role gives an invalid variant for NULL, which a caller can tell from an empty text.
    QVERIFY(!model.data(model.index(1, TinyTableModel::Label), Qt::UserRole).isValid());
    QCOMPARE(model.data(model.index(1, TinyTableModel::Label)).toString(), QString());

    // The unit goes in brackets on a second line; a field without a unit, such as Count, has its
    // title alone.
    QCOMPARE(model.headerData(TinyTableModel::Power, Qt::Horizontal).toString(), QStringLiteral("Power\n[PS]"));
    QCOMPARE(model.headerData(TinyTableModel::Count, Qt::Horizontal).toString(), QStringLiteral("Count"));
    QCOMPARE(model.headerData(TinyTableModel::Power, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("tip of power"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

    // The header follows the unit chosen for the field.
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    // This is a plain assignment that no view hears of. descriptorChanged() has to follow it to
    // send the header signal.
    model.descriptor(TinyTableModel::Power)->unit = theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("kW"));
    model.descriptorChanged(TinyTableModel::Power);
    QCOMPARE(header.count(), 1);
    QCOMPARE(model.headerData(TinyTableModel::Power, Qt::Horizontal).toString(), QStringLiteral("Power\n[kW]"));
    // The same stored 1500 W, now divided by 1000. The database was not touched.
    QCOMPARE(model.data(model.index(0, TinyTableModel::Power)).toString(), QStringLiteral("1.5"));

    QCOMPARE(model.fieldDescriptorIdByDatabaseKey(QStringLiteral("power")), int(TinyTableModel::Power));
    // The lookup is by exact column key: "Power" is the title, and another case does not match.
    QCOMPARE(model.fieldDescriptorIdByDatabaseKey(QStringLiteral("Power")), -1);
    // The keys come sorted, not in field order, and id is left out.
    QCOMPARE(model.getKeysForTemplates(),
             (QStringList{QStringLiteral("count"), QStringLiteral("flag"), QStringLiteral("kind"),
                          QStringLiteral("label"), QStringLiteral("note"), QStringLiteral("power"),
                          QStringLiteral("whenDone")}));
}

void TestSqlTableModel::writesOnlyThroughRawAccess()
{
    const QString path = dir.filePath(QStringLiteral("writes.db"));
    Connection connection(path);
    TinyTableModel model(connection.database(), QStringLiteral("t"));
    QVERIFY(connection.exec(QStringLiteral("insert into t (count, label) values (3, 'x')")));
    // The constructor created the table and read it while it was empty, so the row inserted by SQL
    // needs another read.
    model.select();
    const QModelIndex count = model.index(0, TinyTableModel::Count);

    // Views and delegates cannot write: no cell is editable.
    QVERIFY(!(model.flags(count) & Qt::ItemIsEditable));
    // The qualified call goes past any override straight to Qt's own setData(), which must also
    // refuse the cell because it is not editable.
    QVERIFY(!model.QSqlTableModel::setData(count, 4, Qt::EditRole));
    QTableView view;
    view.setModel(&model);
    view.setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Has to be announced before the edit. The test also fails if the warning does not come, so
    // this checks that the view really tried.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    view.edit(count);
    // Looks for an editor in two ways: none set on the cell, and no widget of any kind in the
    // viewport.
    QVERIFY(!view.indexWidget(count));
    QCOMPARE(view.viewport()->findChildren<QWidget*>().size(), 0);
    QCOMPARE(sqlite3(path, QStringLiteral("select count from t;\n")).trimmed(), QStringLiteral("3"));

    // The stored value again: true at once, nothing written.
    model.writes = 0;
    QVERIFY(model.setDataRawByRowAndId(0, TinyTableModel::Count, 3));
    QCOMPARE(model.writes, 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setDataRawByRowAndId(0, TinyTableModel::Count, 4));
    QCOMPARE(model.writes, 1);
    // How many signals one write sends is left open; views need at least one.
    QVERIFY(changed.count() >= 1);
    // Still read-only after a write through raw access, so the successful write has not opened the
    // cell to views.
    QVERIFY(!(model.flags(count) & Qt::ItemIsEditable));
    QCOMPARE(sqlite3(path, QStringLiteral("select count from t;\n")).trimmed(), QStringLiteral("4"));
    // Raw access names fields by id: one outside the registry is refused.
    LogCapture log;
    QVERIFY(!model.setDataRawByRowAndId(0, 42, 1));
    QVERIFY(!model.dataRawByRowAndId(0, -3).isValid());
    // One message for each of the two refused ids.
    QCOMPARE(log.messages().size(), 2);
}

void TestSqlTableModel::forcedVisibility()
{
    Connection connection(dir.filePath(QStringLiteral("forced.db")));
    TinyTableModel model(connection.database(), QStringLiteral("t"));
    QVERIFY(model.canUserHideColumn(TinyTableModel::Power));
    QVERIFY(!model.canUserHideColumn(TinyTableModel::Label));  // always visible
    QVERIFY(!model.canUserHideColumn(TinyTableModel::Id));     // internal
    // An id outside the registry answers false like a fixed column, without reaching for a
    // descriptor.
    QVERIFY(!model.canUserHideColumn(-1));

    // Both signals write into one list, so that their order is checked and not just their number.
    QList<QString> order;
    connect(&model, &CustomSqlTableModel::signal_descriptorChanged, this,
            [&order](int field) { order.append(QStringLiteral("changed %1").arg(field)); });
    connect(&model, &CustomSqlTableModel::signal_requestModelConfigurationSave, this,
            [&order] { order.append(QStringLiteral("save")); });
    model.forceHideColumn(TinyTableModel::Power);
    // Points at the model's own descriptor, so the later checks through it see each change.
    const TableModelFieldDescriptor* power = model.descriptor(TinyTableModel::Power);
    QVERIFY(power->hiddenInTable && power->hiddenInEditor);
    // Once forced, the column is no longer the user's to switch.
    QVERIFY(!model.canUserHideColumn(TinyTableModel::Power));
    // Brings the field back in the editor alone; the table goes on hiding it.
    model.forceShowColumnInEditor(TinyTableModel::Power);
    QVERIFY(power->hiddenInTable && !power->hiddenInEditor);
    // Each call announces the change first and then asks for the save, so that listeners see the
    // new state before it is saved. The 4 is the id of Power.
    QCOMPARE(order, (QList<QString>{QStringLiteral("changed 4"), QStringLiteral("save"), QStringLiteral("changed 4"),
                                    QStringLiteral("save")}));
    // An unknown field sends neither signal, so the list keeps its four entries.
    model.forceHideColumn(17);
    QCOMPARE(order.size(), 4);
}

void TestSqlTableModel::registrationProblemsAreLogged()
{
    LogCapture log;
    TableModelFieldDescriptor odd;
    odd.databaseKey = QStringLiteral("odd");
    odd.dataType = SQLiteDataType(9);
    // For a type outside the enumeration the column name and its blank remain, with no type after
    // them, and the problem goes to the log.
    QCOMPARE(CustomSqlTableModel::getColumnDefString(&odd), QStringLiteral("odd "));
    QCOMPARE(log.count(QStringLiteral("Unhandled SQLiteDataType")), 1);

    Connection connection(dir.filePath(QStringLiteral("labels.db")));
    TinyTableModel model(connection.database(), QStringLiteral("t"));
    // Registers Count a second time, now as an enumeration but without labels.
    model.registerField(-1, TinyTableModel::Count, QStringLiteral("count"), QStringLiteral("Count"), QString(),
                        QString(), SQLiteEnum, 0, Quantity::None, 0, QVariant(), 0);
    // The log has been running since before the model was built, so a count of 1 also shows that
    // the model's own fields gave no such warning.
    QCOMPARE(log.count(QStringLiteral("Enumerator labels not set for")), 1);
}

// Runs in stages on one file, each with a new model on the same named connection and each building
// on the rows the stage before left. In every stage a second connection takes the file with BEGIN
// EXCLUSIVE, so that the model's writes are refused and kept, and then lets it go in a way that
// suits the case. The order of the stages matters, since row numbers and stored values carry over.
void TestSqlTableModel::writesRefusedByAHeldDatabaseAreKept()
{
    const QString path = dir.filePath(QStringLiteral("held.db"));
    // The model's connection waits briefly for a lock, as the program's does
    // for longer; another connection is the program that holds the file.
    const QString name = QStringLiteral("held-model");
    {
        // The handle lives in this scope only. The models fetch the connection by name, so that no
        // copy is left when removeDatabase() is called at the end.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // In milliseconds, and taken into account only when set before open().
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
        QVERIFY(db.open());
    }
    MessageBoxCollector boxes;
    {
        TinyTableModel model(QSqlDatabase::database(name), QStringLiteral("t"));
        QList<QVariant> storedIds;
        // Appends a row, fills it and submits it. The count is the row number plus 10, so "first"
        // in row 0 gets 10. False means that the row was kept or could not be inserted.
        const auto addRow = [&model, &storedIds](const QString& label) {
            const int row = model.rowCount();
            if (!model.insertRows(row, 1))
                return false;
            model.setDataRawByRowAndId(row, TinyTableModel::Label, label);
            model.setDataRawByRowAndId(row, TinyTableModel::Count, row + 10);
            return model.submitOrKeep(QStringLiteral("The row ") + label,
                                      [&storedIds](const QVariant& id) { storedIds.append(id); });
        };
        QVERIFY(addRow(QStringLiteral("first")));
        QCOMPARE(model.rowCount(), 1);

        Connection holder(path);
        // EXCLUSIVE takes the lock at once, not at the first write.
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Each refused row is kept out of the model: the next one takes the
        // same place and is written into its own row, not the kept one's.
        QVERIFY(!addRow(QStringLiteral("second")));
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.isDirty());
        // The second row has left the model, so this one is row 1 again and also gets the count
        // 11.
        QVERIFY(!addRow(QStringLiteral("third")));
        QCOMPARE(model.rowCount(), 1);
        // A refused row counts as one kept write, however many of its cells were filled.
        QCOMPARE(model.keptWriteCount(), 2);
        // A cell of a stored row, twice: the later value supersedes the kept one.
        QVERIFY(!model.setDataRawByRowAndId(0, TinyTableModel::Note, QStringLiteral("early")));
        QVERIFY(!model.setDataRawByRowAndId(0, TinyTableModel::Note, QStringLiteral("late")));
        // Two rows and one cell: "late" has taken the place of "early".
        QCOMPARE(model.keptWriteCount(), 3);
        QVERIFY(!model.isDirty());
        // Even "first" is missing here, although it is stored: the callback is for rows that reach
        // the database later, since a direct success is known from the return value.
        QVERIFY(storedIds.isEmpty());

        // Told after the step, once for each thing not stored, not in the middle of it.
        QVERIFY(boxes.take().isEmpty());
        // The notice waits for the event loop, so it appears only now, with all refusals gathered
        // in one box.
        QCoreApplication::processEvents();
        const QStringList told = boxes.take();
        QCOMPARE(told.size(), 1);
        for (const char* what : {"The row second", "The row third", "A value of the table t"})
            QCOMPARE(told.first().count(QLatin1String(what)), 1);
        QVERIFY(told.first().contains(QStringLiteral("could not be stored")));

        // Nothing calls the model after this. The retry comes from the event loop, which the check
        // below keeps running; its 60000 ms are a limit, not a fixed wait.
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        // Tried again by itself, in order; the model shows the rows then.
        QTRY_COMPARE_WITH_TIMEOUT(model.keptWriteCount(), 0, 60000);
        QCOMPARE(model.rowCount(), 3);
        // Ids 2 and 3 are "second" and "third", reported in the order in which they were kept.
        QCOMPARE(storedIds, (QList<QVariant>{2, 3}));
        QVERIFY(boxes.take().isEmpty());
    }
    // The nothing after the last bar is a NULL note. Both later rows have 11, as each was row 1
    // when it was filled.
    QCOMPARE(sqlite3(path, QStringLiteral("select id, label, count, note from t order by id;\n")),
             QStringLiteral("1|first|10|late\n2|second|11|\n3|third|11|\n"));

    // A removal the database refuses is back in the table until it is done.
    {
        TinyTableModel model(QSqlDatabase::database(name), QStringLiteral("t"));
        Connection holder(path);
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Row 2 is the one with id 3.
        QVERIFY(!model.removeRows(2, 1));
        QVERIFY(!model.submitOrKeep(QStringLiteral("The removal")));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(!model.isDirty());
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        // Tries at once instead of waiting for the model's own retry.
        QVERIFY(model.storeKeptWrites());
        QCOMPARE(model.rowCount(), 2);
        QCoreApplication::processEvents();
        // The box tells of the first refusal, though the removal has been done by now.
        QCOMPARE(boxes.take().size(), 1);
    }
    QCOMPARE(sqlite3(path, QStringLiteral("select id from t order by id;\n")), QStringLiteral("1\n2\n"));

    // Still held when the model goes (the program ends): told for the next
    // start, not in a box, and not stored.
    {
        // Lock and log both outlive the model below, so its destructor still finds the file held
        // and its message is caught.
        Connection holder(path);
        LogCapture log;
        {
            TinyTableModel model(QSqlDatabase::database(name), QStringLiteral("t"));
            QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(!model.setDataRawByRowAndId(0, TinyTableModel::Count, 99));
            // Set before the block ends, because the model's destructor is what has to see this
            // phase.
            SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Ending);
        }
        QCOMPARE(log.count(QStringLiteral("could not be stored in the project database before the program ended")), 1);
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    }
    // Gives a box that was still waiting the chance to appear before checking that there is none.
    QCoreApplication::processEvents();
    QVERIFY(boxes.take().isEmpty());
    // Still the 10 from the first stage; the 99 was given up.
    QCOMPARE(sqlite3(path, QStringLiteral("select count from t where id = 1;\n")).trimmed(), QStringLiteral("10"));
    // The phase is global, and the stages below expect boxes again.
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Running);

    // A new row submitted while a write of another row is still kept (the
    // database was held when it was made, and takes writes again): the kept
    // write goes first, then the new row, both stored. Showing the kept rows
    // by reading the table again there dropped the new row before its
    // submit, which then had nothing to store and said it had stored it: a
    // run's STOP ended with no row for the run.
    {
        TinyTableModel model(QSqlDatabase::database(name), QStringLiteral("t"));
        const int rowsBefore = model.rowCount();
        Connection holder(path);
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!model.setDataRawByRowAndId(0, TinyTableModel::Note, QStringLiteral("kept")));
        QCOMPARE(model.keptWriteCount(), 1);
        // The lock is gone, but the event loop does not run before the submit below, so the write
        // is still kept when the new row comes.
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        const int row = model.rowCount();
        QVERIFY(model.insertRows(row, 1));
        QVERIFY(model.setDataRawByRowAndId(row, TinyTableModel::Label, QStringLiteral("filled in")));
        QVERIFY(model.setDataRawByRowAndId(row, TinyTableModel::Count, 7));
        QVariant storedId;
        QVERIFY(model.submitOrKeep(QStringLiteral("The row filled in"),
                                   [&storedId](const QVariant& id) { storedId = id; }));
        // The submit itself has stored the older write, without any retry from the event loop.
        QCOMPARE(model.keptWriteCount(), 0);
        QCOMPARE(model.rowCount(), rowsBefore + 1);
        // The new row is still in the place it was inserted at, with its value.
        QCOMPARE(model.dataRawByRowAndId(row, TinyTableModel::Label).toString(), QStringLiteral("filled in"));
        QCoreApplication::processEvents();
        // Drops the notice about the kept cell, so that the next stage counts its own boxes only.
        boxes.take();
    }
    QCOMPARE(sqlite3(path, QStringLiteral("select label, count from t where label = 'filled in';\n")),
             QStringLiteral("filled in|7\n"));
    QCOMPARE(sqlite3(path, QStringLiteral("select note from t where id = 1;\n")), QStringLiteral("kept\n"));

    // A kept write the database then refuses for good (the other program
    // stored a row of that label under a unique index): it is dropped and
    // told as not stored, not kept and retried for ever, and the writes kept
    // after it are stored.
    {
        TinyTableModel model(QSqlDatabase::database(name), QStringLiteral("t"));
        Connection holder(path);
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const int row = model.rowCount();
        QVERIFY(model.insertRows(row, 1));
        model.setDataRawByRowAndId(row, TinyTableModel::Label, QStringLiteral("twice"));
        QVERIFY(!model.submitOrKeep(QStringLiteral("The row twice")));
        // Kept behind the row, so it can be stored only if the refused row does not block the
        // queue.
        QVERIFY(!model.setDataRawByRowAndId(0, TinyTableModel::Note, QStringLiteral("after it")));
        QCOMPARE(model.keptWriteCount(), 2);
        QCoreApplication::processEvents();
        // Clears the notice about the lock; the box checked below is the one about the final
        // refusal.
        boxes.take();
        // Index and row are made inside the transaction that holds the lock, so the model cannot
        // store its own "twice" first. COMMIT, not ROLLBACK, makes them last.
        QVERIFY(holder.exec(QStringLiteral("CREATE UNIQUE INDEX labels ON t(label)")));
        QVERIFY(holder.exec(QStringLiteral("INSERT INTO t (label) VALUES ('twice')")));
        QVERIFY(holder.exec(QStringLiteral("COMMIT")));
        // Reaches 0 although one write was never stored: a dropped write no longer counts as kept.
        QTRY_COMPARE_WITH_TIMEOUT(model.keptWriteCount(), 0, 60000);
        QCoreApplication::processEvents();
        const QStringList told = boxes.take();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("The row twice is not stored in the project database: the "
                                                        "database refuses it")),
                 qPrintable(told.first()));
    }
    // The one row is the holder's.
    QCOMPARE(sqlite3(path, QStringLiteral("select count(*) from t where label = 'twice';\n")), QStringLiteral("1\n"));
    QCOMPARE(sqlite3(path, QStringLiteral("select note from t where id = 1;\n")), QStringLiteral("after it\n"));
    // Comes after the last model is gone, since Qt warns when a connection is removed while still
    // in use.
    QSqlDatabase::removeDatabase(name);
}

QTEST_MAIN(TestSqlTableModel)
#include "tst_sql_table_model.moc"
