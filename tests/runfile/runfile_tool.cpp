// The run-file helper of the Python checks: our writer and loader driven from
// the command line, so that h5py, h5repack and h5diff can look at what they
// wrote and read.
//
//   record <dir>     records a run with records injected into every table:
//                    prints "STARTED <file>" once the new file is on disk, waits
//                    for a line on stdin, then injects, stops and prints
//                    "STOPPED <file>"; the expected table contents go to
//                    <dir>/expected/<table>.bin and the stop inputs to
//                    <dir>/expected.json
//   endless <rate>   records <rate> numbered records per second into "freq_1"
//                    and "channel" until it is killed; prints "STARTED <file>"
//                    and, at each of the writer's periodic flushes, "FLUSH <n>"
//                    (the records handed to the writer before that flush)
//   stop <rate> <s>  records as endless does for <s> seconds, then stops the
//                    run with an end of some six hundred settings ("ain"
//                    gets 500 records a second beside them): prints
//                    "STARTED <file>", "STOPPING <n>" (the records handed
//                    over) right before the stop and "STOPPED <ms>" (how
//                    long the stop took) and "STOPFAILURE <why>" after it
//   load <file>      loads the file as a recorded run; prints a JSON summary
//   fill <MiB/s>     records numbered "freq_1" records and audio blocks at
//                    that rate into the runs folder until the writer stops
//                    recording (a full disk, a file-size limit) or 60 s pass,
//                    then stops the run; prints "STARTED <file>", every
//                    operator message as "ERROR <text>", "RECORDED <n>" (the
//                    freq_1 records handed to the writer before it stopped)
//                    and "STOPPED <file>", then "STOPFAILURE <why>" when the
//                    end is not whole; an optional <MiB> gives the run an
//                    input set-up of that size (an end larger than the room
//                    held for it)
//   recover <file>   what the start-up's recovery finds in the file, its end
//                    mended first when it must be (InterruptedRun): prints
//                    "KIND <n>" (InterruptedRun::Kind) and "WHY <text>"
//   failclose <file> writes into a new HDF5 file until its close fails (run it
//                    under a file-size limit), then returns normally
//   strings <file>   reads a JSON array of string lists from stdin, stores each
//                    as "/list_<i>" and prints the lists read back (JSON)
#include "Hdf5Exit.h"
#include "Hdf5Lock.h"
#include "InterruptedRun.h"
#include "LogDescriptor.h"
#include "LogWriter.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"
#include "RunThread.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

QStringList capturedLog;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLog.append(message);
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int record(const QString& dirPath)
{
    QDir dir(dirPath);
    dir.mkpath(QStringLiteral("expected"));
    RunFileTest::Database database(dir.filePath(QStringLiteral("projects2.db")));
    RunThread* clock = RunFileTest::runStartClock();
    LogWriter writer;
    writer.miscChannelsDescriptor = QStringLiteral("9029,dyno_speed\n9030,engine_speed\n");
    writer.init();
    if (!writer.initialized)
        return 1;
    const qint64 runStart = QDateTime::currentMSecsSinceEpoch();
    clock->runStartTime = runStart;
    say(QStringLiteral("STARTED ") + writer.filePath);
    std::string line;
    std::getline(std::cin, line);

    g_runChannelLastUniqueId = 0x12344;
    RunChannel channel(0, QString(), 0, QStringLiteral("test channel"), Quantity::None);
    RunFileTest::InjectedRecords injected;
    RunFileTest::injectRecords(writer, channel, runStart, 40, &injected);
    const RunStopInputs inputs = RunFileTest::sampleStopInputs();
    writer.setStopInputs(inputs);
    QList<double> markers{1.5, 3.25};
    writer.runStopProcedure(markers);

    for (int id = 0; id < FrameIdCount; ++id) {
        QFile file(dir.filePath(QStringLiteral("expected/") + theLogDescriptor.frameDescriptors.at(id)->name
                                + QStringLiteral(".bin")));
        file.open(QIODevice::WriteOnly);
        file.write(injected.expected[id]);
    }
    QJsonObject expected;
    expected[QStringLiteral("channelFileId")] = injected.channelFileId;
    expected[QStringLiteral("runStart")] = double(runStart);
    expected[QStringLiteral("projectId")] = database.projectId;
    expected[QStringLiteral("comment")] = inputs.comment;
    expected[QStringLiteral("name")] = inputs.name;
    expected[QStringLiteral("softwareVersion")] = inputs.softwareVersion;
    expected[QStringLiteral("miscChannelsDescriptor")] = writer.miscChannelsDescriptor;
    QFile json(dir.filePath(QStringLiteral("expected.json")));
    json.open(QIODevice::WriteOnly);
    json.write(QJsonDocument(expected).toJson());
    say(QStringLiteral("STOPPED ") + writer.filePath);
    return 0;
}

