/*
 * Backs a SQLite table with a model whose columns are described by field descriptors, and keeps
 * writes the database cannot take yet. Field ids are also column numbers, so the same descriptors
 * drive table creation, display and headers. Writes go through setDataRawByRowAndId, submitOrKeep
 * or storeOrKeep, which try the queue of kept writes before their own, so that order is preserved.
 * A write that still fails leaves the model and joins the queue as an SQL statement, which a timer
 * or the next write tries again. Descriptors must be registered before the table is created or
 * shown.
 */
#include "CustomSqlTableModel.h"

#include "SaveFailureNotice.h"
#include "Unit.h"
#include "Units.h"
#include "lib/Tools.h"
#include "widget/MyMenu.h"

#include <QBrush>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// Text of a SQLiteBool cell; data() adds the colour, red when set and gray when clear.
const QString kFlagSet = QStringLiteral("\u2691");
const QString kFlagClear = QStringLiteral("\u2690");

// SQLite's primary result codes (the low byte of an extended one) for a file
// another connection holds.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
// The one failure storeKeptWrites takes as final; after any other error the write stays in the
// queue.
constexpr int kSqliteConstraint = 19;

// What QSqlTableModel shows in the vertical header of a row it has yet to insert or delete.
const QString kInsertMark = QStringLiteral("*");
const QString kDeleteMark = QStringLiteral("!");

// While it lives the connection does not wait for another program's lock:
// the kept writes are tried again without holding the window.
class NoBusyWait
{
public:
    // `waitMs`: how long a statement waits for another program's lock meanwhile.
    explicit NoBusyWait(const QSqlDatabase& database, int waitMs = 0)
        : db(database)
    {
        // Read before it is changed, because the destructor puts this value back. If the read
        // fails, `previous` stays 0.
        QSqlQuery read(db);
        if (read.exec(QStringLiteral("PRAGMA busy_timeout")) && read.next())
            previous = read.value(0).toInt();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs));
    }
    ~NoBusyWait() { QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(previous)); }
    // A copy would put the old timeout back twice, the first time while the other object still
    // counts on the changed one.
    NoBusyWait(const NoBusyWait&) = delete;
    NoBusyWait& operator=(const NoBusyWait&) = delete;

private:
    // A QSqlDatabase is a shared handle to its connection, so the timeout also governs the
    // statements the model itself runs.
    QSqlDatabase db;
    int previous = 0;
};

