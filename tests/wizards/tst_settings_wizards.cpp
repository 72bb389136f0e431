// The settings page's wizard buttons on the simulated controller (board code
// 3): which tool each opens for its instance, the settings file after every
// click, and what the tools and in-place actions write into the settings.
#include "SettingsFixture.h"

#include "CalculateLoadCellGain.h"
#include "CalibrateLoadCell.h"
#include "Channels.h"
#include "DrivetrainInertiaDialog.h"
#include "DynoSetting.h"
#include "EngineFactorDialog.h"
#include "OneAxleWheelSet.h"
#include "WheelDiameterDialog.h"
#include "DynoSettings.h"
#include "DynoSettingsLossModelEditor.h"
#include "InertiaCalculator.h"
#include "LoadCellReading.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "RCPulseWizard.h"
#include "RecordingAnswerer.h"
#include "RollerLossModelWizard.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "SensorPresets.h"
#include "SensorWizard.h"
#include "SpinBoxWithUnit.h"
#include "WizardButton.h"
#include "WizardHooks.h"
#include "Wizards.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <limits>

// Clicks the settings page's wizard buttons on one simulated board and checks what each click
// leaves in the settings. A test picks a button from the registry and puts a lambda in the
// answerer, which is handed the opened dialog in place of an operator, works its widgets and
// returns the dialog's result. Since that answer must return a number and Qt's check macros return
// nothing, the lambdas copy what they see into locals, and the checks follow the click. Fixture,
// answerer and simulated load cell reading are shared by the tests, so setting values carry over
// from one to the next, while init() resets the answerer.
class TestSettingsWizards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void buttonsOpenTheirToolForTheirInstance_data();
    void buttonsOpenTheirToolForTheirInstance();
    void pidTuningWindowOncePerButton();
    void zeroRecalibration();
    void gainCopyAndStepper();
    void knockFrequency();
    void loadCellCalibration();
    void loadCellGainCalculator();
    void inertiaCalculator();
    void rcPulseWizard();
    void sensorWizardAndPresets();
    void rollerLossModelWizard();
    void vehicleCalculators();

private:
    // The one place where the settings are looked up, by id and instance, counted from 0. The
    // object it returns is live: tests both write through it and read back what a tool stored.
    DynoSetting* setting(DynoSettingId id, int index) const { return fixture->registry->getSetting(id, index); }
    // The widget behind a setting, cast to the class the test expects. A setting with another kind
    // of editor gives null here, so T has to match the widget the page really built.
    template<class T> T* editor(DynoSettingId id, int index) const { return qobject_cast<T*>(setting(id, index)->widget); }
    // The index is the position in the group's list, not the button's own index member. A group
    // with too few buttons gives null, and most callers click the result directly, so a wrong
    // index ends in a crash and not in a failed check.
    WizardButton* button(SettingWizardId id, int index) const
    {
        const QList<WizardButton*> list = fixture->registry->wizardButtons.value(id);
        return index < list.size() ? list.at(index) : nullptr;
    }
    // Finds a button by its exact visible text, for buttons that a dialog exposes no other way. A
    // changed caption gives null, which the callers do not test before clicking.
    static QPushButton* buttonText(QDialog* dialog, const QString& text)
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Presses the standard button as the operator would, so the dialog's own accept or reject code
    // runs and sets its result. It takes the first button box found in the dialog, which must hold
    // the button asked for.
    static void clickBox(QDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        dialog->findChild<QDialogButtonBox*>()->button(which)->click();
    }

    // Both pointers are null until initTestCase() has made the objects. A failed check there
    // returns early, and cleanupTestCase() can still delete them, since deleting null does
    // nothing.
    SettingsFixture* fixture = nullptr;
    RecordingAnswerer* answerer = nullptr;
    // What the simulated load cell answers, the same for each cell. init() does not reset it, so a
    // test sets it before it samples; NaN stands for a cell that gives no valid reading.
    double reading = 0.0;
};

// The order matters: the process is prepared before the fixture exists, and the registry is
// published in theDynoSettings only after the start has succeeded and the link is idle. A check
// that fails here keeps the test functions from running at all.
void TestSettingsWizards::initTestCase()
{
    SettingsFixture::prepareProcess();
    fixture = new SettingsFixture(3);
    QVERIFY(fixture->start());
    QVERIFY(fixture->waitLinkIdle());
    theDynoSettings = fixture->registry;
    Wizards::registerHooks();
    // The lambda reads the member at the moment of the call, so a test changes the cell's answer
    // just by assigning to reading, even while a dialog is open. The cell number is ignored.
    LoadCellReading::setSource([this](int) { return reading; });
    answerer = new RecordingAnswerer;
}

void TestSettingsWizards::cleanupTestCase()
{
    delete answerer;
    delete fixture;
}

// Qt Test calls this before each test function and before each data row. Clearing the answer
// matters most: the lambdas capture locals of the test that set them, and those are gone once that
// test has returned.
void TestSettingsWizards::init()
{
    answerer->shown.clear();
    answerer->respond = nullptr;
    // Used when no lambda is set: a dialog that a test did not expect is then closed as cancelled
    // and changes nothing.
    answerer->result = QDialog::Rejected;
    answerer->files.clear();
}

