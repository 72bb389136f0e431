// The typed domain choices against their numbers as the program stores them.
// In the main window on the simulated dyno the operator picks each choice by
// the label the program shows for it; the program writes settings.ini, and
// the number found in the file must name that choice (…FromStored) and come
// back out of it (storedNumber). The numbers in the table are those of every
// settings and run file written so far: a renamed or reordered enum that
// keeps compiling would read old files as another choice.
#include "BrakeController.h"
#include "BrakeControllerMode.h"
#include "CorrectionStandard.h"
#include "DisplayRangeMode.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoType.h"
#include "EngineSpeedSource.h"
#include "FreqInputMode.h"
#include "MainGraphMasterChannel.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "ObdInterfaceType.h"
#include "OutputControlSource.h"
#include "OutputWidget.h"
#include "OutputWidgetContainer.h"
#include "PowerCorrectionSetup.h"
#include "RecordingAnswerer.h"
#include "RollerSpeedSource.h"
#include "RunWidget.h"
#include "Settings.h"
#include "TorqueSetPointSource.h"
#include "UDSSetupWidget.h"
#include "UI.h"

#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

// One choice: where the program shows it, the label it shows, the number
// settings.ini holds for it, and the enum value that must match.
struct Choice {
    // Only used in failure messages. It joins key and label, since many rows share a key: the hub
    // row reads DynoSetting\dynoType "hub".
    QString name;
    QString key; // below [UserSetting] in settings.ini
    // A function rather than a pointer, so the widget is looked up when the row is tried. It may
    // return null, which the test reports as a failure of that row.
    std::function<QComboBox*()> selector;
    QString label;
    // Written by hand in the table and never computed from the enum. That makes it an independent
    // yardstick for both the number in the file and storedByEnum.
    int storedInFiles;
    // The enum type is hidden behind a function on int, so rows of different enums fit in one
    // list.
    std::function<bool(int)> namesIt; // the enum's …FromStored(n) is the choice
    int storedByEnum;                 // the enum's storedNumber of the choice
};

// Enum is deduced from both the expected value and the converter, so a row that pairs a value of
// one enum with the converter of another does not compile. The two directions are kept apart:
// fromStored is wrapped for a later call with the number found in the file, while storedNumber is
// called at once.
template <typename Enum>
Choice choice(const QString& key, std::function<QComboBox*()> selector, const QString& label, int storedInFiles,
              Enum expected, Enum (*fromStored)(int))
{
    return {key + QLatin1String(" \"") + label + QLatin1Char('"'),
            key,
            std::move(selector),
            label,
            storedInFiles,
            [expected, fromStored](int stored) { return fromStored(stored) == expected; },
            storedNumber(expected)};
}

// Finds the combo box of one dyno setting. The instance picks among repeated settings and must
// agree with the number in the key: instance 0 goes with roller_0, freqInput_0 and torquePID_0. A
// missing settings object, setting or combo box all give null, which the caller checks before use.
QComboBox* dynoSettingSelector(DynoSettingId id, int instance)
{
    DynoSetting* setting = theDynoSettings ? theDynoSettings->getSetting(id, instance) : nullptr;
    return setting ? setting->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox) : nullptr;
}

// The value of `key` in the [UserSetting] group of the settings file, as text.
QString storedText(const QString& key)
{
    // Reads the file itself instead of asking theSettings for the value, so the test sees what has
    // reached the disk. The caller must therefore sync first.
    QFile file(theSettings.fileName());
    // A file that cannot be opened looks like a missing key: both give an empty text, which the
    // caller rejects because it is not a number.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Lines before the first group header belong to no group and are passed over.
    bool inGroup = false;
    for (const QString& line : lines) {
        // Each header line sets the flag anew, so the next group ends the search range and a key
        // of the same name elsewhere is not taken. The '=' in the comparison below keeps a key
        // from matching a longer one that begins with it. The first match wins.
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line.trimmed() == QLatin1String("[UserSetting]");
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

} // namespace

// Qt Test calls initTestCase once before the test slot and cleanupTestCase once after it, so a
// single window serves every row of the table.
class TestStoredChoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void eachChoiceIsItsStoredNumber();

private:
    // Created and destroyed through MainWindowFixture, not deleted here.
    MainUI* window = nullptr;
    RecordingAnswerer* answerer = nullptr;
};

void TestStoredChoices::initTestCase()
{
    // The answerer is made before the process is prepared and the window is built, so it is
    // already there for anything that happens during start-up.
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    // Runs the event loop until the window reports its second stage as done, for at most 15
    // seconds. On a timeout initTestCase fails and Qt Test does not run the test slot.
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
}

