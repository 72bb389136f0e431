// The updater's download of a large program file (ZEMBO_BENCH_MB, default
// 100 MB) from Python's http.server on loopback, beside Python's urllib
// fetching the same file from the same server in the same run. Prints both
// times, their ratio (ours / urllib) and the peak memory each added while
// downloading: the updater streams to the file, so its peak must not grow
// with the file.
#include "ProcessMemory.h"
#include "RecordingAnswerer.h"
#include "SoftwareUpdater.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Serves a generated program file, lets the updater fetch it, then has a Python child process
// fetch the same URL. The updater's download is measured inside the answer callback: check() leads
// to the updater's own dialog, the callback clicks its download button, and the time and memory
// figures go back through captured locals. The order matters: the files must be complete before
// the server starts, the base address must be in the environment before the updater is made, and
// the server must outlive both downloads. Every failed step ends with exit code 1 and no figures.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const qint64 megabytes = qEnvironmentVariableIsSet("ZEMBO_BENCH_MB") ? qEnvironmentVariableIntValue("ZEMBO_BENCH_MB") : 100;
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("stable6")));
    {
        // The three files live in a scope of their own so that their destructors flush and close
        // them before the server can read them.
        QFile version(folder.filePath(QStringLiteral("version-stable6.txt")));
        QFile changelog(folder.filePath(QStringLiteral("changelog.txt")));
        QFile program(folder.filePath(QStringLiteral("stable6/Zembo_D12_6.28.10")));
        if (!version.open(QIODevice::WriteOnly) || !changelog.open(QIODevice::WriteOnly)
            || !program.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the served files\n");
            return 1;
        }
        version.write("6.28.10");
        changelog.write("Benchmark build\n");
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 7919) >> 3);
        // Written one 1 MiB block at a time, so this process never holds the whole file and its
        // memory use before the measurement stays small.
        for (qint64 i = 0; i < megabytes; ++i)
            program.write(block);
    }

    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZEMBO_UPDATE_SERVER_SCRIPT), folder.path()});
    // The server's first output line carries the port, so waiting for output, up to 10 s, also
    // waits until the port is known.
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the update server did not start\n");
        return 1;
    }
    // Drops the line's first five characters and keeps the rest as the port: a five-character
    // prefix followed by 8123 gives "8123".
    const QByteArray port = server.readLine().trimmed().mid(5);
    const QByteArray base = "http://127.0.0.1:" + port + "/";
    qputenv("ZEMBO_UPDATE_BASE_URL", base);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop"));

    RecordingAnswerer answerer;
    SoftwareUpdater updater;
    // Lower than the served 6.28.10 when the last parts are compared as numbers (3 < 10), though
    // not when compared as text.
    updater.runningVersion = AppVersion("6.28.3");
    // A negative time means "not measured yet"; both the wait and the check after it rely on that.
    double oursSeconds = -1;
    qint64 oursPeakKiB = -1;
    answerer.respond = [&](QDialog* dialog) {
        // Any other dialog is simply accepted, so nothing but the updater's own window starts a
        // measurement.
        if (dialog != &updater)
            return int(QDialog::Accepted);
        // Current memory is read before the peak is reset, so the later peak minus this value is
        // what the download added: 80,000 KiB before and a peak of 84,096 KiB give 4,096 KiB,
        // printed as 4.0 MiB.
        const qint64 before = ProcessMemory::statusKiB("VmRSS");
        ProcessMemory::resetPeak();
        QElapsedTimer clock;
        clock.start();
        // The wait that follows keeps the event loop running, which the download needs, and ends
        // when downloadReply is null or after ten minutes.
        updater.downloadButton->click();
        (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 600000);
        oursSeconds = clock.nsecsElapsed() / 1e9;
        oursPeakKiB = ProcessMemory::statusKiB("VmHWM") - before;
        return updater.result();
    };
    // The wait after this call also ends when the check has finished without showing a dialog,
    // since no time would ever be recorded then.
    updater.check(false);
    (void)QTest::qWaitFor([&] { return oursSeconds >= 0 || (!updater.checkInProgress && answerer.shown.isEmpty()); },
                          600000);
    const QString downloaded = QDir::homePath() + QStringLiteral("/Desktop/Zembo_D12_6.28.10");
    // The exact size is compared, so a partial download is not reported as a fast one: 100 MB must
    // give 104,857,600 bytes.
    if (oursSeconds < 0 || QFileInfo(downloaded).size() != megabytes * (1 << 20)) {
        std::fprintf(stderr, "the updater did not download the file\n");
        return 1;
    }

    // urllib the way a script would fetch a file: urlretrieve to disk.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import resource, sys, time, urllib.request\n"
                                 "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
                                 "t = time.perf_counter()\n"
                                 "urllib.request.urlretrieve(sys.argv[1], sys.argv[2])\n"
                                 "t = time.perf_counter() - t\n"
                                 "print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)\n"),
                  QString::fromUtf8(base) + QStringLiteral("zembo/updates/stable6/Zembo_D12_6.28.10"),
                  folder.filePath(QStringLiteral("urllib.bin"))});
    python.waitForFinished(600000);
    // The script prints seconds and added KiB separated by one space, so a good answer splits into
    // exactly two parts.
    const QList<QByteArray> reply = python.readAllStandardOutput().trimmed().split(' ');
    server.kill();
    server.waitForFinished();
    if (python.exitCode() != 0 || reply.size() != 2) {
        std::fprintf(stderr, "urllib failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const double pySeconds = reply[0].toDouble();
    const qint64 pyPeakKiB = reply[1].toLongLong();
    std::printf("update download of %lld MiB from loopback\n", megabytes);
    std::printf("  updater: %.3f s, peak memory added %.1f MiB\n", oursSeconds, oursPeakKiB / 1024.0);
    std::printf("  urllib : %.3f s, peak memory added %.1f MiB\n", pySeconds, pyPeakKiB / 1024.0);
    std::printf("  time ratio (updater / urllib): %.2f\n", oursSeconds / pySeconds);
    return 0;
}
