#pragma once

#include "Quantity.h"
#include "SQLiteDataType.h"
#include "TableFieldFlag.h"
#include "TableModelFieldDescriptor.h"
#include "TableModelGroupDescriptor.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QStringList>

#include <functional>
#include <memory>

// An SQLite table whose columns are declared in code: every column is a
// registered field (field id = model column = position in the SQL table). The
// model creates and migrates its table, loads every row, formats values for
// display and is written only through setDataRawByRowAndId: views cannot edit.
//
// It lives in the toolkit (not with the project and run tables that derive from
// it) because the table view, the row editor and the field configurator work on
// this class and sit below the runs layer.
class MyMenu;
class QAction;
class QSqlError;
class QSqlQuery;
class QTimer;

class CustomSqlTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    CustomSqlTableModel(QObject* parent, QSqlDatabase db);
    ~CustomSqlTableModel() override;

    // Registration stores at the given index: size fieldDescriptors and
    // groupDescriptors first, and fill enumLabelLists before enumeration fields.
    void registerField(int groupId, int fieldId, const QString& databaseKey, const QString& headerLabel,
                       const QString& compactHeaderLabel, const QString& toolTip, SQLiteDataType dataType,
                       int varcharSize, Quantity quantity, int flags, const QVariant& defaultValue, int decimals);
    void registerGroup(int groupId, const QString& name, bool flag);

    // Creates the table when db lacks it, then binds the model to it; true when it was absent.
    bool createTable(QSqlDatabase db, const QString& table);
    static QString getColumnDefString(const TableModelFieldDescriptor* descriptor);
    // Appends the column of a field that a later version declared; silent when it exists.
    void addNewField(int fieldId, const QString& defaultText);
    void removeLegacyField(const QString& databaseKey);
    void loadTableData(const QString& table);

    static QString formatDataForDisplay(const QVariant& value, const TableModelFieldDescriptor* descriptor,
                                        bool withUnit);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QString getHeaderLabelWithoutUnit(int fieldId) const;

    QVariant dataRawByRowAndId(int row, int fieldId) const;
    bool setDataRawByRowAndId(int row, int fieldId, const QVariant& value);
    int fieldDescriptorIdByDatabaseKey(const QString& key) const;

    // Writes of the table the database refused, kept to be stored later.
    // Another program that holds the database (a backup, a viewer) must not
    // cost a run's row: a busy or locked database is waited for and tried
    // again for a moment; what it still refuses is taken out of the model, so
    // that a pending edit neither shifts nor blocks the next row, kept in
    // order, tried again every few seconds and before every later write, and
    // the operator is told once the current step is over (never in a box in
    // the middle of it). What is still kept when the model goes is told at
    // the next start.
    struct KeptWrite {
        // The cells it writes: a later write of the same key supersedes it.
        QString key;
        QString statement;
        QVariantList values;
        // For the operator: what is not stored ("The row of run x.h5").
        QString what;
        // Run once it is stored, with the query that stored it.
        std::function<void(const QSqlQuery&)> stored;
        // The next start makes this write again by itself (a run's row, from
        // its file): still kept when the model goes, it is only logged.
        bool madeAgainAtStart = false;
    };
    // Executes a write statement on the model's database: true when stored
    // now, false when kept (and told).
    bool storeOrKeep(KeptWrite write);
    // Submits the model's pending changes (an inserted row, an edited cell):
    // true when stored now. Otherwise they are kept as statements, the model
    // shows the database again and false is returned. `insertStored` runs for
    // a kept inserted row once it is stored, with its new id. `busyWaitMs`
    // at 0 or more: one try that waits that long for another program's lock
    // (a step the operator waits on), else the tries of a busy database.
    bool submitOrKeep(const QString& what, std::function<void(const QVariant& id)> insertStored = {},
                      int busyWaitMs = -1);
    // Stores the kept writes in order as far as the database takes them; true
    // when none is left. The table is selected again after the last one.
    bool storeKeptWrites();
    int keptWriteCount() const { return static_cast<int>(keptWrites.size()); }
    // SQLite's busy and locked codes: another connection holds the file.
    static bool isBusyError(const QSqlError& error);
    // SQLite's constraint code: the write is refused for good.
    static bool isConstraintError(const QSqlError& error);
    // How often a busy write is tried before it is kept; each try waits the
    // connection's busy time-out.
    static constexpr int kWriteAttempts = 2;
    // Pause between two tries, and the period of the tries of kept writes.
    static constexpr int kRetryPauseMs = 200;
    static constexpr int kKeptRetryMs = 5000;
    QStringList getKeysForTemplates() const;

    bool canUserHideColumn(int column) const;
    void forceShowColumnInEditor(int fieldId);
    void forceHideColumn(int fieldId);
    void descriptorChanged(int fieldId);

    // The registered field of a column, or null outside the registry.
    const TableModelFieldDescriptor* descriptor(int fieldId) const;
    TableModelFieldDescriptor* descriptor(int fieldId);
    bool isFieldId(int fieldId) const { return fieldId >= 0 && fieldId < fieldDescriptors.size(); }

    QList<TableModelFieldDescriptor*> fieldDescriptors;
    QList<TableModelGroupDescriptor*> groupDescriptors;
    // Labels of the enumeration fields, by field id; owned by the model.
    QMap<int, const QStringList*> enumLabelLists;

