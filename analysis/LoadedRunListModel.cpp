/*
 * Holds the runs loaded for comparison and shows them as a table, one row per run file. runList
 * and the lists of visible, bold, cell and tracking values run in parallel by row, so appendRun()
 * and removeRows() change them together. A run enters through newRunFromFile(), which loads and
 * calculates it before a row appears, and leaves through removeRows(), which frees its data but
 * not the object. Sorting and dropping do not move rows: they collect the file names in the new
 * order, empty the list and load the files again. Signals of the runs come back as dataChanged for
 * their row.
 */
#include "LoadedRunListModel.h"

#include "AnalysisHooks.h"
#include "DynoSettingId.h"
#include "EngineSpeedRatio.h"
#include "Icons.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "RunAnalysisOptions.h"
#include "RunDataHooks.h"
#include "RunFileReadNotice.h"
#include "RunListModel.h"
#include "VectorChannel.h"
#include "lib/StoredNumbers.h"
#include "lib/Tools.h"

#include <QBrush>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QMimeData>
#include <QTableView>

#include <algorithm>
#include <map>

namespace {

const QString visibleColumnsKey = QStringLiteral("loadedRunListVisibleColumns");
const QString printColumnsKey = QStringLiteral("loadedRunListPrintColumns");

// A missing list, or one with fewer entries than there are columns, is replaced as a whole by the
// defaults: 20 stored numbers give no mixture of old and new. The result has at least 27 entries
// if the defaults do, which lets the callers index it by column without a check.
QList<int> readColumnList(const QString& key, const QList<int>& defaults)
{
    QList<int> list;
    if (theSettings.contains(key)) {
        for (const QVariant& v : theSettings.value(key).toList())
            list.append(v.toInt());
    }
    if (list.size() < LoadedRunListFieldCount)
        list = defaults;
    return list;
}

// Until the operator chooses, the report's run table prints what fits across
// a portrait page: the colour swatches, the peak values, the time and the
// name. All 22 printable columns side by side are about two and a half
// pages wide; the report's head gives the ambient values and the correction.
QList<int> defaultPrintColumns()
{
    // Columns 0 ... 12, 24 and 26 are switched on. isFieldEnabledOnPrint() lets 4 ... 25 through,
    // so 4 ... 12 and the name are what gets printed, ten columns if none is hidden.
    QList<int> list(LoadedRunListFieldCount, 0);
    for (int c = LoadedRunListField::Visible; c <= LoadedRunListField::CreationTimestamp; ++c)
        list[c] = 1;
    list[LoadedRunListField::Name] = 1;
    list[LoadedRunListField::RunDataPointer] = 1;
    return list;
}

// A run without a loss model has no losses to show: none was fitted (the
// model is empty: the calculator was not asked on load), or the model is of
// zeros (no coast-down to fit, or the calculator closed without one).
bool hasNoLossModel(const RunData* run)
{
    return !run->hasLossModel();
}

bool lossModelNeverFitted(const RunData* run)
{
    // An empty stored list is the case where no model was fitted; a model of zeros has numbers in
    // it and gives false. The tool tip of the loss column tells the two apart by this.
    return StoredNumbers::doublesOf(run->getSettingValue(DynoSettingId_lossModel, 0, QVariant())).isEmpty();
}

void writeColumnList(const QString& key, const QList<int>& list)
{
    QVariantList values;
    for (int v : list)
        values.append(v);
    theSettings.setValue(key, values);
}

// Run field shown with its unit per column; -1 for the model's own columns.
int runFieldOfColumn(int column)
{
    switch (column) {
    case LoadedRunListField::Flagged: return RunListFields::favourite;
    case LoadedRunListField::PeakLossPower: return RunListFields::peakLossPower;
    case LoadedRunListField::PeakWheelPower: return RunListFields::measuredWheelPower;
    case LoadedRunListField::PeakEnginePower: return RunListFields::measuredEnginePower;
    case LoadedRunListField::PeakEngineTorque: return RunListFields::measuredEngineTorque;
    case LoadedRunListField::CreationTimestamp: return RunListFields::creationTimestamp;
    case LoadedRunListField::RunLength: return RunListFields::runLength;
    case LoadedRunListField::SelectionLength: return RunListFields::selectionLength;
    case LoadedRunListField::EngineSpeedSource: return RunListFields::engineSpeedSource;
    case LoadedRunListField::EngineSpeedRatio: return RunListFields::engineSpeedRatio;
    case LoadedRunListField::CorrectionValue: return RunListFields::enginePowerCorrectionValue;
    case LoadedRunListField::AmbientTemperature: return RunListFields::ambientTemperature;
    case LoadedRunListField::AmbientPressure: return RunListFields::ambientPressure;
    case LoadedRunListField::AmbientHumidity: return RunListFields::ambientHumidity;
    case LoadedRunListField::PeakRoadSpeed: return RunListFields::peakRoadSpeed;
    case LoadedRunListField::PeakEngineSpeed: return RunListFields::peakEngineSpeed;
    case LoadedRunListField::RunType: return RunListFields::type;
    case LoadedRunListField::Name: return RunListFields::name;
    case LoadedRunListField::Comment: return RunListFields::comment;
    // Columns 0, 1, 3, 4 ... 7 and 26 end up here; they have no run field, so a caller has to
    // handle them before it asks the run.
    default: return -1;
    }
}

// The engine speed at the peak of columns 8 ... 11.
int peakRpmField(int column)
{
    switch (column) {
    case LoadedRunListField::PeakLossPower: return RunListFields::peakLossPowerRPM;
    case LoadedRunListField::PeakWheelPower: return RunListFields::measuredWheelPowerRPM;
    case LoadedRunListField::PeakEnginePower: return RunListFields::measuredEnginePowerRPM;
    case LoadedRunListField::PeakEngineTorque: return RunListFields::measuredEngineTorqueRPM;
    default: return -1;
    }
}

} // namespace

