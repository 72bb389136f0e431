/*
 * Keeps the table of runs in step with the run files, which hold the primary copy of the values.
 * An edit in the table goes through setData() into the file and then into the row; a change
 * reported for a file takes the other way, through slot_runInfoChanged(). storeRunRow() makes the
 * row of a new run, and slot_projectDataChanged() carries a project's value into the files of its
 * runs. A row the database cannot take yet waits in rowsWaiting, with its writer's lock, if one
 * was handed over, in rowLocks.
 */
#include "RunListModel.h"

#include "Colors.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunDeleteDialog.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

RunListModel* theRunListModel = nullptr;

namespace {

// A static inside the function exists from its first use, so the query can be set before a model
// is made. It stays empty until then, which is why data() tests it before calling it.
std::function<bool(const QString&)>& loadedRunQuery()
{
    static std::function<bool(const QString&)> query;
    return query;
}

} // namespace

QDebug RunListFields::operator<<(QDebug debug, const RunListFieldId& field)
{
    const QDebugStateSaver saver(debug);
    // Before the model exists, or for an id without a descriptor, the number is written instead of
    // the key: `comment` comes out as 23. The saver above puts the stream's quoting back on
    // return, so noquote() does not reach the caller's later output.
    const TableModelFieldDescriptor* descriptor = theRunListModel ? theRunListModel->descriptor(field) : nullptr;
    debug.noquote() << (descriptor ? descriptor->databaseKey : QString::number(static_cast<int>(field)));
    return debug;
}

void RunListModel::setLoadedRunQuery(std::function<bool(const QString&)> query)
{
    loadedRunQuery() = std::move(query);
}

// A translation is found by its context and source text together. tr() would look in this class's
// own context, and a text changed here but not in the registry would lose its translation.
QStringList RunListModel::engineSpeedSourceLabels()
{
    // Owned by the dyno settings registry, which offers them in its combo box;
    // the same texts in its translation context.
    return {QCoreApplication::translate("DynoSettings", "calculated"),
            QCoreApplication::translate("DynoSettings", "eng. speed in"),
            QCoreApplication::translate("DynoSettings", "OBD"),
            QCoreApplication::translate("DynoSettings", "CAN channel"),
            QCoreApplication::translate("DynoSettings", "VP_engineSpeed")};
}

RunListModel::RunListModel(QWidget* parent, QSqlDatabase db)
    : CustomSqlTableModel(parent, db)
{
    qRegisterMetaType<RunListFieldId>("RunListFieldId");

    enumLabelLists.insert(RunListFields::engineSpeedSource, new QStringList(engineSpeedSourceLabels()));
    // Gives the model its own copy of a settings list. A list the settings do not have comes back
    // null, and its field then gets no entry in enumLabelLists instead of a null one.
    const auto settingsLabels = [](SettingsLabelList list) -> const QStringList* {
        const QStringList* labels = theSettings.labels(list);
        return labels ? new QStringList(*labels) : nullptr;
    };
    if (const QStringList* labels = settingsLabels(SettingsLabelList::powerCorrectionStandard))
        enumLabelLists.insert(RunListFields::enginePowerCorrectionStandard, labels);
    if (const QStringList* labels = settingsLabels(SettingsLabelList::runType))
        enumLabelLists.insert(RunListFields::type, labels);
    if (const QStringList* labels = settingsLabels(SettingsLabelList::controllerBoard))
        enumLabelLists.insert(RunListFields::deviceCode, labels);

    fieldDescriptors.resize(RunListFieldCount);
    registerFields();

    // Run files name their run fields through this model; the import below
    // already writes into run files.
    if (!theRunListModel)
        theRunListModel = this;
    if (createTable(db, QStringLiteral("runs2")))
        tryV1DatabaseImport();

    // Columns that later versions added; old rows take these texts.
    addNewField(RunListFields::peakLossPower, QStringLiteral("0"));
    addNewField(RunListFields::peakLossPowerRPM, QStringLiteral("0"));
    addNewField(RunListFields::name, QString());
    addNewField(RunListFields::type, QStringLiteral("0"));
    addNewField(RunListFields::deviceCode, QString());
    addNewField(RunListFields::distance, QString());
    addNewField(RunListFields::selectionLength, QStringLiteral("0"));

    loadTableData(QStringLiteral("runs2"));

    if (theProjectListModel)
        connect(theProjectListModel, &ProjectListModel::signal_projectDataChanged, this,
                &RunListModel::slot_projectDataChanged);

    deleteDialog = new RunDeleteDialog(parent);
    createPreview(parent);
}

