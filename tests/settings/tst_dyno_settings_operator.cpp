// The dyno settings pages as an operator meets them, on the board with the
// most hidden options (device code 0): the mouse wheel over any part of any
// editor, arrow keys and type-ahead on options that the board or a rule hides,
// the steps of the loss-model coefficients, a start that leaves the stored
// values as they were, the controllers' help pictures, and the installer
// settings the simulated dyno takes from its scenario.
#include "SettingsFixture.h"

#include "ACMTabWidget.h"
#include "ArgumentWidget.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsLossModelEditor.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "LossModelEditor.h"
#include "MySettings.h"
#include "SciNotDoubleSpinBox.h"
#include "SimulatedScenario.h"
#include "SpinBoxWithUnit.h"
#include "lib/Tools.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

// A trace entry for this register counts as one configuration write in configWritesDuring(). The
// tests compare how often it is written, not what is written.
constexpr uint8_t configAddressReg = 44;
// Keys below this prefix are a setting's name, such as roller_0_diameter, and the display unit
// sits under the same key with "/unit" appended.
const QString kStorePrefix = QStringLiteral("UserSetting/DynoSetting/");

// A snapshot by key, so comparing two of them finds an added or removed key as well as a changed
// value. The "/unit" keys share the prefix and are included.
QMap<QString, QVariant> storedDynoSettings()
{
    QMap<QString, QVariant> values;
    for (const QString& key : theSettings.allKeys()) {
        if (key.startsWith(kStorePrefix))
            values.insert(key, theSettings.value(key));
    }
    return values;
}

// Returns the raw bytes rather than parsed values, so a number rewritten with fewer digits shows
// up as a difference. A file that cannot be opened gives an empty array.
QByteArray storeFile()
{
    // QSettings holds changes in memory for a while; without the sync the file could lag behind
    // the values already set.
    theSettings.sync();
    QFile file(theSettings.iniFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The innermost widget under the middle of w: where a real wheel event lands.
QWidget* underMouse(QWidget* w)
{
    // childAt() gives null where no visible child covers the point, for example on a widget
    // without children, and then the event goes to the widget itself. On a spin box it normally
    // finds the inner line edit, which the editor has to guard too.
    QWidget* inner = w->childAt(w->rect().center());
    return inner ? inner : w;
}

// One notch of an ordinary wheel is a delta of 120, positive away from the user. sendEvent()
// delivers at once, and Qt passes a wheel event that the target ignores on to its parents, so it
// can end up scrolling the page.
void wheel(QWidget* target, int delta)
{
    const QPointF at = QPointF(target->rect().center());
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Names a widget by its class, prefixed with the nearest compound editor around it. A spin box in
// the loss-model row gives "DynoSettingsLossModelEditor/SciNotDoubleSpinBox", while one placed
// directly on a page gives just its own class. The wheel test needs the prefix to prove that the
// inner parts were reached.
QString kindOf(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QString name = QString::fromLatin1(p->metaObject()->className());
        if (name == QLatin1String("DynoSettingsLossModelEditor") || name == QLatin1String("ArgumentWidget")
            || name == QLatin1String("PointVectorEditor"))
            return name + QStringLiteral("/") + QString::fromLatin1(w->metaObject()->className());
    }
    return QString::fromLatin1(w->metaObject()->className());
}

} // namespace

// The test functions share one fixture and one settings store, and Qt Test runs them in the order
// of the slots. A value left by one is therefore the starting point of the next, which is why they
// set what they depend on first and put several settings back at the end.
class TestDynoSettingsOperator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wheelChangesNothingOnAnyPage();
    void hiddenOptionsCannotBeChosen_data();
    void hiddenOptionsCannotBeChosen();
    void lossModelStepsByItsShownDigits();
    void startWithoutEditsKeepsTheStoreByteForByte();
    void controllerHelpPagesShowTheirPictures();
    void scenarioInstallerSection_data();
    void scenarioInstallerSection();
    void installerSettingsTakenWhereStillDefault();
    void shippedFullThrottleScenarioSetsUpTheDyno();
    void badInstallerSettingsRefusedWhole_data();
    void badInstallerSettingsRefusedWhole();

private:
    // Channels count from 0, so channel 1 is roller 2 or load cell 2. The registry is looked up
    // through the fixture at each call, so no setting pointer has to survive a restart.
    DynoSetting* setting(DynoSettingId id, int channel) const { return fixture->registry->getSetting(id, channel); }
    // Gives null when the setting's editor is of another type than T, so callers check the result
    // before using it.
    template<class T> T* editor(DynoSettingId id, int channel) const
    {
        return qobject_cast<T*>(setting(id, channel)->widget);
    }
    // Runs work and returns how many configuration writes the simulated controller saw, or -1 if
    // the link was still busy beforehand. As -1 matches neither 0 nor 1, a comparison with either
    // count fails then too.
    int configWritesDuring(const std::function<void()>& work);
    QList<QWidget*> pages() const;

    // Owned here and deleted by hand in cleanupTestCase(), because it has to go before runTab.
    SettingsFixture* fixture = nullptr;
    // Stands in for the RUN tab and owns the widgets that the registry's links point to. It is
    // never shown.
    std::unique_ptr<QWidget> runTab;
    QComboBox* brakeModes = nullptr;
};