int fill(double mibPerSecond, double endMiB)
{
    RunFileTest::Database database(QDir::home().filePath(QStringLiteral("fill.db")));
    RunThread* clock = RunFileTest::runStartClock();
    auto* writer = new LogWriter;
    QObject::connect(writer, &AbstractLogWriter::signal_error,
                     [](const QString& message) { say(QStringLiteral("ERROR ") + message); });
    writer->init();
    if (!writer->initialized)
        return 1;
    const qint64 runStart = QDateTime::currentMSecsSinceEpoch();
    clock->runStartTime = runStart;
    say(QStringLiteral("STARTED ") + writer->filePath);

    // Each 10 ms cycle: audio blocks for the rate, and freq_1 records
    // numbered from 0 as long as the writer takes them.
    // The cycle runs inside the event loop below, within this function: what
    // it uses lives here.
    const auto block = std::make_unique<AudioBlock>();
    for (int i = 0; i < AudioBlock::sampleCount; ++i)
        block->samples[i] = int16_t(i);
    const int blocksPerCycle = std::max(1, int(mibPerSecond * 1048576.0 / 100.0 / sizeof(AudioBlock)));
    quint32 sequence = 0;
    qint64 stoppedAt = 0;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (stoppedAt == 0 && (writer->recordingState() != LogFileWorker::State::Writing || now - runStart > 60000)) {
            stoppedAt = now;
            say(QStringLiteral("RECORDED %1").arg(sequence));
        }
        if (stoppedAt != 0) {
            // A little more after the stop: what arrives now must be dropped.
            if (now - stoppedAt < 300)
                return;
            cycle.stop();
            RunStopInputs inputs = RunFileTest::sampleStopInputs();
            if (endMiB > 0.0)
                inputs.canParserSetup = QString(qsizetype(endMiB * 1048576.0), QLatin1Char('x'));
            writer->setStopInputs(inputs);
            QList<double> markers{0.5};
            writer->runStopProcedure(markers);
            say(QStringLiteral("STOPPED ") + writer->filePath);
            if (!writer->stopFailure.isEmpty())
                say(QStringLiteral("STOPFAILURE ") + writer->stopFailure);
            QCoreApplication::exit(0);
            return;
        }
        for (int i = 0; i < 100; ++i) {
            FreqFrame frame;
            frame.data = sequence++;
            writer->newFreqFrame(frame, 0);
        }
        for (int i = 0; i < blocksPerCycle; ++i)
            writer->slot_newAudioBuffer_1(*block);
        writer->slot_writeBatches();
    });
    cycle.start(10);
    const int status = QCoreApplication::exec();
    delete writer;
    return status;
}

int recover(const QString& path)
{
    const InterruptedRun found = InterruptedRun::mendAndExamine(path);
    say(QStringLiteral("KIND %1").arg(int(found.kind)));
    say(QStringLiteral("WHY ") + found.why);
    return 0;
}

