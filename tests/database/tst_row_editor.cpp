// The row editor of the project form: editors by field type, in the model's
// groups, values written back in SI, and a record never changed by showing it.
#include "DatabaseTestSupport.h"
#include "DelayedCheckBox.h"
#include "DelayedComboBox.h"
#include "DelayedLineEdit.h"
#include "DelayedSpinBox.h"
#include "DelayedTextEdit.h"
#include "MySQLTableView.h"
#include "SafeSpinBox.h"
#include "TableEditor.h"
#include "TinyTableModel.h"
#include "Unit.h"
#include "lib/Tools.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace DatabaseTest;

// Drives the row editor of the project form as an operator would and compares the result with the
// database file. Each test gets its own database and models from init(), inserts a project by SQL,
// attaches a TableEditor to the model and picks a row, upon which the form is built from the field
// descriptors. Input then travels from the editor widget through the model to the file, where
// projectValue() or a dump reads it back; changes made in the model travel the other way. Editors
// may write after a delay, so tests poll for an expected write and wait before claiming that none
// happened.
class TestRowEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void noRowShowsOnlyAHint();
    void formFollowsFieldsAndGroups();
    void realEditedInDisplayUnitIsStoredInSi();
    void typedNumberReplacesTheShownOne();
    void unfilledNumbersShowNoFigure();
    void showingRowsWritesNothing();
    void valuesChangedElsewhereAreShownNotWritten();
    void flagsIntegersAndTexts();
    void wheelScrollsTheFormAndActionsStay();
    void timeStampIsReadOnly();

private:
    // Takes the whole insert statement, so a test decides which columns stay NULL.
    int addProject(const QString& statement);
    // The key is pasted into the select, so it may be any SQL expression, such as a printf() that
    // fixes the decimals. A plain column that is NULL comes back as an empty string.
    QString projectValue(int id, const QString& key) const
    {
        return sqlite3(connection->path, QStringLiteral("select %1 from projects2 where id=%2;\n").arg(key).arg(id))
            .trimmed();
    }

    QTemporaryDir dir;
    int number = 0;
    // The connection stands before the models built on it, so it is destroyed after them.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Models> models;
    ProjectListModel* projects = nullptr;
};

void TestRowEditor::initTestCase()
{
    initProgramState();
    QVERIFY(dir.isValid());
}

void TestRowEditor::init()
{
    connection = std::make_unique<Connection>(dir.filePath(QStringLiteral("e%1.db").arg(++number)));
    models = std::make_unique<Models>(*connection);
    projects = models->projects.get();
}

void TestRowEditor::cleanup()
{
    // Models first, then the connection they work on. Editors are local to the tests and are gone
    // by now.
    models.reset();
    connection.reset();
}

// Runs the statement and re-reads the model so that the new row can be shown. Returns the new id,
// or -1 if the statement fails.
int TestRowEditor::addProject(const QString& statement)
{
    QSqlQuery query(connection->database());
    if (!query.exec(statement))
        return -1;
    const int id = query.lastInsertId().toInt();
    projects->select();
    return id;
}

void TestRowEditor::noRowShowsOnlyAHint()
{
    TableEditor editor;
    editor.setModel(projects);
    editor.slot_setRow(-1);
    // A single label in the whole form proves that no field rows were built for row -1.
    const QList<QLabel*> labels = editor.widget()->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("Select project to edit"));
    QCOMPARE(editor.currentRow(), -1);
}