void TestDynoSettingsOperator::initTestCase()
{
    runTab = std::make_unique<QWidget>();
    brakeModes = new QComboBox(runTab.get());
    // The order matters: the "joined torque mode" row relies on index 2 being the joined mode,
    // between torque control (1) and speed control (3).
    brakeModes->addItems({"Absorber OFF", "Torque control", "Torque c. joined", "Speed control", "Accel. control"});
    // Hands the mode selector to the registry, which hides options in it. The 0 is the device
    // code, confirmed below once the link is up.
    fixture = new SettingsFixture(0, [this](DynoSettings* registry) { registry->links.brakeControllerModes = brakeModes; });
    QVERIFY(fixture->start());
    QVERIFY(fixture->waitLinkIdle());
    QCOMPARE(int(theHwInfo.deviceCode), 0);
    // The pages must really be on screen: the wheel test skips any editor for which isVisible() is
    // false.
    fixture->tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture->tabs.get()));
}

void TestDynoSettingsOperator::cleanupTestCase()
{
    // The registry's links point at the mode selector that runTab owns, so the fixture goes first
    // and never outlives the widgets it refers to.
    delete fixture;
    runTab.reset();
}

int TestDynoSettingsOperator::configWritesDuring(const std::function<void()>& work)
{
    if (!fixture->waitLinkIdle())
        return -1;
    // Cleared only once the link is idle; otherwise writes still queued from an earlier step would
    // be counted as caused by work.
    fixture->link.sim->clearTrace();
    work();
    // Settings reach the controller over the link after setValue() has returned, so the trace is
    // read only after a second wait.
    fixture->waitLinkIdle();
    int writes = 0;
    for (const auto& entry : fixture->link.sim->trace())
        writes += entry.reg == configAddressReg;
    return writes;
}

QList<QWidget*> TestDynoSettingsOperator::pages() const
{
    QList<QWidget*> list;
    ACMTabWidget* groups = fixture->tabs.get();
    for (int g = 0; g < groups->count(); ++g) {
        auto* channels = qobject_cast<QTabWidget*>(groups->widget(g));
        if (!channels) {
            list << groups->widget(g);
            continue;
        }
        for (int c = 0; c < channels->count(); ++c)
            list << channels->widget(c);
    }
    return list;
}

