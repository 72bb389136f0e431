// The two setup models and their files: defaults on a fresh configuration
// folder, a second start, unreadable files, presets, groups, the table, saving,
// and setups asked for by recalculation workers.
#include "KeptCopies.h"
#include "Argument.h"
#include "ChannelSetup.h"
#include "ChannelSetupDescriptor.h"
#include "ChannelSetupModel.h"
#include "LogCapture.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "VectorChannel.h"
#include "lib/Units.h"

#include <QBrush>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Paths starting with ":/" are Qt resources built into the program, so the defaults can be read
// without any file on disk.
const QString kRunDefaults = QStringLiteral(":/resources/runVariables.xml");
const QString kAnalyzeDefaults = QStringLiteral(":/resources/analyzeVariables.xml");

// A file that cannot be opened gives an empty array, so a check for some text in it fails.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The file is closed when this object goes out of scope, so the bytes are on disk when the
    // helper returns. A failing QVERIFY leaves only the helper, not the test that called it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs Debian's xmllint: well-formedness and the number of `variable` elements.
int xmllintCount(const QString& path)
{
    // The result is -1 when xmllint cannot be run, takes longer than 20 s or reports an error. No
    // real count is negative, so the comparison in the test then fails.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    if (!lint.waitForFinished(20000) || lint.exitCode() != 0)
        return -1;
    QProcess count;
    count.start(QStringLiteral("xmllint"),
                {QStringLiteral("--xpath"), QStringLiteral("count(/variables/variable)"), path});
    if (!count.waitForFinished(20000) || count.exitCode() != 0)
        return -1;
    return count.readAllStandardOutput().trimmed().toInt();
}

// A model loaded from `userPath` (defaults when it does not exist), its
// start-up save done.
std::unique_ptr<ChannelSetupModel> startedModel(ChannelSetupType type, const QString& userPath)
{
    // The save that follows loading is still pending on return, as secondStartSavesTheSameFiles
    // checks. Tests that read the file call waitForSave() first.
    auto model = std::make_unique<ChannelSetupModel>(type);
    model->initLoadFromFile(userPath, type == ChannelSetupType_run ? kRunDefaults : kAnalyzeDefaults);
    return model;
}

// The save runs from a timer, so the event loop has to turn while waiting. The limit of 3 s leaves
// ample room over the save delay of 500 ms.
bool waitForSave(const ChannelSetupModel& model)
{
    return QTest::qWaitFor([&model] { return !model.isSavePending(); }, 3000);
}

// Asks by key alone, with no name and no quantity. An unknown key does not give null but makes a
// new setup, as table() relies on, so a mistyped key shows up as an extra row.
ChannelSetup* setupOf(ChannelSetupModel& model, const char* key)
{
    return model.getSetup(QString::fromUtf8(key), QString(), static_cast<Quantity>(-1), nullptr);
}

} // namespace

class TestChannelSetupModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void freshFolderGetsTheDefaults();
    void secondStartSavesTheSameFiles();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void presets();
    void exportCopiesTheSavedFile();
    void groupsShareDecimalsUnitAndFilter();
    void table();
    void setupsForWorkerThreads();
    void editsAreSavedOnceAfterTheLast();
    void editJustBeforeQuitIsSaved();

private:
    // One folder serves all tests of the class, so each test uses file names of its own. It is
    // deleted together with the test object.
    QTemporaryDir dir;
};

void TestChannelSetupModel::initTestCase()
{
    theUnits.init();
    QVERIFY(dir.isValid());
}

