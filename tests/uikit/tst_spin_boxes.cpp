// The unit-aware spin-box family: clean stepping, the disable menu, units and
// their menu, mirroring, XML, typed entry on Enter and scientific notation.
#include "Colors.h"
#include "Fonts.h"
#include "MenuDriver.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SafeSpinBox.h"
#include "SciNotDoubleSpinBox.h"
#include "SpinBoxWithUnit.h"
#include "Unit.h"
#include "Units.h"

#include <QContextMenuEvent>
#include <QDomDocument>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Serves both as the open end of a range and as the value that marks a box as disabled.
const double kInf = std::numeric_limits<double>::infinity();

// Sends a context-menu event as the mouse would. sendEvent returns after the handler has run, so a
// MenuDriver must exist before this call, and its records can be read right after it.
void openContextMenu(QWidget* widget)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
}

// Counts the key presses that reach it, e.g. those a child passed on.
class KeyCatcher : public QWidget
{
public:
    // Read by the test after sending events; it starts at 0 for every new catcher.
    int presses = 0;

protected:
    // Qt hands a key press that a child ignores to its parent, so it ends up here. The event stays
    // accepted and goes no further.
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

} // namespace

// cleanStep is tested as a plain function first and through keys afterwards. The later tests build
// on a widget that steps correctly and add units, menus, mirroring and settings.
class TestSpinBoxes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void cleanStep_data();
    void cleanStep();
    void keysStepCleanlyAndShiftStepsFiner();
    void readOnlyHidesTheArrows();
    void disableMenu();

    void constructionAppliesTheDefaultUnit();
    void unitSwitchKeepsTheSIValue();
    void allowedUnits();
    void contextMenuEntries();
    void contextMenuChoices();
    void customStepDialog_data();
    void customStepDialog();
    void mirroredBoxesFollowEachOther();
    void xmlAttributes();

    void safeSpinBoxShowsPendingEntries();
    void safeSpinBoxPassesShortcutsOn();
    void scientificNotation();
    void scientificValidation_data();
    void scientificValidation();
    void scientificStepFollowsTheShownDigits_data();
    void scientificStepFollowsTheShownDigits();

    void setSIValueIsKeptExactly_data();
    void setSIValueIsKeptExactly();
};

// Runs once before the tests. Units, colours and fonts are global tables, and the expected values
// are read from them as well.
void TestSpinBoxes::initTestCase()
{
    theUnits.init();
    theColors.init();
    theFonts.init();
}

// The rows call the static function without a widget. Adaptive rows take the step from the size of
// the value, the others from "single"; "fine" is what holding Shift asks for.
void TestSpinBoxes::cleanStep_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("adaptive");
    QTest::addColumn<double>("single");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("fine");
    QTest::addColumn<double>("expected");

    // The adaptive step for 1.234 is 0.1. The result is a multiple of that step, 1.3, and not
    // 1.334.
    QTest::newRow("1.234 up lands on 1.3") << 1.234 << 1 << true << 1.0 << 3 << false << 1.3;
    // Going down from exactly 1 still uses 0.1. From 0.9, in the next row, the step is 0.01, which
    // gives 0.89.
    QTest::newRow("1 down to 0.9") << 1.0 << -1 << true << 1.0 << 2 << false << 0.9;
    QTest::newRow("0.9 down to 0.89") << 0.9 << -1 << true << 1.0 << 2 << false << 0.89;
    // Zero has no size to take a step from, so the smallest step the decimals can show is used:
    // 0.01 for two decimals.
    QTest::newRow("0 up: one smallest step") << 0.0 << 1 << true << 1.0 << 2 << false << 0.01;
    QTest::newRow("0 down: one smallest step") << 0.0 << -1 << true << 1.0 << 2 << false << -0.01;
    // Five steps from 0 do not add up to 0.05; the result is the same as for one.
    QTest::newRow("0 up many: still one smallest step") << 0.0 << 5 << true << 1.0 << 2 << false << 0.01;
    // Ten steps of 0.1 would land on 0, from where the next step would be tiny. The value goes to
    // -0.9 instead.
    QTest::newRow("-1 up ten: not onto 0") << -1.0 << 10 << true << 1.0 << 2 << false << -0.9;
    QTest::newRow("5 up") << 5.0 << 1 << true << 1.0 << 2 << false << 5.1;
    // Shift makes the step ten times finer: 0.01 instead of 0.1.
    QTest::newRow("5 up with Shift") << 5.0 << 1 << true << 1.0 << 2 << true << 5.01;
    QTest::newRow("below the decimals: smallest step") << 0.001 << 1 << true << 1.0 << 2 << false << 0.01;
    // 1.2 goes to the next multiple of 0.5, which is 1.5, and not to 1.7.
    QTest::newRow("custom 0.5 from 1.2") << 1.2 << 1 << false << 0.5 << 2 << false << 1.5;
    // Ten steps count as one step of ten times the size: 10 x 0.5 = 5, and the result is the
    // multiple 5.0, not 6.2.
    QTest::newRow("custom ten steps") << 1.2 << 10 << false << 0.5 << 2 << false << 5.0;
    // The fine step is 0.05, and 1.25 is the next multiple of it above 1.2.
    QTest::newRow("custom with Shift") << 1.2 << 1 << false << 0.5 << 2 << true << 1.25;
    // A custom step is taken as given, even when it is finer than the two decimals can show. The
    // adaptive step stops at 0.01.
    QTest::newRow("custom no lower bound") << 1.0 << 1 << false << 0.0001 << 2 << false << 1.0001;
    // Infinity marks a disabled box. It has to come back unchanged in either direction, because
    // rounding it to a multiple could yield NaN.
    QTest::newRow("disabled +inf stays") << kInf << 1 << true << 1.0 << 2 << false << kInf;
    QTest::newRow("disabled -inf stays") << -kInf << 1 << true << 1.0 << 2 << false << -kInf;
    QTest::newRow("disabled +inf custom down") << kInf << -1 << false << 1.0 << 2 << false << kInf;
}