RunListModel::~RunListModel()
{
    // A dialog or popup with a parent widget is deleted by that parent; deleting it here too would
    // leave two owners. Only one without a parent is the model's to delete.
    if (deleteDialog && !deleteDialog->parent())
        delete deleteDialog;
    if (previewPopup && !previewPopup->parent())
        delete previewPopup;
    // Only the model the global pointer names clears it: a second model, which the constructor did
    // not enter there, can go without taking the first one from its users.
    if (theRunListModel == this)
        theRunListModel = nullptr;
}

void RunListModel::registerFields()
{
    using namespace RunListFields;
    // Fills in the arguments that are the same for all run fields. `key` is the column's name in
    // the table, and slot_runInfoChanged() puts it into its SQL text as it stands, so it must
    // remain a plain column name.
    auto field = [this](int id, const char* key, const QString& label, const QString& compact, const QString& tip,
                        SQLiteDataType type, int size, Quantity quantity, int flags) {
        registerField(-1, id, QString::fromLatin1(key), label, compact, tip, type, size, quantity, flags, QVariant(), 0);
    };
    const QString flag = QStringLiteral("\u2691");
    field(id, "id", tr("DB ID"), tr("DB\nID"), tr("Database entry ID"), SQLiteInteger, 0, Quantity::Integer,
          FieldInternal);
    field(projectId, "projectId", tr("Project ID"), tr("Project\nID"), tr("Parent project database ID"),
          SQLiteInteger, 0, Quantity::Integer, FieldInternal);
    field(filename, "filename", tr("Data filename"), tr("Data\nfilename"), tr("Run data filename"), SQLiteVarchar,
          1024, Quantity::None, FieldInternal);
    field(favourite, "favourite", flag, flag, tr("Marked favourite"), SQLiteBool, 0, Quantity::None, FieldInEditor);
    field(creationTimestamp, "creationTimestamp", tr("Created"), tr("Created"), tr("Creation timestamp"),
          SQLiteTimestamp, 0, Quantity::None, 0);
    field(modificationTimestamp, "modificationTimestamp", tr("Modified"), tr("Modified"),
          tr("Last modification timestamp"), SQLiteTimestamp, 0, Quantity::None, 0);
    field(lastAccessTimestamp, "lastAccessTimestamp", tr("Accessed"), tr("Accessed"), tr("Last access timestamp"),
          SQLiteTimestamp, 0, Quantity::None, 0);
    field(runLength, "runLength", tr("Log length"), tr("Log\nlength"), tr("Log length"), SQLiteReal, 0, Quantity::Time,
          0);
    field(engineSpeedSource, "engineSpeedSource", tr("Speed source"), tr("Speed\nsource"), tr("Engine speed source"),
          SQLiteEnum, 0, Quantity::None, 0);
    field(engineSpeedRatio, "engineSpeedRatio", tr("Speed ratio"), tr("Speed\nratio"), tr("Engine speed ratio"),
          SQLiteReal, 0, Quantity::None, 0);
    field(enginePowerCorrectionStandard, "enginePowerCorrectionStandard", tr("Correction standard"),
          tr("Corr.\nstandard"), tr("Engine power correction standard"), SQLiteEnum, 0, Quantity::None, 0);
    field(enginePowerCorrectionValue, "enginePowerCorrectionValue", tr("Correction value"), tr("Corr.\nvalue"),
          tr("Engine power correction value"), SQLiteReal, 0, Quantity::Fraction, 0);
    field(ambientTemperature, "ambientTemperature", tr("Amb. temperature"), tr("Amb.\ntemp."),
          tr("Ambient temperature"), SQLiteReal, 0, Quantity::Temperature, 0);
    field(ambientPressure, "ambientPressure", tr("Amb. pressure"), tr("Amb.\npress."), tr("Ambient pressure"),
          SQLiteReal, 0, Quantity::Pressure, 0);
    field(ambientHumidity, "ambientHumidity", tr("Amb. humidity"), tr("Amb.\nhum."), tr("Ambient humidity"),
          SQLiteReal, 0, Quantity::Fraction, 0);
    field(measuredEnginePower, "measuredEnginePower", tr("Engine power"), tr("Engine\npower"),
          tr("Peak measured engine power"), SQLiteReal, 0, Quantity::Power, 0);
    field(measuredEnginePowerRPM, "measuredEnginePowerRPM", tr("Engine power @"), tr("Engine\npower @"),
          tr("Peak measured engine power engine speed"), SQLiteReal, 0, Quantity::RotationalSpeed, 0);
    field(measuredEngineTorque, "measuredEngineTorque", tr("Engine torque"), tr("Engine\ntorque"),
          tr("Peak measured engine torque"), SQLiteReal, 0, Quantity::Torque, 0);
    field(measuredEngineTorqueRPM, "measuredEngineTorqueRPM", tr("Engine torque @"), tr("Engine\ntorque @"),
          tr("Peak measured engine torque engine speed"), SQLiteReal, 0, Quantity::RotationalSpeed, 0);
    field(measuredWheelPower, "measuredWheelPower", tr("Wheel power"), tr("Wheel\npower"),
          tr("Peak measured power on wheels"), SQLiteReal, 0, Quantity::Power, 0);
    field(measuredWheelPowerRPM, "measuredWheelPowerRPM", tr("Wheel power @"), tr("Wheel\npower @"),
          tr("Peak measured power on wheels engine speed"), SQLiteReal, 0, Quantity::RotationalSpeed, 0);
    field(peakRoadSpeed, "peakRoadSpeed", tr("Peak road speed"), tr("Peak\nroad speed"), tr("Peak road speed"),
          SQLiteReal, 0, Quantity::Speed, 0);
    field(peakEngineSpeed, "peakEngineSpeed", tr("Peak engine speed"), tr("Peak\neng. speed"), tr("Peak engine speed"),
          SQLiteReal, 0, Quantity::RotationalSpeed, 0);
    field(comment, "comment", tr("Comment"), tr("Comment"), tr("Run comment"), SQLiteVarchar, 2000, Quantity::None,
          FieldInEditor);
    field(selectionStart, "selectionStart", tr("Sel. start"), tr("Sel.\nstart"), tr("Selection start"), SQLiteReal, 0,
          Quantity::Time, FieldInternal);
    field(selectionEnd, "selectionEnd", tr("Sel. end"), tr("Sel.\nend"), tr("Selection end"), SQLiteReal, 0,
          Quantity::Time, FieldInternal);
    field(createdWithSoftwareVersion, "createdWithSoftwareVersion", tr("Created with"), tr("Created\nwith"),
          tr("Software version at file creation"), SQLiteVarchar, 100, Quantity::None, 0);
    field(peakLossPower, "peakLossPower", tr("Peak loss"), tr("Peak\nloss"), tr("Peak loss power"), SQLiteReal, 0,
          Quantity::Power, 0);
    field(peakLossPowerRPM, "peakLossPowerRPM", tr("Peak loss @"), tr("Peak\nloss @"),
          tr("Peak loss power engine speed"), SQLiteReal, 0, Quantity::RotationalSpeed, 0);
    field(name, "name", tr("Name"), tr("Name"), tr("Run name"), SQLiteVarchar, 100, Quantity::None, FieldInEditor);
    field(type, "type", tr("Type"), tr("Type"), tr("Run type"), SQLiteEnum, 0, Quantity::None, 0);
    field(deviceCode, "deviceCode", tr("Device"), tr("Device"), tr("Device"), SQLiteEnum, 0, Quantity::None, 0);
    field(distance, "distance", tr("Distance"), tr("Distance"), tr("Run distance"), SQLiteReal, 0, Quantity::Distance,
          0);
    field(selectionLength, "selectionLength", tr("Sel. length"), tr("Sel.\nlength"), tr("Selection length"),
          SQLiteReal, 0, Quantity::Time, 0);
}

