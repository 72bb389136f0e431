/*
 * Prepares the process-wide state for the main window, makes and destroys that window, and talks
 * to its remote-control server. prepareProcess() sets the environment before it creates the thread
 * objects, and must run before createWindow(). The other helpers reach the run thread and the
 * server through theUI, so they need a living window. They wait with qWaitFor, which keeps the
 * window's events running.
 */
#include "MainWindowFixture.h"

#include "BrakeControllerThread.h"
#include "CameraThread.h"
#include "ChannelSetupModel.h"
#include "Colors.h"
#include "Fonts.h"
#include "MainUI.h"
#include "McuThread.h"
#include "MySettings.h"
#include "ObdThread.h"
#include "ProgramFixture.h"
#include "RemoteControl.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "ServerThread.h"
#include "Settings.h"
#include "UI.h"
#include "TriggerThread.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

namespace MainWindowFixture {

void prepareProcess(const QString& simulatedController)
{
    const QString home = QDir::homePath();
    // The settled board of ProgramFixture, for a store that is already open.
    const QProcessEnvironment env = ProgramFixture::settledBoard(home, QStringLiteral("in-process"));
    qputenv("ZEMBO_SYSTEM_ROOT", env.value(QStringLiteral("ZEMBO_SYSTEM_ROOT")).toUtf8());
    // Unset rather than left alone, so that a value inherited from the calling shell does not
    // choose the controller.
    if (simulatedController.isEmpty())
        qunsetenv("ZEMBO_SIM_CONTROLLER");
    else
        qputenv("ZEMBO_SIM_CONTROLLER", simulatedController.toUtf8());
    // The remote-control server of this process must not meet another's.
    qputenv("ZEMBO_REMOTE_PORT", "0");
    // As main does before any run file is opened.
    qputenv("HDF5_USE_FILE_LOCKING", "FALSE");
    theSettings.setValue(QStringLiteral("passwdChanged"), 1);

    theColors.init();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    QApplication::setFont(font);
    theFonts.init();
    ChannelSetupModel::registerStartupLoader();

    theTriggerThread = new TriggerThread;
    theBrakeControllerThread = new BrakeControllerThread;
    theCameraThread = new CameraThread(nullptr);
    theMCUThread = new McuThread;
    theObdThread = new ObdThread;
}

MainUI* createWindow()
{
    auto* window = new MainUI;
    window->show();
    return window;
}

void destroyWindow(MainUI* window)
{
    delete window;
}

bool ambientRecorded(MainUI* window)
{
    if (!QTest::qWaitFor([] { return theUI->runWidget->runThread->isLogging(); }, 30000))
        return false;
    // Made only once the run logs, so earlier readings do not count towards the two.
    QSignalSpy ambient(window, &MainUI::signal_newAmbientData);
    return QTest::qWaitFor([&ambient] { return ambient.count() >= 2; }, 30000);
}

bool connectToRemote(QTcpSocket& socket)
{
    ServerThread* server = theUI->settings->remoteControl->serverThread;
    // Port 0 means there is nothing to connect to yet; the number is asked for again below, after
    // the wait.
    if (!QTest::qWaitFor([server] { return server->serverPort() != 0; }, 10000))
        return false;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server->serverPort());
    // Waiting for a whole line keeps the greeting from being read in part. Reading it here also
    // leaves the first askRemote() its own reply.
    return socket.waitForConnected(5000) && QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 5000)
           && socket.readLine().startsWith("HELLO Zembo_");
}

QByteArray askRemote(QTcpSocket& socket, const QByteArray& line)
{
    // The line end is added here, so pass the line without one.
    socket.write(line + '\n');
    socket.flush();
    (void)QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 10000);
    // One line is taken per request; further lines of a longer reply would stay buffered for the
    // next call.
    return socket.readLine().trimmed();
}

} // namespace MainWindowFixture
