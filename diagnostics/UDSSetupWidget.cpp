/*
 * Builds the OBD page with its settings, channel and communication tabs, and links its controls to
 * the OBD thread. The constructor creates the widgets and has the option controls mirrored into
 * theObdOptions, the copy that the thread reads. init() later connects the controls to
 * theObdThread and its transports and restores the stored device, interface and baudrate settings
 * last, so that the restored values travel through those connections. Status comes back as signals
 * that fill read-only fields, and changes of those fields feed the event log. Trouble codes are
 * requested, cleared and reported through dialogs here.
 */
#include "UDSSetupWidget.h"

#include "BluetoothDeviceList.h"
#include "BluetoothObdInterface.h"
#include "DTCDialog.h"
#include "LayoutLine.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "SerialCommLog.h"
#include "SimulatedObdSerialPort.h"
#include "UDSChannelsManager.h"
#include "UsbObdInterface.h"
#include "UsbSerialObdInterface.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>

namespace {

// Besides being placeholders, these two texts are compared in init() with stored settings to find
// old entries that hold a hint instead of a device. Rewording them would let such entries through
// as device names.
const QString kDeviceHint = QStringLiteral("Right-click to list available devices");
const QString kPortHint = QStringLiteral("Right-click to list available ports");

// The position of a label matters more than its wording: the combo box index is what
// obdInterfaceTypeFromStored() turns into an interface type. The built-in list is used when the
// settings offer no labels, and its order has to agree with that conversion.
QStringList interfaceTypeLabels()
{
    if (const QStringList* labels = theSettings.labels(SettingsLabelList::interfaceType))
        return *labels;
    return {QStringLiteral("-"), QStringLiteral("USB / Serial"), QStringLiteral("Bluetooth"),
            QStringLiteral("USB / UsbSerial")};
}

} // namespace

UDSSetupWidget* UDSSetupWidget::current = nullptr;

UDSSetupWidget::~UDSSetupWidget()
{
    // If a second page was created while this one was alive, current already points to the newer
    // page and has to stay. Clearing it without the test would lose the page still in use.
    if (current == this)
        current = nullptr;
}