QVariant RunListModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::TextAlignmentRole
        && (index.column() == RunListFields::filename || index.column() == RunListFields::comment))
        return static_cast<uint>(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::BackgroundRole) {
        // The run's file name decides the colour, asked anew at each painting, so nothing about
        // loaded runs is stored in the model. A run that is not loaded gets no brush at all, and
        // the base class is not asked for one.
        const std::function<bool(const QString&)>& isLoaded = loadedRunQuery();
        if (isLoaded && isLoaded(dataRawByRowAndId(index.row(), RunListFields::filename).toString()))
            return QBrush(theColors.colorActive, Qt::SolidPattern);
        return QVariant();
    }
    return CustomSqlTableModel::data(index, role);
}

bool RunListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The run file is the primary store: a changed value goes into the file
    // first, and a run whose file cannot be opened keeps its old value.
    const QVariant current = data(index, Qt::UserRole);
    // The second test catches a change between no value and a value that compares equal to it. An
    // unchanged value skips the file, so it needs no run file that can be opened.
    if (value != current || value.isValid() != current.isValid()) {
        // When the file name itself is set, the new name says which file to write: a freshly
        // inserted row has no name yet that could be looked up.
        const QString file = index.column() == RunListFields::filename
            ? value.toString()
            : dataRawByRowAndId(index.row(), RunListFields::filename).toString();
        RunData* run = theOpenedRunsManager.getRunData(file);
        if (!run) {
            qDebug().noquote() << QStringLiteral("Save run info in file: Run file not available ") + file;
            return false;
        }
        run->updateRunInfoValue(static_cast<RunListFieldId>(index.column()), value);
    }
    return QSqlTableModel::setData(index, value, role);
}

