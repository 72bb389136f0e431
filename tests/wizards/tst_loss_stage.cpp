// The loss-model calculator on runs the real program recorded on the
// simulated dyno (the analysis fixture runs): 30 s of the pull-and-coast
// scenario hold a whole pull and its coast-down, whatever the phase the run
// started in, and the coast-down must be found and fitted without asking.
#include "DynoSettingId.h"
#include "DynoPhysics.h"
#include "LossModelCalculator.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The scenario's roller loss torque 2 + 0.02·ω + 0.0004·ω² N·m (0.25 m
// radius) as power against road speed, plus the engine's drag through the
// gear (the clutch stays in while it coasts): the fit must lie between the
// roller alone and far above it.
double rollerLossPower(double v)
{
    const double w = v / 0.25;
    return (2.0 + 0.02 * w + 0.0004 * w * w) * w;
}

} // namespace

class TestLossStage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void coastDownFoundAndFitted_data();
    void coastDownFoundAndFitted();
    void dismissedWithoutAModel();
    void noCoastDownLoadsWithoutAsking();
    void askedOncePerRun();

private:
    QTemporaryDir dir;
    RunDataTest::Options options;
    RecordingAnswerer* answerer = nullptr;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
};

void TestLossStage::initTestCase()
{
    const QDir fixtures(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS"));
    QVERIFY2(fixtures.exists(QStringLiteral("pull-1.h5")), "fixture runs missing (fixture_runs_* tests)");
    RunFileTest::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    answerer = new RecordingAnswerer;
    for (const char* name : {"pull-1.h5", "pull-2.h5"})
        QVERIFY(QFile::copy(fixtures.filePath(QLatin1String(name)), dir.filePath(QLatin1String(name))));
    QVERIFY(QFile::copy(fixtures.filePath(QStringLiteral("pull-1.h5")), dir.filePath(QStringLiteral("dismiss.h5"))));
}

void TestLossStage::cleanupTestCase()
{
    RunAnalysisOptions::install(nullptr);
    delete answerer;
}

void TestLossStage::coastDownFoundAndFitted_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("pull-1") << QStringLiteral("pull-1.h5");
    QTest::newRow("pull-2") << QStringLiteral("pull-2.h5");
}

void TestLossStage::coastDownFoundAndFitted()
{
    QFETCH(QString, name);
    RunData run(dir.filePath(name), false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadAll(), 0);
    QCOMPARE(run.calculateAll(LossModelFit::never), 0);
    answerer->shown.clear();
    LossModelCalculator calculator(nullptr, &run, true);
    QVERIFY2(answerer->shown.isEmpty(),
             qPrintable(QStringLiteral("the calculator asked: ")
                        + (answerer->shown.isEmpty() ? QString() : answerer->shown.first().title + QStringLiteral(": ")
                                                                    + answerer->shown.first().text)));
    QCOMPARE(calculator.result(), int(QDialog::Accepted));
    const QList<double>& v = run.getVectorChannel(ChannelId_dynoSpeed, 0)->rawSamples();
    QVERIFY2(calculator.stageStart >= 0 && calculator.stageEnd > calculator.stageStart,
             qPrintable(QStringLiteral("%1..%2").arg(calculator.stageStart).arg(calculator.stageEnd)));
    // The stage is a coast-down: the speed falls through it.
    QVERIFY(v.at(calculator.stageStart) > v.at(calculator.stageEnd) + 0.5);
    QVERIFY2(calculator.fitError < 0.1, qPrintable(QString::number(calculator.fitError)));
    const QList<double> model = run.getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>();
    QCOMPARE(model.size(), 5);
    // Where the coast-down gives it data: the stage spans a few km/h only, so
    // far outside it the fit is an extrapolation whose shape the samples do
    // not decide (a cubic or a straight line fit the same stage equally well).
    const double fast = v.at(calculator.stageStart);
    const double slow = v.at(calculator.stageEnd);
    for (const double speed : {slow, 0.5 * (slow + fast), fast}) {
        const double loss = DynoPhysics::lossPolynomial(model, speed);
        QVERIFY2(loss > rollerLossPower(speed), qPrintable(QStringLiteral("%1 W at %2 m/s").arg(loss).arg(speed)));
    }
}

