// The engine-speed panel on the largest board's dyno settings: the ratio
// calibrations (answered by the test), the rows shown per source, the mirror
// onto the settings and the 2 s calibration from the vehicle parameter.
#include "SettingsFixture.h"

#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "EngineSpeedWidget.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Drives one live EngineSpeedWidget against the global dyno settings and channels, comparing what
// the panel shows with what reaches the settings. Tests write channel values, change the source or
// ratio, or start a calibration, then read the result back through the setting. The
// RecordingAnswerer records the dialogs and menus and answers the dialogs, through its respond
// callback when set and otherwise with its fixed result. Panel, settings and channels are shared
// by the whole class, so a test that changes the source, dyno type or callbacks puts them back for
// the next.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes channel index 0 past the filter, so one call puts the exact value in place; a filtered
// write could blend it with values left by earlier tests. NaN stands for a speed that is not
// available.
void setChannel(ChannelId id, double value)
{
    theChannels.getChannel(id, 0)->setDataWithoutFilter(value, QDateTime::currentMSecsSinceEpoch());
}

// Reads the setting, not the panel's spin box, so a comparison with it also shows that the value
// crossed from the panel to the settings.
double ratioSetting()
{
    return theDynoSettings->getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0);
}

} // namespace

class TestEngineSpeedWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ratioFormula_data();
    void ratioFormula();
    void rowsPerSource_data();
    void rowsPerSource();
    void mirrorsTheSettings();
    void missingRatioIsSaid_data();
    void missingRatioIsSaid();
    void calibrationFromCurrentEngineSpeed();
    void calibrationWithoutSpeedChangesNothing();
    void calibrationFromMaxEngineSpeed();
    void triggerOnlyOnRunTab();
    void vpCalibrationEndsCalculated();

private:
    // Members are destroyed in reverse order, so the panel goes before the answerer and the
    // fixture even if cleanupTestCase did not run. Keep the fixture first.
    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<RecordingAnswerer> answerer;
    std::unique_ptr<EngineSpeedWidget> panel;
};

void TestEngineSpeedWidget::initTestCase()
{
    fixture = std::make_unique<SettingsFixture>(3);
    // QVERIFY returns from the function on failure, so no panel is built without running settings.
    // Qt Test then skips the test functions, which all assume the pointers are set.
    QVERIFY(fixture->start());
    answerer = std::make_unique<RecordingAnswerer>();
    panel = std::make_unique<EngineSpeedWidget>();
    panel->init();
}

void TestEngineSpeedWidget::cleanupTestCase()
{
    // Torn down in the reverse of the build order, so the panel never outlives the settings it
    // mirrors. Resetting an empty pointer does nothing, which covers a failed start.
    panel.reset();
    answerer.reset();
    fixture.reset();
}

void TestEngineSpeedWidget::ratioFormula_data()
{
    QTest::addColumn<double>("rpm");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("slip");
    QTest::addColumn<double>("ratio");
    // The ratio is engine over roller angular speed: 3000 rpm is 314.16 rad/s, the roller turns at
    // 10 / 0.2 = 50 rad/s, and 314.16 / 50 = 6.283.
    QTest::newRow("3000 rpm at 10 m/s") << 3000.0 << 10.0 << 0.2 << 0.0 << 6.283;
    // Slip divides the result by 1 + slip: 6.283 / 1.05 = 5.984.
    QTest::newRow("with 5 % slip") << 3000.0 << 10.0 << 0.2 << 0.05 << 5.984;
    QTest::newRow("7000 rpm at 40 m/s") << 7000.0 << 40.0 << 0.2 << 0.0 << 3.665;
    // From here on the inputs have no usable ratio and must give NaN instead of infinity or a
    // negative number. A slip of -1 belongs here because it makes the divisor 1 + slip zero.
    QTest::newRow("standing") << 3000.0 << 0.0 << 0.2 << 0.0 << kNaN;
    QTest::newRow("radius 0") << 3000.0 << 10.0 << 0.0 << 0.0 << kNaN;
    QTest::newRow("slip -1") << 3000.0 << 10.0 << 0.2 << -1.0 << kNaN;
    QTest::newRow("stale speed") << 3000.0 << kNaN << 0.2 << 0.0 << kNaN;
    QTest::newRow("backwards") << 3000.0 << -10.0 << 0.2 << 0.0 << kNaN;
}