public Q_SLOTS:
    bool select() override;
    virtual void slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position) = 0;
    virtual void slot_keyEvent(const QList<int>& rows, int key) = 0;
    virtual void slot_tooltipEvent(int row, const QPoint& position);
    virtual void slot_mouseLeaveEvent();

Q_SIGNALS:
    void signal_descriptorChanged(int fieldId);
    void signal_requestModelConfigurationSave();

protected:
    // The "Hide column" entry and the "Restore column" submenu that the
    // context menus of the project and run tables share.
    struct ColumnMenuEntries {
        QAction* hide = nullptr;
        QList<QAction*> restore;
    };
    ColumnMenuEntries addColumnMenuEntries(MyMenu& menu, int column);
    // Applies and saves the choice when it was one of those entries.
    bool applyColumnMenuEntry(const ColumnMenuEntries& entries, QAction* chosen, int column);

    // The stored value as the rest of the program reads it: SQL NULL, and an
    // empty text in a column that is not text, read as no value.
    QVariant rawValue(const QModelIndex& index) const;
    // Writes the failed statement after its error, as every SQL failure is logged.
    static void logSqlError(const class QSqlQuery& query);

    // True only while setDataRawByRowAndId writes: the one way into the table.
    bool writeEnabled = false;

    // Keeps a write the database refused for `reason`, to be stored later.
    void keep(KeptWrite write, const QString& reason);
    // The kept writes of `what`, and those kept later under it while any of
    // them waits, are made again by the next start.
    void keptMadeAgainAtStart(const QString& what);
    // Why the database refused the last write.
    QString keptReason;

private:
    // Runs one statement, with the tries of a busy database; the error of the
    // last try in `error`.
    bool execWithRetry(const KeptWrite& write, QSqlError* error);
    // The model's pending changes as statements, in row order.
    QList<KeptWrite> pendingAsStatements(const QString& what, std::function<void(const QVariant& id)> insertStored);
    // Tells the operator after the current step (the event loop's next
    // turn), once for each thing not stored.
    void tellLater(const QString& what, const QString& text);
    // Whatever is stored entirely may be told again when it fails again.
    void forgetStoredTold();

    // "table/id/column": a kept write of a cell is superseded by a later write of it.
    QString cellKey(const QVariant& id, int fieldId) const;

    QList<KeptWrite> keptWrites;
    QStringList madeAgainAtStart;
    QTimer* keptWritesTimer = nullptr;
    // What the operator was told about and is still kept; the texts still to tell.
    QStringList toldWhat;
    QStringList untold;
    // The model is going: nothing is selected any more.
    bool ending = false;
};