void TestLossStage::dismissedWithoutAModel()
{
    // Asked (no automatic acceptance): Cancel and Escape both leave the run
    // without a loss model.
    RunData run(dir.filePath(QStringLiteral("dismiss.h5")), false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadAll(), 0);
    QCOMPARE(run.calculateAll(LossModelFit::never), 0);
    for (const bool escape : {false, true}) {
        bool cancelShown = false;
        answerer->respond = [&](QDialog* dialog) {
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("lossModelCancel"));
            cancelShown = cancel && cancel->text() == QStringLiteral("Cancel");
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (cancel)
                cancel->click();
            return dialog->result();
        };
        LossModelCalculator calculator(nullptr, &run, false);
        answerer->respond = nullptr;
        QVERIFY(cancelShown);
        QCOMPARE(calculator.result(), int(QDialog::Rejected));
        QVERIFY(run.getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>().isEmpty());
    }
}

void TestLossStage::noCoastDownLoadsWithoutAsking()
{
    // A pull that ends in 1.5 s of coasting, too short for the stage finder:
    // with automatic acceptance the run goes on without a model, unasked.
    auto run = RunDataTest::gridRun(25.0);
    const int top = run->mainSampleCount - 3 * options.rate / 2;
    RunDataTest::addVector(*run, ChannelId_dynoSpeed, [top, this](int i) {
        return i <= top ? 30.0 * i / top : 30.0 - 2.0 * (i - top) / options.rate;
    });
    RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower, [top](int i) { return i <= top ? 20000.0 : -3000.0; });
    RunDataTest::addVector(*run, ChannelId_drivetrainInertialPower, [](int) { return 0.0; });
    answerer->shown.clear();
    LossModelCalculator calculator(nullptr, run.get(), true);
    QVERIFY2(answerer->shown.isEmpty(), "the calculator asked");
    QVERIFY(!(calculator.stageStart >= 0 && calculator.stageStart < calculator.stageEnd));
    QCOMPARE(calculator.result(), int(QDialog::Rejected));
    QVERIFY(run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>().isEmpty());
}

void TestLossStage::askedOncePerRun()
{
    // Asked on load (no automatic acceptance) and closed without a model:
    // the run file remembers the answer, so neither a recalculation nor the
    // next load (after a restart) asks again, and the run keeps no losses.
    struct AskOnLoad : RunDataTest::Options {
        bool calculateLossModelOnRunLoad() const override { return true; }
    } ask;
    RunAnalysisOptions::install(&ask);
    RunDataHooks::instance().lossModelCalculator = [](RunData* run, bool autoAccept) {
        LossModelCalculator calculator(nullptr, run, autoAccept);
    };
    const QString path = dir.filePath(QStringLiteral("once.h5"));
    QVERIFY(QFile::copy(QDir(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS")).filePath(QStringLiteral("pull-2.h5")), path));
    int asked = 0;
    answerer->respond = [&asked](QDialog* dialog) {
        asked += qobject_cast<LossModelCalculator*>(dialog) ? 1 : 0;
        return int(QDialog::Rejected);
    };
    for (int load = 1; load <= 2; ++load) {
        RunData run(path, false);
        QCOMPARE(run.openFile(), 0);
        QCOMPARE(run.loadAll(), 0);
        QCOMPARE(run.calculateAll(LossModelFit::onRunLoad), 0);
        QCOMPARE(run.calculateAll(LossModelFit::onRunLoad), 0);
        QCOMPARE(asked, 1);
    }
    RunData reread(path, true);
    QCOMPARE(reread.openFile(), 0);
    QCOMPARE(reread.loadAll(), 0);
    QCOMPARE(reread.getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>(),
             QList<double>(5, 0.0));
    answerer->respond = nullptr;
    RunDataHooks::instance().lossModelCalculator = nullptr;
    RunAnalysisOptions::install(&options);
}

QTEST_MAIN(TestLossStage)
#include "tst_loss_stage.moc"