void TestSpinBoxes::cleanStep()
{
    QFETCH(double, value);
    QFETCH(int, steps);
    QFETCH(bool, adaptive);
    QFETCH(double, single);
    QFETCH(int, decimals);
    QFETCH(bool, fine);
    QFETCH(double, expected);
    const double result = DoubleSpinBoxWithCleanStep::cleanStep(value, steps, adaptive, single, decimals, fine);
    // Asked first so that a NaN gets a message of its own instead of failing one of the
    // comparisons below.
    QVERIFY2(!std::isnan(result), "a step never makes a NaN");
    // Infinity minus infinity is NaN, so the tolerance test cannot handle these rows; they are
    // compared directly.
    if (std::isinf(expected))
        QCOMPARE(result, expected);
    else
        QVERIFY2(std::fabs(result - expected) < 1e-12, qPrintable(QString::number(result, 'g', 17)));
}

void TestSpinBoxes::keysStepCleanlyAndShiftStepsFiner()
{
    DoubleSpinBoxWithCleanStep box;
    box.setRange(-1000, 1000);
    box.setDecimals(3);
    box.setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    box.setValue(1.234);
    // The same case as the first table row, now through the key handling of a real box.
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.value(), 1.3);
    // From 1.3 the normal step would be 0.1. With Shift it is 0.01, so the value becomes 1.31.
    QTest::keyClick(&box, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(box.value(), 1.31);

    // The base still clamps into the range.
    box.setRange(0, 1.305);
    // The next clean value, 1.4, is above the maximum, so the box ends at 1.305 even though that
    // is no multiple of the step.
    box.setValue(1.3);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.value(), 1.305);

    // A custom step of zero leaves the value alone.
    box.setStepType(QAbstractSpinBox::DefaultStepType);
    box.setSingleStep(0);
    box.setValue(1.0);
    // Created after setValue, so that any signal counted comes from the key press.
    QSignalSpy changes(&box, &QDoubleSpinBox::valueChanged);
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.value(), 1.0);
    QCOMPARE(changes.count(), 0);
}

