// The dyno settings of the largest board (device code 3) in one program run:
// what one change sends and stores, a restart, the rules between settings,
// stored choices the board does not offer, a link that stops draining, and
// how long registration holds the GUI.
#include "SettingsFixture.h"

#include "ACMTabWidget.h"
#include "ActiveProjectSnapshot.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsLossModelEditor.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "McuThread.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "PointVectorEditorAxis.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "SpinBoxWithUnit.h"
#include "WizardButton.h"
#include "functions/Argument.h"
#include "functions/ProjectFieldSource.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

namespace {

// A configuration write reaches the controller as two frames: register 44 carries the address,
// with the word index in the upper 16 bits and the channel in the lower 16, and register 45 then
// carries the value. The tests do not look at frames themselves; writesDuring pairs them up into
// ConfigWrite entries.
constexpr uint8_t configAddressReg = 44;
constexpr uint8_t configValueReg = 45;

// One decoded pair. The word is the byte address divided by 4, which is why the expectations below
// are written as address / 4: byte address 896 is word 224.
struct ConfigWrite {
    quint32 word;
    quint16 channel;
    quint32 value;
    // Compares all three parts, so the same word sent for another channel counts as a different
    // write. QList comparison and contains() both rest on this.
    bool operator==(const ConfigWrite& other) const
    {
        return word == other.word && channel == other.channel && value == other.value;
    }
};

// The value goes out in hexadecimal because many settings send the bits of a float: 2.5 reads as
// 40200000 here.
QDebug operator<<(QDebug debug, const ConfigWrite& write)
{
    return debug << "(word" << write.word << "channel" << write.channel << "value" << Qt::hex << write.value << ")";
}

// Gives the word the controller receives for a float setting. The bits are copied, not converted,
// so 1.0f becomes 0x3F800000 and not 1; memcpy does this without breaking the aliasing rules.
quint32 floatBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A project table with one field, the wheel diameter.
class WheelDiameterSource : public ProjectFieldSource
{
public:
    // Counts each read before answering, for any field, so that roadSpeedRadius can prove the
    // table was not consulted at all. The counter is mutable because the interface makes this
    // method const.
    QVariant activeProjectDataRawById(int field) const override
    {
        ++reads;
        return field == 53 ? diameter : QVariant();
    }
    QString getDatabaseKey(int field) const override
    {
        return field == 53 ? QStringLiteral("wheelDiameter") : QStringLiteral("invalid");
    }
    int getFieldIdFromKey(const QString& key) const override
    {
        return key == QLatin1String("wheelDiameter") ? 53 : -1;
    }
    // Stays an invalid QVariant until a test fills it in, the same answer as for an unknown field.
    QVariant diameter;
    mutable int reads = 0;
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and they all share one fixture, one
// store and one simulated controller. Later slots build on what earlier ones leave:
// restartRestoresAndResends expects the loss model set in editorsByKind, and
// torqueSetpointsSteerTheBrakePanel expects all torque setpoint sources back at 0. Moving a slot,
// or dropping the resets at the end of one, can therefore break another slot further down.
class TestDynoSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void oneChangeSendsItsPairAndStoresIt_data();
    void oneChangeSendsItsPairAndStoresIt();
    void notStoredSettingSendsOnFirstChange();
    void editorsByKind();
    void lookupsAndRunFileNames();
    void otherThreadsReadACopy();
    void wheelChangesNothing();
    void wizardButtonsOpenThroughTheHook();
    void roadSpeedRadius();

    void dynoTypeEngineHubRoller();
    void copySettingsFromEarlierChannel();
    void torqueCopyKeepsItsOwnSetpoint();
    void pwmStepperMode();
    void frequencyInputSensorAndMode();
    void thermocoupleMode();
    void torqueSetpointsSteerTheBrakePanel();
    void inputsFollowTheirChannels();

    void restartRestoresAndResends();
    void secondConfirmationOnlyLogs();
    void storedOptionNotOfferedFallsBack();
    void stalledLinkGivesAnErrorInstead();
    void heldUpLinkThatRunsAgainIsNoError();
    void restartAfterAHeldUpLinkOpensNoBox();
    void registrationHoldsTheGuiOnlyForTheWrites();

private:
    // Looks the setting up in the current registry on every call, so it stays right after a
    // restart, while a DynoSetting pointer kept from before the restart belongs to the previous
    // registry. The result is null for a channel the board does not have.
    DynoSetting* setting(DynoSettingId id, int channel) const { return fixture->registry->getSetting(id, channel); }
    // The cast gives null when the setting's editor is of another class, and the callers use the
    // result unchecked, so T has to be the class of the editor or one of its bases.
    template<class T> T* editor(DynoSettingId id, int channel) const
    {
        return qobject_cast<T*>(setting(id, channel)->widget);
    }
    bool shown(DynoSettingId id, int channel) const;
    // Configuration writes that reach the controller while `work` runs.
    QList<ConfigWrite> writesDuring(const std::function<void()>& work);
    // Handed to the fixture as its prepare step, so it runs for the first registry and again for
    // the one each restart creates.
    void linkRunTab(DynoSettings* registry);

