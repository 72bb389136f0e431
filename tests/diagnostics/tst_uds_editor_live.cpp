// The UDS channel editor in the whole program on the simulated dyno: a run
// is stopped while the editor is open on a channel, the way an operator
// stops one from the remote control or the automatic stop, and the run file
// keeps the channel list as it stood; the edit is accepted afterwards.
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
    void runStoppedWhileEditorOpen();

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

void TestUdsEditorLive::runStoppedWhileEditorOpen()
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

    bool stopped = false;
    answerer->respond = [&](QDialog* dialog) {
        auto* editor = qobject_cast<UDSChannelDialog*>(dialog);
        if (!editor)
            return answerer->result;
        // STOP while the editor is open: the stop reads the channel list for
        // the run file in this thread.
        run->pushButton_run_startStop->click();
        stopped = QTest::qWaitFor([run] { return !run->running; }, 60000);
        editor->nameLineEdit->setText(QStringLiteral("Road speed"));
        editor->buttonBox->button(QDialogButtonBox::Ok)->click();
        return editor->result();
    };
    QVERIFY(theUDSChannelModel.action_edit(row, false));
    answerer->respond = nullptr;
    QVERIFY(stopped);
    QCOMPARE(theUDSChannelModel.channel(row)->getChildName(), QStringLiteral("Road speed"));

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
