// The field configurator: the built-in settings of the project and run fields,
// what a change does to the tables and the form, and the customisation file,
// written whole and atomically, with a malformed one kept aside.
#include "KeptCopies.h"
#include "DatabaseTestSupport.h"
#include "LogCapture.h"
#include "MySQLTableView.h"
#include "ProjectDeleteDialog.h"
#include "RecordingAnswerer.h"
#include "RunDeleteDialog.h"
#include "SqlModelConfigurator.h"
#include "SqlModelConfiguratorModel.h"
#include "Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace DatabaseTest;

namespace {

// Both paths name files compiled into the program as Qt resources. The tests pass them as the
// second argument of loadConfigurationFromFile, after the user's file, which does not exist yet in
// most of the tests.
const QString kProjectDefaults = QStringLiteral(":/resources/projectsCustomization.xml");
const QString kRunDefaults = QStringLiteral(":/resources/runsCustomization.xml");

// Tells whether a file was replaced or rewritten in place: writing into an existing file keeps its
// inode number, renaming another file over it brings in a different one. The result is 0 when stat
// fails, for instance on a missing file.
quint64 inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A file that cannot be opened and an empty file both give an empty array, so a caller that must
// tell them apart checks for existence separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Drives the configurator through the cells of its model and checks the effect in three places:
// the field descriptors of the project model, the views on that model, and the XML file. Every
// test starts from a new database, new models and no user file, all arranged by init(). The
// temporary directory and the global units and settings are shared by all tests, so what a test
// leaves there is still present for the next one.
class TestFieldConfigurator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void builtInSettings();
    void firstChangeWritesTheWholeFileAtomically();
    void visibilityToggles();
    void unitsDecimalsAndDefaults();
    void malformedFileIsKeptAside();
    void fileIsReadTolerantly();
    void deleteDialogsRememberTheirChoice();

private:
    QString userFile() const { return dir.filePath(QStringLiteral("projectsCustomization.xml")); }
    SqlModelConfiguratorModel* configurator() const { return view->configuratorModel(); }
    // The row is the field id. The columns are 0 visibility in the table, 1 visibility in the
    // editor, 2 default value, 3 unit and 4 decimals.
    QModelIndex cell(int field, int column) const { return configurator()->index(field, column); }

    QTemporaryDir dir;
    int number = 0;
    // The order of these three members matters: the models are built on the connection and the
    // view is given one of the models. Members are destroyed in reverse order, so each goes before
    // what it depends on, as in cleanup().
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Models> models;
    std::unique_ptr<SqlModelConfigurator> view;
    // Not owned: points into models and is valid only from init() until cleanup() resets the
    // models.
    ProjectListModel* projects = nullptr;
};

void TestFieldConfigurator::initTestCase()
{
    initProgramState();
    QVERIFY(dir.isValid());
}

void TestFieldConfigurator::init()
{
    // Every test uses the same file name, so settings saved by the previous test would otherwise
    // be loaded here in place of the built-in ones.
    QFile::remove(userFile());
    removeKeptCopies(userFile());
    // The directory outlives the single test, so the counter gives each one its own database file:
    // c1.db, c2.db and so on.
    connection = std::make_unique<Connection>(dir.filePath(QStringLiteral("c%1.db").arg(++number)));
    models = std::make_unique<Models>(*connection);
    projects = models->projects.get();
    view = std::make_unique<SqlModelConfigurator>();
    view->setSqlModel(projects);
}

void TestFieldConfigurator::cleanup()
{
    // Users go before what they use: first the view on the project model, then the models, last
    // the connection they were built on.
    view.reset();
    models.reset();
    connection.reset();
}

