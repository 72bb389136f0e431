/*
 * Builds a form for one record of a table model and keeps the form and the model in step.
 * slot_setRow first writes out pending edits, then discards the form and makes an editor for each
 * field shown in it. An edit comes back through a dispatcher slot, which finds the field by the
 * editor's fieldId property and writes it to the current row. Changes in the model return through
 * slot_dataChanged and reloadField, which refresh single editors with signals blocked. A changed
 * descriptor rebuilds the whole form.
 */
#include "TableEditor.h"

#include "CustomSqlTableModel.h"
#include "DelayedCheckBox.h"
#include "DelayedComboBox.h"
#include "DelayedLineEdit.h"
#include "DelayedSpinBox.h"
#include "DelayedTextEdit.h"
#include "SafeSpinBox.h"
#include "Unit.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <climits>

namespace {

// The largest text size that still gets a single line: a field of 100 is edited in one line, one
// of 101 in a text box.
constexpr int kLongTextSize = 100;

// Gives the figure the operator sees. slot_valueChangedDispatcherReal does the inverse, and both
// must use the same unit or a value would change by being edited.
double shownValue(const TableModelFieldDescriptor* field, const QVariant& raw)
{
    const double si = raw.toDouble();
    return field->unit ? field->unit->getUnitValue(si) : si;
}

// Takes a flag stored as a number or as text: 1 is set by the first test, the text "true" by the
// second, while 0, "false" and null are not set.
bool isSet(const QVariant& raw)
{
    return raw.toLongLong() != 0 || raw.toBool();
}

QString timestampText(const QVariant& raw)
{
    return raw.isValid() ? Tools::stringFromUnixTimestamp(static_cast<long>(raw.toLongLong())) : QString();
}

// The values of the table's primary key in a row; empty for a table without one.
QVariantList primaryKeyOf(const CustomSqlTableModel* model, int row)
{
    QVariantList values;
    const QSqlIndex key = model->primaryKey();
    // A row outside the table gives no key either, so the callers see the same empty list as for a
    // table without a key.
    if (key.isEmpty() || row < 0 || row >= model->rowCount())
        return values;
    const QSqlRecord record = model->record(row);
    for (int i = 0; i < key.count(); ++i)
        values.append(record.value(key.fieldName(i)));
    return values;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isValid() == b.isValid() && a == b;
}

// An edit the operator made that its editor has not written yet: the delayed
// editors' waiting announcement, a number typed without Enter.
bool holdsPendingEdit(const QWidget* editor)
{
    if (const auto* delayed = dynamic_cast<const DelayedAnnouncement*>(editor))
        return delayed->hasPendingChange();
    if (const auto* number = qobject_cast<const SafeSpinBox*>(editor))
        return number->hasPendingEntry();
    return false;
}

// Makes the editor announce now what it holds back. For a number, interpretText parses the typed
// text, and the resulting value change reaches the dispatcher like any other edit.
void commitPendingEdit(QWidget* editor)
{
    if (auto* delayed = dynamic_cast<DelayedAnnouncement*>(editor))
        delayed->commitPendingChange();
    else if (auto* number = qobject_cast<SafeSpinBox*>(editor); number && number->hasPendingEntry())
        number->interpretText();
}

} // namespace

TableEditor::TableEditor(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Owned by the scroll area from setWidget on. The form follows the width of the area, so there
    // is nothing to scroll sideways.
    formWidget = new QWidget;
    formLayout = new QFormLayout(formWidget);
    formLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setWidget(formWidget);
}

void TableEditor::setModel(CustomSqlTableModel* newModel)
{
    model = newModel;
    if (!model)
        return;
    connect(model, &CustomSqlTableModel::signal_descriptorChanged, this, &TableEditor::slot_descriptorChanged);
    // slot_dataChanged has two overloads, so the one with the roles has to be named for the
    // connection.
    connect(model, &QAbstractItemModel::dataChanged, this,
            qOverload<const QModelIndex&, const QModelIndex&, const QList<int>&>(&TableEditor::slot_dataChanged));
}

void TableEditor::setEditingEnabled(bool enabled)
{
    // The form is disabled as a whole and not editor by editor, so editors built later are
    // disabled as well, and the scroll area can still be scrolled.
    formWidget->setEnabled(enabled);
}

void TableEditor::addActionForField(int fieldId, QAction* action)
{
    // Taken up when the form is next built; editors already shown do not get the action. The list
    // outlives the editors, so each rebuild attaches the same actions again.
    actionsByField[fieldId].append(action);
}

