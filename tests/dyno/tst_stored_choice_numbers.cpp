// The stored choices' numbers through the one conversion: each choice's
// number reads back as that choice, the numbers run from 0 without a gap to
// as many as files hold, and a number that names no choice (a newer
// program's, a damaged file's) keeps its value and matches none, so no old
// or odd file is read as another choice.
#include "AinPidSetPointSource.h"
#include "BrakeControllerMode.h"
#include "CorrectionStandard.h"
#include "DisplayRangeMode.h"
#include "DynoType.h"
#include "EngineSpeedSource.h"
#include "FreqInputMode.h"
#include "FreqInputSensor.h"
#include "HpAinMode.h"
#include "KnockPlaybackType.h"
#include "MainGraphMasterChannel.h"
#include "McuSignalSource.h"
#include "ObdInterfaceType.h"
#include "OutputControlSource.h"
#include "PreviewPowerCurve.h"
#include "PwmMode.h"
#include "ProjectEnumerations.h"
#include "RMdiWidgetType.h"
#include "RampControl.h"
#include "RollerSpeedSource.h"
#include "SwitchedOutputSource.h"
#include "TemperatureSensorType.h"
#include "TorqueSetPointSource.h"
#include "TorqueSubtrahendSource.h"
#include "TriggerMode.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

Q_DECLARE_METATYPE(std::function<QString()>)

namespace {

// An empty text where the enum's list and conversion hold, else what failed.
template <typename Enum>
QString checkChoices(Enum (*fromStored)(int), int count)
{
    int expected = 0;
    for (const Enum choice : StoredChoices<Enum>::all) {
        const int number = storedNumber(choice);
        if (number != expected)
            return QStringLiteral("choice %1 stores %2").arg(expected).arg(number);
        if (fromStored(number) != choice || choiceFromStored<Enum>(number) != choice)
            return QStringLiteral("%1 does not read back as its choice").arg(number);
        ++expected;
    }
    if (expected != count)
        return QStringLiteral("%1 choices listed, files hold %2").arg(expected).arg(count);
    const int unknowns[] = {-1, count, count + 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (const int unknown : unknowns) {
        const Enum read = fromStored(unknown);
        if (storedNumber(read) != unknown)
            return QStringLiteral("%1 reads back as %2").arg(unknown).arg(storedNumber(read));
        for (const Enum choice : StoredChoices<Enum>::all) {
            if (read == choice)
                return QStringLiteral("%1 reads as choice %2").arg(unknown).arg(storedNumber(choice));
        }
    }
    return QString();
}

} // namespace

class TestStoredChoiceNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachListRoundTrips_data();
    void eachListRoundTrips();
    void choicesReadAsTheirNumbersAlwaysMeant();
};