LoadedRunListModel::LoadedRunListModel(QWidget* parent)
    : QAbstractTableModel(parent)
    , parentWidget(parent)
{
    printColumns = readColumnList(printColumnsKey, defaultPrintColumns());
    visibleColumns = readColumnList(visibleColumnsKey, QList<int>(LoadedRunListFieldCount, 1));
    for (int c = 0; c <= LoadedRunListField::RightOuterAxis; ++c)
        visibleColumns[c] = 1;
    loadColorSetup();
    loadLineStyleSetup();
    // The reverse of runFieldOfColumn(), so that slot_runInfoChanged() finds the cell for a
    // changed field. Columns without a run field are left out.
    for (int c = 0; c < LoadedRunListFieldCount; ++c) {
        const int field = runFieldOfColumn(c);
        if (field >= 0)
            fieldMap.insert(field, c);
    }
}

MainGraphMasterChannel LoadedRunListModel::masterChannel()
{
    return RunAnalysisOptions::current().masterChannel();
}

int LoadedRunListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(runList.size());
}

int LoadedRunListModel::columnCount(const QModelIndex&) const
{
    return LoadedRunListFieldCount;
}

// Row and column must be valid, since at() asserts on a bad row; data() checks them and sort()
// stays within the list.
QVariant LoadedRunListModel::displayValue(int row, int column) const
{
    const RunData* run = runList.at(row);
    switch (column) {
    case LoadedRunListField::Visible:
    case LoadedRunListField::Video: return QString();
    case LoadedRunListField::Bold: return boldFlags.at(row) ? QStringLiteral("B") : QString();
    case LoadedRunListField::Flagged:
        return run->getRunInfoValue(RunListFields::favourite, QVariant()).toBool() ? QStringLiteral("⚑") : QString();
    case LoadedRunListField::LeftInnerAxis:
    case LoadedRunListField::LeftOuterAxis:
    case LoadedRunListField::RightInnerAxis:
    case LoadedRunListField::RightOuterAxis:
        // A new row has an empty value list until newTrackingLineData() fills it; value() then
        // gives an empty string where at() would assert.
        return trackingLineValues.at(row).value(column - LoadedRunListField::LeftInnerAxis);
    case LoadedRunListField::PeakLossPower:
        if (hasNoLossModel(run))
            return tr("no loss model");
        [[fallthrough]];
    case LoadedRunListField::PeakWheelPower:
    case LoadedRunListField::PeakEnginePower:
    case LoadedRunListField::PeakEngineTorque: {
        QString text = run->getRunInfoValueStringWithUnit(RunListFieldId(runFieldOfColumn(column)));
        // An unknown peak or engine speed says nothing: no lone "@".
        const QString speed = masterChannel() == MainGraphMasterChannel::engineSpeed && !text.isEmpty()
                                  ? run->getRunInfoValueStringWithUnit(RunListFieldId(peakRpmField(column)))
                                  : QString();
        // A peak shown as 85 kW with a speed shown as 5200 rpm becomes 85 kW@5200 rpm. With road
        // speed or time as master channel the speed stays empty and the peak stands alone.
        if (!speed.isEmpty())
            text += QStringLiteral("@") + speed;
        return text;
    }
    case LoadedRunListField::Name:
    case LoadedRunListField::Comment:
        return run->getRunInfoValue(runFieldOfColumn(column), QVariant());
    case LoadedRunListField::RunDataPointer: return QVariant::fromValue(static_cast<void*>(runList.at(row)));
    default: return run->getRunInfoValueStringWithUnit(RunListFieldId(runFieldOfColumn(column)));
    }
}