void TestEngineSpeedWidget::ratioFormula()
{
    QFETCH(double, rpm);
    QFETCH(double, speed);
    QFETCH(double, radius);
    QFETCH(double, slip);
    QFETCH(double, ratio);
    const double result = EngineSpeedWidget::ratioFromEngineSpeed(rpm, speed, radius, slip);
    // NaN is unequal to everything, itself included, so an expected NaN needs its own branch. The
    // tolerance of 5e-4 is half a unit of the third decimal, to which the table is rounded.
    if (std::isnan(ratio))
        QVERIFY2(std::isnan(result), qPrintable(QString::number(result)));
    else
        QVERIFY2(std::abs(result - ratio) < 5e-4, qPrintable(QString::number(result)));
}

void TestEngineSpeedWidget::rowsPerSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("ratio");
    QTest::addColumn<bool>("multiplierAndDivider");
    // The number is both the index in the source combo box and the value stored in the setting, so
    // reordering the combo entries would change the meaning of stored settings.
    QTest::newRow("calculated") << 0 << true << false;
    QTest::newRow("eng. speed in") << 1 << false << true;
    QTest::newRow("OBD") << 2 << false << false;
    QTest::newRow("CAN channel") << 3 << false << false;
    QTest::newRow("VP_engineSpeed") << 4 << false << false;
}

void TestEngineSpeedWidget::rowsPerSource()
{
    QFETCH(int, source);
    QFETCH(bool, ratio);
    QFETCH(bool, multiplierAndDivider);
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(source);
    QCOMPARE(panel->isWidgetVisible(panel->comboBox_runEngineSpeedSource), true);
    QCOMPARE(panel->isWidgetVisible(panel->spinBox_engineSpeedRatio), ratio);
    QCOMPARE(panel->isWidgetVisible(panel->spinBox_multiplier), multiplierAndDivider);
    QCOMPARE(panel->isWidgetVisible(panel->spinBox_divider), multiplierAndDivider);
    // Checked for each source, while the next check demands a hidden row for any source but 0.
    // Together they require that slip estimation is reported as unavailable unless the engine
    // speed is calculated.
    QCOMPARE(panel->isWidgetVisible(panel->spinBox_slipCoefficient), theDynoSettings->isSlipEstimationAvailable());
    if (source != 0)
        QVERIFY(!panel->isWidgetVisible(panel->spinBox_slipCoefficient));
    // The mirrored setting follows.
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_engineSpeedSource, 0)->value().toInt(), source);
    // Back to the calculated source for the next row and test. A failed check above returns early
    // and skips this, so one failure can carry over into later tests.
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(0);
}

void TestEngineSpeedWidget::mirrorsTheSettings()
{
    // Fetches the editor that belongs to the setting itself, a different widget from the panel's
    // spin box. A change is then made on each side and looked for on the other: 2.5 from setting
    // to panel, 1.75 from panel to setting.
    auto* settingEditor = theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0)
                              ->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox);
    QVERIFY(settingEditor);
    settingEditor->setValue(2.5);
    QCOMPARE(panel->spinBox_engineSpeedRatio->value(), 2.5);
    panel->spinBox_engineSpeedRatio->setValueSI(1.75);
    QCOMPARE(ratioSetting(), 1.75);
    QCOMPARE(panel->spinBox_engineSpeedRatio->decimals(), 3);
    QCOMPARE(panel->spinBox_multiplier->decimals(), 2);
    // With two decimals, 0.01 is the smallest value above zero, so neither 0 nor a negative
    // multiplier can be entered.
    QCOMPARE(panel->spinBox_multiplier->minimum(), 0.01);
}

void TestEngineSpeedWidget::missingRatioIsSaid_data()
{
    QTest::addColumn<int>("dynoType");
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("said");
    // The notice needs three things at once: dyno type 1 or 2, source 0 and a ratio of exactly 1.
    // The rows that expect no notice each break one of them.
    QTest::newRow("roller, calculated, 1") << 1 << 0 << 1.0 << true;
    QTest::newRow("hub, calculated, 1") << 2 << 0 << 1.0 << true;
    QTest::newRow("roller, calculated, 3.2") << 1 << 0 << 3.2 << false;
    QTest::newRow("engine dyno, calculated, 1") << 0 << 0 << 1.0 << false;
    QTest::newRow("roller, engine speed input, 1") << 1 << 1 << 1.0 << false;
    QTest::newRow("roller, OBD, 1") << 1 << 2 << 1.0 << false;
}