void RunListModel::setProjectId(int projectId)
{
    // Choosing the same project again costs no new query and leaves the rows as they are. Rows
    // that changed in the database meanwhile are therefore not read by this call.
    if (projectId == currentProjectId)
        return;
    currentProjectId = projectId;
    setFilter(QStringLiteral("projectId=%1").arg(projectId));
    select();
}

namespace {
// How long storing a run's row waits for another program's lock on the database.
constexpr int kRowBusyWaitMs = 500;
} // namespace

// Works in a fixed order: look for an existing row, read the file, write the project's values into
// it, insert the row, submit it, and write the row's id back last. `writerLock` may be null; it is
// moved from only when the row is kept waiting. When the row is stored or the call fails, the lock
// stays with the caller, who has to let it go.
RunListModel::RowOutcome RunListModel::storeRunRow(const QString& file, RunFileLock* writerLock)
{
    RowOutcome outcome;
    const QString name = QFileInfo(file).fileName();
    // Asked of the database and not of the model's rows, since the filter shows one project and
    // the file may be named by a row of another. A failed query is only logged: the run is then
    // still tried.
    QSqlQuery duplicate(database());
    duplicate.prepare(QStringLiteral("SELECT projectId FROM runs2 WHERE filename=?"));
    duplicate.addBindValue(file);
    if (!duplicate.exec()) {
        logSqlError(duplicate);
    } else if (duplicate.next()) {
        outcome.why = tr("The run %1 is not stored in the runs table: a row of project %2 already names its file %3.")
                          .arg(name)
                          .arg(duplicate.value(0).toInt())
                          .arg(file);
        return outcome;
    }
    // A second call for a file whose row still waits must not insert another row: the database
    // does not have the first one yet, so the query above cannot find it.
    if (rowsWaiting.contains(file)) {
        // The lock is moved only when none is kept for this file. emplace() on a key already there
        // may move it into an element that is thrown away, and the lock would be released with it.
        if (writerLock && writerLock->held() && rowLocks.find(file) == rowLocks.end())
            rowLocks.emplace(file, std::move(*writerLock));
        outcome.kind = RowOutcome::Kind::kept;
        return outcome;
    }

    RunData* run = theOpenedRunsManager.getRunData(file);
    if (!run) {
        outcome.why = QFileInfo::exists(file)
            ? tr("The run %1 is not stored in the runs table: its file %2 cannot be opened.").arg(name, file)
            : tr("The run %1 is not stored in the runs table: its file %2 is gone. Put back, it is taken into "
                 "the table at the next start.")
                  .arg(name, file);
        return outcome;
    }
    // Read again: the file is the primary store of these values.
    run->runInfoLoaded = false;
    run->loadRunInfo();
    outcome.notice = run->takeLoadNotice().text;

    // The project's values into the file before its row, as every value of
    // a row goes into its file first. A file that refuses them keeps its run
    // (its row is still stored); the operator learns which file it is.
    run->loadProjectInfo();
    // A project that is not in the table leaves the file's project values alone.
    const int projectRow = theProjectListModel ? theProjectListModel->rowFromProjectId(currentProjectId) : -1;
    // A project that was not found gives -1 here, and so does a missing project model. The row is
    // stored in both cases, under currentProjectId.
    if (projectRow >= 0) {
        int refused = 0;
        // Each field is tried even after one was refused, and `refused` counts those with a result
        // other than 0. Three refused fields give 3 in the log but a single notice for the
        // operator.
        for (int field = 0; field < ProjectListFieldCount; ++field)
            refused += run->updateProjectInfoValue(static_cast<ProjectListFieldId>(field),
                                                   theProjectListModel->dataRawByRowAndId(projectRow, field), false)
                       != 0;
        // A file opened read-only (a medium that takes no writes) is one the
        // operator chose to list as it is.
        if (refused > 0 && !run->readOnly) {
            qDebug().noquote() << "Project values not written into the run file" << file << ":" << refused;
            const QString unwritten =
                tr("The project's values could not be written into the run file %1; it keeps those it had.").arg(file);
            // The file's own load notice may already stand here; the new text goes below it after
            // an empty line, so neither is lost.
            outcome.notice = outcome.notice.isEmpty() ? unwritten : outcome.notice + QStringLiteral("\n\n") + unwritten;
        }
    }

    const int row = rowCount();
    if (!insertRows(row, 1)) {
        qDebug() << Q_FUNC_INFO << "the table takes no new row for" << file << lastError();
        outcome.why = tr("The run %1 is not stored in the runs table: the table takes no new row (%2).")
                          .arg(name, lastError().text());
        return outcome;
    }
    // The file name first: every later write of the row finds its file by it.
    setDataRawByRowAndId(row, RunListFields::filename, file);
    setDataRawByRowAndId(row, RunListFields::projectId, currentProjectId);
    // A figure the file marks unknown is kept there as 0 for its readers; in
    // the row it stays empty, or the table would show that 0 as the run's.
    for (int field = RunListFields::favourite; field < RunListFieldCount; ++field)
        setDataRawByRowAndId(row, field,
                             run->unknownRunFields.contains(field) ? QVariant() : run->getRunInfoValue(field, QVariant()));
    // A database another program holds keeps the row out of the table until
    // it can be stored; its file gets its id then.
    const int projectId = currentProjectId;
    const QPointer<RunListModel> self(this);
    const QString what = tr("The row of run %1").arg(name);
    // STOP waits on this: a database another program holds keeps the row
    // after one short wait, not after the busy tries of other writes.
    const bool stored = submitOrKeep(what, [self, file, projectId](const QVariant& id) {
        if (self)
            self->rowsWaiting.removeAll(file);
        RunData* kept = theOpenedRunsManager.getRunData(file);
        if (!kept || kept->updateRunInfoValue(RunListFields::id, id) != 0)
            qDebug().noquote() << "Row id" << id.toString() << "not written into its run file" << file
                               << "; the next start writes it";
        // Stored: the file is a run with its row, which no program takes back.
        if (self)
            self->rowLocks.erase(file);
        if (theProjectListModel)
            theProjectListModel->queueProjectStatsUpdate(projectId);
    }, kRowBusyWaitMs);

    if (!stored) {
        // Still kept when the program ends, the row is stored by the next
        // start from the file, which has no row id yet: told then, once.
        keptMadeAgainAtStart(what);
        rowsWaiting.append(file);
        // Moving the lock into rowLocks keeps it without a gap after the caller's object ends. The
        // callback above erases it once the row is stored; a lock that is not held would mark
        // nothing and is left where it is.
        if (writerLock && writerLock->held())
            rowLocks.emplace(file, std::move(*writerLock));
        outcome.kind = RowOutcome::Kind::kept;
        return outcome;
    }
    // The id goes in last: a file with it had its row. One the write misses
    // is written at the next start (recoverRowIds).
    if (run->updateRunInfoValue(RunListFields::id, dataRawByRowAndId(row, RunListFields::id)) != 0)
        qDebug().noquote() << "Row id not written into its run file" << file << "; the next start writes it";
    if (theProjectListModel)
        theProjectListModel->queueProjectStatsUpdate(currentProjectId);
    outcome.kind = RowOutcome::Kind::stored;
    // `row` is set on this path alone. A caller that got a kept or refused run must go by `kind`,
    // `why` and `notice`.
    outcome.row = row;
    return outcome;
}