UDSSetupWidget::UDSSetupWidget(QWidget* parent)
    : QTabWidget(parent)
{
    current = this;
    bluetoothDevices = new BluetoothDeviceList(this);
    auto* settingsPage = new QWidget(this);
    commLog = new SerialCommLog(this);
    addTab(settingsPage, tr("Settings"));
    channelsManager = new UDSChannelsManager(this);
    addTab(channelsManager, tr("Channels"));
    addTab(commLog, tr("Communication"));
    // Set before the binding that follows: stored values are found by object name, as the key
    // built in init() shows for the device fields. Renaming such an object would separate it from
    // its stored value.
    setObjectName(QStringLiteral("tabWidget_settings_obd"));
    theSettings.connectTabWidget(this);

    // Has to exist before the first addDeviceField() or addCheckBox() call. Those helpers add
    // their rows to it and take the parent of their new widgets from it.
    formLayout = new QFormLayout(settingsPage);
    formLayout->setLabelAlignment(Qt::AlignRight);

    checkBox_settings_obd_enable = new QCheckBox(settingsPage);
    checkBox_settings_obd_enable->setObjectName(QStringLiteral("checkBox_settings_obd_enable"));
    formLayout->addRow(tr("Enable OBD system"), checkBox_settings_obd_enable);

    comboBox_settings_obdInterfaceType = new QComboBox(settingsPage);
    comboBox_settings_obdInterfaceType->setObjectName(QStringLiteral("comboBox_settings_obdInterfaceType"));
    comboBox_settings_obdInterfaceType->addItems(interfaceTypeLabels());
    Tools::blockMouseWheelAdjustment(comboBox_settings_obdInterfaceType);
    formLayout->addRow(tr("OBD interface type"), comboBox_settings_obdInterfaceType);

    lineEdit_settings_obdSerialPort =
        addDeviceField(tr("USB / Serial interface port"), QStringLiteral("lineEdit_settings_obdSerialPort"));
    // Replaces the general device hint that addDeviceField() has just set, as this field takes a
    // port name.
    lineEdit_settings_obdSerialPort->setPlaceholderText(kPortHint);
    lineEdit_settings_obdBluetoothName = addDeviceField(tr("Bluetooth interface (pair before use)"),
                                                        QStringLiteral("lineEdit_settings_obdBluetoothName"));
    lineEdit_settings_obdUsbSerialDevice =
        addDeviceField(tr("UsbSerial interface"), QStringLiteral("lineEdit_settings_obdUsbSerialDevice"));
    connect(lineEdit_settings_obdSerialPort, &QWidget::customContextMenuRequested, this,
            &UDSSetupWidget::slot_serialPort_customContextMenuRequested);
    connect(lineEdit_settings_obdBluetoothName, &QWidget::customContextMenuRequested, this,
            &UDSSetupWidget::slot_bluetoothName_customContextMenuRequested);
    connect(lineEdit_settings_obdUsbSerialDevice, &QWidget::customContextMenuRequested, this,
            &UDSSetupWidget::slot_usbSerial_customContextMenuRequested);

    comboBox_settings_obdBaudrate = new QComboBox(settingsPage);
    comboBox_settings_obdBaudrate->setObjectName(QStringLiteral("comboBox_settings_obdBaudrate"));
    comboBox_settings_obdBaudrate->addItems({QStringLiteral("19200"), QStringLiteral("38400"),
                                             QStringLiteral("57600"), QStringLiteral("115200"),
                                             QStringLiteral("256000"), QStringLiteral("500000"),
                                             QStringLiteral("1000000"), QStringLiteral("2000000")});
    // Counting from 0, index 1 is "38400", the default that the tool tip names. It holds until
    // init() restores a stored choice. An entry inserted before it would shift this default.
    comboBox_settings_obdBaudrate->setCurrentIndex(1);
    comboBox_settings_obdBaudrate->setToolTip(QStringLiteral("Default: 38400\nOBD Link EX: 115200"));
    Tools::blockMouseWheelAdjustment(comboBox_settings_obdBaudrate);
    formLayout->addRow(tr("Baudrate"), comboBox_settings_obdBaudrate);

    comboBox_settings_obdProtocol = new QComboBox(settingsPage);
    comboBox_settings_obdProtocol->setObjectName(QStringLiteral("comboBox_settings_obdProtocol"));
    // The index itself becomes theObdOptions.protocol: "Automatic" is 0 and "ISO 15765-4 CAN (11
    // bit ID, 500 kbaud)" is 6. Entries must therefore keep their places, and a new one can go
    // only at the end without renumbering others.
    comboBox_settings_obdProtocol->addItems({QStringLiteral("Automatic"),
                                             QStringLiteral("SAE J1850 PWM (41.6 kbaud)"),
                                             QStringLiteral("SAE J1850 VPW (10.4 kbaud)"),
                                             QStringLiteral("ISO 9141-2 (5 baud init)"),
                                             QStringLiteral("ISO 14230-4 KWP (5 baud init)"),
                                             QStringLiteral("ISO 14230-4 KWP (fast init)"),
                                             QStringLiteral("ISO 15765-4 CAN (11 bit ID, 500 kbaud)"),
                                             QStringLiteral("ISO 15765-4 CAN (29 bit ID, 500 kbaud)"),
                                             QStringLiteral("ISO 15765-4 CAN (11 bit ID, 250 kbaud)"),
                                             QStringLiteral("ISO 15765-4 CAN (29 bit ID, 250 kbaud)"),
                                             QStringLiteral("SAE J1939 CAN (29 bit ID, 250* kbaud)")});
    comboBox_settings_obdProtocol->setToolTip(tr("On some vehicles, automatic detection doesn't work and you may "
                                                 "need to set the protocol manually."));
    Tools::blockMouseWheelAdjustment(comboBox_settings_obdProtocol);
    formLayout->addRow(tr("Protocol"), comboBox_settings_obdProtocol);

    spinBox_settings_obdQueryDelay = new QSpinBox(settingsPage);
    spinBox_settings_obdQueryDelay->setObjectName(QStringLiteral("spinBox_settings_obdQueryDelay"));
    spinBox_settings_obdQueryDelay->setRange(0, 200);
    spinBox_settings_obdQueryDelay->setValue(0);
    spinBox_settings_obdQueryDelay->setToolTip(
        tr("Some vehicles can't handle unlimited speed and need delay between each query"));
    Tools::blockMouseWheelAdjustment(spinBox_settings_obdQueryDelay);
    formLayout->addRow(tr("Query delay [ms]"), spinBox_settings_obdQueryDelay);

    // The boolean passed to addCheckBox() is the state used while no stored value has been
    // restored. Here and below, the object name passed along identifies the option in the
    // settings.
    checkBox_settings_obd_autoCANHeaders = addCheckBox(
        tr("Automatic CAN headers (AT SH)"), QStringLiteral("checkBox_settings_obd_autoCANHeaders"), true,
        tr("Automatically set headers to address query only to the ECU that declared PID availability"));
    checkBox_settings_obd_logCommunication = addCheckBox(
        tr("Log communication"), QStringLiteral("checkBox_settings_obd_logCommunication"), false,
        tr("Log raw communication for preview in 'Communication' tab.\nThis option should be disabled during "
           "normal operation."));
    checkBox_settings_obd_readAllChannels =
        addCheckBox(tr("Force read on all channels"), QStringLiteral("checkBox_settings_obd_readAllChannels"), false,
                    tr("Ignore channel priorities and availability, and just force read on all channels"));
    checkBox_settings_obd_readAllAvailableOnceAfterConnection =
        addCheckBox(tr("Read all available channels once after connection"),
                    QStringLiteral("checkBox_settings_obd_readAllAvailableOnceAfterConnection"), false,
                    tr("Go through all available channels once after connection to load initial values"));
    checkBox_settings_obd_skipChannelsWithNoData =
        addCheckBox(tr("Skip reading channels with no data"),
                    QStringLiteral("checkBox_settings_obd_skipChannelsWithNoData"), true,
                    tr("If channel responds with NO DATA response, don't try to read it again until next vehicle "
                       "connection"));
    checkBox_settings_obd_keepLastValueOnFailedRead =
        addCheckBox(tr("Keep last channel value on failed read"),
                    QStringLiteral("checkBox_settings_obd_keepLastValueOnFailedRead"), false,
                    tr("If the read failed, keep old value instead of replacing it with NAN."));
    checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection =
        addCheckBox(tr("Read Diagnostic Trouble Codes after connection"),
                    QStringLiteral("checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection"), true,
                    QString());

    // The copy the OBD thread reads follows every change from here on,
    // including the values the bindings restore.
    followOptions();
    // These options are restored before init() connects the protocol box to the OBD thread, so a
    // restored protocol lands in theObdOptions without triggering slot_interfaceTypeChanged(). The
    // enable box, the interface type, the baudrate and the device fields wait for init(), because
    // their restored values have to reach the thread or a transport.
    theSettings.connectComboBox(comboBox_settings_obdProtocol);
    theSettings.connectSpinBox(spinBox_settings_obdQueryDelay);
    for (QCheckBox* box : {checkBox_settings_obd_autoCANHeaders, checkBox_settings_obd_logCommunication,
                           checkBox_settings_obd_readAllChannels,
                           checkBox_settings_obd_readAllAvailableOnceAfterConnection,
                           checkBox_settings_obd_skipChannelsWithNoData,
                           checkBox_settings_obd_keepLastValueOnFailedRead,
                           checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection})
        theSettings.connectCheckBox(box);

    pushButton_readErrorCodes = new QPushButton(tr("Read Diagnostic Trouble Codes"), settingsPage);
    pushButton_clearErrorCodes = new QPushButton(tr("Clear Diagnostic Trouble Codes"), settingsPage);
    formLayout->addRow(pushButton_readErrorCodes);
    formLayout->addRow(pushButton_clearErrorCodes);
    formLayout->addRow(new LayoutLine(settingsPage));

    lineEdit_socketState = addStatusField(tr("Socket state"));
    lineEdit_socketError = addStatusField(tr("Socket error"));
    lineEdit_whatsGoingOn = addStatusField(tr("What's going on"));
    lineEdit_interfaceResponse = addStatusField(tr("Interface response"));
    lineEdit_interfaceName = addStatusField(tr("Interface name"));
    lineEdit_obdProtocol = addStatusField(tr("OBD protocol"));
    lineEdit_errorCounter = addStatusField(tr("Error counter"));

    formLayout->addRow(new LayoutLine(settingsPage));
    formLayout->addRow(new QLabel(tr("Event log"), settingsPage));
    plainTextEdit_eventLog = new QPlainTextEdit(settingsPage);
    plainTextEdit_eventLog->setReadOnly(true);
    // Each entry is a paragraph and the blank line after it.
    plainTextEdit_eventLog->setMaximumBlockCount(2 * maxEventLogEntries);
    // The log is the row meant to take up the spare height of the page; the rows above it keep
    // their natural size.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setVerticalStretch(1);
    plainTextEdit_eventLog->setSizePolicy(policy);
    formLayout->addRow(plainTextEdit_eventLog);

    // The device fields and the interface type are restored in init(), after these connections, so
    // restored values that differ from the initial ones appear in the event log too. The error
    // counter is left out of the list below, so its changes are shown in its field but make no log
    // entries.
    connect(comboBox_settings_obdInterfaceType, &QComboBox::currentTextChanged, this, &UDSSetupWidget::slot_newEvent);
    for (QLineEdit* field : {lineEdit_settings_obdSerialPort, lineEdit_settings_obdBluetoothName,
                             lineEdit_settings_obdUsbSerialDevice, lineEdit_socketState, lineEdit_socketError,
                             lineEdit_whatsGoingOn, lineEdit_interfaceResponse, lineEdit_interfaceName,
                             lineEdit_obdProtocol})
        connect(field, &QLineEdit::textChanged, this, &UDSSetupWidget::slot_newEvent);

    // Called by hand because init() connects this slot later, and a stored index equal to the
    // present one would emit no signal. Without it, the rows of all interface types would be
    // visible together.
    slot_interfaceType_currentIndexChanged(comboBox_settings_obdInterfaceType->currentIndex());
}

