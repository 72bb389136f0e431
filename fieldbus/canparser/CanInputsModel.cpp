#include "CanInputsModel.h"

#include "BackgroundFileWriter.h"
#include "CanInput.h"
#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RunThread.h"
#include "lib/Tools.h"
#include "lib/UniqueNames.h"
#include "lib/Units.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QSet>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

CanInputsModel theCanInputsModel;

CanInputsModel::CanInputsModel(bool runData, QObject* parent)
    : UserListModel(QStringLiteral("canInputs.xml"), QStringLiteral("CAN inputs"), parent)
    , forRunData(runData)
    , tableKeysAndMenu(tableActions())
{
    if (forRunData)
        return;
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &CanInputsModel::slot_saveInBackground);
    prepareTimer = new QTimer(this);
    prepareTimer->setSingleShot(true);
    prepareTimer->setInterval(0);
    connect(prepareTimer, &QTimer::timeout, this, &CanInputsModel::slot_prepareSave);
    // A disk that refused the text is not asked again at once.
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(5000);
    connect(retryTimer, &QTimer::timeout, this, &CanInputsModel::slot_saveInBackground);
    timeoutTimer = new QTimer(this);
    timeoutTimer->setInterval(10);
    connect(timeoutTimer, &QTimer::timeout, this, &CanInputsModel::slot_checkTimeouts);
    displayTimer = new QTimer(this);
    displayTimer->setInterval(500);
    connect(displayTimer, &QTimer::timeout, this, &CanInputsModel::slot_updateValueDisplay);
    simulationTimer = new QTimer(this);
    simulationTimer->setInterval(1);
    simulationTimer->setTimerType(Qt::PreciseTimer);
    connect(simulationTimer, &QTimer::timeout, this, &CanInputsModel::slot_frameSimulationTick);
}

CanInputsModel::~CanInputsModel()
{
    // Its last text is written before the inputs go.
    writer.reset();
    clearParsingMap();
    qDeleteAll(inputs);
    inputs.clear();
}

// ---------------------------------------------------------------- table

int CanInputsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(inputs.size());
}

int CanInputsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant CanInputsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= inputs.size())
        return QVariant();
    const CanInput* input = inputs.at(index.row());
    if (role == Qt::BackgroundRole)
        return input->received() ? QVariant(QColor(140, 255, 140)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole)
        return QVariant();
    const CanInputDefinition& d = input->def;
    switch (index.column()) {
    case 0:
        // The page's table sorts by this role: a list of tens of thousands
        // compares names close to a million times when it is sorted anew.
        // Every key is the name after the same "C_", so the key sorts alike
        // and is shared, where the name would be cut from it for each.
        if (role == Qt::UserRole && input->setup)
            return input->setup->key;
        return input->getChildName();
    case 1:
        return input->getDataTranslatedWithUnit();
    case 2:
        return d.channelId + 1;
    case 3:
        return input->canIdAndCompoundString();
    case 4:
        return d.endianness == Endianness_little ? QStringLiteral("LE") : QStringLiteral("BE");
    case 5:
        return d.bitCount;
    case 6:
        return d.byteOffset;
    case 7:
        return d.bitOffset;
    case 8:
        return d.isSigned == Signedness_signed ? QStringLiteral("S") : QStringLiteral("U");
    case 9:
        return d.multiplier;
    case 10:
        return d.divider;
    case 11:
        return d.offset;
    case 12: {
        const RunChannel* param = d.vehicleParamId >= 0 ? theChannels.getVehicleParam(d.vehicleParamId) : nullptr;
        return param && param->setup ? param->setup->key : QString();
    }
    case 13:
        return input->timeoutString();
    default:
        return QVariant();
    }
}

QVariant CanInputsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section;
    static const char* const titles[columnTotal] = {"Name",    "Value", "Ch.",   "CAN ID", "End.",
                                                    "Bits",    "Byte <<", "Bit <<", "Sign.", "Mul.",
                                                    "Div.",    "Offset", "Overrides", "Timeout"};
    if (section < 0 || section >= columnTotal)
        return QVariant();
    return tr(titles[section]);
}