// The state behind the columns that show a glyph, an icon or nothing as text: a bool, which the
// foreground colour and sortKey() use. Other columns give the same as for display.
QVariant LoadedRunListModel::userValue(int row, int column) const
{
    const RunData* run = runList.at(row);
    switch (column) {
    case LoadedRunListField::Visible: return visibleFlags.at(row);
    case LoadedRunListField::Bold: return boldFlags.at(row);
    case LoadedRunListField::Flagged: return run->getRunInfoValue(RunListFields::favourite, QVariant()).toBool();
    case LoadedRunListField::Video: return run->hasVideo();
    default: return displayValue(row, column);
    }
}

// Raw run values instead of the displayed text, so numbers sort by size: as text, 100 would come
// before 95. sort() takes the type of the key from the first row, so a column has to give the same
// type in all its rows.
QVariant LoadedRunListModel::sortKey(int row, int column) const
{
    const RunData* run = runList.at(row);
    switch (column) {
    case LoadedRunListField::Visible:
    case LoadedRunListField::Bold:
    case LoadedRunListField::Flagged:
    case LoadedRunListField::Video: return userValue(row, column);
    case LoadedRunListField::LeftInnerAxis:
    case LoadedRunListField::LeftOuterAxis:
    case LoadedRunListField::RightInnerAxis:
    case LoadedRunListField::RightOuterAxis: return 0;
    case LoadedRunListField::EngineSpeedSource:
    case LoadedRunListField::RunType: return displayValue(row, column).toString();
    case LoadedRunListField::Name:
    case LoadedRunListField::Comment: return displayValue(row, column).toString();
    default:
        if (column >= LoadedRunListField::RunDataPointer) {
            qDebug() << "LoadedRunListModel: column" << column << "Sorting method not defined";
            return QVariant();
        }
        return run->getRunInfoValue(runFieldOfColumn(column), QVariant());
    }
}

QColor LoadedRunListModel::backgroundColor(int row, int column) const
{
    if (!cellFlags.at(row).at(column))
        return QColor(Qt::white);
    if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque)
        return getColor(row, LoadedRunListField(column));
    return QColor(Qt::white);
}

bool LoadedRunListModel::engineSpeedRatioMissing(int row) const
{
    const RunData* run = runAt(row);
    if (!run)
        return false;
    // The leading :: picks the free function; without it the name would find this member, which
    // takes a row. The run's own settings are used, with the default ratio when none is stored.
    return ::engineSpeedRatioMissing(
        dynoTypeFromStored(int(run->getSettingValueDouble(DynoSettingId_dynoType, 0, 0.0))),
        engineSpeedSourceFromStored(int(run->getSettingValueDouble(DynoSettingId_engineSpeedSource, 0, 0.0))),
        run->getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0, defaultEngineSpeedRatio));
}

QVariant LoadedRunListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    if (!index.isValid() || row < 0 || column < 0 || row >= runList.size() || column >= LoadedRunListFieldCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return displayValue(row, column);
    case Qt::DecorationRole:
        if (column == LoadedRunListField::Visible)
            return visibleFlags.at(row) ? theIcons.iconEyeHighRes : QIcon();
        if (column == LoadedRunListField::Video)
            return runList.at(row)->hasVideo() ? theIcons.iconVideoHighRes : QIcon();
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == LoadedRunListField::Name || column == LoadedRunListField::Comment)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        if (!cellFlags.at(row).at(column))
            return QBrush(Qt::white);
        if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque)
            return QBrush(getColor(row, LoadedRunListField(column)));
        return QColor(Qt::white);
    case Qt::ForegroundRole:
        if (column == LoadedRunListField::Visible || column == LoadedRunListField::Flagged ||
            column == LoadedRunListField::Video)
            return QBrush(userValue(row, column).toBool() ? Qt::red : Qt::gray);
        if (column == LoadedRunListField::EngineSpeedRatio && engineSpeedRatioMissing(row))
            return QBrush(Qt::red);
        {
            // The text colour is derived from the cell's background, since the curve colours can
            // be dark or bright. An invalid colour falls back to black.
            const QColor background = backgroundColor(row, column);
            return background.isValid() ? QColor(Tools::getContrastColor(background, 0.6f)) : QColor(Qt::black);
        }
    case Qt::ToolTipRole:
        if (column == LoadedRunListField::EngineSpeedRatio && engineSpeedRatioMissing(row))
            return tr("Engine speed ratio not set: this run's engine speed and torque are the rollers', not the "
                      "engine's. Double-click to adjust the engine speed.");
        if (column == LoadedRunListField::PeakLossPower && hasNoLossModel(runList.at(row))) {
            if (lossModelNeverFitted(runList.at(row)))
                return tr("The run is calculated without a loss model: none was fitted when it was loaded. "
                          "\"Calculate Loss Model\" fits one.");
            return tr("The run is calculated without a loss model: it holds no coast-down to fit one, or the "
                      "calculator was closed without one. \"Calculate Loss Model\" fits one.");
        }
        return QVariant();
    case Qt::UserRole: return userValue(row, column);
    case SortRole: return sortKey(row, column);
    default: return QVariant();
    }
}