// The arrows follow the read-only flag in both directions. Both are checked, since hiding the
// arrows must not replace the flag itself.
void TestSpinBoxes::readOnlyHidesTheArrows()
{
    DoubleSpinBoxWithCleanStep box;
    box.setReadOnly(true);
    QCOMPARE(box.buttonSymbols(), QAbstractSpinBox::NoButtons);
    QVERIFY(box.isReadOnly());
    box.setReadOnly(false);
    QCOMPARE(box.buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    QVERIFY(!box.isReadOnly());
}

void TestSpinBoxes::disableMenu()
{
    SpinBoxWithUnit box(nullptr, Quantity::Temperature);
    box.setDecimals(1);
    box.setValue(12);
    // The first argument is the value that means disabled, the second the one to restore when no
    // earlier value is known. Here 12 was set before, so Enable must bring back 12 and not 0.
    box.setDisableAndRestoreValue(kInf, 0);
    QCOMPARE(box.contextMenuPolicy(), Qt::CustomContextMenu);
    {
        // One entry is offered at a time: Disable while the box holds a normal value, Enable while
        // it holds the disable value.
        MenuDriver driver({"Disable"});
        box.slot_contextMenu(QPoint(1, 1));
        QCOMPARE(driver.entries, QStringList{"Disable"});
    }
    QVERIFY(box.isDisabledValue());
    QCOMPARE(box.value(), kInf);
    // The conversion to SI, which for a temperature may include an offset, leaves infinity as it
    // is.
    QVERIFY(std::isinf(box.getValueSI()));
    // Stepping a disabled box keeps it disabled, never NaN.
    box.stepBy(1);
    QVERIFY(box.isDisabledValue());
    {
        MenuDriver driver({"Enable"});
        box.slot_contextMenu(QPoint(1, 1));
        QCOMPARE(driver.entries, QStringList{"Enable"});
    }
    QCOMPARE(box.value(), 12.0);

    // A disable value the range cannot hold is never reached: the menu keeps
    // offering Disable.
    DoubleSpinBoxWithDisable bounded;
    // Infinity is clamped to the maximum of 100. The box compares its value with the disable
    // value, so it does not count as disabled.
    bounded.setRange(0, 100);
    bounded.setValue(40);
    bounded.setDisableAndRestoreValue(kInf, 0);
    {
        MenuDriver driver({"Disable"});
        bounded.slot_contextMenu(QPoint(1, 1));
    }
    QCOMPARE(bounded.value(), 100.0);
    QVERIFY(!bounded.isDisabledValue());
}

void TestSpinBoxes::constructionAppliesTheDefaultUnit()
{
    SpinBoxWithUnit speed(nullptr, Quantity::Speed);
    QCOMPARE(speed.getUnit(), theUnits.getDefaultUnit(Quantity::Speed));
    // The suffix is the unit name with a leading space. The unitless box below has no suffix at
    // all, not even the space.
    QCOMPARE(speed.suffix(), QLatin1Char(' ') + speed.getUnit()->name);
    QCOMPARE(speed.stepType(), QAbstractSpinBox::AdaptiveDecimalStepType);
    // A new box has no lower limit, so values are not clamped until a range is set.
    QCOMPARE(speed.minimum(), -kInf);

    SpinBoxWithUnit plain;
    QCOMPARE(plain.getUnit(), theUnits.unitless);
    QCOMPARE(plain.suffix(), QString());
    QSignalSpy unitSpy(&plain, &SpinBoxWithUnit::signal_unitChanged);
    // The box already has no quantity, so setting none again is silent.
    plain.slot_setQuantity(Quantity::None);
    QCOMPARE(unitSpy.count(), 0);
}

void TestSpinBoxes::unitSwitchKeepsTheSIValue()
{
    SpinBoxWithUnit box(nullptr, Quantity::Speed);
    box.setDecimals(3);
    // The unit and the range come before the value. 10 m/s is shown as 36 km/h, and the upper
    // limit of 50 m/s as 180.
    box.setUnitFromName("km/h");
    box.setRangeSI(0, 50);
    box.setValueSI(10);
    QCOMPARE(box.value(), 36.0);
    QCOMPARE(box.maximum(), 180.0);

    QSignalSpy unitSpy(&box, &SpinBoxWithUnit::signal_unitChanged);
    // The limits are converted along with the value: 180 km/h becomes 50 m/s. If they kept their
    // numbers, the allowed SI range would change with the unit.
    box.setUnitFromName("m/s");
    QCOMPARE(unitSpy.count(), 1);
    QCOMPARE(box.value(), 10.0);
    QCOMPARE(box.maximum(), 50.0);
    QCOMPARE(box.getValueSI(), 10.0);
    QCOMPARE(box.suffix(), QStringLiteral(" m/s"));

    // The current unit again: nothing at all.
    QSignalSpy valueSpy(&box, &SpinBoxWithUnit::signal_valueChangedSI);
    box.slot_setUnit(box.getUnit());
    QCOMPARE(unitSpy.count(), 1);
    QCOMPARE(valueSpy.count(), 0);

    // A unit with an offset: the SI value is kept through it.
    SpinBoxWithUnit temperature(nullptr, Quantity::Temperature);
    temperature.setDecimals(2);
    temperature.setUnitFromName("°C");
    // 100 °C is 212 °F. The SI value is the same before and after within 1e-9, a margin for
    // rounding in the conversions.
    temperature.setValue(100);
    const double si = temperature.getValueSI();
    temperature.setUnitFromName("°F");
    QCOMPARE(temperature.value(), 212.0);
    QVERIFY(std::fabs(temperature.getValueSI() - si) < 1e-9);

    // A name the quantity lacks: its default unit.
    box.setUnitFromName("furlongs per fortnight");
    QCOMPARE(box.getUnit(), theUnits.getDefaultUnit(Quantity::Speed));
}

void TestSpinBoxes::allowedUnits()
{
    SpinBoxWithUnit box(nullptr, Quantity::Speed);
    // The box moves to an allowed unit at once, whichever it had before.
    box.restrictUnits({"mph"});
    QCOMPARE(box.getUnit()->name, QStringLiteral("mph"));
    // A unit outside the list is ignored and the present one stays.
    box.slot_setUnit(theUnits.getUnitByQuantityAndName(Quantity::Speed, "km/h"));
    QCOMPARE(box.getUnit()->name, QStringLiteral("mph"));
    // An empty list lifts the restriction. It does not change the unit by itself, but afterwards
    // km/h is accepted.
    box.restrictUnits({});
    QCOMPARE(box.getUnit()->name, QStringLiteral("mph"));
    box.slot_setUnit(theUnits.getUnitByQuantityAndName(Quantity::Speed, "km/h"));
    QCOMPARE(box.getUnit()->name, QStringLiteral("km/h"));
}

void TestSpinBoxes::contextMenuEntries()
{
    SpinBoxWithUnit speed(nullptr, Quantity::Speed);
    speed.restrictUnits({"km/h", "mph"});
    // This flag adds the font size, step type and custom step entries. It is off by default, as
    // the bare box at the end shows.
    speed.configMenuEnabled = true;
    speed.setSingleStep(0.1);
    // Actions added to the widget itself are listed after the built-in entries. The box is the
    // action's parent and deletes it.
    auto* own = new QAction("Own action", &speed);
    speed.addAction(own);
    {
        // Naming just the sub-menu opens it without choosing a unit, so its contents can be read
        // and the box stays as it is.
        MenuDriver driver({"Unit"});
        openContextMenu(&speed);
        // The custom step entry carries the present step in its text, here 0.1, so the text
        // changes whenever the step does.
        QCOMPARE(driver.entries,
                 (QStringList{"Unit", "Font size", "Step type", "Set custom step (0.1)", "Own action"}));
        // The sub-menu offers the allowed units instead of all speeds, with the current one
        // ticked.
        QCOMPARE(driver.subEntries.value("Unit"), (QStringList{"km/h", "mph"}));
        QCOMPARE(driver.checkedSubEntries.value("Unit"), QStringList{speed.getUnit()->name});
    }
    {
        MenuDriver driver({"Font size"});
        openContextMenu(&speed);
        QCOMPARE(driver.subEntries.value("Font size"),
                 (QStringList{"6", "7", "8", "9", "10", "11", "12", "14", "16", "18", "21", "24", "36"}));
    }

    // No unit sub-menu without a quantity; nothing at all with both flags off.
    SpinBoxWithUnit plain;
    plain.configMenuEnabled = true;
    {
        MenuDriver driver;
        openContextMenu(&plain);
        QVERIFY(!driver.entries.contains("Unit"));
    }
    SpinBoxWithUnit bare(nullptr, Quantity::Speed);
    // The configuration flag is left off too, so there is nothing to show and the driver records
    // no entries.
    bare.unitMenuEnabled = false;
    {
        MenuDriver driver;
        openContextMenu(&bare);
        QVERIFY(driver.entries.isEmpty());
    }
}

void TestSpinBoxes::contextMenuChoices()
{
    SpinBoxWithUnit box(nullptr, Quantity::Speed);
    box.configMenuEnabled = true;
    box.setDecimals(2);
    box.setValueSI(10);
    // Counts changes to the look and stepping of the box. A change of unit is not one of them, so
    // the first choice leaves the count at 0.
    QSignalSpy configSpy(&box, &SpinBoxWithUnit::signal_configurationChanged);
    {
        // The two names are a path: the sub-menu first, then the entry inside it.
        MenuDriver driver({"Unit", "km/h"});
        openContextMenu(&box);
    }
    QCOMPARE(box.getUnit()->name, QStringLiteral("km/h"));
    QCOMPARE(box.getValueSI(), 10.0);
    QCOMPARE(configSpy.count(), 0);
    {
        MenuDriver driver({"Font size", "14"});
        openContextMenu(&box);
    }
    QCOMPARE(box.font().pointSize(), 14);
    QCOMPARE(configSpy.count(), 1);
    {
        MenuDriver driver({"Step type", "Custom"});
        openContextMenu(&box);
        // The ticks are those from the moment the menu opened, so Adaptive is still marked
        // although Custom is being chosen.
        QCOMPARE(driver.checkedSubEntries.value("Step type"), QStringList{"Adaptive"});
    }
    // Custom is the menu's name for Qt's default step type, which uses singleStep as it is.
    QCOMPARE(box.stepType(), QAbstractSpinBox::DefaultStepType);
    QCOMPARE(configSpy.count(), 2);
}

void TestSpinBoxes::customStepDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

// Both rows change the number in the dialog; they differ in how it is closed. This shows that the
// step, the step type and the signal depend on acceptance.
void TestSpinBoxes::customStepDialog()
{
    QFETCH(bool, accept);
    SpinBoxWithUnit box(nullptr, Quantity::Force);
    box.configMenuEnabled = true;
    box.setDecimals(2);
    // Setting a step by code does not leave the adaptive mode. That is why the cancelled run still
    // expects AdaptiveDecimalStepType.
    box.setSingleStep(1.5);
    QSignalSpy configSpy(&box, &SpinBoxWithUnit::signal_configurationChanged);
    RecordingAnswerer answerer;
    double offeredMinimum = 0;
    double offeredValue = 0;
    // Runs while the dialog is open. It records what the dialog offers before overwriting the
    // value, so the checks below see the original numbers.
    answerer.respond = [&](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input)
            return int(QDialog::Rejected);
        offeredMinimum = input->doubleMinimum();
        offeredValue = input->doubleValue();
        input->setDoubleValue(0.25);
        return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    {
        // The entry is found by its full text, so the step in brackets must match the 1.5 set
        // above.
        MenuDriver driver({"Set custom step (1.5)"});
        openContextMenu(&box);
    }
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Set custom step"));
    // The smallest step the dialog allows follows from the two decimals of the box: 0.01.
    QCOMPARE(offeredMinimum, 0.01);
    QCOMPARE(offeredValue, 1.5);
    QCOMPARE(box.singleStep(), accept ? 0.25 : 1.5);
    QCOMPARE(box.stepType(),
             accept ? QAbstractSpinBox::DefaultStepType : QAbstractSpinBox::AdaptiveDecimalStepType);
    QCOMPARE(configSpy.count(), accept ? 1 : 0);
}

void TestSpinBoxes::mirroredBoxesFollowEachOther()
{
    SpinBoxWithUnit a(nullptr, Quantity::Speed);
    SpinBoxWithUnit b(nullptr, Quantity::Speed);
    a.setDecimals(3);
    b.setDecimals(3);
    a.setUnitFromName("km/h");
    a.setValueSI(10);
    QSignalSpy bValues(&b, &SpinBoxWithUnit::signal_valueChangedSI);
    // Copies the unit and value of the first box to the second at once, with a single value
    // signal, and links them for later changes.
    SpinBoxWithUnit::cloneSpinBoxWithUnit(&a, &b);
    QCOMPARE(b.getUnit()->name, QStringLiteral("km/h"));
    QCOMPARE(b.value(), 36.0);
    QCOMPARE(bValues.count(), 1);

    // 72 km/h are 20 m/s.
    a.setValue(72);
    QCOMPARE(b.getValueSI(), 20.0);
    // The link works both ways: the second box changes the unit of the first, and the speed of 20
    // m/s is kept.
    b.setUnitFromName("m/s");
    QCOMPARE(a.getUnit()->name, QStringLiteral("m/s"));
    QCOMPARE(a.value(), 20.0);
    b.setValue(5);
    QCOMPARE(a.getValueSI(), 5.0);
}

void TestSpinBoxes::xmlAttributes()
{
    QDomDocument document;
    QDomElement element = document.createElement("limit");
    SpinBoxWithUnit box(nullptr, Quantity::Pressure);
    box.setDecimals(3);
    box.setUnitFromName("bar");
    // The value is written in SI, here 250000 Pa, with the name of the display unit beside it.
    // Reading it back therefore shows 2.5 bar.
    box.setValueSI(250000);
    box.writeSetupToDomElement(&element);
    QCOMPARE(element.attribute("unit"), QStringLiteral("bar"));
    QCOMPARE(element.attribute("value").toDouble(), 250000.0);

    SpinBoxWithUnit read(nullptr, Quantity::Pressure);
    read.setDecimals(3);
    read.parseDomElement(&element);
    QCOMPARE(read.getUnit()->name, QStringLiteral("bar"));
    QCOMPARE(read.value(), 2.5);

    QDomElement broken = document.createElement("limit");
    // The text is no number and the unit is missing. The box then takes 0 and the default unit and
    // keeps neither the 2.5 nor bar from before.
    broken.setAttribute("value", "lots");
    read.parseDomElement(&broken);
    QCOMPARE(read.getUnit(), theUnits.getDefaultUnit(Quantity::Pressure));
    QCOMPARE(read.getValueSI(), 0.0);
}

void TestSpinBoxes::safeSpinBoxShowsPendingEntries()
{
    SafeSpinBox box;
    box.setDecimals(1);
    box.setRange(10, 100);
    box.setValue(50);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Remembered before typing, to check at the end that the normal background returns.
    const QColor normal = box.palette().color(QPalette::Base);
    QSignalSpy applied(&box, &QDoubleSpinBox::valueChanged);

    // Selecting everything makes the typed digit replace 50 instead of being added to it.
    box.selectAll();
    QTest::keyClicks(&box, "5");
    // A lone 5 is below the minimum of 10, so it is marked as an error.
    QCOMPARE(box.palette().color(QPalette::Active, QPalette::Base), theColors.colorError);
    // 55 is within the range but not applied yet, so the colour changes to pending while the value
    // stays at 50 and no signal is sent.
    QTest::keyClicks(&box, "5");
    QCOMPARE(box.palette().color(QPalette::Inactive, QPalette::Base), theColors.colorPending);
    QCOMPARE(box.value(), 50.0);
    QCOMPARE(applied.count(), 0);

    // Return applies the entry: one signal for the whole number, not one per digit.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), 55.0);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(box.palette().color(QPalette::Base), normal);
}

void TestSpinBoxes::safeSpinBoxPassesShortcutsOn()
{
    // As the parent of the box, it receives the keys the box does not use itself.
    KeyCatcher parent;
    auto* box = new SafeSpinBox(&parent);
    box->setValue(3);
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(box, &ctrl);
    // The event carries the text "1", so a box that missed the Alt key would type the digit. The
    // value must stay at 3.
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, "1");
    QApplication::sendEvent(box, &alt);
    QCOMPARE(parent.presses, 2);
    QCOMPARE(box->value(), 3.0);
    // Select-all is the box's own: the number is selected, nothing passed on.
    auto* line = box->findChild<QLineEdit*>();
    QVERIFY(line);
    // Any earlier selection is dropped, so that what is selected afterwards comes from Ctrl+A.
    line->deselect();
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QApplication::sendEvent(box, &selectAll);
    QCOMPARE(parent.presses, 2);
    QCOMPARE(line->selectedText(), box->cleanText());
}

