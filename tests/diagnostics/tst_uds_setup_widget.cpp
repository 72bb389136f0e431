/*
 * Drives the OBD settings page through its own widgets and checks where each change ends up: the
 * atomic option copy the OBD thread reads, the stored settings, the event log, the log files or
 * the recorded dialogs. One page, one running OBD thread and one answerer are shared by the test
 * slots. Qt Test runs the slots in the order of their declaration, so a slot that changes an
 * option has to leave the state the next one starts from. Most checks follow a widget change
 * directly, without an event loop turn, and so also demand that the page passes changes on
 * synchronously.
 */
#include "Channels.h"
#include "Diagnostics.h"
#include "MySettings.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "RecordingAnswerer.h"
#include "SerialCommLog.h"
#include "SimulatedObdSerialPort.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "UDSChannelsManager.h"
#include "UDSSetupWidget.h"
#include "UsbObdInterface.h"
#include "MultipleSortFilterProxyModel.h"
#include "lib/ThreadHandOver.h"
#include "lib/Units.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// The OBD page on a running OBD thread without a transport: defaults, row
// visibility, the event log, the option copy, the communication log switch,
// the trouble-code boxes and the channel list page.
class TestUdsSetupWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase() once before the test slots and cleanupTestCase() once after
    // them. firstStartDefaults() has to stay the first test: it expects untouched widgets and
    // counts the log entries written while the page was set up.
    void initTestCase();
    void cleanupTestCase();
    void firstStartDefaults();
    void rowVisibility();
    void eventLog();
    void portPickerOffersSimulatedAdapter();
    void optionsReachTheCopy();
    void storedOptionsReEmittedByInit();
    void communicationLogFiles();
    void enableBoxAndStatusButton();
    void troubleCodeBoxes();
    void channelListPage();

private:
    // The event log without time stamps and blank lines, so that tests can compare entries
    // whatever the clock says.
    QStringList eventLines() const;
    // The port the serial transport holds, asked in the OBD thread.
    static QString serialPortName();
    // Created in initTestCase() without a parent and deleted in cleanupTestCase().
    UDSSetupWidget* page = nullptr;
    // The page gets this pointer before init(), but the test owns the button and deletes it after
    // the page.
    QPushButton* statusButton = nullptr;
    // Answers message boxes, dialogs and menus: `shown` lists what was opened, `result` is the
    // reply given, and `respondMenu` picks a menu action. It outlives the test functions, so a
    // lambda that captures locals must be taken out of it before they go.
    RecordingAnswerer answerer;
};

void TestUdsSetupWidget::initTestCase()
{
    theUnits.init();
    theChannels.init();
    Diagnostics::registerHooks();
    // communicationLogFiles() counts files in this folder. mkpath() also succeeds when the folder
    // is already there.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.zembo/log"));
    theObdThread = new ObdThread;
    // serialPortName() makes a blocking call into this thread, which has to be running to answer
    // it.
    theObdThread->start();
    page = new UDSSetupWidget;
    statusButton = new QPushButton;
    // A push button is not checkable by default; click() would then leave isChecked() at false and
    // the button could not mirror the enable box.
    statusButton->setCheckable(true);
    page->statusBarButton = statusButton;
    page->init();
}

void TestUdsSetupWidget::cleanupTestCase()
{
    // The page goes first, while the button and the thread it works with still exist.
    delete page;
    delete statusButton;
    // quit() ends an event loop, requestInterruption() reaches code that polls for it, and wait()
    // returns once the thread has finished. The order matters, since destroying a QThread that
    // still runs aborts the program.
    theObdThread->quit();
    theObdThread->requestInterruption();
    theObdThread->wait();
    delete theObdThread;
    theObdThread = nullptr;
    // A failed check in channelListPage() returns before that slot's own clear(), so the channels
    // are also removed here.
    theUDSChannelModel.clear();
}

QStringList TestUdsSetupWidget::eventLines() const
{
    // The blank line after each entry yields empty strings, which are dropped. The time takes 12
    // characters and " - " another 3, so "12:34:56.789 - Socket state: open" becomes "Socket
    // state: open". This works for one-line entries; a continuation line would lose its first 15
    // characters too.
    QStringList lines;
    for (const QString& line : page->plainTextEdit_eventLog->toPlainText().split('\n')) {
        if (!line.isEmpty())
            lines.append(line.mid(15)); // after "hh:mm:ss.zzz - "
    }
    return lines;
}

