// The run thread reads the dyno settings as data the GUI publishes: what the
// operator changes in an editor reaches the controller through them, and a
// project field that an argument reads is read in the GUI thread, never from
// the run thread.
#include "ActiveProjectSnapshot.h"
#include "Argument.h"
#include "ArgumentWidget.h"
#include "ArgumentLineEdit.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsSnapshot.h"
#include "FilterBoxChannel.h"
#include "HwInfo.h"
#include "ProjectFieldSource.h"
#include "RunChannel.h"
#include "RunThreadFixture.h"

#include <QComboBox>
#include <QDateTime>
#include <QPointF>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

float asFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One project field with a value per "active project"; remembers whether it
// was ever read outside the thread that owns the table.
class ProjectTable : public ProjectFieldSource
{
public:
    QVariant activeProjectDataRawById(int field) const override
    {
        if (QThread::currentThread() != owner)
            offThreadReads.fetch_add(1);
        return field == kField ? QVariant(value) : QVariant();
    }
    QString getDatabaseKey(int field) const override
    {
        return field == kField ? QStringLiteral("rearAxleRatio") : QStringLiteral("invalid");
    }
    int getFieldIdFromKey(const QString& key) const override
    {
        return key == QLatin1String("rearAxleRatio") ? kField : -1;
    }

    static constexpr int kField = 40;
    QThread* owner = QThread::currentThread();
    double value = 0.0; // GUI thread
    mutable std::atomic<int> offThreadReads{0};
};

} // namespace

class TestThreadSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void operatorsArgumentReachesTheController();
    void projectFieldIsReadInTheGuiThread();
    void curvesAndFilterCutoffsFollowTheEditors();

private:
    // The value last sent to register `reg`; NaN when none was sent since the trace was cleared.
    double lastSent(DynoRegister reg) const;
    ArgumentWidget* argumentEditor(DynoSettingId id, int channel) const;

    std::unique_ptr<RunThreadFixture> fixture;
};

void TestThreadSettings::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3);
    QVERIFY(fixture->start());
    QVERIFY(theDynoSettingsSnapshot.ready());
    QVERIFY(theHwInfo.analogOutputs > 0 && theHwInfo.mcuPwmOutputs > 0);
}

void TestThreadSettings::cleanupTestCase()
{
    fixture.reset();
}

double TestThreadSettings::lastSent(DynoRegister reg) const
{
    double value = std::nan("");
    for (const auto& entry : fixture->settings.link.sim->trace()) {
        if (entry.reg == uint8_t(reg))
            value = asFloat(entry.value);
    }
    return value;
}

ArgumentWidget* TestThreadSettings::argumentEditor(DynoSettingId id, int channel) const
{
    DynoSetting* setting = theDynoSettings->getSetting(id, channel);
    return setting ? setting->getWidgetHelper<ArgumentWidget>(SettingWidgetType_argumentWidget) : nullptr;
}

// The operator types a constant into an analog output's argument, then binds
// it to a live channel: the run thread sends each to the controller every
// 10 ms, the channel's value as it changes.
void TestThreadSettings::operatorsArgumentReachesTheController()
{
    ArgumentWidget* editor = argumentEditor(DynoSettingId_analogOutputArgument, 0);
    QVERIFY(editor);
    editor->typeCombo->setCurrentIndex(ArgumentType_constant);
    editor->valueEdit->clear();
    QTest::keyClicks(editor->valueEdit, QStringLiteral("2.5"));
    const double typed = editor->argument->getValue();
    QVERIFY(std::isfinite(typed) && typed != 0.0);

    fixture->settings.link.sim->clearTrace();
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::analogOutputArgument1), double(float(typed)), 5000);

    RunChannel* live = theChannels.getChannel(ChannelId_debugChannel, 0);
    QVERIFY(live);
    live->setDataWithoutFilter(7.25, QDateTime::currentMSecsSinceEpoch());
    editor->argument->setChannel(live, true);
    fixture->settings.link.sim->clearTrace();
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::analogOutputArgument1), 7.25, 5000);
    live->setDataWithoutFilter(-3.5, QDateTime::currentMSecsSinceEpoch());
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::analogOutputArgument1), -3.5, 5000);

    // Back to nothing: NaN goes out as 0.
    editor->argument->setNull(true);
    fixture->settings.link.sim->clearTrace();
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::analogOutputArgument1), 0.0, 5000);
}