    // Created in initTestCase and not in the constructor, since the process has to be prepared
    // first; deleted by hand in cleanupTestCase to fix the order against runTab.
    SettingsFixture* fixture = nullptr;
    // Owns the widgets below through Qt's parent relation, brakeModes by way of brakePanel. The
    // plain pointers must not be deleted and are dangling once runTab is reset.
    std::unique_ptr<QWidget> runTab;
    SpinBoxWithUnit* autoStart = nullptr;
    SpinBoxWithUnit* autoStop = nullptr;
    QWidget* brakePanel = nullptr;
    QWidget* advancedModes = nullptr;
    QComboBox* brakeModes = nullptr;
    // Raised by the hooks set in linkRunTab. Registration and every change of the dyno type may
    // raise them too, so a test sets both to zero right before the change it counts.
    int engineSpeedPanelUpdates = 0;
    int startButtonUpdates = 0;
};

void TestDynoSettings::linkRunTab(DynoSettings* registry)
{
    DynoSettingsLinks& links = registry->links;
    links.autoStartThreshold = autoStart;
    links.autoStopThreshold = autoStop;
    links.brakeControllerPanel = brakePanel;
    links.advancedModeSelector = advancedModes;
    links.brakeControllerModes = brakeModes;
    links.updateEngineSpeedPanel = [this] { ++engineSpeedPanelUpdates; };
    links.updateStartButton = [this] { ++startButtonUpdates; };
}

// The order matters. The process is prepared before anything uses units or the store, the widgets
// exist before the fixture calls linkRunTab with them, and the threshold is stored before start(),
// since the registration reads it only once.
void TestDynoSettings::initTestCase()
{
    SettingsFixture::prepareProcess();
    runTab = std::make_unique<QWidget>();
    autoStart = new SpinBoxWithUnit(runTab.get());
    // The object name is also the last part of the store key,
    // "UserSetting/spinBox_run_autoStartThreshold", under which the 12.5 below is put. Renaming
    // one without the other would leave the spin box without its stored value.
    autoStart->setObjectName(QStringLiteral("spinBox_run_autoStartThreshold"));
    autoStop = new SpinBoxWithUnit(runTab.get());
    autoStop->setObjectName(QStringLiteral("spinBox_run_autoStopThreshold"));
    brakePanel = new QWidget(runTab.get());
    advancedModes = new QWidget(runTab.get());
    brakeModes = new QComboBox(brakePanel);
    // The row numbers count: torqueSetpointsSteerTheBrakePanel looks at row 2, "Torque c. joined".
    brakeModes->addItems({"Absorber OFF", "Torque control", "Torque c. joined", "Speed control", "Accel. control"});
    // A threshold stored before the dyno type gave it its quantity.
    theSettings.setValue(QStringLiteral("UserSetting/spinBox_run_autoStartThreshold"), 12.5);

    // The lambda is kept by the fixture as its prepare function and used again on restart, so the
    // captured test object has to live as long as the fixture.
    fixture = new SettingsFixture(3, [this](DynoSettings* registry) { linkRunTab(registry); });
    QVERIFY(fixture->start());
    // The registry can be ready while its last writes are still queued. Waiting here means the
    // first test finds the controller's memory complete.
    QVERIFY(fixture->waitLinkIdle());
}

// The fixture goes first, because its registry still holds pointers to the widgets that runTab
// owns.
void TestDynoSettings::cleanupTestCase()
{
    delete fixture;
    runTab.reset();
}

// Uses isHidden(), which tells whether this widget itself was hidden, and not isVisible(), which
// would also be false for every editor on a page that is not on screen. A label that disagrees
// with its editor only gives a warning; the result follows the editor.
bool TestDynoSettings::shown(DynoSettingId id, int channel) const
{
    QWidget* widget = setting(id, channel)->widget;
    QLabel* label = DynoSettings::getSettingLabel(widget);
    const bool editorShown = !widget->isHidden();
    // Editor and label go together.
    if (label && label->isHidden() == editorShown)
        qWarning() << "label and editor of" << setting(id, channel)->key << "disagree";
    return editorShown;
}

// Lets everything already queued drain, clears the trace, runs the work, lets the link drain again
// and decodes what arrived in between. Without the first wait, writes of an earlier step would be
// counted as caused by this one. If the link does not get idle beforehand, the work is not run and
// the list comes back empty.
QList<ConfigWrite> TestDynoSettings::writesDuring(const std::function<void()>& work)
{
    if (!fixture->waitLinkIdle())
        return {};
    fixture->link.sim->clearTrace();
    work();
    fixture->waitLinkIdle();
    QList<ConfigWrite> writes;
    quint32 latch = 0;
    // A value frame counts only after an address frame, and each address serves one value. A value
    // without an address, or a frame for any other register, lands in the last branch with the
    // word 0xFFFFFFFF, which no setting uses here, so that an exact comparison of the list fails
    // on it.
    bool latched = false;
    for (const auto& entry : fixture->link.sim->trace()) {
        if (entry.reg == configAddressReg) {
            latch = entry.value;
            latched = true;
        } else if (entry.reg == configValueReg && latched) {
            // Splits the latched address again: 0x00E00001 gives word 224 and channel 1, which is
            // pid_1_kP at byte address 896.
            writes.append({latch >> 16, quint16(latch & 0xFFFF), entry.value});
            latched = false;
        } else {
            // Anything else the board sent to the controller meanwhile.
            writes.append({0xFFFFFFFF, entry.reg, entry.value});
        }
    }
    return writes;
}

// ---------------------------------------------------------------------------

void TestDynoSettings::oneChangeSendsItsPairAndStoresIt_data()
{
    // The setting id travels as an int and is cast back in the test. "address" is a byte address,
    // "sent" the raw 32-bit word on the wire and "stored" the value expected in the store, which
    // need not look like the value set: a check box set to true is stored as 2.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("sent");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("double spin box") << int(DynoSettingId_pidKP) << 1 << QVariant(2.5) << 896u << floatBits(2.5f)
                                     << QVariant(2.5);
    // The word is written out as a literal, the float nearest to 0.1, so this row checks the
    // encoding without leaning on floatBits.
    QTest::newRow("unit spin box, SI float") << int(DynoSettingId_absorberLockValue) << 0 << QVariant(0.1) << 8u
                                             << 0x3DCCCCCDu << QVariant(0.1);
    // An integer setting goes out as the plain number 60, not as the bits of a float.
    QTest::newRow("spin box") << int(DynoSettingId_freqInputSignalsPerRotation) << 4 << QVariant(60) << 168u << 60u
                              << QVariant(60);
    // The index in the full list, whatever the board hides.
    QTest::newRow("combo box") << int(DynoSettingId_pidDetails) << 0 << QVariant(15) << 4u << 15u << QVariant(15);
    // A check box sends and stores its Qt::CheckState, so on is 2 and not 1.
    QTest::newRow("check box on") << int(DynoSettingId_canEnableTerminator) << 1 << QVariant(true) << 1640u << 2u
                                  << QVariant(2);
    // Off is 0 for the controller and for the store alike.
    QTest::newRow("check box off") << int(DynoSettingId_pidNotchEnable) << 3 << QVariant(false) << 1056u << 0u
                                   << QVariant(0);
}

void TestDynoSettings::oneChangeSendsItsPairAndStoresIt()
{
    QFETCH(int, id);
    QFETCH(int, channel);
    QFETCH(QVariant, value);
    QFETCH(quint32, address);
    QFETCH(quint32, sent);
    QFETCH(QVariant, stored);

    DynoSetting* changed = setting(DynoSettingId(id), channel);
    const QList<ConfigWrite> writes = writesDuring([&] { changed->setValue(value); });
    // Compares the whole list, so a pair sent twice, a write to another channel or any unrelated
    // frame fails the row as much as a wrong value does.
    QCOMPARE(writes, (QList<ConfigWrite>{{address / 4, quint16(channel), sent}}));
    // Read back as a double, so the row passes whether the store returns a number or its text
    // form.
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/") + changed->key).toDouble(),
             stored.toDouble());
    quint32 word = 0;
    // Looks at the result as well as the traffic: the controller must have taken the word into its
    // memory under that byte address and channel.
    QVERIFY(fixture->link.sim->configWord(address, quint16(channel), &word));
    QCOMPARE(word, sent);
}

// configWord returns false for a word that was never written, so the first check proves that
// registration did not send the amplitude. That holds only as long as no earlier slot sets it on
// channel 2. After the change the write has arrived, yet the store still has no entry for it.
void TestDynoSettings::notStoredSettingSendsOnFirstChange()
{
    // The tuning tool sets the relay amplitude; it is never stored.
    QVERIFY(!fixture->link.sim->configWord(864, 2, nullptr));
    const QList<ConfigWrite> writes = writesDuring([&] { setting(DynoSettingId_pidRelayAmplitude, 2)->setValue(0.25); });
    QCOMPARE(writes, (QList<ConfigWrite>{{864 / 4, 2, floatBits(0.25f)}}));
    QVERIFY(!theSettings.contains(QStringLiteral("UserSetting/DynoSetting/pid_2_relayAmplitude")));
    // Nor is the capture clock, which reads the same whatever the file says.
    QCOMPARE(setting(DynoSettingId_freqInputClockFrequency, 0)->value().toInt(), 32000000);
    QVERIFY(!theSettings.contains(QStringLiteral("UserSetting/DynoSetting/freqInputClockFrequency")));
    QCOMPARE(setting(DynoSettingId_engineSpeedCANChannel, 0)->value().toString(), QString());
}