void TestStoredChoiceNumbers::eachListRoundTrips_data()
{
    QTest::addColumn<std::function<QString()>>("check");
    // The counts are those of the files and settings written so far.
    const auto row = [](const char* name, auto fromStored, int count) {
        QTest::newRow(name) << std::function<QString()>([=] { return checkChoices(fromStored, count); });
    };
    row("CorrectionStandard", correctionStandardFromStored, 9);
    row("DisplayRangeMode", displayRangeModeFromStored, 3);
    row("DynoType", dynoTypeFromStored, 3);
    row("EngineSpeedSource", engineSpeedSourceFromStored, 5);
    row("FreqInputMode", freqInputModeFromStored, 2);
    row("MainGraphMasterChannel", mainGraphMasterChannelFromStored, 3);
    row("RollerSpeedSource", rollerSpeedSourceFromStored, 3);
    row("VehicleType", vehicleTypeFromStored, 8);
    row("FuelType", fuelTypeFromStored, 10);
    row("EngineBoostType", engineBoostTypeFromStored, 4);
    row("EngineCycle", engineCycleFromStored, 3);
    row("EngineConfiguration", engineConfigurationFromStored, 7);
    row("PreviewPowerCurve", previewPowerCurveFromStored, 2);
    row("RMdiWidgetType", rMdiWidgetTypeFromStored, 17);
    row("RampControl", rampControlFromStored, 2);
    row("KnockPlaybackType", knockPlaybackTypeFromStored, 2);
    row("TemperatureSensorType", temperatureSensorTypeFromStored, 2);
    row("BrakeControllerMode", brakeControllerModeFromStored, 5);
    row("TorqueSetPointSource", torqueSetPointSourceFromStored, 6);
    row("HpAinMode", hpAinModeFromStored, 7);
    row("OutputControlSource", outputControlSourceFromStored, 4);
    row("ObdInterfaceType", obdInterfaceTypeFromStored, 4);
    row("TriggerMode", triggerModeFromStored, 2);
    row("McuSignalSource", mcuSignalSourceFromStored, 16);
    row("SwitchedOutputSource", switchedOutputSourceFromStored, 3);
    row("AinPidSetPointSource", ainPidSetPointSourceFromStored, 6);
    row("TorqueSubtrahendSource", torqueSubtrahendSourceFromStored, 6);
    row("FreqInputSensor", freqInputSensorFromStored, 2);
    row("PwmMode", pwmModeFromStored, 6);
}

void TestStoredChoiceNumbers::eachListRoundTrips()
{
    QFETCH(std::function<QString()>, check);
    const QString failure = check();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The rules written on the named choices, against what each stored number has
// always meant: a torque controller whose set-point source is a speed or
// acceleration controller's output (2 to 5) follows the brake panel; an
// output's source 0 is the operator's button, 1 its function, 2 either, 3 both.
void TestStoredChoiceNumbers::choicesReadAsTheirNumbersAlwaysMeant()
{
    const bool follows[] = {false, false, true, true, true, true};
    for (int stored = 0; stored < 6; ++stored)
        QVERIFY2(torqueControllerFollowsPanel(torqueSetPointSourceFromStored(stored)) == follows[stored],
                 qPrintable(QString::number(stored)));
    QVERIFY(!torqueControllerFollowsPanel(torqueSetPointSourceFromStored(-1)));

    // {stored source, manual, function, on}
    const int outputs[][4] = {{0, 1, 0, 1}, {0, 0, 1, 0}, {1, 1, 0, 0}, {1, 0, 1, 1}, {2, 1, 0, 1},
                              {2, 0, 1, 1}, {2, 0, 0, 0}, {3, 1, 0, 0}, {3, 0, 1, 0}, {3, 1, 1, 1},
                              {4, 1, 1, 0}};
    for (const auto& row : outputs)
        QVERIFY2(outputIsOn(outputControlSourceFromStored(row[0]), row[1] != 0, row[2] != 0) == (row[3] != 0),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(row[0]).arg(row[1]).arg(row[2])));
    // The operator's part of the setup dialog is used by 0, 2 and 3, the function's by 1, 2 and 3.
    for (int stored = 0; stored < 4; ++stored) {
        QCOMPARE(outputUsesManual(outputControlSourceFromStored(stored)), stored != 1);
        QCOMPARE(outputUsesFunction(outputControlSourceFromStored(stored)), stored != 0);
    }

    // Volts per count of the converter's ranges, the thermocouple's degrees per count.
    const double scales[] = {1.875e-4, 1.25e-4, 6.25e-5, 3.125e-5, 1.5625e-5, 7.8125e-6, 0.0625};
    for (int stored = 0; stored < 7; ++stored)
        QCOMPARE(hpAinCountScale(hpAinModeFromStored(stored)), scales[stored]);
    QVERIFY(std::isnan(hpAinCountScale(hpAinModeFromStored(7))));
}

QTEST_GUILESS_MAIN(TestStoredChoiceNumbers)
#include "tst_stored_choice_numbers.moc"