bool CanInputsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || count < 1 || row + count - 1 >= inputs.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The map must never point at a deleted input; routing it anew at once
    // (not at the next save) keeps the other inputs fed in between. Nor
    // must the alarm tick's list, which the next tick looks at before it is
    // made again.
    clearParsingMap();
    const QSet<const CanInput*> removed(inputs.cbegin() + row, inputs.cbegin() + row + count);
    for (std::vector<CanInput*>* list : {&limitedInputs, &foundLimited, &setupChangedInputs})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&removed](CanInput* input) { return removed.contains(input); }),
                    list->end());
    for (int i = 0; i < count; ++i)
        delete inputs.takeAt(row);
    endRemoveRows();
    noteChange();
    rebuildParsingMap();
    return true;
}

// ---------------------------------------------------------------- registry

CanInput* CanInputsModel::getInputByKey(const QString& key) const
{
    for (CanInput* input : inputs) {
        if (input->setup && input->setup->key == key)
            return input;
    }
    return nullptr;
}

RunChannel* CanInputsModel::getChannelByKey(const QString& key) const
{
    return getInputByKey(key);
}

QList<AbstractChannel*> CanInputsModel::listInputsForArgument(Quantity quantity) const
{
    // Every input: the remote control's directory lists them in each of its
    // steps, and the setups of tens of thousands lie all over the heap.
    if (int(quantity) == -1)
        return QList<AbstractChannel*>(inputs.cbegin(), inputs.cend());
    QList<AbstractChannel*> list;
    for (CanInput* input : inputs) {
        if (int(quantity) == -1 || input->setup->quantity == quantity)
            list.append(input);
    }
    return list;
}

QList<AbstractChannel*> CanInputsModel::listChannelsForArgument(Quantity quantity) const
{
    return listInputsForArgument(quantity);
}

QList<AbstractChannel*> CanInputsModel::getListForChannels() const
{
    QList<AbstractChannel*> list;
    for (CanInput* input : inputs) {
        if (!input->setup->hide)
            list.append(input);
    }
    return list;
}

QStringList CanInputsModel::listInputNames() const
{
    QStringList names;
    names.reserve(inputs.size());
    for (const CanInput* input : inputs)
        names.append(input->getChildName());
    return names;
}

// ---------------------------------------------------------------- list

void CanInputsModel::addInput(CanInput* input)
{
    const int row = int(inputs.size());
    beginInsertRows(QModelIndex(), row, row);
    inputs.append(input);
    endInsertRows();
    adopt(input);
    noteChange();
    emit dataChanged(index(row, 0), index(row, columnTotal - 1));
}

qint64 CanInputsModel::labelCount() const
{
    return labelCount(inputs);
}

qint64 CanInputsModel::labelCount(const QList<CanInput*>& added)
{
    qint64 count = 0;
    for (const CanInput* input : added)
        count += input->setup->labels.size();
    return count;
}

void CanInputsModel::addInputs(const QList<CanInput*>& added)
{
    if (added.isEmpty())
        return;
    const int first = int(inputs.size());
    const int last = first + int(added.size()) - 1;
    // The page's table is sorted: rows joining a long list one interval at
    // a time cost it a shift of its whole mapping each (20,000 into 30,000
    // held the window 390 ms); sorting the list anew costs a tenth of that.
    // Only the page's selection is lost, after an import of thousands.
    constexpr int kRowsAddedOneByOne = 1000;
    const bool anew = added.size() >= kRowsAddedOneByOne && first > 0;
    if (anew)
        beginResetModel();
    else
        beginInsertRows(QModelIndex(), first, last);
    inputs.append(added);
    if (anew)
        endResetModel();
    else
        endInsertRows();
    for (CanInput* input : added)
        adopt(input);
    noteChange();
    // New rows are read by the views as they come: a change of them all
    // cost the table's proxy another pass over tens of thousands.
}

