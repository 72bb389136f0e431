// Maintenance reminders on a counter the test moves: the bar, the due box
// with Postpone and OK, a counter that goes back, performing the maintenance,
// the stored setup after a restart and the protection under the lock.
#include "AccessControlManager.h"
#include "DynoOdometer.h"
#include "MaintenanceCondition.h"
#include "MaintenanceWidget.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SafeSpinBox.h"
#include "Units.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Checks maintenance reminders against a run-time counter that the test sets by hand, calling
// slot_updateUsageBar for each check instead of waiting for one. Due boxes and confirmations are
// answered and recorded by one RecordingAnswerer shared by all tests. The restart test builds a
// second widget on the settings that the run-time test stored for reminder 0, so these two must
// stay in order. The remaining tests cover the access lock on reminder 1 and the unit of the
// odometer's peak speed.
const double hour = 3600.0;
// In seconds, like the SI values of the spin boxes. The parameter source reads it at each call, so
// assigning to it moves the counter for every reminder.
double runTime = 0.0;

} // namespace

class TestMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runTimeReminder();
    void restartKeepsTheSetupAndPerformedOnce();
    void protectionUnderTheLock();
    void peakSpeedInTheDisplayUnit();

private:
    int dueBoxes() const;
    // Its list of shown boxes is not cleared between steps or tests, so the expected numbers of
    // due boxes are running totals.
    RecordingAnswerer answerer;
};

void TestMaintenance::initTestCase()
{
    theUnits.init();
    // Static, so it serves every condition and has to be set before the first reminder is built.
    // Parameters other than the run time read 0.
    MaintenanceCondition::parameterSource = [](int parameter) {
        return parameter == MaintenanceCondition::RunTime ? runTime : 0.0;
    };
}

int TestMaintenance::dueBoxes() const
{
    int count = 0;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        // Matches the full text, so other boxes, such as the question before a maintenance is
        // marked as performed, are not counted.
        if (shown.text == QStringLiteral("Maintenance required\nBearing service"))
            ++count;
    }
    return count;
}

void TestMaintenance::runTimeReminder()
{
    runTime = 10 * hour;
    MaintenanceWidget reminder(nullptr, 0);
    // The reminder is never shown, so isVisible would be false throughout. isVisibleTo tells
    // whether the details would appear if the reminder did.
    QVERIFY(!reminder.detail->isVisibleTo(&reminder));
    reminder.lineEdit_label->setText(QStringLiteral("Bearing service"));
    QVERIFY(reminder.detail->isVisibleTo(&reminder));
    MaintenanceCondition* condition = reminder.conditions[0];
    condition->comboBox_parameter->setCurrentIndex(MaintenanceCondition::RunTime);
    // Counting starts now, in hours.
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 10 * hour);
    QCOMPARE(condition->spinBox_period->getUnit()->name, QStringLiteral("hour"));
    QCOMPARE(condition->spinBox_period->getValueSI(), 0.0);
    // With a period of 0 there is nothing to count down, and the bar stays full.
    reminder.slot_updateUsageBar();
    QCOMPARE(condition->progressBar->value(), 100);

    condition->spinBox_period->setValueSI(100 * hour);
    runTime = 35 * hour;
    reminder.slot_updateUsageBar();
    // The bar shows what is left: 35 - 10 = 25 of 100 hours are used, so 75 % remain.
    QCOMPARE(condition->progressBar->value(), 75);
    QCOMPARE(condition->spinBox_elapsed->getValueSI(), 25 * hour);
    QCOMPARE(dueBoxes(), 0);

    // Due: Postpone makes it due again one more hour on.
    answerer.result = QDialog::Rejected;
    runTime = 110.5 * hour;
    reminder.slot_updateUsageBar();
    QCOMPARE(dueBoxes(), 1);
    QCOMPARE(condition->progressBar->value(), 1);
    // Postpone moves the last maintenance so that 99 of the 100 hours count as used: 110.5 - 99 =
    // 11.5 h. That leaves one hour, or 1 % on the bar.
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 110.5 * hour - 99 * hour);
    // 111.4 - 11.5 = 99.9 h, just short of the period, so no box yet. At 111.6 h the elapsed time
    // is 100.1 h and the box returns.
    runTime = 111.4 * hour;
    reminder.slot_updateUsageBar();
    QCOMPARE(dueBoxes(), 1);
    runTime = 111.6 * hour;
    answerer.result = QDialog::Accepted;
    reminder.slot_updateUsageBar();
    QCOMPARE(dueBoxes(), 2);
    QCOMPARE(condition->progressBar->value(), 0);
    // OK, unlike Postpone, leaves the last maintenance alone, so the next check asks again with
    // the counter unmoved.
    reminder.slot_updateUsageBar();
    QCOMPARE(dueBoxes(), 3);

    // The counter went back (odometer reset): the count starts anew.
    runTime = 5 * hour;
    reminder.slot_updateUsageBar();
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 5 * hour);
    QCOMPARE(condition->progressBar->value(), 100);
    QCOMPARE(dueBoxes(), 3);

    // An unnamed reminder is never checked.
    runTime = 500 * hour;
    reminder.lineEdit_label->clear();
    QVERIFY(!reminder.detail->isVisibleTo(&reminder));
    reminder.slot_updateUsageBar();
    QCOMPARE(dueBoxes(), 3);
    // Names the reminder again because the next test expects to find this label stored.
    reminder.lineEdit_label->setText(QStringLiteral("Bearing service"));
}

