/*
 * Describes the columns of the projects table, creates and extends that table, and keeps one
 * active project that other code follows. The constructor goes from labels and descriptors to the
 * table, its added columns and the load; a field id serves as descriptor number and model column
 * alike. The active project is held as a row and an id, which the two slots set together and the
 * activeProject methods and data() read. Edits arrive in setData, which tells its listeners after
 * the write; values a run reports arrive in slot_projectInfoChanged, which finds the project
 * through the run's row.
 */
#include "ProjectListModel.h"

#include "Colors.h"
#include "ProjectDeleteDialog.h"
#include "TableEditor.h"
#include "lib/Tools.h"

#include <QAction>
#include <QBrush>
#include <QDateTime>
#include <QDebug>
#include <QFont>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <iterator>

// The constructor does not set this; the destructor clears it. Users test it for null, as the
// debug operator below does.
ProjectListModel* theProjectListModel = nullptr;

namespace {

// The fields whose change in the active project the window title and the live
// calculations follow.
const int kHeadlineFields[] = {ProjectListFields::vehicleId,         ProjectListFields::projectName,
                               ProjectListFields::mass,              ProjectListFields::displacement,
                               ProjectListFields::cylinderCount,     ProjectListFields::engineInertia,
                               ProjectListFields::drivetrainInertia, ProjectListFields::lossFromLoadFactor};

} // namespace

// Works without a model too: the field then appears as its number, 14 instead of "mass".
QDebug ProjectListFields::operator<<(QDebug debug, const ProjectListFieldId& field)
{
    // Puts the stream's quoting and spacing back when this returns, so the noquote() below does
    // not leak into what the caller writes next.
    const QDebugStateSaver saver(debug);
    const QString key = theProjectListModel ? theProjectListModel->getDatabaseKey(field)
                                            : QString::number(static_cast<int>(field));
    debug.noquote() << key;
    return debug;
}

