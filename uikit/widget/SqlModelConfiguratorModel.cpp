/*
 * Shows the field descriptors of a table model as an editable grid and stores them as XML. Edits
 * go through setData, which changes the descriptor, announces the row and saves at once. Loading
 * fills the descriptors inside a model reset and then announces each field. Until a load has set
 * the file name, a save request writes nothing. Defaults of real fields are held in SI and
 * converted to and from the field's unit in data and setData.
 */
#include "SqlModelConfiguratorModel.h"

#include "CustomSqlTableModel.h"
#include "Unit.h"
#include "Units.h"
#include "lib/Tools.h"
#include "lib/SafeFileWriter.h"

#include <QBrush>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// Tells a set default from none. Invalid and null variants and the empty text count as none, while
// 0, false and the text "0" are defaults in their own right.
bool hasDefault(const QVariant& value)
{
    return value.isValid() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

// Either flag fixes the visibility, so flags disables both visibility cells of such a field and a
// double click there changes nothing.
bool isLocked(const TableModelFieldDescriptor* field)
{
    return field->flags & (FieldAlwaysVisible | FieldVisibilityForced);
}

// Integer is a quantity too, but a plain count has no unit to choose, so its unit cell is disabled
// like that of a field without a quantity.
bool hasUnit(const TableModelFieldDescriptor* field)
{
    return field->quantity != Quantity::None && field->quantity != Quantity::Integer;
}

} // namespace

SqlModelConfiguratorModel::SqlModelConfiguratorModel(QObject* parent, CustomSqlTableModel* configuredModel)
    : QAbstractTableModel(parent)
    , configured(configuredModel)
{
    // The configured model can ask for a save itself, for settings that were changed without
    // passing through setData.
    if (configured)
        connect(configured, &CustomSqlTableModel::signal_requestModelConfigurationSave, this,
                &SqlModelConfiguratorModel::slot_saveConfigurationToFile);
}

int SqlModelConfiguratorModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0. Rows with a null descriptor or an
    // internal field are counted too, which keeps row number and field id equal.
    return parent.isValid() || !configured ? 0 : static_cast<int>(configured->fieldDescriptors.size());
}

int SqlModelConfiguratorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

Qt::ItemFlags SqlModelConfiguratorModel::flags(const QModelIndex& index) const
{
    const TableModelFieldDescriptor* field = configured ? configured->descriptor(index.row()) : nullptr;
    if (!index.isValid() || !field)
        return Qt::NoItemFlags;
    // A disabled cell can still be selected; the missing enabled flag is what turns it gray in
    // data and makes the view ignore a double click.
    const Qt::ItemFlags off = Qt::ItemIsSelectable;
    const Qt::ItemFlags on = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (field->flags & FieldInternal)
        return off;
    switch (index.column()) {
    case VisibilityInTable:
        // The visibility cells are enabled but not editable: no editor opens on them, and the view
        // toggles them through setData.
        return isLocked(field) ? off : on;
    case VisibilityInEditor:
        return isLocked(field) || !(field->flags & FieldInEditor) ? off : on;
    case DefaultValue:
        return field->flags & FieldInEditor ? on | Qt::ItemIsEditable : off;
    case UnitColumn:
        return hasUnit(field) ? on | Qt::ItemIsEditable : off;
    case Decimals:
        // Decimals matter only for real numbers, which are the ones data formats with them.
        return field->dataType == SQLiteReal ? on | Qt::ItemIsEditable : off;
    default:
        return off;
    }
}