// Every editor is filled with its signals blocked: filling is not an edit, and
// nothing may reach the dispatchers (the delayed editors would announce 300 ms later).
QWidget* TableEditor::buildEditor(int fieldId, const TableModelFieldDescriptor* field, const QVariant& raw)
{
    switch (field->dataType) {
    case SQLiteBool: {
        auto* box = new DelayedCheckBox;
        {
            const QSignalBlocker blocker(box);
            box->setChecked(isSet(raw));
        }
        connect(box, &DelayedCheckBox::signal_delayedStateChanged, this, &TableEditor::slot_valueChangedDispatcherInt);
        return box;
    }
    case SQLiteInteger: {
        auto* box = new DelayedSpinBox;
        // The range comes before the value, because a spin box clamps a value to the range it has
        // at that moment. With the 0 to 99 a QSpinBox starts with, 2024 would become 99.
        box->setRange(INT_MIN, INT_MAX);
        box->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        {
            const QSignalBlocker blocker(box);
            box->setValue(raw.toInt());
            // A field nobody filled in shows no number: a year 0 would read as one.
            box->setUnknown(raw.isNull());
        }
        connect(box, &DelayedSpinBox::signal_delayedValueChanged, this, &TableEditor::slot_valueChangedDispatcherInt);
        return box;
    }
    case SQLiteEnum: {
        auto* box = new DelayedComboBox;
        {
            const QSignalBlocker blocker(box);
            // The labels must be in the box before an index can be chosen. A null value selects
            // -1, which shows no label, so it is not mistaken for the first one.
            if (field->enumLabels)
                box->addItems(*field->enumLabels);
            box->setCurrentIndex(raw.isNull() ? -1 : raw.toInt());
        }
        connect(box, &DelayedComboBox::signal_delayedCurrentIndexChanged, this,
                &TableEditor::slot_valueChangedDispatcherInt);
        return box;
    }
    case SQLiteTimestamp: {
        // Set by the program (creation, last run, last access): shown, never typed.
        auto* line = new QLineEdit;
        line->setReadOnly(true);
        line->setText(timestampText(raw));
        return line;
    }
    case SQLiteReal: {
        auto* box = new SafeSpinBox;
        {
            const QSignalBlocker blocker(box);
            // The box is given no quantity here, so what it calls SI is the figure in the field's
            // unit. A stored 0.02 in a unit of a thousandth goes in as 20, and the dispatcher
            // turns an edited 20 back into 0.02.
            box->setDecimals(field->decimals);
            box->setValueSI(shownValue(field, raw));
            box->setUnknown(raw.isNull());
        }
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, &TableEditor::slot_valueChangedDispatcherReal);
        return box;
    }
    case SQLiteVarchar:
        if (field->varcharSize > kLongTextSize) {
            auto* text = new DelayedTextEdit;
            {
                const QSignalBlocker blocker(text);
                text->setPlainText(raw.toString());
            }
            connect(text, &DelayedTextEdit::signal_delayedTextChanged, this,
                    &TableEditor::slot_valueChangedDispatcherText);
            return text;
        } else {
            auto* line = new DelayedLineEdit(nullptr, 300);
            {
                const QSignalBlocker blocker(line);
                line->setText(raw.toString());
            }
            connect(line, &DelayedLineEdit::signal_delayedTextChanged, this,
                    &TableEditor::slot_valueChangedDispatcherText);
            return line;
        }
    default:
        qDebug() << Q_FUNC_INFO << "not supported widgetType" << field->dataType << "of field" << fieldId;
        // An empty widget stands in for an unknown type, so the caller can treat the result like
        // any editor and the field keeps its labelled row.
        return new QWidget;
    }
}

// Finds where the shown record is now, by the primary key noted in slot_setRow, or -1 when it is
// gone. Without a key the row number is all there is to go by, and it only has to lie within the
// table.
int TableEditor::rowOfShownRecord() const
{
    if (!model || row < 0)
        return -1;
    if (shownKey.isEmpty())
        return row < model->rowCount() ? row : -1;
    // The usual case is tried first: the record has not moved, and the search through all rows is
    // spared.
    if (primaryKeyOf(model, row) == shownKey)
        return row;
    // The table was read again (a new project) and the record moved.
    for (int candidate = 0; candidate < model->rowCount(); ++candidate)
        if (primaryKeyOf(model, candidate) == shownKey)
            return candidate;
    return -1;
}

void TableEditor::commitPendingEdits()
{
    // The editors are collected before any is committed, because a commit writes to the model, and
    // its announcements can come back here and rebuild the form. The guarded pointers turn null
    // for editors deleted on the way.
    QList<QPointer<QWidget>> pending;
    for (QWidget* editor : std::as_const(editorsByField))
        if (holdsPendingEdit(editor))
            pending.append(editor);
    if (pending.isEmpty())
        return;
    // writeBack writes to the current row, so the row is corrected before the commits. When the
    // record is gone the edits are dropped, since they would otherwise land in another record.
    row = rowOfShownRecord();
    if (row < 0)
        return;
    for (const QPointer<QWidget>& editor : std::as_const(pending))
        if (editor)
            commitPendingEdit(editor);
}

