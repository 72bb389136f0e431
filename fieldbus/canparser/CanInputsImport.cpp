// The imports of the CAN inputs page (DBC and .canx files) and the replay of
// .trace files.
#include "CanInputsModel.h"

#include "BackgroundFileWriter.h"

#include "CanInput.h"
#include "CanWord.h"
#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "PathSaver.h"
#include "RunThread.h"
#include "lib/Tools.h"
#include "lib/UniqueNames.h"
#include "lib/Units.h"

#include <QDebug>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

namespace {

const char* const kDbcContext = "void CanInputsModel::action_importDBC()";
const char* const kExtractionContext =
    "int CanInputsModel::parseDBCExtractionString(const QString&, int&, int&, Endianness&, Signedness&)";

void logDbc(const char* message, int lineNumber, const QString& line)
{
    qDebug().noquote() << kDbcContext << message << QStringLiteral("(line %1)").arg(lineNumber) << line;
}

// The field lies inside the 8 data bytes (positions as the extraction word
// counts them).
bool fieldFits(qint64 start, qint64 size)
{
    return start >= 0 && size >= 1 && size <= 64 && start + size <= 64;
}

// A decimal number of at most 32 bits (a DBC identifier with its extended flag).
bool parseId32(const QString& text, quint32& id)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return false;
    id = quint32(value);
    return true;
}

bool parsePair(const QString& part, QChar separator, double& first, double& second, const char* whole,
               const char* firstError, const char* secondError, int lineNumber, const QString& line)
{
    const QStringList pieces = part.mid(1, part.size() - 2).split(separator);
    if (pieces.size() != 2) {
        logDbc(whole, lineNumber, line);
        return false;
    }
    bool ok = false;
    first = pieces.at(0).toDouble(&ok);
    if (!ok) {
        logDbc(firstError, lineNumber, line);
        return false;
    }
    second = pieces.at(1).toDouble(&ok);
    if (!ok) {
        logDbc(secondError, lineNumber, line);
        return false;
    }
    return true;
}

// An input reads its multiplexer from its own extraction word, which is
// byte-reversed for the other byte order: a multiplexer within one data byte
// is the same byte there with its bits in place. One that spans data bytes
// in the other byte order has its bytes swapped there, and no position of the
// input's word reads it.
bool multiplexerReadable(Endianness inputEndianness, int start, int size, Endianness muxEndianness)
{
    return inputEndianness == muxEndianness || (start >= 0 && start / 8 == (start + size - 1) / 8);
}

const char* const kMuxOtherOrder = "Multiplexer spans data bytes in the other byte order; signal left out";

void placeMultiplexer(CanInput* input, int start, int size, Endianness muxEndianness)
{
    if (input->def.endianness != muxEndianness)
        start = (7 - start / 8) * 8 + start % 8;
    input->def.compoundIdBitOffset = start;
    input->def.compoundIdBitCount = size;
}

// The next part of a DBC line from `at` on: a word, or a quoted text with
// what stuck to it before the quote. False at the line's end.
bool nextDbcPart(QStringView line, qsizetype& at, QString& part)
{
    part.clear();
    bool inPart = false;
    for (; at < line.size(); ++at) {
        const QChar c = line.at(at);
        if (c == QLatin1Char('"')) {
            qsizetype end = line.indexOf(QLatin1Char('"'), at + 1);
            if (end < 0)
                end = line.size();
            part += line.mid(at + 1, end - at - 1);
            at = end + 1;
            return true;
        }
        if (c.isSpace()) {
            if (inPart) {
                ++at;
                return true;
            }
            continue;
        }
        part += c;
        inPart = true;
    }
    return inPart;
}

} // namespace

struct DbcImportState {
    bool haveMessage = false;
    quint32 id = 0;
    QString name;
    bool haveMux = false;
    int muxStart = 0;
    int muxSize = 0;
    Endianness muxEndianness = Endianness_big;
    // Multiplexed inputs of the message whose multiplexer has not come yet,
    // with their lines.
    QList<QPair<CanInput*, int>> waiting;
    QHash<QPair<quint32, QString>, CanInput*> table;
    // The names in the list and those given in this import: an import takes
    // time in proportion to its signals, also when they are named alike.
    UniqueNames names;
    // Created here, appended to the list in one step when the file is read,
    // but for those refused after they were made.
    QList<CanInput*> created;
    QSet<CanInput*> refused;
    qint64 labelCount = 0;
    int lineNumber = 0;
    // The current message's length in bytes: a field past it reads bytes
    // its frames do not have.
    int dlc = 8;
    // The room the list has left.
    qint64 signalRoom = CanInputsModel::dbcSignalLimit;
    qint64 labelRoom = CanInputsModel::dbcLabelLimit;
    QMap<CanInputsModel::DbcLeftOut, int> leftOut;
};