QVariant SqlModelConfiguratorModel::data(const QModelIndex& index, int role) const
{
    const TableModelFieldDescriptor* field = configured ? configured->descriptor(index.row()) : nullptr;
    if (!index.isValid() || !field)
        return QVariant();
    const int column = index.column();
    // A field that cannot appear in the editor is shown as hidden there, whatever its own flag
    // says. UserRole and the saved file still give the stored flag.
    const bool hiddenInEditor = field->hiddenInEditor || !(field->flags & FieldInEditor);

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case VisibilityInTable:
            return field->hiddenInTable ? tr("hidden") : tr("visible");
        case VisibilityInEditor:
            return hiddenInEditor ? tr("hidden") : tr("visible");
        case DefaultValue: {
            if (!hasDefault(field->defaultValue))
                return QVariant();
            // An enum default is held as the index of its label and shown as the label. With three
            // labels, 0 to 2 give a label, while 3, -1 or a missing label list give the unknown
            // text.
            if (field->dataType == SQLiteEnum) {
                const int labelIndex = field->defaultValue.toInt();
                if (field->enumLabels && labelIndex >= 0 && labelIndex < field->enumLabels->size())
                    return field->enumLabels->at(labelIndex);
                return CustomSqlTableModel::tr("Unknown enumerator");
            }
            if (field->dataType == SQLiteReal) {
                // The default is held in SI and shown in the field's unit. With a unit of a
                // thousandth of the base unit, a stored 0.02 is shown as 20.
                const double shown = field->unit ? field->unit->getUnitValue(field->defaultValue.toDouble())
                                                 : field->defaultValue.toDouble();
                // The display gets text made with the field's decimals, while an editor gets the
                // whole number, so opening and closing it does not start from a shortened figure.
                if (role == Qt::DisplayRole)
                    return Tools::stringFromDouble(shown, field->decimals);
                return shown;
            }
            // A bool default is drawn as a flag sign whose colour, from the foreground role below,
            // tells the value: red for true, gray for false. Without a default the cell is empty.
            if (field->dataType == SQLiteBool && role == Qt::DisplayRole)
                return QStringLiteral("\u2691");
            return field->defaultValue;
        }
        case UnitColumn:
            return field->unit ? field->unit->name : QString();
        case Decimals:
            return field->decimals;
        default:
            return QVariant();
        }
    case Qt::UserRole:
        if (column == VisibilityInTable)
            return field->hiddenInTable;
        if (column == VisibilityInEditor)
            return field->hiddenInEditor;
        return QVariant();
    case Qt::ForegroundRole:
        if (column == DefaultValue && field->dataType == SQLiteBool && hasDefault(field->defaultValue))
            return QBrush(field->defaultValue.toBool() ? Qt::red : Qt::gray);
        return QVariant();
    case Qt::BackgroundRole:
        if (!(flags(index) & Qt::ItemIsEnabled))
            return QBrush(Qt::lightGray);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant SqlModelConfiguratorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Each row stands for a column of the configured model, so the row titles are that model's
    // column titles.
    if (orientation == Qt::Vertical)
        return configured ? configured->headerData(section, Qt::Horizontal, role) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case VisibilityInTable:
        return tr("Visibility in table");
    case VisibilityInEditor:
        return tr("Visibility in editor");
    case DefaultValue:
        return tr("Default value");
    case UnitColumn:
        return tr("Unit");
    case Decimals:
        return tr("Decimals");
    default:
        return QVariant();
    }
}

bool SqlModelConfiguratorModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return true;
    TableModelFieldDescriptor* field = configured ? configured->descriptor(index.row()) : nullptr;
    if (!index.isValid() || !field)
        return false;

    bool result = true;
    switch (index.column()) {
    case VisibilityInTable:
        field->hiddenInTable = value.toBool();
        break;
    case VisibilityInEditor:
        field->hiddenInEditor = value.toBool();
        break;
    case DefaultValue:
        // The inverse of data: the typed figure is in the field's unit and is stored in SI, so 20
        // in a unit of a thousandth becomes 0.02. Text that is not a number clears the default
        // instead of storing 0.
        if (field->dataType == SQLiteReal && hasDefault(value)) {
            bool ok = false;
            const double shown = value.toDouble(&ok);
            if (ok)
                field->defaultValue = field->unit ? field->unit->getSIValue(shown) : shown;
            else
                field->defaultValue = QVariant();
        } else {
            field->defaultValue = hasDefault(value) ? value : QVariant();
        }
        break;
    case UnitColumn: {
        // The unit may arrive as a pointer, const or not, or as a name, which is looked up within
        // the field's own quantity. The SI default is not touched, so a new unit changes how it is
        // shown but not what it means.
        const Unit* unit = nullptr;
        if (value.canConvert<const Unit*>())
            unit = value.value<const Unit*>();
        else if (value.canConvert<Unit*>())
            unit = value.value<Unit*>();
        else if (value.typeId() == QMetaType::QString)
            unit = theUnits.getUnitByQuantityAndName(field->quantity, value.toString());
        // A unit of another quantity would show the values wrongly converted.
        if (unit && unit->quantity == field->quantity)
            field->unit = unit;
        else
            result = false;
        break;
    }
    case Decimals:
        // Same limits as the spin box delegate in the view, so a value that comes by another way
        // is held to them too: 12 becomes 10.
        field->decimals = std::clamp(value.toInt(), -10, 10);
        break;
    default:
        result = false;
        break;
    }

    // The configured model is told first, so that its other users follow the new descriptor before
    // this table repaints.
    configured->descriptorChanged(index.row());
    // The whole row is announced because its cells depend on each other: a new unit or number of
    // decimals also changes how the default value reads.
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, index.row(), index.row());
    slot_saveConfigurationToFile();
    return result;
}