// Adds a labelled option row to the settings form. The state is set here, before followOptions()
// and the settings bindings exist, so it acts as a silent default. An empty tool tip text leaves
// the box without one.
QCheckBox* UDSSetupWidget::addCheckBox(const QString& label, const QString& name, bool checked,
                                       const QString& toolTip)
{
    auto* box = new QCheckBox(formLayout->parentWidget());
    box->setObjectName(name);
    box->setChecked(checked);
    if (!toolTip.isEmpty())
        box->setToolTip(toolTip);
    formLayout->addRow(label, box);
    return box;
}

QLineEdit* UDSSetupWidget::addDeviceField(const QString& label, const QString& name)
{
    // The hint is no device: as the field's text it would reach the
    // transport, which would try to open a port of that name.
    auto* field = new QLineEdit(formLayout->parentWidget());
    field->setPlaceholderText(kDeviceHint);
    field->setObjectName(name);
    // Read-only stops typing but not setText(), so the field changes through the device menu and
    // the settings binding. That keeps half-typed names from being sent to the transport with each
    // keystroke.
    field->setReadOnly(true);
    field->setToolTip(tr("Right click to list available devices"));
    // Replaces the line edit's own copy and paste menu by the customContextMenuRequested signal,
    // which the constructor connects to the matching device list.
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    formLayout->addRow(label, field);
    return field;
}

