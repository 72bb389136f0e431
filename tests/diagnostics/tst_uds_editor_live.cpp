// The UDS channel editor in the whole program on the simulated dyno: asked
// for while a run records, it does not open (a channel renamed then would
// leave the run's records without their channel), the operator hears why,
// and the run file keeps the channel list as it stood.
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "UDSChannel.h"
#include "UDSChannelDialog.h"
#include "UDSChannelModel.h"
#include "UI.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

class TestUdsEditorLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void editorRefusedDuringARun();

private:
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestUdsEditorLive::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
}

void TestUdsEditorLive::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

void TestUdsEditorLive::editorRefusedDuringARun()
{
    QSqlQuery insert(theProjectListModel->database());
    insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')"));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(
        theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));

    auto* speed = new UDSChannel;
    speed->setChildName(QStringLiteral("Speed"));
    speed->udsSetup.command = "010D";
    speed->udsSetup.equation = QStringLiteral("A");
    speed->updateAndCheckEquation(false);
    theUDSChannelModel.addChannels({speed});
    const int row = theUDSChannelModel.rowCount() - 1;

    RunWidget* run = theUI->runWidget;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    run->pushButton_run_startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(run->running, 20000);
    QTest::qWait(300);

    // The editor does not open while the run records: the operator is told
    // why, and the channel stays as the run knows it.
    answerer->shown.clear();
    QVERIFY(theUDSChannelModel.action_edit(row, false));
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY2(answerer->shown.first().text.contains(QStringLiteral("while a run is running")),
             qPrintable(answerer->shown.first().text));
    run->pushButton_run_startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run->running, 60000);
    QCOMPARE(theUDSChannelModel.channel(row)->getChildName(), QStringLiteral("Speed"));

    // The run file holds the list as it stood when the run stopped.
    RunData recorded(run->runThread->lastRunFilePath(), true);
    QCOMPARE(recorded.openFile(), 0);
    QCOMPARE(recorded.loadAll(), 0);
    const QString setup = recorded.modelSetupTexts.value(QStringLiteral("udsChannelSetup"));
    QVERIFY2(setup.contains(QStringLiteral("name=\"Speed\"")), qPrintable(setup));
    QVERIFY(!setup.contains(QStringLiteral("Road speed")));
}

QTEST_MAIN(TestUdsEditorLive)
#include "tst_uds_editor_live.moc"