// Goes through the editor kinds with one example each: limits, naming, reading and writing through
// value() and setValue(), and typed access. It works on analog input 1 so that input 0 still has
// its fresh curve in inputsFollowTheirChannels.
void TestDynoSettings::editorsByKind()
{
    // Integer spin box: infinite limits become the int range.
    auto* clock = editor<QSpinBox>(DynoSettingId_freqInputClockFrequency, 0);
    QCOMPARE(clock->minimum(), INT_MIN);
    QCOMPARE(clock->maximum(), INT_MAX);
    QCOMPARE(editor<QDoubleSpinBox>(DynoSettingId_loadCellA, 0)->decimals(), 7);
    // A double spin box can hold infinite limits as they are, unlike the integer one above.
    QVERIFY(std::isinf(editor<QDoubleSpinBox>(DynoSettingId_loadCellA, 0)->maximum()));

    // Object name and store key from the key with the channel index.
    DynoSetting* mode = setting(DynoSettingId_freqInputMode, 0);
    QCOMPARE(mode->widget->objectName(), QStringLiteral("DynoSetting/freqInput_0_mode"));
    QCOMPARE(mode->label, QStringLiteral("Input mode (from RevE)"));
    QVERIFY(theSettings.contains(QStringLiteral("UserSetting/DynoSetting/freqInput_0_mode")));
    QCOMPARE(mode->widget->toolTip(),
             QStringLiteral("Use pulse capture for toothed wheel + QM2/QM3\npulse count needs to be used if your signal "
                            "will exceed 15kHz"));

    // value() and setValue() by kind.
    DynoSetting* name = setting(DynoSettingId_ainName, 1);
    name->setValue(QStringLiteral("Boost"));
    QCOMPARE(name->value(), QVariant(QStringLiteral("Boost")));
    DynoSetting* quantity = setting(DynoSettingId_ainUnitType, 1);
    quantity->setValue(int(Quantity::Pressure));
    QCOMPARE(quantity->value().toInt(), int(Quantity::Pressure));
    DynoSetting* curve = setting(DynoSettingId_ainCharacteristic, 1);
    const QList<QPointF> points{QPointF(0.5, 0), QPointF(4.5, 250000)};
    curve->setValue(QVariant::fromValue(points));
    QCOMPARE(curve->value().value<QList<QPointF>>(), points);
    DynoSetting* loss = setting(DynoSettingId_lossModel, 0);
    // These five coefficients are not put back afterwards; restartRestoresAndResends expects
    // exactly this list again after the restart.
    loss->setValue(QVariant::fromValue(QList<double>{0, 1.5, 0.25, 0, 0}));
    QCOMPARE(loss->value().value<QList<double>>(), (QList<double>{0, 1.5, 0.25, 0, 0}));
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/lossModel")).value<QList<double>>(),
             (QList<double>{0, 1.5, 0.25, 0, 0}));
    // An argument is set, read and stored as text, with the kind before the colon and its value
    // after it.
    DynoSetting* argument = setting(DynoSettingId_pwmArgument, 0);
    argument->setValue(QStringLiteral("constant:0.4"));
    QCOMPARE(argument->value().toString(), QStringLiteral("constant:0.4"));
    DynoSetting* check = setting(DynoSettingId_audioRecord, 0);
    check->setValue(true);
    QCOMPARE(check->value(), QVariant(true));

    // Typed access to another kind: nothing, and a line in the log.
    LogCapture log;
    // Asking a combo box setting for a double spin box yields null and a log line, so a caller
    // that mixes up the kinds gets no wrongly cast pointer but has to check the result.
    QVERIFY(!setting(DynoSettingId_dynoType, 0)->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox));
    QCOMPARE(log.count(QStringLiteral("DynoSetting::getWidget: setting has different widget type than requested. "
                                      "Should be: 4")),
             1);
    QVERIFY(setting(DynoSettingId_dynoType, 0)->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox));
}

// Covers lookups that fail, the names settings get in run files, and how stored values turn into
// text there. Channels run from 0 to one below the board's count, so both -1 and the count itself
// must give null.
void TestDynoSettings::lookupsAndRunFileNames()
{
    DynoSettings* registry = fixture->registry;
    QVERIFY(!registry->getSetting(DynoSettingId_rollerDiameter, theHwInfo.rollers));
    QVERIFY(!registry->getSetting(DynoSettingId_rollerDiameter, -1));
    // The number in the name is the argument and not the setting's own channel: the setting of
    // roller 0, asked for 3, answers for roller 3. A key without a channel placeholder ignores the
    // argument, as dynoType shows in the next check.
    QCOMPARE(setting(DynoSettingId_rollerDiameter, 0)->generateIdStringForAnalyze(3),
             QStringLiteral("roller_3_diameter"));
    QCOMPARE(setting(DynoSettingId_dynoType, 0)->generateIdStringForAnalyze(2), QStringLiteral("dynoType"));

    // A choice comes out as the text of its option, so dynoType 2 is "hub". An index past the
    // options, a plain number or an unknown key comes out as the number itself, so old or foreign
    // run files still give something readable.
    const struct {
        const char* key;
        QVariant value;
        const char* text;
    } cases[] = {
        {"dynoType", 2, "hub"},
        {"dynoType", 7, "7"},
        {"roller_0_diameter", 0.5, "0.5"},
        {"pid_2_syncSettingsCh", 1, "1"},
        {"torquePID_1_spSubtrahend", 3, "load cell 2"},
        {"noSuchSetting", 1, "1"},
    };
    for (const auto& c : cases)
        QCOMPARE(registry->analyzeSettingValueToString(QString::fromLatin1(c.key), c.value),
                 QString::fromLatin1(c.text));

    // A setting registered without channels still belongs to the next group.
    ACMTabWidget tabs;
    // Declared after tabs, so it is destroyed first, while the tab widget it was given still
    // exists.
    DynoSettings bare(&tabs);
    // The channel count is 0, so no DynoSetting is created and the lookup finds nothing, but the
    // id still has to wait in pendingIds for the group that is added next.
    bare.addSetting(DynoSettingId_inertia, QStringLiteral("inertia_%1"), QStringLiteral("Connected inertia"),
                    QString(), 0, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 1.0, Quantity::Inertia, false, true);
    QVERIFY(!bare.getSetting(DynoSettingId_inertia, 0));
    QCOMPARE(bare.pendingIds, (QList<DynoSettingId>{DynoSettingId_inertia}));
    // Points the global back at the fixture's registry, as bare is about to be destroyed and the
    // later slots work with the fixture's one.
    theDynoSettings = fixture->registry;
}

// Widgets may be used on the GUI thread only, so other threads must get their values without
// touching the editors. Each reader is joined before its result is looked at, which makes the
// plain local variables enough to hand the result over.
void TestDynoSettings::otherThreadsReadACopy()
{
    DynoSetting* kp = setting(DynoSettingId_torquePidKP, 1);
    kp->setValue(0.75);
    double seen = 0;
    std::thread reader([&] { seen = fixture->registry->getSettingValueDouble(DynoSettingId_torquePidKP, 1); });
    reader.join();
    QCOMPARE(seen, 0.75);

    // Also what the store restores and what a binding copies.
    DynoSetting* curve = setting(DynoSettingId_pidSpeedCorrectionSens, 0);
    QList<QPointF> points;
    // Here value() itself is called off the GUI thread, for a curve that comes from registration
    // and was not set by the test.
    std::thread curveReader([&] { points = curve->value().value<QList<QPointF>>(); });
    curveReader.join();
    QCOMPARE(points, curve->value().value<QList<QPointF>>());
    // Two points is the curve as registered. copySettingsFromEarlierChannel puts a curve of three
    // points into this same setting later on.
    QCOMPARE(points.size(), 2);
}

// Scrolling a settings page with the pointer over an editor must not change the setting. One notch
// up (120) would normally step a spin box and one notch down move a combo box to another entry;
// here both have to keep their value.
void TestDynoSettings::wheelChangesNothing()
{
    auto* spin = editor<QDoubleSpinBox>(DynoSettingId_accPidKP, 0);
    spin->setValue(1.0);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QVERIFY(QCoreApplication::sendEvent(spin, &wheel));
    QCOMPARE(spin->value(), 1.0);
    auto* combo = editor<QComboBox>(DynoSettingId_canSpeed, 0);
    const int before = combo->currentIndex();
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &down);
    QCOMPARE(combo->currentIndex(), before);
}

// Openers are registered per wizard id and shared by all buttons of that id; the button passes
// itself, so the opener learns the channel from its index. The expected pair {11, 2} is the id's
// number and the third button.
void TestDynoSettings::wizardButtonsOpenThroughTheHook()
{
    QList<QPair<int, int>> opened;
    // The lambda writes to a local list, so it must be taken out again before this function
    // returns. Registering nullptr below does that for both ids.
    WizardButton::registerOpener(SettingWizardId_tuneTorquePid,
                                 [&](WizardButton& button) { opened.append({int(button.id), button.index}); });
    fixture->registry->wizardButtons.value(SettingWizardId_tuneTorquePid).at(2)->click();
    QCOMPARE(opened, (QList<QPair<int, int>>{{11, 2}}));
    QCOMPARE(fixture->registry->wizardButtons.value(SettingWizardId_tuneTorquePid).at(2)->text(),
             QStringLiteral("Tune Torque PID"));
    // Another id's registration does not open this one; taking it out again
    // leaves the button inert.
    WizardButton::registerOpener(SettingWizardId_tuneSpeedPid, [&](WizardButton&) { opened.append({-1, -1}); });
    WizardButton::registerOpener(SettingWizardId_tuneTorquePid, nullptr);
    WizardButton::registerOpener(SettingWizardId_tuneSpeedPid, nullptr);
    fixture->registry->wizardButtons.value(SettingWizardId_tuneTorquePid).at(0)->click();
    QCOMPARE(opened.size(), 1);
}