int failClose(const QString& path)
{
    RunFile file;
    {
        Hdf5Lock lock;
        H5Fclose(H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    }
    if (file.openFile(path))
        return 1;
    // Datasets of 1 MiB each until one cannot be written: the library keeps
    // what it could not write and fails the close.
    const QList<double> values(131072, 1.5);
    for (int i = 0; i < 1000; ++i) {
        if (file.writeToDataset(file.fileId, QStringLiteral("values_%1").arg(i), values) != 0)
            break;
    }
    file.closeFile();
    say(QStringLiteral("CLOSED ") + (Hdf5Exit::closeFailed() ? QStringLiteral("failed") : QStringLiteral("ok")));
    // The space comes back (the soft limit is lifted): the file is made whole.
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
    say(QStringLiteral("RESTORED %1").arg(RunFile::restoreRecordedLength(path) ? 1 : 0));
    return 0;
}

int endless(int rate)
{
    RunFileTest::Database database(QDir::home().filePath(QStringLiteral("endless.db")));
    RunThread* clock = RunFileTest::runStartClock();
    auto* writer = new LogWriter;
    writer->init();
    if (!writer->initialized)
        return 1;
    const qint64 runStart = QDateTime::currentMSecsSinceEpoch();
    clock->runStartTime = runStart;
    say(QStringLiteral("STARTED ") + writer->filePath);

    // A decoder-like 10 ms cycle: numbered records at a constant rate.
    auto* cycle = new QTimer;
    auto* sequence = new quint64(0);
    QObject::connect(cycle, &QTimer::timeout, [writer, sequence, rate, runStart] {
        const quint64 due = quint64((QDateTime::currentMSecsSinceEpoch() - runStart) * rate / 1000);
        while (*sequence < due) {
            FreqFrame frame;
            frame.data = uint32_t(*sequence);
            writer->newFreqFrame(frame, 0);
            writer->slot_newSerialInputDeviceData(double(*sequence), 7, runStart + 1 + qint64(*sequence));
            ++*sequence;
        }
    });
    cycle->start(10);
    // The writer's own flush timer, connected after the writer: the flush it
    // queues covers every record handed over so far. Only the writer's own
    // children: its run file's one-shot flush timer has the same interval.
    for (QTimer* timer : writer->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == LogWriter::periodicFlushInterval)
            QObject::connect(timer, &QTimer::timeout, [sequence] { say(QStringLiteral("FLUSH %1").arg(*sequence)); });
    }
    return QCoreApplication::exec();
}

int stopAfter(int rate, double seconds)
{
    RunFileTest::Database database(QDir::home().filePath(QStringLiteral("stop.db")));
    RunThread* clock = RunFileTest::runStartClock();
    auto* writer = new LogWriter;
    writer->init();
    if (!writer->initialized)
        return 1;
    const qint64 runStart = QDateTime::currentMSecsSinceEpoch();
    clock->runStartTime = runStart;
    say(QStringLiteral("STARTED ") + writer->filePath);
    // As many settings as the program stores at a STOP.
    RunStopInputs inputs = RunFileTest::sampleStopInputs();
    for (int i = 0; i < 600; ++i)
        inputs.dynoSettings.append({QStringLiteral("setting_%1").arg(i), SettingWidgetType_doubleSpinBox, i * 0.5});
    quint64 sequence = 0;
    quint64 ainRecords = 0;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const quint64 due = quint64((now - runStart) * rate / 1000);
        while (sequence < due) {
            FreqFrame frame;
            frame.data = uint32_t(sequence++);
            writer->newFreqFrame(frame, 0);
        }
        // A fixed-rate table, as every run has: its records give an
        // interrupted run its length.
        const quint64 ainDue = quint64((now - runStart) * 500 / 1000);
        while (ainRecords < ainDue) {
            ainFrame_t ain{};
            writer->newAinFrame(ain, 0);
            ++ainRecords;
        }
        if (now - runStart < qint64(seconds * 1000.0))
            return;
        cycle.stop();
        say(QStringLiteral("STOPPING %1").arg(sequence));
        QElapsedTimer took;
        took.start();
        writer->setStopInputs(inputs);
        QList<double> markers{0.5};
        writer->runStopProcedure(markers);
        say(QStringLiteral("STOPPED %1").arg(took.elapsed()));
        if (!writer->stopFailure.isEmpty())
            say(QStringLiteral("STOPFAILURE ") + writer->stopFailure);
        QCoreApplication::exit(0);
    });
    cycle.start(10);
    const int status = QCoreApplication::exec();
    delete writer;
    return status;
}