namespace {

// Logged with its line, and counted for the operator's note at the end.
void leaveOut(DbcImportState& state, CanInputsModel::DbcLeftOut reason, const char* message, int lineNumber,
              const QString& line)
{
    logDbc(message, lineNumber, line);
    ++state.leftOut[reason];
}

// Whether the frames of a message of `dlc` bytes carry the whole field (a
// field in a word of the frame's 8 bytes, big endian ones byte-reversed).
bool fieldInMessage(int start, int size, Endianness endianness, int dlc)
{
    const int lastByte = endianness == Endianness_little ? (start + size - 1) / 8 : 7 - start / 8;
    return lastByte < dlc;
}

} // namespace

QStringList CanInputsModel::splitDBCLineToStringList(const QString& line)
{
    QStringList parts;
    qsizetype at = 0;
    QString part;
    while (nextDbcPart(line, at, part))
        parts.append(part);
    return parts;
}

bool CanInputsModel::parseDBCExtractionString(const QString& text, int& startBit, int& bitSize,
                                              Endianness& endianness, Signedness& signedness)
{
    auto fail = [&](const char* message) {
        qDebug().noquote() << kExtractionContext << message << text;
        return true;
    };
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return fail("Invalid signal extraction string. Missing '|'");
    bool ok = false;
    const int dbcStart = parts.at(0).toInt(&ok, 10);
    // A bit number outside the frame's 64 would overflow the position
    // arithmetic below; no signal can start there.
    if (!ok || dbcStart < 0 || dbcStart > 63)
        return fail("Invalid starting bit");
    const QStringList sizeParts = parts.at(1).split(QLatin1Char('@'));
    if (sizeParts.size() != 2)
        return fail("Invalid signal extraction string. Missing '@'");
    const int size = sizeParts.at(0).toInt(&ok, 10);
    if (!ok || size < 1 || size > 64)
        return fail("Invalid bit size");
    const QString flags = sizeParts.at(1);
    if (flags.size() != 2)
        return fail("Endianness of signedness invalid");
    endianness = flags.at(0) == QLatin1Char('0') ? Endianness_big : Endianness_little;
    signedness = flags.at(1) == QLatin1Char('-') ? Signedness_signed : Signedness_unsigned;
    bitSize = size;
    startBit = endianness == Endianness_little ? dbcStart : CanWord::motorolaToWordStart(dbcStart, size);
    return false;
}

void CanInputsModel::action_importDBC()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Held from the file dialog on: a run started under it would have the
    // inputs join it once the files are picked.
    const ChannelSetEdit editing(tr("the import of CAN inputs"));
    const QList<QString> files =
        thePathSaver.getOpenFileNames(Path::openDbc, tr("Select CAN DBC configuration files"));
    for (const QString& path : files)
        importDbcFile(path);
}