// One row per wizard id, given as a plain number and cast by the test. An empty tool means that no
// tool may open; an empty title means that the title is not compared.
void TestSettingsWizards::buttonsOpenTheirToolForTheirInstance_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("title");
    QTest::newRow("1 load cell arm") << 1 << "CalibrateLoadCell" << "Load Cell Calibration";
    QTest::newRow("2 load cell nominal") << 2 << "CalculateLoadCellGain" << "Load Cell Gain Calculator";
    // These two tools work on a recorded run. The answerer has no file to give, because init()
    // emptied its list, so a file dialog is all that may appear.
    QTest::newRow("4 falling mass, no file") << 4 << "" << "";
    QTest::newRow("5 hard braking, no file") << 5 << "" << "";
    QTest::newRow("6 geometry") << 6 << "InertiaCalculator" << "Inertia calculator";
    QTest::newRow("7 roller loss") << 7 << "RollerLossModelWizard" << "Roller Loss Model Wizard";
    QTest::newRow("9 gain copy") << 9 << "QMessageBox" << "Copy from speed PID";
    QTest::newRow("17 hp temperature") << 17 << "SensorWizard" << "Temperature Sensor Wizard";
    QTest::newRow("18 temperature") << 18 << "SensorWizard" << "Temperature Sensor Wizard";
    QTest::newRow("19 rc pulse") << 19 << "RCPulseWizard" << "RC Servo Pulse Wizard";
    QTest::newRow("20 knock frequency") << 20 << "QDialog" << "Cylinder diameter";
    QTest::newRow("23 stepper") << 23 << "QDialog" << "Adjust stepper motor position";
    QTest::newRow("24 channel setup") << 24 << "ChannelSetupDialog" << "";
}

void TestSettingsWizards::buttonsOpenTheirToolForTheirInstance()
{
    QFETCH(int, id);
    QFETCH(QString, tool);
    QFETCH(QString, title);
    const QList<WizardButton*> buttons = fixture->registry->wizardButtons.value(SettingWizardId(id));
    QVERIFY2(!buttons.isEmpty(), "the board has this group");
    // The last button of the group is taken because its index differs from 0 wherever the board
    // has several instances. A tool that simply used instance 0 would pass on the first button.
    WizardButton* last = buttons.last();
    QVERIFY(WizardButton::hasOpener(SettingWizardId(id)));
    // Stays at -2 when the dialog is of a class that carries no instance, and the comparison at
    // the end is then left out. Real instances count from 0.
    int instance = -2;
    answerer->respond = [&instance](QDialog* dialog) {
        if (auto* d = qobject_cast<CalibrateLoadCell*>(dialog))
            instance = d->loadCell;
        else if (auto* d = qobject_cast<CalculateLoadCellGain*>(dialog))
            instance = d->loadCell;
        else if (auto* d = qobject_cast<InertiaCalculator*>(dialog))
            instance = d->roller;
        else if (auto* d = qobject_cast<RollerLossModelWizard*>(dialog))
            instance = d->roller;
        else if (auto* d = qobject_cast<RCPulseWizard*>(dialog))
            instance = d->output;
        return int(QDialog::Rejected);
    };
    // The settings file holds what the store held right after the click.
    const QString marker = QStringLiteral("wizardTest/marker");
    // The id in the thousands keeps the rows apart, and the milliseconds make it unlikely that a
    // value left in the file by an earlier run matches. Row 7 at 250 ms gives 7250.
    const int stamp = id * 1000 + int(QDateTime::currentMSecsSinceEpoch() % 1000);
    theSettings.setValue(marker, stamp);
    last->click();
    QSettings onDisk(theSettings.iniFilePath(), QSettings::IniFormat);
    QCOMPARE(onDisk.value(marker).toInt(), stamp);

    if (tool.isEmpty()) {
        QVERIFY(answerer->shown.isEmpty() || answerer->shown.first().className.contains(QLatin1String("FileDialog")));
        return;
    }
    QVERIFY(!answerer->shown.isEmpty());
    // Only the first dialog shown is compared, so a tool may open further boxes of its own without
    // failing the row.
    QCOMPARE(answerer->shown.first().className, tool);
    if (!title.isEmpty())
        QCOMPARE(answerer->shown.first().title, title);
    if (instance != -2)
        QCOMPARE(instance, last->index);
}