// Binds by position, so `values` must follow the order of the question marks: "SET weight=? WHERE
// id=?" takes the value first, then the id. The caller owns the query and can read lastError() or
// lastInsertId() from it afterwards.
bool execWrite(QSqlQuery& query, const CustomSqlTableModel::KeptWrite& write)
{
    if (!query.prepare(write.statement))
        return false;
    for (const QVariant& value : write.values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

CustomSqlTableModel::CustomSqlTableModel(QObject* parent, QSqlDatabase db)
    : QSqlTableModel(parent, db)
{
}

CustomSqlTableModel::~CustomSqlTableModel()
{
    if (!keptWrites.isEmpty()) {
        // A last try, then the operator learns at the next start what is not
        // in the database (the program is ending: no box).
        ending = true;
        // With `ending` set, a successful try does not read the table again into a model that is
        // being destroyed.
        storeKeptWrites();
        QStringList told;
        for (const KeptWrite& write : std::as_const(keptWrites)) {
            if (write.madeAgainAtStart) {
                qDebug().noquote() << "Not stored in the database before the program ended, made again at the next "
                                      "start:"
                                   << write.what << "-" << keptReason;
                continue;
            }
            // Many cells can share one description, so each description is reported once however
            // many of its writes are left.
            if (told.contains(write.what))
                continue;
            told.append(write.what);
            SaveFailureNotice::report(tr("%1 could not be stored in the project database before the program ended "
                                         "(%2).")
                                          .arg(write.what, keptReason));
        }
    }
    // The model owns all three lists. Field descriptors only point to their enumerator labels, so
    // those are deleted here once and not with the descriptor.
    qDeleteAll(fieldDescriptors);
    qDeleteAll(groupDescriptors);
    qDeleteAll(enumLabelLists);
}

// Puts a descriptor into the slot `fieldId`, which is also its column number. Enumerator labels
// have to be set before this call, since their pointer is looked up here once. Registering an id
// again deletes the earlier descriptor, so a pointer obtained from descriptor() must not be held
// across it.
void CustomSqlTableModel::registerField(int groupId, int fieldId, const QString& databaseKey,
                                        const QString& headerLabel, const QString& compactHeaderLabel,
                                        const QString& toolTip, SQLiteDataType dataType, int varcharSize,
                                        Quantity quantity, int flags, const QVariant& defaultValue, int decimals)
{
    if (!isFieldId(fieldId)) {
        qDebug() << Q_FUNC_INFO << "field id" << fieldId << "outside the sized registry for" << databaseKey;
        return;
    }
    auto* descriptor = new TableModelFieldDescriptor;
    descriptor->databaseKey = databaseKey;
    descriptor->headerLabel = headerLabel;
    descriptor->compactHeaderLabel = compactHeaderLabel;
    descriptor->toolTip = toolTip;
    descriptor->dataType = dataType;
    descriptor->varcharSize = varcharSize;
    descriptor->quantity = quantity;
    descriptor->enumLabels = enumLabelLists.value(fieldId, nullptr);
    if (!descriptor->enumLabels && dataType == SQLiteEnum)
        qDebug() << Q_FUNC_INFO << "Enumerator labels not set for" << databaseKey;
    descriptor->unit = theUnits.getDefaultUnit(quantity);
    descriptor->defaultValue = defaultValue;
    descriptor->groupId = groupId;
    descriptor->flags = flags;
    descriptor->decimals = decimals;
    delete fieldDescriptors.at(fieldId);
    fieldDescriptors[fieldId] = descriptor;
}

// As with fields, the registry is sized beforehand, an id outside it is logged and ignored, and a
// second registration replaces the first.
void CustomSqlTableModel::registerGroup(int groupId, const QString& name, bool flag)
{
    if (groupId < 0 || groupId >= groupDescriptors.size()) {
        qDebug() << Q_FUNC_INFO << "group id" << groupId << "outside the sized registry";
        return;
    }
    auto* group = new TableModelGroupDescriptor;
    group->name = name;
    group->flag = flag;
    delete groupDescriptors.at(groupId);
    groupDescriptors[groupId] = group;
}

// Null for an id outside the registry, and also for a slot without a descriptor, so the result has
// to be checked in both cases.
const TableModelFieldDescriptor* CustomSqlTableModel::descriptor(int fieldId) const
{
    return isFieldId(fieldId) ? fieldDescriptors.at(fieldId) : nullptr;
}

TableModelFieldDescriptor* CustomSqlTableModel::descriptor(int fieldId)
{
    return isFieldId(fieldId) ? fieldDescriptors.at(fieldId) : nullptr;
}

void CustomSqlTableModel::logSqlError(const QSqlQuery& query)
{
    qDebug() << query.lastError() << query.lastQuery();
}

// Creates the table only when the connection has none of exactly this name, and binds the model to
// it either way. The result tells whether the table was missing beforehand, not whether the
// statement succeeded.
bool CustomSqlTableModel::createTable(QSqlDatabase db, const QString& table)
{
    const bool absent = !db.tables(QSql::Tables).contains(table, Qt::CaseSensitive);
    if (absent) {
        QString statement = QStringLiteral("create table ") + table
                            + QStringLiteral(" (id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 1,");
        // Starts at 1 because column 0 is the id written above. Fields "a" (real) and "b"
        // (varchar, size 20) give "a real,b varchar(20),", and chop() removes the last comma. Each
        // slot from 1 on needs a descriptor: an empty definition between two commas is a syntax
        // error.
        for (int id = 1; id < fieldDescriptors.size(); ++id)
            statement += getColumnDefString(fieldDescriptors.at(id)) + QLatin1Char(',');
        statement.chop(1);
        statement += QLatin1Char(')');
        QSqlQuery query(db);
        if (!query.exec(statement))
            qDebug() << query.lastError() << statement;
        else
            qDebug() << "Table " + table + " created";
    }
    // Only after the creation, because setTable() reads the columns and the primary key from the
    // database.
    setTable(table);
    return absent;
}

QString CustomSqlTableModel::getColumnDefString(const TableModelFieldDescriptor* descriptor)
{
    if (!descriptor)
        return QString();
    QString type;
    switch (descriptor->dataType) {
    // Enumerators are stored as the index into their label list and timestamps as Unix time, so
    // both fit an integer column.
    case SQLiteBool:
    case SQLiteInteger:
    case SQLiteEnum:
    case SQLiteTimestamp:
        type = QStringLiteral("int");
        break;
    case SQLiteReal:
        type = QStringLiteral("real");
        break;
    case SQLiteVarchar:
        type = QStringLiteral("varchar(%1)").arg(descriptor->varcharSize);
        break;
    default:
        qDebug() << Q_FUNC_INFO << "Unhandled SQLiteDataType" << descriptor->dataType << descriptor->databaseKey;
        break;
    }
    return descriptor->databaseKey + QLatin1Char(' ') + type;
}

// Adds the column of a registered field to the table the model is bound to, so setTable() must
// have run before. It may be called when the column is already there. An empty `defaultText` puts
// '' into the old rows, which rawValue() reads as "no value" for types other than varchar.
void CustomSqlTableModel::addNewField(int fieldId, const QString& defaultText)
{
    const TableModelFieldDescriptor* field = descriptor(fieldId);
    if (!field) {
        qDebug() << Q_FUNC_INFO << "no field" << fieldId;
        return;
    }
    // The default text comes from the model's own code (plain numbers or
    // nothing), never from a user; ALTER TABLE takes no bound parameters.
    const QString statement = QStringLiteral("ALTER TABLE ") + tableName() + QStringLiteral(" ADD COLUMN ")
                              + getColumnDefString(field) + QStringLiteral(" DEFAULT '") + defaultText
                              + QLatin1Char('\'');
    QSqlQuery query(database());
    if (query.exec(statement)) {
        qDebug() << "Field " + field->databaseKey + " added to database";
        return;
    }
    // SQLite reports an existing column as "duplicate column name": the table is up to date.
    if (query.lastError().databaseText().startsWith(QStringLiteral("duplicate")))
        return;
    qDebug() << query.lastError() << statement;
}

// The key becomes part of the statement text, so it has to be a column name from the program's own
// code. A failure, for instance because the column is not there, is only logged.
void CustomSqlTableModel::removeLegacyField(const QString& databaseKey)
{
    const QString statement = QStringLiteral("ALTER TABLE ") + tableName() + QStringLiteral(" DROP COLUMN ")
                              + databaseKey;
    QSqlQuery query(database());
    if (!query.exec(statement))
        qDebug() << query.lastError() << statement;
    else
        qDebug() << "Field " + databaseKey + " removed from database";
}

void CustomSqlTableModel::loadTableData(const QString& table)
{
    setTable(table);
    // With this strategy setData() submits a changed cell of an existing row at once, while a
    // newly inserted row waits for a submit. setDataRawByRowAndId relies on this difference.
    setEditStrategy(QSqlTableModel::OnFieldChange);
    if (!select())
        qDebug() << "SQL select error" << lastError();
}

// For SQLite the base class loads rows in blocks as views ask for them. Fetching to the end makes
// rowCount() the full number of rows, which the range checks of the raw read and write methods
// need.
bool CustomSqlTableModel::select()
{
    const bool result = QSqlTableModel::select();
    while (canFetchMore())
        fetchMore();
    return result;
}

void CustomSqlTableModel::slot_tooltipEvent(int, const QPoint&)
{
}

void CustomSqlTableModel::slot_mouseLeaveEvent()
{
}

// Turns a stored value into text; an invalid or null value, or a missing descriptor, gives an
// empty string. `value` has to be the raw one, since reals are converted from the stored unit to
// the shown one here.
QString CustomSqlTableModel::formatDataForDisplay(const QVariant& value, const TableModelFieldDescriptor* descriptor,
                                                  bool withUnit)
{
    if (!value.isValid() || value.isNull() || !descriptor)
        return QString();
    switch (descriptor->dataType) {
    case SQLiteBool:
        return value.toBool() ? kFlagSet : kFlagClear;
    case SQLiteEnum: {
        bool ok = false;
        const uint index = value.toUInt(&ok);
        // A negative number does not pass as a small unsigned index, so one upper bound is enough.
        // With three labels, index 2 shows the last one and index 3 gives "Unknown enumerator".
        if (ok && descriptor->enumLabels && index < static_cast<uint>(descriptor->enumLabels->size()))
            return descriptor->enumLabels->at(static_cast<int>(index));
        return tr("Unknown enumerator");
    }
    case SQLiteTimestamp:
        return Tools::stringFromUnixTimestamp(static_cast<long>(value.toLongLong()));
    case SQLiteReal: {
        // The descriptor's own unit comes before the default one of its quantity. Table cells are
        // formatted without the unit name, because headerData() puts it into the column title.
        const Unit* unit = descriptor->unit ? descriptor->unit : theUnits.getDefaultUnit(descriptor->quantity);
        const double shown = unit ? unit->getUnitValue(value.toDouble()) : value.toDouble();
        QString text = Tools::stringFromDouble(shown, descriptor->decimals);
        if (withUnit && unit)
            text += unit->name;
        return text;
    }
    default:
        return value.toString();
    }
}

QVariant CustomSqlTableModel::rawValue(const QModelIndex& index) const
{
    // Asks the base class, because data() of this class returns formatted text and itself calls
    // rawValue().
    const QVariant value = QSqlTableModel::data(index, Qt::DisplayRole);
    if (value.isNull())
        return QVariant();
    // A column added with an empty default holds the text '' in its old rows,
    // also where numbers belong; it means "no value" there.
    const TableModelFieldDescriptor* field = descriptor(index.column());
    // A varchar keeps its empty text, which is a proper value there.
    if (field && field->dataType != SQLiteVarchar && value.typeId() == QMetaType::QString
        && value.toString().isEmpty())
        return QVariant();
    return value;
}

QVariant CustomSqlTableModel::data(const QModelIndex& index, int role) const
{
    // Columns without a descriptor, and invalid indexes, are left to the base class for every
    // role.
    const TableModelFieldDescriptor* field = index.isValid() ? descriptor(index.column()) : nullptr;
    if (!field)
        return QSqlTableModel::data(index, role);
    switch (role) {
    case Qt::DisplayRole:
        return formatDataForDisplay(rawValue(index), field, false);
    case Qt::TextAlignmentRole:
        if (field->dataType == SQLiteInteger || field->dataType == SQLiteReal)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignHCenter | Qt::AlignVCenter));
    case Qt::ForegroundRole:
        if (field->dataType == SQLiteBool)
            return QBrush(rawValue(index).toBool() ? Qt::red : Qt::gray);
        return QSqlTableModel::data(index, role);
    // The value as stored, without unit conversion; dataRawByRowAndId and the comparison in
    // setDataRawByRowAndId read through this role.
    case Qt::UserRole:
        return rawValue(index);
    default:
        return QSqlTableModel::data(index, role);
    }
}