// Adds a row for text reported by the OBD thread. It gets no object name and no settings binding,
// so its content starts empty with each page and is not stored.
QLineEdit* UDSSetupWidget::addStatusField(const QString& label)
{
    auto* field = new QLineEdit(formLayout->parentWidget());
    field->setReadOnly(true);
    formLayout->addRow(label, field);
    return field;
}

// Copies the present state of each option first and then connects its changes. Both halves are
// needed: a control whose stored value equals its default emits nothing when restored, for example
// a query delay of 0 restored over 0. To be called once, as each further call would add another
// set of connections.
void UDSSetupWidget::followOptions()
{
    ObdOptions& o = theObdOptions;
    // Qt reports 0 for unchecked, 1 for partially checked and 2 for checked; the last two both
    // count as on.
    auto on = [](int state) { return state != Qt::Unchecked; };
    o.enable = checkBox_settings_obd_enable->isChecked();
    o.interfaceType = obdInterfaceTypeFromStored(comboBox_settings_obdInterfaceType->currentIndex());
    o.protocol = comboBox_settings_obdProtocol->currentIndex();
    o.queryDelayMs = spinBox_settings_obdQueryDelay->value();
    o.autoCANHeaders = checkBox_settings_obd_autoCANHeaders->isChecked();
    o.logCommunication = checkBox_settings_obd_logCommunication->isChecked();
    o.readAllChannels = checkBox_settings_obd_readAllChannels->isChecked();
    o.readAllAvailableOnceAfterConnection = checkBox_settings_obd_readAllAvailableOnceAfterConnection->isChecked();
    o.skipChannelsWithNoData = checkBox_settings_obd_skipChannelsWithNoData->isChecked();
    o.keepLastValueOnFailedRead = checkBox_settings_obd_keepLastValueOnFailedRead->isChecked();
    o.readTroubleCodesAfterConnection = checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection->isChecked();

    // Connected before any other receiver, so the copy is current when the
    // OBD thread is told of the change.
    connect(checkBox_settings_obd_enable, &QCheckBox::stateChanged, this, [on](int s) { theObdOptions.enable = on(s); });
    connect(comboBox_settings_obdInterfaceType, &QComboBox::currentIndexChanged, this,
            [](int i) { theObdOptions.interfaceType = obdInterfaceTypeFromStored(i); });
    connect(comboBox_settings_obdProtocol, &QComboBox::currentIndexChanged, this,
            [](int i) { theObdOptions.protocol = i; });
    connect(spinBox_settings_obdQueryDelay, &QSpinBox::valueChanged, this,
            [](int v) { theObdOptions.queryDelayMs = v; });
    // Pairs each plain on/off option with its flag in theObdOptions. A new option needs an entry
    // here as well as in the initial copy above, or the thread would keep the value from startup.
    // The pointers stay valid because theObdOptions outlives the loop as a global.
    const std::pair<QCheckBox*, std::atomic<bool>*> boxes[] = {
        {checkBox_settings_obd_autoCANHeaders, &o.autoCANHeaders},
        {checkBox_settings_obd_logCommunication, &o.logCommunication},
        {checkBox_settings_obd_readAllChannels, &o.readAllChannels},
        {checkBox_settings_obd_readAllAvailableOnceAfterConnection, &o.readAllAvailableOnceAfterConnection},
        {checkBox_settings_obd_skipChannelsWithNoData, &o.skipChannelsWithNoData},
        {checkBox_settings_obd_keepLastValueOnFailedRead, &o.keepLastValueOnFailedRead},
        {checkBox_settings_obd_readDiagnosticTroubleCodesAfterConnection, &o.readTroubleCodesAfterConnection}};
    for (const auto& [box, flag] : boxes) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain
        // pointer. It is captured by value, so each connection keeps its own flag after the loop
        // has moved on.
        std::atomic<bool>* target = flag;
        connect(box, &QCheckBox::stateChanged, this, [target, on](int s) { target->store(on(s)); });
    }
}