// Passes on only the row number, so a kept row and a refused one look alike here, and no lock is
// handed over. A caller that has to tell the reason or keep the writer's lock needs storeRunRow()
// itself.
int RunListModel::newRunFromFile(const QString& file)
{
    return storeRunRow(file).row;
}

// Covers the rows the model holds, thus those its project filter lets through. Runs without a name
// add empty texts, and a name used twice is listed twice.
QStringList RunListModel::getUsedRunNames() const
{
    QStringList names;
    for (int row = 0; row < rowCount(); ++row)
        names.append(dataRawByRowAndId(row, RunListFields::name).toString());
    return names;
}

// Copies the runs of the old database, one row at a time, under their new project ids. It needs
// the connection to be registered already and does nothing without it. A run whose file cannot be
// had or whose project has no new id is passed over, and the others go on.
void RunListModel::tryV1DatabaseImport()
{
    const QString connection = QStringLiteral("projects.db");
    if (!QSqlDatabase::contains(connection))
        return;
    QSqlDatabase old = QSqlDatabase::database(connection, true);
    if (!old.isValid())
        return;
    if (!old.isOpen()) {
        qDebug() << "void RunListModel::tryV1DatabaseImport()" << "Can't open database";
        return;
    }
    QSqlQuery query(old);
    if (!query.exec(QStringLiteral("SELECT * FROM runs"))) {
        logSqlError(query);
        return;
    }
    // Maps old project ids to new ones, so the projects have to be imported before the runs.
    // Without a project model the map is empty, each lookup below gives -1 and no run is taken
    // over.
    const QMap<int, int> projectIds = theProjectListModel ? theProjectListModel->v1ProjectIdMap : QMap<int, int>();
    // Both the row to insert at and the number of runs taken over. A skipped run removes its row
    // and leaves `i` alone: of three runs with the middle one skipped, the first and third get
    // rows 0 and 1, and the log says 2.
    int i = 0;
    while (query.next()) {
        if (!insertRows(i, 1)) {
            qDebug() << "Error inserting run row " << i;
            return;
        }
        const QString file = query.value(QStringLiteral("filename")).toString();
        RunData* run = theOpenedRunsManager.getRunData(file);
        if (!run) {
            qDebug() << "Run file not available at database import" << file;
            removeRows(i, 1);
            continue;
        }
        run->loadRunInfo();
        // The file name has to be the first value here too: setData() finds the run file through
        // it, and the values after it would have no file to go to.
        setDataRawByRowAndId(i, RunListFields::filename, file);
        // -1 stands for an old project that was not taken over. The row is dropped then, as it
        // would belong to no project and no filter would show it.
        const int newId = projectIds.value(query.value(QStringLiteral("projectId")).toInt(), -1);
        if (newId == -1) {
            removeRows(i, 1);
            continue;
        }
        setDataRawByRowAndId(i, RunListFields::projectId, newId);
        // The old text names no time zone and is read as local time. The old table has this one
        // time only, so it serves as creation, access and modification time alike.
        const qint64 time = QDateTime::fromString(query.value(QStringLiteral("timestamp")).toString(),
                                                  QStringLiteral("yyyy-MM-dd_hh:mm:ss"))
                                .toSecsSinceEpoch();
        setDataRawByRowAndId(i, RunListFields::creationTimestamp, time);
        setDataRawByRowAndId(i, RunListFields::runLength, query.value(QStringLiteral("length")));
        setDataRawByRowAndId(i, RunListFields::measuredWheelPower, query.value(QStringLiteral("peakPower")));
        setDataRawByRowAndId(i, RunListFields::comment, query.value(QStringLiteral("comment")));
        setDataRawByRowAndId(i, RunListFields::lastAccessTimestamp, time);
        setDataRawByRowAndId(i, RunListFields::modificationTimestamp, time);
        qDebug() << "Imported run " << i << " projectId: " << newId << query.value(QStringLiteral("comment"));
        // Each run is submitted before the next row is inserted, so an insertion that fails later
        // ends the import without taking back the rows already submitted.
        submit();
        ++i;
    }
    qDebug() << "Imported " << i << " runs from V1 database";
}