// Qt Test runs the slots in the order of their declaration. This one comes first because it needs
// a settings folder without setup files, and secondStartSavesTheSameFiles then builds on the files
// it leaves.
void TestChannelSetupModel::freshFolderGetsTheDefaults()
{
    RecordingAnswerer answerer;
    // The loader is registered before initChannelsSetup(), after which the global models know
    // their files.
    ChannelSetupModel::registerStartupLoader();
    theSettings.initChannelsSetup();
    const QString runPath = theSettings.settingsDir.filePath(QStringLiteral("runVariables.xml"));
    const QString analyzePath = theSettings.settingsDir.filePath(QStringLiteral("analyzeVariables.xml"));
    QCOMPARE(theRunChannelSetupModel.filePath(), runPath);

    // The files appear only with the delayed save, so their existence is polled instead of checked
    // once.
    QTRY_VERIFY(QFile::exists(runPath) && QFile::exists(analyzePath));
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(xmllintCount(runPath), 232);
    QCOMPARE(xmllintCount(analyzePath), 12);
    // The first start writes exactly the embedded defaults, in their order.
    QCOMPARE(bytesOf(runPath), bytesOf(kRunDefaults));
    QCOMPARE(theRunChannelSetupModel.rowCount(), 232);
    QCOMPARE(theRunChannelSetupModel.data(theRunChannelSetupModel.index(0, 0)).toString(),
             QStringLiteral("BME280_humidity"));
    QCOMPARE(theRunChannelSetupModel.data(theRunChannelSetupModel.index(231, 0)).toString(),
             QStringLiteral("gearTarget"));

    // Telling rows of the defaults.
    ChannelSetup* speed = setupOf(theRunChannelSetupModel, "dyno_speed");
    QCOMPARE(speed->displayName, QStringLiteral("Road speed"));
    QCOMPARE(speed->unit->name, QStringLiteral("km/h"));
    QVERIFY(!speed->autorangeMin && !speed->autorangeMax);
    // Limits are kept in SI units whatever the display unit is: 250 km/h is stored as about 69.44
    // m/s, hence the factor 3.6.
    QVERIFY(qAbs(speed->warningHigh * 3.6 - 250.0) < 1e-9);
    QVERIFY(qAbs(speed->alarmHigh * 3.6 - 300.0) < 1e-9);
    QVERIFY(setupOf(theRunChannelSetupModel, "none")->hide);
    QCOMPARE(setupOf(theRunChannelSetupModel, "voltage_12")->alarmDelay, 1.0);
    QCOMPARE(setupOf(theRunChannelSetupModel, "dyno_onWheelsPower")->filter, 0.2);
    QCOMPARE(setupOf(theRunChannelSetupModel, "torqueController_3_output")->alarmDelay, 5.0);
    QCOMPARE(setupOf(theRunChannelSetupModel, "actuatorController_2_state")->labels.value(5),
             QStringLiteral("deactivation timeout"));
    ChannelSetup* power = setupOf(theVectorChannelSetupModel, "engine_correctedPower_P");
    QCOMPARE(power->groupId, 1u);
    QVERIFY(power->autorangeMin && power->autorangeMax); // from the older "autorange" attribute
    QVERIFY(setupOf(theVectorChannelSetupModel, "mainCompareGraph_power")->hide);
    QVERIFY(!setupOf(theVectorChannelSetupModel, "dyno_speed_v")->autorangeMax);
}

void TestChannelSetupModel::secondStartSavesTheSameFiles()
{
    const QString runPath = theSettings.settingsDir.filePath(QStringLiteral("runVariables.xml"));
    const QString analyzePath = theSettings.settingsDir.filePath(QStringLiteral("analyzeVariables.xml"));
    // The global models use the same two files. Their saves must be finished before the bytes are
    // taken as the reference.
    QVERIFY(waitForSave(theRunChannelSetupModel) && waitForSave(theVectorChannelSetupModel));
    const QByteArray run = bytesOf(runPath);
    const QByteArray analyze = bytesOf(analyzePath);

    RecordingAnswerer answerer;
    auto runModel = startedModel(ChannelSetupType_run, runPath);
    auto analyzeModel = startedModel(ChannelSetupType_analyze, analyzePath);
    // Loading alone schedules a save, so the bytes compared below have been written anew and are
    // not just the old files left untouched.
    QVERIFY(runModel->isSavePending() && analyzeModel->isSavePending());
    QVERIFY(waitForSave(*runModel) && waitForSave(*analyzeModel));
    // Equal bytes mean that order, number texts and attributes survive a load and a save;
    // otherwise the files would change with every start.
    QCOMPARE(bytesOf(runPath), run);
    QCOMPARE(bytesOf(analyzePath), analyze);
    QCOMPARE(runModel->rowCount(), 232);
    QCOMPARE(analyzeModel->rowCount(), 12);
    QVERIFY(answerer.shown.isEmpty());
}

void TestChannelSetupModel::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // The three rows fail in different ways: XML that breaks off, well-formed XML with a foreign
    // root element, and a file of no bytes at all.
    QTest::newRow("cut short") << QByteArray("<variables key=\"run\">\n <variable key=\"time\" ");
    QTest::newRow("not channel setups") << QByteArray("<desktop/>\n");
    QTest::newRow("empty") << QByteArray();
}

