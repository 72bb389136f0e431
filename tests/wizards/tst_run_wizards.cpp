// The tools that work on recorded runs, on runs built in memory: the loss
// model calculator on a coast-down whose loss power is known, and the inertia
// calibration tool over several runs.
#include "RunDataTestSupport.h"
#include "DynoPhysics.h"
#include "SettingsFixture.h"

#include "DynoSettingId.h"
#include "DynoSettings.h"
#include "CalibrateInertiaFallingMass.h"
#include "CalibrateInertiaHardBraking.h"
#include "InertiaCalibrationTool.h"
#include "LossModelCalculator.h"
#include "MySettings.h"
#include "ProjectListFieldId.h"
#include "RecordingAnswerer.h"
#include "SpinBoxWithUnit.h"
#include "VectorChannel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <hdf5.h>

#include <cmath>
#include <functional>

namespace {

// The plant's loss: (A + Bω + Cω²)·ω on a roller of radius r, as road-speed power.
constexpr double kA = 2.0, kB = 0.05, kC = 0.002, kR = 0.25;
double plantLoss(double v)
{
    const double w = v / kR;
    return (kA + kB * w + kC * w * w) * w;
}
// Up to 30 m/s in 10 s, then rolling down at 0.6 m/s² to 0 at 60 s.
double speedAt(double t)
{
    return t < 10 ? 3.0 * t : std::max(0.0, 30.0 - 0.6 * (t - 10));
}

} // namespace

class TestRunWizards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void automaticAcceptanceFitsTheCoastDown();
    void noCoastDownIsNotAcceptedAlone_data();
    void noCoastDownIsNotAcceptedAlone();
    void storedModelAndShortSelections();
    void inertiaCalibrationTool();
    void inertiaExperimentsTellARunTheyCannotUse();

private:
    // With `drive` (W on the wheels), the rise before the coast-down is a
    // pull at that power; without, the wheels take the loss all through.
    std::unique_ptr<RunData> coastDown(double drive = 0.0);
    RunDataTest::Options options;
    RecordingAnswerer* answerer = nullptr;
    SettingsFixture* fixture = nullptr;
};

void TestRunWizards::initTestCase()
{
    options.rate = 100;
    RunAnalysisOptions::install(&options);
    // A run names its settings by the registry's keys.
    SettingsFixture::prepareProcess();
    fixture = new SettingsFixture(3);
    QVERIFY(fixture->start());
    theDynoSettings = fixture->registry;
    answerer = new RecordingAnswerer;
}

void TestRunWizards::cleanupTestCase()
{
    delete answerer;
    delete fixture;
    RunAnalysisOptions::install(nullptr);
}

std::unique_ptr<RunData> TestRunWizards::coastDown(double drive)
{
    auto run = RunDataTest::gridRun(60);
    RunDataTest::addVector(*run, ChannelId_dynoSpeed, [](int i) { return speedAt(i / 100.0); });
    RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower, [drive](int i) {
        return drive > 0.0 && i < 1000 ? drive : -plantLoss(speedAt(i / 100.0));
    });
    RunDataTest::addVector(*run, ChannelId_drivetrainInertialPower, [](int) { return 0.0; });
    return run;
}

void TestRunWizards::automaticAcceptanceFitsTheCoastDown()
{
    auto run = coastDown(20000.0);
    answerer->shown.clear();
    LossModelCalculator calculator(nullptr, run.get(), true);
    // Accepted without showing anything.
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(calculator.result(), int(QDialog::Accepted));
    // The walk from the end: last sample above 21 m/s, last above 3 m/s.
    const QList<double>& v = run->getVectorChannel(ChannelId_dynoSpeed, 0)->rawSamples();
    int start = -1, end = -1;
    for (int i = int(v.size()) - 1; i >= 0 && (start < 0 || end < 0); --i) {
        if (end < 0 && v.at(i) > 3.0)
            end = i;
        if (start < 0 && v.at(i) > 21.0)
            start = i;
    }
    QCOMPARE(calculator.stageStart, start);
    QCOMPARE(calculator.stageEnd, end);
    QVERIFY(calculator.fitError < 0.1);
    const QList<double> stored = run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>();
    QCOMPARE(stored, calculator.coefficients);
    QCOMPARE(stored.size(), 5);
    for (int i = start; i < end; i += 50) {
        const double fitted = DynoPhysics::lossPolynomial(stored, v.at(i));
        QVERIFY2(std::abs(fitted - plantLoss(v.at(i))) < 0.03 * plantLoss(v.at(i)),
                 qPrintable(QStringLiteral("%1 m/s: %2 against %3").arg(v.at(i)).arg(fitted).arg(plantLoss(v.at(i)))));
    }
}

