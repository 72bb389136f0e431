#include "Argument.h"
#include "AutoDialogAnswerer.h"
#include "lib/AllocatorTuning.h"
#include "BrakeControllerThread.h"
#include "AudioInputs.h"
#include "CameraThread.h"
#include "ChannelSetupModel.h"
#include "Colors.h"
#include "Diagnostics.h"
#include "DynoApplication.h"
#include "FirmwareUpdaterWorker.h"
#include "Gamepad.h"
#include "Fonts.h"
#include "MainUI.h"
#include "McuThread.h"
#include "MediaTools.h"
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "ObdThread.h"
#include "OpenedRunsManager.h"
#include "PlatformMode.h"
#include "RunThread.h"
#include "SaveFailureNotice.h"
#include "TriggerThread.h"
#include "UnixSignalNotifier.h"
#include "lib/DialogAnswerer.h"

#include <QDialog>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <csignal>

#include <sys/stat.h>

namespace {

// The main window once it is made. A signal that comes before (while a box
// of the start-up waits for an answer: the stock-password dialog, the
// damaged-settings box) ends those boxes and is handed to the window when it
// is there, which then closes as on any signal.
MainUI* g_window = nullptr;
int g_signalBeforeWindow = 0;

void slot_unixSignal(int signal)
{
    if (g_window) {
        g_window->slot_unixSignal(signal);
        return;
    }
    qDebug() << "Unix signal" << signal << "received before the main window is up: the start-up ends";
    if (!g_signalBeforeWindow)
        g_signalBeforeWindow = signal;
    // Nobody is there to answer the boxes still to come, and the one open now
    // is closed as if cancelled.
    DialogAnswerer::setProgramEnding();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal()) {
            qDebug() << "Closed at the signal:" << dialog->windowTitle();
            dialog->reject();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: the restart must not cost a second start-up.
    AllocatorTuning::restartTunedIfNeeded(argv);

    // Projects, run files and logs are the customer's: readable by this
    // account only, whatever umask the session set. Files meant for others
    // (the fan script, the updated program) are given their modes when made.
    ::umask(S_IRWXG | S_IRWXO);

    // Qt 6 converts locale-dependent text as UTF-8 already.
    QLocale::setDefault(QLocale::c());

    DynoApplication app(argc, argv);
    theColors.init();
    qputenv("HDF5_USE_FILE_LOCKING", "FALSE");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    QApplication::setFont(font);
    theFonts.init();

    // The settings store loads the channel setups when the main window starts it up.
    ChannelSetupModel::registerStartupLoader();
    // The library browser sits below the application and fetches through its manager.
    NetworkFileBrowser::setNetworkAccessManager(theNAM);
    Argument::setDeveloperMode(g_devModeEnabled);

    // The game pad scans and reads from now on, so operator input channels
    // made later find it.
    theGamepad = new Gamepad(&app);
    theGamepad->developerMode = g_devModeEnabled;

    // Created here, started later: the trigger and MCU threads by the main
    // window, the OBD thread by its second stage, the brake-controller thread
    // by its panel, the camera thread by its first reader.
    theTriggerThread = new TriggerThread;
    theBrakeControllerThread = new BrakeControllerThread;
    theCameraThread = new CameraThread(nullptr);
    // The audio inputs are made by the run thread once the settings are ready.
    AudioInputs::install();
    // The camera widget, the knock player and the engine-noise wizard.
    MediaTools::install();
    theMCUThread = new McuThread;
    theMCUThread->firmwareUpdater->developerMode = g_devModeEnabled;
    theObdThread = new ObdThread;
    // Ended before the statics go (the simulated Bluetooth stack among them):
    // its interfaces' socket thread runs from construction on, also when a
    // second instance returns at once.
    struct ObdThreadEnd {
        ~ObdThreadEnd()
        {
            delete theObdThread;
            theObdThread = nullptr;
        }
    } obdThreadEnd;
    // The polled UDS values go into every run file.
    RunThread::hooks.connectSources.append(ObdThread::logWriterConnector());

    static AutoDialogAnswerer autoAnswerer;
    if (PlatformMode::underTest() && qEnvironmentVariable("ZEMBO_ANSWER_DIALOGS") == QLatin1String("1"))
        DialogAnswerer::install(&autoAnswerer);

    // A write past the file-size limit then fails like one on a full disk,
    // which every writer handles, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    UnixSignalNotifier::instance()->installSignalHandler(SIGINT);
    UnixSignalNotifier::instance()->installSignalHandler(SIGTERM);
    // Connected before the first box can open: the signal is taken from the
    // event loop of whichever box is open.
    QObject::connect(UnixSignalNotifier::instance(), &UnixSignalNotifier::unixSignal, &app, &slot_unixSignal);

    if (!app.lock()) {
        const QString text = QStringLiteral("Only one instance of application can run!");
        qDebug() << text;
        QMessageBox box;
        box.setText(text);
        QTimer::singleShot(5000, &box, &QMessageBox::close);
        DialogAnswerer::exec(&box);
        return 0;
    }

    // Until the window is up a failed save is told later, not in a box that
    // would hold the start-up; and what the last run could not save at its
    // end is told now.
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Starting);
    const QString notSavedAtEnd = SaveFailureNotice::takeFromLastRun(theSettings.settingsDir.absolutePath());
    if (!notSavedAtEnd.isEmpty())
        theSettings.startupProblems.append(notSavedAtEnd);

    // Made only now: a second instance must not re-point the simulated
    // adapter's port name that the first one serves.
    if (PlatformMode::simulated())
        Diagnostics::startSimulatedAdapters(theMCUThread->transport());

    int code = 0;
    {
        MainUI window;
        g_window = &window;
        if (g_signalBeforeWindow) {
            // Not shown: it closes as soon as the event loop runs.
            const int signal = g_signalBeforeWindow;
            QTimer::singleShot(0, &window, [&window, signal] { window.slot_unixSignal(signal); });
        } else {
            window.show();
            qDebug() << "Main window shown";
        }
        code = app.exec();
        g_window = nullptr;
    }
    // The runs still open (for the analysis, the table, an export) are closed
    // now, while everything their close uses and logs to is there: as a
    // global the cache would close them only among the statics, after the
    // ones it needs may have gone.
    theOpenedRunsManager.closeAllRuns();
    return code;
}