// A PWM output's argument reads a project field: the value the controller
// gets follows the active project as the GUI republishes it, and the table is
// never read from the run thread (it belongs to the GUI thread).
void TestThreadSettings::projectFieldIsReadInTheGuiThread()
{
    ProjectTable table;
    Argument::setProjectFieldSource(&table);
    const auto restore = qScopeGuard([] {
        Argument::setProjectFieldSource(nullptr);
        theActiveProjectSnapshot.clear();
    });
    // What the RUN tab does when the active project or its data change.
    const auto activate = [&table](double value) {
        table.value = value;
        ActiveProjectValues project;
        project.active = true;
        project.fields.assign(ProjectTable::kField + 1, 0.0);
        project.fields[ProjectTable::kField] = table.activeProjectDataRawById(ProjectTable::kField).toDouble();
        theActiveProjectSnapshot.publish(project);
        if (theDynoSettings->initialized)
            theDynoSettings->publishSnapshot();
    };
    activate(3.9);

    ArgumentWidget* editor = argumentEditor(DynoSettingId_pwmArgument, 0);
    QVERIFY(editor);
    editor->argument->setProjectInfo(ProjectTable::kField, true);
    fixture->settings.link.sim->clearTrace();
    QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::pwmArgument1), double(float(3.9)), 5000);

    // Another project becomes active; the RUN tab republishes the settings.
    for (const double value : {4.1, 2.73, 3.9}) {
        activate(value);
        QTRY_COMPARE_WITH_TIMEOUT(lastSent(DynoRegister::pwmArgument1), double(float(value)), 5000);
    }
    // Many ticks have gone by meanwhile.
    QTest::qWait(100);
    QCOMPARE(table.offThreadReads.load(), 0);
    editor->argument->setNull(true);
}

// A speed-correction curve edited on its page reaches the controller at the
// roller's speed; a new filter cut-off reaches the run thread's filter bank.
void TestThreadSettings::curvesAndFilterCutoffsFollowTheEditors()
{
    RunChannel* speed = theChannels.getChannel(ChannelId_rollerRotationalSpeed, 0);
    QVERIFY(speed);
    DynoSetting* curve = theDynoSettings->getSetting(DynoSettingId_pidSpeedCorrectionSens, 0);
    QVERIFY(curve);
    // Straight lines through (0, 0.2) and (100, 1.2): y = 0.2 + x / 100.
    curve->setValue(QVariant::fromValue(QList<QPointF>{{0.0, 0.2}, {100.0, 1.2}}));
    fixture->settings.link.sim->clearTrace();
    const auto sentAt = [&](double omega) {
        speed->setDataWithoutFilter(omega, QDateTime::currentMSecsSinceEpoch());
        return lastSent(DynoRegister::pidSpeedCorrection1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(sentAt(40.0), double(float(0.6)), 5000);
    curve->setValue(QVariant::fromValue(QList<QPointF>{{0.0, 2.0}, {100.0, 1.0}}));
    QTRY_COMPARE_WITH_TIMEOUT(sentAt(40.0), double(float(1.6)), 5000);

    DynoSetting* cutoff = theDynoSettings->getSetting(DynoSettingId_ainFilter, 0);
    QVERIFY(cutoff);
    RunThread* thread = fixture->thread.get();
    const auto applied = [&] {
        double value = 0.0;
        fixture->inRunThread([&] {
            const FilterBoxChannel* channel = thread->filters().channel(InputDataChannelId_analogInputs, 0);
            value = channel ? channel->appliedCutoff : std::nan("");
        });
        return value;
    };
    for (const double hz : {3.0, 12.5}) {
        cutoff->setValue(hz);
        QTRY_COMPARE_WITH_TIMEOUT(applied(), hz, 5000);
    }
}

QTEST_MAIN(TestThreadSettings)
#include "tst_thread_settings.moc"
