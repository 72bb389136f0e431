// The calibration tools on a run the real program recorded in this process on
// the simulated dyno (scenario falling-mass-light-roller: 20 kg on 25 m of
// rope over the 0.5 m roller of 2.5 kg·m², then coasting on the roller's
// losses), on a dyno
// that was never calibrated (inertia setting 0): the falling-mass tool, opened
// by its settings button with the plant's loss model, gives the roller's
// inertia and loads it into the settings, and gives the same with a wrong
// inertia stored in the run; then, with the right inertia stored, the loss
// model fitted on the coast-down against the plant's loss.
#include "CalibrateInertiaFallingMass.h"
#include "DynoPhysics.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "InertiaExperimentRun.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "LossModelCalculator.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "Settings.h"
#include "UI.h"
#include "WizardButton.h"
#include "SpinBoxWithUnit.h"
#include "VectorChannel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kRadius = 0.25;
constexpr double kInertia = 2.5;
double plantLossPower(double v)
{
    const double w = v / kRadius;
    return (3.0 + 0.08 * w + 0.003 * w * w) * w;
}

double liveSpeed()
{
    const RunChannel* channel = theChannels.getChannel(ChannelId_rollerRotationalSpeed, 0);
    return channel ? channel->getValue() : std::nan("");
}

} // namespace

class TestWizardsRecorded : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fallingMassAndLossModel();

private:
    LogCapture* log = nullptr;
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestWizardsRecorded::initTestCase()
{
    log = new LogCapture;
    answerer = new RecordingAnswerer;
    // The mass drops 2 s into the run, once the filters have the standing
    // roller, instead of at the next of the scenario's cycles.
    MainWindowFixture::prepareProcess(QStringLiteral("scenarioAfterSync=2000"));
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
    theDynoSettings->getSetting(DynoSettingId_rollerDiameter, 0)->setValue(0.5);
    theDynoSettings->getSetting(DynoSettingId_inertia, 0)->setValue(0.0);
    theUI->runWidget->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
    // The test runs the loss-model calculator itself.
    theUI->settings->checkBox_calculateLossModelOnRunLoad->setChecked(false);
    // Runs are made for an active project.
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('RIG 1', 'Roller')")));
    const int projectId = insert.lastInsertId().toInt();
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(projectId));
}

void TestWizardsRecorded::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
    delete log;
}