void TestRowEditor::formFollowsFieldsAndGroups()
{
    addProject(QStringLiteral("insert into projects2 (vehicleId, description) values ('AB 123', 'x')"));
    TableEditor editor;
    editor.setModel(projects);
    editor.resize(900, 1200);
    editor.show();
    editor.slot_setRow(0);
    // Positions of the group boxes are compared below, so the window must be on screen and laid
    // out first.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTest::qWait(20);

    // The kind of editor follows from the field: a check box for a flag, a combo box for an
    // enumeration, a SafeSpinBox for a real number, and for texts a single line or a larger box
    // depending on the permitted length.
    QVERIFY(qobject_cast<DelayedCheckBox*>(editor.editorForField(ProjectListFields::favourite)));
    QVERIFY(qobject_cast<DelayedComboBox*>(editor.editorForField(ProjectListFields::gearboxType)));
    QVERIFY(qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::mass)));
    QVERIFY(qobject_cast<DelayedLineEdit*>(editor.editorForField(ProjectListFields::vehicleId)));  // 100 characters
    QVERIFY(qobject_cast<DelayedTextEdit*>(editor.editorForField(ProjectListFields::description)));  // 2000
    // Fields the system fills (statistics, time stamps) and internal ones get no editor.
    QVERIFY(!editor.editorForField(ProjectListFields::runCount));
    QVERIFY(!editor.editorForField(ProjectListFields::id));
    QCOMPARE(editor.editorForField(ProjectListFields::mass)->property("fieldId").toInt(),
             int(ProjectListFields::mass));

    // Four groups: two rows of two boxes, titled by the groups.
    QList<QGroupBox*> boxes = editor.widget()->findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 4);
    // findChildren() promises nothing about positions, so the boxes are sorted into reading order,
    // by y and then by x, before the titles are compared.
    std::sort(boxes.begin(), boxes.end(), [](QGroupBox* a, QGroupBox* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    QCOMPARE(boxes.at(0)->title(), QStringLiteral("General"));
    QCOMPARE(boxes.at(1)->title(), QStringLiteral("Vehicle"));
    QCOMPARE(boxes.at(2)->title(), QStringLiteral("Engine"));
    QCOMPARE(boxes.at(3)->title(), QStringLiteral("Measurement"));
    QCOMPARE(boxes.at(0)->y(), boxes.at(1)->y());
    QVERIFY(boxes.at(2)->y() > boxes.at(0)->y());
    QVERIFY(boxes.at(1)->isAncestorOf(editor.editorForField(ProjectListFields::mass)));
    bool unitLabel = false;
    for (QLabel* label : boxes.at(1)->findChildren<QLabel*>())
        unitLabel |= label->text() == QStringLiteral("Mass [kg]");
    QVERIFY(unitLabel);

    // Hidden in the editor: no row; shown again, the form is rebuilt with it.
    projects->descriptor(ProjectListFields::brand)->hiddenInEditor = true;
    projects->descriptorChanged(ProjectListFields::brand);
    QVERIFY(!editor.editorForField(ProjectListFields::brand));
    projects->descriptor(ProjectListFields::brand)->hiddenInEditor = false;
    projects->descriptorChanged(ProjectListFields::brand);
    QVERIFY(editor.editorForField(ProjectListFields::brand));
}

void TestRowEditor::realEditedInDisplayUnitIsStoredInSi()
{
    const int id = addProject(QStringLiteral("insert into projects2 (vehicleId) values ('PS 1')"));
    TableModelFieldDescriptor* power = projects->descriptor(ProjectListFields::stockEnginePower);
    // Unit and decimals are set before the editor gets the model, so the form is built with them
    // from the start.
    power->unit = theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("PS"));
    power->decimals = 1;
    TableEditor editor;
    editor.setModel(projects);
    editor.show();
    editor.slot_setRow(0);

    auto* box = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::stockEnginePower));
    QVERIFY(box);
    box->setFocus();
    // Selects the shown number, so the typed digits replace it instead of being added to it.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("100"));
    QCOMPARE(projectValue(id, QStringLiteral("stockEnginePower")), QString());  // not before Enter
    QTest::keyClick(box, Qt::Key_Return);

    // One PS is 735.499 W here: 100 PS are stored as 73549.9 W.
    QCOMPARE(projectValue(id, QStringLiteral("printf('%.6f', stockEnginePower)")), QStringLiteral("73549.900000"));
    // Shown again, the number entered comes back.
    editor.slot_setRow(0);
    // The form was filled again, so the box is fetched anew. Going from PS to watts and back must
    // give exactly 100 at one decimal.
    box = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::stockEnginePower));
    QCOMPARE(box->value(), 100.0);

    // A unit with an offset: 20 °C is stored as 293.15 K (a test-only field of temperature).
    TinyTableModel tiny(connection->database(), QStringLiteral("tiny"));
    TableModelFieldDescriptor* field = tiny.descriptor(TinyTableModel::Power);
    field->quantity = Quantity::Temperature;
    field->unit = theUnits.getUnitByQuantityAndName(Quantity::Temperature, QStringLiteral("°C"));
    QVERIFY(connection->exec(QStringLiteral("insert into tiny (label) values ('t')")));
    // The row was inserted by SQL behind the model's back and is unknown to it until this call.
    tiny.select();
    TableEditor tinyEditor;
    tinyEditor.setModel(&tiny);
    tinyEditor.slot_setRow(0);
    auto* celsius = qobject_cast<SafeSpinBox*>(tinyEditor.editorForField(TinyTableModel::Power));
    // Set by code, without any key press: this too reaches the model at once, as 20 + 273.15 =
    // 293.15.
    celsius->setValue(20);
    QCOMPARE(tiny.dataRawByRowAndId(0, TinyTableModel::Power).toDouble(), 293.15);
}