void TestDynoSettings::roadSpeedRadius()
{
    DynoSettings* registry = fixture->registry;
    // The project table belongs to the GUI thread: the radius must come from
    // the mirror alone, never from the table.
    WheelDiameterSource table;
    // Differs from every diameter in the cases: a radius of 0.45 would show that the value came
    // from the table.
    table.diameter = 0.9;
    Argument::setProjectFieldSource(&table);
    setting(DynoSettingId_rollerDiameter, 1)->setValue(0.5);
    // Starts without a project, so nothing published earlier can leak into the first case.
    theActiveProjectSnapshot.clear();

    // Read the way the brake-controller thread does: off the GUI thread.
    auto radiusOffGuiThread = [registry] {
        double radius = 0.0;
        std::thread reader([&] { radius = registry->getRoadSpeedRadius(1); });
        reader.join();
        return radius;
    };

    struct Case {
        const char* what;
        int dynoType;
        bool active;
        double wheel;
        double radius;
    };
    // Dyno type 1 is the roller dyno and 2 the hub dyno. A wheel of 0.0 means not filled in and
    // must fall back to the roller's 0.25, not give a radius of 0.
    const Case cases[] = {
        {"roller dyno ignores the wheel", 1, true, 0.6, 0.25},
        {"hub dyno takes the wheel", 2, true, 0.6, 0.3},
        {"hub dyno follows a changed wheel", 2, true, 0.64, 0.32},
        {"hub dyno, wheel not filled in", 2, true, 0.0, 0.25},
        {"hub dyno, no active project", 2, false, 0.6, 0.25},
    };
    for (const Case& c : cases) {
        setting(DynoSettingId_dynoType, 0)->setValue(c.dynoType);
        ActiveProjectValues project;
        project.active = c.active;
        project.wheelDiameter = c.wheel;
        theActiveProjectSnapshot.publish(project);
        // qFuzzyCompare works on the relative difference, which is fine here because no expected
        // radius is 0. The text of the case names the row that failed.
        QVERIFY2(qFuzzyCompare(radiusOffGuiThread(), c.radius), c.what);
    }
    QCOMPARE(table.reads, 0);

    // The table is a local object, so its pointer has to be withdrawn before it goes out of scope.
    // Type 1 is put back because the next slot expects a roller dyno.
    theActiveProjectSnapshot.clear();
    Argument::setProjectFieldSource(nullptr);
    setting(DynoSettingId_dynoType, 0)->setValue(1);
}

// ---------------------------------------------------------------- the rules

void TestDynoSettings::dynoTypeEngineHubRoller()
{
    // Type 0 is the engine dyno, 1 the roller dyno and 2 the hub dyno. The slot goes 0, 2, 1 and
    // so ends on the type it started with.
    DynoSetting* dynoType = setting(DynoSettingId_dynoType, 0);
    auto* internalLoss = editor<DynoSettingsLossModelEditor>(DynoSettingId_internalLossModel, 0);

    // Registered as a roller dyno: the thresholds took road speed and, once,
    // their stored value.
    QCOMPARE(autoStart->getQuantity(), Quantity::Speed);
    // The 12.5 that initTestCase put into the store. The "initialized" property checked next marks
    // that the stored value has been taken.
    QCOMPARE(autoStart->getValueSI(), 12.5);
    QVERIFY(autoStart->property("initialized").toBool());

    // Gives the loss model and one roller values of their own, so that the reset by the engine
    // dyno is a visible change and not a comparison with what was there before.
    internalLoss->setLossModel({0, 2, 0, 0.5, 0});
    setting(DynoSettingId_rollerDiameter, 2)->setValue(0.8);
    engineSpeedPanelUpdates = startButtonUpdates = 0;

    const QList<ConfigWrite> writes = writesDuring([&] { dynoType->setValue(0); });
    for (int roller = 0; roller < theHwInfo.rollers; ++roller) {
        // An engine dyno has no roller, yet the diameter is set to 0.01 and not 0. Every roller of
        // the board gets it, in its hidden editor and at the controller.
        QCOMPARE(setting(DynoSettingId_rollerDiameter, roller)->value().toDouble(), 0.01);
        QVERIFY(!shown(DynoSettingId_rollerDiameter, roller));
        QVERIFY(writes.contains(ConfigWrite{336 / 4, quint16(roller), floatBits(0.01f)}));
    }
    QVERIFY(internalLoss->lossModel().isEmpty());
    // The cleared loss model has to reach the store too, or a restart would bring the old one
    // back.
    QVERIFY(theSettings.value(QStringLiteral("UserSetting/DynoSetting/internalLossModel")).value<QList<double>>().isEmpty());
    QVERIFY(!shown(DynoSettingId_internalLossModel, 0));
    QCOMPARE(autoStart->getQuantity(), Quantity::RotationalSpeed);
    QCOMPARE(autoStop->getQuantity(), Quantity::RotationalSpeed);
    // One change of the type tells the RUN tab once, however many settings it alters on the way.
    QCOMPARE(engineSpeedPanelUpdates, 1);
    QCOMPARE(startButtonUpdates, 1);

    dynoType->setValue(2);
    // The same setting serves as wheel or roller diameter and only its label text changes, so this
    // one pointer is also right for the check after the switch to type 1.
    QLabel* label = DynoSettings::getSettingLabel(setting(DynoSettingId_rollerDiameter, 1)->widget);
    QCOMPARE(label->text(), QStringLiteral("Vehicle wheel diameter"));
    QVERIFY(shown(DynoSettingId_rollerDiameter, 1));
    QVERIFY(!shown(DynoSettingId_internalLossModel, 0));
    QCOMPARE(autoStart->getQuantity(), Quantity::Speed);

    dynoType->setValue(1);
    QCOMPARE(label->text(), QStringLiteral("Roller diameter"));
    QVERIFY(shown(DynoSettingId_internalLossModel, 0));
    // The diameter stays what the engine dyno left.
    QCOMPARE(setting(DynoSettingId_rollerDiameter, 2)->value().toDouble(), 0.01);
    setting(DynoSettingId_rollerDiameter, 2)->setValue(1.0);
}