// A roller dyno calculating the engine speed with the ratio at its default
// 1 shows the rollers' speed as the engine's (and engine torque from it): the
// panel says so and offers the ratio's calibration, as the ratio's own menu.
void TestEngineSpeedWidget::missingRatioIsSaid()
{
    QFETCH(int, dynoType);
    QFETCH(int, source);
    QFETCH(double, ratio);
    QFETCH(bool, said);
    theDynoSettings->getSetting(DynoSettingId_dynoType, 0)->setValue(dynoType);
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(source);
    panel->spinBox_engineSpeedRatio->setValueSI(ratio);
    // Refreshes explicitly once all three inputs are in place, so the checks do not depend on
    // which of those changes updates the panel by itself.
    panel->slot_updateWidgetSettings();
    QCOMPARE(panel->ratioMissing(), said);
    QCOMPARE(panel->isWidgetVisible(panel->label_ratioMissing), said);
    QCOMPARE(panel->isWidgetVisible(panel->pushButton_setRatio), said);
    if (said) {
        // Set from here, the notice goes.
        answerer->menus.clear();
        answerer->menuChoice.clear();
        panel->pushButton_setRatio->click();
        QCOMPARE(answerer->menus.size(), 1);
        QVERIFY(answerer->menus.first().contains(QStringLiteral("Set from current engine speed")));
        // No refresh is called this time: changing the ratio must be enough to hide the notice.
        panel->spinBox_engineSpeedRatio->setValueSI(3.2);
        QVERIFY(!panel->isWidgetVisible(panel->label_ratioMissing));
    }
    // Leaves the calculated source and dyno type 1 for the calibration tests that follow, whatever
    // the last row used.
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(0);
    theDynoSettings->getSetting(DynoSettingId_dynoType, 0)->setValue(1);
}

void TestEngineSpeedWidget::calibrationFromCurrentEngineSpeed()
{
    setChannel(ChannelId_dynoSpeed, 10.0);
    setChannel(ChannelId_dynoEstimatedSlip, 0.05);
    const double radius = theDynoSettings->getRoadSpeedRadius(0);
    // The expected value below divides by this radius, so a zero would make the comparison
    // meaningless.
    QVERIFY(radius > 0.0);
    // Runs in place of the user while the dialog is open. The spin box is looked up by object
    // name, so renaming it in the panel makes this reject the dialog rather than use a null
    // pointer.
    answerer->respond = [](QDialog* dialog) {
        auto* rpm = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("setEngineSpeedRatioFromCurrentEngineSpeed_engineSpeed"));
        if (!rpm)
            return int(QDialog::Rejected);
        rpm->setValue(3000);
        return int(QDialog::Accepted);
    };
    panel->setRatioFromCurrentEngineSpeed(false);
    // The same formula as in ratioFormula, with the slip channel's 0.05 as the divisor 1.05. The
    // spin box keeps three decimals, so the stored ratio may be off by up to 0.0005, within the
    // tolerance of 0.001.
    const double expected = (3000.0 * 2.0 * M_PI / 60.0) / (10.0 / radius) / 1.05;
    QVERIFY2(std::abs(ratioSetting() - expected) < 1e-3, qPrintable(QStringLiteral("%1 %2").arg(ratioSetting()).arg(expected)));
    // The dialog is gone again.
    QVERIFY(!panel->calibrationDialog);
    // The answerer is shared; without this, the next test's dialogs would still get 3000 rpm typed
    // in instead of its plain result.
    answerer->respond = nullptr;
}

void TestEngineSpeedWidget::calibrationWithoutSpeedChangesNothing()
{
    panel->spinBox_engineSpeedRatio->setValueSI(1.5);
    answerer->shown.clear();
    // Any dialog is accepted, so an unchanged 1.5 shows that the calibration itself refused the
    // speed, not that the user cancelled.
    answerer->result = QDialog::Accepted;
    setChannel(ChannelId_dynoSpeed, kNaN);
    panel->setRatioFromCurrentEngineSpeed(false);
    QCOMPARE(ratioSetting(), 1.5);
    QCOMPARE(answerer->shown.constLast().text, QStringLiteral("Speed not available"));
    // Standing: the ratio would be infinite; it never reaches the setting.
    setChannel(ChannelId_dynoSpeed, 0.0);
    panel->setRatioFromCurrentEngineSpeed(false);
    QCOMPARE(ratioSetting(), 1.5);
    QVERIFY(std::isfinite(ratioSetting()));
    setChannel(ChannelId_dynoSpeedMax, kNaN);
    panel->setRatioFromMaxEngineSpeed();
    QCOMPARE(answerer->shown.constLast().text, QStringLiteral("Max speed not available"));
    setChannel(ChannelId_dynoSpeedMax, 0.0);
    panel->setRatioFromMaxEngineSpeed();
    QCOMPARE(ratioSetting(), 1.5);
}