// Checks that a tuning window is made on the first click, brought back on later clicks and made
// anew once destroyed. The hook stands in for the real window: it records each request and returns
// a bare widget, so the number of requests equals the number of windows made.
void TestSettingsWizards::pidTuningWindowOncePerButton()
{
    QList<PidTuningRequest> requests;
    QWidget* made = nullptr;
    WizardHooks::instance().openTunePid = [&](const PidTuningRequest& request, QWidget*) {
        requests.append(request);
        made = new QWidget;
        return made;
    };
    WizardButton* speed = button(SettingWizardId_tuneSpeedPid, 0);
    QVERIFY(speed);
    speed->click();
    QCOMPARE(requests.size(), 1);
    QVERIFY(made->isVisible());
    // Hiding is not destroying: the next click has to show this same widget again, and the request
    // count stays at 1.
    made->hide();
    speed->click();
    QCOMPARE(requests.size(), 1);
    QVERIFY(made->isVisible());
    // A reference into the list, valid only until the next request is appended. The checks through
    // r therefore all stand before the click that makes the second window.
    const PidTuningRequest& r = requests.first();
    QCOMPARE(r.title, QStringLiteral("Speed PID 1"));
    QCOMPARE(r.setPoint, theChannels.getChannel(ChannelId_speedControllerSP, 0));
    QCOMPARE(r.kDD, setting(DynoSettingId_pidKDD, 0)->widget);
    QCOMPARE(r.kDDFilter, setting(DynoSettingId_pidKDDFilter, 0)->widget);
    // The speed loop has no extra gain: the label holds its placeholder and the widget pointer is
    // null. The acceleration loop, checked further down, fills in both.
    QCOMPARE(r.extra1Label, QStringLiteral("extra1"));
    QVERIFY(!r.extra1);
    QCOMPARE(r.pidDetails, setting(DynoSettingId_pidDetails, 0)->widget);
    QVERIFY(qobject_cast<QComboBox*>(r.pidDetails));
    // Once destroyed, the next click makes a new one; the torque button has its own.
    delete made;
    speed->click();
    QCOMPARE(requests.size(), 2);
    button(SettingWizardId_tuneTorquePid, 1)->click();
    QCOMPARE(requests.size(), 3);
    // Titles count from 1 where indexes count from 0, so the button at index 1 is PID 2. Its
    // process value is the load cell of the same index.
    QCOMPARE(requests.last().title, QStringLiteral("Torque PID 2"));
    QVERIFY(!requests.last().kDD);
    QCOMPARE(requests.last().processValue, theChannels.getChannel(ChannelId_loadCellValue, 1));
    button(SettingWizardId_tuneAccPid, 0)->click();
    QCOMPARE(requests.last().extra1Label, QStringLiteral("Synchronization gain"));
    QCOMPARE(requests.last().extra1, setting(DynoSettingId_accPidSyncGain, 0)->widget);
    delete made;
    // The hook captures requests and made by reference. Left in place, a later click on a tuning
    // button would write into locals that no longer exist.
    WizardHooks::instance().openTunePid = nullptr;
}

// The new offset is the old one less the torque shown with nothing on the arm: 2.0 - 0.5 = 1.5, a
// change of -0.5. It is checked in the question's text, in the editor and in the stored setting.
void TestSettingsWizards::zeroRecalibration()
{
    auto* b = editor<QDoubleSpinBox>(DynoSettingId_loadCellB, 0);
    b->setValue(2.0);
    RunChannel* live = theChannels.getChannel(ChannelId_loadCellValue, 0);
    // Feeds the channel directly with the present time, so the value counts as a fresh reading and
    // is exactly 0.5, with no filter still settling towards it.
    live->setDataWithoutFilter(0.5, QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(live->getValue(), 0.5);
    answerer->result = QMessageBox::Yes;
    button(SettingWizardId_loadCellZeroOffset, 0)->click();
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.first().title, QStringLiteral("Recalibrate zero on cell 1"));
    QVERIFY2(answerer->shown.first().text.endsWith(QStringLiteral("New b coefficient =  1.5 Nm\nΔ = -0.5 Nm")),
             qPrintable(answerer->shown.first().text));
    QCOMPARE(b->value(), 1.5);
    QCOMPARE(setting(DynoSettingId_loadCellB, 0)->value().toDouble(), 1.5);

    // No answer from the load cell: the offset stays and nothing is asked.
    answerer->shown.clear();
    RunChannel* stale = theChannels.getChannel(ChannelId_loadCellValue, 1);
    // A precondition: cell 1 has been fed nothing, so its channel reads NaN. If another test began
    // to feed it, the error case below would test something else.
    QVERIFY(std::isnan(stale->getValue()));
    auto* b1 = editor<QDoubleSpinBox>(DynoSettingId_loadCellB, 1);
    b1->setValue(3.0);
    // The answerer would still say Yes here. Had the question been asked, the offset would have
    // changed; the single box with the title Error shows that it was not.
    button(SettingWizardId_loadCellZeroOffset, 1)->click();
    QCOMPARE(b1->value(), 3.0);
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.first().title, QStringLiteral("Error"));

    // A refused question leaves the offset alone. Taken as a Yes, the same reading of 0.5 would be
    // subtracted once more and give 1.0.
    answerer->result = QMessageBox::No;
    button(SettingWizardId_loadCellZeroOffset, 0)->click();
    QCOMPARE(b->value(), 1.5);
}

