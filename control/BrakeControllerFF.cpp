/*
 * Computes the feed-forward fraction for the brake controller and offers the widgets that set it
 * up. Each editor's change signal is copied into an atomic, and getFFValue combines those atomics
 * with the curves' current values and the speed ratio channel. The constructor connects the
 * signals before it binds the editors to the settings, so stored values take the same path as
 * operator edits. While the setup dialog is open, a timer runs the same calculation to fill the
 * previews.
 */
#include "BrakeControllerFF.h"

#include "Channels.h"
#include "CustomCorrectionWidget.h"
#include "Fonts.h"
#include "MySettings.h"
#include "PointVectorEditorAxis.h"
#include "RunChannel.h"
#include "SpinBoxWithUnit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// 0.256 becomes "25.6 %". NaN is printed as text, so a curve without a valid input is visible as
// such in the preview.
QString percentText(double fraction)
{
    return QString::asprintf("%.1f %%", fraction * 100.0);
}

} // namespace

BrakeControllerFF::BrakeControllerFF(QWidget* parent, const QString& prefix, const QString& title,
                                     const QString& shortName, QList<RunChannel*> channels,
                                     QList<QList<QPointF>*> defaultCurves)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(1);
    row->setContentsMargins(1, 1, 1, 1);
    checkBox_enable = new QCheckBox(tr("FF"), this);
    checkBox_enable->setObjectName(prefix + QStringLiteral("/enableFF"));
    checkBox_enable->setToolTip(tr("Enable controller Feed Forward"));
    pushButton_setup = new QPushButton(tr("Setup FF ") + shortName, this);
    pushButton_setup->setToolTip(title);
    row->addWidget(checkBox_enable);
    row->addWidget(pushButton_setup, 1);

    dialog = new QDialog(this);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(450);
    auto* form = new QFormLayout(dialog);
    form->setContentsMargins(10, 10, 10, 10);
    form->setSpacing(5);
    form->setLabelAlignment(Qt::AlignRight);

    spinBox_baseValue = new SpinBoxWithUnit(dialog, Quantity::Fraction);
    spinBox_baseValue->setObjectName(prefix + QStringLiteral("/baseValue"));
    spinBox_baseValue->setRangeSI(0.0, 1.0);
    // Equals the initial value of the baseValue atomic. The change signal is connected further
    // down, so this call does not reach the atomic and the two have to agree from the start.
    spinBox_baseValue->setValueSI(1.0);
    form->addRow(tr("Base value"), spinBox_baseValue);

    checkBox_multiplyBySpeedRatio = new QCheckBox(tr("Multiply by speed ratio"), dialog);
    checkBox_multiplyBySpeedRatio->setObjectName(prefix + QStringLiteral("/multiplyBySpeedRatio"));
    lineEdit_speedRatioPreview = new QLineEdit(dialog);
    lineEdit_speedRatioPreview->setReadOnly(true);
    form->addRow(checkBox_multiplyBySpeedRatio, lineEdit_speedRatioPreview);

    for (int n = 0; n < curveCount; ++n) {
        checkBox_multiplier[n] = new QCheckBox(tr("Enable multiplier ") + QString::number(n + 1), dialog);
        // Labels count from 1 but object names from 0: "Enable multiplier 1" is enableMultiplier0
        // and belongs to curves[0].
        checkBox_multiplier[n]->setObjectName(prefix + QStringLiteral("/enableMultiplier") + QString::number(n));
        lineEdit_multiplierPreview[n] = new QLineEdit(dialog);
        lineEdit_multiplierPreview[n]->setReadOnly(true);
        form->addRow(checkBox_multiplier[n], lineEdit_multiplierPreview[n]);
    }

    lineEdit_valuePreview = new QLineEdit(dialog);
    lineEdit_valuePreview->setReadOnly(true);
    lineEdit_valuePreview->setFont(theFonts.hugeFont);
    form->addRow(tr("FF value preview"), lineEdit_valuePreview);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    auto* stack = new QWidget(scroll);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setSpacing(0);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    for (int n = 0; n < curveCount; ++n) {
        // value() yields null for a list that is too short, so a missing channel leaves the axis
        // unbound and a missing default gives an empty curve.
        RunChannel* channel = channels.value(n, nullptr);
        const QList<QPointF>* points = defaultCurves.value(n, nullptr);
        // The default points are copied, so the caller's list is not referenced after this.
        curves[n] = new CustomCorrectionWidget(stack, prefix + QStringLiteral("/multiplier") + QString::number(n),
                                               channel, points ? *points : QList<QPointF>());
        PointVectorEditorAxis* y = curves[n]->axes[PointVectorField_y];
        y->slot_setQuantity(Quantity::Fraction);
        // The range is open upwards and getFFValue does not clamp its product: base value 0.8 with
        // a multiplier of 1.5 gives 1.2.
        y->slot_setRangeSI(0.0, kInfinity);
        y->slot_setLabel(tr("Multiplier ") + QString::number(n + 1));
        stackLayout->addWidget(curves[n]);
    }
    scroll->setWidget(stack);
    form->addRow(scroll);

    // The size test has to come before at(), which requires a valid index. If the channel is not
    // there now, the pointer stays null and is not looked up again here.
    if (theChannels.channelLists.size() > ChannelId_engineRollerSpeedRatio
        && theChannels.channelLists.at(ChannelId_engineRollerSpeedRatio))
        speedRatioChannel = theChannels.getChannel(ChannelId_engineRollerSpeedRatio, 0);

    // Everything the brake thread reads is published before the bindings, so
    // the restored values reach it as well.
    connect(checkBox_enable, &QCheckBox::stateChanged, this, [this](int state) {
        enabled.store(state != Qt::Unchecked);
    });
    connect(checkBox_enable, &QCheckBox::stateChanged, this, &BrakeControllerFF::slot_enableChanged);
    connect(checkBox_multiplyBySpeedRatio, &QCheckBox::stateChanged, this,
            [this](int state) { multiplyBySpeedRatio.store(state != Qt::Unchecked); });
    connect(spinBox_baseValue, &SpinBoxWithUnit::signal_valueChangedSI, this,
            [this](double value) { baseValue.store(value); });
    for (int n = 0; n < curveCount; ++n) {
        connect(checkBox_multiplier[n], &QCheckBox::stateChanged, this, [this, n](int state) {
            multiplierEnabled[n].store(state != Qt::Unchecked);
            curves[n]->setVisible(state != Qt::Unchecked);
        });
        // A box that is restored as unticked emits no stateChanged, so the curve must start
        // hidden. The bindings below show it again if the stored state is ticked.
        curves[n]->setVisible(false);
    }
    connect(pushButton_setup, &QPushButton::clicked, this, [this] { DialogAnswerer::exec(dialog); });

    theSettings.connectCheckBox(checkBox_enable);
    spinBox_baseValue->bindToSettings(theSettings);
    theSettings.connectCheckBox(checkBox_multiplyBySpeedRatio);
    for (int n = 0; n < curveCount; ++n) {
        theSettings.connectCheckBox(checkBox_multiplier[n]);
        curves[n]->bindToSettings();
    }

    // The timer runs for the widget's whole life; the slot returns at once while the dialog is
    // closed.
    previewTimer = new QTimer(this);
    previewTimer->setInterval(100);
    connect(previewTimer, &QTimer::timeout, this, &BrakeControllerFF::slot_updatePreviews);
    previewTimer->start();
}