void TestFieldConfigurator::builtInSettings()
{
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    // Reading creates nothing.
    QVERIFY(!QFile::exists(userFile()));
    QCOMPARE(configurator()->rowCount(), 58);
    QCOMPARE(configurator()->columnCount(), 5);
    QCOMPARE(configurator()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Visibility in table"));
    QCOMPARE(configurator()->headerData(ProjectListFields::mass, Qt::Vertical).toString(), QStringLiteral("Mass\n[kg]"));

    QCOMPARE(cell(ProjectListFields::vehicleType, 2).data().toString(), QStringLiteral("Car"));
    QCOMPARE(cell(ProjectListFields::gearboxType, 2).data().toString(), QStringLiteral("None"));
    // The table shows the default in the field's unit: the value is 0.85, the unit is %, so the
    // cell reads 85. The saved file holds the 0.85.
    QCOMPARE(cell(ProjectListFields::engineEfficiency, 2).data().toString(), QStringLiteral("85"));
    QCOMPARE(cell(ProjectListFields::mass, 0).data().toString(), QStringLiteral("hidden"));
    QCOMPARE(cell(ProjectListFields::mass, 3).data().toString(), QStringLiteral("kg"));
    QCOMPARE(cell(ProjectListFields::stockEnginePower, 3).data().toString(), QStringLiteral("PS"));
    QCOMPARE(cell(ProjectListFields::engineInertia, 4).data().toInt(), 3);
    // Fields the built-in file does not list keep their registration.
    QCOMPARE(cell(ProjectListFields::wheelDiameter, 2).data().toString(), QStringLiteral("0.60"));
    QCOMPARE(cell(ProjectListFields::wheelDiameter, 4).data().toInt(), 2);
    // Internal fields are not offered.
    QVERIFY(view->isRowHidden(ProjectListFields::id));
    QVERIFY(view->isRowHidden(ProjectListFields::obdPidGroups));
    QVERIFY(!view->isRowHidden(ProjectListFields::mass));
    // The flags are compared as a whole: the cell of an internal field is neither enabled nor
    // editable, even if its row were shown.
    QCOMPARE(configurator()->flags(cell(ProjectListFields::id, 2)), Qt::ItemFlags(Qt::ItemIsSelectable));

    // The runs' file: two fields have no entry and keep their registration.
    SqlModelConfigurator runs;
    // This second configurator is local, so it is gone before cleanup() frees the runs model it
    // works on.
    runs.setSqlModel(models->runs.get());
    runs.loadConfigurationFromFile(dir.filePath(QStringLiteral("runsCustomization.xml")), kRunDefaults);
    const auto runCell = [&runs](int field, int column) { return runs.model()->index(field, column).data(); };
    QCOMPARE(runCell(RunListFields::ambientPressure, 3).toString(), QStringLiteral("hPa"));
    QCOMPARE(runCell(RunListFields::ambientHumidity, 0).toString(), QStringLiteral("hidden"));
    QCOMPARE(runCell(RunListFields::enginePowerCorrectionValue, 4).toInt(), 1);
    QCOMPARE(runCell(RunListFields::distance, 3).toString(), theUnits.getDefaultUnit(Quantity::Distance)->name);
    QCOMPARE(runCell(RunListFields::distance, 0).toString(), QStringLiteral("visible"));
    // Loading changes the runs model itself, not just the configurator's cells: the header is put
    // together from the name and, on a second line, the unit in brackets.
    QCOMPARE(models->runs->headerData(RunListFields::ambientTemperature, Qt::Horizontal).toString(),
             QStringLiteral("Amb. temperature\n[°C]"));
}

void TestFieldConfigurator::firstChangeWritesTheWholeFileAtomically()
{
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    // In the visibility columns true means hidden, matching the hiddenInTable attribute. The save
    // happens inside setData, so the file must exist as soon as the call returns.
    QVERIFY(configurator()->setData(cell(ProjectListFields::brand, 0), true));
    QVERIFY(QFile::exists(userFile()));

    // Well formed by an independent parser.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), userFile()});
    // Also fails when xmllint cannot be started, so the tool has to be installed where the tests
    // run.
    QVERIFY(xmllint.waitForFinished(10000));
    QCOMPARE(xmllint.exitCode(), 0);

    const QByteArray text = readAll(userFile());
    QVERIFY(!text.startsWith("<?xml"));
    QVERIFY(text.contains("\n <field "));
    QDomDocument document;
    QVERIFY(document.setContent(text));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("fields"));
    QDomElement field = document.documentElement().firstChildElement(QStringLiteral("field"));
    QStringList keys;
    for (; !field.isNull(); field = field.nextSiblingElement(QStringLiteral("field"))) {
        keys.append(field.attribute(QStringLiteral("key")));
        for (const char* attribute :
             {"name", "unit", "decimals", "hiddenInTable", "hiddenInEditor", "defaultValue"})
            QVERIFY2(field.hasAttribute(QString::fromLatin1(attribute)), attribute);
        if (keys.last() == QStringLiteral("brand"))
            QCOMPARE(field.attribute(QStringLiteral("hiddenInTable")), QStringLiteral("1"));
        if (keys.last() == QStringLiteral("engineEfficiency")) {
            // The file holds the SI value next to the name of the display unit: 0.85 with %,
            // although the cell shows 85.
            QCOMPARE(field.attribute(QStringLiteral("defaultValue")), QStringLiteral("0.85"));
            QCOMPARE(field.attribute(QStringLiteral("unit")), QStringLiteral("%"));
            QCOMPARE(field.attribute(QStringLiteral("name")), QStringLiteral("Eng. efficiency"));
        }
        // The number is saved, not the cell's text: the two decimals that make it 0.60 on screen
        // do not reach the file.
        if (keys.last() == QStringLiteral("wheelDiameter"))
            QCOMPARE(field.attribute(QStringLiteral("defaultValue")), QStringLiteral("0.6"));
    }
    // Every field, in field order.
    QCOMPARE(keys.size(), 58);
    // The position of an entry equals its field id. The lookup of the model field by position
    // further down relies on this.
    for (int id = 0; id < 58; ++id)
        QCOMPARE(keys.at(id), projects->getDatabaseKey(ProjectListFieldId(id)));

    // Saved by writing a new file and renaming it over the old one: a crash
    // mid-write never leaves half a file.
    const quint64 first = inode(userFile());
    QVERIFY(configurator()->setData(cell(ProjectListFields::brand, 0), false));
    // The old and the new file exist side by side until the rename, so they cannot share an inode
    // number.
    QVERIFY(inode(userFile()) != first);
    // The pattern would also match a temporary file whose name begins like the target, so this
    // shows that none is left behind.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("projectsCustomization*")}, QDir::Files),
             QStringList{QStringLiteral("projectsCustomization.xml")});

    // Other code forcing a field out of view asks for a save too.
    const quint64 second = inode(userFile());
    projects->forceHideColumn(ProjectListFields::model);
    QVERIFY(inode(userFile()) != second);
    QDomDocument saved;
    QVERIFY(saved.setContent(readAll(userFile())));
    // Indexing by field id works because setContent drops text nodes that are only whitespace; the
    // line breaks and indentation of the file do not count as children.
    const QDomElement model = saved.documentElement().childNodes().at(ProjectListFields::model).toElement();
    QCOMPARE(model.attribute(QStringLiteral("key")), QStringLiteral("model"));
    QCOMPARE(model.attribute(QStringLiteral("hiddenInTable")), QStringLiteral("1"));
    QCOMPARE(model.attribute(QStringLiteral("hiddenInEditor")), QStringLiteral("1"));
}