QVariant LoadedRunListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DecorationRole) {
        if (section == LoadedRunListField::Visible)
            return theIcons.iconEyeHighRes;
        if (section == LoadedRunListField::Video)
            return theIcons.iconVideoHighRes;
        return QVariant();
    }
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal) {
        switch (section) {
        case LoadedRunListField::Visible: return tr("Toggle visibility");
        case LoadedRunListField::Bold: return tr("Toggle bold");
        case LoadedRunListField::Flagged: return tr("Toggle flagged");
        case LoadedRunListField::Video: return tr("Play recorder video stream");
        default: return QVariant();
        }
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QStringLiteral("%1").arg(section + 1);
    switch (section) {
    case LoadedRunListField::Visible:
    case LoadedRunListField::Video: return QString();
    case LoadedRunListField::Bold: return QStringLiteral("B");
    case LoadedRunListField::LeftInnerAxis: return QStringLiteral(" ← ");
    case LoadedRunListField::LeftOuterAxis: return QStringLiteral("←←");
    case LoadedRunListField::RightInnerAxis: return QStringLiteral(" → ");
    case LoadedRunListField::RightOuterAxis: return QStringLiteral("→→");
    case LoadedRunListField::PeakLossPower: return tr("Loss power");
    case LoadedRunListField::PeakWheelPower: return tr("Wheel power");
    case LoadedRunListField::PeakEnginePower: return tr("Engine power");
    case LoadedRunListField::PeakEngineTorque: return tr("Engine torque");
    case LoadedRunListField::RunDataPointer: return QString();
    // The remaining columns borrow their labels from the run list, so both tables use the same
    // wording. Before theRunListModel exists the flag column still gets its symbol and the others
    // an empty label.
    default: {
        const int field = runFieldOfColumn(section);
        if (field < 0)
            return QVariant();
        if (field == RunListFields::favourite && !theRunListModel)
            return QStringLiteral("⚑");
        return theRunListModel ? theRunListModel->getHeaderLabelWithoutUnit(field) : QString();
    }
    }
}

bool LoadedRunListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() < 0 || index.row() >= runList.size())
        return false;
    const int row = index.row();
    RunData* run = runList.at(row);
    // Visible and Bold belong to the row and are kept here; the flag, name and comment are written
    // to the run itself. appendRun() starts a new row as visible and not bold, also when a file is
    // loaded again.
    switch (index.column()) {
    case LoadedRunListField::Visible: visibleFlags[row] = value.toBool(); break;
    case LoadedRunListField::Bold: boldFlags[row] = value.toBool(); break;
    case LoadedRunListField::Flagged: run->updateRunInfoValue(RunListFields::favourite, value.toBool()); break;
    case LoadedRunListField::Name: run->updateRunInfoValue(RunListFields::name, value); break;
    case LoadedRunListField::Comment: run->updateRunInfoValue(RunListFields::comment, value); break;
    default: return false;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags LoadedRunListModel::flags(const QModelIndex& index) const
{
    // An invalid index is the free area below the rows; it accepts drops too, so a run can be
    // dragged to the end of the list.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (!index.isValid())
        return f;
    f |= Qt::ItemIsDragEnabled;
    if (index.column() == LoadedRunListField::Name || index.column() == LoadedRunListField::Comment)
        f |= Qt::ItemIsEditable;
    return f;
}

Qt::DropActions LoadedRunListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList LoadedRunListModel::mimeTypes() const
{
    return {QString::fromLatin1(mimeType)};
}

QMimeData* LoadedRunListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    // The view passes one index per selected cell. A row selected across ten columns must still
    // yield its file name once, so rows already noted are skipped.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < runList.size() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (int row : rows)
        stream << runList.at(row)->fileName;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType), bytes);
    return mime;
}