// A selector counts one above the channel it names: 0 is "-", 1 is channel 0 and 2 is channel 1.
// While bound, the two channels hold the same values and a change on either goes to the other;
// after unbinding each keeps what it has.
void TestDynoSettings::copySettingsFromEarlierChannel()
{
    DynoSetting* selector = setting(DynoSettingId_pidSyncSettingsCh, 1);
    // The two channels start out different, so each copied value is a real change for channel 1
    // and shows up as a write.
    setting(DynoSettingId_pidKP, 0)->setValue(3.0);
    setting(DynoSettingId_pidKP, 1)->setValue(0.5);
    setting(DynoSettingId_pidNotchEnable, 0)->setValue(false);
    setting(DynoSettingId_pidNotchEnable, 1)->setValue(true);
    setting(DynoSettingId_pidRampLimit, 0)->setValue(20.0);
    const QList<QPointF> curve{QPointF(0, 1), QPointF(500, 0.8), QPointF(1000, 0.6)};
    setting(DynoSettingId_pidSpeedCorrectionSens, 0)->setValue(QVariant::fromValue(curve));

    // Channel 1 takes channel 0's values at once, and they reach the controller.
    const QList<ConfigWrite> writes = writesDuring([&] { selector->setValue(1); });
    QCOMPARE(setting(DynoSettingId_pidKP, 1)->value().toDouble(), 3.0);
    QCOMPARE(setting(DynoSettingId_pidNotchEnable, 1)->value().toBool(), false);
    QCOMPARE(setting(DynoSettingId_pidRampLimit, 1)->value().toDouble(),
             setting(DynoSettingId_pidRampLimit, 0)->value().toDouble());
    QCOMPARE(setting(DynoSettingId_pidSpeedCorrectionSens, 1)->value().value<QList<QPointF>>(), curve);
    QVERIFY(writes.contains(ConfigWrite{896 / 4, 1, floatBits(3.0f)}));
    QVERIFY(writes.contains(ConfigWrite{1056 / 4, 1, 0}));
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/pid_1_kP")).toDouble(), 3.0);
    // The selector itself is no part of the copy.
    QCOMPARE(setting(DynoSettingId_pidSyncSettingsCh, 0)->value().toInt(), 0);

    // Either page edits both.
    setting(DynoSettingId_pidKP, 1)->setValue(4.0);
    QCOMPARE(setting(DynoSettingId_pidKP, 0)->value().toDouble(), 4.0);
    setting(DynoSettingId_pidKI, 0)->setValue(0.125);
    QCOMPARE(setting(DynoSettingId_pidKI, 1)->value().toDouble(), 0.125);
    const QList<ConfigWrite> both = writesDuring([&] { setting(DynoSettingId_pidKDD, 0)->setValue(0.5); });
    // Exactly two pairs, the edited channel first and then its partner. A change echoed back by
    // the partner would add a third.
    QCOMPARE(both, (QList<ConfigWrite>{{960 / 4, 0, floatBits(0.5f)}, {960 / 4, 1, floatBits(0.5f)}}));
    // Channels outside the binding stay apart.
    QVERIFY(setting(DynoSettingId_pidKP, 2)->value().toDouble() != 4.0);

    // Back to "-": the values stay, the binding ends.
    selector->setValue(0);
    QCOMPARE(setting(DynoSettingId_pidKP, 1)->value().toDouble(), 4.0);
    setting(DynoSettingId_pidKP, 0)->setValue(5.0);
    QCOMPARE(setting(DynoSettingId_pidKP, 1)->value().toDouble(), 4.0);
    setting(DynoSettingId_pidKP, 1)->setValue(6.0);
    QCOMPARE(setting(DynoSettingId_pidKP, 0)->value().toDouble(), 5.0);

    // A later channel can follow channel 1 as well as channel 0, never itself.
    auto* third = editor<QComboBox>(DynoSettingId_accPidSyncSettingsCh, 2);
    setting(DynoSettingId_accPidKI, 1)->setValue(0.3);
    third->setCurrentIndex(2);
    QCOMPARE(setting(DynoSettingId_accPidKI, 2)->value().toDouble(), 0.3);
    setting(DynoSettingId_accPidKI, 2)->setValue(0.4);
    QCOMPARE(setting(DynoSettingId_accPidKI, 1)->value().toDouble(), 0.4);
    QVERIFY(setting(DynoSettingId_accPidKI, 0)->value().toDouble() != 0.4);
    // Moves the binding from channel 1 straight to channel 0 without going through "-". Channel 1
    // then changes to 0.6 and channel 2 must not follow, which shows that the old binding has
    // ended.
    third->setCurrentIndex(1);
    setting(DynoSettingId_accPidKI, 1)->setValue(0.6);
    QCOMPARE(setting(DynoSettingId_accPidKI, 2)->value().toDouble(), setting(DynoSettingId_accPidKI, 0)->value().toDouble());
    // Ends the binding, so later slots can change these channels one at a time.
    third->setCurrentIndex(0);
}

// Binding a torque controller copies its tuning but leaves out the setpoint source and the
// subtrahend, which each channel keeps for itself. Channel 2 gets values there that differ from
// channel 0's, so a copy of them would be noticed.
void TestDynoSettings::torqueCopyKeepsItsOwnSetpoint()
{
    setting(DynoSettingId_torquePidSpSource, 2)->setValue(1);
    setting(DynoSettingId_torquePidSpSubtrahend, 2)->setValue(1);
    setting(DynoSettingId_torquePidLinearization, 0)->setValue(3);
    setting(DynoSettingId_torquePidSpRange, 0)->setValue(800.0);

    auto* linearization = editor<QComboBox>(DynoSettingId_torquePidLinearization, 2);
    setting(DynoSettingId_torquePidSyncSettingsCh, 2)->setValue(1);
    QCOMPARE(linearization->count(), 7);
    QCOMPARE(linearization->currentIndex(), 3);
    QCOMPARE(linearization->itemText(3), QStringLiteral("x^(2/3)"));
    QCOMPARE(setting(DynoSettingId_torquePidSpRange, 2)->value().toDouble(), 800.0);
    QCOMPARE(setting(DynoSettingId_torquePidSpSource, 2)->value().toInt(), 1);
    QCOMPARE(setting(DynoSettingId_torquePidSpSubtrahend, 2)->value().toInt(), 1);
    // Channel 0's source must not be 1, otherwise the check of channel 2's source above would
    // prove nothing; it also shows that the value did not travel backwards.
    QVERIFY(setting(DynoSettingId_torquePidSpSource, 0)->value().toInt() != 1);

    // Bound again and again, the options stay seven.
    setting(DynoSettingId_torquePidSyncSettingsCh, 2)->setValue(0);
    setting(DynoSettingId_torquePidSyncSettingsCh, 2)->setValue(1);
    QCOMPARE(linearization->count(), 7);
    // Unbinds before the setpoint is reset. The source has to end at 0, because
    // torqueSetpointsSteerTheBrakePanel expects no torque setpoint to be active.
    setting(DynoSettingId_torquePidSyncSettingsCh, 2)->setValue(0);
    setting(DynoSettingId_torquePidSpSource, 2)->setValue(0);
    setting(DynoSettingId_torquePidSpSubtrahend, 2)->setValue(0);
}

void TestDynoSettings::pwmStepperMode()
{
    const int channel = 1;
    // Source 1 brings up the argument and, in the present mode, the servo button. Both have to be
    // visible first, so that their disappearance in stepper mode means something.
    setting(DynoSettingId_pwmSource, channel)->setValue(1);
    QVERIFY(shown(DynoSettingId_pwmArgument, channel));
    WizardButton* servo = fixture->registry->wizardButtons.value(SettingWizardId_rcServoPulse).at(channel);
    QVERIFY(!servo->isHidden());

    // Mode 3 hands the output to a stepper motor. Hiding the source is not enough: it is also set
    // to 0, and that 0 has to reach the controller at word 92, or the output would go on following
    // its old source.
    const QList<ConfigWrite> writes = writesDuring([&] { setting(DynoSettingId_pwmMode, channel)->setValue(3); });
    QCOMPARE(setting(DynoSettingId_pwmSource, channel)->value().toInt(), 0);
    QVERIFY(writes.contains(ConfigWrite{368 / 4, quint16(channel), 0}));
    QVERIFY(!shown(DynoSettingId_pwmSource, channel));
    QVERIFY(!shown(DynoSettingId_pwmArgument, channel));
    QVERIFY(shown(DynoSettingId_pwmStepperMotorId, channel));
    for (const DynoSettingId id : {DynoSettingId_pwmFrequency, DynoSettingId_pwmRangeMin, DynoSettingId_pwmFreqMin})
        QVERIFY(!shown(id, channel));
    QVERIFY(servo->isHidden());

    // Mode 1 works over a frequency range, so the minimum frequency replaces the fixed frequency,
    // and the source can be chosen again.
    setting(DynoSettingId_pwmMode, channel)->setValue(1);
    QVERIFY(shown(DynoSettingId_pwmFreqMin, channel));
    QVERIFY(shown(DynoSettingId_pwmSource, channel));
    QVERIFY(!shown(DynoSettingId_pwmFrequency, channel));
    setting(DynoSettingId_pwmMode, channel)->setValue(0);
    QVERIFY(!servo->isHidden());

    // Outputs with a source of their own.
    const struct {
        // Each row names a source, the index in its list that takes an argument, and the editor
        // that must then appear. The index is not the same for all: the low-side and high-side
        // outputs have another option before it.
        DynoSettingId source;
        int argumentOption;
        DynoSettingId argument;
    } sources[] = {{DynoSettingId_lsOutputSource, 2, DynoSettingId_lsOutputArgument},
                   {DynoSettingId_hsOutputSource, 2, DynoSettingId_hsOutputArgument},
                   {DynoSettingId_analogOutputSource, 1, DynoSettingId_analogOutputArgument},
                   {DynoSettingId_stepperSource, 1, DynoSettingId_stepperArgument},
                   {DynoSettingId_ainPidSpSource, 1, DynoSettingId_ainPidSpArgument},
                   {DynoSettingId_torquePidSpSubtrahend, 1, DynoSettingId_torquePidSpSubtrahendConstant}};
    for (const auto& row : sources) {
        setting(row.source, 1)->setValue(row.argumentOption);
        QVERIFY(shown(row.argument, 1));
        setting(row.source, 1)->setValue(0);
        QVERIFY(!shown(row.argument, 1));
    }
    // Option 1 is the one before the argument: the invert setting shows, while the argument stays
    // hidden.
    setting(DynoSettingId_lsOutputSource, 1)->setValue(1);
    QVERIFY(shown(DynoSettingId_lsOutputInvert, 1));
    QVERIFY(!shown(DynoSettingId_lsOutputArgument, 1));
}