// An operator taps a number, types a new one and presses Enter: what was
// shown is replaced, not extended, and the typed number is taken (here the
// displacement, shown in litres with two decimals: "2.0" was refused while
// the rest of the text stayed "0.00").
void TestRowEditor::typedNumberReplacesTheShownOne()
{
    const int id = addProject(QStringLiteral("insert into projects2 (vehicleId) values ('D 2')"));
    // As the project file's field setup shows it.
    TableModelFieldDescriptor* displacement = projects->descriptor(ProjectListFields::displacement);
    displacement->unit = theUnits.getUnitByQuantityAndName(Quantity::Volume, QStringLiteral("L"));
    displacement->decimals = 2;
    TableEditor editor;
    editor.setModel(projects);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.slot_setRow(0);
    auto* box = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::displacement));
    QVERIFY(box);
    // The spin box keeps its text in an inner line edit. The selection and the cursor can be read
    // there, and a click has to land there.
    auto* line = box->findChild<QLineEdit*>();
    QVERIFY(line);

    // Tapped: the number is selected, the unit is not.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(5, line->height() / 2));
    QTRY_VERIFY(box->hasFocus());
    // The selection may follow the click a little later, so it is polled. cleanText() is the
    // number without its unit, which is what has to be selected.
    QTRY_COMPARE(line->selectedText(), box->cleanText());
    QTest::keyClicks(box, QStringLiteral("2.0"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), 2.0);
    // The file holds cubic metres: 2.0 L is 0.002.
    QCOMPARE(projectValue(id, QStringLiteral("printf('%.6f', displacement)")), QStringLiteral("0.002000"));

    // End stops before the unit: a digit typed there goes into the number.
    QTest::keyClick(box, Qt::Key_End);
    // The line ends with the unit, so the last position inside the number is the text length less
    // the length of the suffix.
    QCOMPARE(line->cursorPosition(), line->text().size() - box->suffix().size());
    // From "2.00", Backspace leaves "2.0" and the digit makes it "2.05". With the cursor behind
    // the unit, these keys would have hit the unit instead.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_5);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), 2.05);

    // Ctrl+A selects the number again, not the unit, and digits typed then
    // replace it (the box used to hand every Ctrl key on to the shortcuts).
    QTest::keyClick(box, Qt::Key_End);
    QVERIFY(line->selectedText().isEmpty());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(line->selectedText(), box->cleanText());
    QTest::keyClicks(box, QStringLiteral("3"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->value(), 3.0);
}