bool LoadedRunListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                      const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(QString::fromLatin1(mimeType)))
        return false;
    // Row -1 means the drop landed on a cell or on free space: on a cell the dragged runs go
    // before its row, on free space to the end.
    if (row == -1)
        row = parent.isValid() ? parent.row() : int(runList.size());
    QStringList loaded;
    for (const RunData* run : runList)
        loaded.append(run->fileName);
    QByteArray bytes = data->data(QString::fromLatin1(mimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QStringList dragged;
    while (!stream.atEnd()) {
        QString name;
        stream >> name;
        if (stream.status() != QDataStream::Ok)
            break;
        // Only rows of this list can be dragged: a name that is not loaded
        // (another program's data) or a second copy is not ours to load.
        if (loaded.contains(name) && !dragged.contains(name))
            dragged.append(name);
    }
    if (stream.status() != QDataStream::Ok) {
        qDebug() << "LoadedRunListModel: malformed drop ignored";
        return false;
    }
    if (dragged.isEmpty())
        return false;
    QStringList order;
    // Rows before the drop position that are not dragged, then the dragged ones, then the rest.
    // With A B C D loaded and B dropped at row 3, the steps give A C, then B, then D.
    for (int r = 0; r < row && r < loaded.size(); ++r) {
        if (!dragged.contains(loaded.at(r)))
            order.append(loaded.at(r));
    }
    order.append(dragged);
    for (int r = qMax(row, 0); r < loaded.size(); ++r) {
        if (!dragged.contains(loaded.at(r)))
            order.append(loaded.at(r));
    }
    // newRunFromFile() refuses a file that is still in the list, so the list has to be empty
    // before the reload. order holds the names itself and does not depend on the rows.
    removeAllRuns();
    reloadInOrder(order, true);
    return true;
}

void LoadedRunListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || runList.isEmpty())
        return;
    // These columns have nothing to sort by, so the arrow is taken away again. The view answers
    // the signal with sort(-1), which ends at the check above.
    if ((column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::RightOuterAxis) ||
        column >= LoadedRunListField::RunDataPointer) {
        emit signal_resetSortOrderIndicator();
        return;
    }
    // The first row decides whether the column sorts as text or as numbers; the other rows are
    // converted to that kind.
    const QVariant first = sortKey(0, column);
    const bool asString = first.typeId() == QMetaType::QString;
    // A new key equal to keys already there goes before them: equal keys come
    // out in reverse row order.
    std::multimap<QString, QString> byString;
    std::multimap<double, QString> byNumber;
    for (int row = 0; row < runList.size(); ++row) {
        const QVariant key = sortKey(row, column);
        const QString& file = runList.at(row)->fileName;
        if (asString) {
            const QString k = key.toString();
            byString.emplace_hint(byString.lower_bound(k), k, file);
        } else {
            bool ok = false;
            double k = key.toDouble(&ok);
            // A value that is not a number sorts as 0; a flag sorts as 0 or 1.
            if (!ok)
                k = 0.0;
            byNumber.emplace_hint(byNumber.lower_bound(k), k, file);
        }
    }
    QStringList files;
    if (asString) {
        for (const auto& entry : byString)
            files.append(entry.second);
    } else {
        for (const auto& entry : byNumber)
            files.append(entry.second);
    }
    // Descending is the exact reverse of ascending, ties included. With A and B at 100 and C at 90
    // in rows 0 ... 2, ascending gives C B A and descending A B C.
    if (order == Qt::DescendingOrder)
        std::reverse(files.begin(), files.end());
    // The names are collected by now, since the rows that supplied them go. The indicator is not
    // reset, because the arrow belongs to the order being made; a drop passes true, as its order
    // follows no column.
    removeAllRuns();
    reloadInOrder(files, false);
}

void LoadedRunListModel::reloadInOrder(const QStringList& files, bool resetSortIndicator)
{
    // A file that fails is named and the others are still loaded. newRunFromFile() has told the
    // reason by then, and the run has no row afterwards.
    for (const QString& file : files) {
        if (!newRunFromFile(file, resetSortIndicator))
            Tools::showError(tr("This run could not be loaded again:\n") + file);
    }
}

bool LoadedRunListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0)
        return true;
    const int previous = int(runList.size());
    // Cuts the range at the end of the list: in a list of 5, row 3 with count 10 gives last =
    // min(13, 5) - 1 = 4, so rows 3 and 4 go.
    const int last = qMin(row + count, previous) - 1;
    if (count > 0 && row <= last) {
        beginRemoveRows(parent, row, last);
        for (int i = row; i <= last; ++i) {
            // Takes the same index each time, because the rows behind move up. The five lists lose
            // the entry together, or the flags would belong to the wrong run.
            RunData* run = runList.takeAt(row);
            trackingLineValues.removeAt(row);
            visibleFlags.removeAt(row);
            boldFlags.removeAt(row);
            cellFlags.removeAt(row);
            releaseRun(run);
        }
        endRemoveRows();
    }
    // Sent with the new and the former count, even when no row was removed, as when an empty list
    // is cleared.
    emit signal_runCountChanged(int(runList.size()), previous);
    return true;
}