// A stage the curve fits (its fit error small) that is no coast-down: the
// driver's brake (no load cell sees it, only a loss beyond anything the run
// drove at that speed), the dyno's brake, the engine in gear. Shown to the
// operator with the reason, never taken alone; the clutch out, the coast-down
// of the same run is taken.
void TestRunWizards::noCoastDownIsNotAcceptedAlone_data()
{
    QTest::addColumn<double>("drive");        // W on the wheels in the rise, 0: none
    QTest::addColumn<double>("braking");      // N at the tyre through the stage
    QTest::addColumn<double>("dynoBrake");    // N·m the dyno's brake held roller 1 with
    QTest::addColumn<double>("engineRatio");  // engine / roller speed in gear, 0: the engine idles
    QTest::addColumn<QString>("told");        // in the calculator's box; empty: taken alone
    QTest::newRow("braking, never driven") << 0.0 << 1270.0 << 0.0 << 0.0 << QStringLiteral("never drove the rollers");
    QTest::newRow("a coast-down never driven") << 0.0 << 0.0 << 0.0 << 0.0 << QStringLiteral("never drove the rollers");
    QTest::newRow("braking after a weak pull") << 20000.0 << 1270.0 << 0.0 << 0.0
                                               << QStringLiteral("more than the run's own power on the wheels");
    QTest::newRow("the dyno's brake") << 20000.0 << 0.0 << 50.0 << 0.0 << QStringLiteral("The dyno's brake held");
    QTest::newRow("in gear") << 20000.0 << 0.0 << 0.0 << 2.54 << QStringLiteral("The engine turned with the wheels");
    QTest::newRow("the clutch out") << 20000.0 << 0.0 << 0.0 << 0.0 << QString();
}

void TestRunWizards::noCoastDownIsNotAcceptedAlone()
{
    QFETCH(double, drive);
    QFETCH(double, braking);
    QFETCH(double, dynoBrake);
    QFETCH(double, engineRatio);
    QFETCH(QString, told);
    auto run = RunDataTest::gridRun(60);
    run->hwInfo.rollers = 1;
    const auto v = [](int i) { return speedAt(i / 100.0); };
    RunDataTest::addVector(*run, ChannelId_dynoSpeed, v);
    // The loss the wheels take in the stage: the plant's and the driver's
    // brake's. What the dyno's brake takes its load cell measures, and the
    // power on the wheels counts it (the roller's own speed, radius kR).
    RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower, [&](int i) {
        if (drive > 0.0 && i < 1000)
            return drive;
        return -plantLoss(v(i)) - braking * v(i);
    });
    RunDataTest::addVector(*run, ChannelId_drivetrainInertialPower, [](int) { return 0.0; });
    RunDataTest::addVector(*run, ChannelId_rollerRotationalSpeed, [&](int i) { return v(i) / kR; });
    RunDataTest::addVector(*run, ChannelId_rollerBrakesTorque, [&](int i) { return i < 1000 ? 0.0 : dynoBrake; });
    // Measured at the crankshaft: in gear it keeps to the roller, declutched
    // it idles at 900 rpm.
    run->updateSettingValue(DynoSettingId_engineSpeedSource, 1, 0);
    RunDataTest::addVector(*run, ChannelId_engineRollerSpeedRatio, [&](int i) {
        return engineRatio > 0.0 || i < 1000 ? (engineRatio > 0.0 ? engineRatio : 2.54) : 94.2 / (v(i) / kR);
    });
    answerer->shown.clear();
    answerer->respond = nullptr;
    QString shownError;
    answerer->respond = [&](QDialog* dialog) {
        if (auto* c = qobject_cast<LossModelCalculator*>(dialog))
            shownError = c->errorLabel->text();
        return int(QDialog::Rejected);
    };
    LossModelCalculator calculator(nullptr, run.get(), true);
    answerer->respond = nullptr;
    // The curve fits each stage: only what the stage was tells them apart.
    QVERIFY2(calculator.fitError < 0.1, qPrintable(QString::number(calculator.fitError)));
    const QList<double> stored = run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>();
    if (told.isEmpty()) {
        QVERIFY(answerer->shown.isEmpty());
        QCOMPARE(stored, calculator.coefficients);
        return;
    }
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY2(shownError.contains(told), qPrintable(shownError));
    QVERIFY2(stored.isEmpty(), qPrintable(QStringLiteral("%1 coefficients stored").arg(stored.size())));
}