void CanInputsModel::adopt(CanInput* input)
{
    if (forRunData)
        return;
    input->setOwner(this);
    // The registry's timer is made after this list (a global): taken with
    // the first input.
    if (!alarmTimerTaken && theChannels.alarmCheckTimer) {
        alarmTimerTaken = true;
        connect(theChannels.alarmCheckTimer, &QTimer::timeout, this, &CanInputsModel::slot_checkAlarms);
    }
}

namespace {

// Inputs the alarm tick looks at beyond those with a limit, after a change.
constexpr qsizetype kAlarmInputsPerTick = 2000;

bool hasLimit(const CanInput* input)
{
    const ChannelSetup* s = input->setup;
    return s && (std::isfinite(s->warningLow) || std::isfinite(s->warningHigh) || std::isfinite(s->alarmLow)
                 || std::isfinite(s->alarmHigh));
}

} // namespace

void CanInputsModel::slot_inputSetupChanged(CanInput* input)
{
    // Beyond a tick's share (all readdressed) the pass after the change
    // looks at them.
    if (input && !forRunData && setupChangedInputs.size() < size_t(kAlarmInputsPerTick))
        setupChangedInputs.push_back(input);
    // A label or range may change how its value reads: every row is shown
    // anew at the next tick (setup changes are the operator's, and rare).
    shownValuesStale = true;
    markChanged();
}

void CanInputsModel::slot_checkAlarms()
{
    // An alarm's handler may open a box, whose event loop may change the
    // list: the pass ends there and the next tick goes on.
    const quint64 changes = changeCount;
    if (limitedInputsStale) {
        limitedInputsStale = false;
        limitSweepAt = 0;
        // Those a pass cut short had found stay looked at too.
        wasLimited = QSet<const CanInput*>(limitedInputs.cbegin(), limitedInputs.cend());
        for (CanInput* input : foundLimited) {
            if (!wasLimited.contains(input)) {
                wasLimited.insert(input);
                limitedInputs.push_back(input);
            }
        }
        foundLimited.clear();
    }
    // Those that had a limit at the last whole pass, until the next one is
    // through: one whose limit was just taken away ends its alarm at once.
    const std::vector<CanInput*> current = limitedInputs;
    for (CanInput* input : current) {
        input->slot_checkWarningsAndAlarms();
        if (changeCount != changes)
            return;
    }
    // Those whose setup changed since the last tick: a limit taken away from
    // one the pass has not come to yet ends its alarm at once too.
    std::vector<CanInput*> changed;
    changed.swap(setupChangedInputs);
    for (CanInput* input : changed) {
        if (wasLimited.contains(input) || hasLimit(input))
            continue;
        input->slot_checkWarningsAndAlarms();
        if (changeCount != changes)
            return;
    }
    // After a change every input is looked at once, a share per tick (all
    // of tens of thousands in one tick held the window 30-50 ms): a state
    // that limits taken away left behind ends, and those with a limit make
    // the next list.
    if (limitSweepAt >= inputs.size() && wasLimited.isEmpty() && foundLimited.empty())
        return;
    // Those the pass found with a limit so far are looked at each tick too.
    const std::vector<CanInput*> found = foundLimited;
    for (CanInput* input : found) {
        if (wasLimited.contains(input))
            continue;
        input->slot_checkWarningsAndAlarms();
        if (changeCount != changes)
            return;
    }
    const qsizetype end = std::min(inputs.size(), limitSweepAt + kAlarmInputsPerTick);
    while (limitSweepAt < end) {
        CanInput* input = inputs.at(limitSweepAt++);
        if (hasLimit(input))
            foundLimited.push_back(input);
        if (wasLimited.contains(input))
            continue;
        input->slot_checkWarningsAndAlarms();
        if (changeCount != changes)
            return;
    }
    if (limitSweepAt >= inputs.size()) {
        limitedInputs.swap(foundLimited);
        foundLimited.clear();
        wasLimited.clear();
    }
}

// ---------------------------------------------------------------- files