// Copies speed gains into the acceleration loop, then sends one stepper adjustment to the
// simulated board. Acceleration is the derivative of speed, so each gain moves one place: the
// speed loop's derivative gain (0.7) becomes the proportional one, and its proportional gain (0.3)
// the integral one.
void TestSettingsWizards::gainCopyAndStepper()
{
    editor<QDoubleSpinBox>(DynoSettingId_pidKDFast, 1)->setValue(0.7);
    editor<QDoubleSpinBox>(DynoSettingId_pidKP, 1)->setValue(0.3);
    answerer->result = QMessageBox::No;
    button(SettingWizardId_copySpeedPidToAccPid, 1)->click();
    // Guards the check after the Yes: if the target held 0.7 already, or No copied as well, the
    // later comparison would prove nothing.
    QVERIFY(editor<QDoubleSpinBox>(DynoSettingId_accPidKP, 1)->value() != 0.7);
    answerer->result = QMessageBox::Yes;
    button(SettingWizardId_copySpeedPidToAccPid, 1)->click();
    QCOMPARE(editor<QDoubleSpinBox>(DynoSettingId_accPidKP, 1)->value(), 0.7);
    QCOMPARE(editor<QDoubleSpinBox>(DynoSettingId_accPidKI, 1)->value(), 0.3);
    QCOMPARE(setting(DynoSettingId_accPidKDFast, 1)->value().toDouble(), 0.000004);
    QCOMPARE(setting(DynoSettingId_accPidKD, 1)->value().toDouble(), 0.00004);

    // −1 step on the last stepper (index 2 on the largest board) reaches
    // register 50 as the index in the top byte and 0xFFFF below.
    const QList<WizardButton*> steppers = fixture->registry->wizardButtons.value(SettingWizardId_stepperAdjust);
    QVERIFY(!steppers.isEmpty());
    WizardButton* stepper = steppers.last();
    // -1 in 16 bits is 0xFFFF. The sign must not spread into the upper half, where the top byte
    // carries the stepper's index: index 2 gives 0x0200FFFF.
    const quint32 expected = (quint32(stepper->index) << 24) | 0xFFFFu;
    if (stepper->index == 2)
        QCOMPARE(expected, 0x0200FFFFu);
    // The trace has to be on before the click, since the write is looked for in the recorded
    // accesses. It is switched off again afterwards so that other tests are not recorded.
    fixture->link.sim->setTraceEnabled(true);
    answerer->respond = [](QDialog* dialog) {
        dialog->findChild<QSpinBox*>(QStringLiteral("spinBox_stepperAdjustmentValue"))->setValue(-1);
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton_apply"))->click();
        return int(QDialog::Rejected);
    };
    stepper->click();
    QVERIFY(fixture->waitLinkIdle());
    // The value of the first traced access to register 50, or 0 while there is none. It is a
    // function because QTRY_COMPARE evaluates it again and again until the value arrives or the
    // time is up.
    auto written = [this] {
        for (const auto& entry : fixture->link.sim->trace())
            if (entry.reg == 50)
                return entry.value;
        return 0u;
    };
    QTRY_COMPARE(written(), expected);
    fixture->link.sim->setTraceEnabled(false);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/spinBox_stepperAdjustmentValue")).toInt(), -1);
}

// The dialog turns a cylinder diameter into a knock frequency and back, their product being about
// 573 Hz·m. 10 kHz therefore opens it at 0.0573 m, and 0.1 m gives 5729.58 Hz.
void TestSettingsWizards::knockFrequency()
{
    auto* f = editor<SpinBoxWithUnit>(DynoSettingId_audioKnockFrequency, 0);
    f->setValueSI(10000);
    double shown = 0;
    // A bore so small that its knock rings above what the input records
    // (20 mm: about 28.6 kHz, the setting ends at 23 kHz) is said, and the
    // frequency is not clamped to the setting's end behind the operator's back.
    double smallBore = 0;
    QString said;
    QString saidAfter;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = dialog->findChild<SpinBoxWithUnit*>(QStringLiteral("spinBox_settings_cylinderDiameter"));
        const auto* note = dialog->findChild<QLabel*>(QStringLiteral("label_settings_knockFrequencyNote"));
        shown = d->getValueSI();
        d->setValueSI(0.1);
        // The order of the three diameters matters. 0.1 m first puts a valid 5729.58 Hz into the
        // setting, so that the refused 0.02 m can be seen to leave it there; going back to 0.1 m
        // must clear the note.
        d->setValueSI(0.02);
        smallBore = f->getValueSI();
        said = note ? note->text() : QString();
        d->setValueSI(0.1);
        saidAfter = note ? note->text() : QStringLiteral("(no note)");
        return int(QDialog::Accepted);
    };
    button(SettingWizardId_knockFrequency, 0)->click();
    QVERIFY(std::abs(shown - 0.0573) < 0.0001);
    QVERIFY(std::abs(f->getValueSI() - 5729.58) < 0.01);
    QVERIFY2(std::abs(smallBore - 5729.58) < 0.01, qPrintable(QString::number(smallBore)));
    QVERIFY2(said.contains(QStringLiteral("28.6 kHz")), qPrintable(said));
    QVERIFY2(saidAfter.isEmpty(), qPrintable(saidAfter));
}

// Two readings and a known torque give a line: 0.5 m × 100 kg × 9.80665 m/s² = 490.3325 Nm.
// Between 0.1 unloaded and 0.6 loaded the gain is 490.3325 / 0.5 = 980.665, and the offset is
// -980.665 × 0.1 = -98.0665, so that the unloaded cell shows 0.
void TestSettingsWizards::loadCellCalibration()
{
    auto* a = editor<QDoubleSpinBox>(DynoSettingId_loadCellA, 1);
    auto* b = editor<QDoubleSpinBox>(DynoSettingId_loadCellB, 1);
    a->setValue(5);
    b->setValue(1);
    bool downEnabledWithStale = true;
    double torque = 0;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<CalibrateLoadCell*>(dialog);
        d->armLength->setValueSI(0.5);
        d->calibrationMass->setValueSI(100);
        torque = d->calibrationTorque->getValueSI();
        // A stale reading must not make a gain.
        reading = std::numeric_limits<double>::quiet_NaN();
        // Called by hand after each change of reading, so that the button pressed next captures
        // the new value and not the one sampled before.
        d->slot_sampleLoadCell();
        d->noLoadButton->click();
        reading = 0.6;
        d->slot_sampleLoadCell();
        d->loadButton->click();
        // A valid loaded reading alone is not enough: with NaN as the unloaded one, the
        // calculation must stay unavailable.
        downEnabledWithStale = d->calculateButton->isEnabled();
        reading = 0.1;
        d->slot_sampleLoadCell();
        // Only the unloaded reading is taken again. The 0.6 captured under load is kept, so the
        // two can be taken in either order.
        d->noLoadButton->click();
        d->calculateButton->click();
        clickBox(dialog, QDialogButtonBox::Ok);
        // Passes on what the OK button left in the dialog. If OK were refused, the result would
        // stay at rejected and the click would count as cancelled.
        return dialog->result();
    };
    button(SettingWizardId_loadCellArmAndWeight, 1)->click();
    QVERIFY(std::abs(torque - 490.3325) < 1e-9);
    QVERIFY(!downEnabledWithStale);
    QVERIFY(std::abs(a->value() - 980.665) < 1e-6);
    QVERIFY(std::abs(b->value() + 98.0665) < 1e-6);
    QVERIFY(std::abs(setting(DynoSettingId_loadCellA, 1)->value().toDouble() - 980.665) < 1e-6);

    // Cancel after ▼ leaves the settings.
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<CalibrateLoadCell*>(dialog);
        reading = 0.2;
        d->slot_sampleLoadCell();
        d->noLoadButton->click();
        reading = 0.4;
        d->slot_sampleLoadCell();
        d->loadButton->click();
        d->calculateButton->click();
        return int(QDialog::Rejected);
    };
    button(SettingWizardId_loadCellArmAndWeight, 1)->click();
    QVERIFY(std::abs(a->value() - 980.665) < 1e-6);
}