void TestRunWizards::storedModelAndShortSelections()
{
    auto run = coastDown();
    const QList<double> model{1, 2, 3};
    run->updateSettingValue(DynoSettingId_lossModel, QVariant::fromValue(model), 0);
    double fitErrorShown = 0;
    QString error;
    bool ignoreShown = false;
    QList<double> fewSamples;
    double emptyError = -1;
    bool fewOffered = true;
    bool emptyOffered = true;
    QString fewSaid;
    bool editedOffered = false;
    answerer->respond = [&](QDialog* dialog) {
        auto* c = qobject_cast<LossModelCalculator*>(dialog);
        if (!c)
            return int(QDialog::Rejected);
        fitErrorShown = c->fitError;
        error = c->errorLabel->text();
        ignoreShown = !c->ignoreButton->isHidden();
        QPushButton* accept = nullptr;
        for (QPushButton* b : c->findChildren<QPushButton*>())
            accept = b->text() == LossModelCalculator::tr("Accept Loss Model") ? b : accept;
        // Three samples are too few for the fit: the zero model is shown,
        // said why and offered to nobody, nor is an empty selection's.
        c->slot_newSelection(30.0, 30.02);
        fewSamples = c->coefficients;
        fewOffered = accept->isEnabled();
        fewSaid = c->errorLabel->isHidden() ? QString() : c->errorLabel->text();
        accept->click();
        c->slot_newSelection(30.0, 30.0);
        emptyError = c->fitError;
        emptyOffered = accept->isEnabled();
        // A model the operator types in is theirs to accept.
        c->coefficients[2] = 0.5;
        c->slot_updateLossModelVisualization();
        editedOffered = accept->isEnabled();
        return int(QDialog::Rejected);
    };
    {
        LossModelCalculator calculator(nullptr, run.get(), true);
        // The stored model is shown as it is, with no selection: not good enough to accept alone.
        QCOMPARE(calculator.result(), int(QDialog::Rejected));
    }
    QCOMPARE(fitErrorShown, 1.0);
    QCOMPARE(error, QStringLiteral("Loss model automatic selection failed. Correct the model manually."));
    QVERIFY(ignoreShown);
    QCOMPARE(fewSamples, (QList<double>{0, 0, 0, 0, 0}));
    QVERIFY(!fewOffered);
    QVERIFY2(fewSaid.contains(QStringLiteral("too few samples")), qPrintable(fewSaid));
    QCOMPARE(emptyError, 1.0);
    QVERIFY(!emptyOffered);
    QVERIFY(editedOffered);
    // Closing without accepting leaves the run's model.
    QCOMPARE(run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>(), model);

    // A project that ignores coast-down errors takes the stored model at once.
    run->updateProjectInfoValue(ProjectListFields::ignoreCoastdownErrors, true, false);
    answerer->respond = nullptr;
    answerer->shown.clear();
    LossModelCalculator again(nullptr, run.get(), true);
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(again.result(), int(QDialog::Accepted));
    // The editor shows a model as five coefficients; the missing ones are 0.
    QCOMPARE(run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>(),
             (QList<double>{1, 2, 3, 0, 0}));
}