void TestWizardsRecorded::fallingMassAndLossModel()
{
    // Start while the roller stands (the mass held), stop once the coast
    // after the drop has fallen well below a tenth of its peak: the loss
    // model's stage ends at that tenth, and the smoothing filters leave the
    // last second of a run open. The crawl to a stand after it adds nothing.
    QTRY_VERIFY_WITH_TIMEOUT(liveSpeed() < 0.05, 70000);
    RunWidget* run = theUI->runWidget;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    QTRY_VERIFY_WITH_TIMEOUT(run->pushButton_run_startStop->isEnabled(), 30000);
    run->pushButton_run_startStop->click();
    QVERIFY2(run->running, qPrintable(log->messages().mid(log->messages().size() - 15).join(QLatin1Char('\n'))));
    const QString path = run->logWriter->filePath;
    QTRY_VERIFY_WITH_TIMEOUT(liveSpeed() > 20, 30000);
    double livePeak = liveSpeed();
    const auto coastedDown = [&livePeak] {
        livePeak = std::max(livePeak, liveSpeed());
        return liveSpeed() < 0.04 * livePeak;
    };
    QTRY_VERIFY_WITH_TIMEOUT(coastedDown(), 70000);
    run->pushButton_run_startStop->click();
    QTRY_VERIFY(!run->running);

    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->calculateAll(false), 0);
    QCOMPARE(data->getRollerInertia(RollerId::Roller0), 0.0);

    // The drop: from a quarter of the peak speed to just before the peak,
    // away from the filters' transients at both ends.
    const QList<double>& w = data->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& time = data->getMainTimeVector()->rawSamples();
    int peak = 0;
    for (int i = 0; i < w.size(); ++i)
        if (std::isfinite(w.at(i)) && (!std::isfinite(w.at(peak)) || w.at(i) > w.at(peak)))
            peak = i;
    int first = peak;
    while (first > 0 && !(w.at(first - 1) <= 0.25 * w.at(peak)))
        --first;
    const int last = first + int(0.8 * (peak - first));
    QVERIFY2(last - first > 100, qPrintable(QStringLiteral("%1 %2 %3 of %4, peak %5").arg(first).arg(last).arg(peak).arg(w.size()).arg(w.value(peak))));
    const double dropStart = time.at(first);
    const double dropEnd = time.at(last);
    // The tool rightly offers nothing across records lost on the link; a
    // machine that held the link up during the drop leaves none to judge.
    int lostInTheDrop = 0;
    for (const TimeGap& gap : std::as_const(data->timeGaps))
        lostInTheDrop += gap.time > dropStart && gap.time - gap.seconds < dropEnd ? 1 : 0;
    if (lostInTheDrop > 0)
        QSKIP(qPrintable(QStringLiteral("the drop from %1 to %2 s lost records on the link at %3 places")
                             .arg(dropStart)
                             .arg(dropEnd)
                             .arg(lostInTheDrop)));

    // The plant's losses as a loss model: power over road speed.
    const double r = kRadius;
    const QList<double> plantModel = {0.0, 3.0 / r, 0.08 / (r * r), 0.003 / (r * r * r), 0.0};
    auto* setting = theDynoSettings->getSetting(DynoSettingId_inertia, 0)
                        ->getWidgetHelper<SpinBoxWithUnit>(SettingWidgetType_spinBoxWithUnit);
    QVERIFY(setting);
    // Opens the tool by its settings button on the run, selects the drop
    // and loads what it offers; the label's text when it offers nothing.
    // With `glitch` a sample index, that sample's acceleration reads 1e-4
    // rad/s² in the run the tool loaded (and recalculated) while it computes.
    const auto calibrate = [&](const QList<double>& model, QString* label, int glitch = -1) {
        answerer->files = {path};
        bool offered = false;
        answerer->respond = [&](QDialog* dialog) {
            auto* tool = qobject_cast<CalibrateInertiaFallingMass*>(dialog);
            if (!tool)
                return int(QDialog::Accepted); // the file dialog, or a report
            QList<double>* alpha =
                tool->run->getVectorChannel(ChannelId_rollerRotationalAcceleration, 0)->getRawData();
            const double measured = alpha->value(glitch);
            if (glitch >= 0 && glitch < alpha->size())
                (*alpha)[glitch] = 1e-4;
            tool->pullingMass->setValueSI(20.0);
            tool->lossModel = model;
            tool->slot_newSelection(dropStart, dropEnd);
            if (glitch >= 0 && glitch < alpha->size())
                (*alpha)[glitch] = measured;
            *label = tool->averageLabel->text();
            offered = tool->loadButton->isEnabled();
            if (offered)
                tool->loadButton->click();
            return tool->result();
        };
        theDynoSettings->wizardButtons.value(SettingWizardId_inertiaFallingMass).value(0)->click();
        answerer->respond = nullptr;
        return offered;
    };

    // Stored 0 (the dyno as delivered), then 1 kg·m² in the run: the same
    // inertia, loaded into the settings each time.
    for (double stored : {0.0, 1.0}) {
        data->updateRollerInertia(RollerId::Roller0, stored);
        QCOMPARE(data->getRollerInertia(RollerId::Roller0), stored);
        setting->setValueSI(0.0);
        QString label;
        QVERIFY2(calibrate(plantModel, &label), qPrintable(label));
        QVERIFY2(std::abs(setting->getValueSI() - kInertia) < 0.015 * kInertia,
                 qPrintable(QStringLiteral("stored %1: %2 (%3)").arg(stored).arg(setting->getValueSI()).arg(label)));
        QTRY_COMPARE(theDynoSettings->getSetting(DynoSettingId_inertia, 0)->value().toDouble(), setting->getValueSI());
    }
    // One sample of the drop whose acceleration reads nearly 0: as a ratio
    // it alone would be about 10⁵ kg·m² (1.76·10⁶ was once offered as
    // plausible); the fit leaves it out and finds the plant's inertia.
    {
        setting->setValueSI(0.0);
        QString label;
        QVERIFY2(calibrate(plantModel, &label, (first + last) / 2), qPrintable(label));
        QVERIFY2(std::abs(setting->getValueSI() - kInertia) < 0.02 * kInertia,
                 qPrintable(QStringLiteral("with a glitch: %1 (%2)").arg(setting->getValueSI()).arg(label)));
        QVERIFY2(label.contains(QStringLiteral("left out as outliers")) && !label.contains(QStringLiteral("(0 left")),
                 qPrintable(label));
        std::fprintf(stderr, "falling mass with a glitch: %s\n", qPrintable(label));
    }
    // Without a loss model nothing is offered, and the tool says why.
    {
        setting->setValueSI(1.5);
        QString label;
        QVERIFY(!calibrate({}, &label));
        QVERIFY2(label.contains(QStringLiteral("loss model")), qPrintable(label));
        QCOMPARE(setting->getValueSI(), 1.5);
    }

    // With the right inertia stored, the loss model of the coast-down. Nothing
    // but the mass drove the rollers, too weakly to tell the coast-down from
    // braking: the calculator asks, and the operator accepts it.
    data->updateRollerInertia(RollerId::Roller0, kInertia);
    QCOMPARE(data->calculateAll(false), 0);
    QString asked;
    answerer->respond = [&asked](QDialog* dialog) {
        if (auto* c = qobject_cast<LossModelCalculator*>(dialog))
            asked = c->errorLabel->text();
        return int(QDialog::Accepted);
    };
    LossModelCalculator calculator(nullptr, data, true);
    answerer->respond = nullptr;
    QVERIFY2(asked.contains(QStringLiteral("never drove the rollers")), qPrintable(asked));
    QCOMPARE(calculator.result(), int(QDialog::Accepted));
    const QList<double> model = InertiaExperimentRun::lossModelOf(data);
    QCOMPARE(model.size(), 5);
    // Stored in the run file, not only in the cached run.
    theOpenedRunsManager.closeRun(path);
    data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(InertiaExperimentRun::lossModelOf(data), model);
    QCOMPARE(data->calculateAll(false), 0);
    const QList<double>& v = data->getVectorChannel(ChannelId_dynoSpeed, 0)->rawSamples();
    for (int i = calculator.stageStart; i < calculator.stageEnd; i += 100) {
        const double fitted = DynoPhysics::lossPolynomial(model, v.at(i));
        QVERIFY2(std::abs(fitted - plantLossPower(v.at(i))) < 0.03 * plantLossPower(v.at(i)),
                 qPrintable(QStringLiteral("%1 m/s: %2 W against %3 W").arg(v.at(i)).arg(fitted).arg(
                     plantLossPower(v.at(i)))));
    }
    // The fitted model gives the inertia too.
    setting->setValueSI(0.0);
    QString label;
    QVERIFY2(calibrate(model, &label), qPrintable(label));
    QVERIFY2(std::abs(setting->getValueSI() - kInertia) < 0.015 * kInertia, qPrintable(QString::number(setting->getValueSI())));
}

QTEST_MAIN(TestWizardsRecorded)
#include "tst_wizards_recorded.moc"