bool CanInputsModel::importDbcFile(const QString& path)
{
    qDebug().noquote() << "Import DBC: " << path;
    const qint64 size = QFileInfo(path).size();
    if (size > dbcSizeLimit) {
        Tools::showError(tr("The DBC file %1 is %2 MiB large; files above %3 MiB are not imported.")
                             .arg(path)
                             .arg(std::ceil(double(size) / 104857.6) / 10.0, 0, 'f', 1)
                             .arg(dbcSizeLimit / 1048576));
        return false;
    }
    // No run starts until the inputs are in the list (and saved).
    const ChannelSetEdit editing(tr("the import of %1").arg(QFileInfo(path).fileName()));
    // Read and parsed in a thread of its own: the window stays alive and
    // shows how far the import is. The inputs come back in this thread.
    QProgressDialog progress(tr("Importing %1").arg(QFileInfo(path).fileName()), tr("Cancel"), 0, 100);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    QThread* const target = thread();
    // The file is written with the new inputs by the worker: a save of the
    // old list meanwhile would put it back over them.
    const bool savePending = (saveTimer && saveTimer->isActive()) || (prepareTimer && prepareTimer->isActive())
        || (retryTimer && retryTimer->isActive());
    for (QTimer* timer : {saveTimer, prepareTimer, retryTimer}) {
        if (timer)
            timer->stop();
    }
    // A save already given to the writer lands before the worker's write.
    BackgroundFileWriter* const earlierWrites = forRunData ? nullptr : fileWriter();
    importing = true;
    const quint64 changesBefore = changeCount;
    const QList<CanInput*> existing = inputs;
    const qint64 labelsTaken = labelCount();
    QMap<DbcLeftOut, int> leftOut;
    bool opened = false;
    QList<CanInput*> parsed;
    std::atomic<bool> stop {false};
    DbcParseEnd end = DbcParseEnd::complete;
    // "canInputs.xml" with the new inputs is written by the worker too: the
    // text of tens of thousands of inputs, old and new, and its write held
    // the window for seconds. The old inputs are read there while the
    // progress dialog holds every window that could change them.
    bool saveTried = false;
    bool saved = false;
    QString saveError;
    QThread* worker = QThread::create([this, path, target, existing, labelsTaken, earlierWrites, &opened, &parsed,
                                       &stop, &end, &leftOut, &saveTried, &saved, &saveError] {
        QFile file(path);
        opened = file.open(QIODevice::ReadOnly);
        if (!opened)
            return;
        QStringList taken;
        taken.reserve(existing.size());
        for (const CanInput* input : existing)
            taken.append(input->getChildName());
        parsed = parseDbc(
            file.readAll(), taken, [this](int percent) { emit signal_importProgress(percent); }, &stop, &end,
            labelsTaken, &leftOut);
        if (end == DbcParseEnd::complete && !stop) {
            saveTried = true;
            if (!forRunData) {
                const QByteArray text = setupDocument(existing + parsed);
                if (earlierWrites)
                    earlierWrites->waitIdle();
                saved = writeFileBytes(text, &saveError);
            }
        }
        for (CanInput* input : std::as_const(parsed))
            input->moveToThread(target);
    });
    const QMetaObject::Connection showing
        = connect(this, &CanInputsModel::signal_importProgress, &progress, &QProgressDialog::setValue);
    connect(&progress, &QProgressDialog::canceled, &progress, [&stop] { stop = true; });
    QEventLoop wait;
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    // The operator's input reaches the dialog's Cancel; the window behind
    // it is held by the dialog's modality.
    wait.exec();
    // Left before the worker finished: the program is ending (a quit ends
    // every event loop), and the parse must not hold it.
    if (!worker->isFinished())
        stop = true;
    worker->wait();
    delete worker;
    importing = false;
    // Progress still on its way is of no use now.
    disconnect(showing);
    // Parsed whole but cancelled before it was saved: as cancelled.
    if (end == DbcParseEnd::complete && !saveTried) {
        qDeleteAll(parsed);
        parsed.clear();
        end = DbcParseEnd::cancelled;
    }
    // A change while the worker wrote may have come too late for its text.
    const bool changedMeanwhile = saveRequested || changeCount != changesBefore;
    if (saveTimer && (saveRequested || (savePending && end != DbcParseEnd::complete)))
        saveTimer->start();
    saveRequested = false;
    if (!opened) {
        Tools::showError(tr("The DBC file %1 could not be read.").arg(path));
        return false;
    }
    if (end == DbcParseEnd::cancelled) {
        qDebug().noquote() << "Import DBC cancelled:" << path;
        return false;
    }
    // The bounds are the list's: two imports within them each made a list
    // no run file could tell apart.
    const QString listHolds
        = existing.isEmpty() ? QString()
                             : tr(" The list holds %1 CAN inputs with %2 value labels, and takes at most %3 and %4.")
                                   .arg(existing.size())
                                   .arg(labelsTaken)
                                   .arg(dbcSignalLimit)
                                   .arg(dbcLabelLimit);
    if (end == DbcParseEnd::tooManySignals) {
        Tools::showError(tr("The DBC file %1 defines more than %2 signals; an import takes at most %2, as each "
                            "signal becomes a live channel.%3 Nothing was imported.")
                             .arg(path)
                             .arg(qMax<qint64>(0, dbcSignalLimit - existing.size()))
                             .arg(listHolds));
        return false;
    }
    if (end == DbcParseEnd::tooManyLabels) {
        Tools::showError(tr("The DBC file %1 defines more than %2 value labels; an import takes at most %2.%3 "
                            "Nothing was imported.")
                             .arg(path)
                             .arg(qMax<qint64>(0, dbcLabelLimit - labelsTaken))
                             .arg(listHolds));
        return false;
    }
    addInputs(parsed);
    rebuildParsingMap();
    // The worker saved the import before it came into the list: left for
    // the save at quit, an import the program did not live to save was
    // lost. A failed write is told here and tried again shortly.
    if (!forRunData)
        fileWritten(saved, saveError);
    // The file holds the list as it is now: the end of the program has
    // nothing to write for it.
    if (saved && !changedMeanwhile)
        savedChangeCount = changeCount;
    if (!saved && saveTimer)
        saveTimer->start();
    const QString left = leftOutText(leftOut);
    if (!left.isEmpty()) {
        int count = 0;
        for (int n : std::as_const(leftOut))
            count += n;
        qDebug().noquote() << "Import DBC:" << path << parsed.size() << "signals imported," << count << "left out";
        Tools::showInfo(tr("%1 signals of %2 were imported; %3 were left out: %4. The log names each with its line.")
                            .arg(parsed.size())
                            .arg(QFileInfo(path).fileName())
                            .arg(count)
                            .arg(left));
    }
    return true;
}