// Uses a project in which one number, the valve count of 16, is filled in, to show that the empty
// display comes from NULL and is not applied to numbers in general.
void TestRowEditor::unfilledNumbersShowNoFigure()
{
    // A project with only its vehicle id: year, mass, Cx and fuel were never
    // filled in and show nothing (not "0", "0 kg", "0.00" or a fuel), until
    // a number is entered; walking through them writes nothing.
    const int id = addProject(QStringLiteral("insert into projects2 (vehicleId, valveCount) values ('A', 16)"));
    TableEditor editor;
    editor.setModel(projects);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.slot_setRow(0);
    auto* year = qobject_cast<DelayedSpinBox*>(editor.editorForField(ProjectListFields::productionYear));
    auto* valves = qobject_cast<DelayedSpinBox*>(editor.editorForField(ProjectListFields::valveCount));
    auto* mass = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::mass));
    auto* cx = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::Cx));
    auto* fuel = qobject_cast<DelayedComboBox*>(editor.editorForField(ProjectListFields::engineFuelType));
    QVERIFY(year && valves && mass && cx && fuel);
    QCOMPARE(year->cleanText(), QString());
    QCOMPARE(mass->cleanText(), QString());
    QCOMPARE(cx->cleanText(), QString());
    QCOMPARE(valves->text(), QStringLiteral("16"));
    QCOMPARE(fuel->currentIndex(), -1);
    // Each box gains the focus and loses it to the next, the last one to the valve count below.
    // Leaving a box is a moment at which an editor could store a 0 for an empty field.
    for (QWidget* box : std::initializer_list<QWidget*>{year, mass, cx}) {
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
    }
    valves->setFocus();
    QTest::qWait(400);
    // quote() turns NULL into the word NULL. Without it, joining a NULL with || would give NULL
    // and the result would be empty, whichever of the three fields was the cause.
    QCOMPARE(projectValue(id, QStringLiteral("quote(productionYear) || quote(mass) || quote(Cx)")),
             QStringLiteral("NULLNULLNULL"));
    QCOMPARE(year->text(), QString());

    // Entered: stored and shown.
    year->setFocus();
    QTest::keyClicks(year, QStringLiteral("2015"));
    QTest::keyClick(year, Qt::Key_Return);
    QTRY_COMPARE(projectValue(id, QStringLiteral("productionYear")), QStringLiteral("2015"));
    QCOMPARE(year->text(), QStringLiteral("2015"));
    // Cleared elsewhere: unknown again.
    QVERIFY(projects->setDataRawByRowAndId(0, ProjectListFields::productionYear, QVariant()));
    QCOMPARE(year->text(), QString());
}