// The gain comes from the cell's data sheet values: 500 kg × 9.81 m/s² × 0.5 m / 0.002 = 1226250,
// the sensitivity of 2 counting in thousandths. Gravity is 9.81 here, not the 9.80665 of the
// calibration with a weight, which would give about 1225831 and fail the comparison.
void TestSettingsWizards::loadCellGainCalculator()
{
    auto* a = editor<QDoubleSpinBox>(DynoSettingId_loadCellA, 0);
    auto* b = editor<QDoubleSpinBox>(DynoSettingId_loadCellB, 0);
    a->setValue(1);
    b->setValue(0);
    bool hasGeneration1Rows = true;
    QString staleError;
    answerer->respond = [&](QDialog* dialog) {
        // The error box for the stale reading opens while the calculator is still open, and it
        // comes to this same lambda. It has to be handled first, because the cast to the
        // calculator gives null for it.
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            staleError = box->text();
            return int(QMessageBox::Ok);
        }
        auto* d = qobject_cast<CalculateLoadCellGain*>(dialog);
        // The excitation voltage field is null on this board. The flag starts as true, so the test
        // also fails if the lambda never ran.
        hasGeneration1Rows = d->excitationVoltage != nullptr;
        d->loadCellRange->setValueSI(500);
        d->armLength->setValueSI(0.5);
        d->sensitivity->setValue(2);
        buttonText(dialog, QStringLiteral("Calculate gain"))->click();
        reading = std::numeric_limits<double>::quiet_NaN();
        d->slot_sampleLoadCell();
        buttonText(dialog, QStringLiteral("Calibrate zero"))->click();
        reading = 0.001;
        d->slot_sampleLoadCell();
        // Zeroing uses the gain calculated before it: -1226250 × 0.001 = -1226.25. The press
        // before this one, with NaN, may only bring up the error box.
        buttonText(dialog, QStringLiteral("Calibrate zero"))->click();
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_loadCellNominal, 0)->click();
    QVERIFY(!hasGeneration1Rows);
    QVERIFY(!staleError.isEmpty());
    QCOMPARE(a->value(), 1226250.0);
    QVERIFY(std::abs(b->value() + 1226.25) < 1e-6);
}