QString CanInputsModel::leftOutText(const QMap<DbcLeftOut, int>& leftOut)
{
    QStringList parts;
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it) {
        QString why;
        switch (it.key()) {
        case DbcLeftOut::invalid: why = tr("%n with a definition that cannot be read", nullptr, it.value()); break;
        case DbcLeftOut::messageNotRead:
            why = tr("%n of messages that are not read (an invalid identifier or length, or longer than 8 bytes)",
                     nullptr, it.value());
            break;
        case DbcLeftOut::outsideData: why = tr("%n outside the 8 data bytes", nullptr, it.value()); break;
        case DbcLeftOut::beyondLength:
            why = tr("%n beyond the length of their message (or their multiplexer is)", nullptr, it.value());
            break;
        case DbcLeftOut::multiplexerOtherOrder:
            why = tr("%n whose multiplexer spans data bytes in the other byte order", nullptr, it.value());
            break;
        case DbcLeftOut::noMultiplexer: why = tr("%n multiplexed without a multiplexer", nullptr, it.value()); break;
        }
        parts.append(why);
    }
    return parts.join(QStringLiteral("; "));
}

bool CanInputsModel::importDbcBytes(const QByteArray& bytes)
{
    DbcParseEnd end = DbcParseEnd::complete;
    const QList<CanInput*> parsed = parseDbc(bytes, listInputNames(), {}, nullptr, &end, labelCount());
    if (end != DbcParseEnd::complete)
        return false;
    addInputs(parsed);
    rebuildParsingMap();
    return true;
}

QList<CanInput*> CanInputsModel::parseDbc(const QByteArray& bytes, const QStringList& takenNames,
                                          const std::function<void(int)>& progress, const std::atomic<bool>* stop,
                                          DbcParseEnd* end, qint64 labelsTaken, QMap<DbcLeftOut, int>* leftOut)
{
    // Valid UTF-8 (where the degree sign is C2 B0) is read as such; anything
    // else is an 8-bit file and read as Latin-1, which gives the same
    // characters for the units these files use ("°", "²", "³").
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        text = QString::fromLatin1(bytes);
    DbcImportState state;
    state.names = UniqueNames(takenNames);
    state.signalRoom = qMax<qint64>(0, dbcSignalLimit - takenNames.size());
    state.labelRoom = qMax<qint64>(0, dbcLabelLimit - labelsTaken);
    DbcParseEnd outcome = DbcParseEnd::complete;
    // One line at a time: a list of every line would cost several times
    // the text again.
    const qsizetype total = text.size();
    qsizetype from = 0;
    int reported = -1;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            outcome = DbcParseEnd::cancelled;
            break;
        }
        qsizetype to = text.indexOf(QLatin1Char('\n'), from);
        if (to < 0)
            to = total;
        ++state.lineNumber;
        importDbcLine(QStringView(text).mid(from, to - from).trimmed().toString(), state);
        if (state.created.size() > state.signalRoom) {
            logDbc("More signals than an import takes; nothing imported", state.lineNumber, QString());
            outcome = DbcParseEnd::tooManySignals;
            break;
        }
        if (state.labelCount > state.labelRoom) {
            logDbc("More value labels than an import takes; nothing imported", state.lineNumber, QString());
            outcome = DbcParseEnd::tooManyLabels;
            break;
        }
        const int percent = total > 0 ? int(qint64(to) * 100 / total) : 100;
        if (progress && percent != reported) {
            reported = percent;
            progress(percent);
        }
        if (to >= total)
            break;
        from = to + 1;
    }
    if (end)
        *end = outcome;
    if (outcome != DbcParseEnd::complete) {
        // Every input made so far, those refused among them too.
        qDeleteAll(state.created);
        return {};
    }
    refuseWaitingSignals(state);
    state.created.removeIf([&state](CanInput* input) { return state.refused.contains(input); });
    qDeleteAll(state.refused);
    if (leftOut)
        *leftOut = state.leftOut;
    return state.created;
}

void CanInputsModel::refuseWaitingSignals(DbcImportState& state)
{
    // A multiplexed signal is read only from frames that carry its
    // multiplexer value; with no multiplexer position (none given, or the
    // one given refused) it cannot be decoded at all.
    for (const QPair<CanInput*, int>& waiting : std::as_const(state.waiting)) {
        CanInput* input = waiting.first;
        leaveOut(state, DbcLeftOut::noMultiplexer, "Multiplexed signal without a multiplexer", waiting.second,
                 input->setup->displayName);
        const QPair<quint32, QString> key(quint32(input->def.canId), input->setup->displayName);
        if (state.table.value(key) == input)
            state.table.remove(key);
        state.refused.insert(input);
    }
    state.waiting.clear();
}