void TestFieldConfigurator::visibilityToggles()
{
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    MySQLTableView table;
    table.setModel(projects);
    QVERIFY(!table.tableView->isColumnHidden(ProjectListFields::brand));

    // An ordinary field flips, and its column follows in every view at once.
    view->slot_doubleClickedHandler(cell(ProjectListFields::brand, 0));
    QCOMPARE(cell(ProjectListFields::brand, 0).data().toString(), QStringLiteral("hidden"));
    QVERIFY(table.tableView->isColumnHidden(ProjectListFields::brand));
    view->slot_doubleClickedHandler(cell(ProjectListFields::brand, 0));
    QVERIFY(!table.tableView->isColumnHidden(ProjectListFields::brand));

    // Locked visibility: always visible, or forced by the program.
    view->slot_doubleClickedHandler(cell(ProjectListFields::vehicleId, 0));
    QCOMPARE(cell(ProjectListFields::vehicleId, 0).data().toString(), QStringLiteral("visible"));
    projects->forceShowColumnInEditor(ProjectListFields::series);
    view->slot_doubleClickedHandler(cell(ProjectListFields::series, 1));
    QCOMPARE(cell(ProjectListFields::series, 1).data().toString(), QStringLiteral("visible"));

    // No editor field: always "hidden" in the editor, not toggled.
    QCOMPARE(cell(ProjectListFields::runCount, 1).data().toString(), QStringLiteral("hidden"));
    view->slot_doubleClickedHandler(cell(ProjectListFields::runCount, 1));
    QCOMPARE(cell(ProjectListFields::runCount, 1).data().toString(), QStringLiteral("hidden"));
    // The word "hidden" in this cell does not come from the descriptor: its flag is still false
    // after the double click, so the attempt has changed nothing that would be saved.
    QVERIFY(!projects->descriptor(ProjectListFields::runCount)->hiddenInEditor);
    QVERIFY(!(configurator()->flags(cell(ProjectListFields::runCount, 1)) & Qt::ItemIsEnabled));
    QVERIFY(configurator()->data(cell(ProjectListFields::runCount, 1), Qt::BackgroundRole).isValid());
}

