#pragma once

#include "ChannelFamily.h"
#include "FrameRecords.h"
#include "ListTableActions.h"
#include "UserListModel.h"
#include "lib/FieldBusEnums.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QPoint>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BackgroundFileWriter;
class CanInput;
class Unit;
class QTimer;

// The CAN inputs: their table, "canInputs.xml" (also the setup every run file
// stores as "canParserSetup"), the routing of live frames to the inputs whose
// key they match, the time-out checks, the imports (setup files, DBC, .canx),
// the .trace replay and the readdressing actions. theCanInputsModel is the
// live one, in the GUI thread. A recorded run builds its own
// (CanInputsModel(true)), possibly on a worker thread: it has no timers,
// never touches a file and never opens a box.
class CanInputsModel : public UserListModel, public ChannelFamily
{
    Q_OBJECT
public:
    static constexpr int columnTotal = 14;

    explicit CanInputsModel(bool forRunData = false, QObject* parent = nullptr);
    ~CanInputsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The CAN family of the channel registry.
    RunChannel* getChannelByKey(const QString& key) const override;
    QList<AbstractChannel*> listChannelsForArgument(Quantity quantity) const override;
    QList<AbstractChannel*> getListForChannels() const override;
    CanInput* getInputByKey(const QString& key) const;
    QList<AbstractChannel*> listInputsForArgument(Quantity quantity) const;

    // Live set-up: loads "canInputs.xml", saves at quit what the file does
    // not hold yet, starts the time-out
    // (10 ms) and display (500 ms) timers and takes the run thread's frames.
    void initLive();
    void loadFromFile();
    // Adds the inputs of a "canInputs" text (at a start, whatever the
    // limit: what was saved is the operator's). With `withinLimit`, a text
    // that would take the list past `dbcSignalLimit` adds nothing, and the
    // operator is told.
    void loadFromString(const QString& xml, bool withinLimit = false);
    // False, and the operator told why, when `adding` more inputs with
    // `labels` value labels would take the list past `dbcSignalLimit` or
    // `dbcLabelLimit`.
    bool roomFor(qsizetype adding, qint64 labels = 0) const;
    // False, and the operator told why, when `input` (in the list or to be
    // added to it) has more value labels now than `before` and would take
    // the list past `dbcLabelLimit`: labels typed into its editor count as
    // imported ones. A list saved larger (loaded at a start) still takes an
    // edit that adds none.
    bool labelsFit(const CanInput* input, qint64 before) const;
    // The value labels of `added` together.
    static qint64 labelCount(const QList<CanInput*>& added);
    QString setupToString() const;
    // The given rows as a "canInputs.xml" document.
    QString setupToString(const QList<int>& rows) const;
    // What a run file keeps of the inputs: those a frame fed since the run
    // began (`markRunStart`). The file holds the run's frames, and an input
    // that had none has nothing to decode there; with tens of thousands of
    // inputs the whole list would take megabytes in every run file.
    QString recordedSetupToString() const;
    // The run's recording begins now (RunChannel::wallClock()); any thread.
    void markRunStart(qint64 now) { runStartMs = now; }

    void addInput(CanInput* input);
    // Appends them all as one insertion (imports of thousands of signals).
    void addInputs(const QList<CanInput*>& added);
    // Takes ownership: the input, named uniquely, is opened in the CAN input
    // dialog and kept only when the dialog is accepted.
    void addInputFromGenerator(CanInput* input, const QString& name);
    CanInput* input(int row) const { return inputs.at(row); }
    int inputCount() const { return int(inputs.size()); }
    QStringList listInputNames() const;

    void rebuildParsingMap();
    void parseLiveCanFrame(const canFrame_t& frame, qint64 now);
    // A recorded run's frames: per row, the accepted frames' times (s) and
    // values, with NaN gap points where a time-out would have fired.
    void parseCanFrames(const QList<canFrame_t>* frames, QList<QList<double>>* times,
                        QList<QList<double>>* values) const;

    // The page's operations on rows of the model (the page's table, keys and
    // context menu call them; dialogs go through DialogAnswerer).
    bool action_editInput(int row, bool checkOnly);
    void action_newInput();
    void action_duplicate(const QList<int>& rows);
    void action_removeInputs(QList<int> rows);
    void action_export(const QList<int>& rows);
    bool action_moveUp(int row, bool checkOnly);
    bool action_moveDown(int row, bool checkOnly);
    void action_importServer();

