/*
 * Shows the dyno's two live loss powers in a small frame and lets the operator replace, edit or
 * clear the loss model behind them. The model is never cached here: it is read from the setting's
 * editor whenever needed, and changes are written back there, after which the frame's colour and
 * attach box are worked out again. The text has its own path, a timer that polls the loss
 * channels. init() must run after construction to start that timer and to follow changes made
 * elsewhere.
 */
#include "LossModelIndicator.h"

#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsLossModelEditor.h"
#include "EngineSpeedWidget.h"
#include "LossModelEditorDialog.h"
#include "MyMenu.h"
#include "PathSaver.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunThread.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/StoredNumbers.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

LossModelIndicator::LossModelIndicator(QWidget* parent)
    : QFrame(parent)
    , speedLossText(tr("Speed loss: "))
    , loadLossText(tr("Load loss: "))
{
    refreshTimer = new QTimer(this);
    label_status = new QLabel(this);
    // Plain text keeps QLabel from guessing at rich text in the channel strings, and the line
    // feeds put between the rows still break lines.
    label_status->setTextFormat(Qt::PlainText);
    checkBox_attachLossModelToRun = new QCheckBox(tr("Attach this model to runs"), this);
    checkBox_attachLossModelToRun->setObjectName(QStringLiteral("checkBox_attachLossModelToRun"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    layout->addWidget(label_status);
    layout->addWidget(checkBox_attachLossModelToRun);
    setToolTip(tr("Loss Model status - right-click for automatic setup"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // With this policy a right-click emits customContextMenuRequested, whose position is in the
    // frame's own coordinates; the slot maps it to the screen.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LossModelIndicator::slot_contextMenuRequested);
    connect(refreshTimer, &QTimer::timeout, this, &LossModelIndicator::slot_updatePreview);
    // Until a model is known the box must not be offered: a hidden box attaches nothing.
    checkBox_attachLossModelToRun->hide();
}

void LossModelIndicator::init()
{
    // The model is also edited on the settings page and set by the store: the
    // colour and the attach box must follow it there too.
    if (DynoSettingsLossModelEditor* editor = settingEditor())
        connect(editor, &DynoSettingsLossModelEditor::signal_lossModelChanged, this,
                &LossModelIndicator::updateLossModelLabelStyle, Qt::UniqueConnection);
    // The signal reports only later changes, so a model already set is shown by this direct call.
    updateLossModelLabelStyle();
    refreshTimer->start(1000);
}

// Null until the settings, this setting and its editor widget exist. It is looked up on each call,
// so callers test the result and don't keep it.
DynoSettingsLossModelEditor* LossModelIndicator::settingEditor()
{
    DynoSetting* setting = theDynoSettings ? theDynoSettings->getSetting(DynoSettingId_lossModel, 0) : nullptr;
    return setting ? setting->getWidgetHelper<DynoSettingsLossModelEditor>(SettingWidgetType_lossModelEditor)
                   : nullptr;
}

QList<double> LossModelIndicator::currentModel()
{
    DynoSettingsLossModelEditor* editor = settingEditor();
    return editor ? editor->lossModel() : QList<double>();
}

void LossModelIndicator::clearModel()
{
    if (DynoSettingsLossModelEditor* editor = settingEditor())
        editor->setLossModel(QList<double>());
    // Called directly as well, since the editor's signal is connected only in init().
    updateLossModelLabelStyle();
}

void LossModelIndicator::loadModel(const QList<double>& model)
{
    if (DynoSettingsLossModelEditor* editor = settingEditor())
        editor->setLossModel(model);
    updateLossModelLabelStyle();
}

// One coefficient other than 0 is enough: {0, 0.5} colours the frame and offers the attach box,
// while {0, 0} and an empty list both count as no model.
void LossModelIndicator::updateLossModelLabelStyle()
{
    const QList<double> model = currentModel();
    if (std::any_of(model.cbegin(), model.cend(), [](double c) { return c != 0.0; })) {
        Tools::setBackgroundColorWithPalette(this, QColor(140, 255, 140));
        checkBox_attachLossModelToRun->show();
    } else {
        setAutoFillBackground(false);
        // A default palette drops the green and lets the frame inherit its parent's colours again.
        setPalette(QPalette());
        checkBox_attachLossModelToRun->hide();
    }
}

// Runs once a second. A channel that doesn't exist leaves its caption with no value after it.
void LossModelIndicator::slot_updatePreview()
{
    const RunChannel* speed = theChannels.getChannel(ChannelId_dynoLossPowerFromSpeed, 0);
    const RunChannel* load = theChannels.getChannel(ChannelId_dynoLossPowerFromLoad, 0);
    QString text = speedLossText + (speed ? speed->getDataTranslatedWithUnit() : QString()) + QLatin1Char('\n')
                   + loadLossText + (load ? load->getDataTranslatedWithUnit() : QString());
    if (engineSpeedWidget && engineSpeedWidget->ratioMissing())
        text += QLatin1Char('\n') + tr("Engine speed ratio not set: engine figures are the rollers'");
    label_status->setText(text);
}

bool LossModelIndicator::loadModelFromRunFile(const QString& path)
{
    // Read-only: taking a model from a run must never write into it.
    RunData run(path, true);
    if (run.openFile() != 0) {
        Tools::showError(tr("Can't open file ") + path);
        return false;
    }
    // 0 is success. 1 gets a general message here; for any other code the run holds its own
    // refusal, which tells the operator the reason.
    const int loaded = run.loadAll();
    if (loaded != 0) {
        if (loaded == 1)
            Tools::showError(tr("Error reading run data from file"));
        else
            run.takeRefusal().tell();
        return false;
    }
    const QList<double> stored = StoredNumbers::doublesOf(run.getSettingValue(DynoSettingId_lossModel, 0, QVariant()));
    // A run recorded without a model, or loaded without one (its model of
    // zeros), says nothing about the dyno: keep the one shown.
    if (std::any_of(stored.cbegin(), stored.cend(), [](double c) { return c != 0.0; }))
        loadModel(stored);
    return true;
}

void LossModelIndicator::slot_contextMenuRequested(const QPoint& pos)
{
    // Read once before the menu opens; taking a model from a run is disabled while one is active.
    const bool runActive = theRunThread && theRunThread->runActive;
    const QString lastRun = theRunThread ? theRunThread->lastRunFilePath() : QString();

    auto* menu = new QMenu(this);
    QAction* fromRun = menu->addAction(tr("Get from run"));
    fromRun->setEnabled(!runActive);
    QAction* fromLastRun = menu->addAction(tr("Get from last run"));
    fromLastRun->setEnabled(!runActive && !lastRun.isEmpty());
    QAction* edit = menu->addAction(tr("Edit"));
    edit->setEnabled(settingEditor() != nullptr);
    QAction* clear = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), tr("Clear"));
    // This tests for an empty list, not for zeros, so a stored {0, 0} can still be cleared
    // although the frame is uncoloured.
    clear->setEnabled(!currentModel().isEmpty());
    QAction* ratio = nullptr;
    if (engineSpeedWidget && engineSpeedWidget->ratioMissing()) {
        menu->addSeparator();
        ratio = menu->addAction(tr("Set engine speed ratio"));
    }

    QAction* chosen = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byAnswerer);
    // Null means the menu was closed without a choice.
    if (!chosen)
        return;
    if (chosen == clear) {
        clearModel();
        return;
    }
    if (ratio && chosen == ratio) {
        engineSpeedWidget->offerRatioCalibration(mapToGlobal(pos));
        return;
    }
    if (chosen == edit) {
        LossModelEditorDialog dialog(this, currentModel());
        if (dialog.result() == QDialog::Accepted)
            loadModel(dialog.lossModel);
        return;
    }
    QString path;
    if (chosen == fromRun)
        path = thePathSaver.getOpenFileName(Path::openRun, tr("Select run log file for Loss Model creation"));
    else if (chosen == fromLastRun)
        path = lastRun;
    // The path stays empty when the file choice is cancelled, and the current model is then kept.
    if (!path.isEmpty())
        loadModelFromRunFile(path);
}