void CanInputsModel::importDbcLine(const QString& line, DbcImportState& state)
{
    if (line.startsWith(QLatin1String("BO_"))) {
        refuseWaitingSignals(state);
        state.haveMux = false;
        state.haveMessage = false;
        const QStringList parts = splitDBCLineToStringList(line);
        if (parts.size() != 5) {
            logDbc("Message definition invalid", state.lineNumber, line);
            return;
        }
        quint32 id = 0;
        if (!parseId32(parts.at(1), id)) {
            qDebug().noquote() << kDbcContext << "Invalid CAN id" << parts.at(1) << line;
            return;
        }
        bool ok = false;
        const int dlc = parts.at(3).toInt(&ok, 10);
        if (!ok) {
            logDbc("Invalid dlc number", state.lineNumber, line);
            return;
        }
        if (dlc < 1) {
            logDbc("Invalid DLC", state.lineNumber, line);
            return;
        }
        if (dlc > 8) {
            logDbc("DLC longer than 8 not supported yet", state.lineNumber, line);
            return;
        }
        state.haveMessage = true;
        state.dlc = dlc;
        state.id = id & 0x1FFFFFFFu;
        state.name = parts.at(2).left(parts.at(2).size() - 1);
        return;
    }
    if (line.startsWith(QLatin1String("SG_"))) {
        if (!state.haveMessage) {
            leaveOut(state, DbcLeftOut::messageNotRead, "Signal line dropped due to invalid CAN ID", state.lineNumber,
                     line);
            return;
        }
        const QStringList parts = splitDBCLineToStringList(line);
        bool multiplexed = false;
        int muxValue = 0;
        int first = 3; // the position's part
        if (parts.size() == 9 && parts.at(2) == QLatin1String("M")) {
            int start = 0;
            int size = 0;
            Endianness endianness = Endianness_big;
            Signedness signedness = Signedness_unsigned;
            if (parseDBCExtractionString(parts.at(4), start, size, endianness, signedness)) {
                leaveOut(state, DbcLeftOut::invalid, "Error parsing extraction string", state.lineNumber, line);
                return;
            }
            if (!fieldFits(start, size)) {
                leaveOut(state, DbcLeftOut::outsideData, "Signal field outside the 8 data bytes", state.lineNumber,
                         line);
                return;
            }
            // Its signals are left out with it: they are told apart by it.
            if (!fieldInMessage(start, size, endianness, state.dlc)) {
                leaveOut(state, DbcLeftOut::beyondLength, "Multiplexer beyond its message's length", state.lineNumber,
                         line);
                return;
            }
            state.haveMux = true;
            state.muxStart = start;
            state.muxSize = size;
            state.muxEndianness = endianness;
            for (const QPair<CanInput*, int>& waiting : std::as_const(state.waiting)) {
                CanInput* input = waiting.first;
                if (multiplexerReadable(input->def.endianness, start, size, endianness)) {
                    placeMultiplexer(input, start, size, endianness);
                    continue;
                }
                leaveOut(state, DbcLeftOut::multiplexerOtherOrder, kMuxOtherOrder, waiting.second,
                         input->setup->displayName);
                const QPair<quint32, QString> key(quint32(input->def.canId), input->setup->displayName);
                if (state.table.value(key) == input)
                    state.table.remove(key);
                state.refused.insert(input);
            }
            state.waiting.clear();
            return;
        }
        if (parts.size() == 9 && parts.at(2).startsWith(QLatin1Char('m'))) {
            bool ok = false;
            muxValue = parts.at(2).mid(1).toInt(&ok, 10);
            if (!ok) {
                leaveOut(state, DbcLeftOut::invalid, "Invalid mux id number", state.lineNumber, line);
                return;
            }
            multiplexed = true;
            first = 4;
        } else if (parts.size() != 8) {
            leaveOut(state, DbcLeftOut::invalid, "Invalid signal definition", state.lineNumber, line);
            return;
        }
        int start = 0;
        int size = 0;
        Endianness endianness = Endianness_big;
        Signedness signedness = Signedness_unsigned;
        if (parseDBCExtractionString(parts.at(first), start, size, endianness, signedness)) {
            leaveOut(state, DbcLeftOut::invalid, "Error parsing extraction string", state.lineNumber, line);
            return;
        }
        // A field outside the frame would be stored with negative offsets or
        // read bits that do not exist.
        if (!fieldFits(start, size)) {
            leaveOut(state, DbcLeftOut::outsideData, "Signal field outside the 8 data bytes", state.lineNumber, line);
            return;
        }
        if (!fieldInMessage(start, size, endianness, state.dlc)) {
            leaveOut(state, DbcLeftOut::beyondLength, "Signal field beyond its message's length", state.lineNumber,
                     line);
            return;
        }
        double factor = 1.0;
        double offset = 0.0;
        if (!parsePair(parts.at(first + 1), QLatin1Char(','), factor, offset, "Invalid scale and offset",
                       "Invalid scale", "Invalid offset", state.lineNumber, line)) {
            ++state.leftOut[DbcLeftOut::invalid];
            return;
        }
        // "inf" and "nan" parse as numbers, but no value decodes with them.
        if (!std::isfinite(factor)) {
            leaveOut(state, DbcLeftOut::invalid, "Invalid scale", state.lineNumber, line);
            return;
        }
        if (!std::isfinite(offset)) {
            leaveOut(state, DbcLeftOut::invalid, "Invalid offset", state.lineNumber, line);
            return;
        }
        double minimum = 0.0;
        double maximum = 0.0;
        if (!parsePair(parts.at(first + 2), QLatin1Char('|'), minimum, maximum, "Invalid range", "Invalid min",
                       "Invalid max", state.lineNumber, line)) {
            ++state.leftOut[DbcLeftOut::invalid];
            return;
        }
        if (multiplexed && state.haveMux
            && !multiplexerReadable(endianness, state.muxStart, state.muxSize, state.muxEndianness)) {
            leaveOut(state, DbcLeftOut::multiplexerOtherOrder, kMuxOtherOrder, state.lineNumber, line);
            return;
        }
        const QString unitText = parts.at(first + 3);
        const Unit* unit = theUnits.getUnitFromImportedUnitString(unitText);
        if (!unit) {
            if (!unitText.isEmpty())
                logDbc("Not recognized unit", state.lineNumber, line);
            unit = theUnits.getDefaultUnit(Quantity::None);
        }
        const QString signalName = parts.at(1);
        auto* input = new CanInput();
        input->setChildName(state.names.take(state.name + QStringLiteral(" - ") + signalName));
        CanInputDefinition& d = input->def;
        d.canId = qint32(state.id);
        d.byteOffset = start / 8;
        d.bitOffset = start % 8;
        d.bitCount = size;
        d.endianness = endianness;
        d.isSigned = signedness;
        d.multiplier = factor;
        d.divider = 1.0;
        d.offset = offset;
        d.inputUnit = unit;
        ChannelSetup* setup = input->setup;
        setup->displayName = signalName;
        setup->quantity = unit->quantity;
        setup->unit = unit;
        setup->rangeMin = unit->getSIValue(minimum);
        setup->rangeMax = unit->getSIValue(maximum);
        setup->autorangeMin = setup->autorangeMax = (minimum == maximum);
        if (multiplexed) {
            d.compoundMessage = true;
            d.compoundId = muxValue;
            if (state.haveMux) {
                placeMultiplexer(input, state.muxStart, state.muxSize, state.muxEndianness);
            } else {
                state.waiting.append({input, state.lineNumber});
            }
        }
        emit setup->signal_setupChanged();
        state.created.append(input);
        state.table.insert({state.id, signalName}, input);
        return;
    }
    if (line.startsWith(QLatin1String("CM_ SG_"))) {
        const QStringList parts = splitDBCLineToStringList(line.left(line.size() - 1));
        quint32 id = 0;
        if (parts.size() != 5 || !parseId32(parts.at(2), id))
            return;
        if (CanInput* input = state.table.value({id & 0x1FFFFFFFu, parts.at(3)}))
            input->setup->comment = parts.at(4);
        return;
    }
    if (line.startsWith(QLatin1String("VAL_"))) {
        // Read pair by pair: a line of millions of labels, split whole, took
        // ten times the file's size before the bound could refuse it.
        const QStringView body = QStringView(line).left(line.size() - 1);
        qsizetype at = 0;
        QString keyword;
        QString idText;
        QString signalName;
        quint32 id = 0;
        if (!nextDbcPart(body, at, keyword) || !nextDbcPart(body, at, idText) || !nextDbcPart(body, at, signalName)
            || !parseId32(idText, id))
            return;
        CanInput* input = state.table.value({id & 0x1FFFFFFFu, signalName});
        if (!input)
            return;
        QMap<int, QString> labels;
        QString valueText;
        QString labelText;
        while (nextDbcPart(body, at, valueText) && nextDbcPart(body, at, labelText)) {
            // Past the bound the import ends anyway: the rest is not worth
            // its memory.
            if (state.labelCount + labels.size() > state.labelRoom)
                break;
            bool ok = false;
            const int value = valueText.toInt(&ok, 10);
            if (ok)
                labels.insert(value, labelText);
        }
        if (labels.isEmpty())
            return;
        ChannelSetup* setup = input->setup;
        state.labelCount += labels.size() - setup->labels.size();
        setup->labels = labels;
        setup->quantity = Quantity::Enumerated;
        setup->unit = theUnits.getDefaultUnit(Quantity::Enumerated);
        setup->sampling = SamplingMode::SampleAndHold;
        input->def.inputUnit = theUnits.getDefaultUnit(Quantity::Enumerated);
        emit setup->signal_setupChanged();
    }
}

