#pragma once

#include "CustomSqlTableModel.h"
#include "ProjectListFieldId.h"
#include "RunFileLock.h"
#include "RunListFieldId.h"
#include "lib/StepOutcome.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <map>

class QDialog;
class QTimer;
class RunData;
class MySQLTableView;
class RunDeleteDialog;
class UsageHistogram;
class VectorScatterPlot;

// The runs table "runs2": one row per run file, mirroring the run information
// the file itself keeps (the file is the primary store). It shows the runs of
// one project at a time and highlights runs loaded for analysis.
// One instance, theRunListModel, made by the main window after the project model.
class RunListModel : public CustomSqlTableModel
{
    Q_OBJECT
public:
    RunListModel(QWidget* parent, QSqlDatabase db);
    ~RunListModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The names of the runs the table holds (those of the project shown).
    QStringList getUsedRunNames() const;
    void tryV1DatabaseImport();

    // Shows the runs of one project; the same id again changes nothing.
    void setProjectId(int projectId);
    // What storing a run's row came to.
    struct RowOutcome {
        enum class Kind {
            stored,  // in the table; the file carries the row's id
            kept,    // the database is held by another program: kept and stored when it lets go (told by the model)
            refused, // not stored: `why`
        };
        Kind kind = Kind::refused;
        int row = -1;
        // For the operator, naming the run: why its row is not stored.
        QString why;
        // For the operator, naming the file, whatever the kind: what reading
        // it had to say (an oldest-format file that could not be converted).
        QString notice;
    };
    // Adds a run file to the project shown: the row from the file's run
    // information, the project's values and the new database id into the
    // file, in this order. Opens no window: what went wrong is returned.
    // `writerLock`, the file's lock its writer (or the recovery) holds, is
    // taken over while the row is kept for a held database and let go once
    // it is stored: until then no other program takes the file back.
    RowOutcome storeRunRow(const QString& file, RunFileLock* writerLock = nullptr);
    // The same, giving only the new row, or -1 when it is not stored.
    int newRunFromFile(const QString& file);
    // Files whose row waits for a database another program holds.
    bool rowWaiting(const QString& file) const { return rowsWaiting.contains(file); }

    // The analysis layer tells whether a run file is loaded in its list; unset
    // while that list does not exist.
    static void setLoadedRunQuery(std::function<bool(const QString& file)> query);
    // The analysis layer drops a run file from its list, or every run; unset without it.
    static void setLoadedRunRemover(std::function<void(const QString& file)> remover);
    static void setLoadedRunsClearer(std::function<void()> clearer);
    // Drops the run of a file from the analysis list and closes it in the cache.
    static void releaseRunFile(const QString& file);
    // Empties the analysis list and closes every cached run.
    static void releaseAllRuns();

    // The newest run of the active project (from the database, not the rows shown), or null.
    RunData* getLastRunInActiveProject();
    // Adds the given file, or asks for files when it is empty; the last row
    // added, or -1. The files refused, and what reading a file had to say,
    // go into `outcome`, one paragraph each, for the caller to tell once
    // after the load.
    int action_load(const QString& file, StepOutcome* outcome = nullptr);
    int action_load(const QStringList& files, StepOutcome* outcome = nullptr);
    // Confirms and deletes rows (and their files when the box is ticked):
    // cancelled when the operator declined; a failure names the files that
    // could not be deleted, whose rows stay. The caller tells it.
    StepOutcome action_delete(const QList<int>& rows);
    QString deleteMessage(const QList<int>& rows) const;
    // The views ask again for the loaded-run highlight.
    void loadedRunsChanged();