void CanInputsModel::initLive()
{
    loadFromFile();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CanInputsModel::slot_saveToFile, Qt::UniqueConnection);
    if (timeoutTimer)
        timeoutTimer->start();
    if (displayTimer)
        displayTimer->start();
    if (theRunThread)
        connect(theRunThread, &RunThread::signal_newCanFrameBatch, this, &CanInputsModel::slot_newCanFrameBatch,
                Qt::UniqueConnection);
}

UserListModel::FileTexts CanInputsModel::fileTexts() const
{
    return {tr("The CAN inputs file %1 could not be read (%2).\nIt was kept as %3; no CAN inputs were loaded."),
            tr("The CAN inputs file %1 could not be read (%2).\nNo CAN inputs were loaded; changes will not be "
               "saved until the file is repaired or removed.")};
}

void CanInputsModel::loadFromFile()
{
    if (forRunData)
        return;
    QString text;
    if (readFile(&text))
        loadFromString(text);
    // What was read is what the file holds.
    savedChangeCount = changeCount;
}

void CanInputsModel::loadFromString(const QString& xml, bool withinLimit)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return;
    // Named against a set and added as one insertion: name by name against
    // the list, row by row through the table, the start with tens of
    // thousands of inputs took minutes.
    UniqueNames names(listInputNames());
    QList<CanInput*> loaded;
    const QDomNodeList roots = document.childNodes();
    for (int r = 0; r < roots.size(); ++r) {
        const QDomNode root = roots.at(r);
        if (root.nodeName() != QLatin1String("canInputs"))
            continue;
        for (QDomElement element = root.firstChildElement(); !element.isNull();
             element = element.nextSiblingElement()) {
            if (element.tagName() != QLatin1String("canInput"))
                continue;
            auto* input = new CanInput();
            input->setChildName(names.take(element.attribute(QStringLiteral("name"))));
            input->parseDomElement(&element);
            loaded.append(input);
        }
    }
    if (withinLimit && !roomFor(loaded.size(), labelCount(loaded))) {
        qDeleteAll(loaded);
        return;
    }
    addInputs(loaded);
    rebuildParsingMap();
}

bool CanInputsModel::roomFor(qsizetype adding, qint64 labels) const
{
    if (adding <= 0)
        return true;
    if (inputs.size() + adding > dbcSignalLimit) {
        Tools::showError(tr("The list holds %1 CAN inputs and takes at most %2, as each is a live channel and a run "
                            "file tells at most 65,535 apart: %3 more were not added.")
                             .arg(inputs.size())
                             .arg(dbcSignalLimit)
                             .arg(adding));
        return false;
    }
    // Every input's labels are repeated by the files and the remote control:
    // the list's together are bounded, whatever adds them. Inputs that add
    // none go in whatever a list saved larger holds.
    const qint64 held = labelCount();
    if (labels > 0 && held + labels > dbcLabelLimit) {
        Tools::showError(tr("The list holds %1 value labels and takes at most %2: %3 more CAN inputs with %4 value "
                            "labels were not added.")
                             .arg(held)
                             .arg(dbcLabelLimit)
                             .arg(adding)
                             .arg(labels));
        return false;
    }
    return true;
}

bool CanInputsModel::labelsFit(const CanInput* input, qint64 before) const
{
    const qint64 own = input->setup->labels.size();
    if (own <= before)
        return true;
    qint64 others = 0;
    for (const CanInput* other : inputs) {
        if (other != input)
            others += other->setup->labels.size();
    }
    if (others + own <= dbcLabelLimit)
        return true;
    Tools::showError(tr("The list holds %1 value labels besides this input's and takes at most %2: this input may "
                        "have at most %3, not %4.")
                         .arg(others)
                         .arg(dbcLabelLimit)
                         .arg(std::max<qint64>(0, dbcLabelLimit - others))
                         .arg(own));
    return false;
}

QString CanInputsModel::setupToString() const
{
    return QString::fromUtf8(setupDocument(inputs));
}