void TableEditor::slot_setRow(int newRow)
{
    // What was typed within the editors' delay belongs to the record shown
    // until now: written there before its editors go.
    commitPendingEdits();
    // Removing a row deletes its label, editor and nested boxes. The maps are emptied straight
    // after, as their pointers are no longer valid.
    while (formLayout->rowCount() > 0)
        formLayout->removeRow(0);
    editorsByField.clear();
    shownByField.clear();
    row = newRow;
    // The key identifies the record from now on, even if a later reading of the table puts it in
    // another row.
    shownKey = model ? primaryKeyOf(model, row) : QVariantList();

    if (row < 0 || !model) {
        formLayout->addRow(new QLabel(tr("Select project to edit")));
        return;
    }

    const int groupCount = static_cast<int>(model->groupDescriptors.size());
    // The fields are first sorted into their groups and laid out afterwards, so a group's fields
    // come together in field order even when their ids are scattered. Fields without a valid group
    // go straight into the form, above the boxes.
    QList<QList<QPair<QLabel*, QWidget*>>> groups(groupCount);

    for (int fieldId = 0; fieldId < model->fieldDescriptors.size(); ++fieldId) {
        const TableModelFieldDescriptor* field = model->fieldDescriptors.at(fieldId);
        if (!field || !(field->flags & FieldInEditor) || field->hiddenInEditor)
            continue;
        const QVariant raw = model->dataRawByRowAndId(row, fieldId);
        QWidget* editor = buildEditor(fieldId, field, raw);
        // This is how writeBack knows the field an edit belongs to and how eventFilter recognises
        // an editor.
        editor->setProperty("fieldId", fieldId);
        editor->installEventFilter(this);
        editor->setFocusPolicy(Qt::StrongFocus);
        // With this policy Qt shows the actions attached to the editor and does not call its
        // contextMenuEvent, so the unit menu of the number box does not appear. The unit is the
        // one in the field's descriptor.
        editor->setContextMenuPolicy(Qt::ActionsContextMenu);
        editor->addActions(actionsByField.value(fieldId));

        QString labelText = field->headerLabel;
        // The number box shows no unit here, so the label carries it: a title Length with the unit
        // mm reads "Length [mm]".
        if (field->quantity != Quantity::None && field->quantity != Quantity::Integer && field->unit)
            labelText += QStringLiteral(" [") + field->unit->name + QLatin1Char(']');
        auto* label = new QLabel(labelText);
        label->setToolTip(field->toolTip);
        editor->setToolTip(field->toolTip);

        if (field->groupId < 0 || field->groupId >= groupCount)
            formLayout->addRow(label, editor);
        else
            groups[field->groupId].append({label, editor});
        editorsByField.insert(fieldId, editor);
        // The raw value is noted, not the shown one, so that reloadField can tell a real change
        // from an announcement that leaves this field alone.
        shownByField.insert(fieldId, raw);
    }

    if (groupCount > 1) {
        auto* grid = new QGridLayout;
        for (int group = 0; group < groupCount; ++group) {
            if (groups.at(group).isEmpty())
                continue;
            const TableModelGroupDescriptor* descriptor = model->groupDescriptors.at(group);
            auto* box = new QGroupBox(descriptor ? descriptor->name : QString());
            auto* boxLayout = new QFormLayout(box);
            boxLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
            for (const auto& pair : groups.at(group))
                boxLayout->addRow(pair.first, pair.second);
            // Two boxes to a line, placed by group number: 0 and 1 in the first line, 2 and 3 in
            // the second. An empty group leaves its cell free and the others do not move up.
            grid->addWidget(box, group / 2, group % 2);
        }
        formLayout->addRow(grid);
    } else if (groupCount == 1 && !groups.first().isEmpty()) {
        // One group gets its box straight in the form, so its fields are not lost.
        const TableModelGroupDescriptor* descriptor = model->groupDescriptors.first();
        auto* box = new QGroupBox(descriptor ? descriptor->name : QString());
        auto* boxLayout = new QFormLayout(box);
        boxLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (const auto& pair : groups.first())
            boxLayout->addRow(pair.first, pair.second);
        formLayout->addRow(box);
    }
}

void TableEditor::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&)
{
    // Also ends the call while no record is shown, as a row of -1 lies before any valid range.
    if (row < topLeft.row() || row > bottomRight.row())
        return;
    // In this model the column number is the field id. Columns without an editor are sorted out in
    // reloadField.
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
        reloadField(column);
}

void TableEditor::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    slot_dataChanged(topLeft, bottomRight, QList<int>());
}