// ---------------------------------------------------------------- .canx

void CanInputsModel::action_importCANX()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the import of CAN inputs"));
    const QList<QString> files =
        thePathSaver.getOpenFileNames(Path::openCanx, tr("Select CAN Input configuration files"));
    const int before = inputCount();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        importCanxBytes(file.readAll(), QFileInfo(path).completeBaseName());
    }
    // Saved with the import, not left to the program's end.
    if (inputCount() != before)
        markChanged();
}

void CanInputsModel::importCanxBytes(const QByteArray& bytes, const QString& baseName)
{
    QDomDocument document;
    if (!document.setContent(bytes))
        return;
    UniqueNames names(listInputNames());
    QList<CanInput*> created;
    auto refuse = [&baseName](const char* message, const QDomElement& channel) {
        qDebug().noquote() << "Import .canx:" << baseName << message
                           << QStringLiteral("(line %1)").arg(channel.lineNumber())
                           << channel.attribute(QStringLiteral("id"));
    };
    auto uintAttribute = [](const QDomElement& e, const QString& name, const QString& fallback, int base) {
        bool ok = false;
        const uint value = e.attribute(name, fallback).toUInt(&ok, base);
        return ok ? value : 0u;
    };
    for (QDomElement root = document.firstChildElement(QStringLiteral("CANbuseXport")); !root.isNull();
         root = root.nextSiblingElement(QStringLiteral("CANbuseXport"))) {
        for (QDomElement mob = root.firstChildElement(QStringLiteral("mob")); !mob.isNull();
             mob = mob.nextSiblingElement(QStringLiteral("mob"))) {
            const quint32 canbusId = uintAttribute(mob, QStringLiteral("canbusID"), QString(), 16);
            const quint32 shift = uintAttribute(mob, QStringLiteral("shift"), QStringLiteral("0"), 10);
            const bool compound = mob.attribute(QStringLiteral("type")) == QLatin1String("Compound8");
            const qint32 compoundOffset = mob.attribute(QStringLiteral("compoundOffset"), QStringLiteral("0")).toInt();
            for (QDomElement frame = mob.firstChildElement(QStringLiteral("frame")); !frame.isNull();
                 frame = frame.nextSiblingElement(QStringLiteral("frame"))) {
                const quint32 frameOffset = shift < 32
                                                ? uintAttribute(frame, QStringLiteral("offset"), QString(), 10) << shift
                                                : 0u;
                const quint32 id = compound ? canbusId : canbusId + frameOffset;
                for (QDomElement channel = frame.firstChildElement(QStringLiteral("channel")); !channel.isNull();
                     channel = channel.nextSiblingElement(QStringLiteral("channel"))) {
                    QString idText = channel.attribute(QStringLiteral("id"));
                    idText.remove(QStringLiteral("c_"));
                    idText.replace(QLatin1Char('_'), QLatin1Char(' '));
                    // A divider that is not a whole number above 0 would divide
                    // every value by 0, flip its sign or round it away.
                    bool dividerOk = false;
                    const int divider =
                        channel.attribute(QStringLiteral("divider"), QStringLiteral("1")).toInt(&dividerOk);
                    if (!dividerOk || divider < 1) {
                        refuse("divider is not a whole number above 0:", channel);
                        continue;
                    }
                    // The width comes from the type or from a bit count; a
                    // type we do not know also leaves the byte order and
                    // offset unknown.
                    const QString type = channel.attribute(QStringLiteral("type"));
                    static const QStringList knownTypes {QStringLiteral("u8"),     QStringLiteral("s8"),
                                                         QStringLiteral("u16-le"), QStringLiteral("s16-le"),
                                                         QStringLiteral("u16-be"), QStringLiteral("s16-be")};
                    if (!knownTypes.contains(type)) {
                        const bool counted =
                            channel.attribute(QStringLiteral("bitCount"), QStringLiteral("-1")).toInt() >= 1;
                        refuse(counted ? "unknown type:" : "unknown type and no bit count:", channel);
                        continue;
                    }
                    // Not numbers: read as 0 they would give a constant.
                    bool multiplierOk = false;
                    bool offsetOk = false;
                    const double multiplier =
                        channel.attribute(QStringLiteral("multiplier"), QStringLiteral("1")).toDouble(&multiplierOk);
                    const double offset =
                        channel.attribute(QStringLiteral("offset"), QStringLiteral("0")).toDouble(&offsetOk);
                    if (!multiplierOk || !offsetOk) {
                        refuse("multiplier or offset is not a finite number:", channel);
                        continue;
                    }
                    bool placesOk = false;
                    const int places =
                        channel.attribute(QStringLiteral("decimalPlaces"), QStringLiteral("0")).toInt(&placesOk);
                    const double decimals = std::pow(10.0, places);
                    if (std::isfinite(multiplier / decimals) && std::isfinite(offset / decimals)
                        && (!placesOk || places < -15 || places > 15)) {
                        refuse("decimal places not a whole number from -15 to 15:", channel);
                        continue;
                    }
                    // Positions that are no whole numbers would read as 0, a
                    // negative bit position would move the field into the
                    // byte before: either reads bits of another signal.
                    bool byteOk = false;
                    bool bitOk = false;
                    const int byteAttribute
                        = channel.attribute(QStringLiteral("byteOffset"), QStringLiteral("0")).toInt(&byteOk);
                    const int bitPosition
                        = channel.attribute(QStringLiteral("bitPosition"), QStringLiteral("0")).toInt(&bitOk);
                    if (!byteOk || !bitOk || bitPosition < 0) {
                        refuse("byte offset or bit position is not a whole number from 0:", channel);
                        continue;
                    }
                    auto* input = new CanInput();
                    const QString name = names.take(baseName + QStringLiteral(" - ") + idText);
                    input->setChildName(name);
                    input->setup->displayName = name;
                    CanInputDefinition& d = input->def;
                    d.canId = qint32(id);
                    if (compound) {
                        d.compoundMessage = true;
                        d.compoundId = compoundOffset + qint32(frameOffset);
                    }
                    int width = 0;
                    d.endianness = Endianness_little;
                    if (type == QLatin1String("u8") || type == QLatin1String("s8")) {
                        width = 8;
                        d.byteOffset = byteAttribute;
                    } else if (type == QLatin1String("u16-le") || type == QLatin1String("s16-le")) {
                        width = 16;
                        d.byteOffset = byteAttribute;
                    } else if (type == QLatin1String("u16-be") || type == QLatin1String("s16-be")) {
                        width = 16;
                        d.endianness = Endianness_big;
                        // Bytes k and k + 1; a k outside the frame is refused below.
                        d.byteOffset = byteAttribute >= -8 && byteAttribute <= 8 ? 6 - byteAttribute : -1;
                    }
                    d.isSigned = type.startsWith(QLatin1Char('s')) ? Signedness_signed : Signedness_unsigned;
                    const int bitCount = channel.attribute(QStringLiteral("bitCount"), QStringLiteral("-1")).toInt();
                    d.bitCount = bitCount >= 1 ? bitCount : width;
                    d.bitOffset = bitPosition;
                    d.multiplier = multiplier / decimals;
                    d.divider = divider;
                    d.offset = offset / decimals;
                    if (!std::isfinite(d.multiplier) || !std::isfinite(d.offset)) {
                        refuse("multiplier or offset is not a finite number:", channel);
                        delete input;
                        continue;
                    }
                    if (!fieldFits(qint64(d.byteOffset) * 8 + d.bitOffset, qMax(d.bitCount, 1))) {
                        refuse("field outside the 8 data bytes:", channel);
                        delete input;
                        continue;
                    }
                    const QString unitText = channel.attribute(QStringLiteral("unit"));
                    const Unit* unit = theUnits.getUnitFromImportedUnitString(unitText);
                    if (!unit) {
                        if (!unitText.isEmpty())
                            qDebug().noquote() << "Not recognized unit" << unitText;
                        unit = theUnits.getDefaultUnit(Quantity::None);
                    }
                    input->setup->quantity = unit->quantity;
                    input->setup->unit = unit;
                    d.inputUnit = unit;
                    emit input->setup->signal_setupChanged();
                    created.append(input);
                }
            }
        }
    }
    if (!roomFor(created.size(), labelCount(created))) {
        qDeleteAll(created);
        return;
    }
    addInputs(created);
    rebuildParsingMap();
}

