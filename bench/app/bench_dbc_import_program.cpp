// The DBC import of a labelled file in the whole program in this process
// (the channel registry and the remote control's channel directory present):
// 20,000, 40,000 and 50,000 signals with 2 value labels each, each into an
// emptied list. Prints, per size, the import's time and the GUI thread's
// longest turn in it (its own processor time, which other work on a busy
// machine does not stretch, and on the clock), the time until the remote
// control serves the last imported channel's setup and the GUI thread's
// longest turn meanwhile, each with its share of the thread's processor time
// in that stretch (1.0: the window waited the whole time).
#include "CanInputsModel.h"
#include "DbcImportDriver.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "RecordingAnswerer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RecordingAnswerer answerer;
    MainWindowFixture::prepareProcess();
    MainUI* window = MainWindowFixture::createWindow();
    if (!QTest::qWaitFor([window] { return window->secondStageDone; }, 30000)) {
        std::fprintf(stderr, "the window did not finish its start\n");
        return 1;
    }
    QTemporaryDir dir;
    bool known = true;
    for (const int messages : {2000, 4000, 5000}) {
        const QString path = dir.filePath(QStringLiteral("labelled-%1.dbc").arg(messages));
        if (!DbcImportDriver::writeDbc(path, messages, 2)) {
            std::fprintf(stderr, "cannot write the DBC\n");
            return 1;
        }
        if (theCanInputsModel.inputCount() > 0)
            theCanInputsModel.removeRows(0, theCanInputsModel.inputCount());
        // The directory forgets the removed inputs first.
        QTest::qWait(3000);

        DbcImportDriver driver;
        if (!DbcImportDriver::import(path)) {
            std::fprintf(stderr, "the import failed\n");
            return 1;
        }
        const qint64 imported = driver.elapsedMs();
        const qint64 importProcessor = driver.processorUs();
        const qint64 longestImportTurn = driver.longestTurnProcessorUs();
        const qint64 longestImportClock = driver.longestTurnMs();
        driver.restart();
        known = DbcImportDriver::waitUntilServed(DbcImportDriver::lastKey(messages)) && known;
        const qint64 served = driver.elapsedMs();
        const qint64 servedProcessor = driver.processorUs();
        const qint64 longestTurn = driver.longestTurnProcessorUs();
        std::printf("DBC file import of %d signals with 2 value labels each: %lld ms; the GUI thread's longest turn: "
                    "%.1f ms of processor time (%.2f of its %.1f ms), %lld ms on the clock\n",
                    messages * 10, (long long)imported, longestImportTurn / 1000.0,
                    double(longestImportTurn) / double(qMax<qint64>(1, importProcessor)), importProcessor / 1000.0,
                    (long long)longestImportClock);
        std::printf("  until the remote control serves the last one's setup: %lld ms; the GUI thread's longest turn: "
                    "%.1f ms of processor time (%.2f of its %.1f ms), %lld ms on the clock\n",
                    (long long)served, longestTurn / 1000.0,
                    double(longestTurn) / double(qMax<qint64>(1, servedProcessor)), servedProcessor / 1000.0,
                    (long long)driver.longestTurnMs());
        std::fflush(stdout);
    }
    MainWindowFixture::destroyWindow(window);
    return known ? 0 : 1;
}