QVariant CustomSqlTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // This also hides the marks of rows waiting to be inserted or deleted, so code that needs them
    // calls QSqlTableModel::headerData directly.
    if (orientation != Qt::Horizontal)
        return QVariant();
    const TableModelFieldDescriptor* field = descriptor(section);
    if (!field)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A label "Weight" with a unit named "g" becomes "Weight", a line break and "[g]";
        // quantities without a unit show the label alone.
        if (field->quantity == Quantity::None || field->quantity == Quantity::Integer || !field->unit)
            return field->headerLabel;
        return field->headerLabel + QStringLiteral("\n[") + field->unit->name + QLatin1Char(']');
    case Qt::ToolTipRole:
        return field->toolTip;
    default:
        return QVariant();
    }
}

// Cells are editable only while `writeEnabled` is set. QSqlTableModel::setData refuses a cell
// without the editable flag, so setDataRawByRowAndId switches it on just around its own call, and
// views open no editor in between.
Qt::ItemFlags CustomSqlTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (writeEnabled)
        result |= Qt::ItemIsEditable;
    return result;
}

// Counts registry slots and not the columns of the database table, which keeps column number and
// field id the same.
int CustomSqlTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fieldDescriptors.size());
}

QString CustomSqlTableModel::getHeaderLabelWithoutUnit(int fieldId) const
{
    const TableModelFieldDescriptor* field = descriptor(fieldId);
    return field ? field->compactHeaderLabel : QString();
}