void TestChannelSetupModel::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    const QString path = dir.filePath(QStringLiteral("broken.xml"));
    writeFile(path, content);
    // A copy kept from an earlier damage stays as it is.
    const QString older = path + QStringLiteral(".bad-2020-01-01_00-00-00");
    writeFile(older, "an older bad copy");

    RecordingAnswerer answerer;
    auto model = startedModel(ChannelSetupType_run, path);
    // Two copies are expected, the older one first. The new copy must get its own name and hold
    // the damaged bytes unchanged.
    const QStringList kept = keptCopies(path);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.first(), older);
    QCOMPARE(bytesOf(older), QByteArray("an older bad copy"));
    QCOMPARE(bytesOf(kept.last()), content);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.at(0).title, QStringLiteral("Error"));
    // The single message has to name the copy, so that the user can find the damaged file.
    QVERIFY(answerer.shown.at(0).text.contains(kept.last()));
    QCOMPARE(model->rowCount(), 232); // the defaults
    QVERIFY(waitForSave(*model));
    QCOMPARE(bytesOf(path), bytesOf(kRunDefaults));
    // All data rows share this path. Copies left behind would make the next row count three
    // instead of two.
    QFile::remove(path);
    removeKeptCopies(path);
}

void TestChannelSetupModel::presets()
{
    RecordingAnswerer answerer;
    const QString path = dir.filePath(QStringLiteral("presets.xml"));
    auto model = startedModel(ChannelSetupType_run, path);
    QVERIFY(waitForSave(*model));
    // These pointers are used throughout the test, because an import changes existing setups in
    // place and does not replace the objects.
    ChannelSetup* engine = setupOf(*model, "engine_speed");
    ChannelSetup* untouched = setupOf(*model, "dyno_speed");
    const QString untouchedName = untouched->displayName;
    // Old labels, steps and a gate are planted here, so that the import below can be seen to
    // replace them rather than add to them.
    engine->labels = {{9, QStringLiteral("old")}};
    engine->colorSteps = {{ColorScaleStepType_absolute, 1.0, QColor(Qt::red)}};
    engine->alarmGate->setConstant(1.0, false);

    // A preset of the other model is refused when imported...
    const QString analyzePreset = dir.filePath(QStringLiteral("analyzePreset.xml"));
    writeFile(analyzePreset, "<variables key=\"analyze\">\n <variable key=\"engine_speed\" displayName=\"Other\"/>\n"
                             "</variables>\n");
    model->importPreset(analyzePreset);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.at(0).text, QStringLiteral("Invalid channel preset format"));
    QCOMPARE(engine->displayName, QStringLiteral("Engine speed"));
    // ...but read at start-up.
    auto lenient = startedModel(ChannelSetupType_run, analyzePreset);
    QCOMPARE(setupOf(*lenient, "engine_speed")->displayName, QStringLiteral("Other"));
    // The defaults do not fill up a file that could be read: one element gives one row.
    QCOMPARE(lenient->rowCount(), 1);

    // A preset rewrites what it names, labels, steps and gate included, and
    // adds what is new at the end.
    const QString preset = dir.filePath(QStringLiteral("runPreset.xml"));
    writeFile(preset, "<variables key=\"run\">\n"
                      " <variable key=\"engine_speed\" displayName=\"Motor\" unitType=\"29\" unit=\"\">\n"
                      "  <label value=\"1\" text=\"one\"/>\n"
                      "  <colorStep type=\"1\" value=\"0.5\" color=\"#00ff00\"/>\n"
                      " </variable>\n"
                      " <variable key=\"new_key\" displayName=\"New\"/>\n"
                      " <variable displayName=\"no key\"/>\n"
                      "</variables>\n");
    QSignalSpy rows(model.get(), &QAbstractItemModel::rowsInserted);
    // The answerer takes the place of the user in the file dialog: it accepts and hands back the
    // path in files.
    answerer.result = QDialog::Accepted;
    answerer.files = {preset};
    model->action_importPreset();
    QCOMPARE(engine->displayName, QStringLiteral("Motor"));
    QCOMPARE(engine->labels, (QMap<int, QString> {{1, QStringLiteral("one")}}));
    QCOMPARE(engine->colorSteps.size(), 1);
    QCOMPARE(engine->colorSteps.at(0).color, QColor(Qt::green));
    // The preset has no alarmGate element, and a missing gate means none, so the constant set
    // earlier is cleared.
    QCOMPARE(engine->alarmGate->getType(), ArgumentType_null);
    QCOMPARE(untouched->displayName, untouchedName);
    // The 232 defaults grow by new_key only. The element without a key is skipped, and
    // engine_speed already had its row.
    QCOMPARE(model->rowCount(), 233);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(model->data(model->index(232, 0)).toString(), QStringLiteral("new_key"));

    // The defaults come back on request; a file that is not there is reported.
    model->action_loadDefault();
    QCOMPARE(engine->displayName, QStringLiteral("Engine speed"));
    // Dialogs are counted from here, so that those shown by the earlier steps do not matter.
    const int shown = int(answerer.shown.size());
    model->importPreset(dir.filePath(QStringLiteral("absent.xml")));
    QCOMPARE(answerer.shown.size(), shown + 1);
    QCOMPARE(answerer.shown.last().text,
             QStringLiteral("Can't open file %1 for import.").arg(dir.filePath(QStringLiteral("absent.xml"))));

    // A file that is no XML at all is reported too, and changes nothing.
    const QString notXml = dir.filePath(QStringLiteral("notXml.xml"));
    writeFile(notXml, "<variables key=\"run\"><variable key=\"engine_speed\" displayName=\"Broken");
    model->importPreset(notXml);
    QCOMPARE(answerer.shown.size(), shown + 2);
    // For text that is not XML the message goes on with the line of the parse error, unlike the
    // bare message for a preset of the other model.
    QVERIFY(answerer.shown.last().text.startsWith(QStringLiteral("Invalid channel preset format\nLine ")));
    // The broken text names engine_speed too, so an unchanged name shows that nothing was applied
    // before the error was found.
    QCOMPARE(engine->displayName, QStringLiteral("Engine speed"));
}