void TestRunWizards::inertiaCalibrationTool()
{
    auto first = coastDown();
    auto second = coastDown();
    // Runs made in memory have no project record yet.
    first->projectInfo.resize(70);
    second->projectInfo.resize(70);
    first->hwInfo.rollers = 2;
    second->hwInfo.rollers = 1;
    first->updateProjectInfoValue(ProjectListFields::engineInertia, 0.2, false);
    first->updateRollerInertia(RollerId::Roller0, 3.0);
    first->updateRollerInertia(RollerId::Roller1, 4.0);
    second->updateProjectInfoValue(ProjectListFields::engineInertia, 0.9, false);
    second->updateRollerInertia(RollerId::Roller0, 7.0);

    auto* tool = new InertiaCalibrationTool(first.get(), nullptr);
    QPointer<InertiaCalibrationTool> guard(tool);
    QCOMPARE(tool->engineInertia->getValueSI(), 0.2);
    QCOMPARE(tool->rollerInertia[1]->getValueSI(), 4.0);
    // A second run takes the editors' values at once; adding it again changes nothing.
    tool->addRunData(second.get());
    tool->addRunData(second.get());
    QCOMPARE(tool->runCount(), 2);
    QCOMPARE(second->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.2);
    QCOMPARE(second->getRollerInertia(RollerId::Roller0), 3.0);

    QDialogButtonBox* box = tool->findChild<QDialogButtonBox*>();
    tool->rollerInertia[0]->setValueSI(5.0);
    tool->rollerInertia[1]->setValueSI(6.0);
    box->button(QDialogButtonBox::Apply)->click();
    tool->engineInertia->setValueSI(0.4);
    box->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(first->getRollerInertia(RollerId::Roller1), 6.0);
    QCOMPARE(second->getRollerInertia(RollerId::Roller0), 5.0);
    QCOMPARE(second->getRollerInertia(RollerId::Roller1), 0.0);

    for (QPushButton* b : tool->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Zero Loss Model"))
            b->click();
    QCOMPARE(first->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>(),
             (QList<double>{0, 0, 0}));

    // Cancel after several Apply: every run back as it was when added.
    QSignalSpy closed(tool, &InertiaCalibrationTool::signal_closeEvent);
    box->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(first->getRollerInertia(RollerId::Roller1), 4.0);
    QCOMPARE(first->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.2);
    QCOMPARE(second->getRollerInertia(RollerId::Roller0), 7.0);
    QCOMPARE(second->getProjectInfoValue(ProjectListFields::engineInertia, 0).toDouble(), 0.9);
    QTRY_VERIFY(guard.isNull());

    // Runs taken away: the tool lets go and closes with the last one.
    tool = new InertiaCalibrationTool(first.get(), nullptr);
    guard = tool;
    tool->addRunData(second.get());
    tool->removeRunData(first.get());
    QCOMPARE(tool->runCount(), 1);
    second.reset();
    QTRY_VERIFY(guard.isNull());
}

// The two roller-inertia experiments given a file that is no run (not HDF5
// at all) and one that is HDF5 but holds no run: the tool does not open,
// and the operator is told why once, naming the file.
void TestRunWizards::inertiaExperimentsTellARunTheyCannotUse()
{
    QTemporaryDir dir;
    const QString notHdf5 = dir.filePath(QStringLiteral("notes.h5"));
    {
        QFile file(notHdf5);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("not a run") > 0);
    }
    const QString noRun = dir.filePath(QStringLiteral("empty.h5"));
    const hid_t created = H5Fcreate(QFile::encodeName(noRun).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    QVERIFY(created >= 0);
    QVERIFY(H5Fclose(created) >= 0);

    const struct {
        QString file;
        QString told;
    } files[] = {
        {notHdf5, QStringLiteral("Error opening run data file\n") + notHdf5},
        {noRun, QStringLiteral("Error reading run data from file\n") + noRun},
    };
    const std::function<void()> tools[] = {
        [] { CalibrateInertiaFallingMass tool(nullptr, RollerId::Roller0); },
        [] { CalibrateInertiaHardBraking tool(nullptr, RollerId::Roller0); },
    };
    answerer->result = QDialog::Accepted;
    for (const auto& c : files) {
        for (const auto& open : tools) {
            answerer->files = {c.file};
            answerer->shown.clear();
            open();
            QStringList shown;
            for (const RecordingAnswerer::Shown& entry : answerer->shown)
                shown.append(entry.className + QLatin1Char(':') + entry.title);
            // The file dialog, then one box; the tool itself never opened.
            QCOMPARE(shown, (QStringList{QStringLiteral("QFileDialog:Select run log from inertia calibration experiment"),
                                         QStringLiteral("QMessageBox:Error")}));
            QCOMPARE(answerer->shown.last().text, c.told);
        }
    }
    answerer->files.clear();
    answerer->result = 0;
}

QTEST_MAIN(TestRunWizards)
#include "tst_run_wizards.moc"
