// The inertia calibration tool on a double-ramp run the real program recorded
// in this process on the simulated dyno (scenario double-ramp: a car at full
// throttle on one roller, 67.56 kg·m² at the roller in all, of which the
// installed roller setting knows 60; the controller is a two-roller board).
// The inertia calibration test drives the engine up and down; sweeping the
// roller inertia in the tool, the acceleration and deceleration ramps' power
// agree best at the plant's inertia. Save reaches only the board's rollers;
// Cancel after several Apply gives the run its values back.
#include "BrakeController.h"
#include "BrakeControllerMode.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "HwInfo.h"
#include "InertiaCalibrationTest.h"
#include "InertiaCalibrationTool.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OpenedRunsManager.h"
#include "ProjectListFieldId.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "Settings.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "SpinBoxWithUnit.h"
#include "UI.h"
#include "McuThread.h"
#include "VectorChannel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// Roller 60 kg·m² and 12 kg·m² at the wheels seen through 0.25 m / 0.315 m.
constexpr double kRollerRadius = 0.25;
constexpr double kWheelRadius = 0.315;
const double kPlantInertia = 60.0 + 12.0 * (kRollerRadius / kWheelRadius) * (kRollerRadius / kWheelRadius);
constexpr double kEngineRatio = 2.54;
constexpr double kBottom = 2200.0 * M_PI / 30.0; // engine, rad/s
constexpr double kTop = 3000.0 * M_PI / 30.0;
constexpr double kRate = 20.0;                   // engine, rad/s²

SimulatedVehiclePlant* plant()
{
    auto* controller = theMCUThread ? dynamic_cast<SimulatedDynoController*>(theMCUThread->transport()) : nullptr;
    return controller ? dynamic_cast<SimulatedVehiclePlant*>(controller->currentPlant()) : nullptr;
}

// A roller's inertia in the live dyno settings; -1 where the board has no
// such roller (the registry then holds no setting for it).
double inertiaSetting(int roller)
{
    const DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_inertia, roller);
    return setting ? setting->value().toDouble() : -1.0;
}

// How far the power of the acceleration ramp is from that of the deceleration
// ramp at the same roller speed: the speed span of the steady ramps (away
// from the tapered ends) in bins, the mean power of each ramp per bin, and the
// root mean square of the differences over the bins both ramps reach.
// Samples within the ramps' speeds whose recalculated power is known (it is
// not across records lost on the link, nor while the filters settle after).
int knownInTheBand(const RunData* run)
{
    const QList<double>& w = run->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& p = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples();
    const double low = (kBottom + 0.15 * (kTop - kBottom)) / kEngineRatio;
    const double high = (kBottom + 0.85 * (kTop - kBottom)) / kEngineRatio;
    int known = 0;
    for (qsizetype i = 0; i < std::min(w.size(), p.size()); ++i)
        known += w.at(i) >= low && w.at(i) < high && std::isfinite(p.at(i)) ? 1 : 0;
    return known;
}

double rampMismatch(const RunData* run, int* bins)
{
    const QList<double>& w = run->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& a = run->getVectorChannel(ChannelId_rollerRotationalAcceleration, 0)->rawSamples();
    const QList<double>& p = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples();
    const double low = (kBottom + 0.15 * (kTop - kBottom)) / kEngineRatio;
    const double high = (kBottom + 0.85 * (kTop - kBottom)) / kEngineRatio;
    const double steady = 0.7 * kRate / kEngineRatio;
    constexpr int kBins = 12;
    double sum[2][kBins] = {};
    int count[2][kBins] = {};
    const qsizetype n = std::min({w.size(), a.size(), p.size()});
    for (qsizetype i = 0; i < n; ++i) {
        if (!(w.at(i) >= low && w.at(i) < high) || !std::isfinite(p.at(i)))
            continue;
        const int ramp = a.at(i) > steady ? 0 : a.at(i) < -steady ? 1 : -1;
        if (ramp < 0)
            continue;
        const int bin = std::min(kBins - 1, int((w.at(i) - low) / (high - low) * kBins));
        sum[ramp][bin] += p.at(i);
        ++count[ramp][bin];
    }
    double squares = 0.0;
    *bins = 0;
    for (int b = 0; b < kBins; ++b) {
        if (count[0][b] < 5 || count[1][b] < 5)
            continue;
        const double d = sum[0][b] / count[0][b] - sum[1][b] / count[1][b];
        squares += d * d;
        ++*bins;
    }
    return *bins ? std::sqrt(squares / *bins) : std::nan("");
}

} // namespace