// A solid cylinder of 0.3 m × 1 m in steel weighs about 556.3 kg and has m·d²/8 = 6.258 kg·m². The
// test follows the running total through add, subtract and set, then does the same with a roller
// heavy enough to show up an editor's upper limit.
void TestSettingsWizards::inertiaCalculator()
{
    auto* inertia = editor<SpinBoxWithUnit>(DynoSettingId_inertia, 0);
    inertia->setValueSI(2.0);
    // Another material chosen last time: the dialog opens on steel all the same.
    theSettings.setValue(QStringLiteral("UserSetting/inertiaCalculator/material"), 0);
    int materialShown = -1;
    double mass = 0, partial = 0, total = -1, afterSubtract = -1;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<InertiaCalculator*>(dialog);
        materialShown = d->material->currentIndex();
        d->diameter->setValueSI(0.3);
        d->length->setValueSI(1.0);
        mass = d->mass->getValueSI();
        partial = d->partialInertia->getValueSI();
        total = d->totalInertia->getValueSI();
        d->slot_add();
        d->slot_subtract();
        // The total goes from 2.0 to 8.258 and back to 2.0; this second subtraction would lead to
        // -4.258 and has to stop at 0.
        d->slot_subtract();
        afterSubtract = d->totalInertia->getValueSI();
        // Set replaces the total, so whatever the steps before left is dropped. With the add that
        // follows, the accepted value is exactly twice the part's inertia.
        d->slot_set();
        d->slot_add();
        buttonText(dialog, QStringLiteral("Accept new inertia"))->click();
        return dialog->result();
    };
    button(SettingWizardId_inertiaGeometry, 0)->click();
    QCOMPARE(materialShown, int(InertiaCalculator::Steel));
    QVERIFY(std::abs(mass - 556.3) < 0.1);
    QVERIFY(std::abs(partial - 6.258) < 0.001);
    QCOMPARE(total, 2.0);
    QCOMPARE(afterSubtract, 0.0);
    QVERIFY(std::abs(inertia->getValueSI() - 2 * partial) < 1e-9);

    answerer->respond = [](QDialog*) { return int(QDialog::Rejected); };
    const double before = inertia->getValueSI();
    button(SettingWizardId_inertiaGeometry, 0)->click();
    QCOMPARE(inertia->getValueSI(), before);

    // A big steel roller, Ø1 m × 2 m (12.4 t), full and as a tube with a
    // Ø0.9 m bore: m·d²/8 = π·ρ·L·d⁴/32, no editor cutting the mass short.
    const auto cylinder = [](double d) { return M_PI * 7870.0 * 2.0 * std::pow(d, 4) / 32.0; };
    double full = 0, tube = 0, bigMass = 0;
    bool zeroOffered = true;
    QString refusal;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<InertiaCalculator*>(dialog);
        d->length->setValueSI(2.0);
        d->diameter->setValueSI(1.0);
        bigMass = d->mass->getValueSI();
        d->slot_set();
        full = d->totalInertia->getValueSI();
        // Only the diameter changes. The bore keeps the length of 2 m, so what is subtracted is
        // the cylinder of 0.9 m: 1545.3 - 1013.9 = 531.4.
        d->diameter->setValueSI(0.9);
        d->slot_subtract();
        tube = d->totalInertia->getValueSI();
        // Subtracting past 0 leaves 0, which is not offered for the roller.
        d->slot_subtract();
        d->slot_subtract();
        zeroOffered = d->acceptButton->isEnabled();
        refusal = d->refusal->isHidden() ? QString() : d->refusal->text();
        // Calls the slot directly, because a disabled button ignores click(). The roller's setting
        // must still be 2.0 afterwards.
        d->slot_accept();
        d->diameter->setValueSI(0.3); // as the other cases expect it
        return int(QDialog::Rejected);
    };
    inertia->setValueSI(2.0);
    button(SettingWizardId_inertiaGeometry, 0)->click();
    QVERIFY2(std::abs(bigMass - M_PI / 4 * 2.0 * 7870.0) < 0.01, qPrintable(QString::number(bigMass)));
    QVERIFY2(std::abs(full - cylinder(1.0)) < 1e-3, qPrintable(QString::number(full)));
    QVERIFY2(std::abs(tube - (cylinder(1.0) - cylinder(0.9))) < 2e-3, qPrintable(QString::number(tube)));
    // Plain numbers beside the formula, so that a mistake in the cylinder lambda cannot hide the
    // same mistake in the dialog.
    QVERIFY(std::abs(full - 1545.3) < 0.1 && std::abs(tube - 531.4) < 0.1);
    QVERIFY(!zeroOffered);
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(inertia->getValueSI(), 2.0);
}

// The pulse runs from 1 ms at 0 % to 2 ms at 100 %, and the duty is inverted: 1 - pulse / period.
// At 100 Hz, 50 % is 1.5 ms of 10 ms, hence 0.85; at 50 Hz it is 1.5 ms of 20 ms, hence 0.925.
void TestSettingsWizards::rcPulseWizard()
{
    DynoSetting* frequency = setting(DynoSettingId_pwmFrequency, 0);
    DynoSetting* minimum = setting(DynoSettingId_pwmRangeMin, 0);
    DynoSetting* maximum = setting(DynoSettingId_pwmRangeMax, 0);
    frequency->setValue(1000.0);
    minimum->setValue(0.1);
    maximum->setValue(0.8);
    double working = 0;
    double testDuty = 0;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<RCPulseWizard*>(dialog);
        // 1000 Hz leaves a period of 1 ms, too short for a servo pulse, so the wizard works at 100
        // Hz while it is open and puts 1000 back when it is cancelled.
        working = frequency->value().toDouble();
        d->minCalibration->setValue(0);
        d->maxCalibration->setValue(100);
        d->testValue->setValue(50);
        // While a test value is being output, the wizard writes its duty into the range settings
        // themselves. This run reads it from the minimum and the next one from the maximum, so
        // both ends are covered.
        testDuty = minimum->value().toDouble();
        // The window closed, or Escape: as Cancel.
        return int(QDialog::Rejected);
    };
    button(SettingWizardId_rcServoPulse, 0)->click();
    QCOMPARE(working, 100.0);
    QVERIFY(std::abs(testDuty - 0.85) < 1e-6);
    QCOMPARE(frequency->value().toDouble(), 1000.0);
    QVERIFY(std::abs(minimum->value().toDouble() - 0.1) < 1e-6);
    QVERIFY(std::abs(maximum->value().toDouble() - 0.8) < 1e-6);
    QCOMPARE(setting(DynoSettingId_pwmMode, 0)->value().toInt(), 0);

    frequency->setValue(50.0);
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<RCPulseWizard*>(dialog);
        d->minCalibration->setValue(0);
        d->maxCalibration->setValue(100);
        d->testValue->setValue(50);
        testDuty = maximum->value().toDouble();
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_rcServoPulse, 0)->click();
    QVERIFY(std::abs(testDuty - 0.925) < 1e-6);
    QCOMPARE(frequency->value().toDouble(), 50.0);
    // On OK the ends of the range are stored: 1 - 1/20 = 0.95 and 1 - 2/20 = 0.90. The minimum is
    // the larger number because of the inversion, which is right here.
    QVERIFY(std::abs(minimum->value().toDouble() - 0.95) < 1e-6);
    QVERIFY(std::abs(maximum->value().toDouble() - 0.90) < 1e-6);
}