void TestFieldConfigurator::unitsDecimalsAndDefaults()
{
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    view->show();

    // Decimals out of range are limited rather than refused: 15 is stored as 10 and -12 as -10,
    // while 4 passes unchanged. Negative values are valid.
    const struct {
        int value;
        int stored;
    } decimals[] = {{15, 10}, {-12, -10}, {4, 4}};
    for (const auto& d : decimals) {
        configurator()->setData(cell(ProjectListFields::mass, 4), d.value);
        QCOMPARE(projects->descriptor(ProjectListFields::mass)->decimals, d.stored);
    }

    // A default entered in the shown unit is kept in SI; another unit shows it
    // differently and keeps the SI value.
    QVERIFY(configurator()->setData(cell(ProjectListFields::stockEnginePower, 2), 100.0));
    const double si = projects->descriptor(ProjectListFields::stockEnginePower)->defaultValue.toDouble();
    // The factor leads from SI to the shown unit, so an entered value is divided by it.
    QCOMPARE(si, 100.0 / theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("PS"))->factor);
    const Unit* kW = theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("kW"));
    QVERIFY(configurator()->setData(cell(ProjectListFields::stockEnginePower, 3), QVariant::fromValue(kW)));
    QCOMPARE(projects->descriptor(ProjectListFields::stockEnginePower)->defaultValue.toDouble(), si);
    // 100 PS are about 73.55 kW, shown without decimals as 74. Only the display is rounded; the
    // stored value was compared just before and is unchanged.
    QCOMPARE(cell(ProjectListFields::stockEnginePower, 2).data().toString(), QStringLiteral("74"));
    QCOMPARE(projects->headerData(ProjectListFields::stockEnginePower, Qt::Horizontal).toString(),
             QStringLiteral("Stock power\n[kW]"));
    // A unit of another quantity is refused.
    const Unit* kmh = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    QVERIFY(!configurator()->setData(cell(ProjectListFields::stockEnginePower, 3), QVariant::fromValue(kmh)));
    // A refused unit must leave the earlier one in place, so the descriptor still points to kW.
    QCOMPARE(projects->descriptor(ProjectListFields::stockEnginePower)->unit, kW);

    // The default of an enumeration shows its label; the delegate stores the index.
    view->setCurrentIndex(cell(ProjectListFields::engineFuelType, 2));
    view->edit(cell(ProjectListFields::engineFuelType, 2));
    // The delegate's editor is a child of the viewport, which is how the test gets hold of it
    // after edit().
    auto* combo = view->viewport()->findChild<QComboBox*>();
    QVERIFY(combo);
    combo->setCurrentIndex(combo->findText(QStringLiteral("Diesel")));
    // These signals do what the end of an edit by the user does: commitData makes the view write
    // the editor's value to the model, closeEditor then dismisses the editor. The commit has to
    // come first, while the editor still holds the choice.
    Q_EMIT view->itemDelegateForColumn(2)->commitData(combo);
    Q_EMIT view->itemDelegateForColumn(2)->closeEditor(combo);
    QCOMPARE(projects->descriptor(ProjectListFields::engineFuelType)->defaultValue.toInt(), 2);
    QCOMPARE(cell(ProjectListFields::engineFuelType, 2).data().toString(), QStringLiteral("Diesel"));

    // A real default through the delegate, typed in the shown unit.
    view->setCurrentIndex(cell(ProjectListFields::mass, 2));
    view->edit(cell(ProjectListFields::mass, 2));
    auto* spin = view->viewport()->findChild<QDoubleSpinBox*>();
    QVERIFY(spin);
    spin->setValue(1400);
    Q_EMIT view->itemDelegateForColumn(2)->commitData(spin);
    Q_EMIT view->itemDelegateForColumn(2)->closeEditor(spin);
    // Mass is shown in kg, already the SI unit, so the typed 1400 is stored as it is.
    QCOMPARE(projects->descriptor(ProjectListFields::mass)->defaultValue.toDouble(), 1400.0);
}