class TestWizardsDoubleRamp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void inertiaWhereTheRampsAgree();

private:
    LogCapture* log = nullptr;
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestWizardsDoubleRamp::initTestCase()
{
    log = new LogCapture;
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess(QStringLiteral("deviceCode=0"));
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
    theUI->runWidget->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
    theUI->settings->checkBox_calculateLossModelOnRunLoad->setChecked(false);
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('RIG 3', 'Ramps')")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
}

void TestWizardsDoubleRamp::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
    delete log;
}

void TestWizardsDoubleRamp::inertiaWhereTheRampsAgree()
{
    QVERIFY(plant());
    QCOMPARE(theHwInfo.rollers, 2);
    QTRY_COMPARE_WITH_TIMEOUT(theDynoSettings->getSetting(DynoSettingId_inertia, 0)->value().toDouble(), 60.0, 20000);
    const double otherRollers[2] = {inertiaSetting(2), inertiaSetting(3)};

    // The car speeds up at full throttle: the absorber, free to act outside
    // runs, holds the engine at the bottom speed first.
    RunWidget* run = theUI->runWidget;
    BrakeController* brake = run->brakeController;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    theUI->settings->checkBox_settings_absorberControlOnlyDuringRun->setChecked(false);
    brake->spinBox_minEngineSpeed->setValueSI(0.0);
    brake->spinBox_engineSpeedTarget->setValueSI(kBottom);
    brake->setChannel(BrakeControllerChannel_engineSpeed);
    brake->setMode(BrakeControllerMode_speed);
    const RunChannel* engine = theChannels.getChannel(ChannelId_engineSpeed, 0);
    QTRY_VERIFY2_WITH_TIMEOUT(std::abs(engine->getValue() - kBottom) < 0.05 * kBottom,
                              qPrintable(QStringLiteral("engine %1 rad/s, roller %2 rad/s, absorber %3 N·m")
                                             .arg(engine->getValue()).arg(plant()->rollerSpeed(0))
                                             .arg(plant()->absorberTorque(0))),
                              40000);

    // The double ramp between 2200 and 3000 rpm, at 20 rad/s² of the engine,
    // recorded from the bottom over one ramp up and one down, to the next
    // turn at the bottom: the test's own turns, whatever the machine's pace.
    run->comboBox_advancedTest->setCurrentIndex(AdvancedTestType_inertiaCalibration);
    QPointer<InertiaCalibrationTest> test = qobject_cast<InertiaCalibrationTest*>(run->advancedTest);
    QVERIFY(test);
    test->spinBox_bottomSpeed->setValueSI(kBottom);
    test->spinBox_topSpeed->setValueSI(kTop);
    test->spinBox_accelerationRate->setValueSI(kRate);
    QVERIFY(test->isAccelerating());
    int turns = 0;
    bool accelerating = true;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (test && test->isAccelerating() != accelerating) {
            accelerating = !accelerating;
            ++turns;
        }
    });
    watch.start();
    QTRY_VERIFY_WITH_TIMEOUT(run->pushButton_run_startStop->isEnabled(), 30000);
    run->pushButton_run_startStop->click();
    QVERIFY2(run->running, qPrintable(log->messages().mid(log->messages().size() - 15).join(QLatin1Char('\n'))));
    const QString path = run->logWriter->filePath;
    auto state = [&] {
        return QStringLiteral("turns %1, engine %2 rad/s, roller %3 rad/s, absorber %4 N·m, t %5 s")
            .arg(turns).arg(engine->getValue()).arg(plant()->rollerSpeed(0))
            .arg(plant()->absorberTorque(0)).arg(plant()->elapsedSeconds());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(turns >= 2, qPrintable(state()), 60000);
    QTest::qWait(300);
    run->pushButton_run_startStop->click();
    QTRY_VERIFY(!run->running);
    watch.stop();
    test->close();
    QTRY_VERIFY(!test);

    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->calculateAll(false), 0);
    QCOMPARE(data->getRollerInertia(RollerId::Roller0), 60.0);
    int bins = 0;
    const double atInstalled = rampMismatch(data, &bins);
    // A machine that held the link up again and again loses the roller's
    // records all through the ramps, and the power is unknown there: not
    // judged then, and said why. A run with its power known still fails.
    constexpr int minBins = 6;
    constexpr int enoughKnown = 2 * minBins * 5;
    const int known = knownInTheBand(data);
    if (bins < minBins && known < enoughKnown && !data->timeGaps.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 speed bins reached by both ramps: the power is known at %2 samples "
                                        "of the ramps' speeds, the roller's records lost at %3 places")
                             .arg(bins)
                             .arg(known)
                             .arg(data->timeGaps.size())));
    QVERIFY2(bins >= minBins, qPrintable(QStringLiteral("%1 speed bins reached by both ramps").arg(bins)));

    // The sweep, each value applied by the tool and recalculated by the run.
    auto* tool = new InertiaCalibrationTool(data, nullptr);
    QPointer<InertiaCalibrationTool> guard(tool);
    QDialogButtonBox* box = tool->findChild<QDialogButtonBox*>();
    QSignalSpy recalculated(data, &RunData::signal_vectorsChanged);
    double best = 0.0;
    double bestMismatch = std::numeric_limits<double>::infinity();
    QString sweep;
    for (double j = 58.0; j <= 78.0; j += 2.0) {
        const qsizetype before = recalculated.size();
        tool->rollerInertia[0]->setValueSI(j);
        box->button(QDialogButtonBox::Apply)->click();
        QTRY_VERIFY_WITH_TIMEOUT(recalculated.size() > before, 20000);
        QCOMPARE(data->getRollerInertia(RollerId::Roller0), j);
        const double mismatch = rampMismatch(data, &bins);
        sweep += QStringLiteral(" %1:%2").arg(j).arg(mismatch, 0, 'f', 0);
        if (mismatch < bestMismatch) {
            bestMismatch = mismatch;
            best = j;
        }
    }
    std::fprintf(stderr, "double ramp: best %.1f kg*m2 against %.2f; W by kg*m2:%s\n", best, kPlantInertia,
                 qPrintable(sweep));
    QVERIFY2(std::abs(best - kPlantInertia) < 0.03 * kPlantInertia,
             qPrintable(QStringLiteral("best %1 kg·m² against %2 (W by kg·m²:%3)").arg(best).arg(kPlantInertia).arg(sweep)));
    QVERIFY2(bestMismatch < 0.5 * atInstalled, qPrintable(sweep));

    // Save: the board's two rollers take editors 1 and 2, the others keep theirs.
    tool->rollerInertia[0]->setValueSI(best);
    tool->rollerInertia[1]->setValueSI(11.0);
    tool->rollerInertia[2]->setValueSI(12.0);
    tool->rollerInertia[3]->setValueSI(13.0);
    tool->engineInertia->setValueSI(0.25);
    for (QPushButton* b : tool->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Save to dyno settings"))
            b->click();
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_inertia, 0)->value().toDouble(), best);
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_inertia, 1)->value().toDouble(), 11.0);
    QCOMPARE(inertiaSetting(2), otherRollers[0]);
    QCOMPARE(inertiaSetting(3), otherRollers[1]);
    QCOMPARE(data->getRollerInertia(RollerId::Roller1), 11.0);
    QCOMPARE(data->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.25);

    // Cancel after all those Apply: the run is as recorded again, in its file too.
    box->button(QDialogButtonBox::Cancel)->click();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(data->getRollerInertia(RollerId::Roller0), 60.0);
    QCOMPARE(data->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.0);
    theOpenedRunsManager.closeRun(path);
    data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->getRollerInertia(RollerId::Roller0), 60.0);
    QCOMPARE(data->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.0);
    // The dyno settings keep what was saved.
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_inertia, 0)->value().toDouble(), best);
}

QTEST_MAIN(TestWizardsDoubleRamp)
#include "tst_wizards_double_ramp.moc"
