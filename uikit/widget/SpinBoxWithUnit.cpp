/*
 * Keeps a physical value in SI units beside a spin box that shows it rounded in a selectable unit.
 * Code sets values through showSI, which holds the exact SI number while the display changes; an
 * operator's edit reaches slot_valueDispatcher without such a hold and is converted from the
 * display. Both paths end in signal_valueChangedSI, which linked boxes and the settings listen to.
 * Range limits are stored only in the shown unit, so a unit change has to convert them along with
 * the value.
 */
#include "SpinBoxWithUnit.h"

#include "DialogAnswerer.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "Unit.h"
#include "Units.h"

#include <QContextMenuEvent>
#include <QDomElement>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Sizes offered in the context menu. They should stay within the two bounds below: a menu entry of
// 48 would come back from the settings as 40.
const int kFontSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 21, 24, 36};
// A stored font size is held to what the box can still show.
constexpr int kSmallestFontPoints = 6;
constexpr int kLargestFontPoints = 40;
}

SpinBoxWithUnit::SpinBoxWithUnit(QWidget* parent, Quantity q)
    : DoubleSpinBoxWithDisable(parent)
    , unit(theUnits.unitless)
{
    // Units travel in signals, also queued ones and through signal spies.
    qRegisterMetaType<const Unit*>("const Unit*");
    // An unlimited range replaces the base's default limits, so nothing is clamped until a caller
    // sets a range.
    const double infinity = std::numeric_limits<double>::infinity();
    setRange(-infinity, infinity);
    connect(this, &QDoubleSpinBox::valueChanged, this, &SpinBoxWithUnit::slot_valueDispatcher);
    setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    if (q != kUnsetQuantity)
        slot_setQuantity(q);
}

// For 1.23456 m/s shown in km/h with one decimal, the exact 4.444416 and the displayed 4.4 differ
// by 0.044, less than half a digit (0.05), so 1.23456 is returned. With a maximum of 4.0 the
// difference is 0.44, and the result is 4.0 km/h converted back, about 1.11 m/s.
double SpinBoxWithUnit::siShownAs(double si) const
{
    // The display holds si rounded to the decimals; the SI value stays what it
    // was given (a stored 1.23456 m/s shown as 4.4 km/h is still 1.23456), so
    // showing a value never rewrites it. Only a value the range clamped takes
    // what the display holds.
    const double shown = unit->getUnitValue(si);
    if (!std::isfinite(si) || !std::isfinite(shown))
        return unit->getSIValue(value());
    // Half the last digit is the most that rounding can move a value, 0.005 with two decimals. For
    // large numbers the relative part takes over, as a double cannot resolve that fraction any
    // more, and the final factor lets an exact half pass despite rounding errors.
    const double halfDigit = 0.5 * std::pow(10.0, -decimals());
    const double tolerance = std::max(halfDigit, std::fabs(shown) * 1e-12) * (1.0 + 1e-9);
    if (std::fabs(value() - shown) <= tolerance)
        return si;
    return unit->getSIValue(value());
}

bool SpinBoxWithUnit::holdsSI(double si) const
{
    // Tests the range in the shown unit without changing the box. Infinities and NaN are refused
    // even when the range is unlimited.
    const double shown = unit ? unit->getUnitValue(si) : si;
    return std::isfinite(si) && shown >= minimum() && shown <= maximum();
}

// Runs apply, which changes the display, while si is held as the exact value. If the display
// changes, slot_valueDispatcher runs inside apply, announces the value and sets announcedSI; if it
// does not, the lines after apply take care of it.
void SpinBoxWithUnit::showSI(double si, const std::function<void()>& apply)
{
    const double before = valueSI;
    // A listener may set another value while apply is running. The previous hold is kept and put
    // back afterwards, so that an inner call does not end the outer one's.
    const bool outerHolding = holdingSI;
    const double outerHeld = heldSI;
    holdingSI = true;
    heldSI = si;
    announcedSI = false;
    apply();
    holdingSI = outerHolding;
    heldSI = outerHeld;
    // Needed even though the dispatcher sets valueSI too: the dispatcher does not run if the
    // display stays the same or signals are blocked, as they are in bindToSettings.
    valueSI = siShownAs(si);
    // The display may show the same digits for a different SI value; the
    // value changed all the same.
    if (!announcedSI && !(valueSI == before))
        Q_EMIT signal_valueChangedSI(valueSI);
}