QString TestUdsSetupWidget::serialPortName()
{
    // Read in the OBD thread, whose slots write it; the hand-over makes the
    // thread's write of the answer visible to the sanitizer too.
    QString name;
    UsbObdInterface* transport = theObdThread->serialTransport();
    // The lambda writes to a local by reference, which is valid just because the call does not
    // return before the lambda has run.
    ThreadHandOver::blockingCall(transport, [transport, &name] { name = transport->deviceName(); });
    return name;
}

void TestUdsSetupWidget::firstStartDefaults()
{
    // A picture of the page on request.
    if (!qEnvironmentVariableIsEmpty("ZEMBO_SHOT_DIR")) {
        // Showing a widget leaves layout and paint events in the queue, so they are processed
        // before the page is grabbed.
        page->resize(900, 900);
        page->show();
        QCoreApplication::processEvents();
        page->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR") + QStringLiteral("/obd_page.png"));
    }
    QCOMPARE(page->objectName(), QStringLiteral("tabWidget_settings_obd"));
    QCOMPARE(page->count(), 3);
    QCOMPARE(page->tabText(0), QStringLiteral("Settings"));
    QCOMPARE(page->tabText(1), QStringLiteral("Channels"));
    QCOMPARE(page->tabText(2), QStringLiteral("Communication"));
    QVERIFY(!page->checkBox_settings_obd_enable->isChecked());
    QCOMPARE(page->comboBox_settings_obdInterfaceType->currentText(), QStringLiteral("-"));
    QCOMPARE(page->comboBox_settings_obdBaudrate->currentText(), QStringLiteral("38400"));
    QCOMPARE(page->comboBox_settings_obdProtocol->currentText(), QStringLiteral("Automatic"));
    // Eleven entries mean indexes 0 to 10. The index itself is the value that reaches the option
    // copy, as optionsReachTheCopy() checks with 7, so inserting or moving an entry changes what a
    // stored number selects.
    QCOMPARE(page->comboBox_settings_obdProtocol->count(), 11);
    QCOMPARE(page->comboBox_settings_obdProtocol->itemText(10), QStringLiteral("SAE J1939 CAN (29 bit ID, 250* kbaud)"));
    QCOMPARE(page->spinBox_settings_obdQueryDelay->value(), 0);
    QCOMPARE(page->spinBox_settings_obdQueryDelay->maximum(), 200);
    const QList<QPair<QCheckBox*, bool>> boxes {
        {page->checkBox_settings_obd_autoCANHeaders, true},
        {page->checkBox_settings_obd_logCommunication, false},
        {page->checkBox_settings_obd_readAllChannels, false},
        {page->checkBox_settings_obd_readAllAvailableOnceAfterConnection, false},
        {page->checkBox_settings_obd_skipChannelsWithNoData, true},
        {page->checkBox_settings_obd_keepLastValueOnFailedRead, false},
        {page->checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection, true}};
    // The object name in the message tells which box of the table failed.
    for (const auto& [box, checked] : boxes)
        QVERIFY2(box->isChecked() == checked, qPrintable(box->objectName()));
    // The hints are no device names: the fields are empty, and so is the
    // port the serial transport would open.
    QCOMPARE(page->lineEdit_settings_obdSerialPort->placeholderText(),
             QStringLiteral("Right-click to list available ports"));
    QCOMPARE(page->lineEdit_settings_obdBluetoothName->placeholderText(),
             QStringLiteral("Right-click to list available devices"));
    QCOMPARE(page->lineEdit_settings_obdUsbSerialDevice->placeholderText(),
             QStringLiteral("Right-click to list available devices"));
    for (QLineEdit* field : {page->lineEdit_settings_obdSerialPort, page->lineEdit_settings_obdBluetoothName,
                             page->lineEdit_settings_obdUsbSerialDevice})
        QCOMPARE(field->text(), QString());
    QCOMPARE(serialPortName(), QString());
    QVERIFY(page->lineEdit_settings_obdSerialPort->isReadOnly());
    // The copy the OBD thread reads starts with the page.
    QCOMPARE(theObdOptions.enable.load(), false);
    QCOMPARE(theObdOptions.interfaceType.load(), ObdInterfaceType::none);
    QCOMPARE(theObdOptions.skipChannelsWithNoData.load(), true);
    QCOMPARE(theObdOptions.readTroubleCodesAfterConnection.load(), true);
    // The bindings re-announced the device fields and the interface, once each.
    const QStringList lines = eventLines();
    // filter() matches substrings, so the prefix finds an entry whatever value follows it. A size
    // of 2 would mean a field was announced twice during set-up, 0 that it was not announced at
    // all. The order of the four entries is left open.
    QCOMPARE(lines.filter("Serial port changed: ").size(), 1);
    QCOMPARE(lines.filter("Bluetooth name changed: ").size(), 1);
    QCOMPARE(lines.filter("UsbSerial device changed: ").size(), 1);
    QCOMPARE(lines.filter("Interface type changed: ").size(), 1);
}