void TestStoredChoices::cleanupTestCase()
{
    // The reverse of the set-up order: the window goes first, so the answerer outlives it.
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

// Takes each row through the whole path: pick the label in the widget, flush the settings, read
// the number from the file, then compare it with the table and with both conversion directions of
// the enum.
void TestStoredChoices::eachChoiceIsItsStoredNumber()
{
    // The selectors are lambdas so that they can be handed to choice() uncalled; each call looks
    // the widget up again.
    const auto dynoType = [] { return dynoSettingSelector(DynoSettingId_dynoType, 0); };
    const auto engineSpeedSource = [] { return dynoSettingSelector(DynoSettingId_engineSpeedSource, 0); };
    const auto firstRollerSource = [] { return dynoSettingSelector(DynoSettingId_rollerSpeedSource, 0); };
    const auto correction = [] { return theUI->settings->powerCorrectionSetup->comboBox_settings_powerCorrection; };
    const auto master = [] { return theUI->comboBox_analyze_masterChannel; };
    // The doubled backslash is a single one in the file, where it separates the subgroup from the
    // key inside [UserSetting].
    const QString dynoTypeKey = QStringLiteral("DynoSetting\\dynoType");
    const QString engineSpeedKey = QStringLiteral("DynoSetting\\engineSpeedSource");
    const QString rollerKey = QStringLiteral("DynoSetting\\roller_0_speedSource");
    const QString correctionKey = QStringLiteral("comboBox_settings_powerCorrection");
    const QString masterKey = QStringLiteral("comboBox_analyze_masterChannel");
    const auto firstFreqInputMode = [] { return dynoSettingSelector(DynoSettingId_freqInputMode, 0); };
    const auto displayRange = [] { return theUI->settings->comboBox_settings_defaultDisplayRangeSelectionMode; };
    const QString freqInputKey = QStringLiteral("DynoSetting\\freqInput_0_mode");
    const QString displayRangeKey = QStringLiteral("comboBox_settings_defaultDisplayRangeSelectionMode");

    const auto brakeMode = [] { return theUI->runWidget->brakeController->comboBox_mode; };
    const QString brakeModeKey = QStringLiteral("brakeController_mode");
    const auto torqueSource = [] { return dynoSettingSelector(DynoSettingId_torquePidSpSource, 0); };
    const QString torqueSourceKey = QStringLiteral("DynoSetting\\torquePID_0_spSource");
    // The placeholder takes the controller number, and the stored number is one higher because 0
    // and 1 are taken by "-" and "argument": controller 1 is stored as 2, controller 4 as 5.
    const QString torqueFollows = QStringLiteral("speed / acc. controller %1 output / manual torque");
    // The widget is reached through a static pointer that may be null; the null is passed on so
    // that the row fails with its name instead of crashing.
    const auto obdInterface = [] {
        return UDSSetupWidget::current ? UDSSetupWidget::current->comboBox_settings_obdInterfaceType : nullptr;
    };
    const QString obdInterfaceKey = QStringLiteral("comboBox_settings_obdInterfaceType");
    // Only the first output is tried. An empty list gives null instead of a call to first(), which
    // requires an element.
    const auto firstOutputSource = []() -> QComboBox* {
        const QList<OutputWidget*>& outputs = theUI->runWidget->outputWidgetContainer->outputs;
        return outputs.isEmpty() ? nullptr : outputs.first()->comboBox_controlSource;
    };
    // This key is taken from the widget's object name while the table is being built. Without an
    // output it stays empty, but then the selector is null as well and the row fails before the
    // key is looked up.
    const QString firstOutputKey = firstOutputSource() ? firstOutputSource()->objectName() : QString();

    // How a row is read, for "Speed control": after the pick the file must hold
    // brakeController_mode=3, brakeControllerModeFromStored(3) must give
    // BrakeControllerMode_speed, and storedNumber of that value must be 3 again.
    const QList<Choice> choices{
        choice(brakeModeKey, brakeMode, "Absorber OFF", 0, BrakeControllerMode_off, brakeControllerModeFromStored),
        choice(brakeModeKey, brakeMode, "Torque control", 1, BrakeControllerMode_torque,
               brakeControllerModeFromStored),
        choice(brakeModeKey, brakeMode, "Torque c. joined", 2, BrakeControllerMode_torqueJoined,
               brakeControllerModeFromStored),
        choice(brakeModeKey, brakeMode, "Speed control", 3, BrakeControllerMode_speed, brakeControllerModeFromStored),
        choice(brakeModeKey, brakeMode, "Accel. control", 4, BrakeControllerMode_acceleration,
               brakeControllerModeFromStored),
        choice(torqueSourceKey, torqueSource, "-", 0, TorqueSetPointSource::none, torqueSetPointSourceFromStored),
        choice(torqueSourceKey, torqueSource, "argument", 1, TorqueSetPointSource::argument,
               torqueSetPointSourceFromStored),
        choice(torqueSourceKey, torqueSource, torqueFollows.arg(1), 2, TorqueSetPointSource::speedAccController1,
               torqueSetPointSourceFromStored),
        choice(torqueSourceKey, torqueSource, torqueFollows.arg(2), 3, TorqueSetPointSource::speedAccController2,
               torqueSetPointSourceFromStored),
        choice(torqueSourceKey, torqueSource, torqueFollows.arg(3), 4, TorqueSetPointSource::speedAccController3,
               torqueSetPointSourceFromStored),
        choice(torqueSourceKey, torqueSource, torqueFollows.arg(4), 5, TorqueSetPointSource::speedAccController4,
               torqueSetPointSourceFromStored),
        choice(obdInterfaceKey, obdInterface, "-", 0, ObdInterfaceType::none, obdInterfaceTypeFromStored),
        choice(obdInterfaceKey, obdInterface, "USB / Serial", 1, ObdInterfaceType::serial, obdInterfaceTypeFromStored),
        choice(obdInterfaceKey, obdInterface, "Bluetooth", 2, ObdInterfaceType::bluetooth, obdInterfaceTypeFromStored),
        choice(obdInterfaceKey, obdInterface, "USB / UsbSerial", 3, ObdInterfaceType::usbSerial,
               obdInterfaceTypeFromStored),
        choice(firstOutputKey, firstOutputSource, "Manual", 0, OutputControlSource::manual,
               outputControlSourceFromStored),
        choice(firstOutputKey, firstOutputSource, "Function", 1, OutputControlSource::function,
               outputControlSourceFromStored),
        choice(firstOutputKey, firstOutputSource, "Manual OR Function", 2, OutputControlSource::manualOrFunction,
               outputControlSourceFromStored),
        choice(firstOutputKey, firstOutputSource, "Manual AND Function", 3, OutputControlSource::manualAndFunction,
               outputControlSourceFromStored),
        choice(dynoTypeKey, dynoType, "engine", 0, DynoType::engine, dynoTypeFromStored),
        choice(dynoTypeKey, dynoType, "roller", 1, DynoType::roller, dynoTypeFromStored),
        choice(dynoTypeKey, dynoType, "hub", 2, DynoType::hub, dynoTypeFromStored),
        choice(engineSpeedKey, engineSpeedSource, "calculated", 0, EngineSpeedSource::calculated,
               engineSpeedSourceFromStored),
        choice(engineSpeedKey, engineSpeedSource, "eng. speed in", 1, EngineSpeedSource::engineSpeedInput,
               engineSpeedSourceFromStored),
        // Offered by no board any more (hidden), yet found in older files.
        choice(engineSpeedKey, engineSpeedSource, "OBD", 2, EngineSpeedSource::obd, engineSpeedSourceFromStored),
        choice(engineSpeedKey, engineSpeedSource, "CAN channel", 3, EngineSpeedSource::canChannel,
               engineSpeedSourceFromStored),
        choice(engineSpeedKey, engineSpeedSource, "VP_engineSpeed", 4, EngineSpeedSource::vehicleParameter,
               engineSpeedSourceFromStored),
        choice(rollerKey, firstRollerSource, "frequency input", 0, RollerSpeedSource::frequencyInput,
               rollerSpeedSourceFromStored),
        choice(rollerKey, firstRollerSource, "engine speed input", 1, RollerSpeedSource::engineSpeedInput,
               rollerSpeedSourceFromStored),
        choice(rollerKey, firstRollerSource, "VP engine speed", 2, RollerSpeedSource::vehicleParameter,
               rollerSpeedSourceFromStored),
        choice(correctionKey, correction, "-", 0, CorrectionStandard::none, correctionStandardFromStored),
        choice(correctionKey, correction, "DIN 70020", 1, CorrectionStandard::din70020, correctionStandardFromStored),
        choice(correctionKey, correction, "EC 95-1", 2, CorrectionStandard::ec95_1, correctionStandardFromStored),
        choice(correctionKey, correction, "ISO 1585", 3, CorrectionStandard::iso1585, correctionStandardFromStored),
        choice(correctionKey, correction, "JIS D1001", 4, CorrectionStandard::jisD1001, correctionStandardFromStored),
        choice(correctionKey, correction, "SAE J1349", 5, CorrectionStandard::saeJ1349, correctionStandardFromStored),
        choice(correctionKey, correction, "EEC 80/1269", 6, CorrectionStandard::eec80_1269,
               correctionStandardFromStored),
        choice(correctionKey, correction, "SAE J607", 7, CorrectionStandard::saeJ607, correctionStandardFromStored),
        choice(correctionKey, correction, "FOS", 8, CorrectionStandard::fos, correctionStandardFromStored),
        choice(masterKey, master, "Engine speed", 0, MainGraphMasterChannel::engineSpeed,
               mainGraphMasterChannelFromStored),
        choice(masterKey, master, "Road speed", 1, MainGraphMasterChannel::roadSpeed,
               mainGraphMasterChannelFromStored),
        choice(masterKey, master, "Time", 2, MainGraphMasterChannel::time, mainGraphMasterChannelFromStored),
        choice(freqInputKey, firstFreqInputMode, "pulse capture 15mHz - 15kHz", 0, FreqInputMode::pulseCapture,
               freqInputModeFromStored),
        choice(freqInputKey, firstFreqInputMode, "pulse count 10kHz - 10MHz", 1, FreqInputMode::pulseCount,
               freqInputModeFromStored),
        choice(displayRangeKey, displayRange, "Top speed to local minimum backward", 0,
               DisplayRangeMode::topSpeedBackward, displayRangeModeFromStored),
        choice(displayRangeKey, displayRange, "Top speed to local minimum forward", 1,
               DisplayRangeMode::topSpeedForward, displayRangeModeFromStored),
        choice(displayRangeKey, displayRange, "Whole run", 2, DisplayRangeMode::wholeRun, displayRangeModeFromStored),
    };

    // Each selector is put back as found, so the window stays as set up.
    QMap<QComboBox*, int> found;
    // QVERIFY2 returns from the function, so the first row that fails ends the run and its name is
    // in the message.
    for (const Choice& c : choices) {
        QComboBox* selector = c.selector();
        QVERIFY2(selector, qPrintable(c.name));
        // Only the first sight of a selector is recorded. The nine power correction rows share one
        // combo box, and from the second row on its index is the previous row's pick, not the one
        // to put back.
        if (!found.contains(selector))
            found.insert(selector, selector->currentIndex());
        // The index is found by label and not assumed equal to the stored number. The whole text
        // must match, so "Manual" does not find "Manual OR Function". The search goes through the
        // items themselves, whether or not the list shows them; -1 means there is none.
        const int item = selector->findText(c.label, Qt::MatchExactly);
        QVERIFY2(item >= 0, qPrintable(c.name + QLatin1String(": no such item")));
        // From another item, so that the pick is a change the program stores.
        selector->setCurrentIndex(item == 0 ? 1 : 0);
        // QComboBox reports a change only when the index differs. An item at index 0 is reached by
        // way of 1, any other by way of 0, so this call is a real change even if the item was
        // selected to begin with.
        selector->setCurrentIndex(item);
        // Forces pending values out to the file, which storedText opens on its own.
        theSettings.sync();

        const QString text = storedText(c.key);
        // The flag tells a stored 0 from a failed conversion, which also yields 0. Without it a
        // missing key would pass for each choice whose number is 0, such as "engine" or "Absorber
        // OFF".
        bool isNumber = false;
        const int stored = text.toInt(&isNumber);
        QVERIFY2(isNumber, qPrintable(c.name + QLatin1String(": settings.ini holds \"") + text + QLatin1Char('"')));
        // Compared with the table first, so the two checks below work on a number already known to
        // be the one in existing files.
        QVERIFY2(stored == c.storedInFiles,
                 qPrintable(c.name + QLatin1String(": settings.ini holds ") + text + QLatin1String(", files hold ")
                            + QString::number(c.storedInFiles)));
        // The reading direction: the number from the file must turn into the expected enum value.
        QVERIFY2(c.namesIt(stored), qPrintable(c.name + QLatin1String(": the number names another value")));
        // The writing direction: the enum value must turn into the number the program wrote when
        // the label was picked.
        QVERIFY2(c.storedByEnum == stored,
                 qPrintable(c.name + QLatin1String(": the value is stored as ") + QString::number(c.storedByEnum)));
    }
    // Runs after the last row, since rows of the same selector each change its index again.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        it.key()->setCurrentIndex(it.value());
}

// Supplies main() with an application object and runs the slots. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStoredChoices)
#include "tst_stored_choices.moc"