void TestFieldConfigurator::malformedFileIsKeptAside()
{
    // The field element is never closed, nor is the root. The entry asks for grams and a visible
    // column, so a parser that applied what it had read before the error would show up in the unit
    // check below, which expects kg.
    const QByteArray broken("<fields>\n <field key=\"mass\" unit=\"g\" hiddenInTable=\"0\"\n");
    QFile file(userFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    // Has to exist before the load, because the message about the bad file is shown during it.
    RecordingAnswerer answerer;
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    // The user hears of it; the file is kept as it was; the built-in settings hold.
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY(answerer.shown.first().text.contains(QStringLiteral("projectsCustomization.xml.bad")));
    QVERIFY(!QFile::exists(userFile()));
    const QString kept = keptCopy(userFile());
    QVERIFY(answerer.shown.first().text.contains(kept));
    QCOMPARE(readAll(kept), broken);
    QCOMPARE(cell(ProjectListFields::mass, 3).data().toString(), QStringLiteral("kg"));
    QCOMPARE(cell(ProjectListFields::vehicleType, 2).data().toString(), QStringLiteral("Car"));

    // The next save writes a new file and leaves the kept one alone.
    configurator()->setData(cell(ProjectListFields::brand, 0), true);
    QVERIFY(QFile::exists(userFile()));
    QCOMPARE(readAll(kept), broken);
}

void TestFieldConfigurator::fileIsReadTolerantly()
{
    QFile file(userFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each line bends one rule. Mass has its attributes in another order, 7 as a flag and a letter
    // for the decimals; then come an unknown key, an unknown unit, and an element that is not a
    // field but carries a valid key.
    file.write("<fields>\n"
               " <field defaultValue=\"1200\" hiddenInTable=\"7\" key=\"mass\" unit=\"t\" decimals=\"x\"/>\n"
               " <field key=\"noSuchField\" hiddenInTable=\"1\"/>\n"
               " <field key=\"brand\" unit=\"parsec\"/>\n"
               " <other key=\"model\" hiddenInTable=\"1\"/>\n"
               "</fields>\n");
    file.close();
    // Created before the load so that it catches what the load logs; the oddities above must not
    // be reported as errors.
    LogCapture log;
    view->loadConfigurationFromFile(userFile(), kProjectDefaults);
    const TableModelFieldDescriptor* mass = projects->descriptor(ProjectListFields::mass);
    QCOMPARE(mass->unit->name, QStringLiteral("t"));
    // Text that is not a number gives 0 decimals, and any nonzero flag such as 7 counts as hidden.
    QCOMPARE(mass->decimals, 0);
    QVERIFY(mass->hiddenInTable);
    // The default in the file is read as SI whatever the unit says: 1200 means 1200 kg here, not
    // 1200 t.
    QCOMPARE(mass->defaultValue.toDouble(), 1200.0);
    // An unknown unit name falls back to the default unit of the field's quantity, which for brand
    // is None.
    QCOMPARE(projects->descriptor(ProjectListFields::brand)->unit, theUnits.getDefaultUnit(Quantity::None));
    QVERIFY(!projects->descriptor(ProjectListFields::model)->hiddenInTable);
    // Fields the file does not name keep their registration.
    QCOMPARE(projects->descriptor(ProjectListFields::gearboxType)->defaultValue.toInt(), 4);
    QCOMPARE(projects->descriptor(ProjectListFields::engineCorrectionFactor)->decimals, 2);
    QCOMPARE(log.count(QStringLiteral("Error")), 0);
}

void TestFieldConfigurator::deleteDialogsRememberTheirChoice()
{
    // The choice lives in the global settings, so a value left from earlier would make the first
    // dialog open with the box already checked.
    theSettings.remove(QStringLiteral("UserSetting/checkbox_deleteFilesOnProjectDelete"));
    {
        ProjectDeleteDialog dialog;
        QCOMPARE(dialog.messageLabel->text(), QStringLiteral("message"));
        QCOMPARE(dialog.checkBox->text(), QStringLiteral("Also delete run files"));
        QVERIFY(!dialog.checkBox->isChecked());
        dialog.setMessage(QStringLiteral("Are you sure?"));
        QCOMPARE(dialog.messageLabel->text(), QStringLiteral("Are you sure?"));
        dialog.checkBox->setChecked(true);
    }
    // The first dialog has been destroyed at the end of its block, so the checked box can only
    // come from the stored setting.
    ProjectDeleteDialog again;
    QVERIFY(again.checkBox->isChecked());
    QVERIFY(theSettings.value(QStringLiteral("UserSetting/checkbox_deleteFilesOnProjectDelete")).toBool());

    // The models make one each, the project dialog for projects, the run dialog for runs.
    QVERIFY(projects->deleteDialog);
    QCOMPARE(models->runs->deleteDialog->checkBox->objectName(), QStringLiteral("checkbox_deleteFileOnRunDelete"));
    QCOMPARE(models->runs->deleteDialog->checkBox->text(), QStringLiteral("Also delete run file"));

    // Yes accepts, No rejects, through the answerer like every dialog.
    RecordingAnswerer answerer;
    // The answer is set beforehand; exec hands it back without waiting for a click.
    answerer.result = QDialog::Accepted;
    QCOMPARE(DialogAnswerer::exec(models->runs->deleteDialog), int(QDialog::Accepted));
}

QTEST_MAIN(TestFieldConfigurator)
#include "tst_field_configurator.moc"