void TestSpinBoxes::scientificNotation()
{
    SciNotDoubleSpinBox box;
    box.setRange(-1e300, 1e300);
    // Two mantissa decimals are the default, and the trailing zero is kept.
    QCOMPARE(box.textFromValue(0.00012), QStringLiteral("1.20E-04"));
    QCOMPARE(box.textFromValue(123), QStringLiteral("1.23E+02"));
    QCOMPARE(box.valueFromText("1.5e3"), 1500.0);
    // Text that is no number gives 0.
    QCOMPARE(box.valueFromText("nonsense"), 0.0);
    // The number of mantissa decimals is limited to 20, so 40 gives the same text as 20.
    box.setSciNotDecimals(40);
    QCOMPARE(box.textFromValue(1.0 / 3.0), QString::number(1.0 / 3.0, 'E', 20));
    // Full precision: the base does not round.
    box.setValue(1.2345678901234567e-10);
    QCOMPARE(box.value(), 1.2345678901234567e-10);
}

void TestSpinBoxes::scientificValidation_data()
{
    // The states are stored as int, as the enum has to be cast for the column. The rows cover a
    // finished number, one that more typing could complete, and text that no further key can save.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("exponent") << "1.5e3" << int(QValidator::Acceptable);
    QTest::newRow("signed exponent") << "-2.0E-04" << int(QValidator::Acceptable);
    QTest::newRow("plain") << "42" << int(QValidator::Acceptable);
    // Must not be refused, or nobody could type an exponent: 1.5e has to be passed on the way to
    // 1.5e3.
    QTest::newRow("unfinished exponent") << "1.5e" << int(QValidator::Intermediate);
    QTest::newRow("letters") << "1.5x3" << int(QValidator::Invalid);
    QTest::newRow("two exponents") << "1e5e5" << int(QValidator::Invalid);
}