void TestDynoSettingsOperator::wheelChangesNothingOnAnyPage()
{
    // An argument row is shown only for the source "argument".
    setting(DynoSettingId_pwmSource, 0)->setValue(1);
    // Lets the change of the PWM source settle before the snapshot, so its own traffic and store
    // entry are not blamed on the wheel.
    QVERIFY(fixture->waitLinkIdle());
    const QMap<QString, QVariant> before = storedDynoSettings();
    QMap<QString, int> kinds;
    QStringList changed;
    const int writes = configWritesDuring([&] {
        ACMTabWidget* groups = fixture->tabs.get();
        for (int g = 0; g < groups->count(); ++g) {
            // Only the current tab's page is visible, so each group and channel is selected in
            // turn before its editors are tried.
            groups->setCurrentIndex(g);
            auto* channels = qobject_cast<QTabWidget*>(groups->widget(g));
            // A group without channel tabs counts as a single page.
            for (int c = 0; c < (channels ? channels->count() : 1); ++c) {
                if (channels)
                    channels->setCurrentIndex(c);
                QWidget* page = channels ? channels->widget(c) : groups->widget(g);
                // Lets the newly selected page be laid out, so that positions and visibility are
                // up to date.
                QApplication::processEvents();
                auto* scroll = qobject_cast<QScrollArea*>(page);
                // Every value-holding part of every editor: spin boxes and
                // combo boxes, also those inside the loss-model, argument and
                // curve editors.
                QList<QWidget*> targets;
                for (QAbstractSpinBox* spin : page->findChildren<QAbstractSpinBox*>())
                    targets << spin;
                for (QComboBox* combo : page->findChildren<QComboBox*>())
                    targets << combo;
                for (QWidget* target : targets) {
                    // Rows hidden by the board or by another setting cannot receive a real wheel
                    // event. The kinds check at the end catches the case where too much was
                    // skipped.
                    if (!target->isVisible())
                        continue;
                    // Done before the scroll position is recorded, because bringing the editor
                    // into view may itself scroll the page.
                    if (scroll)
                        scroll->ensureWidgetVisible(target);
                    const QString text = qobject_cast<QComboBox*>(target)
                                             ? static_cast<QComboBox*>(target)->currentText()
                                             : static_cast<QAbstractSpinBox*>(target)->text();
                    const int scrollBefore = scroll ? scroll->verticalScrollBar()->value() : 0;
                    // Two notches up and three down leave a net of one down. An editor that took
                    // the wheel, with room both ways, would go from 5 to 7 and then to 4, and so
                    // could not return to its start unnoticed.
                    for (int delta : {120, 120, -120, -120, -120})
                        wheel(underMouse(target), delta);
                    const QString after = qobject_cast<QComboBox*>(target)
                                              ? static_cast<QComboBox*>(target)->currentText()
                                              : static_cast<QAbstractSpinBox*>(target)->text();
                    if (after != text)
                        changed << QStringLiteral("%1 (%2): %3 -> %4")
                                       .arg(target->objectName(), kindOf(target), text, after);
                    // The wheel over an editor must not move the page either, so an event that is
                    // merely ignored and passed up to the scroll area also fails.
                    if (scroll && scroll->verticalScrollBar()->value() != scrollBefore)
                        changed << QStringLiteral("page scrolled over %1").arg(kindOf(target));
                    // Counted only after the wheel was sent, so a kind with a count above 0 was
                    // really tried.
                    ++kinds[kindOf(target)];
                }
            }
        }
        // The loss-model row tells its owner half a second after an edit.
        QTest::qWait(700);
    });
    // The editors' texts, the store and the link are checked separately, since a change could
    // reach one without showing in another. Failures are gathered over all pages, so one run lists
    // each of them.
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
    QCOMPARE(storedDynoSettings(), before);
    QCOMPARE(writes, 0);
    // Every kind of editor had its turn, the parts of the compound ones included.
    for (const char* kind : {"QSpinBox", "QDoubleSpinBox", "SpinBoxWithUnit", "QComboBox", "QuantityComboBox",
                             "DynoSettingsLossModelEditor/SciNotDoubleSpinBox", "ArgumentWidget/QComboBox"})
        QVERIFY2(kinds.value(QString::fromLatin1(kind)) > 0, kind);
    setting(DynoSettingId_pwmSource, 0)->setValue(0);
}