// Changing the sensor type of an input swaps its group of editors and also clears results computed
// under the old type, so that no stale speed or power stays on display.
void TestDynoSettings::frequencyInputSensorAndMode()
{
    // Dates the samples one second back, so a value written with the present time during the
    // change is newer than they are.
    const qint64 t = QDateTime::currentMSecsSinceEpoch() - 1000;
    RunChannel* speed = theChannels.getChannel(ChannelId_freqInputRotationalSpeed, 4);
    RunChannel* roller = theChannels.getChannel(ChannelId_rollerPower, 3);
    RunChannel* brakes = theChannels.getChannel(ChannelId_rollerBrakesTorque, 0);
    RunChannel* frequency = theChannels.getChannel(ChannelId_freqInputFrequency, 0);
    for (RunChannel* channel : {speed, roller, brakes, frequency})
        channel->setDataWithoutFilter(42.0, t);

    // Only input 1 changes, yet the speed of input 4 and the power of roller 3 drop to 0 as well:
    // the clearing goes over all channels of these kinds. The brake torque and the raw frequency
    // do not depend on the sensor type and keep their 42.
    setting(DynoSettingId_freqInputSensor, 1)->setValue(1);
    for (const DynoSettingId id : {DynoSettingId_freqInputSignalsPerRotation, DynoSettingId_freqInputMultiplier,
                                   DynoSettingId_freqInputDiffFilter})
        QVERIFY(!shown(id, 1));
    for (const DynoSettingId id : {DynoSettingId_freqInputSensorName, DynoSettingId_freqInputSensorQuantity,
                                   DynoSettingId_freqInputSensorCharacteristic})
        QVERIFY(shown(id, 1));
    QCOMPARE(speed->getValue(), 0.0);
    QCOMPARE(roller->getValue(), 0.0);
    QCOMPARE(brakes->getValue(), 42.0);
    QCOMPARE(frequency->getValue(), 42.0);
    setting(DynoSettingId_freqInputSensor, 1)->setValue(0);
    QVERIFY(shown(DynoSettingId_freqInputMultiplier, 1));

    // The spike filter belongs to the engine-speed input only.
    for (int slot = 0; slot < theHwInfo.mcuFreqSlots; ++slot) {
        // Slot 2 is the engine-speed input. The filter for the next edge, checked in the line
        // after, shows on every slot.
        QCOMPARE(shown(DynoSettingId_freqInputSpikeFilter, slot), slot == 2);
        QVERIFY(shown(DynoSettingId_freqInputNextEdgeRejectTime, slot));
    }
    // Mode 1 hides both filters. The mode is put back to 0 afterwards because the store would
    // carry it into the restarts.
    setting(DynoSettingId_freqInputMode, 2)->setValue(1);
    QVERIFY(!shown(DynoSettingId_freqInputSpikeFilter, 2));
    QVERIFY(!shown(DynoSettingId_freqInputNextEdgeRejectTime, 2));
    setting(DynoSettingId_freqInputMode, 2)->setValue(0);
    // Its sensor type is fixed.
    QVERIFY(!shown(DynoSettingId_freqInputSensor, 2));
}

// Mode 6 is the thermocouple: the quantity is forced to temperature and locked, and the curve and
// the sensor wizard disappear, since there is nothing left to scale by hand. Leaving the mode
// unlocks the quantity but does not bring back the earlier one.
void TestDynoSettings::thermocoupleMode()
{
    auto* quantity = editor<QuantityComboBox>(DynoSettingId_hpAinUnitType, 3);
    WizardButton* wizard = fixture->registry->wizardButtons.value(SettingWizardId_hpAinTemperatureSensor).at(3);
    setting(DynoSettingId_hpAinMode, 3)->setValue(6);
    QCOMPARE(quantity->currentQuantity(), Quantity::Temperature);
    QVERIFY(!quantity->isEnabled());
    QVERIFY(!shown(DynoSettingId_hpAinCharacteristic, 3));
    QVERIFY(wizard->isHidden());
    // The forced quantity must also reach the channel's setup and not stop at the combo box.
    QCOMPARE(theChannels.getChannel(ChannelId_hpAin, 3)->setup->quantity, Quantity::Temperature);

    setting(DynoSettingId_hpAinMode, 3)->setValue(0);
    QVERIFY(quantity->isEnabled());
    QCOMPARE(quantity->currentQuantity(), Quantity::Temperature);
    QVERIFY(shown(DynoSettingId_hpAinCharacteristic, 3));
    QVERIFY(!wizard->isHidden());
}

// The panel shows while any torque controller has source 2 or 5, and the joined mode only while
// one has source 5. Both are decided over all channels together, which is why channels 0 and 3 are
// changed in turn.
void TestDynoSettings::torqueSetpointsSteerTheBrakePanel()
{
    // The option is hidden as a row in the list view and not removed, so the indexes of the modes
    // behind it stay the same.
    auto* modes = qobject_cast<QListView*>(brakeModes->view());
    // A fresh installation: no torque controller follows a speed controller.
    QVERIFY(brakePanel->isHidden());
    QVERIFY(advancedModes->isHidden());
    QVERIFY(modes->isRowHidden(2));

    setting(DynoSettingId_torquePidSpSource, 0)->setValue(2);
    QVERIFY(!brakePanel->isHidden());
    QVERIFY(!advancedModes->isHidden());
    QVERIFY(modes->isRowHidden(2));
    // Source 5 is a torque controller that follows a speed controller, the one case in which the
    // joined mode makes sense.
    setting(DynoSettingId_torquePidSpSource, 3)->setValue(5);
    QVERIFY(!modes->isRowHidden(2));
    setting(DynoSettingId_torquePidSpSource, 3)->setValue(1);
    QVERIFY(shown(DynoSettingId_torquePidSpArgument, 3));
    // Channel 3 no longer follows the speed controller, so the joined mode goes away again, while
    // source 2 on channel 0 still asks for the panel.
    QVERIFY(modes->isRowHidden(2));
    setting(DynoSettingId_torquePidSpSource, 0)->setValue(0);
    setting(DynoSettingId_torquePidSpSource, 3)->setValue(0);
    QVERIFY(brakePanel->isHidden());
}

