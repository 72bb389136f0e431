// The folder of the loaded runs starts failing its reads (EIO, a USB stick
// going bad) and the operator changes the correction standard: the whole
// program in this process on the simulated dyno, with a preloaded shim that
// fails the reads of that folder. Every loaded run keeps its curves, the
// operator gets one box naming every run, and once the folder reads again the
// next change calculates them all from the files, opened anew.
#include "AnalyzeWidget.h"
#include "LoadedRunListModel.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OpenedRunsManager.h"
#include "PowerCorrectionSetup.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunWidget.h"
#include "Settings.h"
#include "UI.h"
#include "LogWriter.h"
#include "VectorChannel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <dlfcn.h>

class TestUnreadableFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loadedRunsKeepTheirCurves();

private:
    QString record(int ms);

    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    void (*failReadsOf)(const char*) = nullptr;
};

void TestUnreadableFolder::initTestCase()
{
    failReadsOf = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "zembo_fail_reads_of"));
    QVERIFY2(failReadsOf, "the read-failure shim is not preloaded");
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName, mass) "
                                       "values ('KR 4711', 'Focus ST', 1300)")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(
        theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    theUI->runWidget->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
}

void TestUnreadableFolder::cleanupTestCase()
{
    if (failReadsOf)
        failReadsOf(nullptr);
    if (window) {
        theUI->analyzeWidget->loadedRunListModel->removeAllRuns();
        theOpenedRunsManager.closeAllRuns();
        MainWindowFixture::destroyWindow(window);
    }
    delete answerer;
}

QString TestUnreadableFolder::record(int ms)
{
    RunWidget* run = theUI->runWidget;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    run->pushButton_run_startStop->click();
    if (!run->running)
        return QString();
    const QString file = run->logWriter->filePath;
    // At least this long, and with an ambient record, without which a run
    // is not analysed.
    QTest::qWait(ms);
    if (!MainWindowFixture::ambientRecorded(window))
        return QString();
    run->pushButton_run_startStop->click();
    if (!QTest::qWaitFor([run] { return run->pushButton_run_startStop->isEnabled(); }, 20000))
        return QString();
    // The project's statistics follow a stored run and are written into
    // every run file of the project: on a slow machine after the folder
    // failed, where their failure is rightly told, in a box of their own.
    if (!QTest::qWaitFor(
            [] {
                return !theProjectListModel->statsUpdateTimer->isActive()
                       && theProjectListModel->pendingStatsProjectIds.isEmpty();
            },
            20000))
        return QString();
    return run->running ? QString() : file;
}

namespace {
QList<double> wheelPower(const RunData* run)
{
    const VectorChannel* vector = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
    return vector ? vector->rawSamples() : QList<double>();
}
} // namespace

void TestUnreadableFolder::loadedRunsKeepTheirCurves()
{
    const QStringList files = {record(2500), record(2500)};
    QVERIFY(!files.at(0).isEmpty() && !files.at(1).isEmpty());
    LoadedRunListModel* loaded = theUI->analyzeWidget->loadedRunListModel;
    QList<RunData*> runs;
    QList<QList<double>> before;
    for (const QString& file : files) {
        RunData* run = loaded->newRunFromFile(file, false);
        QVERIFY2(run, answerer->shown.isEmpty() ? "" : qPrintable(answerer->shown.last().text));
        runs.append(run);
        before.append(wheelPower(run));
        QVERIFY(before.last().size() > 500);
    }
    // Loaded, they hold their vectors and not their records.
    QCOMPARE(runs.at(0)->frames.heldBytes(), quint64(0));

    QComboBox* standard = theUI->settings->powerCorrectionSetup->comboBox_settings_powerCorrection;
    QVERIFY(standard->count() > 5);
    const int first = standard->currentIndex();
    const QByteArray folder = QFileInfo(files.at(0)).absolutePath().toUtf8() + '/';
    answerer->shown.clear();
    failReadsOf(folder.constData());
    standard->setCurrentIndex(first == 5 ? 4 : 5);
    // One box for both runs, once the recalculations have all failed; the
    // run figures that could then not be written into the files are told in
    // one box after it. Both waited for, then counted: no box comes twice.
    const auto boxesWith = [this](const QString& part) {
        QStringList texts;
        for (const auto& box : std::as_const(answerer->shown)) {
            if (box.text.contains(part))
                texts.append(box.text);
        }
        return texts;
    };
    const QString notRead = QStringLiteral("The run file could not be read again: ");
    const QString notWritten = QStringLiteral("The run's figures could not be written into its file");
    QTRY_VERIFY_WITH_TIMEOUT(!boxesWith(notRead).isEmpty() && !boxesWith(notWritten).isEmpty(), 20000);
    QCOMPARE(boxesWith(notRead).size(), 1);
    QCOMPARE(boxesWith(notWritten).size(), 1);
    QCOMPARE(answerer->shown.size(), 2);
    const QString text = boxesWith(notRead).first();
    const QString written = boxesWith(notWritten).first();
    for (const QString& file : files) {
        QVERIFY2(text.contains(notRead + file), qPrintable(text));
        QVERIFY2(written.contains(file), qPrintable(written));
    }
    for (int i = 0; i < runs.size(); ++i) {
        QVERIFY(runs.at(i)->calculated);
        QCOMPARE(wheelPower(runs.at(i)), before.at(i));
        // The failed handle is let go: the file is opened anew at its next use.
        QVERIFY(!runs.at(i)->runFile->isOpen());
    }
    // The menu no longer offers the tools that need the records.
    QVERIFY(!runs.at(0)->fileReadable());
    // Any use while the folder fails (a value written into the file, on a
    // slow machine the project's statistics) finds it unreadable, not
    // another run's.
    for (RunData* run : std::as_const(runs)) {
        QVERIFY(!run->file()->isOpen());
        QVERIFY(!run->file()->handleDropped());
    }

    // The folder reads again: the next change calculates both from their files.
    // A run whose calculation is still going serves the change later, from a
    // timer (on a busy machine after any fixed wait); each calculation runs
    // in this thread and opens its file, so both files open means both have
    // been calculated.
    failReadsOf(nullptr);
    answerer->shown.clear();
    // The runs kept the standard they had and the selector was put back to
    // it: the next change is the one that failed.
    QCOMPARE(standard->currentIndex(), first);
    standard->setCurrentIndex(first == 5 ? 4 : 5);
    QTRY_VERIFY_WITH_TIMEOUT(!answerer->shown.isEmpty()
                                 || (runs.at(0)->runFile->isOpen() && runs.at(1)->runFile->isOpen()),
                             60000);
    QVERIFY2(answerer->shown.isEmpty(), answerer->shown.isEmpty() ? "" : qPrintable(answerer->shown.first().text));
    for (int i = 0; i < runs.size(); ++i) {
        QVERIFY(runs.at(i)->calculated);
        QVERIFY(runs.at(i)->runFile->isOpen());
        QCOMPARE(wheelPower(runs.at(i)).size(), before.at(i).size());
    }
    QCOMPARE(loaded->rowCount(), 2);
}

QTEST_MAIN(TestUnreadableFolder)
#include "tst_unreadable_folder.moc"