// Each row starts on an offered option, presses the keys, and expects the index where the
// selection must then stand. The typed text names or matches a hidden option. Where the hidden
// option lies between offered ones it must be stepped over: for load cell 2 as its own subtrahend,
// Down goes from 2 to 4 and Up from 4 to 2.
void TestDynoSettingsOperator::hiddenOptionsCannotBeChosen_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    // Keeps pushing towards the end of the list, so hidden options at the tail are tried by single
    // steps as well as by the jump of End.
    const QList<int> down{Qt::Key_Down, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End};
    const QList<int> up{Qt::Key_Up, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home};
    // Code 0 offers only the pulse capture.
    QTest::newRow("input mode the board lacks") << int(DynoSettingId_freqInputMode) << 0 << 0 << down
                                                << QStringLiteral("pulse count") << 0;
    // Roller 2 cannot support itself; code 0 has no roller 3 or 4.
    QTest::newRow("a roller as its own support") << int(DynoSettingId_rollerSupportRoller) << 1 << 1 << down
                                                 << QStringLiteral("roller 2") << 1;
    // Load cell 2's controller does not subtract load cell 2.
    QTest::newRow("own load cell as subtrahend") << int(DynoSettingId_torquePidSpSubtrahend) << 1 << 2
                                                 << QList<int>{Qt::Key_Down} << QStringLiteral("load cell 2") << 4;
    // Speed controller 2 copies only from controller 1.
    QTest::newRow("copy from a later channel") << int(DynoSettingId_pidSyncSettingsCh) << 1 << 1 << down
                                               << QStringLiteral("3") << 1;
    // Here the selection does move: the keys take it from 0 to 2, and End must stop there and not
    // run on to the hidden later channels.
    QTest::newRow("copy from a later torque channel") << int(DynoSettingId_torquePidSyncSettingsCh) << 2 << 0
                                                      << down << QStringLiteral("4") << 2;
    // Up from an offered option skips the hidden ones below it.
    QTest::newRow("up past the own load cell") << int(DynoSettingId_torquePidSpSubtrahend) << 1 << 4
                                               << QList<int>{Qt::Key_Up} << QString() << 2;
    // -1: the RUN tab's mode selector, whose joined torque mode needs two
    // torque controllers on a speed or acceleration output.
    QTest::newRow("joined torque mode") << -1 << 0 << 1 << QList<int>{Qt::Key_Down} << QStringLiteral("Torque c")
                                        << 3;
}

void TestDynoSettingsOperator::hiddenOptionsCannotBeChosen()
{
    QFETCH(int, id);
    QFETCH(int, channel);
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    // A negative id stands for the RUN tab's selector, which is not the editor of a setting and so
    // cannot be looked up in the registry.
    QComboBox* combo = id < 0 ? brakeModes : editor<QComboBox>(DynoSettingId(id), channel);
    QVERIFY(combo);
    const int original = combo->currentIndex();
    combo->setCurrentIndex(start);
    QCOMPARE(combo->currentIndex(), start);
    // Guards the row itself: starting on a hidden option would make the key presses prove nothing.
    QVERIFY(!Tools::isComboBoxOptionHidden(combo, start));
    for (int key : keys)
        QTest::keyClick(combo, Qt::Key(key));
    QCOMPARE(combo->currentIndex(), expected);
    if (!typed.isEmpty()) {
        // Type-ahead joins keys that follow each other within this interval into one search text.
        // Waiting past it makes the typed text start a new search.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        combo->setCurrentIndex(expected);
        QTest::keyClicks(combo, typed);
        // Any offered option is accepted here, because the text may match one as well: "Torque c"
        // fits both the offered "Torque control" and the hidden "Torque c. joined".
        QVERIFY2(!Tools::isComboBoxOptionHidden(combo, combo->currentIndex()),
                 qPrintable(combo->currentText()));
    }
    // The hidden options are still there: stored indices keep their meaning.
    QCOMPARE(combo->count(), id < 0 ? 5 : int(fixture->registry->optionLists.value(DynoSettingId(id))->size()));
    combo->setCurrentIndex(original);
}

