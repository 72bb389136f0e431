// The DBC import of a labelled file in the whole program in this process
// (the channel registry and the remote control's channel directory present):
// 20,000 signals with 4 value labels each. Prints the import's time and the
// GUI thread's longest turn of its event loop in it, the time
// until the remote control serves the last imported channel's setup, the
// GUI thread's longest turn meanwhile, each with its share of that time
// (1.0: the window waited the whole time).
#include "CanInputsModel.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "RecordingAnswerer.h"
#include "RemoteControl.h"
#include "ServerThread.h"
#include "Settings.h"
#include "UI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

QByteArray labelledDbc(int messages)
{
    QByteArray text("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n");
    for (int m = 0; m < messages; ++m) {
        text += "BO_ " + QByteArray::number(256 + m) + " M" + QByteArray::number(m) + ": 8 ECU\n";
        for (int s = 0; s < 10; ++s)
            text += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s * 6) + "|6@1+ (1,0) [0|63] \"\" ECU\n";
        text += '\n';
    }
    for (int m = 0; m < messages; ++m) {
        for (int s = 0; s < 10; ++s)
            text += "VAL_ " + QByteArray::number(256 + m) + " S" + QByteArray::number(s)
                    + " 0 \"off\" 1 \"on\" 2 \"error\" 3 \"not available\" ;\n";
    }
    return text;
}

} // namespace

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
    const QString path = dir.filePath(QStringLiteral("labelled.dbc"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(labelledDbc(2000)) <= 0) {
        std::fprintf(stderr, "cannot write the DBC\n");
        return 1;
    }
    file.close();

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.elapsed();
    qint64 longestTurn = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestTurn = qMax(longestTurn, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticks.start(1);
    bool ok = false;
    QTimer::singleShot(0, [&ok, path] { ok = theCanInputsModel.importDbcFile(path); });
    if (!QTest::qWaitFor([&ok] { return ok; }, 600000) || theCanInputsModel.inputCount() < 20000) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    const qint64 imported = clock.elapsed();
    const qint64 longestImportTurn = qMax(longestTurn, clock.elapsed() - lastTick);
    longestTurn = 0;
    lastTick = clock.elapsed();
    std::atomic<bool> known {false};
    std::thread client([&known, port = theUI->settings->remoteControl->serverThread->serverPort()] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(10000) || !socket.waitForReadyRead(10000))
            return;
        socket.readLine();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!known && std::chrono::steady_clock::now() < until) {
            socket.write("CHANNEL-SETUP C_M1999%20-%20S9\n");
            socket.waitForBytesWritten(10000);
            while (!socket.canReadLine() && socket.waitForReadyRead(30000)) {
            }
            known = !socket.readLine().startsWith("CHANNEL-SETUP NOT-FOUND");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    (void)QTest::qWaitFor([&known] { return known.load(); }, 300000);
    const qint64 served = clock.elapsed() - imported;
    ticks.stop();
    client.join();
    std::printf("DBC file import of 20,000 signals with 4 value labels each: %lld ms; the GUI thread's longest "
                "turn: %lld ms (%.2f of that time)\n",
                (long long)imported, (long long)longestImportTurn, double(longestImportTurn) / double(imported));
    std::printf("until the remote control serves the last one's setup: %lld ms; the GUI thread's longest turn: "
                "%lld ms (%.2f of that time)\n",
                (long long)served, (long long)longestTurn, served > 0 ? double(longestTurn) / double(served) : 1.0);
    MainWindowFixture::destroyWindow(window);
    return known ? 0 : 1;
}