void TestUdsSetupWidget::rowVisibility()
{
    QFormLayout* form = page->formLayout;
    // The same order as the four flags in `cases`: position r here belongs to position r there.
    QWidget* rows[] = {page->lineEdit_settings_obdSerialPort, page->lineEdit_settings_obdBluetoothName,
                       page->lineEdit_settings_obdUsbSerialDevice, page->comboBox_settings_obdBaudrate};
    // Per interface: the selector's index the settings have always stored
    // for it, and the rows serial port, Bluetooth, UsbSerial, baud rate.
    const struct {
        ObdInterfaceType type;
        int index;
        const char* label;
        // For usbSerial the flags {false, false, true, true} hide the serial port and Bluetooth
        // rows and show the device and baud rate rows.
        bool rows[4];
    } cases[] = {{ObdInterfaceType::serial, 1, "USB / Serial", {true, false, false, true}},
                 {ObdInterfaceType::bluetooth, 2, "Bluetooth", {false, true, false, false}},
                 {ObdInterfaceType::usbSerial, 3, "USB / UsbSerial", {false, false, true, true}},
                 {ObdInterfaceType::none, 0, "-", {false, false, false, false}}};
    // The order of the cases matters: the page stands at index 0, and a combo box emits no change
    // signal when set to the index it already has. The steps 1, 2, 3, 0 are all real changes, and
    // the last one leaves the interface as it was found.
    for (const auto& c : cases) {
        // Both directions are checked, serial to 1 and 1 to serial. Renumbering an interface would
        // make existing settings select a different one.
        QCOMPARE(storedNumber(c.type), c.index);
        QCOMPARE(obdInterfaceTypeFromStored(c.index), c.type);
        QCOMPARE(page->comboBox_settings_obdInterfaceType->itemText(c.index), QLatin1String(c.label));
        page->comboBox_settings_obdInterfaceType->setCurrentIndex(c.index);
        for (int r = 0; r < 4; ++r)
            QVERIFY2(form->isRowVisible(rows[r]) == c.rows[r], c.label);
        // The protocol row does not depend on the interface and stays visible even for "-".
        QVERIFY(form->isRowVisible(page->comboBox_settings_obdProtocol));
        QCOMPARE(theObdOptions.interfaceType.load(), c.type);
    }
}

void TestUdsSetupWidget::eventLog()
{
    // Drops the entries of the set-up and of rowVisibility(), since the whole log is compared
    // below.
    page->plainTextEdit_eventLog->clear();
    page->comboBox_settings_obdInterfaceType->setCurrentIndex(1);
    page->lineEdit_socketState->setText("open");
    // Setting a line edit to the text it already shows emits no textChanged, so this repeat must
    // not add an entry.
    page->lineEdit_socketState->setText("open");
    page->lineEdit_socketError->setText("gone");
    page->lineEdit_whatsGoingOn->setText("Checking connection with a vehicle");
    page->lineEdit_interfaceResponse->setText("OK");
    page->lineEdit_interfaceName->setText("ELM327 v1.5");
    page->lineEdit_obdProtocol->setText("AUTO, ISO 15765-4 (CAN 11/500)");
    // The error counter has no entry in the expected list: its changes are not logged.
    page->lineEdit_errorCounter->setText("3");
    page->comboBox_settings_obdInterfaceType->setCurrentIndex(0);
    // Ten widget calls give eight entries: the repeated socket state and the error counter add
    // none. The comparison covers the order as well.
    const QStringList expected {"Interface type changed: USB / Serial", "Socket state: open", "Socket error: gone",
                                "Checking connection with a vehicle", "Interface response: OK",
                                "Interface name: ELM327 v1.5", "OBD protocol: AUTO, ISO 15765-4 (CAN 11/500)",
                                "Interface type changed: -"};
    QCOMPARE(eventLines(), expected);
    // Entries are time-stamped paragraphs with a blank line after each.
    const QString text = page->plainTextEdit_eventLog->toPlainText();
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d - Interface type changed: USB / Serial\\n\\n")
                .match(text)
                .hasMatch());

    // The serial-port picker: a chosen port is one entry and is stored; the
    // same port again changes nothing.
    page->plainTextEdit_eventLog->clear();
    // The lambda adds an action of its own to the menu and returns it as the choice, so the result
    // does not depend on the ports of the machine. The menu owns the action.
    answerer.respondMenu = [](QMenu* menu) -> QAction* {
        auto* action = menu->addAction(QStringLiteral("ttyOBD0"));
        return action;
    };
    page->slot_serialPort_customContextMenuRequested(QPoint(1, 1));
    page->slot_serialPort_customContextMenuRequested(QPoint(1, 1));
    answerer.respondMenu = nullptr;
    QCOMPARE(eventLines(), QStringList {"Serial port changed: ttyOBD0"});
    QCOMPARE(theSettings.value("UserSetting/lineEdit_settings_obdSerialPort").toString(), QStringLiteral("ttyOBD0"));

    // A missing adapter reports every second for as long as the program runs.
    for (int i = 0; i < UDSSetupWidget::maxEventLogEntries + 50; ++i)
        page->lineEdit_whatsGoingOn->setText(QString::number(i));
    // The loop adds maxEventLogEntries + 50 different texts to the one entry from the picker. The
    // log keeps the newest maxEventLogEntries, so 51 are gone, the picker's entry and "0" to "49",
    // and the oldest left is "50".
    const QStringList lines = eventLines();
    QCOMPARE(lines.size(), UDSSetupWidget::maxEventLogEntries);
    QCOMPARE(lines.last(), QString::number(UDSSetupWidget::maxEventLogEntries + 49));
}

