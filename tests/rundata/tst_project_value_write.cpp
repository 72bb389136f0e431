// A project value edited into a run file: it is told done only when the file
// holds it. The file that refuses the write (made immutable, as a backup tool
// may) and a run opened read-only must not be reported as written, neither at
// the first edit nor when the same edit is made again; Python's h5py says what
// the file holds.
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "ProjectsTestSupport.h"
#include "RunData.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ProjectsTest;

class TestProjectValueWrite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void valueTheFileRefusesIsNotTaken();
    void readOnlyRunTakesNoValue();

private:
    // The description as the run file holds it, read by h5py.
    QString storedDescription(const QString& file) const;

    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    int databaseNumber = 0;
};

void TestProjectValueWrite::initTestCase()
{
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
}

void TestProjectValueWrite::init()
{
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("p%1.db").arg(++databaseNumber)));
}

void TestProjectValueWrite::cleanup()
{
    theOpenedRunsManager.closeAllRuns();
    database.reset();
}

QString TestProjectValueWrite::storedDescription(const QString& file) const
{
    const QString key = theProjectListModel->descriptor(ProjectListFields::description)->databaseKey;
    return python(QStringLiteral("import os, sys\n"
                                 "os.environ['HDF5_USE_FILE_LOCKING'] = 'FALSE'\n"
                                 "import h5py\n"
                                 "with h5py.File(sys.argv[1], 'r') as f:\n"
                                 "    print(bytes(f['projectInfo'][sys.argv[2]][()].flatten()).decode())\n"),
                  {file, key});
}

void TestProjectValueWrite::valueTheFileRefusesIsNotTaken()
{
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    RunData* opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->loadProjectInfo(), 0);
    const QString before = QStringLiteral("before the edit");
    const QString after = QStringLiteral("after the edit");
    QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, before, false), 0);
    QCOMPARE(storedDescription(file), before);

    QString output;
    if (ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}, &output) != 0)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + output));
    const auto makeWritable = [&file] {
        QString ignored;
        return ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}, &ignored) == 0;
    };
    auto writableAtTheEnd = qScopeGuard([&makeWritable] { makeWritable(); });
    // Made again, the edit finds the file as refusing as the first time.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY2(opened->updateProjectInfoValue(ProjectListFields::description, after, false) != 0,
                 qPrintable(QStringLiteral("edit %1 told done").arg(attempt)));
    }
    QCOMPARE(opened->getProjectInfoValue(ProjectListFields::description, QVariant()).toString(), before);
    QCOMPARE(storedDescription(file), before);

    // Writable again, the same edit is written and told done.
    QVERIFY(makeWritable());
    theOpenedRunsManager.closeAllRuns();
    opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->loadProjectInfo(), 0);
    QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, after, false), 0);
    QCOMPARE(opened->getProjectInfoValue(ProjectListFields::description, QVariant()).toString(), after);
    QCOMPARE(storedDescription(file), after);
}

void TestProjectValueWrite::readOnlyRunTakesNoValue()
{
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    const QString stored = QStringLiteral("as stored");
    {
        RunData* opened = theOpenedRunsManager.getRunData(file);
        QVERIFY(opened);
        QCOMPARE(opened->loadProjectInfo(), 0);
        QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, stored, false), 0);
        theOpenedRunsManager.closeAllRuns();
    }
    RunData looked(file, true);
    QCOMPARE(looked.openFile(), 0);
    QCOMPARE(looked.loadProjectInfo(), 0);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY2(looked.updateProjectInfoValue(ProjectListFields::description, QStringLiteral("not written"), false)
                     != 0,
                 qPrintable(QStringLiteral("edit %1 of a read-only run told done").arg(attempt)));
    }
    QCOMPARE(storedDescription(file), stored);
}

QTEST_MAIN(TestProjectValueWrite)
#include "tst_project_value_write.moc"
