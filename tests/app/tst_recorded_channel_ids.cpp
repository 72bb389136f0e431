// The ids under which a run file stores the samples of live channels, in a
// program that has made more than 65,536 channels since it started: the
// misc-channel descriptor and the records agree (h5py reads them), no two
// channels share an id, and the loaded run finds every misc channel.
#include "ChannelSetup.h"
#include "Channels.h"
#include "InputChannelsModel.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunFile.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunWidget.h"
#include "UI.h"
#include "VectorChannel.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

class TestRecordedChannelIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void idsAboveSixteenBits();
    void cleanupTestCase();

private:
    LogCapture* log = nullptr;
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestRecordedChannelIds::initTestCase()
{
    log = new LogCapture;
    answerer = new RecordingAnswerer;
    // As if the program had made (and dropped) almost 65,536 channels before
    // the registry's: those cross 16 bits.
    g_runChannelLastUniqueId = 0xFFFF - 2;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
}

void TestRecordedChannelIds::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
    delete log;
}

void TestRecordedChannelIds::idsAboveSixteenBits()
{
    RunChannel* runActive = theChannels.getChannel(ChannelId_runActive, 0);
    RunChannel* gearTarget = theChannels.getChannel(ChannelId_gearTarget, 0);
    RunChannel* brakeMode = theChannels.getChannel(ChannelId_brakeControlMode, 0);
    QVERIFY(runActive && gearTarget && brakeMode);
    QVERIFY(runActive->uniqueId > 0xFFFF && gearTarget->uniqueId > 0xFFFF && brakeMode->uniqueId > 0xFFFF);

    // Another 65,536 channels later, an operator input channel is made whose
    // unique id has the low 16 bits of a recorded misc channel.
    g_runChannelLastUniqueId = runActive->uniqueId + 0xFFFF;
    theInputChannelsModel.loadFromString(
        QStringLiteral("<inputChannels><inputChannel name=\"Gear\"/></inputChannels>"), false);
    QCOMPARE(theInputChannelsModel.rowCount(), 1);

    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    RunWidget* run = theUI->runWidget;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    run->pushButton_run_startStop->click();
    QVERIFY2(run->running, qPrintable(answerer->shown.isEmpty() ? QString() : answerer->shown.constLast().text));
    const QString path = run->logWriter->filePath;
    QTest::qWait(1500);
    run->pushButton_run_startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run->running, 30000);

    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(ZEMBO_TEST_SOURCE_DIR "/check_recorded_channel_ids.py"), path,
                 runActive->setup->key, gearTarget->setup->key, brakeMode->setup->key});
    QVERIFY(check.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()).trimmed(),
             QStringLiteral("ok"));

    // The loaded run finds the misc channels under their ids (one that was
    // NaN throughout, as the gear target, gets no vector).
    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->calculateAll(LossModelFit::never), 0);
    QVERIFY(data->getVectorChannel(ChannelId_runActive, 0));
    QVERIFY(data->getVectorChannel(ChannelId_brakeControlMode, 0));

    // Earlier versions named each misc channel by its whole unique id in the
    // descriptor (above 65,535 here) while its records carry the low 16 bits:
    // such a file still finds its channels.
    QString older;
    for (const QString& line : data->miscChannelsText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char(','), 1);
        const RunChannel* live = theChannels.getChannelByKey(key);
        QVERIFY(live);
        older += QString::number(live->uniqueId) + QLatin1Char(',') + key + QLatin1Char('\n');
    }
    QVERIFY(older.contains(QString::number(brakeMode->uniqueId) + QLatin1Char(',')));
    data->file()->writeXMLSetup(QStringLiteral("miscChannelsDescriptor"), older);
    theOpenedRunsManager.closeRun(path);
    data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->miscChannelsText, older);
    QCOMPARE(data->calculateAll(LossModelFit::never), 0);
    QVERIFY(data->getVectorChannel(ChannelId_runActive, 0));
    QVERIFY(data->getVectorChannel(ChannelId_brakeControlMode, 0));
}

QTEST_MAIN(TestRecordedChannelIds)
#include "tst_recorded_channel_ids.moc"