QVariant CustomSqlTableModel::dataRawByRowAndId(int row, int fieldId) const
{
    if (row < 0 || row >= rowCount()) {
        qDebug() << Q_FUNC_INFO << "read row " << row << " out of range requested for field " << fieldId;
        return QVariant();
    }
    if (!isFieldId(fieldId)) {
        qDebug() << Q_FUNC_INFO << "read of unknown field " << fieldId;
        return QVariant();
    }
    return data(index(row, fieldId), Qt::UserRole);
}

// Writes one raw value. True means that it is stored, was there already, or was taken into a row
// still to be inserted; false means that it was refused or put into the queue for later.
bool CustomSqlTableModel::setDataRawByRowAndId(int row, int fieldId, const QVariant& value)
{
    if (row < 0 || row >= rowCount()) {
        qDebug() << Q_FUNC_INFO << "write row " << row << " out of range requested for field " << fieldId;
        return false;
    }
    if (!isFieldId(fieldId)) {
        qDebug() << Q_FUNC_INFO << "write of unknown field " << fieldId;
        return false;
    }
    const QModelIndex cell = index(row, fieldId);
    const QVariant current = data(cell, Qt::UserRole);
    // An unchanged value costs no database access. Validity is compared as well, so that "no
    // value" stays distinct from a value that might compare equal to it.
    if (value == current && value.isValid() == current.isValid())
        return true;
    // A row still to be inserted is written to the database by its caller's
    // submit; any other cell at once, after the writes kept before it.
    const bool inserting = QSqlTableModel::headerData(row, Qt::Vertical).toString() == kInsertMark;
    const bool waiting = !inserting && !storeKeptWrites();
    // A row to be inserted has no id in the database yet, so no kept write can be matched to it.
    const QString key = inserting ? QString() : cellKey(QSqlTableModel::data(index(row, 0), Qt::EditRole), fieldId);
    bool written = false;
    {
        // The database is known to be held: the write is kept at once.
        std::unique_ptr<NoBusyWait> noWait(waiting ? new NoBusyWait(database()) : nullptr);
        writeEnabled = true;
        written = setData(cell, value, Qt::EditRole);
        writeEnabled = false;
    }
    if (written) {
        // Stored: an older kept value of the cell must not come after it.
        if (!key.isEmpty() && keptWrites.removeIf([&key](const KeptWrite& kept) { return kept.key == key; }) > 0)
            forgetStoredTold();
        return true;
    }
    // For an inserted row the caller decides what happens next. Without a pending change the cell
    // was turned down before it reached the database, so there is nothing to try again.
    if (inserting || !isDirty())
        return false;
    // The failed change is still pending in the model; this tries it again and otherwise moves it
    // to the queue.
    return submitOrKeep(tr("A value of the table %1").arg(tableName()));
}