void SpinBoxWithUnit::setValueSI(double si)
{
    showSI(si, [this, si] { setValue(unit->getUnitValue(si)); });
}

void SpinBoxWithUnit::setMinimumSI(double si)
{
    // The limit is converted with the current unit, and slot_setUnit carries it over to later
    // ones.
    setMinimum(unit->getUnitValue(si));
}

void SpinBoxWithUnit::setMaximumSI(double si)
{
    setMaximum(unit->getUnitValue(si));
}

void SpinBoxWithUnit::setRangeSI(double min, double max)
{
    setRange(unit->getUnitValue(min), unit->getUnitValue(max));
}

void SpinBoxWithUnit::slot_setValueSI(double val)
{
    setValueSI(val);
}

void SpinBoxWithUnit::slot_setMinimumSI(double val)
{
    setMinimumSI(val);
}

void SpinBoxWithUnit::slot_setMaximumSI(double val)
{
    setMaximumSI(val);
}

void SpinBoxWithUnit::slot_setQuantity(Quantity q)
{
    if (q == quantity)
        return;
    // Stored before the unit changes, because slot_setUnit uses the quantity to look up a
    // permitted replacement.
    quantity = q;
    slot_setUnit(theUnits.getDefaultUnit(q));
}

void SpinBoxWithUnit::slot_setUnit(const Unit* newUnit)
{
    if (!newUnit || newUnit == unit)
        return;
    // Limits are read back while the old unit is still in place; after the switch the same numbers
    // would mean something else.
    const double minSI = unit->getSIValue(minimum());
    const double maxSI = unit->getSIValue(maximum());
    const double keptSI = valueSI;
    // A unit outside the permitted list is replaced by the first one on it.
    if (!allowedUnits.isEmpty() && !allowedUnits.contains(newUnit->name))
        newUnit = theUnits.getUnitByQuantityAndName(quantity, allowedUnits.first());
    unit = newUnit;
    setSuffix(QLatin1Char(' ') + unit->name);
    showSI(keptSI, [this, minSI, maxSI, keptSI] {
        // The range goes first. With a maximum of 10 m/s, changing 5 m/s to km/h gives 18, which
        // the old limit of 10 would clamp; the new limit is 36.
        setRange(unit->getUnitValue(minSI), unit->getUnitValue(maxSI));
        setValue(unit->getUnitValue(keptSI));
    });
    Q_EMIT signal_unitChanged(unit);
}

void SpinBoxWithUnit::setUnitFromName(const QString& name)
{
    slot_setUnit(theUnits.getUnitByQuantityAndName(quantity, name));
}

void SpinBoxWithUnit::restrictUnits(QList<QString> names)
{
    // An empty list lifts the restriction. Otherwise the order matters, since the first name is
    // the fallback when the current unit is not permitted.
    allowedUnits = std::move(names);
    if (!allowedUnits.isEmpty() && !allowedUnits.contains(unit->name))
        slot_setUnit(theUnits.getUnitByQuantityAndName(quantity, allowedUnits.first()));
}

void SpinBoxWithUnit::writeSetupToDomElement(QDomElement* element)
{
    element->setAttribute(QStringLiteral("unit"), unit->name);
    // Stored in SI, so the number does not depend on the unit written beside it.
    element->setAttribute(QStringLiteral("value"), valueSI);
}

void SpinBoxWithUnit::parseDomElement(QDomElement* element)
{
    // The unit is applied before the value, so the value is shown in it straight away. A missing
    // or unreadable number becomes 0.
    setUnitFromName(element->attribute(QStringLiteral("unit")));
    bool ok = false;
    const double stored = element->attribute(QStringLiteral("value")).toDouble(&ok);
    setValueSI(ok ? stored : 0.0);
}