    // Imports (append; the caller's file dialogs are in the action_ forms).
    void action_import();
    void action_importDBC();
    void action_importCANX();
    // False (nothing added) for a text of more than `dbcSignalLimit` signals.
    bool importDbcBytes(const QByteArray& bytes);
    // A DBC file read and parsed in a worker thread while the window shows
    // the progress, with a Cancel; refused (false, and the operator told)
    // above `dbcSizeLimit`, above `dbcSignalLimit` signals or
    // `dbcLabelLimit` value labels, or when unreadable. What it adds is saved
    // at once. Cancelled, or left because the program ends (every event
    // loop told to quit), it stops at the next line and adds nothing.
    bool importDbcFile(const QString& path);
    // The text takes about three times the file's size while it is read
    // (the bytes and their UTF-16 copy); the inputs cost far more than their
    // lines, which is what `dbcSignalLimit` bounds.
    static constexpr qint64 dbcSizeLimit = 32 * 1048576;
    // Each input is a live channel of a few kB, and a run file tells at most
    // 65,535 live channels apart: the list holds at most this many, and a
    // file of more signals than it has room for is refused as soon as the
    // parse comes to the first one beyond, before it costs more.
    static constexpr int dbcSignalLimit = 50000;
    // Value labels live in every input's setup, which the remote control
    // and the files repeat: all the labels of the list together are
    // bounded, so files within the other limits cannot cost gigabytes.
    static constexpr int dbcLabelLimit = 100000;
    enum class DbcParseEnd { complete, cancelled, tooManySignals, tooManyLabels };
    // The inputs of a DBC text, made in the calling thread; `progress` gets
    // the share of the text read in percent. With `stop` set (from another
    // thread) or beyond `dbcSignalLimit` signals the parse ends there and
    // returns nothing; `end` says how it ended.
    // The bounds are the list's: `takenNames` are the names of the inputs
    // already in it, and `labelsTaken` their value labels. The signals the
    // parse leaves out are counted in `leftOut` by reason.
    enum class DbcLeftOut { invalid, messageNotRead, outsideData, beyondLength, multiplexerOtherOrder, noMultiplexer };
    static QList<CanInput*> parseDbc(const QByteArray& bytes, const QStringList& takenNames,
                                     const std::function<void(int)>& progress,
                                     const std::atomic<bool>* stop = nullptr, DbcParseEnd* end = nullptr,
                                     qint64 labelsTaken = 0, QMap<DbcLeftOut, int>* leftOut = nullptr);
    // The operator's words for what a DBC import left out; empty when nothing.
    static QString leftOutText(const QMap<DbcLeftOut, int>& leftOut);
    // The value labels of the list.
    qint64 labelCount() const;
    void importCanxBytes(const QByteArray& bytes, const QString& baseName);
    // The inputs as "canInputs.xml" holds them (setupToString, in UTF-8):
    // also for inputs not yet in the list, in the thread that made them.
    static QByteArray setupDocument(const QList<CanInput*>& list);
    // That document of the inputs' own texts (CanInput::savedText).
    static QByteArray setupDocument(const QList<QByteArray>& texts);
    // Something in the list or an input's setup differs from what the file
    // was last written with (or read from).
    bool hasUnsavedChanges() const { return changeCount != savedChangeCount; }
    static bool parseDBCExtractionString(const QString& text, int& startBit, int& bitSize, Endianness& endianness,
                                         Signedness& signedness);
    static QStringList splitDBCLineToStringList(const QString& line);

    // Trace replay.
    void action_simulateTrace();
    void queueTraceText(const QString& text);
    void startTraceReplay();
    bool traceReplayRunning() const;
    static bool parseTraceLine(const QString& line, canFrame_t* frame);

    // Readdressing; `sourceAddress` is the operator's answer (two hex digits).
    bool changeSourceAddress(const QList<int>& rows, const QString& sourceAddress);
    bool action_j1939ChangeSourceAddress(const QList<int>& rows);
    bool action_swapChannel(const QList<int>& rows);

    QTimer* saveTimer = nullptr;
    QTimer* timeoutTimer = nullptr;
    QTimer* displayTimer = nullptr;
    QTimer* simulationTimer = nullptr;

Q_SIGNALS:
    // A row the page's table should select (after a move).
    void signal_selectRow(int row);
    // How far a DBC import is, in percent (from the import's worker thread).
    void signal_importProgress(int percent);

public Q_SLOTS:
    // Writes what the file lacks now, in this thread, after any write under
    // way (the program's end, and whoever must know the file is written).
    void slot_saveToFile();
    // The same written by the list's writer thread: the texts of changed
    // inputs are made a slice per turn, the file's text joined and written
    // there, and the outcome told back (a failed write told once and tried
    // again). The save timer's.
    void slot_saveInBackground();
    void slot_rebuildParsingMap() { rebuildParsingMap(); }
    void slot_newCanFrameBatch(QList<canFrame_t> frames);
    void slot_checkTimeouts();
    // The alarm and warning checks of every input, at the registry's tick.
    void slot_checkAlarms();
    // An input's setup changed (a display name, unit, range or label lives
    // only in this list's file).
    // `input`'s setup changed: its limits may have been taken away.
    void slot_inputSetupChanged(CanInput* input);
    void slot_updateValueDisplay();
    void slot_updateDescriptions();
    void slot_frameSimulationTick();
    void slot_keyEvent(const QList<int>& rows, int row, int key, int modifiers);
    void slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position);
    void slot_doubleClickEvent(int row);