// Names one cell across the queue: table "runs", id 7 and field "weight" give "runs/7/weight".
// keep() and setDataRawByRowAndId compare these keys to drop an outdated value of the same cell.
QString CustomSqlTableModel::cellKey(const QVariant& id, int fieldId) const
{
    const TableModelFieldDescriptor* field = descriptor(fieldId);
    return tableName() + QLatin1Char('/') + id.toString() + QLatin1Char('/')
           + (field ? field->databaseKey : QString::number(fieldId));
}

// Extended codes carry the primary one in their low byte: 2067, a violated UNIQUE constraint, is 8
// * 256 + 19 and yields 19. An error without a numeric code counts as no constraint error.
bool CustomSqlTableModel::isConstraintError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && code == kSqliteConstraint;
}

// Works on the low byte too, so the extended busy code 517 (2 * 256 + 5) is recognised as 5.
bool CustomSqlTableModel::isBusyError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == kSqliteBusy || code == kSqliteLocked);
}

// Runs one statement now or queues it. True means that it is in the database. The `stored`
// callback runs after success, either here or later from storeKeptWrites(), and gets the executed
// query, from which it can read the new id.
bool CustomSqlTableModel::storeOrKeep(KeptWrite write)
{
    if (!storeKeptWrites()) {
        // After the ones still waiting, in order.
        keep(std::move(write), keptReason);
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query(database());
        if (execWrite(query, write)) {
            if (write.stored)
                write.stored(query);
            return true;
        }
        const QSqlError error = query.lastError();
        // Only a lock held elsewhere is worth another try here. The pauses block the calling
        // thread, so the number of attempts is limited; any other error sends the write to the
        // queue at once.
        if (!isBusyError(error) || attempt >= kWriteAttempts) {
            logSqlError(query);
            keep(std::move(write), error.text());
            return false;
        }
        QThread::msleep(kRetryPauseMs);
    }
}