// Writes one changed project value into the file of each run of that project. The files are looked
// up in the database because the model may be showing another project. Failures are collected and
// told in one message at the end, not one by one.
void RunListModel::slot_projectDataChanged(int projectId, ProjectListFieldId fieldId, const QVariant& value)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT filename FROM runs2 WHERE projectId=?"));
    query.addBindValue(projectId);
    if (!query.exec()) {
        logSqlError(query);
        return;
    }
    // One run file that cannot take the value must not leave the others stale.
    QStringList failed;
    while (query.next()) {
        const QString file = query.value(0).toString();
        // A file that is not there (a stick not put in) is left as before.
        RunData* run = theOpenedRunsManager.getRunData(file);
        if (!run)
            continue;
        if (run->updateProjectInfoValue(fieldId, value, false) != 0) {
            qDebug() << "Error updating project data in file" << file << projectId << fieldId << value;
            failed.append(QFileInfo(file).fileName());
        }
    }
    if (failed.isEmpty())
        return;
    // The message names the field by its header label, or by its number when no descriptor can be
    // had, so the operator is told in either case.
    const TableModelFieldDescriptor* field = theProjectListModel ? theProjectListModel->descriptor(fieldId) : nullptr;
    const QString label = field ? field->headerLabel : QString::number(static_cast<int>(fieldId));
    // The edit may be in its middle (a form's field losing focus, a listener
    // setting a second value): the page tells it after the edit.
    Q_EMIT signal_projectValueNotTaken(listedMessage(
        tr("The project's value \"%1\" could not be written into these run files; they keep their former value:\n")
            .arg(label),
        failed));
}