// The order matters: descriptors before the table is created, missing columns before the load.
ProjectListModel::ProjectListModel(QWidget* parent, QSqlDatabase database)
    : CustomSqlTableModel(parent, database)
{
    // Lets the enum travel as a signal argument through queued connections, which need the type
    // known by name at run time.
    qRegisterMetaType<ProjectListFieldId>("ProjectListFieldId");

    // Single shot: each start gives at most one update, and starting it again while it runs only
    // postpones that update.
    statsUpdateTimer = new QTimer(this);
    statsUpdateTimer->setSingleShot(true);
    connect(statsUpdateTimer, &QTimer::timeout, this, &ProjectListModel::slot_updateProjectsStats);

    // In each of these lists the position of a label is the number stored in the table and in run
    // files. The order must match the enum: index 3 is "Motorcycle" and VehicleType::motorcycle is
    // 3. A new label goes at the end; one put in between would rename stored projects.
    enumLabelLists.insert(ProjectListFields::vehicleType,
                          new QStringList{tr("Engine"), tr("Car"), tr("Truck"), tr("Motorcycle"), tr("Tractor"),
                                          tr("Boat"), tr("Kart"), tr("ATV")});
    // Ten labels for FuelType 0 to 9, in the same order; the power correction tells diesel from
    // the rest by these numbers.
    enumLabelLists.insert(ProjectListFields::engineFuelType,
                          new QStringList{tr("Gasoline"), tr("Gasoline hybrid"), tr("Diesel"), tr("Diesel hybrid"),
                                          tr("Ethanol mix"), tr("LPG"), tr("CNG"), tr("Electric"), tr("Methanol"),
                                          tr("Methanol / Nitromethane")});
    enumLabelLists.insert(ProjectListFields::engineBoostType,
                          new QStringList{tr("NA"), tr("Turbo"), tr("Compressor"), tr("Other")});
    // Index 4, "None", is the default that registerFields gives this field, so moving that label
    // means changing the default with it.
    enumLabelLists.insert(ProjectListFields::gearboxType,
                          new QStringList{tr("Manual or AMT"), tr("Automatic hydraulic"), tr("Mechanical CVT"),
                                          tr("Other"), tr("None"), tr("Motorcycle chain"), tr("Motorcycle belt"),
                                          tr("Custom 1 gear pair"), tr("Custom 2 gear pairs"),
                                          tr("Custom 3 gear pairs"), tr("Custom 4 gear pairs")});
    enumLabelLists.insert(ProjectListFields::engineConfiguration,
                          new QStringList{tr("Straight"), tr("Flat"), tr("V"), tr("VR"), tr("W"), tr("Wankel"),
                                          tr("Other")});
    // Index 1, "Four-stroke", is both the registered default and the text old rows take below.
    enumLabelLists.insert(ProjectListFields::engineCycle,
                          new QStringList{tr("Two-stroke"), tr("Four-stroke"), tr("Other")});
    // activeProjectValues hands this index on as a plain int: 2 stands for "AWD".
    enumLabelLists.insert(ProjectListFields::driveWheels,
                          new QStringList{tr("FWD"), tr("RWD"), tr("AWD"), tr("4WD")});

    // One slot for each id, 0 to 57, made before registerFields describes them.
    fieldDescriptors.resize(ProjectListFieldCount);
    registerFields();

    // A new table: the first generation's projects come over before anything reads it.
    if (createTable(database, QStringLiteral("projects2")))
        tryV1DatabaseImport();

    // Columns that later versions added; old rows take these texts.
    addNewField(ProjectListFields::lossFromLoadFactor, QStringLiteral("0"));
    // A fraction, written as text for the SQL column; the same 0.85 is the registered default.
    addNewField(ProjectListFields::engineEfficiency, QStringLiteral("0.85"));
    addNewField(ProjectListFields::engineCorrectionFactor, QStringLiteral("1"));
    addNewField(ProjectListFields::obdPidGroups, QString());
    addNewField(ProjectListFields::engineCycle, QStringLiteral("1"));
    // Differs on purpose from the registered default of 0.6: a value other than 0 overrides the
    // dyno's settings, so 0 leaves old projects measured with those settings as before.
    addNewField(ProjectListFields::wheelDiameter, QStringLiteral("0"));
    addNewField(ProjectListFields::runDistance, QStringLiteral("0"));
    addNewField(ProjectListFields::customerEmail, QString());
    addNewField(ProjectListFields::trim, QString());
    addNewField(ProjectListFields::ignoreCoastdownErrors, QStringLiteral("0"));

    // The group numbers 0 to 3 are the first argument of each field in registerFields; fields
    // given -1 belong to none of them.
    groupDescriptors.resize(4);
    registerGroup(0, tr("General"), false);
    registerGroup(1, tr("Vehicle"), false);
    registerGroup(2, tr("Engine"), false);
    registerGroup(3, tr("Measurement"), false);

    // Comes after the added columns: field ids are used as model columns, so an old table must
    // have all 58 before it is read.
    loadTableData(QStringLiteral("projects2"));

    deleteDialog = new ProjectDeleteDialog(parent);
}

ProjectListModel::~ProjectListModel()
{
    // A dialog made with a parent widget is deleted by that parent; one made without has no other
    // owner.
    if (deleteDialog && !deleteDialog->parent())
        delete deleteDialog;
    // Only if it still points here: destroying another instance must not take the model away from
    // the program.
    if (theProjectListModel == this)
        theProjectListModel = nullptr;
}