// Multiplies the base value by the enabled factors. With base 0.5, speed ratio 2.0 and only curve
// 1 enabled at 0.8, the result is 0.5 * 2.0 * 0.8 = 0.8. With the FF box off it is 0.0, unless
// force is set.
double BrakeControllerFF::getFFValue(bool force)
{
    // Relaxed loads suffice because each atomic stands for itself. A call that overlaps several
    // edits may combine old and new settings.
    double x = baseValue.load(std::memory_order_relaxed);
    // Without a ratio channel the product becomes NaN. A curve without a finite value is treated
    // differently: it is skipped below, which equals a factor of 1.
    if (multiplyBySpeedRatio.load(std::memory_order_relaxed))
        x *= speedRatioChannel ? speedRatioChannel->getValue() : std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < curveCount; ++n) {
        // Every curve is looked up, so its tracker follows even while unused.
        const double factor = curves[n]->getYValue();
        if (multiplierEnabled[n].load(std::memory_order_relaxed) && std::isfinite(factor))
            x *= factor;
    }
    // The conditional binds last: (enabled || force) ? x : 0.0.
    return enabled.load(std::memory_order_relaxed) || force ? x : 0.0;
}

void BrakeControllerFF::scriptHide()
{
    // Unticking runs through stateChanged and clears the enabled atomic. Hiding alone would leave
    // the feed-forward acting with no control left to stop it.
    checkBox_enable->setChecked(false);
    checkBox_enable->hide();
    pushButton_setup->hide();
}

void BrakeControllerFF::slot_enableChanged(int state)
{
    // Green marks an active feed-forward. The default palette in the other branch drops the
    // override, so the button takes its inherited colours again.
    if (state != Qt::Unchecked)
        Tools::setButtonBackgroundColorWithPalette(pushButton_setup, QColor(140, 255, 140));
    else
        pushButton_setup->setPalette(QPalette());
}

void BrakeControllerFF::slot_updatePreviews()
{
    if (!dialog->isVisible())
        return;
    const double ratio = speedRatioChannel ? speedRatioChannel->getValue() : std::numeric_limits<double>::quiet_NaN();
    lineEdit_speedRatioPreview->setText(QString::asprintf("%.1f", ratio));
    // Disabled curves are previewed too, so the operator can judge a factor before enabling it.
    for (int n = 0; n < curveCount; ++n)
        lineEdit_multiplierPreview[n]->setText(percentText(curves[n]->getYValue()));
    // Forced, so that the dialog shows the value the setup would give while the FF box is still
    // off.
    lineEdit_valuePreview->setText(percentText(getFFValue(true)));
}