void TestUdsSetupWidget::portPickerOffersSimulatedAdapter()
{
    QStringList offered;
    answerer.respondMenu = [&offered](QMenu* menu) -> QAction* {
        offered.clear();
        for (QAction* action : menu->actions())
            offered.append(action->text());
        // The simulated adapter is expected at the end of the menu, so the last action is chosen;
        // null means nothing was chosen. On a machine with ports of its own the first call picks
        // the last of them, and the second call replaces that choice.
        return menu->actions().isEmpty() ? nullptr : menu->actions().last();
    };
    // Not on the simulated dyno: only what the system lists.
    page->slot_serialPort_customContextMenuRequested(QPoint(1, 1));
    const QStringList systemPorts = offered;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after `dir` and therefore destroyed before the temporary folder is removed.
    SimulatedObdSerialPort simulated(dir.filePath(QStringLiteral("simulatedObdAdapter")));
    QString error;
    QVERIFY2(simulated.start(&error), qPrintable(error));
    // The picker offers the adapter while it is registered here, so of the two menus only the
    // second can contain it.
    SimulatedObdSerialPort::setProgram(&simulated);
    page->slot_serialPort_customContextMenuRequested(QPoint(1, 1));
    // The lambda refers to the local `offered`, and the answerer lives longer than this function.
    answerer.respondMenu = nullptr;
    // The registration is a plain pointer to a local object and has to end before that object
    // does.
    SimulatedObdSerialPort::setProgram(nullptr);
    // The system's ports must come first and unchanged, then the simulated one: with "ttyS0" on
    // the machine the list is "ttyS0" followed by the simulated port's name.
    QCOMPARE(offered, systemPorts + QStringList {simulated.portName()});
    QVERIFY(!systemPorts.contains(simulated.portName()));
    // Chosen, it is the transport's port name and stored.
    QCOMPARE(page->lineEdit_settings_obdSerialPort->text(), simulated.portName());
    QCOMPARE(theSettings.value("UserSetting/lineEdit_settings_obdSerialPort").toString(), simulated.portName());
}

void TestUdsSetupWidget::optionsReachTheCopy()
{
    ObdOptions& o = theObdOptions;
    page->checkBox_settings_obd_enable->setChecked(true);
    // Read right after the change without processing events, so the page has to write the copy
    // within the signal itself.
    QCOMPARE(o.enable.load(), true);
    page->checkBox_settings_obd_enable->setChecked(false);
    QCOMPARE(o.enable.load(), false);
    page->comboBox_settings_obdProtocol->setCurrentIndex(7);
    QCOMPARE(o.protocol.load(), 7);
    page->spinBox_settings_obdQueryDelay->setValue(35);
    QCOMPARE(o.queryDelayMs.load(), 35);
    const QList<QPair<QCheckBox*, std::atomic<bool>*>> boxes {
        {page->checkBox_settings_obd_autoCANHeaders, &o.autoCANHeaders},
        {page->checkBox_settings_obd_readAllChannels, &o.readAllChannels},
        {page->checkBox_settings_obd_readAllAvailableOnceAfterConnection, &o.readAllAvailableOnceAfterConnection},
        {page->checkBox_settings_obd_skipChannelsWithNoData, &o.skipChannelsWithNoData},
        {page->checkBox_settings_obd_keepLastValueOnFailedRead, &o.keepLastValueOnFailedRead},
        {page->checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection, &o.readTroubleCodesAfterConnection}};
    // Each box is flipped from whatever state it has and then put back, so the loop needs no
    // knowledge of the defaults and leaves none of them changed.
    for (const auto& [box, flag] : boxes) {
        const bool before = box->isChecked();
        box->setChecked(!before);
        QVERIFY2(flag->load() == !before, qPrintable(box->objectName()));
        // The settings hold the Qt::CheckState number and not a boolean: a box that was off is now
        // checked and stored as 2, one that was on is stored as 0.
        QCOMPARE(theSettings.value("UserSetting/" + box->objectName()).toInt(), before ? 0 : 2);
        box->setChecked(before);
        QVERIFY2(flag->load() == before, qPrintable(box->objectName()));
    }
    // Back to "Automatic" and no delay for the slots that follow.
    page->comboBox_settings_obdProtocol->setCurrentIndex(0);
    page->spinBox_settings_obdQueryDelay->setValue(0);
}