// One arrow step equals one unit in the last of the five digits shown. A coefficient at 0 has no
// exponent of its own and takes the step from another coefficient if that is not 0.
void TestDynoSettingsOperator::lossModelStepsByItsShownDigits()
{
    auto* loss = editor<DynoSettingsLossModelEditor>(DynoSettingId_rollerInternalLossModel, 0);
    QVERIFY(loss);
    loss->setLossModel({0, 0, 0, 0, 0});
    // The field index is the position in the coefficient list, so fields[1] is the second of the
    // five values given to setLossModel().
    SciNotDoubleSpinBox* c1 = loss->editor->fields[1];
    SciNotDoubleSpinBox* c2 = loss->editor->fields[2];
    // From 0 alone: the last digit of 1.0000E+00.
    QTest::keyClick(c2, Qt::Key_Up);
    QCOMPARE(c2->value(), 1e-4);
    c2->setValue(0);
    // 2.5000E-03 has its last digit at 1e-4 times 1e-3, that is 1e-7, and this is the step c2 must
    // take from 0.
    c1->setValue(2.5e-3);
    QTest::keyClick(c2, Qt::Key_Up);
    QVERIFY(std::fabs(c2->value() - 1e-7) < 1e-16);
    // 1.0000E-04 has its last digit at 1e-8, so one step up gives 1.0001E-04.
    c1->setValue(1e-4);
    QTest::keyClick(c1, Qt::Key_Up);
    QVERIFY(std::fabs(c1->value() - 1.0001e-4) < 1e-15);
    // The first step returns to 1.0000E-04. The second still uses that value's step of 1e-8,
    // although the result, 9.9990E-05, is in the next lower decade with finer digits.
    QTest::keyClick(c1, Qt::Key_Down);
    QTest::keyClick(c1, Qt::Key_Down);
    QVERIFY(std::fabs(c1->value() - 9.999e-5) < 1e-15);
    // Stored half a second after the last edit, as the row does.
    QTRY_VERIFY(std::fabs(setting(DynoSettingId_rollerInternalLossModel, 0)->value().value<QList<double>>().value(1)
                          - 9.999e-5)
                < 1e-15);
    loss->setLossModel({});
}

void TestDynoSettingsOperator::startWithoutEditsKeepsTheStoreByteForByte()
{
    // Values with more digits than their editors show, in units other than SI.
    theSettings.setValue(kStorePrefix + QStringLiteral("roller_0_diameter"), 0.123456789012345);
    theSettings.setValue(kStorePrefix + QStringLiteral("roller_0_diameter/unit"), QStringLiteral("mm"));
    theSettings.setValue(kStorePrefix + QStringLiteral("absorberLock_rampTime"), 1.23456789);
    theSettings.setValue(kStorePrefix + QStringLiteral("absorberLock_rampTime/unit"), QStringLiteral("ms"));
    theSettings.setValue(kStorePrefix + QStringLiteral("accPID_1_rampLimit"), 2.096);
    // The first restart reads the prepared values, and the snapshot is taken after it. Whatever a
    // start may add to the store is then already there, and the second restart has to leave the
    // file identical.
    QVERIFY(fixture->restart());
    QVERIFY(fixture->waitLinkIdle());
    const QByteArray before = storeFile();
    // Shows that the first start kept the full digits; otherwise both snapshots could hold the
    // same rounded number and still match.
    QVERIFY(before.contains("roller_0_diameter=0.123456789012345"));
    QVERIFY(before.contains("accPID_1_rampLimit=2.096"));
    QVERIFY(fixture->restart());
    QVERIFY(fixture->waitLinkIdle());
    // Longer than the half second after which the loss-model row stores an edit, so a late write
    // would still land before the second snapshot.
    QTest::qWait(700);
    const QByteArray after = storeFile();
    if (before != after) {
        const QList<QByteArray> a = before.split('\n');
        const QList<QByteArray> b = after.split('\n');
        // value(i) gives an empty array past the end, so files of different length can be compared
        // line by line.
        for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (a.value(i) != b.value(i))
                qWarning() << "first difference:" << a.value(i) << "|" << b.value(i);
        }
    }
    QVERIFY(before == after);
    // The stored number is used as it stands: the "mm" and "ms" units affect neither value, only
    // how it is displayed.
    QCOMPARE(setting(DynoSettingId_rollerDiameter, 0)->value().toDouble(), 0.123456789012345);
    QCOMPARE(setting(DynoSettingId_absorberLockRampTime, 0)->value().toDouble(), 1.23456789);
    fixture->tabs->show();
}

void TestDynoSettingsOperator::controllerHelpPagesShowTheirPictures()
{
    // Created before the restart, because a missing picture would be logged while the pages are
    // being built.
    LogCapture log;
    QVERIFY(fixture->restart());
    QCOMPARE(log.count(QStringLiteral("Help picture missing")), 0);
    int pictures = 0;
    ACMTabWidget* groups = fixture->tabs.get();
    for (int g = 0; g < groups->count(); ++g) {
        const QString title = groups->tabText(g);
        if (!QStringList{"Acceleration control", "Speed control", "Torque control", "Analog in control"}.contains(title))
            continue;
        auto* channels = qobject_cast<QTabWidget*>(groups->widget(g));
        QVERIFY(channels);
        // The help page is expected behind the channel tabs, so the last tab is the one examined.
        QCOMPARE(channels->tabText(channels->count() - 1), QStringLiteral("Help"));
        auto* scroll = qobject_cast<QScrollArea*>(channels->widget(channels->count() - 1));
        QVERIFY(scroll);
        auto* help = qobject_cast<QLabel*>(scroll->widget());
        QVERIFY(help);
        QVERIFY2(!help->pixmap().isNull(), qPrintable(title));
        // Drawn at the size of the page, so nothing is scaled.
        QCOMPARE(help->pixmap().size(), QSize(1000, 560));
        ++pictures;
    }
    // Groups are picked by title, so a renamed one would be silently passed over; the count makes
    // that a failure.
    QCOMPARE(pictures, 4);
    fixture->tabs->show();
}