void LoadedRunListModel::releaseRun(RunData* run)
{
    if (!run)
        return;
    // Cut off first, so that whatever the run emits from here on no longer reaches a model that
    // has dropped its row. The cache may hand out the same object again, and appendRun() would
    // then connect it a second time.
    disconnect(run, nullptr, this, nullptr);
    // The calibration window may still draw this run: it lets go before the
    // vectors are freed.
    AnalysisHooks& hooks = AnalysisHooks::instance();
    if (inertiaCalibrationTool && hooks.removeFromInertiaCalibration)
        hooks.removeFromInertiaCalibration(inertiaCalibrationTool, run);
    run->freeMemory();
}

void LoadedRunListModel::setProgress(float fraction) const
{
    if (RunDataHooks::instance().taskProgress)
        RunDataHooks::instance().taskProgress(fraction);
}

// Expects a run that is loaded and calculated, since views may read the row as soon as
// endInsertRows() is called. The entries of the parallel lists and the colour and line style for
// the row are therefore made before that.
void LoadedRunListModel::appendRun(RunData* run)
{
    const int row = int(runList.size());
    beginInsertRows(QModelIndex(), row, row);
    runList.append(run);
    visibleFlags.append(true);
    boldFlags.append(false);
    cellFlags.append(QList<bool>(LoadedRunListFieldCount, true));
    trackingLineValues.append(QStringList());
    expandColorTable(row);
    expandLineStyleTable(row);
    endInsertRows();
    // Connected after the load, so the changes made by loading do not come back as updates of a
    // row that does not exist yet.
    connect(run, &RunData::signal_runInfoChanged, this, &LoadedRunListModel::slot_runInfoChanged);
    connect(run, &RunData::signal_vectorsChanged, this, &LoadedRunListModel::slot_runVectorsChanged);
    runAddedMark = true;
    emit signal_runCountChanged(int(runList.size()), row);
}

RunData* LoadedRunListModel::newRunFromFile(const QString& fileName, bool resetSortIndicator)
{
    // A file has one row at most, because removal, dropping and sorting identify a run by its file
    // name.
    if (isRunLoaded(fileName)) {
        Tools::showError(tr("File already opened in this session"));
        return nullptr;
    }
    setProgress(0.0f);
    RunData* result = nullptr;
    // What the load had to say about a file it read anyway: told after the load.
    StepOutcome notice;
    RunData* run = theOpenedRunsManager.getRunData(fileName);
    if (!run) {
        Tools::showError(tr("Error opening run data file\n") + fileName);
    } else {
        run->updateRunInfoValue(RunListFields::lastAccessTimestamp, QDateTime::currentSecsSinceEpoch());
        setProgress(0.3f);
        // The load and the calculation below report failure by a number other than 0. A 1 from the
        // load gets the general message; other values have their text waiting in the run.
        const int loaded = run->loadAll(RunData::LoadFollowedBy::calculation);
        notice = run->takeLoadNotice();
        if (loaded != 0) {
            if (loaded == 1)
                Tools::showError(tr("Error reading run data from file"));
            else
                run->takeRefusal().tell();
            // No row holds it: what was read goes, the run stays in the cache.
            run->freeMemory();
        } else {
            setProgress(0.6f);
            if (run->calculateAll(false) != 0) {
                // Told once the run's memory is given back.
                const StepOutcome failed = run->takeRefusal();
                run->freeMemory();
                setProgress(1.0f);
                failed.tell();
            } else {
                result = run;
                appendRun(run);
            }
        }
    }
    setProgress(1.0f);
    notice.tell();
    // A run added at the end breaks a sorted order, so the arrow goes; sort() passes false here.
    if (resetSortIndicator)
        emit signal_resetSortOrderIndicator();
    return result;
}

void LoadedRunListModel::removeAllRuns()
{
    removeRows(0, int(runList.size()));
}

void LoadedRunListModel::removeRunByFilename(const QString& fileName)
{
    // newRunFromFile() keeps file names unique, so the first match is the one to remove. An
    // unknown name does nothing.
    for (int row = 0; row < runList.size(); ++row) {
        if (runList.at(row)->fileName == fileName) {
            removeRows(row, 1);
            return;
        }
    }
}

bool LoadedRunListModel::isRunLoaded(const QString& fileName) const
{
    for (const RunData* run : runList) {
        if (run->fileName == fileName)
            return true;
    }
    return false;
}

RunData* LoadedRunListModel::getLastRunData() const
{
    return runList.isEmpty() ? nullptr : runList.last();
}

int LoadedRunListModel::rowOfRun(const RunData* run) const
{
    // Compares addresses, so a null run or one already removed gives -1, which the slots below
    // take as nothing to do.
    for (int row = 0; row < runList.size(); ++row) {
        if (runList.at(row) == run)
            return row;
    }
    return -1;
}

bool LoadedRunListModel::isRunVisible(int row) const
{
    return row >= 0 && row < visibleFlags.size() && visibleFlags.at(row);
}