// Walks through rows whose values cannot survive a round trip through the display, such as a mass
// of 1234.5678, so an editor writing back what it shows would alter the record. The dump compares
// the content, the hash the bytes of the file.
void TestRowEditor::showingRowsWritesNothing()
{
    // Values that the shown decimals round, a text with a line break, flags, labels.
    addProject(QStringLiteral("insert into projects2 (vehicleId, mass, stockEnginePower, engineInertia, "
                              "description, favourite, gearboxType, cylinderCount) "
                              "values ('A', 1234.5678, 12345.678, 0.123456, 'two\nlines', 1, 2, 4)"));
    addProject(QStringLiteral("insert into projects2 (vehicleId, mass, lossFromLoadFactor, engineCycle) "
                              "values ('B', 999.999, 0.0777, 5)"));
    addProject(QStringLiteral("insert into projects2 (vehicleId) values ('C')"));
    const QString before = dump(connection->path);
    const QByteArray hash = fileHash(connection->path);

    MySQLTableView view;
    view.setModel(projects);
    TableEditor editor;
    editor.setModel(projects);
    // Connects the parts as a page would: the selection in the table decides which row the editor
    // shows.
    QObject::connect(&view, &SearchTableViewBase::signal_selectionChanged, &editor, &TableEditor::slot_setRow);
    view.show();
    editor.show();
    for (int row = 0; row < projects->rowCount(); ++row) {
        // With nothing selected, picking the row is a real change of selection and reaches the
        // editor.
        view.tableView->clearSelection();
        view.selectRow(row);
        QCOMPARE(editor.currentRow(), row);
        QTest::qWait(50);
    }
    QTest::qWait(500);  // longer than every editor's delay
    QCOMPARE(dump(connection->path), before);
    QCOMPARE(fileHash(connection->path), hash);

    // Activating stamps the project's last access and writes nothing else.
    const QString accessOfB = QStringLiteral("select quote(lastAccessTimestamp) from projects2 where vehicleId = 'B';\n");
    const QString storedAccess = sqlite3(connection->path, accessOfB).trimmed();
    // Taken before the activation, so the new stamp is equal to it or later. While the stored text
    // is still NULL it converts to 0 and the check goes on polling.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    projects->slot_setActiveProjectByRow(1);
    QTRY_VERIFY_WITH_TIMEOUT(sqlite3(connection->path, accessOfB).trimmed().toLongLong() >= now, 30000);
    // Puts the old stamp back, so the final dump can show that nothing but this field had changed.
    sqlite3(connection->path, QStringLiteral("update projects2 set lastAccessTimestamp = %1 where vehicleId = 'B';\n")
                                  .arg(storedAccess));
    QCOMPARE(dump(connection->path), before);
}

void TestRowEditor::valuesChangedElsewhereAreShownNotWritten()
{
    const int id = addProject(QStringLiteral("insert into projects2 (vehicleId) values ('A')"));
    TableEditor editor;
    editor.setModel(projects);
    editor.show();
    editor.slot_setRow(0);
    auto* mass = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::mass));
    auto* brand = qobject_cast<DelayedLineEdit*>(editor.editorForField(ProjectListFields::brand));
    // With no decimals, 1500.4567 can be shown only as 1500. That makes an unwanted write back
    // visible in the file.
    QCOMPARE(mass->decimals(), 0);

    // Another view writes; the form follows without writing the rounded value back.
    QVERIFY(projects->setDataRawByRowAndId(0, ProjectListFields::mass, 1500.4567));
    QVERIFY(projects->setDataRawByRowAndId(0, ProjectListFields::brand, QStringLiteral("Lada")));
    QCOMPARE(mass->value(), 1500.0);
    QCOMPARE(brand->text(), QStringLiteral("Lada"));
    // Gives a delayed write the time to happen before the file is checked for the full value.
    QTest::qWait(400);
    QCOMPARE(projectValue(id, QStringLiteral("printf('%.4f', mass)")), QStringLiteral("1500.4567"));
    QCOMPARE(projectValue(id, QStringLiteral("brand")), QStringLiteral("Lada"));
    QCOMPARE(projects->dataRawByRowAndId(0, ProjectListFields::mass).toDouble(), 1500.4567);
}