// Brings the row up to date after a value of its run file changed. Only the column name is built
// into the statement; the value and file name are bound, so quotes in a comment or path do no harm
// to the SQL. The row is read first, and an equal value is not written again.
void RunListModel::slot_runInfoChanged(const QString& filename, RunListFieldId fieldId, const QVariant& value)
{
    // The key becomes part of the statement: only a registered field may name a column.
    const TableModelFieldDescriptor* field = descriptor(fieldId);
    if (!field) {
        qDebug() << Q_FUNC_INFO << "no run field" << static_cast<int>(fieldId);
        return;
    }
    const QString key = field->databaseKey;
    KeptWrite update;
    // Names one field of one file, as in runs2/a.run/comment, so waiting writes for different
    // fields or different runs have different keys.
    update.key = QStringLiteral("runs2/") + filename + QLatin1Char('/') + key;
    update.statement = QStringLiteral("UPDATE runs2 SET %1=? WHERE filename=?").arg(key);
    update.values = {value, filename};
    update.what = tr("The row of run %1").arg(QFileInfo(filename).fileName());
    // Covers the ids 15 to 22, the measured and peak figures that lead to new project statistics.
    // It is a range test, so it depends on the fixed numbering; the peak loss fields, 27 and 28,
    // lie outside it.
    const bool peakValue = fieldId >= RunListFields::measuredEnginePower && fieldId <= RunListFields::peakEngineSpeed;
    // While another program holds the database the value is kept for it
    // without waiting for the lock once more; its project is not known then.
    KeptWrite unread = update;
    // The project id comes from the query that could not be made, so the statistics of all
    // projects are queued once the value is stored. Other fields queue nothing.
    unread.stored = [peakValue](const QSqlQuery&) {
        if (peakValue && theProjectListModel)
            theProjectListModel->queueAllProjectsStatsUpdate();
    };
    // Writes kept earlier are tried first. While they cannot be stored, this value joins them
    // instead of going into the table ahead of them.
    if (!storeKeptWrites()) {
        keep(unread, keptReason);
        return;
    }
    QSqlQuery select(database());
    select.prepare(QStringLiteral("SELECT %1, projectId FROM runs2 WHERE filename=?").arg(key));
    select.addBindValue(filename);
    if (!select.exec()) {
        logSqlError(select);
        // Only a busy database is worth waiting for. Any other error would come again with the
        // same statement, so it is logged and nothing is kept.
        if (isBusyError(select.lastError()))
            keep(unread, select.lastError().text());
        return;
    }
    // A file without a row gives no result, and nothing is written: this slot updates rows but
    // never makes one.
    while (select.next()) {
        QVariant stored = select.value(0);
        // SQLite lets a text stand in a number column, so an empty one there counts as no value,
        // like NULL. A distance of '' then equals an unset value and causes no write. In a text
        // column an empty text is a value of its own and stays.
        if (stored.isNull() || (field->dataType != SQLiteVarchar && stored.typeId() == QMetaType::QString
                                && stored.toString().isEmpty()))
            stored = QVariant();
        if (value == stored)
            continue;
        // The write comes before the new select, so that the model reads the new value. Only the
        // project on show is read again; rows of other projects are not in the model. `this->` is
        // needed because the local query hides the method of the same name.
        storeOrKeep(update);
        const int projectId = select.value(1).toInt();
        if (projectId == currentProjectId)
            this->select();
        if (peakValue && theProjectListModel)
            theProjectListModel->queueProjectStatsUpdate(projectId);
    }
}
