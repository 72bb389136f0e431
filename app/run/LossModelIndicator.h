#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

class DynoSettingsLossModelEditor;
class EngineSpeedWidget;
class QCheckBox;
class QLabel;
class QTimer;

// The RUN tab's loss-model frame: the two live loss powers, coloured while the
// speed-based loss model holds a coefficient other than 0, a line while the
// engine-speed ratio is missing, and a context menu that takes the model from
// a recorded run or clears it (and sets the ratio while it is missing). The model itself
// lives in the dyno setting's editor; this frame only hands lists to it.
class LossModelIndicator : public QFrame
{
    Q_OBJECT
public:
    explicit LossModelIndicator(QWidget* parent = nullptr);
    // Once the dyno settings exist: colour for the current model, start refreshing.
    void init();
    void clearModel();
    void loadModel(const QList<double>& model);
    void updateLossModelLabelStyle();
    // Takes the model stored in a run file. False (and an error box) when the
    // file cannot be read; true also when it stores no model, which changes nothing.
    bool loadModelFromRunFile(const QString& path);

    QTimer* refreshTimer = nullptr;
    QLabel* label_status = nullptr;
    QCheckBox* checkBox_attachLossModelToRun = nullptr;
    // The RUN tab's engine-speed panel: while its ratio is missing this frame
    // says so too (the losses it shows are the rollers' either way, but the
    // engine figures beside them are not) and offers the ratio's calibration.
    QPointer<EngineSpeedWidget> engineSpeedWidget;

public Q_SLOTS:
    void slot_updatePreview();
    void slot_contextMenuRequested(const QPoint& pos);

private:
    static DynoSettingsLossModelEditor* settingEditor();
    static QList<double> currentModel();
    const QString speedLossText;
    const QString loadLossText;
};