// Links two boxes in both directions, with b starting from a's unit and value. An echo ends by
// itself: slot_setUnit ignores the unit already in use, and showSI stays silent when neither the
// display nor the SI value changes.
void SpinBoxWithUnit::cloneSpinBoxWithUnit(SpinBoxWithUnit* a, SpinBoxWithUnit* b)
{
    connect(a, &SpinBoxWithUnit::signal_valueChangedSI, b, &SpinBoxWithUnit::slot_setValueSI);
    connect(a, &SpinBoxWithUnit::signal_unitChanged, b, &SpinBoxWithUnit::slot_setUnit);
    connect(b, &SpinBoxWithUnit::signal_valueChangedSI, a, &SpinBoxWithUnit::slot_setValueSI);
    connect(b, &SpinBoxWithUnit::signal_unitChanged, a, &SpinBoxWithUnit::slot_setUnit);
    // b is silenced while it takes over a's state, so half-finished steps do not travel back to a.
    // Its other listeners get the result from the two signals emitted at the end.
    const bool wasBlocked = b->blockSignals(true);
    b->slot_setUnit(a->unit);
    b->setValueSI(a->valueSI);
    b->blockSignals(wasBlocked);
    Q_EMIT b->signal_unitChanged(b->unit);
    Q_EMIT b->signal_valueChangedSI(b->valueSI);
}

void SpinBoxWithUnit::slot_valueDispatcher(double shown)
{
    // While code sets an SI value, the display only follows it; an edit of the
    // operator (typing, stepping) takes what the display shows.
    valueSI = holdingSI ? siShownAs(heldSI) : unit->getSIValue(shown);
    // Tells showSI that the value has been announced, so it does not emit the signal a second
    // time.
    announcedSI = true;
    Q_EMIT signal_valueChangedSI(valueSI);
}

void SpinBoxWithUnit::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new MyMenu(this);

    QList<QAction*> unitEntries;
    if (unitMenuEnabled && quantity != Quantity::None) {
        QMenu* units = menu->addSubMenu(tr("Unit"));
        for (const QString& name : theUnits.listUnitNames(quantity)) {
            if (!allowedUnits.isEmpty() && !allowedUnits.contains(name))
                continue;
            QAction* entry = units->addAction(name);
            entry->setCheckable(true);
            entry->setChecked(name == unit->name);
            unitEntries.append(entry);
        }
    }

    QList<QAction*> fontEntries;
    // These stay null when the configuration entries are switched off. The comparisons further
    // down still work, because a null choice has returned before them.
    QAction* adaptive = nullptr;
    QAction* custom = nullptr;
    QAction* customStep = nullptr;
    if (configMenuEnabled) {
        QMenu* fonts = menu->addSubMenu(tr("Font size"));
        for (int size : kFontSizes) {
            QAction* entry = fonts->addAction(QString::number(size));
            entry->setCheckable(true);
            entry->setChecked(size == font().pointSize());
            fontEntries.append(entry);
        }
        QMenu* stepTypes = menu->addSubMenu(tr("Step type"));
        adaptive = stepTypes->addAction(tr("Adaptive"));
        adaptive->setCheckable(true);
        adaptive->setChecked(stepType() == QAbstractSpinBox::AdaptiveDecimalStepType);
        custom = stepTypes->addAction(tr("Custom"));
        custom->setCheckable(true);
        // The default step type is the one that uses singleStep, hence its label here.
        custom->setChecked(stepType() == QAbstractSpinBox::DefaultStepType);
        customStep = menu->addAction(tr("Set custom step ") + QStringLiteral("(%1)").arg(singleStep(), 0, 'g', 6));
    }

    // Actions added to the widget itself join the menu. Choosing one matches none of the branches
    // below; the action's own triggered signal does the work.
    menu->addActions(actions());

    QAction* chosen = MyMenu::execForOwner(menu, event->globalPos(), MyMenu::Answer::byOperator);
    if (!chosen)
        return;
    if (chosen == customStep) {
        askCustomStep();
    } else if (unitEntries.contains(chosen)) {
        // The entry's text is the unit name itself and serves as the lookup key, so it must not be
        // decorated or translated.
        slot_setUnit(theUnits.getUnitByQuantityAndName(quantity, chosen->text()));
    } else if (fontEntries.contains(chosen)) {
        QFont changed = font();
        changed.setPointSize(chosen->text().toInt());
        setFont(changed);
        Q_EMIT signal_configurationChanged();
    } else if (chosen == adaptive) {
        setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        Q_EMIT signal_configurationChanged();
    } else if (chosen == custom) {
        setStepType(QAbstractSpinBox::DefaultStepType);
        Q_EMIT signal_configurationChanged();
    }
}