void TestSpinBoxes::scientificValidation()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    SciNotDoubleSpinBox box;
    int pos = 0;
    QCOMPARE(int(box.validate(text, pos)), state);
}

// A step is one unit in the last mantissa digit shown, so it depends on the exponent. With four
// decimals, 1.0000E-04 steps by 1e-8.
void TestSpinBoxes::scientificStepFollowsTheShownDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("neighbour"); // another box on the same page, 0: none
    QTest::addColumn<double>("expected");
    // Four mantissa decimals, as the loss-model fields show them.
    QTest::newRow("up from 1.0000E-04") << 1e-4 << 1 << 0.0 << 1.0001e-4;
    QTest::newRow("down from 1.0000E-04 into the lower decade") << 1e-4 << -1 << 0.0 << 9.999e-5;
    // For 2.5000E+01 the last digit is worth 0.001, so ten steps add 0.01.
    QTest::newRow("ten up from 2.5000E+01") << 25.0 << 10 << 0.0 << 25.01;
    // The last digit is worth 1e-9 here, and adding it carries over into 1.0000E-04.
    QTest::newRow("up from 9.9999E-05 into the next decade") << 9.9999e-5 << 1 << 0.0 << 1e-4;
    // Zero has no exponent to go by, so it is treated like 1.0000E+00, whose last digit is 1e-4.
    QTest::newRow("from 0 alone: the last digit of 1.0000E+00") << 0.0 << 1 << 0.0 << 1e-4;
    // With a neighbour at 2.5000E-03 the step shrinks to that box's last digit, 1e-7.
    QTest::newRow("from 0 beside 2.5000E-03: its last digit") << 0.0 << 1 << 2.5e-3 << 1e-7;
    // The last digit of 1.2000E+01 would be 1e-3, but the smaller 1e-4 of the zero rule wins. Two
    // steps give 2e-4.
    QTest::newRow("from 0 beside 1.2000E+01: the page's smallest") << 0.0 << 2 << 12.0 << 2e-4;
    QTest::newRow("down from 0 stays at the minimum") << 0.0 << -1 << 0.0 << 0.0;
}