// ---------------------------------------------------------------- .trace

bool CanInputsModel::parseTraceLine(const QString& line, canFrame_t* frame)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
        return false;
    const QStringList fields = trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    const double time = field(1).toDouble();
    const uint id = field(3).toUInt(nullptr, 16);
    uint64_t data = 0;
    for (int i = 0; i < 8; ++i) {
        const uint byte = field(5 + i).toUInt(nullptr, 16) & 0xFFu;
        data |= uint64_t(byte) << (56 - 8 * i);
    }
    frame->canData = data;
    frame->canChannelAndId = id & 0x1FFFFFFFu;
    frame->timestamp = time > 0.0 && time < 4294967296.0 ? quint32(time) : 0u;
    return true;
}

void CanInputsModel::queueTraceText(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    canFrame_t frame {};
    for (const QString& line : lines) {
        if (parseTraceLine(line, &frame))
            simulationQueue.append(frame);
    }
}

void CanInputsModel::startTraceReplay()
{
    simulationTick = 0;
    if (simulationTimer)
        simulationTimer->start(1);
}

bool CanInputsModel::traceReplayRunning() const
{
    return simulationTimer && simulationTimer->isActive();
}

void CanInputsModel::action_simulateTrace()
{
    const QList<QString> files =
        thePathSaver.getOpenFileNames(Path::openTrace, tr("Select Ecumaster .trace file to simulate"));
    for (const QString& path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            queueTraceText(QString::fromUtf8(file.readAll()));
    }
    startTraceReplay();
}

void CanInputsModel::slot_frameSimulationTick()
{
    if (simulationQueue.isEmpty()) {
        if (simulationTimer)
            simulationTimer->stop();
        return;
    }
    simulationBatch.clear();
    while (!simulationQueue.isEmpty()) {
        const quint32 stamp = simulationQueue.first().timestamp;
        if (stamp < simulationTick) {
            simulationTick = 0;
            break;
        }
        if (stamp > simulationTick) {
            ++simulationTick;
            break;
        }
        simulationBatch.append(simulationQueue.takeFirst());
    }
    if (simulationBatch.isEmpty())
        return;
    // The same path as the controller's frames: every receiver of live
    // frames (inputs, dialog preview, monitor, tools) gets them.
    if (theRunThread)
        emit theRunThread->signal_newCanFrameBatch(simulationBatch);
    else
        slot_newCanFrameBatch(simulationBatch);
}
