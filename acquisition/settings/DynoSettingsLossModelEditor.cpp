/*
 * Puts the program's loss-model row in a widget that owns the coefficient list. The inner editor
 * works on that same list through a pointer, so an edit changes it in place and is then announced
 * with the whole list. Once bindToSettings has run, each announcement is also written to the
 * settings.
 */
#include "DynoSettingsLossModelEditor.h"

#include "LossModelEditor.h"
#include "MySettings.h"
#include "SciNotDoubleSpinBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

DynoSettingsLossModelEditor::DynoSettingsLossModelEditor(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor = new LossModelEditor(&coefficients, this);
    layout->addWidget(editor);
    // The row's own labels, in the order it makes them: the heading, then one
    // per power of the variable.
    termLabels = editor->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    connect(editor, &LossModelEditor::signal_lossModelChanged, this,
            [this] { Q_EMIT signal_lossModelChanged(coefficients); });
}

void DynoSettingsLossModelEditor::setLossModel(const QList<double>& model)
{
    // The list must be replaced before reloadLossModel, which reads it through the shared pointer.
    coefficients = model;
    // Showing the list is no edit: the row would otherwise pad it to five
    // entries and announce it again half a second later.
    bool wasBlocked[LossModelEditor::kCoefficientCount];
    for (int i = 0; i < LossModelEditor::kCoefficientCount; ++i)
        wasBlocked[i] = editor->fields[i]->blockSignals(true);
    editor->reloadLossModel();
    // Restores the earlier state instead of just unblocking, so a block that was already in force
    // stays.
    for (int i = 0; i < LossModelEditor::kCoefficientCount; ++i)
        editor->fields[i]->blockSignals(wasBlocked[i]);
    Q_EMIT signal_lossModelChanged(coefficients);
}

void DynoSettingsLossModelEditor::setVariableLabel(const QString& variable)
{
    // The texts need a heading and four terms; with any other number of labels they stay as they
    // are.
    if (termLabels.size() != 5)
        return;
    termLabels[0]->setText(tr("Loss") + QLatin1Char('(') + variable + QStringLiteral(")="));
    termLabels[1]->setText(QLatin1Char('*') + variable + QLatin1Char('+'));
    termLabels[2]->setText(QLatin1Char('*') + variable + QStringLiteral("²+"));
    termLabels[3]->setText(QLatin1Char('*') + variable + QStringLiteral("³+"));
    termLabels[4]->setText(QLatin1Char('*') + variable + QStringLiteral("<sup>4</sup>"));
}

void DynoSettingsLossModelEditor::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        // Keeps the restored list from being announced here; the end of this method does that
        // once.
        const QSignalBlocker blocker(this);
        setLossModel(settings.value(key).value<QList<double>>());
    }
    connect(this, &DynoSettingsLossModelEditor::signal_lossModelChanged, &settings,
            [this, &settings](const QList<double>& changed) {
                settings.setValue(settings.bindingKey(this), QVariant::fromValue(changed));
            });
    // The connection above already exists, so this also writes the current list to the settings.
    Q_EMIT signal_lossModelChanged(lossModel());
}