QByteArray CanInputsModel::setupDocument(const QList<CanInput*>& list)
{
    QList<QByteArray> texts;
    texts.reserve(list.size());
    for (CanInput* input : list)
        texts.append(input->savedText());
    return setupDocument(texts);
}

QByteArray CanInputsModel::setupDocument(const QList<QByteArray>& texts)
{
    // Each input's text is streamed straight into UTF-8 (a document tree of
    // tens of thousands of inputs took several times as long as the text it
    // gave) and kept until the input changes; the file is their join.
    if (texts.isEmpty())
        return QByteArrayLiteral("<canInputs/>\n");
    qsizetype size = 0;
    for (const QByteArray& text : texts)
        size += text.size();
    QByteArray bytes;
    bytes.reserve(size + 32);
    bytes.append("<canInputs>");
    for (const QByteArray& text : texts)
        bytes.append(text);
    bytes.append("\n</canInputs>\n");
    return bytes;
}

void CanInputsModel::noteChange()
{
    ++changeCount;
    limitedInputsStale = true;
}

void CanInputsModel::markChanged()
{
    noteChange();
    if (saveTimer)
        saveTimer->start();
}

BackgroundFileWriter* CanInputsModel::fileWriter()
{
    if (!writer) {
        writer = std::make_unique<BackgroundFileWriter>(
            [this](const QByteArray& utf8, QString* error) { return writeFileBytes(utf8, error); },
            [this] { QMetaObject::invokeMethod(this, &CanInputsModel::slot_takeWriteOutcomes, Qt::QueuedConnection); });
    }
    return writer.get();
}

bool CanInputsModel::saveDueNow()
{
    if (forRunData)
        return false;
    // The import's worker writes the file with the new inputs; this save
    // waits for them.
    if (importing) {
        saveRequested = true;
        return false;
    }
    if (saveTimer)
        saveTimer->stop();
    return true;
}

bool CanInputsModel::fileHoldsTheList() const
{
    // A file that is not there holds nothing: it is written, as every other
    // list's is.
    return !hasUnsavedChanges() && QFileInfo::exists(filePath());
}

void CanInputsModel::slot_saveToFile()
{
    if (!saveDueNow())
        return;
    if (prepareTimer)
        prepareTimer->stop();
    if (retryTimer)
        retryTimer->stop();
    // A text on its way to the file lands first; what it left is written here.
    if (writer) {
        writer->waitIdle();
        slot_takeWriteOutcomes();
        if (retryTimer)
            retryTimer->stop();
    }
    // The file holds the list already (an import saves what it adds when it
    // ends): rewriting tens of thousands of inputs at every quit held the
    // program's end for seconds and decided nothing.
    if (fileHoldsTheList()) {
        rebuildParsingMap();
        return;
    }
    const quint64 writing = changeCount;
    QString error;
    const bool written = writeFileBytes(setupDocument(inputs), &error);
    if (fileWritten(written, error))
        savedChangeCount = writing;
    // An edited definition is routed from here on, saved or not.
    rebuildParsingMap();
}

void CanInputsModel::slot_saveInBackground()
{
    if (!saveDueNow())
        return;
    // An edited definition is routed from here on, saved or not.
    rebuildParsingMap();
    if (fileHoldsTheList())
        return;
    // The writer has this very list on its way already.
    if (writingPending && writingChangeCount == changeCount)
        return;
    prepareRow = 0;
    if (prepareTimer)
        prepareTimer->start();
}

void CanInputsModel::slot_prepareSave()
{
    if (importing) {
        saveRequested = true;
        return;
    }
    // The texts of inputs that changed (after a start, all of them) are made
    // a slice per turn: tens of thousands at once held the window for seconds.
    constexpr int kSlice = 250;
    int made = 0;
    for (; prepareRow < inputs.size() && made < kSlice; ++prepareRow) {
        CanInput* input = inputs.at(prepareRow);
        if (!input->savedTextCurrent()) {
            input->savedText();
            ++made;
        }
    }
    if (prepareRow < inputs.size()) {
        prepareTimer->start();
        return;
    }
    // Looked at once; changes made between the turns are found now, and
    // many of them are made in slices again.
    int stale = 0;
    for (const CanInput* input : std::as_const(inputs))
        stale += input->savedTextCurrent() ? 0 : 1;
    if (stale > kSlice) {
        prepareRow = 0;
        prepareTimer->start();
        return;
    }
    QList<QByteArray> texts;
    texts.reserve(inputs.size());
    for (CanInput* input : std::as_const(inputs))
        texts.append(input->savedText());
    writingChangeCount = changeCount;
    writingPending = true;
    // The texts are shared copies the list never changes: an input's new
    // text is a new array.
    fileWriter()->submit([texts] { return setupDocument(texts); }, changeCount);
}