void TestDynoSettingsOperator::scenarioInstallerSection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("entries");
    QTest::newRow("plant, then installer") << "rollers 1\n[installer]\n# a comment\nroller_0_diameter 0.5\n"
                                              "roller_0_internalLossModel 0 2 0.02 0.0004 0\n"
                                           << QString() << 2;
    // Before the section heading a line describes the simulated plant, so roller_diameter is
    // accepted here but does not count as an installer setting.
    QTest::newRow("no section") << "rollers 1\nroller_diameter 0.5\n" << QString() << 0;
    QTest::newRow("no value") << "[installer]\ninertia_0\n" << "scenario line 2 not understood: \"inertia_0\"" << 0;
    QTest::newRow("not a number") << "\n[installer]\ninertia_0 sixty\n"
                                  << "scenario line 3 not understood: \"inertia_0 sixty\"" << 0;
    QTest::newRow("not finite") << "[installer]\ninertia_0 inf\n" << "scenario line 2 not understood: \"inertia_0 inf\""
                                << 0;
    // The section may be opened only once; the repeated heading is reported, not the first.
    QTest::newRow("a second section") << "[installer]\n[installer]\n"
                                      << "scenario line 2 not understood: \"[installer]\"" << 0;
    QTest::newRow("other section") << "[plant]\n" << "scenario line 1 not understood: \"[plant]\"" << 0;
}

void TestDynoSettingsOperator::scenarioInstallerSection()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, entries);
    QString problem;
    const SimulatedScenario scenario = SimulatedScenario::fromText(text, &problem);
    QCOMPARE(problem, error);
    QCOMPARE(int(scenario.installerSettings.size()), entries);
    if (entries == 2) {
        QCOMPARE(scenario.installerSettings.at(0).line, 4);
        QCOMPARE(scenario.installerSettings.at(0).key, QStringLiteral("roller_0_diameter"));
        QCOMPARE(scenario.installerSettings.at(1).values, (QList<double>{0, 2, 0.02, 0.0004, 0}));
    }
    // The scenarios that come with the program read.
    for (const char* name : {"full-throttle", "speed-hold", "inertia-constant-torque", "standing"}) {
        // The environment variable must name the source directory, or the shipped scenarios are
        // not found.
        const QString path = qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/platform/scenarios/")
                             + QString::fromLatin1(name) + QStringLiteral(".txt");
        const SimulatedScenario shipped = SimulatedScenario::fromFile(path, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!shipped.installerSettings.isEmpty());
    }
}