// The wizard writes the chosen sensor's curve into the input while it is still open, so Cancel has
// to put the old one back and a refused sensor must leave nothing behind. The second half takes
// the input's configuration through a preset file.
void TestSettingsWizards::sensorWizardAndPresets()
{
    auto* curve = editor<PointVectorEditor>(DynoSettingId_ainCharacteristic, 0);
    const QList<QPointF> before{{0.5, 300}, {4.5, 400}};
    curve->slot_setVector(before);
    QList<QPointF> during;
    answerer->respond = [&during, curve](QDialog* dialog) {
        auto* d = qobject_cast<SensorWizard*>(dialog);
        d->preset->setCurrentText(QStringLiteral("Bosch NTC M12"));
        // Read while the dialog is open: the preset's curve is in the input before anything has
        // been confirmed. A curve of two points could not pass the size check below.
        during = curve->vector();
        clickBox(dialog, QDialogButtonBox::Cancel);
        return int(QDialog::Rejected);
    };
    button(SettingWizardId_ainTemperatureSensor, 0)->click();
    QVERIFY(during.size() > 5);
    QVERIFY(during != before);
    QCOMPARE(curve->vector(), before);
    answerer->respond = [](QDialog* dialog) {
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_ainTemperatureSensor, 0)->click();
    const QList<QPointF> made = curve->vector();
    QVERIFY(made != before);

    // Pairs that make no NTC (resistance rising with temperature, or two
    // alike): the wizard says why, and OK neither is offered nor leaves the
    // preset's curve in the input as if it were the entered sensor's.
    struct Pairs {
        const char* name;
        double r1, r2, r3;
    };
    for (const Pairs& p : {Pairs{"rising", 100.0, 1000.0, 10000.0}, Pairs{"two alike", 45313.0, 45313.0, 89.0}}) {
        curve->slot_setVector(before);
        QString said;
        bool okOffered = true;
        answerer->respond = [&](QDialog* dialog) {
            auto* d = qobject_cast<SensorWizard*>(dialog);
            d->sensorType->setCurrentIndex(0);
            // The valid preset comes first on purpose. It puts a good curve into the input, which
            // is exactly what must be gone again once the resistances have made the sensor
            // impossible.
            d->preset->setCurrentText(QStringLiteral("Bosch NTC M12"));
            d->resistance[0]->setValueSI(p.r1);
            d->resistance[1]->setValueSI(p.r2);
            d->resistance[2]->setValueSI(p.r3);
            said = d->status->text();
            okOffered = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
            // OK is disabled at this point, so the click does nothing and the dialog's result
            // stays at rejected. The wizard then closes as cancelled and restores the curve.
            clickBox(dialog, QDialogButtonBox::Ok);
            return dialog->result();
        };
        button(SettingWizardId_ainTemperatureSensor, 0)->click();
        QVERIFY2(!said.isEmpty(), p.name);
        QVERIFY2(!okOffered, p.name);
        QVERIFY2(curve->vector() == before, p.name);
    }
    // A Pt100 needs none of the NTC's pairs: offered whatever they hold.
    curve->slot_setVector(before);
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<SensorWizard*>(dialog);
        d->resistance[0]->setValueSI(100.0);
        d->resistance[1]->setValueSI(1000.0);
        d->resistance[2]->setValueSI(10000.0);
        // The type is switched after the pairs have been spoiled, so a refusal raised for the NTC
        // has to be lifted by the switch itself.
        d->sensorType->setCurrentIndex(1);
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_ainTemperatureSensor, 0)->click();
    QVERIFY(curve->vector().size() > 5);
    curve->slot_setVector(made);
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<SensorWizard*>(dialog);
        // Sets the type back explicitly, since the case before left the wizard on the other one.
        // The preset must then give the same curve as before that detour.
        d->sensorType->setCurrentIndex(0);
        d->preset->setCurrentText(QStringLiteral("Bosch NTC M12"));
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_ainTemperatureSensor, 0)->click();
    QCOMPARE(curve->vector(), made);

    // Export, change, import: the input's configuration comes back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sensor.xml"));
    auto* ratiometric = editor<QCheckBox>(DynoSettingId_ainRatiometric, 0);
    auto* filter = editor<SpinBoxWithUnit>(DynoSettingId_ainFilter, 0);
    ratiometric->setChecked(true);
    filter->setValueSI(12.5);
    QVERIFY(SensorPresets::exportPresetTo(0, path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&file));
    QStringList order;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order.append(e.tagName());
    // Fixes the order of the elements as well as their names, so a change to the file's layout
    // shows up here even if this program could still read it.
    QCOMPARE(order, (QStringList{"characteristic", "filter", "calibration", "variableSetup"}));
    curve->slot_setVector(before);
    ratiometric->setChecked(false);
    filter->setValueSI(3);
    // Imported into input 1 as well, to show that the file is not tied to the input it was
    // exported from. The import into input 0 then has to undo the three changes made just above.
    SensorPresets::importPresetFrom(1, path);
    SensorPresets::importPresetFrom(0, path);
    QCOMPARE(curve->vector().size(), made.size());
    QVERIFY(ratiometric->isChecked());
    QCOMPARE(filter->getValueSI(), 12.5);
    QVERIFY(editor<QCheckBox>(DynoSettingId_ainRatiometric, 1)->isChecked());

    // A file without the root element says so; a preset without the attribute unchecks.
    QFile other(dir.filePath(QStringLiteral("other.xml")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("<analogInputPreset/>");
    other.close();
    answerer->shown.clear();
    answerer->respond = nullptr;
    SensorPresets::importPresetFrom(0, other.fileName());
    // The import before left the box checked, so a missing attribute that was merely skipped would
    // be noticed here.
    QVERIFY(!ratiometric->isChecked());
    QVERIFY(answerer->shown.isEmpty());
    // Opening for writing alone empties the file, so the old root element is gone before the new
    // one is written.
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("<somethingElse/>");
    other.close();
    SensorPresets::importPresetFrom(0, other.fileName());
    QCOMPARE(answerer->shown.size(), 1);
}

// The entered model is in road speed and the roller's in angular speed, so coefficient i is
// multiplied by the radius to the power i and then divided by the divider. With a radius of 0.2 m
// and a divider of 2: 10 / 2 = 5, 2 × 0.2 / 2 = 0.2 and 0.5 × 0.04 / 2 = 0.01.
void TestSettingsWizards::rollerLossModelWizard()
{
    setting(DynoSettingId_rollerDiameter, 1)->setValue(0.4);
    auto* target = editor<DynoSettingsLossModelEditor>(DynoSettingId_rollerInternalLossModel, 1);
    target->setLossModel({1, 1, 1, 1, 1});
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<RollerLossModelWizard*>(dialog);
        d->input->setLossModel({10, 2, 0.5, 0, 0});
        d->divider->setValue(2);
        clickBox(dialog, QDialogButtonBox::Ok);
        return dialog->result();
    };
    button(SettingWizardId_internalLossModel, 1)->click();
    const QList<double> out = target->lossModel();
    QCOMPARE(out.size(), 5);
    QVERIFY(std::abs(out.at(0) - 5) < 1e-9);
    QVERIFY(std::abs(out.at(1) - 0.2) < 1e-9);
    QVERIFY(std::abs(out.at(2) - 0.01) < 1e-9);
    answerer->respond = [](QDialog*) { return int(QDialog::Rejected); };
    // The model is reset to ones first, so that a cancelled wizard that wrote its result anyway
    // would be seen.
    target->setLossModel({1, 1, 1, 1, 1});
    button(SettingWizardId_internalLossModel, 1)->click();
    QCOMPARE(target->lossModel(), (QList<double>{1, 1, 1, 1, 1}));
}