void SpinBoxWithUnit::askCustomStep()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Set custom step"));
    dialog.setLabelText(tr("Custom step"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    // Decimals come before the range, because a spin box rounds its limits to its decimals. The
    // smallest step allowed is one unit of the last shown digit, 0.01 for two decimals.
    dialog.setDoubleDecimals(decimals());
    dialog.setDoubleRange(1.0 / std::pow(10.0, decimals()), std::numeric_limits<double>::infinity());
    dialog.setDoubleStep(1);
    dialog.setDoubleValue(singleStep());
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;
    setSingleStep(dialog.doubleValue());
    // The adaptive type ignores singleStep, so the entered step takes effect only with this
    // switch.
    setStepType(QAbstractSpinBox::DefaultStepType);
    Q_EMIT signal_configurationChanged();
}

void SpinBoxWithUnit::focusInEvent(QFocusEvent* event)
{
    DoubleSpinBoxWithDisable::focusInEvent(event);
    // A tap or click places the cursor after the focus arrives; the number is
    // selected once that is done, so the digits typed next replace it.
    QPointer<SpinBoxWithUnit> self(this);
    QTimer::singleShot(0, this, [self] {
        // Checked when the timer fires, since the focus may have moved on by then.
        if (self && self->hasFocus() && !self->isReadOnly())
            self->selectAll();
    });
}

void SpinBoxWithUnit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (plain && (event->key() == Qt::Key_End || event->key() == Qt::Key_Home)) {
        QLineEdit* line = lineEdit();
        // The cursor stops at the edge of the number instead of the edge of the text. For "12.5
        // km/h" with the suffix " km/h", End gives 9 - 5 = 4, just behind the 5.
        const int position = event->key() == Qt::Key_End ? int(line->text().size() - suffix().size())
                                                         : int(prefix().size());
        line->setCursorPosition(position);
        event->accept();
        return;
    }
    DoubleSpinBoxWithDisable::keyPressEvent(event);
}

void SpinBoxWithUnit::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    // Restoring happens silently, so listeners do not see the intermediate states; the final unit
    // and value are emitted at the end.
    const bool wasBlocked = blockSignals(true);
    // The unit first, so that the value that follows is shown in it.
    if (settings.contains(key + QStringLiteral("/unit")))
        setUnitFromName(settings.value(key + QStringLiteral("/unit")).toString());
    if (settings.contains(key))
        setValueSI(settings.value(key).toDouble());
    if (settings.contains(key + QStringLiteral("/stepType")))
        setStepType(static_cast<QAbstractSpinBox::StepType>(settings.value(key + QStringLiteral("/stepType")).toInt()));
    if (settings.contains(key + QStringLiteral("/stepValue")))
        setSingleStep(settings.value(key + QStringLiteral("/stepValue")).toDouble());
    if (settings.contains(key + QStringLiteral("/fontSize"))) {
        QFont shown = font();
        // Out-of-range sizes are pulled to the nearest bound: 100 becomes 40, and an unreadable
        // entry, which converts to 0, becomes 6.
        shown.setPointSize(
            qBound(kSmallestFontPoints, settings.value(key + QStringLiteral("/fontSize")).toInt(), kLargestFontPoints));
        setFont(shown);
    }
    // Saving is connected after the stored values have been read. The key is requested again at
    // each save instead of being kept from the start.
    connect(this, &SpinBoxWithUnit::signal_unitChanged, &settings, [this, &settings](const Unit* chosen) {
        if (chosen)
            settings.setValue(settings.bindingKey(this) + QStringLiteral("/unit"), chosen->name);
    });
    connect(this, &SpinBoxWithUnit::signal_valueChangedSI, &settings,
            [this, &settings](double value) { settings.setValue(settings.bindingKey(this), value); });
    connect(this, &SpinBoxWithUnit::signal_configurationChanged, &settings, [this, &settings] {
        const QString configured = settings.bindingKey(this);
        settings.setValue(configured + QStringLiteral("/stepType"), static_cast<int>(stepType()));
        settings.setValue(configured + QStringLiteral("/stepValue"), singleStep());
        settings.setValue(configured + QStringLiteral("/fontSize"), font().pointSize());
    });
    blockSignals(wasBlocked);
    // Brings listeners up to date with the restored state. The settings are connected by now as
    // well, so the unit and value are also written back, including any value the range clamped.
    Q_EMIT signal_unitChanged(getUnit());
    Q_EMIT signal_valueChangedSI(getValueSI());
}