void TestChannelSetupModel::exportCopiesTheSavedFile()
{
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    const QString path = dir.filePath(QStringLiteral("exporting.xml"));
    auto model = startedModel(ChannelSetupType_run, path);
    QVERIFY(waitForSave(*model));
    setupOf(*model, "time")->comment = QStringLiteral("changed just now");
    // Assigning a field does not tell the model anything. The signal is what schedules the save,
    // so each edit in these tests is followed by it.
    emit setupOf(*model, "time")->signal_setupChanged();

    const QString target = dir.filePath(QStringLiteral("channelsPreset.xml"));
    // The target exists beforehand, so the comparison below also shows that old content is
    // replaced and not appended to.
    writeFile(target, "old content");
    answerer.files = {target};
    model->action_exportPreset();
    QVERIFY(!model->isSavePending()); // saved for the export
    QVERIFY(bytesOf(path).contains("changed just now"));
    QCOMPARE(bytesOf(target), bytesOf(path));
    QCOMPARE(answerer.shown.last().title, QStringLiteral("Save channels preset"));

    // Exporting onto the model's own file copies nothing.
    answerer.files = {path};
    model->action_exportPreset();
    QVERIFY(bytesOf(path).contains("changed just now"));
}

void TestChannelSetupModel::groupsShareDecimalsUnitAndFilter()
{
    ChannelSetupModel model(ChannelSetupType_analyze);
    // One template is used for three keys, yet each key ends up with a setup of its own. The
    // template never becomes a row, and the model frees it as its parent.
    auto* templateSetup = new ChannelSetup(&model);
    templateSetup->quantity = Quantity::Power;
    templateSetup->unit = theUnits.getDefaultUnit(Quantity::Power);
    model.addSetupToGroup(1, QStringLiteral("a_P"), templateSetup);
    model.addSetupToGroup(1, QStringLiteral("b_P"), templateSetup);
    // Group 0 means no group, so this setup must not follow the changes made to the others.
    model.addSetupToGroup(0, QStringLiteral("c_P"), templateSetup);
    LogCapture log;
    model.addSetupToGroup(7, QStringLiteral("d_P"), templateSetup);
    // An unknown group is refused with a log entry and adds no row, hence three rows after four
    // calls.
    QCOMPARE(log.count(QStringLiteral("addSetupToGroup invalid group ID")), 1);
    QCOMPARE(model.rowCount(), 3);

    ChannelSetup* a = setupOf(model, "a_P");
    ChannelSetup* b = setupOf(model, "b_P");
    ChannelSetup* c = setupOf(model, "c_P");
    QCOMPARE(a->groupId, 1u);
    QSignalSpy bChanged(b, &ChannelSetup::signal_setupChanged);
    QSignalSpy cChanged(c, &ChannelSetup::signal_setupChanged);
    a->decimals = 3;
    a->unit = theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("kW"));
    a->filter = 0.5;
    // The members of a group are brought into line when the signal arrives, not when the fields
    // are assigned.
    emit a->signal_setupChanged();
    // One signal from b is exactly what its own listeners need. More would mean that the update
    // runs back and forth between the members.
    QCOMPARE(bChanged.size(), 1);
    QCOMPARE(b->decimals, 3);
    QCOMPARE(b->unit->name, QStringLiteral("kW"));
    QCOMPARE(b->filter, 0.5);
    // No signal and unchanged decimals: c belongs to no group.
    QCOMPARE(cChanged.size(), 0);
    QCOMPARE(c->decimals, 0);

    // Nothing is written before the model knows its file.
    QVERIFY(model.filePath().isEmpty());
    model.slot_saveToFile();
}