// Second stage of the setup, run once theObdThread and its transports exist. A repeated call
// returns at once, since it would double every connection. For the same reason a thread created
// after the first call stays unconnected. With no thread, the page still shows and stores its
// settings.
void UDSSetupWidget::init()
{
    if (initialised)
        return;
    initialised = true;
    ObdThread* obd = theObdThread;

    connect(comboBox_settings_obdInterfaceType, &QComboBox::currentIndexChanged, this,
            &UDSSetupWidget::slot_interfaceType_currentIndexChanged);
    if (obd) {
        connect(checkBox_settings_obd_enable, &QCheckBox::stateChanged, obd, &ObdThread::slot_interfaceTypeChanged);
        connect(comboBox_settings_obdInterfaceType, &QComboBox::currentIndexChanged, obd,
                &ObdThread::slot_interfaceTypeChanged);
        connect(comboBox_settings_obdProtocol, &QComboBox::currentIndexChanged, obd,
                &ObdThread::slot_interfaceTypeChanged);
        // Each transport is connected if it is there. qobject_cast gives null both for a missing
        // interface and for one of another class, and the field then merely has no receiver.
        if (UsbObdInterface* serial = obd->serialTransport())
            connect(lineEdit_settings_obdSerialPort, &QLineEdit::textChanged, serial,
                    &UsbObdInterface::slot_setPortName);
        if (auto* bluetooth = qobject_cast<BluetoothObdInterface*>(obd->interfaceForType(ObdInterfaceType::bluetooth)))
            connect(lineEdit_settings_obdBluetoothName, &QLineEdit::textChanged, bluetooth,
                    &BluetoothObdInterface::slot_setBluetoothDeviceName);
        if (auto* usbSerial = qobject_cast<UsbSerialObdInterface*>(obd->interfaceForType(ObdInterfaceType::usbSerial)))
            connect(lineEdit_settings_obdUsbSerialDevice, &QLineEdit::textChanged, usbSerial,
                    &UsbSerialObdInterface::slot_setDevice);
        // The slot receives the entry's text, such as "115200", and not its index, so each entry
        // has to stay a bare number.
        connect(comboBox_settings_obdBaudrate, &QComboBox::currentTextChanged, obd,
                &ObdThread::slot_baudrateChanged);
        // Two signals share this field, so it shows whichever message came last. Since textChanged
        // is emitted for a different text only, the same message repeated in a row gives a single
        // entry in the event log.
        connect(obd, &ObdThread::signal_whatsGoingOn, lineEdit_whatsGoingOn, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_transportWhatsGoingOn, lineEdit_whatsGoingOn, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_socketStateTxt, lineEdit_socketState, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_socketErrorTxt, lineEdit_socketError, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_elmResponse, lineEdit_interfaceResponse, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_elmName, lineEdit_interfaceName, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_obdProtocol, lineEdit_obdProtocol, &QLineEdit::setText);
        connect(obd, &ObdThread::signal_errorCounter, lineEdit_errorCounter, &QLineEdit::setText);
    }
    connect(checkBox_settings_obd_logCommunication, &QCheckBox::stateChanged, this,
            &UDSSetupWidget::slot_logCommunicationCheckboxChanged);
    // The constructor has already restored this box, so a stored "on" caused no signal that this
    // connection could see. The direct call starts the logging in that case; with the box off it
    // does nothing.
    slot_logCommunicationCheckboxChanged(checkBox_settings_obd_logCommunication->checkState());
    if (obd) {
        connect(pushButton_readErrorCodes, &QPushButton::clicked, obd, &ObdThread::slot_readErrorCodesRequested);
        connect(obd, &ObdThread::signal_errorCodesCleared, this, &UDSSetupWidget::slot_errorCodesCleared);
        connect(obd, &ObdThread::signal_errorCodesList, this, &UDSSetupWidget::slot_errorCodesList);
    }
    connect(pushButton_clearErrorCodes, &QPushButton::clicked, this, &UDSSetupWidget::slot_confirmClearErrorCodes);

    // Earlier versions kept the hint as the field's text and stored it; it
    // names no device.
    for (QLineEdit* field : {lineEdit_settings_obdSerialPort, lineEdit_settings_obdBluetoothName,
                             lineEdit_settings_obdUsbSerialDevice}) {
        // This must be the key that connectLineEdit() uses for the field. The hint is removed from
        // the settings before the binding, because the binding would load it into the field and
        // textChanged would hand it to the transport as a name.
        const QString key = QStringLiteral("UserSetting/") + field->objectName();
        const QString stored = theSettings.value(key).toString();
        if (stored == kDeviceHint || stored == kPortHint)
            theSettings.setValue(key, QString());
        theSettings.connectLineEdit(field);
    }
    // Restored after the device fields, so the port or device name has already been sent to its
    // transport when these two controls make the thread look at the interface again.
    theSettings.connectCheckBox(checkBox_settings_obd_enable);
    theSettings.connectComboBox(comboBox_settings_obdInterfaceType);
    theSettings.connectComboBox(comboBox_settings_obdBaudrate);

    // Optional, and it has to be set before init() is called, as a later button would not be
    // linked to the enable box.
    if (statusBarButton)
        Tools::cloneCheckBoxToButton(checkBox_settings_obd_enable, statusBarButton);

    channelsManager->init();
}