    // Run-file maintenance (RunListModelMaintenance.cpp). The queries list
    // names of run files in the runs folder; thresholds are SI.
    QStringList cleanup_commonQuery(const QString& condition, double value);
    QStringList cleanup_lengthMin(double seconds);
    QStringList cleanup_lengthMax(double seconds);
    QStringList cleanup_roadSpeed(double metresPerSecond);
    QStringList cleanup_engineSpeed(double radiansPerSecond);
    QStringList cleanup_emptySelection();
    // The run files without a row that are no run the next start takes back
    // (InterruptedRun::comesBack), whose row does not wait for the database
    // and whose writer does not hold them (RunFileLock).
    QStringList cleanup_notInDatabase();
    // Every run file of the runs folder without a row in "runs2".
    QStringList runFilesWithoutRow();
    // Confirms, deletes the files and their records: cancelled when the
    // operator declined; a failure names the files that stay. The caller tells it.
    StepOutcome clenup_removeFiles(const QList<QString>& names);
    // The names of the "*.h5" files of the runs folder, by name.
    static QStringList listRunsFolder();
    // The two forms under which a record may name a file of the runs folder.
    static QStringList runFilePathForms(const QString& name);
    // A question with a list of at most 21 names, then the total.
    static QString listedMessage(const QString& head, const QStringList& names);
    // The same for `count` entries, whose lines `line(i)` makes for the first 21 only.
    static QString listedMessage(const QString& head, int count, const std::function<QString(int)>& line);
    // Repacks one file through h5repack; replaces it only after a clean run.
    // 0 on success, else the tool's exit status (or -1 when it did not run
    // or its copy could not take the file's place).
    static int repackFile(const QString& program, const QString& path);
    // h5repack: ZEMBO_H5REPACK, else "/usr/bin/h5repack".
    static QString h5repackPath();
    // The usage histogram over every run of "runs2", each run recalculated.
    // `histogram` null recalculates only. `passedOver` gets the runs passed
    // over, one line each: the file and why. A failure when "runs2" could
    // not be read (no run recalculated).
    StepOutcome recalculateAllRuns(UsageHistogram* histogram, QStringList& passedOver);
    // What a pass tells at its end about the runs it passed over.
    static QString passedOverMessage(const QString& head, const QStringList& passedOver);

    // The tools of the database page: each confirms, does its work and
    // returns what it came to (a notice when there was nothing to do), for
    // the button that started it to tell once, after the work.
    StepOutcome removeEntriesWithoutFiles();
    StepOutcome removeFilesWithoutEntries();
    // What a deletion left: the files that stay (`kept`, under `head`) and
    // those a writer holds.
    static StepOutcome notDeleted(const QString& head, const QStringList& kept, const QStringList& written);
    // The repack asks nothing itself: its button tells and asks between the
    // steps. What the operator is told before h5repack is installed; empty
    // when it is there.
    static QString repackToolMissingNotice();
    // Installs h5repack when it is missing; a failure when it is still missing.
    static StepOutcome installRepackTool();
    // The question before the repack, whose Yes lets it go on.
    static QString repackQuestionTitle();
    static QString repackQuestion();
    // Repacks every run file (h5repack must be there), the analysis list
    // emptied and the runs closed first.
    StepOutcome repackRunDataFiles();
    StepOutcome recalculateAllRunsData();
    // The same for the usage profile: the counts go into `histogram` (its
    // caller shows them when the outcome is done); the notice names the runs
    // it does not count.
    StepOutcome calculateUsageProfile(UsageHistogram& histogram);

    // The project whose runs the table shows; -2 until the first one is chosen.
    int currentProjectId = -2;
    RunDeleteDialog* deleteDialog = nullptr;

    // The small power and torque preview of the run under the pointer.
    QTimer* previewTimer = nullptr;
    QDialog* previewPopup = nullptr;
    VectorScatterPlot* previewPlot = nullptr;
    int previewRow = -1;
    // How often a preview was drawn (tests count rebuilds).
    int previewBuildCount = 0;
    // The analysis setups the preview draws with (the main graph's).
    static const char* const previewPowerKey;
    static const char* const previewTorqueKey;
    static const char* const previewMasterKeys[3];

public Q_SLOTS:
    void slot_projectDataChanged(int projectId, ProjectListFieldId fieldId, const QVariant& value);
    void slot_runInfoChanged(const QString& filename, RunListFieldId fieldId, const QVariant& value);
    void slot_keyEvent(const QList<int>& rows, int key) override;
    void slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position) override;
    void slot_tooltipEvent(int row, const QPoint& pos) override;
    void slot_mouseLeaveEvent() override;
    void slot_previewTimerTimeout();

Q_SIGNALS:
    void signal_loadRuns(const QList<int>& runs);
    // A project value some run files of the project could not take, for the
    // operator: the value and the files, which keep their former value.
    void signal_projectValueNotTaken(const QString& text);

private:
    void registerFields();
    // The table's menu and keys: the action, then its outcome told once.
    void loadAndTell(MySQLTableView* view);
    void deleteAndTell(const QList<int>& rows, MySQLTableView* view);
    QStringList rowsWaiting;
    // The files' locks held while their rows wait.
    std::map<QString, RunFileLock> rowLocks;
    void createPreview(QWidget* parent);
    // The option labels of the dyno setting that chooses the engine-speed source.
    static QStringList engineSpeedSourceLabels();
};

extern RunListModel* theRunListModel;