private Q_SLOTS:
    void slot_prepareSave();
    void slot_takeWriteOutcomes();

private:
    struct Route {
        qint32 key;
        int row;
        CanInput* input;
    };
    // False where no save is due now (a run's own list has no file; during an
    // import its worker writes the file, and the save is asked again after).
    bool saveDueNow();
    // Nothing unsaved, and the file is there.
    bool fileHoldsTheList() const;
    struct MaskRoutes {
        quint32 mask;
        std::vector<Route> routes; // by key, equal keys in reverse row order
    };
    void clearParsingMap();
    // A change of the list or of an input's setup: noteChange only counts it
    // (its caller saves), markChanged also saves it shortly.
    void noteChange();
    void markChanged();
    // The list takes an input: its setup's changes and alarm checks are the list's.
    void adopt(CanInput* input);
    static void importDbcLine(const QString& line, struct DbcImportState& state);
    // Leaves out the current message's multiplexed signals that never got a
    // multiplexer position, each named with its line.
    static void refuseWaitingSignals(struct DbcImportState& state);
    // Opens the input in the CAN input dialog; kept (and saved) only when accepted.
    void addIfAccepted(std::unique_ptr<CanInput> input);
    FileTexts fileTexts() const override;
    void editRow(int row) override;
    ListTableActions::Actions tableActions();

    const bool forRunData;
    // The keys and menu of the page's table.
    ListTableActions tableKeysAndMenu;
    QList<CanInput*> inputs;
    std::atomic<qint64> runStartMs {0};
    // A DBC import's worker is writing the file; a save asked for meanwhile
    // is made after it.
    bool importing = false;
    bool saveRequested = false;
    // The file's writer thread (made with the first save or import); the
    // import's worker waits for it before it writes the file itself.
    std::unique_ptr<BackgroundFileWriter> writer;
    BackgroundFileWriter* fileWriter();
    // A save in the background: the inputs whose texts were looked at.
    QTimer* prepareTimer = nullptr;
    int prepareRow = 0;
    // The changes the writer has been given a text of and not yet told.
    quint64 writingChangeCount = 0;
    bool writingPending = false;
    QTimer* retryTimer = nullptr;
    // Changes counted since the start, and how many of them the file holds.
    quint64 changeCount = 0;
    quint64 savedChangeCount = 0;
    std::vector<MaskRoutes> parsingMap;
    // The inputs with a time-out, as the map was built: the 10 ms check
    // looks at these, not at every input of a large import.
    std::vector<CanInput*> timedInputs;
    bool alarmTimerTaken = false;
    // The inputs with a warning or alarm limit: one without any never leaves
    // the quiet state, and a tick need not look at it. After any change
    // every input is looked at once, a share per tick from `limitSweepAt`,
    // and those found with a limit (`foundLimited`) are the list when the
    // pass is through; meanwhile the list keeps those of the last pass (an
    // input whose limits were just taken away ends its alarm at once), and
    // the pass skips them (`wasLimited`).
    std::vector<CanInput*> limitedInputs;
    bool limitedInputsStale = true;
    qsizetype limitSweepAt = 0;
    std::vector<CanInput*> foundLimited;
    QSet<const CanInput*> wasLimited;
    // Inputs whose setup changed since the last tick, looked at in the next.
    std::vector<CanInput*> setupChangedInputs;
    // What the value column showed at the last display tick, by row: a tick
    // names only the rows whose value or its form changed, not every row of
    // a large import. The input is only compared (a row that now holds
    // another input is named), never read through.
    struct ShownValue {
        const CanInput* input = nullptr;
        double value = 0.0;
        const Unit* unit = nullptr;
        int decimals = 0;
        bool received = false;
    };
    std::vector<ShownValue> shownValues;
    bool shownValuesStale = false;

    QList<canFrame_t> simulationQueue;
    quint32 simulationTick = 0;
    QList<canFrame_t> simulationBatch;
};

extern CanInputsModel theCanInputsModel;