void TestUdsSetupWidget::storedOptionsReEmittedByInit()
{
    // A second page on stored values: every option reaches the copy from the
    // bindings alone, the interface ones through init().
    theSettings.setValue("UserSetting/checkBox_settings_obd_enable", 2);
    // Stored in the form the bindings use: the selector's index for combo boxes, 3 being
    // UsbSerial, and 0 or 2 for check boxes.
    theSettings.setValue("UserSetting/comboBox_settings_obdInterfaceType", 3);
    theSettings.setValue("UserSetting/comboBox_settings_obdProtocol", 6);
    theSettings.setValue("UserSetting/spinBox_settings_obdQueryDelay", 12);
    theSettings.setValue("UserSetting/checkBox_settings_obd_autoCANHeaders", 0);
    theSettings.setValue("UserSetting/checkBox_settings_obd_keepLastValueOnFailedRead", 2);
    theSettings.setValue("UserSetting/lineEdit_settings_obdUsbSerialDevice", "A1B2 = ELM adapter");
    // Earlier versions stored the hint as the port.
    theSettings.setValue("UserSetting/lineEdit_settings_obdSerialPort", "Right-click to list available ports");
    // Both pages write to the same theObdOptions, so from here on the copy follows the second page
    // and no longer matches the first one's widgets.
    UDSSetupWidget second;
    // These four options have to arrive from the constructor alone, as init() has not been called
    // yet.
    QCOMPARE(theObdOptions.protocol.load(), 6);
    QCOMPARE(theObdOptions.queryDelayMs.load(), 12);
    QCOMPARE(theObdOptions.autoCANHeaders.load(), false);
    QCOMPARE(theObdOptions.keepLastValueOnFailedRead.load(), true);
    // Before init the interface options are the widgets' defaults.
    QCOMPARE(second.comboBox_settings_obdInterfaceType->currentIndex(), 0);
    // The stored interface index 3 takes effect here, not in the constructor: the selector still
    // stood at 0 one line earlier.
    second.init();
    QCOMPARE(theObdOptions.enable.load(), true);
    QCOMPARE(theObdOptions.interfaceType.load(), ObdInterfaceType::usbSerial);
    QCOMPARE(second.lineEdit_settings_obdUsbSerialDevice->text(), QStringLiteral("A1B2 = ELM adapter"));
    // The stored hint text must not pass for a port name: it is emptied in the field, in the
    // settings and in the transport.
    QCOMPARE(second.lineEdit_settings_obdSerialPort->text(), QString());
    QCOMPARE(theSettings.value("UserSetting/lineEdit_settings_obdSerialPort").toString(), QString());
    QCOMPARE(serialPortName(), QString());
    QVERIFY(second.formLayout->isRowVisible(second.lineEdit_settings_obdUsbSerialDevice));
    const QString log = second.plainTextEdit_eventLog->toPlainText();
    QVERIFY(log.contains("UsbSerial device changed: A1B2 = ELM adapter"));
    QVERIFY(log.contains("Interface type changed: USB / UsbSerial"));
    // The keys go before the first page's widgets are moved below, because those changes store
    // values of their own.
    for (const char* key : {"checkBox_settings_obd_enable", "comboBox_settings_obdInterfaceType",
                            "comboBox_settings_obdProtocol", "spinBox_settings_obdQueryDelay",
                            "checkBox_settings_obd_autoCANHeaders", "checkBox_settings_obd_keepLastValueOnFailedRead",
                            "lineEdit_settings_obdUsbSerialDevice", "lineEdit_settings_obdSerialPort"})
        theSettings.remove(QStringLiteral("UserSetting/") + key);
    // Back to the first page's state.
    for (QCheckBox* box : {page->checkBox_settings_obd_autoCANHeaders, page->checkBox_settings_obd_keepLastValueOnFailedRead}) {
        // Two toggles leave the box as it was but emit its change signal, which setting the
        // present state again would not do. For autoCANHeaders the copy holds false while this box
        // is checked; the second toggle writes true again.
        box->toggle();
        box->toggle();
    }
    // The same detour for the interface: the selector already stands at 0 while the copy says
    // UsbSerial, so it has to leave 0 and come back.
    page->comboBox_settings_obdInterfaceType->setCurrentIndex(1);
    page->comboBox_settings_obdInterfaceType->setCurrentIndex(0);
    // The copy still says enabled from the second page; checking and unchecking the box brings it
    // back to false.
    page->checkBox_settings_obd_enable->setChecked(true);
    page->checkBox_settings_obd_enable->setChecked(false);
}