void TestDynoSettingsOperator::installerSettingsTakenWhereStillDefault()
{
    const auto entry = [](int line, const char* key, QList<double> values) {
        return SimulatedScenario::InstallerSetting{line, QString::fromLatin1(key), values};
    };
    // Roller 1 at its defaults; roller 2's inertia set by the installer already.
    setting(DynoSettingId_rollerDiameter, 0)->setValue(1.0);
    setting(DynoSettingId_inertia, 0)->setValue(0.0);
    setting(DynoSettingId_rollerInternalLossModel, 0)->setValue(QVariant::fromValue(QList<double>{}));
    setting(DynoSettingId_inertia, 1)->setValue(3.0);
    LogCapture log;
    int writes = 0;
    QString problem;
    // Seeding happens inside the count, so the writes it causes are the only ones measured; the
    // setValue() calls above fall before the trace is cleared.
    writes = configWritesDuring([&] {
        problem = fixture->registry->seedInstallerSettings(
            {entry(10, "roller_0_diameter", {0.5}), entry(11, "inertia_0", {60}),
             entry(12, "roller_0_internalLossModel", {0, 2, 0.02, 0.0004, 0}), entry(13, "inertia_1", {7})},
            QStringLiteral("scenario \"test\""));
    });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(setting(DynoSettingId_rollerDiameter, 0)->value().toDouble(), 0.5);
    QCOMPARE(setting(DynoSettingId_inertia, 0)->value().toDouble(), 60.0);
    QCOMPARE(setting(DynoSettingId_rollerInternalLossModel, 0)->value().value<QList<double>>(),
             (QList<double>{0, 2, 0.02, 0.0004, 0}));
    // Roller 2 keeps its 3.0 although the scenario offers 7: a value that differs from the default
    // belongs to the installer.
    QCOMPARE(setting(DynoSettingId_inertia, 1)->value().toDouble(), 3.0);
    // Stored, and the addressed diameter sent to the controller.
    QCOMPARE(theSettings.value(kStorePrefix + QStringLiteral("inertia_0")).toDouble(), 60.0);
    // Of the three settings taken, only the diameter causes a configuration write; the inertia and
    // the loss model do not.
    QCOMPARE(writes, 1);
    QCOMPARE(log.count(QStringLiteral("Installer settings of scenario \"test\" taken: roller_0_diameter=0.5, "
                                      "inertia_0=60, roller_0_internalLossModel=0 2 0.02 0.0004 0; already set: "
                                      "inertia_1")),
             1);
    // Taken and skipped settings share one message, so a second line for the same call would fail
    // here.
    QCOMPARE(int(log.messages().filter(QStringLiteral("Installer settings")).size()), 1);

    // A second start finds them set and leaves them.
    setting(DynoSettingId_inertia, 0)->setValue(55.0);
    fixture->registry->seedInstallerSettings({entry(1, "inertia_0", {60})}, QStringLiteral("scenario \"test\""));
    QCOMPARE(setting(DynoSettingId_inertia, 0)->value().toDouble(), 55.0);
    // Back to the default, so later tests do not meet an inertia that counts as already set.
    setting(DynoSettingId_inertia, 1)->setValue(0.0);
}