// Leaves just the rows that the chosen interface needs. Serial shows the port and the baudrate,
// UsbSerial its device and the baudrate, Bluetooth its name alone, and any other type hides all
// four. setRowVisible() hides the label together with the field, which hiding the field itself
// would not do.
void UDSSetupWidget::slot_interfaceType_currentIndexChanged(int index)
{
    const ObdInterfaceType type = obdInterfaceTypeFromStored(index);
    formLayout->setRowVisible(lineEdit_settings_obdSerialPort, type == ObdInterfaceType::serial);
    formLayout->setRowVisible(lineEdit_settings_obdBluetoothName, type == ObdInterfaceType::bluetooth);
    formLayout->setRowVisible(lineEdit_settings_obdUsbSerialDevice, type == ObdInterfaceType::usbSerial);
    formLayout->setRowVisible(comboBox_settings_obdBaudrate,
                              type == ObdInterfaceType::serial || type == ObdInterfaceType::usbSerial);
}

// Offers the entries as a menu at the click and puts the chosen one into the field. The text is
// taken over unchanged, and textChanged then carries it to the transport, the settings and the
// event log. Entries must therefore have the form that the transport accepts as a name.
void UDSSetupWidget::pickDevice(QLineEdit* field, const QPoint& pos, const QStringList& entries, bool fixedFont)
{
    auto* menu = new MyMenu(field);
    if (fixedFont)
        menu->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const QString& entry : entries)
        menu->addAction(entry);
    // Null means that the menu was closed without a choice; the previous device then stays
    // selected.
    if (QAction* chosen = MyMenu::execForOwner(menu, field->mapToGlobal(pos), MyMenu::Answer::byAnswerer))
        field->setText(chosen->text());
}