void TestUdsSetupWidget::communicationLogFiles()
{
    QDir logDir(QDir::homePath() + QStringLiteral("/.zembo/log"));
    // Files may remain from earlier runs, so the checks below count what is added and not a total.
    const int before = logDir.entryList({"obd_*.txt"}, QDir::Files).size();
    page->checkBox_settings_obd_logCommunication->setChecked(true);
    QVERIFY(theObdOptions.logCommunication.load());
    // Emitted from the test's thread, with the checks following at once, so the log has to receive
    // the data without an event loop turn.
    emit theObdThread->signal_newDataToLog(SerialCommDir::Tx, "010C\r", 0);
    emit theObdThread->signal_newDataToLog(SerialCommDir::Rx, "410C1AF8\r\r>", 12);
    QCOMPARE(page->commLog->pendingTxLine().isEmpty(), true);
    // Called directly instead of waiting for the display to refresh by itself. One request and one
    // answer make two lines.
    page->commLog->slot_refreshDisplay();
    QCOMPARE(page->commLog->lines().size(), 2);
    page->checkBox_settings_obd_logCommunication->setChecked(false);
    QVERIFY(!theObdOptions.logCommunication.load());
    // With logging off, data from the thread must not even start a pending line.
    emit theObdThread->signal_newDataToLog(SerialCommDir::Tx, "010D\r", 0);
    QVERIFY(page->commLog->pendingTxLine().isEmpty());
    page->checkBox_settings_obd_logCommunication->setChecked(true);
    page->checkBox_settings_obd_logCommunication->setChecked(false);
    // Logging was switched on twice, and each time starts a file of its own. The second start
    // follows almost at once, so the names must differ even then; a shared name would give before
    // + 1.
    QCOMPARE(logDir.entryList({"obd_*.txt"}, QDir::Files).size(), before + 2);

    // The files go where the settings store keeps its configuration folder,
    // which is not below HOME when the program runs with HOME "/".
    QTemporaryDir elsewhere;
    // The log folder is made beforehand, as initTestCase() does for the one below the home folder.
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("log")));
    const QDir home = theSettings.settingsDir;
    theSettings.settingsDir = QDir(elsewhere.path());
    page->checkBox_settings_obd_logCommunication->setChecked(true);
    page->checkBox_settings_obd_logCommunication->setChecked(false);
    // Restored before the checks, because a failed QCOMPARE leaves the function and later slots
    // would go on with the temporary folder.
    theSettings.settingsDir = home;
    QCOMPARE(QDir(elsewhere.filePath(QStringLiteral("log"))).entryList({"obd_*.txt"}, QDir::Files).size(), 1);
    // The count in the usual folder is unchanged, so the third file was written to the other
    // folder and not to both.
    QCOMPARE(logDir.entryList({"obd_*.txt"}, QDir::Files).size(), before + 2);
}

void TestUdsSetupWidget::enableBoxAndStatusButton()
{
    QCOMPARE(statusButton->isChecked(), page->checkBox_settings_obd_enable->isChecked());
    page->checkBox_settings_obd_enable->setChecked(true);
    QVERIFY(statusButton->isChecked());
    // click() acts like the operator's mouse and emits clicked(), which setChecked() does not. The
    // button must switch the box, and through it the option copy, in both directions.
    statusButton->click();
    QVERIFY(!page->checkBox_settings_obd_enable->isChecked());
    QVERIFY(!theObdOptions.enable.load());
    statusButton->click();
    QVERIFY(page->checkBox_settings_obd_enable->isChecked());
    QVERIFY(theObdOptions.enable.load());
    page->checkBox_settings_obd_enable->setChecked(false);
    QVERIFY(!statusButton->isChecked());
}

