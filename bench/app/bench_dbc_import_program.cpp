// The DBC import of a labelled file in the whole program in this process
// (the channel registry and the remote control's channel directory present):
// 20,000 signals with 4 value labels each. Prints the import's time and the
// GUI thread's longest turn of its event loop in it, the time
// until the remote control serves the last imported channel's setup, the
// GUI thread's longest turn meanwhile, each with its share of that time
// (1.0: the window waited the whole time).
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
    constexpr int messages = 2000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("labelled.dbc"));
    if (!DbcImportDriver::writeDbc(path, messages, 4)) {
        std::fprintf(stderr, "cannot write the DBC\n");
        return 1;
    }

    DbcImportDriver driver;
    if (!DbcImportDriver::import(path)) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    const qint64 imported = driver.elapsedMs();
    const qint64 longestImportTurn = driver.longestTurnMs();
    driver.restart();
    const bool known = DbcImportDriver::waitUntilServed(DbcImportDriver::lastKey(messages));
    const qint64 served = driver.elapsedMs();
    const qint64 longestTurn = driver.longestTurnMs();
    std::printf("DBC file import of 20,000 signals with 4 value labels each: %lld ms; the GUI thread's longest "
                "turn: %lld ms (%.2f of that time)\n",
                (long long)imported, (long long)longestImportTurn, double(longestImportTurn) / double(imported));
    std::printf("until the remote control serves the last one's setup: %lld ms; the GUI thread's longest turn: "
                "%lld ms (%.2f of that time)\n",
                (long long)served, (long long)longestTurn, served > 0 ? double(longestTurn) / double(served) : 1.0);
    MainWindowFixture::destroyWindow(window);
    return known ? 0 : 1;
}