void TestDynoSettings::inputsFollowTheirChannels()
{
    // Fresh curves: the identity over the input range.
    auto* hpCurve = editor<PointVectorEditor>(DynoSettingId_hpAinCharacteristic, 0);
    // The range is that of the input, so this curve starts at -5 V while the one of the other
    // analog inputs starts at 0 V. The checks need inputs that no earlier slot has given a curve.
    QCOMPARE(hpCurve->vector(), (QList<QPointF>{QPointF(-5, -5), QPointF(5, 5)}));
    PointVectorEditorAxis* hpX = hpCurve->axes[PointVectorField_x];
    QCOMPARE(hpX->label, QStringLiteral("Input voltage"));
    QCOMPARE(hpX->quantity, Quantity::Voltage);
    QCOMPARE(hpX->rangeMinSI, -5.0);
    QCOMPARE(hpX->rangeMaxSI, 5.0);
    QCOMPARE(editor<PointVectorEditor>(DynoSettingId_ainCharacteristic, 0)->vector(),
             (QList<QPointF>{QPointF(0, 0), QPointF(5, 5)}));
    auto* frequencyCurve = editor<PointVectorEditor>(DynoSettingId_freqInputSensorCharacteristic, 3);
    // The fresh curve ends at 15 kHz, but the axis allows up to 10 MHz, so a user can extend the
    // curve far beyond its first end point.
    QCOMPARE(frequencyCurve->vector(), (QList<QPointF>{QPointF(0, 0), QPointF(15000, 15000)}));
    QCOMPARE(frequencyCurve->axes[PointVectorField_x]->rangeMaxSI, 10000000.0);

    // The name typed on the page names the channel and the curve.
    auto* name = editor<QLineEdit>(DynoSettingId_ainName, 0);
    ChannelSetup* setup = theChannels.getChannel(ChannelId_ain, 0)->setup;
    auto* curve = editor<PointVectorEditor>(DynoSettingId_ainCharacteristic, 0);
    // Typing on the page has to reach two places, the channel's setup and the label of the curve's
    // output axis. The slot called further down goes the other way, from the setup to the page and
    // the store.
    name->setText(QStringLiteral("Oil pressure"));
    QCOMPARE(setup->displayName, QStringLiteral("Oil pressure"));
    QCOMPARE(curve->axes[PointVectorField_y]->label, QStringLiteral("Oil pressure"));
    // And a name given in the channel setup comes back to the page and the store.
    setup->slot_customDisplayNameChanged(QStringLiteral("Oil press."));
    QCOMPARE(name->text(), QStringLiteral("Oil press."));
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/ain_0_name")).toString(),
             QStringLiteral("Oil press."));

    setting(DynoSettingId_ainUnitType, 0)->setValue(int(Quantity::Pressure));
    QCOMPARE(setup->quantity, Quantity::Pressure);
    QCOMPARE(curve->axes[PointVectorField_y]->quantity, Quantity::Pressure);

    // Frequency slot 3 is digital input 2.
    setting(DynoSettingId_freqInputSensorName, 3)->setValue(QStringLiteral("Fuel flow"));
    QCOMPARE(theChannels.getChannel(ChannelId_freqInputSensorValue, 2)->setup->displayName,
             QStringLiteral("Fuel flow"));
}

// ------------------------------------------------------- restart and faults

void TestDynoSettings::restartRestoresAndResends()
{
    // Changes one setting of several kinds, so that the restart has to restore floats, choices, a
    // check box, an integer, a curve and a text. All of them differ from what a fresh start would
    // give.
    setting(DynoSettingId_absorberLockValue, 0)->setValue(0.35);
    setting(DynoSettingId_pidDetails, 0)->setValue(16);
    setting(DynoSettingId_canEnableTerminator, 1)->setValue(true);
    setting(DynoSettingId_torquePidKFilter, 2)->setValue(42.0);
    setting(DynoSettingId_stepperStepCount, 1)->setValue(400);
    const QList<QPointF> stored{QPointF(0, 0.9), QPointF(700, 0.5)};
    setting(DynoSettingId_accPidSpeedCorrectionSens, 1)->setValue(QVariant::fromValue(stored));
    setting(DynoSettingId_ainName, 2)->setValue(QStringLiteral("Exhaust gas"));

    // QVERIFY inside the lambda returns from the lambda only, so after a failed restart the checks
    // below still run and report as well.
    const QList<ConfigWrite> writes = writesDuring([&] { QVERIFY(fixture->restart()); });
    for (const ConfigWrite& expected : {ConfigWrite{8 / 4, 0, floatBits(0.35f)}, ConfigWrite{4 / 4, 0, 16},
                                        ConfigWrite{1640 / 4, 1, 2}, ConfigWrite{1560 / 4, 2, floatBits(42.0f)},
                                        ConfigWrite{1680 / 4, 1, 400}})
        QVERIFY2(writes.contains(expected), qPrintable(QStringLiteral("word %1 channel %2 not sent")
                                                           .arg(expected.word)
                                                           .arg(expected.channel)));
    // Every addressed channel once at least; the relay amplitudes are not stored.
    QVERIFY(writes.size() > 300);

    QCOMPARE(setting(DynoSettingId_absorberLockValue, 0)->value().toDouble(), 0.35);
    QCOMPARE(setting(DynoSettingId_pidDetails, 0)->value().toInt(), 16);
    QCOMPARE(setting(DynoSettingId_stepperStepCount, 1)->value().toInt(), 400);
    // The curve belongs to channel 1 alone; the next check makes sure that channel 0 did not pick
    // it up and still has its own two points.
    QCOMPARE(setting(DynoSettingId_accPidSpeedCorrectionSens, 1)->value().value<QList<QPointF>>(), stored);
    QCOMPARE(setting(DynoSettingId_accPidSpeedCorrectionSens, 0)->value().value<QList<QPointF>>().size(), 2);
    QCOMPARE(setting(DynoSettingId_ainName, 2)->value().toString(), QStringLiteral("Exhaust gas"));
    QCOMPARE(theChannels.getChannel(ChannelId_ain, 2)->setup->displayName, QStringLiteral("Exhaust gas"));
    // Set by editorsByKind long before this slot, so it also shows that nothing in between has
    // overwritten the stored model.
    QCOMPARE(setting(DynoSettingId_lossModel, 0)->value().value<QList<double>>(), (QList<double>{0, 1.5, 0.25, 0, 0}));
    // Not stored: back to what a fresh start has.
    QCOMPARE(setting(DynoSettingId_pidRelayAmplitude, 2)->value().toDouble(), 0.0);
}

// The link may confirm the firmware again while the program runs. A second registration would
// double every page and send everything once more, so the registry must notice it and only write a
// log line.
void TestDynoSettings::secondConfirmationOnlyLogs()
{
    LogCapture log;
    const int groups = fixture->tabs->count();
    const QList<ConfigWrite> writes = writesDuring([&] {
        emit fixture->link.link->signal_firmwareVersionConfirmed();
        // Gives a slot that is reached through the event loop time to run, so that an unwanted
        // registration could show up in the log and the trace.
        QTest::qWait(50);
    });
    QCOMPARE(log.count(QStringLiteral("Settings already initialized once")), 1);
    QCOMPARE(log.count(QStringLiteral("Dyno settings ready")), 0);
    QVERIFY(writes.isEmpty());
    QCOMPARE(fixture->tabs->count(), groups);
}

// The values are put straight into the store, past the editors, and read by the registry that the
// restart creates. Each one that the board does not offer must fall back to 0 in the editor and
// the store and be logged once; an offered one must survive.
void TestDynoSettings::storedOptionNotOfferedFallsBack()
{
    const QString d = QStringLiteral("UserSetting/DynoSetting/");
    theSettings.setValue(d + QStringLiteral("pidDetails"), 25);                // past the list
    theSettings.setValue(d + QStringLiteral("engineSpeedSource"), 3);          // "CAN channel", hidden everywhere
    theSettings.setValue(d + QStringLiteral("loadCell_1_direction"), QStringLiteral("sideways"));
    // These selectors count one above what they name, so 3 on roller 2 is roller 2 itself, and 3
    // on the next line's channel 1 is channel 2.
    theSettings.setValue(d + QStringLiteral("roller_2_supportRoller"), 3);     // itself
    theSettings.setValue(d + QStringLiteral("pid_1_syncSettingsCh"), 3);       // a later channel
    theSettings.setValue(d + QStringLiteral("torquePID_0_spSubtrahend"), 2);   // its own load cell
    theSettings.setValue(d + QStringLiteral("can_0_speed"), 2);                // offered: kept

    LogCapture log;
    QList<ConfigWrite> writes = writesDuring([&] { QVERIFY(fixture->restart()); });
    QCOMPARE(setting(DynoSettingId_pidDetails, 0)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_engineSpeedSource, 0)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_loadCellDirection, 1)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_rollerSupportRoller, 2)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_pidSyncSettingsCh, 1)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_torquePidSpSubtrahend, 0)->value().toInt(), 0);
    QCOMPARE(setting(DynoSettingId_canSpeed, 0)->value().toInt(), 2);
    for (const char* key : {"pidDetails", "engineSpeedSource", "loadCell_1_direction", "roller_2_supportRoller",
                            "pid_1_syncSettingsCh", "torquePID_0_spSubtrahend"}) {
        // The fallback is written back to the store, so the following start finds a valid choice
        // and has nothing left to report.
        QCOMPARE(theSettings.value(d + QLatin1String(key)).toInt(), 0);
        QVERIFY2(log.count(QStringLiteral("Dyno setting %1: ").arg(QLatin1String(key))) == 1, key);
    }
    // What the controller is left with.
    QVERIFY(!writes.contains(ConfigWrite{1, 0, 25}));
    // Starts at 1 so that a read which left the variable alone could not pass for the expected 0.
    quint32 word = 1;
    QVERIFY(fixture->link.sim->configWord(4, 0, &word));
    QCOMPARE(word, 0u);
    QVERIFY(fixture->link.sim->configWord(320, 2, &word));
    QCOMPARE(word, 0u);
    QVERIFY(fixture->link.sim->configWord(1448, 0, &word));
    QCOMPARE(word, 0u);
    // A selector that named a later channel bound nothing.
    setting(DynoSettingId_pidKP, 2)->setValue(7.0);
    QVERIFY(setting(DynoSettingId_pidKP, 1)->value().toDouble() != 7.0);
}