void TestUdsSetupWidget::troubleCodeBoxes()
{
    // Emitted in the OBD thread: the texts are collected in this one.
    QStringList going;
    QObject receiver;
    // `receiver` lives in this thread, so the queued texts are appended here while events are
    // processed. Destroying it ends the connection, and as it is declared after `going`, the
    // lambda cannot outlive the list.
    connect(theObdThread, &ObdThread::signal_whatsGoingOn, &receiver,
            [&going](const QString& text) { going.append(text); }, Qt::QueuedConnection);
    answerer.shown.clear();
    answerer.result = QMessageBox::No;
    page->pushButton_clearErrorCodes->click();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(answerer.shown.at(0).text, QStringLiteral("Are you sure you want to clear diagnostic trouble codes?"));
    answerer.result = QMessageBox::Yes;
    page->pushButton_clearErrorCodes->click();
    QTRY_COMPARE(going.size(), 1);
    QCOMPARE(going.at(0), QStringLiteral("Diagnostic trouble codes clear requested"));
    // QTRY_COMPARE returns as soon as one text has arrived; the wait gives a second one time to
    // show up.
    QTest::qWait(50);
    QCOMPARE(going.size(), 1); // the refused clear never arrived

    answerer.shown.clear();
    // With true as second argument even an empty list is reported to the operator. The calls with
    // false further down stay silent for an empty list.
    emit theObdThread->signal_errorCodesList({}, true);
    emit theObdThread->signal_errorCodesCleared();
    answerer.result = QDialog::Accepted;
    emit theObdThread->signal_errorCodesList({"P0301", "U0100"}, true);
    QCOMPARE(answerer.shown.size(), 3);
    QCOMPARE(answerer.shown.at(0).text, QStringLiteral("No Diagnostic Trouble Codes present"));
    QCOMPARE(answerer.shown.at(1).text, QStringLiteral("Diagnostic Trouble Codes cleared"));
    QCOMPARE(answerer.shown.at(2).className, QStringLiteral("DTCDialog"));
    QCOMPARE(answerer.shown.at(2).title, QStringLiteral("Diagnostic Trouble Codes"));

    // Codes found by the read after a (re)connection, say during a run: the
    // report opens without a modal run of its own, so STOP stays in reach
    // and this thread goes on. Asked by name, so the check runs on a page
    // that knows only one kind of list too, and fails there.
    answerer.shown.clear();
    // invokeMethod() returns false when the page has no slot with this signature, which fails the
    // check. The page lives in this thread, so the slot runs before the call returns.
    QVERIFY(QMetaObject::invokeMethod(page, "slot_errorCodesList", Q_ARG(QList<QString>, {}), Q_ARG(bool, false)));
    QVERIFY(QMetaObject::invokeMethod(page, "slot_errorCodesList", Q_ARG(QList<QString>, {"P0133"}),
                                      Q_ARG(bool, false)));
    // Neither call reached the answerer: the empty list shows nothing, and the report for P0133
    // did not run as a modal dialog.
    QVERIFY(answerer.shown.isEmpty());
    QWidget* report = nullptr;
    // The report is a window of its own, so it is searched among the top-level widgets. inherits()
    // compares class names and needs no header of the dialog; isVisible() skips reports that are
    // closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("DTCDialog") && widget->isVisible())
            report = widget;
    }
    QVERIFY(report);
    QCOMPARE(report->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(report->findChild<QPlainTextEdit*>()->toPlainText().startsWith("P0133 - Powertrain"));
    // A later read replaces the open report.
    QPointer<QWidget> first = report;
    QVERIFY(QMetaObject::invokeMethod(page, "slot_errorCodesList", Q_ARG(QList<QString>, {"U0100"}),
                                      Q_ARG(bool, false)));
    // A QPointer turns null when its object is destroyed, so the old report has to be deleted and
    // not merely hidden. The retry lets events run, as the deletion may be deferred.
    QTRY_VERIFY(!first);
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        open += widget->inherits("DTCDialog") && widget->isVisible() ? 1 : 0;
    QCOMPARE(open, 1);
    QVERIFY(answerer.shown.isEmpty());
    // Closed here so that the search further down cannot find a report of this part. The list of
    // windows is a copy, which closing one of them does not disturb.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("DTCDialog"))
            widget->close();
    }

    // During a run every main tab but RUN is disabled, this page with it:
    // the report still takes the operator's keys and clicks.
    QTabWidget mainTabs;
    mainTabs.addTab(new QWidget, QStringLiteral("RUN"));
    // The tab widget takes ownership of the page. init() is not called on it, as the slot is
    // invoked directly.
    auto* settingsPage = new UDSSetupWidget;
    mainTabs.addTab(settingsPage, QStringLiteral("SETTINGS"));
    // Found just before the run starts, and still open when it does.
    QVERIFY(QMetaObject::invokeMethod(settingsPage, "slot_errorCodesList", Q_ARG(QList<QString>, {"P0300"}),
                                      Q_ARG(bool, false)));
    // Disabling a tab disables its page, and a disabled widget takes its children with it. The
    // report was opened by that page and must nevertheless stay enabled.
    mainTabs.setTabEnabled(1, false);
    QVERIFY(!settingsPage->isEnabled());
    report = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("DTCDialog") && widget->isVisible())
            report = widget;
    }
    QVERIFY(report);
    QVERIFY(report->isEnabled());
    QVERIFY(report->findChild<QPushButton*>()->isEnabled());
    report->close();
}