// The scenario of `make run` sets the dyno up as an installer would: the load
// cell measures the absorber's torque, the absorber's torque controller
// follows the brake-controller panel (so the panel shows on the RUN tab) and
// the engine speed comes from the engine-speed input.
void TestDynoSettingsOperator::shippedFullThrottleScenarioSetsUpTheDyno()
{
    auto* panel = new QWidget(runTab.get());
    panel->hide();
    // Linked before the torque source is set, so that the registry can show the panel when the
    // source changes.
    fixture->registry->links.brakeControllerPanel = panel;
    // A fresh dyno: what the scenario names at its defaults.
    for (DynoSettingId id : {DynoSettingId_loadCellRoller, DynoSettingId_torquePidSpSource})
        setting(id, 0)->setValue(0);
    setting(DynoSettingId_loadCellA, 0)->setValue(0.0);
    setting(DynoSettingId_loadCellB, 0)->setValue(0.0);
    setting(DynoSettingId_torquePidSpRange, 0)->setValue(1000.0);
    setting(DynoSettingId_engineSpeedSource, 0)->setValue(0);
    setting(DynoSettingId_rollerDiameter, 0)->setValue(0.5);
    setting(DynoSettingId_inertia, 0)->setValue(0.0);
    setting(DynoSettingId_rollerInternalLossModel, 0)->setValue(QVariant::fromValue(QList<double>{}));
    // Together with the check after seeding this proves that seeding showed the panel. isHidden()
    // reads the widget's own flag; isVisible() would stay false because the parent runTab is never
    // shown.
    QVERIFY(panel->isHidden());

    QString problem;
    const SimulatedScenario shipped = SimulatedScenario::fromFile(
        qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/platform/scenarios/full-throttle.txt"), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = fixture->registry->seedInstallerSettings(shipped.installerSettings, QStringLiteral("scenario"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QCOMPARE(setting(DynoSettingId_loadCellRoller, 0)->value().toInt(), 1);
    QVERIFY(setting(DynoSettingId_loadCellA, 0)->value().toDouble() > 0);
    QVERIFY(setting(DynoSettingId_torquePidSpSource, 0)->value().toInt() >= 2);
    // The range in the installer section has to agree with the absorber's maximum torque in the
    // plant part of the same scenario.
    QCOMPARE(setting(DynoSettingId_torquePidSpRange, 0)->value().toDouble(), shipped.absorberMaxTorque);
    QCOMPARE(setting(DynoSettingId_engineSpeedSource, 0)->value().toInt(), 1);
    QVERIFY(!panel->isHidden());

    // The link is cleared before the panel is deleted, so resetting the torque source below cannot
    // reach a deleted widget.
    fixture->registry->links.brakeControllerPanel = nullptr;
    delete panel;
    setting(DynoSettingId_torquePidSpSource, 0)->setValue(0);
    setting(DynoSettingId_engineSpeedSource, 0)->setValue(0);
}

void TestDynoSettingsOperator::badInstallerSettingsRefusedWhole_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("error");
    // The name is valid in the plant part of a scenario but lacks the roller index that a dyno
    // setting carries.
    QTest::newRow("unknown setting") << "roller_diameter" << QList<double>{0.5}
                                     << "scenario line 8: no dyno setting \"roller_diameter\" on this board";
    // Indices count from 0, so this is roller 3, which the board with code 0 does not have.
    QTest::newRow("a roller the board lacks") << "roller_2_diameter" << QList<double>{0.5}
                                              << "scenario line 8: no dyno setting \"roller_2_diameter\" on this board";
    QTest::newRow("below the minimum") << "roller_0_diameter" << QList<double>{0.0}
                                       << "scenario line 8: 0 is out of range for \"roller_0_diameter\" (0.001 to inf)";
    QTest::newRow("above the maximum") << "absorberLock_value" << QList<double>{1.5}
                                       << "scenario line 8: 1.5 is out of range for \"absorberLock_value\" (0 to 1)";
    QTest::newRow("two values for one") << "inertia_0" << QList<double>{1, 2}
                                        << "scenario line 8: \"inertia_0\" takes one value";
    // The same option that hiddenOptionsCannotBeChosen() cannot reach by keyboard must not come in
    // through a scenario either.
    QTest::newRow("an option the board hides") << "freqInput_0_mode" << QList<double>{1}
                                               << "scenario line 8: option 1 of \"freqInput_0_mode\" is not offered on "
                                                  "this board";
    // A count takes whole numbers only. 1.5 lies between the limits and is still reported as out
    // of range, not rounded.
    QTest::newRow("a fractional count") << "freqInput_0_signalsPerRotation" << QList<double>{1.5}
                                        << "scenario line 8: 1.5 is out of range for "
                                           "\"freqInput_0_signalsPerRotation\" (1 to 2147483647)";
    QTest::newRow("negative loss") << "roller_0_internalLossModel" << QList<double>{0, -1}
                                   << "scenario line 8: loss-model coefficient -1 is negative";
    QTest::newRow("a text setting") << "ain_0_name" << QList<double>{1}
                                    << "scenario line 8: \"ain_0_name\" cannot be given in a scenario";
}

void TestDynoSettingsOperator::badInstallerSettingsRefusedWhole()
{
    QFETCH(QString, key);
    QFETCH(QList<double>, values);
    QFETCH(QString, error);
    // At its default the inertia would be taken if the list were applied entry by entry, so
    // finding it still at 0 proves that the whole list is checked before anything is set.
    setting(DynoSettingId_inertia, 0)->setValue(0.0);
    LogCapture log;
    QString problem;
    const int writes = configWritesDuring([&] {
        problem = fixture->registry->seedInstallerSettings(
            {{7, QStringLiteral("inertia_0"), {60}}, {8, key, values}}, QStringLiteral("scenario \"bad\""));
    });
    QCOMPARE(problem, error);
    // Nothing taken, not even the good line before it.
    QCOMPARE(setting(DynoSettingId_inertia, 0)->value().toDouble(), 0.0);
    QCOMPARE(writes, 0);
    // The log repeats the returned error word for word, so the operator and the caller see the
    // same reason.
    QCOMPARE(log.count(QStringLiteral("Installer settings of scenario \"bad\" refused, none taken: ") + error), 1);
}

// Provides main() with the QApplication that the widgets need. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDynoSettingsOperator)
#include "tst_dyno_settings_operator.moc"