// These dialogs run inside their constructors: when the object exists, the operator has already
// answered and the result can be read from it. The lambda therefore has to be in place before the
// object is declared.
void TestSettingsWizards::vehicleCalculators()
{
    setting(DynoSettingId_rollerDiameter, 0)->setValue(0.5);
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<DrivetrainInertiaDialog*>(dialog);
        for (OneAxleWheelSet* set : {d->set1, d->set2}) {
            set->tireWidth->setValue(200);
            set->tireProfile->setValue(40);
            set->rimDiameter->setValue(17);
        }
        d->set1->wheelCount->setValue(2);
        // The second axle is given the same tyres but no wheels, so it must add nothing to the
        // inertia.
        d->set2->wheelCount->setValue(0);
        buttonText(dialog, QStringLiteral("Accept"))->click();
        return dialog->result();
    };
    {
        DrivetrainInertiaDialog car(1);
        QCOMPARE(car.result(), int(QDialog::Accepted));
        QVERIFY(std::abs(car.transferredInertia() - 1.315) < 0.001);
    }
    // A motorcycle: one wheel, half the modelled wheel, set 2 counts nothing
    // for this calculation only; the next car keeps its second axle.
    theSettings.setValue(QStringLiteral("UserSetting/DTInertiaWizard/2/usedWheelsCount"), 2);
    double bike = 0;
    bool set2Hidden = false;
    answerer->respond = [&](QDialog* dialog) {
        auto* d = qobject_cast<DrivetrainInertiaDialog*>(dialog);
        set2Hidden = d->set2->isHidden();
        bike = d->set1->setInertia();
        return int(QDialog::Rejected);
    };
    {
        DrivetrainInertiaDialog motorcycle(3);
        QCOMPARE(motorcycle.result(), int(QDialog::Rejected));
    }
    QVERIFY(set2Hidden);
    QVERIFY(std::abs(bike - OneAxleWheelSet::model(200, 40, 17).wheelInertia / 2) < 1e-12);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DTInertiaWizard/2/usedWheelsCount")).toInt(), 2);
    int secondAxle = -1;
    answerer->respond = [&](QDialog* dialog) {
        secondAxle = qobject_cast<DrivetrainInertiaDialog*>(dialog)->set2->wheelCount->value();
        return int(QDialog::Rejected);
    };
    DrivetrainInertiaDialog nextCar(1);
    QCOMPARE(secondAxle, 2);

    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<EngineFactorDialog*>(dialog);
        d->fuelFlow->setValue(100);
        d->pressureRatio->setValue(1.5);
        buttonText(dialog, QStringLiteral("Accept"))->click();
        return dialog->result();
    };
    EngineFactorDialog factor;
    QCOMPARE(factor.result(), int(QDialog::Accepted));
    QCOMPARE(factor.engineFactor(), 1.2);
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<WheelDiameterDialog*>(dialog);
        d->tireWidth->setValue(200);
        d->tireProfile->setValue(40);
        d->rimDiameter->setValue(17);
        return int(QDialog::Rejected);
    };
    WheelDiameterDialog wheel;
    QVERIFY(wheel.result() != QDialog::Accepted);
    // The diameter is worked out even when the dialog is not accepted: 17 in × 0.0254 = 0.4318 m
    // for the rim, plus twice the side wall of 200 mm × 40 % = 0.08 m, makes 0.5918 m.
    QVERIFY(std::abs(wheel.wheelDiameter() - 0.5918) < 1e-9);
}

QTEST_MAIN(TestSettingsWizards)
#include "tst_settings_wizards.moc"