void TableEditor::reloadField(int fieldId)
{
    if (!model)
        return;
    const TableModelFieldDescriptor* field = model->descriptor(fieldId);
    QWidget* editor = editorsByField.value(fieldId, nullptr);
    if (!field || !(field->flags & FieldInEditor) || field->hiddenInEditor || !editor)
        return;
    const QVariant raw = model->dataRawByRowAndId(row, fieldId);
    // A row is announced changed as a whole after every field written: only a
    // field whose value changed is shown again, and never over an edit the
    // operator is still making (its own write follows).
    if (sameValue(raw, shownByField.value(fieldId)) || holdsPendingEdit(editor))
        return;
    // Noted before the editor is filled, so the next announcement of the row compares with this
    // value. An edit made here also passes this way once, when the model announces it.
    shownByField.insert(fieldId, raw);
    // Showing a value that changed elsewhere must not write it back: a real
    // value rounded to the shown decimals would overwrite the stored one.
    const QSignalBlocker blocker(editor);
    // The casts rely on buildEditor having made the matching editor for the same data type. A type
    // added or given another editor there has to be changed here too.
    switch (field->dataType) {
    case SQLiteBool:
        static_cast<DelayedCheckBox*>(editor)->setCheckedWithoutSignal(isSet(raw));
        break;
    case SQLiteInteger:
        // An equal number is not set again, so the editor's text and cursor are left alone when
        // its own edit comes back from the model.
        if (static_cast<DelayedSpinBox*>(editor)->value() != raw.toInt())
            static_cast<DelayedSpinBox*>(editor)->setValueWithoutSignal(raw.toInt());
        static_cast<DelayedSpinBox*>(editor)->setUnknown(raw.isNull());
        break;
    case SQLiteEnum:
        static_cast<DelayedComboBox*>(editor)->setCurrentIndexWithoutSignal(raw.isNull() ? -1 : raw.toInt());
        break;
    case SQLiteTimestamp:
        static_cast<QLineEdit*>(editor)->setText(timestampText(raw));
        break;
    case SQLiteReal:
        static_cast<SafeSpinBox*>(editor)->setValueSI(shownValue(field, raw));
        static_cast<SafeSpinBox*>(editor)->setUnknown(raw.isNull());
        break;
    case SQLiteVarchar:
        if (auto* text = qobject_cast<DelayedTextEdit*>(editor)) {
            // setPlainText puts the cursor at the start and clears the undo history, so it is
            // called only when the text differs. Otherwise each delayed write would throw the
            // operator back to the beginning.
            if (text->toPlainText() != raw.toString())
                text->setPlainText(raw.toString());
        } else if (auto* line = qobject_cast<DelayedLineEdit*>(editor)) {
            if (line->text() != raw.toString())
                line->setTextWithoutSignal(raw.toString());
        }
        break;
    default:
        qDebug() << Q_FUNC_INFO << "not supported widgetType" << field->dataType << "of field" << fieldId;
        break;
    }
}

void TableEditor::slot_descriptorChanged(int)
{
    // One descriptor can change the visibility, label, unit or decimals of its field, so the form
    // is built anew. Edits still waiting are written first by slot_setRow.
    slot_setRow(row);
}

void TableEditor::writeBack(const QVariant& value)
{
    // The sender is known only while a slot runs in answer to a signal. It is still known here
    // because the dispatchers call this directly from their slots.
    QObject* editor = sender();
    if (!editor || !model)
        return;
    bool ok = false;
    const int fieldId = editor->property("fieldId").toInt(&ok);
    // A sender without the property would read as field 0, and its value would overwrite that
    // field.
    if (!ok)
        return;
    model->setDataRawByRowAndId(row, fieldId, value);
}

void TableEditor::slot_valueChangedDispatcherInt(int value)
{
    writeBack(value);
}

void TableEditor::slot_valueChangedDispatcherReal(double value)
{
    QObject* editor = sender();
    if (!editor || !model)
        return;
    const TableModelFieldDescriptor* field = model->descriptor(editor->property("fieldId").toInt());
    // Back from the shown unit to SI, as the model holds it. A field without a unit is written as
    // it stands.
    const double si = field && field->unit ? field->unit->getSIValue(value) : value;
    writeBack(si);
}

void TableEditor::slot_valueChangedDispatcherText(const QString& string)
{
    writeBack(string);
}

bool TableEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched->property("fieldId").isValid()) {
        // The wheel scrolls the form; it never changes a value by accident.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A turn away from the user gives a positive delta and moves the form up: from 300, a
        // notch of 120 leads to 180. The scroll bar limits the result to its range.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - wheel->angleDelta().y());
        // Ends the event here, so the editor never gets to see it.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}
