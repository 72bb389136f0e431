/*
 * Builds a tuning window that mirrors a controller's gain editors and derives new gains from a
 * relay experiment. Each process-value sample goes through slot_newPVData into tuning; a completed
 * experiment yields a gain and a period, from which four rule sets are filled for loading. Gains
 * travel as PIDConf_t between the editors, the rule sets and restorePoint. After opening, only
 * Save moves restorePoint; Reset, closing and destruction load it back, so unsaved gains are
 * dropped.
 */
#include "TunePID.h"

#include "ChannelSetup.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "SpinBoxWithUnit.h"
#include "lib/Tools.h"

#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDebug>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <limits>

namespace {

// Index i means the same gain here and in labels, callers, decimals, values, fields and gains: 0
// is kFF, 1 is kP, 10 is e2. A gain added to one list must take the same place in all of them.
// These names are also the clipboard format.
const char* const gainKeys[11] = {"kFF", "kP", "kI", "kDFast", "kDSlow", "kDD", "kF", "kDF", "kDDF", "e1", "e2"};

} // namespace

// Channels and editors may be null. A missing gain editor only hides its row; the spin box behind
// it still exists, so the loops over gains need no null check.
TunePID::TunePID(QWidget* parent, RunChannel* setPoint, RunChannel* processValue, const Editors& e,
                 const QString& title, const QString& pvName, const QString& e1Name, const QString& e2Name)
    : QDialog(parent)
    , setPointChannel(setPoint)
    , processValueChannel(processValue)
    , relayEditor(e.relayAmplitude)
{
    // Asked anew with each process-value sample, so the tuning gets the set point of that moment,
    // or NaN without a set-point channel.
    setPointValue = [this] {
        return setPointChannel ? setPointChannel->getValue() : std::numeric_limits<double>::quiet_NaN();
    };
    resize(364, 506);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->setLabelAlignment(Qt::AlignRight);
    // Decided once, at opening; without a channel or its setup the value keeps its sign.
    torque = processValue && processValue->setup && processValue->setup->quantity == Quantity::Torque;
    if (processValue)
        connect(processValue, &RunChannel::signal_newData, this, &TunePID::slot_newPVData);
    if (setPoint)
        connect(setPoint, &RunChannel::signal_newData, this, &TunePID::slot_newSPData);

    comboBox_pidDetails = new QComboBox(this);
    form->addRow(tr("PID details"), comboBox_pidDetails);
    spinBox_pvFilter = new SafeSpinBox(this);
    spinBox_pvFilter->setToolTip(pvName + tr(" filter"));
    label_pvFilter = new QLabel(tr("PV display filter [Hz]"), this);
    form->addRow(label_pvFilter, spinBox_pvFilter);

    label_arming = new QLabel(QStringLiteral("0.000"), this);
    // The label's colour shows only while the fill is on; slot_newPVData switches it with the
    // armed state.
    label_arming->setAutoFillBackground(false);
    form->addRow(tr("Arming threshold: "), label_arming);
    spinBox_relayAmplitude = new SafeSpinBox(this);
    spinBox_relayAmplitude->setRangeSI(0, 1);
    spinBox_relayAmplitude->setToolTip(tr("Relay tuning amplitude"));
    // Connected before the mirroring: an amplitude above 0 at opening warns at once.
    connect(spinBox_relayAmplitude, &SpinBoxWithUnit::signal_valueChangedSI, this,
            &TunePID::slot_relayAmplitudeChanged);
    pushButton_relayTuning = new QPushButton(tr("Calculate kU, tU from relay method"), this);
    // The checked state stands for the running experiment: toggling starts or stops it, and
    // slot_newPVData releases the button when the experiment ends.
    pushButton_relayTuning->setCheckable(true);
    pushButton_relayTuning->setFocusPolicy(Qt::NoFocus);
    pushButton_relayTuning->setToolTip(tr("Click to get model parameters by using relay-based control"));
    form->addRow(tr("Relay amp."), spinBox_relayAmplitude);
    form->addRow(pushButton_relayTuning);
    label_kU = new QLabel(QStringLiteral("kU:\t0"), this);
    label_kU->setToolTip(tr("Ultimate gain"));
    label_tU = new QLabel(QStringLiteral("tU:\t0"), this);
    label_tU->setToolTip(tr("Oscillation period"));
    form->addRow(label_kU);
    form->addRow(label_tU);

    auto* grid = new QGridLayout;
    const QString headers[5] = {tr("Overshoot"), tr("No"), tr("Little"), tr("Z-N"), tr("Z-N (PI)")};
    // Column 0 holds the row names, so rule set c stands in column 1 + c: Z-N is ruleSets[2] in
    // column 3.
    for (int c = 0; c < 5; ++c)
        grid->addWidget(new QLabel(headers[c], this), 1, c);
    const QString rows[3] = {tr("kP"), tr("kI"), tr("kD Fast")};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r], this), 4 + r, 0);
        for (int c = 0; c < 4; ++c) {
            label_rules[r][c] = new QLabel(QStringLiteral("0"), this);
            grid->addWidget(label_rules[r][c], 4 + r, 1 + c);
        }
    }
    grid->addWidget(new QLabel(tr("Load"), this), 7, 0);
    const QString tips[4] = {tr("Load parameters for no overshoot control"),
                             tr("Load parameters for little overshoot control"),
                             tr("Load parameters for Zeigler-Nichols method"),
                             tr("Load parameters for Zeigler-Nichols method PI only")};
    for (int c = 0; c < 4; ++c) {
        pushButton_load[c] = new QPushButton(QStringLiteral("\u25BC"), this);
        // There is nothing to load until calculateCoeficients has filled the rule sets.
        pushButton_load[c]->setEnabled(false);
        pushButton_load[c]->setFocusPolicy(Qt::NoFocus);
        pushButton_load[c]->setToolTip(tips[c]);
        // The index is captured, but the rule set is read at the click, so the button loads the
        // result of the latest experiment.
        connect(pushButton_load[c], &QPushButton::clicked, this, [this, c] { loadPIDConf(ruleSets[c], false); });
        grid->addWidget(pushButton_load[c], 7, 1 + c);
    }
    form->addRow(grid);

    auto* clipboardRow = new QHBoxLayout;
    auto* toClipboard = new QPushButton(tr("Save to clipboard"), this);
    auto* fromClipboard = new QPushButton(tr("Load from clipboard"), this);
    for (QPushButton* b : {toClipboard, fromClipboard}) {
        b->setFocusPolicy(Qt::NoFocus);
        clipboardRow->addWidget(b);
    }
    connect(toClipboard, &QPushButton::clicked, this, &TunePID::slot_pushButton_saveToClipboard);
    connect(fromClipboard, &QPushButton::clicked, this, &TunePID::slot_pushButton_loadFromClipboard);
    form->addRow(clipboardRow);

    const QString labels[11] = {tr("kFF"), tr("kP"), tr("kI"), tr("kD Fast"), tr("kD Slow"), tr("kDD"),
                                tr("k Filter [Hz]"), tr("kD Filter [Hz]"), tr("kDD Filter [Hz]"),
                                e1Name.isEmpty() ? QStringLiteral("extra1") : e1Name,
                                e2Name.isEmpty() ? QStringLiteral("extra2") : e2Name};
    // The filters are edited in Hz here, so the caller's editors show Hz too
    // and may not be switched to another unit while mirrored.
    for (SpinBoxWithUnit* filter : {e.pvFilter, e.kF, e.kDF, e.kDDF}) {
        if (!filter)
            continue;
        filter->setUnitFromName(QStringLiteral("Hz"));
        filter->unitMenuEnabled = false;
        filter->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    if (e.pidDetails)
        Tools::cloneComboBox(e.pidDetails, comboBox_pidDetails);
    else
        form->setRowVisible(comboBox_pidDetails, false);
    if (e.pvFilter) {
        Tools::cloneDoubleSpinBox(e.pvFilter, spinBox_pvFilter);
        // The decimals come before the value, because a spin box rounds a value to the decimals it
        // has when the value is set.
        spinBox_pvFilter->setDecimals(2);
        spinBox_pvFilter->setValueSI(e.pvFilter->value());
    } else {
        form->setRowVisible(spinBox_pvFilter, false);
    }
    QDoubleSpinBox* callers[11] = {e.kFF, e.kP, e.kI, e.kDFast, e.kDSlow, e.kDD, e.kF, e.kDF, e.kDDF, e.e1, e.e2};
    // kF, kDF: one decimal; kDDF: two.
    const int decimals[11] = {-1, -1, -1, -1, -1, -1, 1, 1, 2, -1, -1};
    for (int i = 0; i < 11; ++i) {
        gains[i] = new SafeSpinBox(this);
        form->addRow(labels[i], gains[i]);
        if (callers[i]) {
            Tools::cloneDoubleSpinBox(callers[i], gains[i]);
            // -1 leaves the decimals as they are after the cloning; only kF, kDF and kDDF get
            // their own.
            if (decimals[i] >= 0)
                gains[i]->setDecimals(decimals[i]);
            gains[i]->setValueSI(callers[i]->value());
        } else {
            form->setRowVisible(gains[i], false);
        }
    }
    if (e.relayAmplitude) {
        Tools::cloneDoubleSpinBox(e.relayAmplitude, spinBox_relayAmplitude);
        spinBox_relayAmplitude->setDecimals(2);
        spinBox_relayAmplitude->setValueSI(e.relayAmplitude->value());
    }

    auto* buttons = new QHBoxLayout;
    pushButton_reset = new QPushButton(tr("Reset"), this);
    pushButton_save = new QPushButton(tr("Save"), this);
    for (QPushButton* b : {pushButton_reset, pushButton_save}) {
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    form->addRow(buttons);
    connect(pushButton_reset, &QPushButton::clicked, this, &TunePID::slot_pushButton_reset_clicked);
    connect(pushButton_save, &QPushButton::clicked, this, &TunePID::slot_pushButton_save_clicked);
    connect(pushButton_relayTuning, &QPushButton::toggled, this, &TunePID::slot_pushButton_relayTuning_toggled);

    // Taken after the editors got the caller's values and before the highlight is connected below,
    // so opening the window does not mark Save as pending.
    restorePoint = savePIDConf();
    setWindowTitle(title);
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    for (SafeSpinBox* gain : gains)
        connect(gain, &SpinBoxWithUnit::signal_valueChangedSI, this, &TunePID::slot_highlightSaveButton);
    // The window follows the tabs only when its parent is the tab widget itself.
    if (auto* tabs = qobject_cast<QTabWidget*>(parent))
        connect(tabs, &QTabWidget::currentChanged, this, &TunePID::slot_mainTabChanged);
}

// Marks the PV filter label while the relay amplitude is above 0. Switching the fill off is enough
// to hide the colour, so the palette may stay as it is.
void TunePID::slot_relayAmplitudeChanged(double amplitude)
{
    if (amplitude > 0) {
        QPalette palette = label_pvFilter->palette();
        palette.setColor(QPalette::Window, QColor(255, 224, 77));
        label_pvFilter->setPalette(palette);
        label_pvFilter->setAutoFillBackground(true);
        label_pvFilter->setToolTip(tr("Too high PV filter lowers plant amplitude in relay tuning resulting in too "
                                      "high kU calculation.\nSet PV filter as high as possible."));
    } else {
        label_pvFilter->setAutoFillBackground(false);
        label_pvFilter->setToolTip(QString());
    }
}

void TunePID::slot_mainTabChanged(int index)
{
    // A closed window must stay closed, and showNormal would open it again. Qt still counts a
    // minimized window as visible, so that one does come back with the run tab.
    if (!isVisible())
        return;
    if (index == runTabIndex) {
        showNormal();
        raise();
        activateWindow();
    } else {
        showMinimized();
    }
}

TunePID::~TunePID()
{
    // Exiting while tuning: the controller must not go on relay-testing at
    // the next start, nor keep gains that were only being tried.
    restoreOnLeave();
}

// Shared by closing and destruction, so it can run twice for one window; both runs load the same
// restorePoint. The child editors still exist in the destructor's body, since Qt deletes children
// later, in the base class.
void TunePID::restoreOnLeave()
{
    spinBox_relayAmplitude->setValueSI(0);
    if (relayEditor)
        relayEditor->setValue(0);
    loadPIDConf(restorePoint, true);
}

void TunePID::closeEvent(QCloseEvent* event)
{
    restoreOnLeave();
    event->accept();
}

// Writes a set of gains into the editors. With `all` false only indices 1 to 5 change (kP, kI,
// kDFast, kDSlow, kDD), so a rule set leaves kFF, the filters and the extras alone. A NaN or
// infinite field is skipped and its editor keeps its value. The relay amplitude is taken from the
// set in both cases.
void TunePID::loadPIDConf(const PIDConf_t& conf, bool all)
{
    spinBox_relayAmplitude->setValueSI(conf.relayAmplitude);
    const float values[11] = {conf.kFF, conf.kP, conf.kI, conf.kDFast, conf.kDSlow, conf.kDD,
                              conf.kF,  conf.kDF, conf.kDDF, conf.e1, conf.e2};
    for (int i = 0; i < 11; ++i) {
        const bool core = i >= 1 && i <= 5;
        if ((core || all) && std::isfinite(values[i]))
            gains[i]->setValueSI(values[i]);
    }
}

// Reads all eleven editors, hidden ones included. Values narrow to float, so about seven digits
// survive: 0.123456789 comes back as roughly 0.1234568. The relay amplitude is not read from its
// editor.
PIDConf_t TunePID::savePIDConf() const
{
    PIDConf_t conf;
    float* fields[11] = {&conf.kFF, &conf.kP, &conf.kI, &conf.kDFast, &conf.kDSlow, &conf.kDD,
                         &conf.kF,  &conf.kDF, &conf.kDDF, &conf.e1, &conf.e2};
    for (int i = 0; i < 11; ++i)
        *fields[i] = float(gains[i]->getValueSI());
    return conf;
}

// Only fills and shows the rule sets; the gain editors stay untouched until a load button is
// clicked.
void TunePID::calculateCoeficients(double kU, double tU)
{
    RelayTuning::calculateCoefficients(kU, tU, ruleSets);
    for (int c = 0; c < 4; ++c) {
        label_rules[0][c]->setText(QString::asprintf("%f", ruleSets[c].kP));
        label_rules[1][c]->setText(QString::asprintf("%f", ruleSets[c].kI));
        label_rules[2][c]->setText(QString::asprintf("%f", ruleSets[c].kDFast));
        pushButton_load[c]->setEnabled(true);
    }
}

// The set point is fetched in slot_newPVData through setPointValue, so its own samples need no
// work here.
void TunePID::slot_newSPData(double, qint64) {}

// Runs for every sample, also while no experiment is on, which keeps the arming threshold current.
// The kU and tU labels change only when addSample reports a result.
void TunePID::slot_newPVData(double value, qint64 timestamp)
{
    // Torque is tuned on its magnitude: -50 counts as 50.
    const double v = torque ? std::abs(value) : value;
    const double sp = setPointValue();
    // Kept from before addSample, so the label is repainted only when the armed state changes.
    const bool wasArmed = tuning.armed;
    const RelayTuning::Result result = tuning.addSample(v, timestamp, sp, spinBox_relayAmplitude->getValueSI());
    if (tuning.armed != wasArmed) {
        label_arming->setAutoFillBackground(tuning.armed);
        QPalette palette = label_arming->palette();
        palette.setColor(QPalette::Window, QColor(140, 255, 140));
        label_arming->setPalette(palette);
    }
    label_arming->setText(QString::asprintf("%1.3f", tuning.hysteresis));
    if (result == RelayTuning::Result_none)
        return;
    // dT and dK are fractions: 0.03 is shown as 3.000000%.
    label_tU->setText(QString::asprintf("tU:\t%f\tavg:%f\tdiff:%f%%", tuning.period, tuning.avgT, 100 * tuning.dT));
    label_kU->setText(QString::asprintf("kU:\t%f\tavg:%f\tdiff:%f%%", tuning.kU, tuning.avgK, 100 * tuning.dK));
    if (result == RelayTuning::Result_timeout) {
        qDebug() << "Tune timeout";
        // Releasing the button emits toggled, whose slot calls tuning.stop(); a timeout thus ends
        // the same way as a click by the operator.
        pushButton_relayTuning->setChecked(false);
    } else if (result == RelayTuning::Result_completed) {
        // The results are read before the button is released, because releasing it stops the
        // tuning.
        calculateCoeficients(tuning.resultK, tuning.resultT);
        pushButton_relayTuning->setChecked(false);
    }
}

void TunePID::slot_pushButton_relayTuning_toggled(bool checked)
{
    if (checked)
        tuning.startRelay();
    else
        tuning.stop();
}

// Undoes slot_highlightSaveButton; an empty palette gives the button its inherited colours back.
void TunePID::cleanSaveButton()
{
    pushButton_save->setAutoFillBackground(false);
    pushButton_save->setPalette(QPalette());
    pushButton_reset->setToolTip(QString());
}

// Moves the restore point and changes no editor. From here on Reset and closing return to these
// gains.
void TunePID::slot_pushButton_save_clicked()
{
    restorePoint = savePIDConf();
    cleanSaveButton();
}

void TunePID::slot_pushButton_reset_clicked()
{
    loadPIDConf(restorePoint, true);
    // Must follow the loading: each gain that changes there runs slot_highlightSaveButton and
    // would set the mark again.
    cleanSaveButton();
}

// Runs on a gain change from typing, a rule set or the clipboard. It does not compare with
// restorePoint, so typing the old value back keeps the mark until Save or Reset.
void TunePID::slot_highlightSaveButton()
{
    QPalette palette = pushButton_save->palette();
    palette.setColor(QPalette::Button, QColor(77, 255, 77));
    pushButton_save->setPalette(palette);
    pushButton_save->setAutoFillBackground(true);
    const PIDConf_t& r = restorePoint;
    // Six significant digits, for display only: 0.123456789 reads 0.123457, while restorePoint
    // keeps the full float.
    auto g = [](float v) { return QString::number(v, 'g', 6); };
    pushButton_reset->setToolTip(QStringLiteral("kFF\t\t") + g(r.kFF) + QStringLiteral("\nkP\t\t") + g(r.kP)
                                 + QStringLiteral("\nkI\t\t") + g(r.kI) + QStringLiteral("\nkDFast  ") + g(r.kDFast)
                                 + QStringLiteral("\nkDSlow  ") + g(r.kDSlow) + QStringLiteral("\nkDD\t\t") + g(r.kDD)
                                 + QStringLiteral("\nkF\t\t") + g(r.kF) + QStringLiteral("\nkDF\t\t") + g(r.kDF)
                                 + QStringLiteral("\nkDDF\t") + g(r.kDDF));
}

QString TunePID::clipboardText() const
{
    QStringList lines;
    for (int i = 0; i < 11; ++i)
        lines.append(QLatin1String(gainKeys[i]) + QLatin1Char(' ') + QString::number(gains[i]->getValueSI(), 'f', 7));
    return lines.join(QLatin1Char('\n'));
}

// Returns an empty string when the text was accepted, else the message for the operator. Gains the
// text does not name keep their values.
QString TunePID::applyClipboardText(const QString& text)
{
    if (!text.startsWith(QStringLiteral("kFF")))
        return tr("The clipboard holds no PID gains (they start with kFF).");
    // Checked whole before any gain changes: an editor clamps what it cannot
    // hold, so "nan" or "1e30" would become its largest gain, and a half-taken
    // paste leaves a set of gains nobody chose.
    double taken[11];
    // taken[i] is set only where named[i] is true. A gain named twice takes its last line.
    bool named[11] = {};
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        // Needs exactly one space: "kP  1.5" with two splits into three parts and is skipped.
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const double value = parts.at(1).toDouble(&ok);
        // Text that is no number only skips its line, whereas a number the editor cannot hold
        // refuses the whole paste.
        if (!ok)
            continue;
        for (int i = 0; i < 11; ++i) {
            if (parts.at(0) != QLatin1String(gainKeys[i]))
                continue;
            if (!gains[i]->holdsSI(value))
                return tr("%1 %2 is not taken: it must be a number from %3 to %4. No gain was changed.")
                    .arg(QLatin1String(gainKeys[i]), parts.at(1), QString::number(gains[i]->minimum()),
                         QString::number(gains[i]->maximum()));
            taken[i] = value;
            named[i] = true;
        }
    }
    // Reached only when no line was refused, so the accepted gains are applied together.
    for (int i = 0; i < 11; ++i) {
        if (named[i])
            gains[i]->setValueSI(taken[i]);
    }
    return QString();
}

void TunePID::slot_pushButton_saveToClipboard()
{
    QGuiApplication::clipboard()->setText(clipboardText());
}

// Pasted gains count as unsaved: Save keeps them, Reset or closing drops them.
void TunePID::slot_pushButton_loadFromClipboard()
{
    const QString refused = applyClipboardText(QGuiApplication::clipboard()->text());
    if (!refused.isEmpty())
        Tools::showError(refused);
}