// Submits all pending changes of the model, or moves them into the queue and returns false; with
// nothing pending it returns true. `insertStored` is not called when the submit succeeds here,
// only when a kept INSERT is stored later. A negative `busyWaitMs` leaves the connection's own
// timeout in place and allows several attempts.
bool CustomSqlTableModel::submitOrKeep(const QString& what, std::function<void(const QVariant& id)> insertStored,
                                       int busyWaitMs)
{
    if (!isDirty())
        return true;
    QString reason;
    if (!storeKeptWrites()) {
        reason = keptReason;
    } else {
        // A caller that must answer soon waits once, that long.
        std::unique_ptr<NoBusyWait> shortWait(busyWaitMs >= 0 ? new NoBusyWait(database(), busyWaitMs) : nullptr);
        const int attempts = shortWait ? 1 : kWriteAttempts;
        for (int attempt = 1;; ++attempt) {
            if (submitAll())
                return true;
            const QSqlError error = lastError();
            if (!isBusyError(error) || attempt >= attempts) {
                qDebug() << Q_FUNC_INFO << error;
                reason = error.text();
                break;
            }
            QThread::msleep(kRetryPauseMs);
        }
    }
    // Out of the model: a pending row would shift the next one (and the model
    // takes no new row while one is pending).
    const QList<KeptWrite> writes = pendingAsStatements(what, std::move(insertStored));
    // Has to follow pendingAsStatements(), since it discards the very values that were just copied
    // into statements.
    revertAll();
    for (const KeptWrite& write : writes)
        keep(write, reason);
    return false;
}

// Rewrites the pending changes so that they no longer depend on the model: an INSERT for a new
// row, a DELETE for a removed one, and one UPDATE per changed cell. It changes nothing in the
// model; the caller reverts it.
QList<CustomSqlTableModel::KeptWrite>
CustomSqlTableModel::pendingAsStatements(const QString& what, std::function<void(const QVariant& id)> insertStored)
{
    QList<KeptWrite> writes;
    const QString table = tableName();
    for (int row = 0; row < rowCount(); ++row) {
        const QString mark = QSqlTableModel::headerData(row, Qt::Vertical).toString();
        const QSqlRecord values = record(row);
        const QVariant id = values.value(0);
        if (mark == kInsertMark) {
            KeptWrite write;
            QStringList columns;
            QStringList places;
            for (int column = 1; column < values.count(); ++column) {
                // Columns nobody has written to are left out of the statement, so the database
                // fills in their defaults.
                if (!values.isGenerated(column))
                    continue;
                columns.append(values.fieldName(column));
                places.append(QStringLiteral("?"));
                write.values.append(values.value(column));
            }
            write.statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table, columns.join(QLatin1Char(',')), places.join(QLatin1Char(',')));
            write.what = what;
            // The id exists only once the INSERT has run, so it is read from the executed query
            // then.
            if (insertStored)
                write.stored = [insertStored](const QSqlQuery& query) { insertStored(query.lastInsertId()); };
            writes.append(write);
        } else if (mark == kDeleteMark) {
            KeptWrite write;
            // The key names the whole row and equals no cell key, so updates kept earlier for this
            // row stay in the queue ahead of the DELETE.
            write.key = table + QLatin1Char('/') + id.toString();
            write.statement = QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table);
            write.values = {id};
            write.what = what;
            writes.append(write);
        } else {
            // One statement per cell gives each its own key, so a newer value replaces just the
            // kept write of that cell.
            for (int column = 1; column < values.count(); ++column) {
                if (!isDirty(index(row, column)))
                    continue;
                KeptWrite write;
                write.key = cellKey(id, column);
                write.statement = QStringLiteral("UPDATE %1 SET %2=? WHERE id=?").arg(table, values.fieldName(column));
                write.values = {values.value(column), id};
                write.what = what;
                writes.append(write);
            }
        }
    }
    return writes;
}

// Puts a write at the end of the queue, makes sure that the timer runs, and tells the operator.
// `reason` is remembered in `keptReason` for writes that are queued behind this one without a try
// of their own.
void CustomSqlTableModel::keep(KeptWrite write, const QString& reason)
{
    qDebug().noquote() << "Kept to store later in the database:" << write.what << "-" << reason << "-"
                       << write.statement;
    keptReason = reason;
    // Copied because `write` is moved into the queue before the message is put together.
    const QString what = write.what;
    if (madeAgainAtStart.contains(what))
        write.madeAgainAtStart = true;
    // If "runs/7/weight" waits with 10 and 12 is kept next, only the 12 remains, now last in the
    // queue. An INSERT has no key and is never replaced.
    if (!write.key.isEmpty()) {
        const QString key = write.key;
        keptWrites.removeIf([&key](const KeptWrite& kept) { return kept.key == key; });
    }
    keptWrites.append(std::move(write));
    if (!keptWritesTimer) {
        keptWritesTimer = new QTimer(this);
        keptWritesTimer->setInterval(kKeptRetryMs);
        connect(keptWritesTimer, &QTimer::timeout, this, [this] { storeKeptWrites(); });
    }
    // Restarts a running timer, so the next try comes a full interval after the latest kept write.
    keptWritesTimer->start();
    tellLater(what, tr("%1 could not be stored in the project database (%2). It is kept and stored as soon as the "
                 "database takes it.")
                  .arg(what, reason));
}