void UDSSetupWidget::slot_serialPort_customContextMenuRequested(const QPoint& pos)
{
    // Collected anew at each click, so an adapter plugged in while the page is open appears the
    // next time the menu is opened.
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append(info.portName());
    // A pty is no serial port the system lists: the simulated dyno's adapter
    // is offered by the name it is reached under.
    if (const SimulatedObdSerialPort* simulated = SimulatedObdSerialPort::program())
        ports.append(simulated->portName());
    pickDevice(lineEdit_settings_obdSerialPort, pos, ports, false);
}

void UDSSetupWidget::slot_bluetoothName_customContextMenuRequested(const QPoint& pos)
{
    pickDevice(lineEdit_settings_obdBluetoothName, pos, bluetoothDevices->deviceList(), true);
}

void UDSSetupWidget::slot_usbSerial_customContextMenuRequested(const QPoint& pos)
{
    pickDevice(lineEdit_settings_obdUsbSerialDevice, pos, UsbSerialObdInterface::listDevices(), true);
}

void UDSSetupWidget::slot_confirmClearErrorCodes()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                    QStringLiteral("Are you sure you want to clear diagnostic trouble codes?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::NoButton);
    // Any answer but Yes leaves the codes in the vehicle, closing the box included.
    if (DialogAnswerer::exec(&box) != QMessageBox::Yes)
        return;
    // The pointer is tested here because the button is connected even when there is no OBD thread.
    // The queued call returns at once and the slot runs later from the event loop of the thread
    // that the object lives in; success is reported back through signal_errorCodesCleared.
    if (theObdThread)
        QMetaObject::invokeMethod(theObdThread, &ObdThread::slot_clearErrorCodesRequested, Qt::QueuedConnection);
}