void CanInputsModel::slot_takeWriteOutcomes()
{
    if (!writer)
        return;
    const QList<BackgroundFileWriter::Outcome> outcomes = writer->takeOutcomes();
    for (const BackgroundFileWriter::Outcome& outcome : outcomes) {
        if (outcome.changes == writingChangeCount)
            writingPending = false;
        // Told once while writes keep failing; the file keeps its last text.
        if (fileWritten(outcome.written, outcome.error)) {
            // An import's own write may have come after it and told more.
            savedChangeCount = std::max(savedChangeCount, outcome.changes);
        } else if (retryTimer && !importing) {
            retryTimer->start();
        }
    }
}

void CanInputsModel::action_import()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the import of CAN inputs"));
    const int before = inputCount();
    for (const QString& text : importTexts(tr("Select CAN Input configuration files")))
        loadFromString(text, true);
    // Saved with the import, not left to the program's end.
    if (inputCount() != before)
        markChanged();
}

// ---------------------------------------------------------------- routing

void CanInputsModel::clearParsingMap()
{
    parsingMap.clear();
    timedInputs.clear();
}

void CanInputsModel::rebuildParsingMap()
{
    clearParsingMap();
    for (int row = 0; row < inputs.size(); ++row) {
        CanInput* input = inputs.at(row);
        if (input->def.timeoutEnable)
            timedInputs.push_back(input);
        const quint32 mask = input->def.canMask;
        auto it = std::lower_bound(parsingMap.begin(), parsingMap.end(), mask,
                                   [](const MaskRoutes& m, quint32 value) { return m.mask < value; });
        if (it == parsingMap.end() || it->mask != mask)
            it = parsingMap.insert(it, MaskRoutes {mask, {}});
        it->routes.push_back(Route {qint32(input->parsingMapKey()), row, input});
    }
    for (MaskRoutes& m : parsingMap) {
        std::stable_sort(m.routes.begin(), m.routes.end(), [](const Route& a, const Route& b) {
            return a.key != b.key ? a.key < b.key : a.row > b.row;
        });
    }
}

void CanInputsModel::parseLiveCanFrame(const canFrame_t& frame, qint64 now)
{
    for (const MaskRoutes& m : parsingMap) {
        const qint32 key = qint32(frame.canChannelAndId & (m.mask | 0xE0000000u));
        auto it = std::lower_bound(m.routes.begin(), m.routes.end(), key,
                                   [](const Route& r, qint32 value) { return r.key < value; });
        for (; it != m.routes.end() && it->key == key; ++it)
            it->input->newData(frame.canData, now);
    }
}

void CanInputsModel::slot_newCanFrameBatch(QList<canFrame_t> frames)
{
    const qint64 now = RunChannel::wallClock();
    for (const canFrame_t& frame : std::as_const(frames))
        parseLiveCanFrame(frame, now);
}

void CanInputsModel::slot_checkTimeouts()
{
    const qint64 now = RunChannel::wallClock();
    for (CanInput* input : timedInputs)
        input->update(now);
}