void TestMaintenance::restartKeepsTheSetupAndPerformedOnce()
{
    // The stored parameter, period and last maintenance win over the
    // parameter's reset at binding time.
    runTime = 520 * hour;
    // A new widget with the same index stands for the restart, as the index selects the stored
    // setup. A last maintenance of 520 h below would mean that binding the parameter had
    // overwritten the stored 5 h.
    MaintenanceWidget reminder(nullptr, 0);
    MaintenanceCondition* condition = reminder.conditions[0];
    QCOMPARE(reminder.lineEdit_label->text(), QStringLiteral("Bearing service"));
    QCOMPARE(condition->comboBox_parameter->currentIndex(), int(MaintenanceCondition::RunTime));
    QCOMPARE(condition->spinBox_period->getValueSI(), 100 * hour);
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 5 * hour);

    // No changes nothing.
    answerer.respond = [](QDialog*) { return int(QMessageBox::No); };
    reminder.pushButton_maintenancePerformed->click();
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 5 * hour);

    // For a maintenance required only once, confirming it also clears the period and the label,
    // which retires the reminder instead of starting the next count.
    reminder.checkBox_requiredOnce->setChecked(true);
    answerer.respond = [](QDialog*) { return int(QMessageBox::Yes); };
    const int boxes = dueBoxes();
    reminder.pushButton_maintenancePerformed->click();
    answerer.respond = nullptr;
    QCOMPARE(condition->spinBox_lastMaintenance->getValueSI(), 520 * hour);
    QCOMPARE(condition->spinBox_period->getValueSI(), 0.0);
    QVERIFY(reminder.lineEdit_label->text().isEmpty());
    QVERIFY(!reminder.detail->isVisibleTo(&reminder));
    QCOMPARE(dueBoxes(), boxes);
    // The empty label must reach the settings too, or the reminder would come back at the next
    // start.
    QVERIFY(theSettings.value(QStringLiteral("UserSetting/maintenance/0/label")).toString().isEmpty());
}

void TestMaintenance::protectionUnderTheLock()
{
    // Uses index 1, so its label and protection flags do not mix with the stored setup of reminder
    // 0.
    MaintenanceWidget reminder(nullptr, 1);
    reminder.lineEdit_label->setText(QStringLiteral("Belt"));
    QVERIFY(!reminder.checkBox_protectMaintenance->isVisibleTo(&reminder));
    reminder.checkBox_protectMaintenance->setChecked(true);
    theACM.lock();
    QVERIFY(reminder.checkBox_protectMaintenance->isVisibleTo(&reminder));
    // Under the lock the box shows that protection is on but cannot be used to switch it off. This
    // flag covers only the performed button; the setup stays editable until protectSetup is set as
    // well.
    QVERIFY(!reminder.checkBox_protectMaintenance->isEnabled());
    QVERIFY(!reminder.pushButton_maintenancePerformed->isEnabled());
    QVERIFY(reminder.lineEdit_label->isEnabled());
    QVERIFY(reminder.conditions[0]->comboBox_parameter->isEnabled());
    theACM.unlock();
    QVERIFY(reminder.pushButton_maintenancePerformed->isEnabled());
    reminder.checkBox_protectSetup->setChecked(true);
    theACM.lock();
    QVERIFY(!reminder.lineEdit_label->isEnabled());
    QVERIFY(!reminder.conditions[1]->spinBox_period->isEnabled());
    QVERIFY(!reminder.checkBox_requiredOnce->isEnabled());
    // The access manager is global, so the lock is released before the next test.
    theACM.unlock();
    QVERIFY(reminder.lineEdit_label->isEnabled());
}

void TestMaintenance::peakSpeedInTheDisplayUnit()
{
    // The page beside the reminders counts in the unit the rest of the
    // program shows speed in, not in the controller's m/s.
    DynoOdometer odometer;
    DynoOdometer::Link link;
    // The link does nothing; the words the odometer asks for are reported by hand below.
    link.read = [](uint8_t) {};
    link.write = [](uint8_t, uint32_t) {};
    link.commit = [] {};
    odometer.setLink(link);
    odometer.init();
    // Reports the whole range of words, with only the peak speed, word 5, above zero.
    for (int id = DynoOdometer::firstWord; id <= DynoOdometer::lastWord; ++id)
        odometer.slot_userPageData(uchar(id), id == 5 ? 77u : 0u);
    QCOMPARE(theUnits.getDefaultUnit(Quantity::Speed)->name, QStringLiteral("km/h"));
    // 77 m/s times 3.6 is 277.2 km/h, shown as 277. The word itself stays at 77, since only the
    // label is converted.
    QCOMPARE(odometer.labelText(5), QStringLiteral("Peak road speed: 277 km/h"));
    QCOMPARE(odometer.word(5), 77u);
}

QTEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