void TestUdsSetupWidget::channelListPage()
{
    UDSChannelsManager* list = page->channelsManager;
    QTableView* table = list->tableView;
    QVERIFY(table->isColumnHidden(UDSChannelModel::ColumnAvailability));
    QCOMPARE(list->comboBox_availabilityFilter->objectName(), QStringLiteral("OBDChannelAvailabilityFilter"));
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false just
    // because its tab is not the current one.
    QVERIFY(!list->pushButton_emptyListWarning->isHidden());

    // Adds a channel that differs from the others in name and priority group alone. The returned
    // pointer may be used until the model is cleared at the end.
    auto add = [](const QString& name, int group) {
        auto* channel = new UDSChannel;
        channel->setChildName(name);
        channel->udsSetup.command = "010C";
        channel->udsSetup.equation = QStringLiteral("A");
        channel->udsSetup.priorityGroup = PriorityGroup(group);
        channel->updateAndCheckEquation(false);
        theUDSChannelModel.addChannels({channel});
        return channel;
    };
    UDSChannel* rpm = add("Engine rpm", 1);
    // The first channel is enough to take the warning away.
    QVERIFY(list->pushButton_emptyListWarning->isHidden());
    add("Oil temp", 0);
    add("RPM oil pump", 2);
    // Reads the names through the table's own model, so the result is what the operator sees,
    // after filtering and in the displayed order.
    auto names = [table, list] {
        // The proxy filters again 1 ms after the last change.
        list->proxyModel->slot_invalidateFilterUpdateAllFiltersEmptyFlag();
        QStringList out;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            out.append(table->model()->index(r, UDSChannelModel::ColumnName).data().toString());
        return out;
    };
    // Each word has to occur, in whatever order and case: "RPM oil pump" has both, "Engine rpm"
    // lacks "oil" and "Oil temp" lacks "rpm".
    list->lineEdit_filter->setText("oil rpm");
    QCOMPARE(names(), QStringList {"RPM oil pump"});
    list->lineEdit_filter->clear();
    // "Available": status 0 only, never-read channels too are hidden.
    rpm->slot_setStatus(Ok);
    list->comboBox_availabilityFilter->setCurrentIndex(1);
    QCOMPARE(names(), QStringList {"Engine rpm"});
    // "Selected" drops the status filter and hides group "0/1".
    list->comboBox_availabilityFilter->setCurrentIndex(2);
    // "RPM oil pump" was never read but is in group 2, so it returns; "Oil temp" in group 0 stays
    // out. The extra parentheses keep the macro from taking the comma between the names for an
    // argument separator.
    QCOMPARE(names(), (QStringList {"Engine rpm", "RPM oil pump"}));
    QCOMPARE(theSettings.value("UserSetting/OBDChannelAvailabilityFilter").toInt(), 2);
    // Index 0 filters nothing, so all three channels are back.
    list->comboBox_availabilityFilter->setCurrentIndex(0);
    QCOMPARE(names().size(), 3);

    answerer.shown.clear();
    // The page puts "UDS " in front of the model's text and shows it in one message box.
    emit theUDSChannelModel.signal_emitError("file unreadable");
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.at(0).text, QStringLiteral("UDS file unreadable"));

    theUDSChannelModel.clear();
    // The warning has to follow the model in both directions and return once the list is empty
    // again.
    QVERIFY(!list->pushButton_emptyListWarning->isHidden());
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestUdsSetupWidget)
#include "tst_uds_setup_widget.moc"