void TestChannelSetupModel::table()
{
    theChannelSetupDescriptor.init();
    ChannelSetupModel model(ChannelSetupType_run);
    // Rows follow the order in which setups are first asked for: hidden is row 0, temperature row
    // 1 and fixed row 2. The checks below use these numbers.
    ChannelSetup* hidden = setupOf(model, "hidden");
    hidden->hide = true;
    hidden->color = QColor(10, 10, 10);
    ChannelSetup* temperature =
        model.getSetup(QStringLiteral("temperature"), QStringLiteral("T"), Quantity::Temperature, nullptr);
    temperature->unit = theUnits.getUnitByQuantityAndName(Quantity::Temperature, QStringLiteral("°C"));
    temperature->decimals = 1;
    temperature->autorangeMin = false;
    temperature->autorangeMax = true;
    temperature->rangeMin = 273.15;
    temperature->minAutorangeSpan = 10.0;
    temperature->color = QColor(250, 250, 250);
    ChannelSetup* fixed = setupOf(model, "fixed");
    fixed->autorangeMin = fixed->autorangeMax = false;
    fixed->sampling = SamplingMode::SampleAndHold;

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 24);
    QCOMPARE(model.headerData(ChannelSetupPropId_alarmGate, Qt::Horizontal).toString(),
             QStringLiteral("Alarm/war. gate"));
    QCOMPARE(model.headerData(2, Qt::Vertical).toInt(), 2);
    QVERIFY(!(model.flags(model.index(0, 5)) & Qt::ItemIsEditable));
    // The cells are read-only. setData() reports success all the same but changes nothing, as the
    // empty display name shows.
    QVERIFY(model.setData(model.index(0, 5), QStringLiteral("ignored")));
    QCOMPARE(hidden->displayName, QString());

    // A cell without a background would come out of this as the colour of a default brush. Such
    // cells are therefore checked with isValid() on the variant.
    auto background = [&model](int row, int column) {
        return model.data(model.index(row, column), Qt::BackgroundRole).value<QBrush>().color();
    };
    const QColor grey(220, 220, 220);
    const QColor green(178, 223, 138);
    // Hidden: grey but for the colour cell.
    QCOMPARE(background(0, ChannelSetupPropId_comment), grey);
    QCOMPARE(background(0, ChannelSetupPropId_color), QColor(10, 10, 10));
    // The text of the colour cell contrasts with the colour itself: white on the dark 10, 10, 10
    // and black on the light 250, 250, 250.
    QCOMPARE(model.data(model.index(0, ChannelSetupPropId_color), Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::white));
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_color), Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::black));
    // Automatic upper end: its cell grey, its flag green; the span cell is grey
    // only when both ends are fixed.
    QCOMPARE(background(1, ChannelSetupPropId_rangeMax), grey);
    QVERIFY(!model.data(model.index(1, ChannelSetupPropId_rangeMin), Qt::BackgroundRole).isValid());
    QCOMPARE(background(1, ChannelSetupPropId_autorangeMax), green);
    QVERIFY(!model.data(model.index(1, ChannelSetupPropId_minAutorangeSpan), Qt::BackgroundRole).isValid());
    QCOMPARE(background(2, ChannelSetupPropId_minAutorangeSpan), grey);

    // Values in the display unit; a span has no offset.
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_rangeMin)).toString(), QStringLiteral("0.0 °C"));
    // A span is a difference, so 10 K is shown as 10 °C. Converting it like a temperature would
    // give -263.15.
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_minAutorangeSpan)).toString(), QStringLiteral("10.0 °C"));
    // The edit role hands out the stored SI value, so an editor receives 273.15 and not the
    // displayed 0.0.
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_rangeMin), Qt::EditRole).toDouble(), 273.15);
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_unitType)).toString(),
             theUnits.quantityNames.at(Quantity::Temperature));
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_sampling)).toString(), QStringLiteral("I"));
    QCOMPARE(model.data(model.index(2, ChannelSetupPropId_sampling)).toString(), QStringLiteral("SH"));
    QCOMPARE(model.data(model.index(1, ChannelSetupPropId_key), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
}

void TestChannelSetupModel::setupsForWorkerThreads()
{
    ChannelSetupModel model(ChannelSetupType_analyze);
    ChannelSetup* existing = setupOf(model, "existing_P");
    ChannelSetup* made = nullptr;
    ChannelSetup* again = nullptr;
    ChannelSetup* found = nullptr;
    // Starts as a non-null value, so that the null parent checked later must have been read from
    // the new setup.
    QObject* madeParent = this;
    QThread* madeThread = nullptr;
    QString privateCheck;
    VectorChannel* vector = nullptr;

    // The GUI thread waits for the worker, as the recalculation does: the
    // worker must not wait for the GUI thread.
    QThread* worker = QThread::create([&] {
        // A QObject cannot have a parent that lives in another thread. The new setup is therefore
        // left without one and moved to the model's thread, to be adopted there later.
        made = model.getSetup(QStringLiteral("fresh_P"), QStringLiteral("Fresh"), Quantity::Power, nullptr);
        madeParent = made->parent();
        madeThread = made->thread();
        // The second request comes before the GUI thread has adopted the setup, yet must find the
        // same object; otherwise two setups would share one key.
        again = model.getSetup(QStringLiteral("fresh_P"), QString(), Quantity::Power, nullptr);
        found = model.getSetup(QStringLiteral("existing_P"), QString(), static_cast<Quantity>(-1), nullptr);
        vector = new VectorChannel(100.0, QStringLiteral("vector_P"), QStringLiteral("V"), Quantity::Power, 10,
                                   nullptr);
        // A private copy belongs to the vector, in the vector's thread.
        VectorChannel slice(vector, 2, 3, QStringLiteral("slice"));
        // The finding is kept as text and checked after the worker has ended, because QVERIFY here
        // would return from the lambda only.
        if (slice.setup->parent() != &slice || slice.setup->thread() != QThread::currentThread())
            privateCheck = QStringLiteral("private setup not the slice's own child");
        // An object can be moved only from the thread it lives in, so the worker has to do this
        // before it ends.
        vector->moveToThread(model.thread());
    });
    worker->start();
    // wait() blocks without handling events. If getSetup() waited for the GUI thread, both would
    // stand still and this would fail after 10 s.
    QVERIFY(worker->wait(10000));
    delete worker;
    // The vector is deleted at the end of the test, in the thread it was moved to.
    std::unique_ptr<VectorChannel> owned(vector);

    QVERIFY(made);
    QCOMPARE(madeParent, nullptr);
    QCOMPARE(madeThread, model.thread());
    QCOMPARE(again, made);
    QCOMPARE(found, existing);
    QVERIFY2(privateCheck.isEmpty(), qPrintable(privateCheck));
    QCOMPARE(made->displayName, QStringLiteral("Fresh"));
    QCOMPARE(made->quantity, Quantity::Power);

    // The GUI thread adopts them with its next events.
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(made->parent(), &model);
    // Recorded channels take their setups from the analysis model.
    QTRY_COMPARE(vector->setup->parent(), &theVectorChannelSetupModel);
    // Adoption keeps the object, so pointers the worker has already stored remain valid.
    QCOMPARE(setupOf(model, "fresh_P"), made);
    QCOMPARE(vector->setup->key, QStringLiteral("vector_P"));
    QCOMPARE(vector->rawSamples().size(), 10);
}

void TestChannelSetupModel::editsAreSavedOnceAfterTheLast()
{
    const QString path = dir.filePath(QStringLiteral("debounce.xml"));
    auto model = startedModel(ChannelSetupType_run, path);
    QVERIFY(waitForSave(*model));
    // The timer is found as a child of the model. The test depends on that and on the first match
    // being the save timer.
    auto* saveTimer = model->findChild<QTimer*>();
    QVERIFY(saveTimer);
    ChannelSetup* setup = setupOf(*model, "engine_speed");

    // Every save of the timer is counted with the time since the edit before
    // it, taken on a clock started before that edit: a loaded machine can only
    // make that figure larger. A default timer may fire up to 5 % early.
    constexpr qint64 saveDelay = 500;
    // 95 % of 500 ms allows a save from 475 ms on.
    constexpr qint64 earliestSave = saveDelay * 95 / 100;
    QElapsedTimer sinceLastEdit;
    QList<qint64> saves;
    connect(saveTimer, &QTimer::timeout, model.get(), [&] { saves.append(sinceLastEdit.elapsed()); });

    // A burst of edits closer together than the delay: only a stalled machine
    // opens a gap long enough for a save inside it, and then the burst is
    // tried again rather than judged.
    bool burstKeptTogether = false;
    for (int attempt = 0; attempt < 5 && !burstKeptTogether; ++attempt) {
        // A save left over from an earlier attempt has to be over before the counting starts anew.
        QVERIFY(waitForSave(*model));
        // With the file gone, the check for the last edit can only succeed on a file written after
        // this point.
        QFile::remove(path);
        saves.clear();
        burstKeptTogether = true;
        for (int i = 0; i < 5 && burstKeptTogether; ++i) {
            if (i > 0 && !saves.isEmpty()) {
                // Saved between edits: only a gap of the whole delay excuses it.
                QVERIFY2(saves.first() >= earliestSave, qPrintable(QString::number(saves.first())));
                burstKeptTogether = false;
                break;
            }
            // Each edit writes its own number, so decimals="4" in the file identifies the fifth
            // and last one.
            setup->decimals = i;
            // The clock starts before the signal restarts the timer, so the time measured is never
            // shorter than the timer's own.
            sinceLastEdit.start();
            emit setup->signal_setupChanged();
            QVERIFY(model->isSavePending());
            // The edits come at about 0, 80, 160, 240 and 320 ms. A timer started only by the
            // first edit would fire at 500 ms, just 180 ms after the last one, and miss the limit
            // of 475.
            QTest::qWait(80);
        }
    }
    QVERIFY2(burstKeptTogether, "the machine never kept five edits within the save delay");

    // Saved once, not before the delay has passed since the last edit, with the last edit in it.
    QTRY_COMPARE_WITH_TIMEOUT(int(saves.size()), 1, 5000);
    QVERIFY2(saves.first() >= earliestSave, qPrintable(QString::number(saves.first())));
    QVERIFY(bytesOf(path).contains("decimals=\"4\""));
    QVERIFY(!model->isSavePending());
    // Another 1000 ms, twice the delay, gives a second save the time to show itself.
    QTest::qWait(int(saveDelay * 2));
    QCOMPARE(int(saves.size()), 1);
}

void TestChannelSetupModel::editJustBeforeQuitIsSaved()
{
    const QString path = dir.filePath(QStringLiteral("quit.xml"));
    auto model = startedModel(ChannelSetupType_run, path);
    QVERIFY(waitForSave(*model));
    ChannelSetup* setup = setupOf(*model, "engine_speed");
    setup->comment = QStringLiteral("edited before quitting");
    emit setup->signal_setupChanged();
    QVERIFY(model->isSavePending());

    // The program quits at once; the edit must not wait for the timer.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The quit is already queued, so the loop ends long before the 500 ms of the save timer are
    // over. The file can hold the edit only if quitting itself triggers the save.
    qApp->exec();
    QVERIFY(!model->isSavePending());
    QVERIFY(bytesOf(path).contains("edited before quitting"));
}

QTEST_MAIN(TestChannelSetupModel)
#include "tst_channel_setup_model.moc"