// Copies the settings in the file into the descriptors of the configured model, which must not be
// null. False means that the file was opened but is not well-formed XML, and tells
// loadConfigurationFromFile to try the default file. A field the file does not mention keeps its
// present settings.
bool SqlModelConfiguratorModel::applyFile(const QString& path, bool userFile)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << Q_FUNC_INFO << "Error reading" << path << file.errorString();
        return true;
    }
    QDomDocument document;
    QString error;
    int errorLine = 0;
    const bool parsed = document.setContent(&file, &error, &errorLine);
    file.close();
    if (!parsed) {
        qDebug() << Q_FUNC_INFO << path << "line" << errorLine << error;
        if (userFile) {
            // Kept aside, so the next save does not destroy the only copy.
            const QString bad = Tools::keepMalformedFile(path);
            // An empty name means that the file could not be moved aside, so the operator is told
            // that no copy was kept.
            if (bad.isEmpty())
                Tools::showError(tr("The field settings file %1 could not be read and cannot be kept aside; the "
                                    "built-in settings are used.")
                                     .arg(path));
            else
                Tools::showError(tr("The field settings file %1 could not be read.\nIt was kept as %2; "
                                    "the built-in settings are used.")
                                     .arg(path, bad));
        }
        return false;
    }
    // The document is read only after it has parsed as a whole, so a malformed file changes no
    // descriptor.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QStringLiteral("fields"))
            continue;
        for (QDomElement element = node.firstChildElement(QStringLiteral("field")); !element.isNull();
             element = element.nextSiblingElement(QStringLiteral("field"))) {
            // Fields are matched by database key, not by position, so a file stays usable when
            // fields are added or reordered. A key the model does not know is skipped; of two
            // entries with one key the later wins.
            TableModelFieldDescriptor* field =
                configured->descriptor(configured->fieldDescriptorIdByDatabaseKey(element.attribute(QStringLiteral("key"))));
            if (!field)
                continue;
            field->unit = theUnits.getUnitByQuantityAndName(field->quantity, element.attribute(QStringLiteral("unit")));
            // A missing attribute reads as an empty text, which toInt turns into 0: no decimals,
            // and visible in table and editor.
            field->decimals = element.attribute(QStringLiteral("decimals")).toInt();
            field->hiddenInTable = element.attribute(QStringLiteral("hiddenInTable")).toInt() != 0;
            field->hiddenInEditor = element.attribute(QStringLiteral("hiddenInEditor")).toInt() != 0;
            // Held as text, as every reader converts it; an empty text is no default.
            const QString defaultText = element.attribute(QStringLiteral("defaultValue"));
            field->defaultValue = defaultText.isEmpty() ? QVariant() : QVariant(defaultText);
        }
    }
    return true;
}

void SqlModelConfiguratorModel::loadConfigurationFromFile(const QString& userFile, const QString& defaultFile)
{
    if (!configured)
        return;
    // The descriptors change underneath the view, so the reading is enclosed in a model reset. The
    // fields are announced after it, when the table is consistent again.
    beginResetModel();
    const bool haveUserFile = QFile::exists(userFile);
    if (!applyFile(haveUserFile ? userFile : defaultFile, haveUserFile) && haveUserFile)
        applyFile(defaultFile, false);
    // Set before the fields are announced, so a save set off by an announcement goes to the new
    // file and not to the one loaded before.
    fileName = userFile;
    endResetModel();
    for (int fieldId = 0; fieldId < configured->fieldDescriptors.size(); ++fieldId)
        configured->descriptorChanged(fieldId);
}

void SqlModelConfiguratorModel::slot_saveConfigurationToFile()
{
    if (!configured)
        return;
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed or
    // interrupted save leaves the previous settings in place.
    QSaveFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        qDebug() << "Error writing " + fileName;
        return;
    }
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("fields"));
    document.appendChild(root);
    for (const TableModelFieldDescriptor* field : std::as_const(configured->fieldDescriptors)) {
        if (!field)
            continue;
        QDomElement element = document.createElement(QStringLiteral("field"));
        element.setAttribute(QStringLiteral("key"), field->databaseKey);
        // The title is there for a person who reads the file; applyFile finds the field by its key
        // and ignores the name.
        element.setAttribute(QStringLiteral("name"), field->headerLabel);
        element.setAttribute(QStringLiteral("unit"), field->unit ? field->unit->name : QString());
        element.setAttribute(QStringLiteral("decimals"), field->decimals);
        element.setAttribute(QStringLiteral("hiddenInTable"), field->hiddenInTable ? 1 : 0);
        element.setAttribute(QStringLiteral("hiddenInEditor"), field->hiddenInEditor ? 1 : 0);
        // Written as it is held, in SI for a real field, and not in the unit saved beside it. No
        // default becomes an empty text, which applyFile turns back into none.
        element.setAttribute(QStringLiteral("defaultValue"),
                             hasDefault(field->defaultValue) ? field->defaultValue.toString() : QString());
        root.appendChild(element);
    }
    file.write(document.toByteArray(1));
    if (!SafeFileWriter::commit(file))
        qDebug() << "Error writing " + fileName << file.errorString();
}