// Marks the writes already waiting under this description and, through keep(), those that follow;
// the destructor then logs them without a notice to the operator. The mark lasts until
// forgetStoredTold() finds no waiting write with that description.
void CustomSqlTableModel::keptMadeAgainAtStart(const QString& what)
{
    if (!madeAgainAtStart.contains(what))
        madeAgainAtStart.append(what);
    for (KeptWrite& write : keptWrites) {
        if (write.what == what)
            write.madeAgainAtStart = true;
    }
}

// Runs the queue from the front and stops at the first write that fails for a reason that may
// pass, leaving it and all later ones in order. True means that the queue is empty, which includes
// writes dropped because the database refused them.
bool CustomSqlTableModel::storeKeptWrites()
{
    if (keptWrites.isEmpty())
        return true;
    {
        // Each try is one attempt without waiting: the timer comes again.
        const NoBusyWait noWait(database());
        while (!keptWrites.isEmpty()) {
            QSqlQuery query(database());
            if (!execWrite(query, keptWrites.first())) {
                const QSqlError error = query.lastError();
                if (!isConstraintError(error)) {
                    keptReason = error.text();
                    return false;
                }
                // The database refuses this write for good (a row already
                // there): kept, it would wait forever and hold back those
                // after it, and "stored as soon as the database takes it"
                // would be false.
                const KeptWrite refused = keptWrites.takeFirst();
                logSqlError(query);
                forgetStoredTold();
                // The suffix makes this a notice of its own. The plain description may still count
                // as told while other writes of the same kind wait, and would then suppress this
                // text.
                tellLater(refused.what + QStringLiteral("/refused"),
                          tr("%1 is not stored in the project database: the database refuses it (%2).")
                              .arg(refused.what, error.text()));
                continue;
            }
            // Out of the queue before its callback runs: a callback that writes through this model
            // starts this method again, and would otherwise store the same write twice.
            const KeptWrite write = keptWrites.takeFirst();
            qDebug().noquote() << "Stored later in the database:" << write.what << "-" << write.statement;
            if (write.stored)
                write.stored(query);
            forgetStoredTold();
        }
    }
    // Reached only with an empty queue. The block above has ended, so the connection waits for
    // locks as usual again when the table is read below.
    if (keptWritesTimer)
        keptWritesTimer->stop();
    // The rows kept out of the model are shown now, unless a row is being
    // filled in: reading the table again would drop it with every value its
    // caller still writes, and its submit reads the table again anyway.
    if (!ending && !isDirty())
        select();
    return true;
}

// Forgets each description that no waiting write carries any more, so that a new failure under it
// is told again. It has to run after a write has left the queue, not before.
void CustomSqlTableModel::forgetStoredTold()
{
    madeAgainAtStart.removeIf([this](const QString& what) {
        return std::none_of(keptWrites.cbegin(), keptWrites.cend(),
                            [&what](const KeptWrite& kept) { return kept.what == what; });
    });
    toldWhat.removeIf([this](const QString& what) {
        return std::none_of(keptWrites.cbegin(), keptWrites.cend(),
                            [&what](const KeptWrite& kept) { return kept.what == what; });
    });
}

void CustomSqlTableModel::tellLater(const QString& what, const QString& text)
{
    // Told once while any of its writes waits.
    if (toldWhat.contains(what))
        return;
    toldWhat.append(what);
    untold.append(text);
    // The first text starts the timer and later ones only join the list: three failures in one
    // step appear as a single notice with blank lines between them.
    if (untold.size() > 1)
        return;
    // After the step that wrote (a run's STOP): no box in the middle of it.
    QTimer::singleShot(0, this, [this] {
        const QString text = untold.join(QStringLiteral("\n\n"));
        // Emptied before the report, so that a text arriving while the notice is shown starts a
        // timer of its own.
        untold.clear();
        SaveFailureNotice::report(text);
    });
}

// Compares keys with regard to case and returns the first match, or -1 when there is none; callers
// must check for that before using the result as a column.
int CustomSqlTableModel::fieldDescriptorIdByDatabaseKey(const QString& key) const
{
    for (int id = 0; id < fieldDescriptors.size(); ++id) {
        if (fieldDescriptors.at(id) && fieldDescriptors.at(id)->databaseKey == key)
            return id;
    }
    return -1;
}