void CanInputsModel::slot_updateValueDisplay()
{
    const int count = int(inputs.size());
    if (shownValuesStale) {
        shownValuesStale = false;
        shownValues.assign(size_t(count), ShownValue());
    } else {
        shownValues.resize(size_t(count));
    }
    int changedFrom = -1;
    for (int row = 0; row <= count; ++row) {
        bool changed = false;
        if (row < count) {
            const CanInput* input = inputs.at(row);
            ShownValue& shown = shownValues[size_t(row)];
            const double value = input->getValue();
            const ChannelSetup* setup = input->setup;
            const Unit* unit = setup ? setup->unit : nullptr;
            const int decimals = setup ? setup->decimals : 0;
            const bool sameValue = value == shown.value || (std::isnan(value) && std::isnan(shown.value));
            changed = shown.input != input || !sameValue || unit != shown.unit || decimals != shown.decimals
                      || input->received() != shown.received;
            if (changed)
                shown = {input, value, unit, decimals, input->received()};
        }
        // One signal per run of adjacent changed rows.
        if (changed && changedFrom < 0) {
            changedFrom = row;
        } else if (!changed && changedFrom >= 0) {
            emit dataChanged(index(changedFrom, 1), index(row - 1, 1), {Qt::DisplayRole});
            changedFrom = -1;
        }
    }
}

void CanInputsModel::slot_updateDescriptions()
{
    if (inputs.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(int(inputs.size()) - 1, columnTotal - 1));
}

void CanInputsModel::parseCanFrames(const QList<canFrame_t>* frames, QList<QList<double>>* times,
                                    QList<QList<double>>* values) const
{
    const qsizetype count = inputs.size();
    times->clear();
    values->clear();
    times->resize(count);
    values->resize(count);
    if (count == 0)
        return;
    // Each frame is routed to its inputs through their masks, as live frames
    // are: a pass per input read the whole recording once for every input.
    // Each input still sees its frames in their order.
    struct Target {
        quint32 key;
        int row;
    };
    struct MaskTargets {
        quint32 mask;
        std::vector<Target> targets; // by key, then row
    };
    std::vector<MaskTargets> routing;
    for (qsizetype i = 0; i < count; ++i) {
        const CanInput* input = inputs.at(i);
        const quint32 mask = input->def.canMask | 0xE0000000u;
        auto it = std::find_if(routing.begin(), routing.end(), [mask](const MaskTargets& m) { return m.mask == mask; });
        if (it == routing.end()) {
            routing.push_back(MaskTargets {mask, {}});
            it = routing.end() - 1;
        }
        it->targets.push_back(Target {input->parsingMapKey(), int(i)});
    }
    for (MaskTargets& m : routing)
        std::sort(m.targets.begin(), m.targets.end(),
                  [](const Target& a, const Target& b) { return a.key != b.key ? a.key < b.key : a.row < b.row; });
    auto forEachTarget = [&routing](const canFrame_t& frame, auto&& visit) {
        for (const MaskTargets& m : routing) {
            const quint32 key = frame.canChannelAndId & m.mask;
            auto it = std::lower_bound(m.targets.begin(), m.targets.end(), key,
                                       [](const Target& t, quint32 value) { return t.key < value; });
            for (; it != m.targets.end() && it->key == key; ++it)
                visit(it->row);
        }
    };

    // Inputs that take every frame of the same key without gap points have
    // the same times: they share the first one's list. Each list is sized
    // for all its frames first (a recording's lists run to hundreds of MiB,
    // and growing them copied each several times).
    std::vector<int> timesOf(static_cast<size_t>(count));
    for (const MaskTargets& m : routing) {
        int leader = -1;
        quint32 leaderKey = 0;
        for (const Target& t : m.targets) {
            const CanInputDefinition& d = inputs.at(t.row)->def;
            const bool plain = !d.compoundMessage && !d.timeoutEnable;
            if (plain && (leader < 0 || leaderKey != t.key)) {
                leader = t.row;
                leaderKey = t.key;
            }
            timesOf[size_t(t.row)] = plain ? leader : t.row;
        }
    }
    std::vector<qsizetype> matching(static_cast<size_t>(count), 0);
    for (const canFrame_t& frame : *frames)
        forEachTarget(frame, [&matching](int row) { ++matching[size_t(row)]; });
    for (qsizetype i = 0; i < count; ++i) {
        // A gap point may come before each sample.
        const qsizetype room = matching[size_t(i)] * (inputs.at(i)->def.timeoutEnable ? 2 : 1);
        (*values)[i].reserve(room);
        if (timesOf[size_t(i)] == int(i))
            (*times)[i].reserve(room);
    }

    // The frames in blocks, each block's samples written input by input:
    // the lists fill in runs instead of a sample at a time in turn, which
    // costs the most on memory new to the process.
    constexpr qsizetype kBlockFrames = 8192;
    std::vector<std::vector<int>> blockFrames(static_cast<size_t>(count));
    std::vector<int> blockRows;
    std::vector<double> previous(static_cast<size_t>(count), 0.0);
    const canFrame_t* all = frames->constData();
    for (qsizetype first = 0; first < frames->size(); first += kBlockFrames) {
        const qsizetype end = std::min(frames->size(), first + kBlockFrames);
        for (qsizetype f = first; f < end; ++f) {
            forEachTarget(all[f], [&](int row) {
                std::vector<int>& mine = blockFrames[size_t(row)];
                if (mine.empty())
                    blockRows.push_back(row);
                mine.push_back(int(f - first));
            });
        }
        for (const int row : blockRows) {
            const CanInput* input = inputs.at(row);
            const CanInputDefinition& d = input->def;
            const bool ownTimes = timesOf[size_t(row)] == row;
            QList<double>& t = (*times)[row];
            QList<double>& v = (*values)[row];
            double last = previous[size_t(row)];
            for (const int k : blockFrames[size_t(row)]) {
                const canFrame_t& frame = all[first + k];
                bool ok = false;
                const double parsed = input->parseData(frame.canData, &ok);
                if (!ok)
                    continue;
                // An infinity is no reading, here as live (NonFiniteReadings).
                const double value = std::isinf(parsed) ? std::nan("") : parsed;
                const double time = double(frame.timestamp) / 1000.0;
                if (d.timeoutEnable && time - last > d.timeoutTime) {
                    t.append((time + last) / 2.0);
                    v.append(std::nan(""));
                }
                if (ownTimes)
                    t.append(time);
                v.append(value);
                last = time;
            }
            previous[size_t(row)] = last;
            blockFrames[size_t(row)].clear();
        }
        blockRows.clear();
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (timesOf[size_t(i)] != int(i))
            (*times)[i] = times->at(timesOf[size_t(i)]);
    }
}