bool LoadedRunListModel::isRunBold(int row) const
{
    return row >= 0 && row < boldFlags.size() && boldFlags.at(row);
}

bool LoadedRunListModel::isFieldVisible(int row, LoadedRunListField column) const
{
    // A field needs both the cell's own flag and its column to be on. The range checks stand first
    // because at() asserts.
    return row >= 0 && row < cellFlags.size() && column >= 0 && column < LoadedRunListFieldCount &&
           cellFlags.at(row).at(column) && visibleColumns.at(column);
}

bool LoadedRunListModel::isColumnVisible(LoadedRunListField column) const
{
    return column >= 0 && column < LoadedRunListFieldCount && visibleColumns.at(column);
}

bool LoadedRunListModel::isColumnPrintable(int column)
{
    // Columns 4 ... 25, which makes 22: the four switch columns in front and the pointer column
    // are left out.
    return column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::Comment;
}

bool LoadedRunListModel::isFieldEnabledOnPrint(LoadedRunListField column) const
{
    // isColumnPrintable() also bounds the index for the two lookups. A column hidden on screen is
    // not printed, though its print choice stays stored.
    return isColumnPrintable(column) && printColumns.at(column) && visibleColumns.at(column);
}

void LoadedRunListModel::changeColumnVisibility(int column, bool visible)
{
    if (column < 0 || column >= LoadedRunListFieldCount)
        return;
    visibleColumns[column] = visible ? 1 : 0;
    // The cells are announced too because isFieldVisible() depends on the column; an empty list
    // has no cell to name.
    if (!runList.isEmpty())
        emit dataChanged(index(0, column), index(int(runList.size()) - 1, column));
    if (tableView && column != LoadedRunListField::RunDataPointer)
        tableView->setColumnHidden(column, !visible);
    writeColumnList(visibleColumnsKey, visibleColumns);
}

void LoadedRunListModel::toggleColumnPrint(int column)
{
    if (column < 0 || column >= LoadedRunListFieldCount)
        return;
    printColumns[column] = printColumns.at(column) ? 0 : 1;
    emit headerDataChanged(Qt::Horizontal, column, column);
    writeColumnList(printColumnsKey, printColumns);
}

void LoadedRunListModel::setView(QTableView* view)
{
    tableView = view;
    if (!view)
        return;
    for (int c = 0; c < LoadedRunListField::RunDataPointer; ++c)
        view->setColumnHidden(c, visibleColumns.at(c) == 0);
    view->setColumnHidden(LoadedRunListField::RunDataPointer, true);
}

QList<ChannelSetup*> LoadedRunListModel::listAvailableChannelSetups() const
{
    // Collects the setups of the loaded runs without repeats, compared by pointer, in the order
    // they are first met. An empty result is told to the operator, so calling this can bring up a
    // message.
    QList<ChannelSetup*> setups;
    for (const RunData* run : runList) {
        for (const VectorChannel* channel : run->listVectorChannels()) {
            if (channel && channel->setup && !setups.contains(channel->setup))
                setups.append(channel->setup);
        }
    }
    if (setups.isEmpty())
        Tools::showInfo(tr("Load some runs to get available channels"));
    return setups;
}

LoadedRunListField LoadedRunListModel::loadedRunListFieldFromPlotAxis(int axis)
{
    // Plot axes are not numbered in column order: axis 3 is column 5 and axis 1 is column 6. An
    // unknown number is logged and treated as the left inner axis.
    switch (axis) {
    case 0: return LoadedRunListField::LeftInnerAxis;
    case 3: return LoadedRunListField::LeftOuterAxis;
    case 1: return LoadedRunListField::RightInnerAxis;
    case 4: return LoadedRunListField::RightOuterAxis;
    default: qDebug() << "Invalid plot axis" << axis; return LoadedRunListField::LeftInnerAxis;
    }
}

