/*
 * Counts one parameter against a maintenance period and shows the share left. The hidden
 * last-maintenance box stores the parameter's value at the start of the count; slot_updateUsageBar
 * subtracts it from getParamValue and compares the difference with the period, in SI units
 * throughout. Choosing a parameter or reporting maintenance moves that start to the present value.
 * The spin boxes are the state itself, and binding them to the settings is what keeps the count
 * between sessions, so the order of connections and bindings in the constructor matters.
 */
#include "MaintenanceCondition.h"

#include "MaintenanceWidget.h"
#include "MySettings.h"
#include "SafeSpinBox.h"
#include "lib/DialogAnswerer.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <limits>

// Shared by all conditions. While it is empty, getParamValue falls back to the system clock for
// ClockTime and to 0 for the run parameters.
std::function<double(int)> MaintenanceCondition::parameterSource;

MaintenanceCondition::MaintenanceCondition(QWidget* parent, const QString& prefix)
    : QFrame(parent)
{
    // Null when the parent is not a MaintenanceWidget; the condition then works without a label or
    // a once-only box, so uses of reminder need a check.
    reminder = qobject_cast<MaintenanceWidget*>(parent);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    comboBox_parameter = new QComboBox(this);
    comboBox_parameter->addItems({QStringLiteral("-"), tr("Run time"), tr("Run distance"), tr("Clock time")});
    comboBox_parameter->setObjectName(prefix + QStringLiteral("parameter"));
    comboBox_parameter->setFocusPolicy(Qt::StrongFocus);
    form->addRow(tr("Parameter"), comboBox_parameter);

    detail = new QWidget(this);
    auto* detailForm = new QFormLayout(detail);
    detailForm->setLabelAlignment(Qt::AlignRight);
    detailForm->setContentsMargins(0, 0, 0, 0);
    spinBox_lastMaintenance = new SpinBoxWithUnit(this);
    spinBox_lastMaintenance->setObjectName(prefix + QStringLiteral("lastMaintenance"));
    spinBox_lastMaintenance->setDecimals(3);
    spinBox_lastMaintenance->setRangeSI(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    spinBox_lastMaintenance->hide();
    spinBox_period = new SafeSpinBox(detail);
    spinBox_period->setObjectName(prefix + QStringLiteral("period"));
    spinBox_period->setRangeSI(0, std::numeric_limits<double>::infinity());
    spinBox_period->setFocusPolicy(Qt::StrongFocus);
    spinBox_elapsed = new SpinBoxWithUnit(detail);
    spinBox_elapsed->setDecimals(4);
    spinBox_elapsed->setReadOnly(true);
    spinBox_elapsed->setRangeSI(0, std::numeric_limits<double>::infinity());
    progressBar = new QProgressBar(detail);
    progressBar->setRange(0, 100);
    detailForm->addRow(tr("Maintenance period"), spinBox_period);
    detailForm->addRow(tr("Elapsed since maintenance"), spinBox_elapsed);
    detailForm->addRow(progressBar);
    form->addRow(detail);
    detail->hide();

    // Elapsed follows the unit picked for the period, so the two figures stay comparable.
    connect(spinBox_period, &SpinBoxWithUnit::signal_unitChanged, spinBox_elapsed, &SpinBoxWithUnit::slot_setUnit);
    // Connected ahead of the binding below, so that a restored parameter also sets the quantity,
    // the units and the visibility of the details.
    connect(comboBox_parameter, &QComboBox::currentIndexChanged, this, &MaintenanceCondition::slot_parameterChanged);
    // The combo first: its change resets the values that the later bindings restore.
    theSettings.connectComboBox(comboBox_parameter);
    spinBox_lastMaintenance->bindToSettings(theSettings);
    spinBox_period->bindToSettings(theSettings);
    // Queued because the slot can open a modal box: it then runs from the event loop, after the
    // code that changed the period has finished, and not in the middle of it.
    connect(spinBox_period, &SpinBoxWithUnit::signal_valueChangedSI, this, &MaintenanceCondition::slot_updateUsageBar,
            Qt::QueuedConnection);
}

double MaintenanceCondition::getParamValue() const
{
    const int parameter = comboBox_parameter->currentIndex();
    if (parameter == None)
        return 0.0;
    // An installed source comes first even for ClockTime, which lets it replace the clock.
    if (parameterSource)
        return parameterSource(parameter);
    if (parameter == ClockTime)
        return double(QDateTime::currentSecsSinceEpoch());
    return 0.0;
}

void MaintenanceCondition::setSetupEnabled(bool enabled)
{
    comboBox_parameter->setEnabled(enabled);
    spinBox_period->setEnabled(enabled);
}

void MaintenanceCondition::slot_parameterChanged(int parameter)
{
    detail->setVisible(parameter != None);
    // A period of the former parameter has no meaning for the new one. At 0 it sets no limit, so
    // no warning can appear until a period is entered.
    spinBox_period->setValueSI(0);
    spinBox_lastMaintenance->setValueSI(getParamValue());
    // Time serves both run time and clock time, which differ just in the unit; distance is the
    // case that changes the quantity.
    Quantity quantity = Quantity::Time;
    QString unit = QStringLiteral("hour");
    if (parameter == RunDistance) {
        quantity = Quantity::Distance;
        unit = QStringLiteral("km");
    } else if (parameter == ClockTime) {
        unit = QStringLiteral("day");
    }
    spinBox_period->slot_setQuantity(quantity);
    spinBox_period->setUnitFromName(unit);
    spinBox_elapsed->slot_setQuantity(quantity);
    spinBox_elapsed->setUnitFromName(unit);
}

void MaintenanceCondition::slot_updateUsageBar()
{
    if (comboBox_parameter->currentIndex() == None)
        return;
    double last = spinBox_lastMaintenance->getValueSI();
    const double now = getParamValue();
    double elapsed = now - last;
    // A counter that went back (odometer reset, clock set back) starts anew.
    if (elapsed < 0) {
        // With a stored start of 5000 and a counter now at 200, the difference is -4800; the start
        // becomes 200 and the elapsed amount 0.
        spinBox_lastMaintenance->setValueSI(now);
        last = now;
        elapsed = 0;
    }
    spinBox_elapsed->setValueSI(elapsed);
    const double period = spinBox_period->getValueSI();
    // Without a period the elapsed amount is still shown, but the bar stays full and no box opens.
    if (period <= 0) {
        progressBar->setValue(100);
        return;
    }
    // Strictly greater: at exactly one period the bar reads 0 and no box opens yet.
    if (elapsed > period) {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(tr("Maintenance required\n") + (reminder ? reminder->lineEdit_label->text() : QString()));
        QPushButton* postpone = box.addButton(tr("Postpone"), QMessageBox::RejectRole);
        box.addButton(tr("OK"), QMessageBox::AcceptRole);
        const int result = DialogAnswerer::exec(&box);
        // The clicked button decides. If the box ended without one, its result does, and just
        // Rejected counts as postponing.
        const bool postponed = box.clickedButton() ? box.clickedButton() == postpone : result == QDialog::Rejected;
        if (postponed) {
            // Moves the start so that 99 % of the period has passed. For a period of 100 at a
            // count of 250 the start becomes 151, and the box returns once the count exceeds 251.
            spinBox_lastMaintenance->setValueSI(now - 0.99 * period);
            progressBar->setValue(1);
        } else {
            // OK leaves the start alone, so the next update asks again until the maintenance is
            // reported or the setup changes.
            progressBar->setValue(0);
        }
        return;
    }
    // Here elapsed lies between 0 and the period, which keeps the bar within 0 to 100. At 25.9 of
    // 100 the used share truncates to 25 and the bar shows 75.
    progressBar->setValue(last < now ? 100 - int(std::trunc((now - last) * 100.0 / period)) : 100);
}

void MaintenanceCondition::slot_maintenancePerformed()
{
    spinBox_lastMaintenance->setValueSI(getParamValue());
    // A once-only reminder retires itself: the period goes to 0 and the label is cleared. The
    // update below comes last so that it works with the new start and period.
    if (reminder && reminder->checkBox_requiredOnce->isChecked()) {
        spinBox_period->setValueSI(0);
        reminder->lineEdit_label->clear();
    }
    slot_updateUsageBar();
}
