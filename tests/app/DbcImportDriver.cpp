/*
 * Makes DBC files, starts their import from the GUI thread's event loop and measures how long that
 * loop is held up. A 1 ms timer keeps the largest gap between two of its shots, in wall time and
 * in the thread's processor time. restart() moves the baselines, so call it just before the work
 * to be measured. The waits go through qWaitFor, which runs the event loop, so the timer goes on
 * firing during them.
 */
#include "DbcImportDriver.h"

#include "CanInputsModel.h"
#include "RemoteControl.h"
#include "ServerThread.h"
#include "Settings.h"
#include "UI.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

DbcImportDriver::DbcImportDriver()
{
    clock.start();
    // A clock just started agrees with the initial 0 of since and lastTick, but the thread has
    // already used processor time, so that counter needs a first reading.
    sinceProcessor = lastTickProcessor = threadProcessorUs();
    // A 1 ms timer runs once per turn at the least: the gap between two of
    // its shots is the longest a turn kept the window waiting.
    QObject::connect(&ticks, &QTimer::timeout, [this] {
        longest = qMax(longest, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
        const qint64 processor = threadProcessorUs();
        longestProcessor = qMax(longestProcessor, processor - lastTickProcessor);
        lastTickProcessor = processor;
    });
    ticks.start(1);
}

QByteArray DbcImportDriver::dbc(int messages, int labels)
{
    static const char* const texts[] = {"off", "on", "error", "not available"};
    QByteArray text("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n");
    for (int m = 0; m < messages; ++m) {
        text += "BO_ " + QByteArray::number(256 + m) + " M" + QByteArray::number(m) + ": 8 ECU\n";
        // Ten signals of 6 bits lie end to end: S9 starts at bit 54 and ends at bit 59, within the
        // 64 bits of the message.
        for (int s = 0; s < 10; ++s)
            text += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s * 6) + "|6@1+ (1,0) [0|63] \"\" ECU\n";
        text += '\n';
    }
    // texts has four entries; a negative count becomes 0 and writes no VAL_ lines.
    labels = qBound(0, labels, 4);
    for (int m = 0; labels > 0 && m < messages; ++m) {
        for (int s = 0; s < 10; ++s) {
            // The number must match the BO_ line of the same message, hence 256 + m in both loops.
            text += "VAL_ " + QByteArray::number(256 + m) + " S" + QByteArray::number(s);
            for (int l = 0; l < labels; ++l)
                text += ' ' + QByteArray::number(l) + " \"" + texts[l] + '"';
            text += " ;\n";
        }
    }
    return text;
}

bool DbcImportDriver::writeDbc(const QString& path, int messages, int labels)
{
    QFile file(path);
    const QByteArray text = dbc(messages, labels);
    // write() may only fill the buffer; flush() lets a failure to reach the file show in the
    // result.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

QByteArray DbcImportDriver::lastKey(int messages)
{
    // The name's " - " percent-encoded: 3 messages give C_M2%20-%20S9.
    return "C_M" + QByteArray::number(messages - 1) + "%20-%20S9";
}

bool DbcImportDriver::import(const QString& path, int timeoutMs)
{
    // 0 while it runs, then 1 imported or 2 not.
    auto outcome = std::make_shared<int>(0);
    // The outcome is shared and the path copied, so an import that ends after the timeout still
    // writes to live memory.
    QTimer::singleShot(0, &theCanInputsModel,
                       [outcome, path] { *outcome = theCanInputsModel.importDbcFile(path) ? 1 : 2; });
    return QTest::qWaitFor([outcome] { return *outcome != 0; }, timeoutMs) && *outcome == 1;
}

bool DbcImportDriver::waitUntilServed(const QByteArray& key, int timeoutMs)
{
    std::atomic<bool> served {false};
    std::atomic<bool> over {false};
    // The port is read here, on the calling thread, before the client starts.
    std::thread client([&served, &over, key, port = theUI->settings->remoteControl->serverThread->serverPort()] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(10000) || !socket.waitForReadyRead(10000))
            return;
        socket.readLine();
        while (!served && !over) {
            socket.write("CHANNEL-SETUP " + key + '\n');
            socket.waitForBytesWritten(10000);
            while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
            }
            served = !socket.readLine().startsWith("CHANNEL-SETUP NOT-FOUND");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool ok = QTest::qWaitFor([&served] { return served.load(); }, timeoutMs);
    // Ends the client's loop after a timeout too. The join must precede the return, as the thread
    // refers to both local flags.
    over = true;
    client.join();
    return ok;
}

qint64 DbcImportDriver::longestTurnMs() const
{
    // With a longest gap of 40 ms and the last shot 90 ms ago, this gives 90.
    return qMax(longest, clock.elapsed() - lastTick);
}

qint64 DbcImportDriver::longestTurnProcessorUs() const
{
    return qMax(longestProcessor, threadProcessorUs() - lastTickProcessor);
}

qint64 DbcImportDriver::threadProcessorUs()
{
    timespec now {};
    // Counts the calling thread only, so readings from different threads must not be subtracted.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void DbcImportDriver::restart()
{
    // lastTick moves along with since; otherwise a gap begun before the restart would count after
    // it.
    since = lastTick = clock.elapsed();
    longest = 0;
    sinceProcessor = lastTickProcessor = threadProcessorUs();
    longestProcessor = 0;
}