void TestEngineSpeedWidget::calibrationFromMaxEngineSpeed()
{
    setChannel(ChannelId_dynoSpeedMax, 40.0);
    setChannel(ChannelId_dynoEstimatedSlip, 0.05); // ignored here
    const double radius = theDynoSettings->getRoadSpeedRadius(0);
    answerer->respond = [](QDialog* dialog) {
        auto* rpm = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("setEngineSpeedRatioFromMaxEngineSpeed_engineSpeed"));
        if (!rpm)
            return int(QDialog::Rejected);
        rpm->setValue(7000);
        return int(QDialog::Accepted);
    };
    panel->setRatioFromMaxEngineSpeed();
    // No slip divisor here, although the channel holds 0.05. With a radius of 0.2 m the ratio is
    // 3.665, while applying the slip would give 3.491, far outside the tolerance.
    const double expected = (7000.0 * 2.0 * M_PI / 60.0) / (40.0 / radius);
    QVERIFY2(std::abs(ratioSetting() - expected) < 1e-3, qPrintable(QString::number(ratioSetting())));
    answerer->respond = nullptr;
}

void TestEngineSpeedWidget::triggerOnlyOnRunTab()
{
    answerer->shown.clear();
    answerer->result = QDialog::Rejected;
    // Starts from a source other than 0 so the effect shows: an ignored trigger leaves index 1, an
    // obeyed one switches to 0 even though its dialog is rejected.
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(1);
    panel->runTabCurrent = [] { return false; };
    panel->slot_calculateSpeedRatioShortcutTriggered();
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(panel->comboBox_runEngineSpeedSource->currentIndex(), 1);
    panel->runTabCurrent = [] { return true; };
    panel->slot_calculateSpeedRatioShortcutTriggered();
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.constFirst().title, QStringLiteral("Calibrate engine speed ratio"));
    QCOMPARE(panel->comboBox_runEngineSpeedSource->currentIndex(), 0);
    // A second press of the trigger while the dialog is open accepts it.
    setChannel(ChannelId_dynoSpeed, 10.0);
    setChannel(ChannelId_dynoEstimatedSlip, 0.0);
    panel->spinBox_engineSpeedRatio->setValueSI(1.0);
    answerer->respond = [this](QDialog* dialog) {
        // Runs nested inside the outer trigger call, while its dialog is still open. The dialog's
        // own result is returned, so the outer call sees Accepted only if this second trigger
        // accepted it.
        panel->slot_calculateSpeedRatioShortcutTriggered();
        return dialog->result();
    };
    panel->slot_calculateSpeedRatioShortcutTriggered();
    // No rpm is typed in, so the exact ratio depends on what the dialog was prefilled with. It is
    // enough that it has moved away from 1.0.
    QVERIFY(std::abs(ratioSetting() - 1.0) > 1e-3);
    answerer->respond = nullptr;
    panel->runTabCurrent = nullptr;
}

void TestEngineSpeedWidget::vpCalibrationEndsCalculated()
{
    panel->comboBox_runEngineSpeedSource->setCurrentIndex(0);
    panel->slot_calculateVPSpeedRatioShortcutTriggered();
    QCOMPARE(panel->comboBox_runEngineSpeedSource->currentIndex(), 4);
    QVERIFY(panel->vpTimer->isActive());
    QCOMPARE(panel->vpTimer->interval(), 2000);
    // Meanwhile the acquisition keeps the ratio channel at the measured ratio.
    setChannel(ChannelId_engineRollerSpeedRatio, 4.25);
    // Keeps the event loop running so the timer can fire, and ends as soon as the source is back
    // at 0. The 10 s are only an upper limit for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(panel->comboBox_runEngineSpeedSource->currentIndex(), 0, 10000);
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_engineSpeedSource, 0)->value().toInt(), 0);
    QCOMPARE(ratioSetting(), 4.25);
}

QTEST_MAIN(TestEngineSpeedWidget)
#include "tst_engine_speed_widget.moc"