// Recalculates the runs one after the other with the chosen correction standard. If a run cannot
// follow, the option goes back to the standard that run still carries, so that the option shown
// and the results agree.
void LoadedRunListModel::slot_recalculate()
{
    if (runList.isEmpty())
        return;
    const RunAnalysisOptions& options = RunAnalysisOptions::current();
    const int wanted = storedNumber(options.correctionStandard());
    const auto standardOf = [](const RunData* run) {
        return run->getRunInfoValue(RunListFields::enginePowerCorrectionStandard, -1).toInt();
    };
    setProgress(0.0f);
    int refusedStandard = -1;
    // The runs that failed alike (their folder on a failing stick) are told
    // together, once the pass has ended.
    QStringList failures;
    const int count = int(runList.size());
    // count is fixed for the progress fraction. The present size is checked as well, so a list
    // that shrinks during the pass is not read beyond its end.
    for (int row = 0; row < count && row < runList.size(); ++row) {
        RunData* run = runList.at(row);
        // Going back: a run that could not follow still shows the standard put back.
        if (!(restoringStandard && run->calculated && standardOf(run) == wanted)) {
            const int result = run->slot_recalculate();
            if (const StepOutcome failed = run->takeRefusal(); failed.isError())
                failures.append(failed.text);
            // A queued calculation is not a refusal. With standard 2 wanted, a first run that
            // fails and still holds results for 1 sets refusedStandard to 1; a later one left at 3
            // does not change it.
            if (result != 0 && result != RunData::calculationQueued && run->calculated && standardOf(run) != wanted
                && refusedStandard < 0)
                refusedStandard = standardOf(run);
            emit dataChanged(index(row, 0), index(row, LoadedRunListField::RunDataPointer));
        }
        setProgress(float(row + 1) / float(count));
    }
    if (refusedStandard >= 0 && !restoringStandard) {
        // restoreCorrectionStandard() may lead back into this slot. The flag makes that inner pass
        // skip the runs which already carry the restored standard and keeps it from restoring once
        // more, so the two cannot call each other without end.
        restoringStandard = true;
        qDebug().noquote() << "The loaded runs keep correction standard" << refusedStandard
                           << "- a run could not be recalculated with" << wanted;
        options.restoreCorrectionStandard(correctionStandardFromStored(refusedStandard));
        restoringStandard = false;
    }
    if (!failures.isEmpty())
        StepOutcome::failure(RunFileReadNotice::joined(failures)).tell();
}

void LoadedRunListModel::slot_runInfoChanged(const QString&, RunListFieldId fieldId, const QVariant&)
{
    const int row = rowOfRun(qobject_cast<RunData*>(sender()));
    // Fields without a column, such as the last access time, change no cell.
    if (row < 0 || !fieldMap.contains(fieldId))
        return;
    const QModelIndex cell = index(row, fieldMap.value(fieldId));
    emit dataChanged(cell, cell);
}

void LoadedRunListModel::slot_runVectorsChanged()
{
    const int row = rowOfRun(qobject_cast<RunData*>(sender()));
    if (row < 0)
        return;
    // The hidden pointer column stands for the run's curves: a change there tells listeners that
    // the vectors are new, without announcing the visible cells.
    const QModelIndex cell = index(row, LoadedRunListField::RunDataPointer);
    emit dataChanged(cell, cell);
}

void LoadedRunListModel::slot_runListModelHeaderChanged()
{
    emit headerDataChanged(Qt::Horizontal, 0, LoadedRunListFieldCount - 1);
}

void LoadedRunListModel::newTrackingLineData(int row, const QList<QString>& values)
{
    if (row < 0 || row >= trackingLineValues.size())
        return;
    // Stored without a signal, so that the values of several rows can be set first and
    // updateTrackingLineData() announces them once. Entries 0 ... 3 appear in columns 4 ... 7.
    trackingLineValues[row] = values;
}

void LoadedRunListModel::updateTrackingLineData()
{
    if (runList.isEmpty())
        return;
    emit dataChanged(index(0, LoadedRunListField::LeftInnerAxis),
                     index(int(runList.size()) - 1, LoadedRunListField::RightOuterAxis), {Qt::DisplayRole});
}

void LoadedRunListModel::applyEngineSpeedSourceToAllVisible(int source)
{
    for (int row = 0; row < runList.size(); ++row) {
        if (visibleFlags.at(row))
            runList.at(row)->updateSettingValue(DynoSettingId_engineSpeedSource, source, 0);
    }
}

void LoadedRunListModel::applySpeedRatioToAllVisible(double ratio, double slipCoefficient)
{
    for (int row = 0; row < runList.size(); ++row) {
        if (!visibleFlags.at(row))
            continue;
        runList.at(row)->updateSettingValue(DynoSettingId_engineSpeedRatio, ratio, 0);
        runList.at(row)->updateSettingValue(DynoSettingId_slipEstimationCoefficient, slipCoefficient, 0);
    }
}

StepOutcome LoadedRunListModel::selectRangeInAllVisible(AutoSelectionVector vector, double min, double max)
{
    QStringList notices;
    for (int row = 0; row < runList.size(); ++row) {
        if (!visibleFlags.at(row))
            continue;
        const StepOutcome selected = runList.at(row)->runAutoSelection(vector, min, max);
        if (!selected.text.isEmpty())
            notices.append(selected.text);
        // Queued and not calculated here, also for a run that gave a notice.
        runList.at(row)->queueRecalculation();
    }
    // The notices go back one per line within an ok outcome; the caller decides how to show them.
    return StepOutcome::ok(notices.join(QLatin1Char('\n')));
}