QJsonValue jsonValue(const QVariant& value)
{
    if (value.isNull())
        return QJsonValue();
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return value.toDouble();
}

int load(const QString& path)
{
    RunFileTest::Database database(QDir::home().filePath(QStringLiteral("load.db")));
    RunData run(path, false);
    QJsonObject summary;
    summary[QStringLiteral("open")] = run.openFile();
    summary[QStringLiteral("readOnly")] = run.runFile->isReadOnly();
    summary[QStringLiteral("loadAll")] = run.loadAll();
    QJsonObject counts;
    for (int id = 0; id < FrameIdCount; ++id)
        counts[theLogDescriptor.frameDescriptors.at(id)->name] =
            double(run.frames.recordCount(static_cast<FrameId>(id)));
    summary[QStringLiteral("records")] = counts;
    summary[QStringLiteral("recordArrivals")] = double(run.recordArrivals.size());
    QJsonObject runInfo;
    for (int id = 0; id < RunListFieldCount; ++id)
        runInfo[theRunListModel->descriptor(id)->databaseKey] = jsonValue(run.runInfo.value(id));
    summary[QStringLiteral("runInfo")] = runInfo;
    QJsonArray markers;
    for (double time : std::as_const(run.markerTimes))
        markers.append(time);
    summary[QStringLiteral("markerTimes")] = markers;
    summary[QStringLiteral("markerLabels")] = QJsonArray::fromStringList(run.markerChannelKeys);
    summary[QStringLiteral("legacyInertiaIndexing")] = run.legacyInertiaIndexing;
    summary[QStringLiteral("importLogLines")] = int(capturedLog.filter(QStringLiteral("imported log file")).size());
    summary[QStringLiteral("notConvertedLogLines")] =
        int(capturedLog.filter(QStringLiteral("log file of the oldest format not converted")).size());
    say(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)));
    return 0;
}

int strings(const QString& path)
{
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const QJsonArray lists = QJsonDocument::fromJson(QByteArray::fromStdString(input)).array();
    RunFile file;
    {
        Hdf5Lock lock;
        H5Fclose(H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    }
    if (file.openFile(path))
        return 1;
    QJsonArray readBack;
    for (int i = 0; i < lists.size(); ++i) {
        QList<QString> items;
        for (const QJsonValue& item : lists.at(i).toArray())
            items.append(item.toString());
        const QString name = QStringLiteral("list_%1").arg(i);
        file.writeToDataset(file.fileId, name, items);
        QList<QString> back;
        file.readFromDataset(file.fileId, name, &back);
        readBack.append(QJsonArray::fromStringList(back));
    }
    file.closeFile();
    say(QString::fromUtf8(QJsonDocument(readBack).toJson(QJsonDocument::Compact)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(captureHandler);
    QApplication app(argc, argv);
    RunFileTest::prepareProcess();
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("record"))
        return record(args.value(2));
    if (command == QLatin1String("endless"))
        return endless(args.value(2).toInt());
    if (command == QLatin1String("load"))
        return load(args.value(2));
    if (command == QLatin1String("fill"))
        return fill(args.value(2).toDouble(), args.value(3).toDouble());
    if (command == QLatin1String("stop"))
        return stopAfter(args.value(2).toInt(), args.value(3).toDouble());
    if (command == QLatin1String("recover"))
        return recover(args.value(2));
    if (command == QLatin1String("failclose"))
        return failClose(args.value(2));
    if (command == QLatin1String("strings"))
        return strings(args.value(2));
    std::fprintf(stderr, "usage: runfile_tool record <dir> | endless <rate> | fill <MiB/s> [<MiB>] | recover <file> | failclose <file> | stop <rate> <s> | load <file> | strings <file>\n");
    return 2;
}