// Registers against a link object that is never started. Registration has to finish all the same,
// with the stall noted, and the operator is told once.
void TestDynoSettings::stalledLinkGivesAnErrorInstead()
{
    // A link that never runs: its queue never drains.
    SimulatedControllerConfig config;
    // Declared before the controller that uses a file in it, so the folder is removed only after
    // the controller is gone.
    QTemporaryDir dir;
    SimulatedDynoController controller(config, dir.filePath(QStringLiteral("userPage.txt")));
    McuThread idle(&controller);
    // Registration sends through this global, so pointing it at the idle link is what makes the
    // registry stall, while the fixture's own link keeps running untouched.
    theMCUThread = &idle;

    RecordingAnswerer answerer;
    LogCapture log;
    {
        // The inner scope takes the tab widget down while the idle link, the answerer and the log
        // still exist.
        ACMTabWidget tabs;
        auto* registry = new DynoSettings(&tabs);
        registry->slot_initChannelsAndSettings();
        QVERIFY(registry->linkStalled);
        // The registry counts as initialized in spite of the stall: the settings can be used, only
        // the controller has not received them.
        QVERIFY(registry->initialized);
        // One wait for the link, not one per setting: the stall is found once
        // and every later write goes on without waiting.
        QCOMPARE(log.count(QStringLiteral("MCU link takes no configuration writes")), 1);
        // Told once the link has kept the writes through the GUI thread's
        // own turns (the wait is only a guard against a hang).
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 60000);
        QCOMPARE(answerer.shown.first().title, QStringLiteral("Error"));
        QVERIFY(answerer.shown.first().text.startsWith(QStringLiteral("The MCU link stopped taking the dyno settings.")));
        QCOMPARE(log.count(QStringLiteral("MCU link still takes no configuration writes")), 1);
    }
    // Both globals go back to the fixture before the local link is destroyed; the slots that
    // follow send and read through them.
    theMCUThread = fixture->link.link.get();
    theDynoSettings = fixture->registry;
}

void TestDynoSettings::heldUpLinkThatRunsAgainIsNoError()
{
    // A link held up past the registration's wait, as a busy machine holds
    // it, that then runs again: the writes queued meanwhile go out, and the
    // operator is not told to restart for settings that did reach the board.
    SimulatedControllerConfig config;
    QTemporaryDir dir;
    SimulatedDynoController controller(config, dir.filePath(QStringLiteral("userPage.txt")));
    McuThread heldUp(&controller);
    theMCUThread = &heldUp;

    RecordingAnswerer answerer;
    LogCapture log;
    {
        ACMTabWidget tabs;
        auto* registry = new DynoSettings(&tabs);
        registry->slot_initChannelsAndSettings();
        QVERIFY(registry->linkStalled);
        // The queue stands above the limit at which registration normally waits, because after the
        // stall was found the remaining writes were queued without waiting.
        QVERIFY(heldUp.getTxBufferFill() > DynoSettings::kQueuedFramesLimit);
        // The link runs again and takes what was queued for it.
        heldUp.slot_swapOutputBuffer();
        const QString took = QStringLiteral("MCU link took the dyno settings once it ran again");
        // Ends as soon as either outcome shows, so a wrongly opened box fails in the next line at
        // once and not after the full minute.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(took) == 1 || !answerer.shown.isEmpty(), 60000);
        QCOMPARE(answerer.shown.size(), 0);
        QCOMPARE(log.count(took), 1);
        QCOMPARE(log.count(QStringLiteral("MCU link still takes no configuration writes")), 0);
    }
    theMCUThread = fixture->link.link.get();
    theDynoSettings = fixture->registry;
}

void TestDynoSettings::restartAfterAHeldUpLinkOpensNoBox()
{
    // A registration that found the link held up, as a busy machine holds it
    // (the box asking for a restart is then due once the link has kept the
    // writes a while), and the restart that answers it, while the link is
    // still held: the box of the registry that is gone does not open inside
    // the restart, and the new registry has the link once it runs again.
    RecordingAnswerer answerer;
    // Keeps the normal prepare step, to be called from the replacement and put back afterwards.
    const auto linkTab = fixture->prepare;
    bool held = false;
    // Runs inside restart(), on the new registry and before it registers, which is the only moment
    // at which the stall can begin in time to hit the registration.
    fixture->prepare = [&](DynoSettings* registry) {
        linkTab(registry);
        if (!held) {
            held = true;
            // Past the registration's own wait and the watch's after it.
            fixture->link.sim->stallLink(4 * DynoSettings::kLinkStallMs);
        }
    };
    // The result is only noted here and checked after prepare has been put back. A QVERIFY at this
    // point could return early and leave the fixture with a lambda that refers to locals that are
    // gone.
    const bool stalled = fixture->restart() && fixture->registry->linkStalled;
    fixture->prepare = linkTab;
    QVERIFY(stalled);
    // The old registry goes away in here while its box may be due. The new one registers without a
    // new stall, because prepare is the plain step again.
    QVERIFY(fixture->restart());
    QVERIFY(!fixture->registry->linkStalled);
    QVERIFY(fixture->waitLinkIdle());
    // Lets a box that is still pending open now, so that the last check cannot pass merely because
    // the event loop had no turn.
    QCoreApplication::processEvents();
    QVERIFY2(answerer.shown.isEmpty(), qPrintable(answerer.shown.isEmpty() ? QString() : answerer.shown.first().text));
}

// A second thread watches the depth of the link's queue while the restart registers everything on
// the GUI thread. It takes samples, so the depth it reports is the largest it saw.
void TestDynoSettings::registrationHoldsTheGuiOnlyForTheWrites()
{
    // The program's registration with the link: every pair reaches the
    // controller, the GUI never lets the link's queue grow past the limit
    // (it waits only while the queue is above it), and a link that drains
    // is never taken for a stalled one. How long it takes is measured by
    // bench_dyno_registration.
    LogCapture log;
    McuThread* link = fixture->link.link.get();
    // Both are shared between the two threads and therefore atomic. Only the watcher writes the
    // depth, so reading, comparing and storing in separate steps loses nothing.
    std::atomic<bool> watching{true};
    std::atomic<int> deepest{0};
    std::thread watcher([&] {
        while (watching.load()) {
            deepest.store(std::max(deepest.load(), link->getTxBufferFill()));
            std::this_thread::yield();
        }
    });
    const QList<ConfigWrite> writes = writesDuring([&] { QVERIFY(fixture->restart()); });
    // The watcher refers to locals of this function and has to be stopped and joined before they
    // go out of scope, and before the depth is read as final.
    watching.store(false);
    watcher.join();

    QVERIFY(writes.size() > 300);
    QVERIFY(!fixture->registry->linkStalled);
    QCOMPARE(log.count(QStringLiteral("MCU link takes no configuration writes")), 0);
    // A setting's editor may send a few pairs after its check; without the
    // check the whole registration (hundreds of pairs) would wait in the queue.
    qInfo() << "deepest link queue during registration:" << deepest.load() << "frames";
    // The limit is checked between settings and not for each frame, and one pair is two frames, so
    // the queue may pass it for a moment. Four times the limit leaves room for that and still
    // catches a registration that does not wait at all.
    QVERIFY2(deepest.load() <= 4 * DynoSettings::kQueuedFramesLimit, qPrintable(QString::number(deepest.load())));
}

// Creates the application object, which the widgets need, and then runs the slots in order. The
// moc file is included below because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestDynoSettings)
#include "tst_dyno_settings.moc"