QStringList CustomSqlTableModel::getKeysForTemplates() const
{
    QStringList keys;
    for (const TableModelFieldDescriptor* field : fieldDescriptors) {
        // Internal fields are not offered to templates; hidden ones are, since visibility plays no
        // part here.
        if (field && !(field->flags & FieldInternal))
            keys.append(field->databaseKey);
    }
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return keys;
}

// Adds the hide and restore entries for a context menu and returns them, so that
// applyColumnMenuEntry can recognise the chosen one. The actions belong to `menu`, so the returned
// entries are usable only while it exists.
CustomSqlTableModel::ColumnMenuEntries CustomSqlTableModel::addColumnMenuEntries(MyMenu& menu, int column)
{
    ColumnMenuEntries entries;
    if (canUserHideColumn(column)) {
        menu.addSeparator();
        entries.hide = menu.addAction(tr("Hide column"));
    }
    for (int field = 0; field < fieldDescriptors.size(); ++field) {
        const TableModelFieldDescriptor* d = descriptor(field);
        if (d && !(d->flags & FieldInternal) && d->hiddenInTable) {
            auto* action = new QAction(headerData(field, Qt::Horizontal, Qt::DisplayRole).toString(), &menu);
            // Carries the field id to applyColumnMenuEntry, because the place in the submenu says
            // nothing about the column.
            action->setProperty("column", field);
            entries.restore.append(action);
        }
    }
    if (!entries.restore.isEmpty())
        menu.addSubMenu(tr("Restore column"))->addActions(entries.restore);
    return entries;
}

// Takes the entries returned by addColumnMenuEntries for the same `column`. Returns false without
// a change when the menu was closed without a choice or another action was chosen: `field` then
// stays -1, which has no descriptor.
bool CustomSqlTableModel::applyColumnMenuEntry(const ColumnMenuEntries& entries, QAction* chosen, int column)
{
    int field = -1;
    bool hidden = false;
    if (chosen && chosen == entries.hide) {
        field = column;
        hidden = true;
    } else if (chosen && entries.restore.contains(chosen)) {
        field = chosen->property("column").toInt();
    }
    TableModelFieldDescriptor* d = descriptor(field);
    if (!d)
        return false;
    // Set before the signals, so that receivers reading the descriptor see the new state.
    d->hiddenInTable = hidden;
    descriptorChanged(field);
    emit signal_requestModelConfigurationSave();
    return true;
}

// Columns that are internal, always visible or had their visibility forced by the program are not
// the user's to hide.
bool CustomSqlTableModel::canUserHideColumn(int column) const
{
    const TableModelFieldDescriptor* field = descriptor(column);
    return field && !(field->flags & (FieldInternal | FieldAlwaysVisible | FieldVisibilityForced));
}

// Affects the editor only and leaves the table column as it is. The added flag also takes the
// "Hide column" entry away from the user.
void CustomSqlTableModel::forceShowColumnInEditor(int fieldId)
{
    TableModelFieldDescriptor* field = descriptor(fieldId);
    if (!field) {
        qDebug() << Q_FUNC_INFO << "no field" << fieldId;
        return;
    }
    field->hiddenInEditor = false;
    field->flags |= FieldVisibilityForced;
    descriptorChanged(fieldId);
    Q_EMIT signal_requestModelConfigurationSave();
}

// Hides the field in both the table and the editor, unlike forceShowColumnInEditor, which touches
// the editor alone.
void CustomSqlTableModel::forceHideColumn(int fieldId)
{
    TableModelFieldDescriptor* field = descriptor(fieldId);
    if (!field) {
        qDebug() << Q_FUNC_INFO << "no field" << fieldId;
        return;
    }
    field->hiddenInTable = true;
    field->hiddenInEditor = true;
    field->flags |= FieldVisibilityForced;
    descriptorChanged(fieldId);
    Q_EMIT signal_requestModelConfigurationSave();
}

// To be called after a descriptor has been modified, since receivers look up its new contents by
// the id.
void CustomSqlTableModel::descriptorChanged(int fieldId)
{
    if (!isFieldId(fieldId))
        return;
    Q_EMIT signal_descriptorChanged(fieldId);
    // The column title carries the unit: views redraw it (and rebuild their filter row).
    Q_EMIT headerDataChanged(Qt::Horizontal, fieldId, fieldId);
}
