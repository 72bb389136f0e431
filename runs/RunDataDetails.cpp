// The run-settings editor (the settings that most often need correcting after
// a run, each change stored and recalculated at once) and the details page.
#include "RunData.h"

#include "DynoSetting.h"
#include "DynoSettings.h"
#include "ProjectListModel.h"
#include "RunAnalysisOptions.h"
#include "RunListModel.h"
#include "SafeSpinBox.h"
#include "TableFieldFlag.h"
#include "lib/Tools.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <limits>

namespace {

// The order here is the order of the rows in the form. An entry whose setting has no instances is
// skipped, so an id may stand here even if the loaded settings lack it.
const DynoSettingId editableSettings[] = {
    DynoSettingId_freqInputFilter, DynoSettingId_freqInputDiffFilter, DynoSettingId_inertia,
    DynoSettingId_loadCellA,       DynoSettingId_loadCellB,           DynoSettingId_loadCellFilter,
    DynoSettingId_lossFromLoadFactor, DynoSettingId_freqInputSpikeFilter,
};

// Answers null for a missing settings object, an id out of range, a null list and an empty one
// alike. A caller that got a list may therefore call first() on it without a further test.
const QList<DynoSetting*>* instancesOf(DynoSettingId id)
{
    if (!theDynoSettings || id < 0 || id >= theDynoSettings->settings.size())
        return nullptr;
    const QList<DynoSetting*>* list = theDynoSettings->settings.at(id);
    return list && !list->isEmpty() ? list : nullptr;
}

} // namespace

void RunData::generateDynoSettingsEditor(QFormLayout* layout)
{
    for (DynoSettingId id : editableSettings) {
        const QList<DynoSetting*>* instances = instancesOf(id);
        if (!instances)
            continue;
        // A widget added alone spans both columns of a QFormLayout, so this label stands as a
        // heading over the boxes of its instances.
        layout->addRow(new QLabel(instances->first()->generateIdStringForAnalyze(0)));
        generateDynoSettingsEditorSpinBox(layout, id);
    }
}

void RunData::generateDynoSettingsEditorSpinBox(QFormLayout* layout, DynoSettingId id)
{
    const QList<DynoSetting*>* instances = instancesOf(id);
    if (!instances)
        return;
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < instances->size(); ++i) {
        const DynoSetting* setting = instances->at(i);
        const double value = getSettingValue(id, i, 0.0).toDouble();
        auto* box = new SafeSpinBox;
        // Range and decimals have to be set before the value: Qt's spin box clamps and rounds in
        // setValue, and starts with 0 to 99.99 and two decimals, which would turn 0.0125 into 0.01
        // and 150 into 99.99.
        box->setRange(-inf, inf);
        box->setDecimals(7);
        box->setValue(value);
        // Focus comes by click or tab key, not by turning the wheel over the box while the form is
        // scrolled.
        box->setFocusPolicy(Qt::StrongFocus);
        // All boxes share one slot, which learns from these two properties which setting and which
        // instance was edited.
        box->setProperty("settingId", int(id));
        box->setProperty("number", i);
        // The label counts from 1, the stored instance number from 0.
        layout->addRow(Tools::optionalArg(setting->label, i + 1), box);
        // Connected after setValue, so that filling the form does not store values and start a
        // recalculation for each box.
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, &RunData::slot_dynoSettingsEditorValueChanged);
    }
}

// Works only when called through a box's signal, as sender() is null otherwise; it then returns -1
// and changes nothing. Else the result is that of calculateAll.
int RunData::slot_dynoSettingsEditorValueChanged()
{
    const auto* box = qobject_cast<const QDoubleSpinBox*>(sender());
    if (!box)
        return -1;
    const auto id = static_cast<DynoSettingId>(box->property("settingId").toInt());
    const int index = box->property("number").toInt();
    // Stored first, since the calculation reads the run's settings and not the box.
    updateSettingValue(id, box->value(), index);
    const int result = calculateAll(false);
    // Refused or failed: the box shows the value the run's results are of.
    if (result != 0 && result != calculationQueued) {
        if (auto* edited = qobject_cast<SpinBoxWithUnit*>(sender())) {
            // Without the blocker, putting the value back would emit the change signal and enter
            // this slot again.
            const QSignalBlocker blocker(edited);
            edited->setValueSI(getSettingValueDouble(id, index, 0.0));
        }
        // The editor asked for it: the operator is told here, once the step has ended.
        takeRefusal().tell();
    }
    return result;
}

// Builds three tables of the same two-column form: the project's fields, the run's fields and the
// stored settings.
QString RunData::generateRunDetailsHTML() const
{
    // Stored texts are the operator's (comments, names): shown as typed,
    // never as markup.
    const bool developer = RunAnalysisOptions::current().developerMode();
    const QString tableOpen = QStringLiteral("<table border=\"1\" cellpadding=\"3\" cellspacing='0'>");
    const QString row = QStringLiteral("<tr><td>%1</td><td>%2</td></tr>");
    QString html = QStringLiteral("<h1>Project information</h1>") + tableOpen;
    // The model is tested in the loop condition: without it the heading and an empty table remain,
    // and the page goes on with the next part.
    for (int id = 0; id < ProjectListFieldCount && theProjectListModel; ++id) {
        const TableModelFieldDescriptor* descriptor = theProjectListModel->descriptor(id);
        if (!descriptor || (!developer && (descriptor->flags & FieldInternal)))
            continue;
        // Both texts go into one arg() call, which replaces the places in a single pass. With
        // chained calls, a stored text that holds "%2" would itself be filled in.
        html += row.arg(descriptor->headerLabel.toHtmlEscaped(),
                        getProjectInfoValueStringWithUnit(static_cast<ProjectListFieldId>(id)).toHtmlEscaped());
    }
    html += QStringLiteral("</table>") + QStringLiteral("<br><h1>Run information</h1>") + tableOpen;
    for (int id = 0; id < RunListFieldCount && theRunListModel; ++id) {
        const TableModelFieldDescriptor* descriptor = theRunListModel->descriptor(id);
        if (!descriptor || (!developer && (descriptor->flags & FieldInternal)))
            continue;
        html += row.arg(descriptor->headerLabel.toHtmlEscaped(),
                        getRunInfoValueStringWithUnit(static_cast<RunListFieldId>(id)).toHtmlEscaped());
    }
    html += QStringLiteral("</table>") + QStringLiteral("<br><h1>Dyno settings</h1>") + tableOpen;
    for (auto it = settingValues.constBegin(); it != settingValues.constEnd(); ++it) {
        // Without the settings object the raw value is shown as text instead of the formatted one.
        const QString text = theDynoSettings ? theDynoSettings->analyzeSettingValueToString(it.key(), it.value())
                                             : it.value().toString();
        html += row.arg(it.key().toHtmlEscaped(), text.toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    return html;
}