void TestSpinBoxes::scientificStepFollowsTheShownDigits()
{
    QFETCH(double, value);
    QFETCH(int, steps);
    QFETCH(double, neighbour);
    QFETCH(double, expected);
    // The common parent is what makes the two boxes neighbours.
    QWidget page;
    auto* box = new SciNotDoubleSpinBox(&page);
    auto* other = new SciNotDoubleSpinBox(&page);
    for (SciNotDoubleSpinBox* b : {box, other}) {
        b->setRange(0, kInf);
        b->setSciNotDecimals(4);
        b->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    // Set before stepping, since a box at 0 looks at its neighbours. A neighbour of 0 counts as
    // none.
    other->setValue(neighbour);
    box->setValue(value);
    box->stepBy(steps);
    // The tolerance is relative, because the values go down to 1e-7. The 1e-300 keeps it above
    // zero when 0 is expected.
    QVERIFY2(std::fabs(box->value() - expected) <= 1e-9 * std::max(std::fabs(expected), 1e-300),
             qPrintable(QString::number(box->value(), 'E', 10)));
    // And the keys do the same as the step.
    box->setValue(value);
    // A key press makes one step, so it is compared with a single stepBy from the same start, not
    // with the expected value of a ten-step row.
    QTest::keyClick(box, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    const double oneStep = box->value();
    box->setValue(value);
    box->stepBy(steps > 0 ? 1 : -1);
    QCOMPARE(oneStep, box->value());
}

void TestSpinBoxes::setSIValueIsKeptExactly_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("stored");
    // 1.23456 m/s is 4.444416 km/h and shows as 4.4. Converting 4.4 back would give about 1.2222,
    // so the exact value has to be kept apart from the display.
    QTest::newRow("m/s shown in km/h, one decimal") << int(Quantity::Speed) << "km/h" << 1 << 1.23456;
    QTest::newRow("m/s shown in m/s, two decimals") << int(Quantity::Speed) << "m/s" << 2 << 2.096;
    QTest::newRow("mph, no decimals") << int(Quantity::Speed) << "mph" << 0 << 27.777777777777779;
    QTest::newRow("kelvin shown in °F, with an offset") << int(Quantity::Temperature) << "°F" << 1 << 300.123456789;
    QTest::newRow("metres shown in mm, seven decimals") << int(Quantity::Distance) << "mm" << 7 << 0.123456789012345;
    // The empty unit means that none is stored, so the checks of the unit name are skipped for
    // this row.
    QTest::newRow("rpm/s, three decimals") << int(Quantity::RotationalAcceleration) << "" << 3
                                           << 10.471975511965978;
}

void TestSpinBoxes::setSIValueIsKeptExactly()
{
    QFETCH(int, quantity);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(double, stored);
    // The row name is part of the object name, so every row has settings keys of its own.
    const QString name = QStringLiteral("spinBox_test_exact_%1").arg(QTest::currentDataTag());
    const QString key = QStringLiteral("UserSetting/") + name;
    // Stored before the box is bound, as if left by an earlier run: the SI value under the key and
    // the unit name below it.
    theSettings.setValue(key, stored);
    if (!unit.isEmpty())
        theSettings.setValue(key + QStringLiteral("/unit"), unit);

    SpinBoxWithUnit box(nullptr, Quantity(quantity));
    // The name must be set before bindToSettings, because the settings key is built from it.
    box.setObjectName(name);
    box.setDecimals(decimals);
    box.setRangeSI(0, kInf);
    // Exists before the bind, so it also catches what the bind announces.
    QSignalSpy announced(&box, &SpinBoxWithUnit::signal_valueChangedSI);
    box.bindToSettings(theSettings);
    // The bind shows the value in the stored unit and rewrites nothing.
    QCOMPARE(box.getValueSI(), stored);
    // The stored number must survive the bind; writing back the rounded display would change it.
    QCOMPARE(theSettings.value(key).toDouble(), stored);
    QCOMPARE(announced.last().at(0).toDouble(), stored);
    if (!unit.isEmpty())
        QCOMPARE(box.getUnit()->name, unit);

    // Neither does a change of the unit, nor setting the same value again.
    for (const QString& other : theUnits.listUnitNames(Quantity(quantity))) {
        // Takes the first unit with another name and stops there. The value in the settings must
        // outlast the switch as well.
        if (other != box.getUnit()->name) {
            box.setUnitFromName(other);
            break;
        }
    }
    box.setValueSI(stored);
    QCOMPARE(box.getValueSI(), stored);
    QCOMPARE(theSettings.value(key).toDouble(), stored);

    // A value that differs only below the shown digits is still a change.
    announced.clear();
    // Such a small difference does not change the display, so the check is that the SI value moves
    // and is announced once.
    box.setValueSI(stored * (1 + 1e-12));
    QCOMPARE(box.getValueSI(), stored * (1 + 1e-12));
    QCOMPARE(announced.size(), 1);

    // An edit of the operator takes what the display shows.
    box.stepBy(1);
    // A step changes the shown number, so the SI value now comes from the display and its
    // rounding. The settings follow at once.
    QCOMPARE(box.getValueSI(), box.getUnit()->getSIValue(box.value()));
    QCOMPARE(theSettings.value(key).toDouble(), box.getValueSI());

    // A value the range clamps takes the clamped value.
    box.setRangeSI(0, 1.0);
    box.setValueSI(5.0);
    // The clamped value is rounded to the display, so it may be off by half of the last decimal,
    // converted to SI through the factor. One decimal and a factor of 3.6 allow 0.05 / 3.6, about
    // 0.014; the 1e-12 covers rounding errors.
    QVERIFY(std::fabs(box.getValueSI() - 1.0) <= 0.5 * std::pow(10.0, -decimals) / box.getUnit()->factor + 1e-12);
    // Both keys are removed so that a later run starts without them.
    theSettings.remove(key);
    theSettings.remove(key + QStringLiteral("/unit"));
}

// Provides main with the application object the widgets need; the moc include after it supplies
// the meta-object code of the class declared here.
QTEST_MAIN(TestSpinBoxes)
#include "tst_spin_boxes.moc"