// ---------------------------------------------------------------- readdressing

bool CanInputsModel::changeSourceAddress(const QList<int>& rows, const QString& sourceAddress)
{
    if (sourceAddress.size() != 2) {
        qDebug() << "You should only enter one byte (two characters)";
        return false;
    }
    bool ok = false;
    const uint address = sourceAddress.toUInt(&ok, 16);
    if (!ok) {
        qDebug() << "Error parsing source address number";
        return false;
    }
    for (int row : rows) {
        if (row < 0 || row >= inputs.size())
            continue;
        CanInputDefinition& d = inputs.at(row)->def;
        d.canId = qint32((quint32(d.canId) & ~0xFFu) | (address & 0xFFu));
    }
    if (!inputs.isEmpty())
        emit dataChanged(index(0, 3), index(int(inputs.size()) - 1, 3));
    markChanged();
    return true;
}

bool CanInputsModel::action_j1939ChangeSourceAddress(const QList<int>& rows)
{
    const QString answer = QInputDialog::getText(nullptr, tr("New source address"),
                                                 tr("Enter new source address byte in hex format"));
    return changeSourceAddress(rows, answer);
}

bool CanInputsModel::action_swapChannel(const QList<int>& rows)
{
    for (int row : rows) {
        if (row < 0 || row >= inputs.size())
            continue;
        CanInputDefinition& d = inputs.at(row)->def;
        d.channelId = (d.channelId + 1) % 2;
    }
    if (!inputs.isEmpty())
        emit dataChanged(index(0, 2), index(int(inputs.size()) - 1, 2));
    markChanged();
    return true;
}
