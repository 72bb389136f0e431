/*
 * Builds a form dialog piece by piece: a subclass calls the helpers in the order its rows should
 * appear, then starts the modal run. While it runs, a timer slot samples the load cell and
 * combines the reading with the two coefficient boxes into the live torque line. That slot uses
 * the reading label and both boxes without testing them, so the reading row and the coefficient
 * rows must exist before execWithReadings() is called. OK copies the coefficients into the editors
 * of the dyno settings.
 */
#include "LoadCellDialog.h"

#include "LoadCellReading.h"
#include "SettingsWizards.h"
#include "SpinBoxWithUnit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <limits>

LoadCellDialog::LoadCellDialog(QWidget* parent, int loadCellIndex, const QString& title)
    : QDialog(parent)
    , loadCell(loadCellIndex)
{
    setWindowTitle(title);
    resize(349, 256);
    auto* layout = new QFormLayout(this);
    layout->setLabelAlignment(Qt::AlignRight);
}

// The cast is unchecked: it relies on the constructor having installed a QFormLayout, so the
// dialog's layout must not be replaced by another kind.
QFormLayout* LoadCellDialog::form() const
{
    return static_cast<QFormLayout*>(layout());
}

void LoadCellDialog::addTip(const QString& text)
{
    auto* tip = new QLabel(text, this);
    tip->setWordWrap(true);
    Tools::setTextColorWithPalette(tip, QColor(0, 130, 0));
    form()->addRow(tip);
}

void LoadCellDialog::addReadingRow()
{
    addTip(tr("This is how torque is calculated from input voltage:"));
    readingLabel = new QLabel(QStringLiteral("M = a * ADC + b  = x"), this);
    readingLabel->setAlignment(Qt::AlignCenter);
    readingLabel->setToolTip(tr("Current torque reading"));
    form()->addRow(readingLabel);
}

SpinBoxWithUnit* LoadCellDialog::unitBox(Quantity quantity, const QString& objectName, double minimum,
                                         double maximum, double start, int decimals)
{
    auto* box = new SpinBoxWithUnit(this, quantity);
    box->setObjectName(objectName);
    box->setDecimals(decimals);
    box->setRangeSI(minimum, maximum);
    box->setValueSI(start);
    return box;
}

void LoadCellDialog::addCoefficientRows()
{
    // As many decimals as the settings' own editors hold: what OK stores is
    // then what the dialog showed.
    auto coefficient = [this](double value, const QString& suffix) {
        auto* box = new QDoubleSpinBox(this);
        // Decimals and range come before the value, because a QDoubleSpinBox rounds and clamps
        // what it is given. With its defaults of 2 decimals and 0 to 99.99, a stored offset of
        // -12.3456789 would turn into 0.
        box->setDecimals(7);
        box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        box->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        box->setSuffix(suffix);
        box->setValue(value);
        return box;
    };
    // An editor that is not found leaves its coefficient at 0.
    auto* a = SettingsWizards::editor<QDoubleSpinBox>(DynoSettingId_loadCellA, loadCell, SettingWidgetType_doubleSpinBox);
    auto* b = SettingsWizards::editor<QDoubleSpinBox>(DynoSettingId_loadCellB, loadCell, SettingWidgetType_doubleSpinBox);
    gainA = coefficient(a ? a->value() : 0.0, QString());
    offsetB = coefficient(b ? b->value() : 0.0, QStringLiteral(" Nm"));
    form()->addRow(tr("Gain a"), gainA);
    form()->addRow(tr("Offset b"), offsetB);
}

void LoadCellDialog::addButtons(const QString& tip)
{
    addTip(tip);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form()->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoadCellDialog::slot_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void LoadCellDialog::execWithReadings()
{
    // The first sample comes 100 ms after the start, so until then the label shows its placeholder
    // text. The exec call returns when the dialog ends, and stopping the timer there ends the
    // sampling even though the dialog object still exists.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &LoadCellDialog::slot_sampleLoadCell);
    timer->start(100);
    DialogAnswerer::exec(this);
    timer->stop();
}

void LoadCellDialog::slot_sampleLoadCell()
{
    // The sum uses what the boxes hold at this moment, so an edited coefficient shows at the next
    // tick. With a = 50, b = -10 and a reading of 2 the line ends in +90.0 Nm; a NaN reading makes
    // the torque NaN too.
    reading = LoadCellReading::current(loadCell);
    readingLabel->setText(QString::asprintf("M = a * %04.6f + b = %+6.1f Nm", reading,
                                            gainA->value() * reading + offsetB->value()));
}

void LoadCellDialog::slot_accept()
{
    // Both values are checked before either is written, so a refused pair changes no editor and
    // the dialog stays open.
    if (!std::isfinite(gainA->value()) || !std::isfinite(offsetB->value())) {
        Tools::showError(tr("Gain a and offset b must be numbers"));
        return;
    }
    if (auto* a = SettingsWizards::editor<QDoubleSpinBox>(DynoSettingId_loadCellA, loadCell, SettingWidgetType_doubleSpinBox))
        a->setValue(gainA->value());
    if (auto* b = SettingsWizards::editor<QDoubleSpinBox>(DynoSettingId_loadCellB, loadCell, SettingWidgetType_doubleSpinBox))
        b->setValue(offsetB->value());
    accept();
}