// Starts or stops the flow of raw data to the communication tab. logConnection tells whether data
// is flowing: switching on connects if it is empty, switching off disconnects and empties it. The
// log file is created before the connection, so the first data already finds it.
void UDSSetupWidget::slot_logCommunicationCheckboxChanged(int state)
{
    if (state != Qt::Unchecked) {
        commLog->createLogFile(QStringLiteral("obd"));
        // Without the second test, being told "on" twice would connect twice and log each piece of
        // data two times.
        if (theObdThread && !logConnection)
            logConnection = connect(theObdThread, &ObdThread::signal_newDataToLog, commLog,
                                    &SerialCommLog::slot_newData);
    } else if (logConnection) {
        disconnect(logConnection);
        // An empty handle tests as false, which lets the next switch-on connect again.
        logConnection = QMetaObject::Connection();
    }
}

void UDSSetupWidget::slot_errorCodesCleared()
{
    Tools::showInfo(tr("Diagnostic Trouble Codes cleared"));
}

// Shows the codes in one of two ways. A list that the operator asked for opens a modal dialog and
// is answered even when empty; one that arrives unasked is dropped when empty and otherwise opens
// a window that blocks nothing.
void UDSSetupWidget::slot_errorCodesList(QList<QString> list, bool requested)
{
    if (list.isEmpty()) {
        if (requested)
            Tools::showInfo(tr("No Diagnostic Trouble Codes present"));
        return;
    }
    if (requested) {
        // Lives on the stack, as exec() returns after the dialog has been closed.
        DTCDialog dialog(list, this);
        DialogAnswerer::exec(&dialog);
        return;
    }
    // A vehicle that reconnects during a run brings its stored codes along:
    // a modal report would keep the operator from STOP until it is closed.
    // Owned by the main window: the SETTINGS tab, and with it this page and
    // every window it owns, is disabled while a run goes on.
    if (foundCodesDialog)
        foundCodesDialog->close();
    // The previous report was closed just above, so repeated reconnects leave one window with the
    // latest list instead of a pile of them.
    foundCodesDialog = new DTCDialog(list, window());
    foundCodesDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Set before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    foundCodesDialog->setWindowModality(Qt::NonModal);
    foundCodesDialog->show();
}

// Writes one time-stamped entry to the event log. The label is chosen by sender(), so the slot has
// to be reached through a signal; a direct call has no sender and gives an entry without a label.
// The "What's going on" field has no branch on purpose of its text, which is logged as it is.
void UDSSetupWidget::slot_newEvent(const QString& text)
{
    const QObject* from = sender();
    QString prefix;
    if (from == comboBox_settings_obdInterfaceType)
        prefix = tr("Interface type changed: ");
    else if (from == lineEdit_settings_obdSerialPort)
        prefix = tr("Serial port changed: ");
    else if (from == lineEdit_settings_obdBluetoothName)
        prefix = tr("Bluetooth name changed: ");
    else if (from == lineEdit_settings_obdUsbSerialDevice)
        prefix = tr("UsbSerial device changed: ");
    else if (from == lineEdit_socketState)
        prefix = tr("Socket state: ");
    else if (from == lineEdit_socketError)
        prefix = tr("Socket error: ");
    else if (from == lineEdit_interfaceResponse)
        prefix = tr("Interface response: ");
    else if (from == lineEdit_interfaceName)
        prefix = tr("Interface name: ");
    else if (from == lineEdit_obdProtocol)
        prefix = tr("OBD protocol: ");
    // A serial port change might read "12:34:56.789 - Serial port changed: ttyUSB0". The trailing
    // newline makes the blank paragraph that the block limit set in the constructor counts as the
    // second block of each entry, so both have to change together.
    plainTextEdit_eventLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                                            + QStringLiteral(" - ") + prefix + text + QLatin1Char('\n'));
}
