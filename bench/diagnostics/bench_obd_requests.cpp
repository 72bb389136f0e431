// Requests/s through the OBD thread against a bare write/read-to-prompt loop
// on the same zero-delay simulated adapter on a pty (ratio), and the
// process's CPU share while the thread polls an adapter that answers in 20 ms.
#include "../common/BenchClocks.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "SimulatedObdAdapter.h"
#include "SimulatedObdPty.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "UsbObdInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Times the adapter without the OBD thread: opens the port itself, sends the setup commands, then
// counts complete 010C exchanges for about 2 s. Returns exchanges per second, or 0.0 if the port
// can't be opened, which main prints as ratio 0.
double bareLoop(const QString& port)
{
    const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0.0;
    termios raw {};
    tcgetattr(fd, &raw);
    // Raw mode is needed because a tty in line mode holds input back until a newline, and the loop
    // waits for a bare '>'.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const char* setup[] = {"ATZ\r", "ATE0\r", "ATS0\r", "ATL0\r", "ATSP6\r"};
    auto exchange = [fd](const char* command) {
        (void)::write(fd, command, strlen(command));
        char c = 0;
        // Reads up to the prompt so that the next command never overlaps a reply; a read error or
        // end of file ends the wait too.
        while (::read(fd, &c, 1) == 1 && c != '>') {
        }
    };
    for (const char* command : setup)
        exchange(command);
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    while (timer.elapsed() < 2000) {
        exchange("010C\r");
        ++count;
    }
    // The time is read again because the last exchange may end after the limit: 5000 exchanges in
    // 2004 ms are 2495/s.
    const double rate = count * 1000.0 / double(timer.elapsed());
    ::close(fd);
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SimulatedObdAdapter adapter;
    SimulatedObdPty pty(adapter);
    if (!pty.start())
        return 2;
    // Runs before the thread exists, so the two never share the port.
    const double bare = bareLoop(pty.slaveName());

    theObdThread = new ObdThread;
    auto* channel = new UDSChannel;
    channel->udsSetup.command = "010C";
    channel->udsSetup.equation = "(A*256+B)/4";
    channel->udsSetup.priorityGroup = PriorityGroup_1;
    channel->updateAndCheckEquation(false);
    theUDSChannelModel.addChannels({channel});
    theObdThread->start();
    theObdOptions.enable = true;
    theObdOptions.interfaceType = ObdInterfaceType::serial;
    theObdOptions.readTroubleCodesAfterConnection = false;
    QMetaObject::invokeMethod(theObdThread->serialTransport(), "slot_setPortName", Qt::QueuedConnection,
                              Q_ARG(QString, pty.slaveName()));
    QMetaObject::invokeMethod(theObdThread, "slot_interfaceTypeChanged", Qt::QueuedConnection);
    QElapsedTimer wait;
    wait.start();
    while (!theObdThread->isVehicleConnected() && wait.elapsed() < 30000)
        QTest::qWait(50);
    QTest::qWait(500);

    // Emptied after the settling time, so the log's size counts only commands of the timed window.
    adapter.clearCommandLog();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(2000);
    const double threaded = adapter.commandLog().size() * 1000.0 / double(timer.elapsed());

    pty.replyDelayMs = 20;
    QTest::qWait(300);
    const double cpuBefore = processCpuSeconds();
    timer.restart();
    QTest::qWait(3000);
    // CPU seconds per second of wall time: 0.15 s over 3 s gives 0.05, printed as 5.0 %.
    const double share = (processCpuSeconds() - cpuBefore) / (double(timer.elapsed()) / 1000.0);

    std::printf("obd requests: thread %.0f/s, bare loop %.0f/s, ratio %.2f\n", threaded, bare,
                bare > 0 ? threaded / bare : 0.0);
    std::printf("obd cpu with 20 ms replies (serial, process incl. simulator): %.1f %% of a core\n", share * 100.0);
    theObdThread->quit();
    theObdThread->requestInterruption();
    // Waits for the thread to end while the pty and adapter on this stack still exist.
    theObdThread->wait();
    return 0;
}