void TestRowEditor::flagsIntegersAndTexts()
{
    const int id = addProject(QStringLiteral("insert into projects2 (vehicleId) values ('A')"));
    TableEditor editor;
    editor.setModel(projects);
    editor.show();
    editor.slot_setRow(0);

    auto* favourite = qobject_cast<DelayedCheckBox*>(editor.editorForField(ProjectListFields::favourite));
    favourite->setChecked(true);
    // A check box state is stored as Qt numbers it, 2 for checked and 0 for unchecked. The display
    // must therefore show the filled flag for 2 as well as for 1.
    QTRY_COMPARE(projectValue(id, QStringLiteral("favourite")), QStringLiteral("2"));
    QCOMPARE(projects->data(projects->index(0, ProjectListFields::favourite)).toString(), QStringLiteral("\u2691"));
    favourite->setChecked(false);
    QTRY_COMPARE(projectValue(id, QStringLiteral("favourite")), QStringLiteral("0"));

    auto* gearbox = qobject_cast<DelayedComboBox*>(editor.editorForField(ProjectListFields::gearboxType));
    QCOMPARE(gearbox->currentIndex(), -1);  // NULL shows no label
    // The index in the combo box is the stored number, so choosing entry 5 stores 5.
    gearbox->setCurrentIndex(5);
    QTRY_COMPARE(projectValue(id, QStringLiteral("gearboxType")), QStringLiteral("5"));

    auto* description = qobject_cast<DelayedTextEdit*>(editor.editorForField(ProjectListFields::description));
    // Text that looks like markup has to be stored character by character, line break included,
    // and not be read as formatting.
    description->setPlainText(QStringLiteral("<b>not bold</b>\nsecond"));
    QTRY_COMPARE(projects->dataRawByRowAndId(0, ProjectListFields::description).toString(),
                 QStringLiteral("<b>not bold</b>\nsecond"));
}

void TestRowEditor::wheelScrollsTheFormAndActionsStay()
{
    addProject(QStringLiteral("insert into projects2 (vehicleId, mass) values ('A', 1000)"));
    TableEditor editor;
    editor.setModel(projects);
    QAction first(QStringLiteral("Estimate"));
    QAction second(QStringLiteral("Wizard"));
    editor.addActionForField(ProjectListFields::mass, &first);
    editor.addActionForField(ProjectListFields::mass, &second);
    // Smaller than the form needs, so that there is something to scroll.
    editor.resize(500, 200);
    editor.show();
    editor.slot_setRow(0);
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    auto* mass = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::mass));
    QCOMPARE(mass->actions(), (QList<QAction*>{&first, &second}));
    QCOMPARE(mass->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(editor.editorForField(ProjectListFields::brand)->actions().isEmpty());

    editor.verticalScrollBar()->setValue(300);
    // One notch down, sent straight to the number box. A spin box would normally change its value;
    // here the form has to scroll instead, by 120 from 300 to 420, or to the end of the bar if
    // that comes first.
    QWheelEvent wheel(QPointF(5, 5), mass->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mass, &wheel);
    QCOMPARE(mass->value(), 1000.0);
    QCOMPARE(editor.verticalScrollBar()->value(), std::min(420, editor.verticalScrollBar()->maximum()));

    // The actions survive a rebuild.
    projects->descriptorChanged(ProjectListFields::mass);
    mass = qobject_cast<SafeSpinBox*>(editor.editorForField(ProjectListFields::mass));
    QCOMPARE(mass->actions(), (QList<QAction*>{&first, &second}));
}

// A time stamp is shown as formatted text in a plain line edit. Typing into it must change neither
// the text nor, after the usual delay, the file.
void TestRowEditor::timeStampIsReadOnly()
{
    TinyTableModel tiny(connection->database(), QStringLiteral("tiny"));
    QVERIFY(connection->exec(QStringLiteral("insert into tiny (whenDone) values (1700000000)")));
    tiny.select();
    const QString before = dump(connection->path);
    TableEditor editor;
    editor.setModel(&tiny);
    editor.show();
    editor.slot_setRow(0);
    auto* when = qobject_cast<QLineEdit*>(editor.editorForField(TinyTableModel::When));
    QVERIFY(when);
    QVERIFY(when->isReadOnly());
    QCOMPARE(when->text(), Tools::stringFromUnixTimestamp(1700000000));
    QTest::keyClicks(when, QStringLiteral("2001"));
    QCOMPARE(when->text(), Tools::stringFromUnixTimestamp(1700000000));
    QTest::qWait(400);
    QCOMPARE(dump(connection->path), before);
}

QTEST_MAIN(TestRowEditor)
#include "tst_row_editor.moc"