// One entry for each ProjectListFieldId. The id decides the column, not the order of the calls or
// the group: engineInertia is number 33, among the engine's fields, yet stands in group 3. Keys
// name SQL columns and also datasets in run files, so changing one cuts the field off from what is
// already stored.
void ProjectListModel::registerFields()
{
    using namespace ProjectListFields;
    // An invalid QVariant: the field is registered without a default value.
    const QVariant none;
    // Fills in the text argument between label and tooltip, which stays empty for these fields,
    // and takes the tooltip last. Several neighbouring arguments are plain ints, so a swapped
    // size, flags or decimals still compiles.
    auto field = [this](int group, int id, const char* key, const QString& label, SQLiteDataType type, int size,
                        Quantity quantity, int flags, const QVariant& defaultValue, int decimals,
                        const QString& toolTip) {
        registerField(group, id, QString::fromLatin1(key), label, QString(), toolTip, type, size, quantity, flags,
                      defaultValue, decimals);
    };
    // Identifies the project for other tables and for signals; being internal, it is not offered
    // by listKeysForArgument.
    field(0, id, "id", tr("DB ID"), SQLiteInteger, 0, Quantity::Integer, FieldInternal, none, 0,
          tr("Database entry ID"));
    // The header is a flag symbol instead of a word, so it is not translated.
    field(0, favourite, "favourite", QStringLiteral("\u2691"), SQLiteBool, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Marked favourite"));
    field(0, creationTimestamp, "creationTimestamp", tr("Created"), SQLiteTimestamp, 0, Quantity::None, 0, none, 0,
          tr("Creation timestamp"));
    field(0, lastRunTimestamp, "lastRunTimestamp", tr("Last run"), SQLiteTimestamp, 0, Quantity::None, 0, none, 0,
          tr("Last run timestamp"));
    // Holds whole seconds since the epoch, as slot_setActiveProjectByRow writes them. Without
    // FieldInEditor, like the other timestamps.
    field(0, lastAccessTimestamp, "lastAccessTimestamp", tr("Last access"), SQLiteTimestamp, 0, Quantity::None, 0,
          none, 0, tr("Last access timestamp"));
    field(0, customerName, "customerName", tr("Customer"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Customer name"));
    field(0, runCount, "runCount", tr("Runs"), SQLiteInteger, 0, Quantity::Integer, 0, none, 0, tr("Run count"));
    field(0, vehicleId, "vehicleId", tr("Vehicle ID"), SQLiteVarchar, 100, Quantity::None,
          FieldInEditor | FieldAlwaysVisible, none, 0, tr("Vehicle registration number, etc."));
    field(0, projectName, "projectName", tr("Project name"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none,
          0, tr("Project name"));
    field(1, vehicleType, "vehicleType", tr("Type"), SQLiteEnum, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Vehicle type"));
    field(1, brand, "brand", tr("Brand"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Vehicle brand"));
    field(1, model, "model", tr("Model"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Vehicle model"));
    field(1, series, "series", tr("Series"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Vehicle series"));
    field(1, productionYear, "productionYear", tr("Year"), SQLiteInteger, 0, Quantity::Integer, FieldInEditor, none,
          0, tr("Production year"));
    field(1, mass, "mass", tr("Mass"), SQLiteReal, 0, Quantity::Mass, FieldInEditor, none, 0, tr("Vehicle mass"));
    field(1, frontalArea, "frontalArea", tr("Fr. area"), SQLiteReal, 0, Quantity::Area, FieldInEditor, none, 0,
          tr("Vehicle frontal area"));
    field(1, Cx, "Cx", tr("Cx"), SQLiteReal, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Aerodynamic drag coefficient"));
    field(1, driveWheels, "driveWheels", tr("Drive"), SQLiteEnum, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Drive wheels"));
    field(1, wheelbase, "wheelbase", tr("Wheelbase"), SQLiteReal, 0, Quantity::Distance, FieldInEditor, none, 0,
          tr("Wheelbase"));
    field(1, frontTrack, "frontTrack", tr("F. track"), SQLiteReal, 0, Quantity::Distance, FieldInEditor, none, 0,
          tr("Front track"));
    field(1, rearTrack, "rearTrack", tr("R. track"), SQLiteReal, 0, Quantity::Distance, FieldInEditor, none, 0,
          tr("Rear track"));
    field(2, engineCode, "engineCode", tr("Engine code"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Engine codename"));
    field(2, engineFuelType, "engineFuelType", tr("Fuel"), SQLiteEnum, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Engine fuel type"));
    field(2, engineBoostType, "engineBoostType", tr("Boost"), SQLiteEnum, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Engine boost type"));
    field(2, engineConfiguration, "engineConfiguration", tr("Eng. layout"), SQLiteEnum, 0, Quantity::None,
          FieldInEditor, none, 0, tr("Engine cylinder layout"));
    field(2, displacement, "displacement", tr("Disp."), SQLiteReal, 0, Quantity::Volume, FieldInEditor, none, 0,
          tr("Engine displacement"));
    field(2, cylinderCount, "cylinderCount", tr("Cyl."), SQLiteInteger, 0, Quantity::Integer, FieldInEditor, none, 0,
          tr("Cylinder count"));
    field(2, valveCount, "valveCount", tr("Valves"), SQLiteInteger, 0, Quantity::Integer, FieldInEditor, none, 0,
          tr("Valve count"));
    field(2, compressionRatio, "compressionRatio", tr("CR"), SQLiteReal, 0, Quantity::None, FieldInEditor, none, 0,
          tr("Compression ratio"));
    field(2, cylinderBore, "cylinderBore", tr("Bore"), SQLiteReal, 0, Quantity::Distance, FieldInEditor, none, 0,
          tr("Cylinder bore"));
    field(2, pistonStroke, "pistonStroke", tr("Stroke"), SQLiteReal, 0, Quantity::Distance, FieldInEditor, none, 0,
          tr("Piston stroke"));
    // The default is an index into the gearbox labels: 4 is "None".
    field(2, gearboxType, "gearboxType", tr("Gearbox"), SQLiteEnum, 0, Quantity::None, FieldInEditor, QVariant(4), 0,
          tr("Gearbox type"));
    field(2, gearCount, "gearCount", tr("Gears"), SQLiteInteger, 0, Quantity::Integer, FieldInEditor, none, 0,
          tr("Gear count"));
    field(3, engineInertia, "engineInertia", tr("Eng. inertia"), SQLiteReal, 0, Quantity::Inertia, FieldInEditor,
          none, 0,
          tr("Engine-to-clutch elements moment of inertia.\nRight click for wizard.\nEstimation depends on:\n"
             "-Vehicle type\n-Engine cycle\n-Cylinder count\n-Displacement\n-Fuel type"));
    field(3, drivetrainInertia, "drivetrainInertia", tr("DT inertia"), SQLiteReal, 0, Quantity::Inertia,
          FieldInEditor, none, 0, tr("Drivetrain inertia transferred to roller shaft.\nRight click for wizard."));
    field(2, stockEnginePower, "stockEnginePower", tr("Stock power"), SQLiteReal, 0, Quantity::Power, FieldInEditor,
          none, 0, tr("Peak stock engine power"));
    field(2, stockEnginePowerRPM, "stockEnginePowerRPM", tr("Stock power @"), SQLiteReal, 0,
          Quantity::RotationalSpeed, FieldInEditor, none, 0, tr("Peak stock power engine speed"));
    field(2, stockEngineTorque, "stockEngineTorque", tr("Stock torque"), SQLiteReal, 0, Quantity::Torque,
          FieldInEditor, none, 0, tr("Peak stock engine torque"));
    field(2, stockEngineTorqueRPM, "stockEngineTorqueRPM", tr("Stock torque @"), SQLiteReal, 0,
          Quantity::RotationalSpeed, FieldInEditor, none, 0, tr("Peak stock torque engine speed"));
    // The measured and peak fields have neither a group nor FieldInEditor, as they are results and
    // not input. They are not internal either, so listKeysForArgument still offers them: this one
    // for Quantity::Power.
    field(-1, measuredEnginePower, "measuredEnginePower", tr("Engine power"), SQLiteReal, 0, Quantity::Power, 0, none,
          0, tr("Peak measured engine power"));
    field(-1, measuredEnginePowerRPM, "measuredEnginePowerRPM", tr("Engine power @"), SQLiteReal, 0,
          Quantity::RotationalSpeed, 0, none, 0, tr("Peak measured engine power engine speed"));
    field(-1, measuredEngineTorque, "measuredEngineTorque", tr("Engine torque"), SQLiteReal, 0, Quantity::Torque, 0,
          none, 0, tr("Peak measured engine torque"));
    field(-1, measuredEngineTorqueRPM, "measuredEngineTorqueRPM", tr("Engine torque @"), SQLiteReal, 0,
          Quantity::RotationalSpeed, 0, none, 0, tr("Peak measured engine torque engine speed"));
    field(-1, measuredWheelPower, "measuredWheelPower", tr("Wheel power"), SQLiteReal, 0, Quantity::Power, 0, none, 0,
          tr("Peak measured power on wheels"));
    field(-1, measuredWheelPowerRPM, "measuredWheelPowerRPM", tr("Wheel power @"), SQLiteReal, 0,
          Quantity::RotationalSpeed, 0, none, 0, tr("Peak measured power on wheels engine speed"));
    field(-1, peakRoadSpeed, "peakRoadSpeed", tr("Peak road speed"), SQLiteReal, 0, Quantity::Speed, 0, none, 0,
          tr("Peak road speed"));
    field(-1, peakEngineSpeed, "peakEngineSpeed", tr("Peak engine speed"), SQLiteReal, 0, Quantity::RotationalSpeed,
          0, none, 0, tr("Peak engine speed"));
    field(0, description, "description", tr("Description"), SQLiteVarchar, 2000, Quantity::None, FieldInEditor, none,
          0, tr("Project description"));
    // Kept as a fraction although the tooltip speaks of percent: a loss of 5% is stored as 0.05.
    field(3, lossFromLoadFactor, "lossFromLoadFactor", tr("DT loss factor"), SQLiteReal, 0, Quantity::Fraction,
          FieldInEditor, none, 0,
          tr("Power loss resulting from drivetrain efficiency.\nSuggested values:\nManual gearbox: 3-8%\n"
             "Mechanical CVT: 13-20%\nHydrokinetic gearbox: 7-20%\nMotorcycle with chain drive: 5%-10%\n"
             "Motorcycle with belt drive: 5%-8%"));
    field(3, engineEfficiency, "engineEfficiency", tr("Eng. efficiency"), SQLiteReal, 0, Quantity::Fraction,
          FieldInEditor, QVariant(0.85), 0,
          tr("Engine mechanical efficiency for power correction.\nTypically 85% and in 70%-90% range.\n"
             "Read more in SAE J1349"));
    field(3, engineCorrectionFactor, "engineCorrectionFactor", tr("Eng. corr. factor"), SQLiteReal, 0,
          Quantity::None, FieldInEditor, QVariant(1), 2,
          tr("Engine power correction factor. 0.2-1.2 range.\nUse right click for wizard.\nRead more in SAE J1349"));
    // Internal and without a tooltip: it is stored with the project but kept out of the argument
    // list.
    field(-1, obdPidGroups, "obdPidGroups", tr("OBD PID groups"), SQLiteVarchar, 0, Quantity::None, FieldInternal,
          none, 0, QString());
    field(2, engineCycle, "engineCycle", tr("Eng. cycle"), SQLiteEnum, 0, Quantity::None, FieldInEditor, QVariant(1),
          0, QString());
    // The default of 0.6 is not what rows older than this column hold; the constructor gives those
    // 0.
    field(3, wheelDiameter, "wheelDiameter", tr("Wheel dia."), SQLiteReal, 0, Quantity::Distance, FieldInEditor,
          QVariant(0.6), 2, tr("Wheel diameter for hub dyno.\nUse non 0 value to override dyno settings"));
    field(0, runDistance, "runDistance", tr("Run distance"), SQLiteReal, 0, Quantity::Distance, 0, none, 0,
          tr("Run distance"));
    field(0, customerEmail, "customerEmail", tr("Customer e-mail"), SQLiteVarchar, 100, Quantity::None,
          FieldInEditor, none, 0, tr("Customer e-mail"));
    field(1, trim, "trim", tr("Trim"), SQLiteVarchar, 100, Quantity::None, FieldInEditor, none, 0,
          tr("Vehicle trim"));
    field(3, ignoreCoastdownErrors, "ignoreCoastdownErrors", tr("Ignore coastdown errors"), SQLiteBool, 0,
          Quantity::None, FieldInEditor, none, 0,
          tr("If checked, abrupt loss power changes in coastdown will be ignored"));
}

// An id without a descriptor gives the translated word "invalid", which is meant for reading: do
// not use the result as a column name without knowing that the id is registered.
QString ProjectListModel::getDatabaseKey(ProjectListFieldId id) const
{
    const TableModelFieldDescriptor* field = descriptor(id);
    return field ? field->databaseKey : tr("invalid");
}

int ProjectListModel::getFieldIdFromKey(const QString& key) const
{
    return fieldDescriptorIdByDatabaseKey(key);
}

// Takes an int because setData passes a model column, which is the same number as the field id.
bool ProjectListModel::isHeadlineField(int fieldId)
{
    return std::find(std::begin(kHeadlineFields), std::end(kHeadlineFields), fieldId) != std::end(kHeadlineFields);
}

// Searches row by row through what the model holds now, comparing raw ids, and gives -1 when the
// project is not among them. A row found this way is good only until rows move or are reloaded;
// the id is what lasts.
int ProjectListModel::rowFromProjectId(int id) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (data(index(row, ProjectListFields::id), Qt::UserRole).toInt() == id)
            return row;
    }
    return -1;
}

void ProjectListModel::slot_setActiveProjectByRow(int row)
{
    // Callers pass -1 or an existing row; anything else clears, like -1.
    if (row < 0 || row >= rowCount()) {
        // Row and id are cleared together: readers test both, and data() highlights by the row
        // alone.
        activeProjectRow = -1;
        activeProjectId = -1;
    } else {
        activeProjectRow = row;
        // Read from the row itself, so that the id and the row name the same project.
        activeProjectId = dataRawByRowAndId(row, ProjectListFields::id).toInt();
        // Activating is working with the project: it counts as an access, so
        // the project is not locked as old while runs go into it.
        setDataRawByRowAndId(row, ProjectListFields::lastAccessTimestamp, QDateTime::currentSecsSinceEpoch());
    }
    // Sent last, when row and id agree and the access time is written. It is sent for a cleared
    // selection and for the same row chosen again as well. The access time is no headline field,
    // so setData does not send this signal for it.
    Q_EMIT signal_activeProjectChanged();
}

// Finds the row again for a known id. Unlike activation by row, this does not write the access
// time, so it does not count as working with the project.
void ProjectListModel::slot_setCurrentProjectById(int id)
{
    activeProjectId = id;
    activeProjectRow = rowFromProjectId(id);
    // An id that is not in the model leaves nothing active: with no row for 42, both members end
    // as -1 rather than as 42 and -1.
    if (activeProjectRow == -1)
        activeProjectId = -1;
    Q_EMIT signal_activeProjectChanged();
}

QVariant ProjectListModel::activeProjectDataRawById(ProjectListFieldId field) const
{
    if (activeProjectId < 0 || activeProjectRow < 0)
        return QVariant();
    return dataRawByRowAndId(activeProjectRow, field);
}

// Takes no row despite its name: the row is that of the active project. Returns false, with
// nothing written, when none is active.
bool ProjectListModel::setActiveProjectDataRawByRowAndId(ProjectListFieldId field, const QVariant& value)
{
    if (activeProjectId < 0 || activeProjectRow < 0)
        return false;
    return setDataRawByRowAndId(activeProjectRow, field, value);
}

PowerCorrectionEngineType ProjectListModel::getCurrentProjectEngineTypeForPowerCorrection() const
{
    const int fuel = dataRawByRowAndId(activeProjectRow, ProjectListFields::engineFuelType).toInt();
    const int boost = dataRawByRowAndId(activeProjectRow, ProjectListFields::engineBoostType).toInt();
    // Stored numbers outside the known ones keep their value and match no name, so they count as
    // neither diesel nor charged. Fuel 2 with boost 1 is a diesel with a turbo and gives both
    // flags.
    return engineTypeFromFuelTypeAndBoostType(fuelTypeFromStored(fuel), engineBoostTypeFromStored(boost));
}

PowerCorrectionEngineType ProjectListModel::engineTypeFromFuelTypeAndBoostType(FuelType fuel, EngineBoostType boost)
{
    // EngineBoostType::other does not count as charged; only a turbo or a compressor does.
    const bool charged = boost == EngineBoostType::turbo || boost == EngineBoostType::compressor;
    // A hybrid is corrected like the fuel it burns.
    const bool diesel = fuel == FuelType::diesel || fuel == FuelType::dieselHybrid;
    // The two flags combine to four engine types: a diesel hybrid with a compressor gives
    // EngineCharged | EngineDiesel, gasoline with boost "other" gives 0.
    return static_cast<PowerCorrectionEngineType>((charged ? EngineCharged : 0) | (diesel ? EngineDiesel : 0));
}

// Pairs of database key and header label for the fields an argument of this quantity may use.
// Quantity::Mass gives just "mass"; Quantity::None gives the unitless numbers such as Cx, but also
// enumerations, flags and timestamps. getFieldIdFromKey turns a chosen key back into its id.
QList<QPair<QString, QString>> ProjectListModel::listKeysForArgument(Quantity quantity) const
{
    QList<QPair<QString, QString>> keys;
    for (const TableModelFieldDescriptor* field : fieldDescriptors) {
        // The null test covers ids without a descriptor. Text is left out because an argument
        // needs a number, and most text fields would otherwise match Quantity::None.
        if (field && !(field->flags & FieldInternal) && field->quantity == quantity
            && field->dataType != SQLiteVarchar)
            keys.append({field->databaseKey, field->headerLabel});
    }
    return keys;
}

// Adds the look of the active row and the short form of the description; everything else comes
// from the base class. The two look roles are answered before the column is considered, so the
// highlight covers the whole row.
QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::BackgroundRole) {
        // The test for >= 0 is needed: an invalid index has row -1, which would equal
        // activeProjectRow while no project is active.
        if (activeProjectRow >= 0 && index.row() == activeProjectRow)
            return QBrush(theColors.colorActive, Qt::SolidPattern);
        return QVariant();
    }
    if (role == Qt::FontRole) {
        if (activeProjectRow >= 0 && index.row() == activeProjectRow) {
            QFont bold;
            bold.setWeight(QFont::Bold);
            return bold;
        }
        return QVariant();
    }
    if (index.column() == ProjectListFields::description) {
        // Asks the base class for the display text whatever the role, because the tooltip and the
        // cut below both need the full text; this class's own data() would return it already cut.
        const QString text = CustomSqlTableModel::data(index, Qt::DisplayRole).toString();
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        switch (role) {
        case Qt::DisplayRole:
            // Only the first line fits a table row: "Stage 1", a line break and "new injectors"
            // show as "Stage 1 [...]".
            return lineEnd >= 0 ? text.left(lineEnd) + QStringLiteral(" [...]") : text;
        case Qt::ToolTipRole:
            // The whole text, but only where the cell hides part of it; a single line needs no
            // tooltip.
            return lineEnd >= 0 ? QVariant(text) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        // Other roles, editing among them, fall through to the base class, so the shortened text
        // is never what gets edited.
        default:
            break;
        }
    }
    return CustomSqlTableModel::data(index, role);
}

// Writes the value, then tells those who follow it, in this order: the active project's followers,
// the row editor's listener for the field, and signal_projectDataChanged. The role is ignored and
// the value stored as an edit. A refused write returns false and tells nobody.
bool ProjectListModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    if (!QSqlTableModel::setData(index, value, Qt::EditRole))
        return false;
    const int row = index.row();
    const int column = index.column();
    // A new mass in the active project sends the signal, a new brand does not; nor does any change
    // in another project's row.
    if (row == activeProjectRow && isHeadlineField(column))
        Q_EMIT signal_activeProjectChanged();
    // Listeners belong to the open row editor, so a change in a row it does not show must not
    // trigger them. Columns without a listener give null and are passed over.
    if (rowEditor && rowEditor->currentRow() == row) {
        if (QAction* listener = fieldListeners.value(column, nullptr))
            listener->trigger();
    }
    // The signal names the project by id, since a row number may mean another project once the
    // table is sorted or reloaded.
    const int projectId = CustomSqlTableModel::data(this->index(row, ProjectListFields::id), Qt::UserRole).toInt();
    // Carries the value as it was passed in, not as read back from the table.
    Q_EMIT signal_projectDataChanged(projectId, static_cast<ProjectListFieldId>(column), value);
    return true;
}

// Copies a value changed in a run file to the project the run belongs to. OpenedRunsManager
// connects each run it opens to this slot, if the model exists by then. The file name must equal
// the one stored in runs2 exactly, as the query compares the text.
void ProjectListModel::slot_projectInfoChanged(const QString& filename, ProjectListFieldId fieldId,
                                               const QVariant& value)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT projectId FROM runs2 WHERE filename=?"));
    // Bound rather than pasted into the SQL, so quotes in a file name do no harm.
    query.addBindValue(filename);
    if (!query.exec()) {
        logSqlError(query);
        return;
    }
    if (!query.next()) {
        // The run's row was removed, or is not stored yet: the value is in
        // the run file only. A signal has nobody to tell, and a box here
        // would open inside whatever step wrote the value.
        qWarning().noquote() << "Project for this run file not found:" << filename << "- the value"
                             << int(fieldId) << "stays in the run file only";
        return;
    }
    // Only the first matching row counts. The id must be turned into a row first, because the
    // project need not be the active one.
    const int projectId = query.value(QStringLiteral("projectId")).toInt();
    setDataRawByRowAndId(rowFromProjectId(projectId), fieldId, value);
}
