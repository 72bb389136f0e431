// The "Modbus" and "Serial inputs" pages: tables, keys and menus, the edit
// dialogs with their defaults, couplings and checks, and what New, Edit and
// Delete do to the polled interfaces and devices and their files.
#include "CanInputsModel.h"
#include "FieldBus.h"
#include "ListTableActions.h"
#include "ModbusFunction.h"
#include "ModbusFunctionDialog.h"
#include "ModbusFunctionModel.h"
#include "ModbusInterface.h"
#include "ModbusInterfaceDialog.h"
#include "ModbusInterfaceModel.h"
#include "ModbusManager.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SerialInputChannel.h"
#include "SerialInputChannelDialog.h"
#include "SerialInputDevice.h"
#include "SerialInputDeviceDialog.h"
#include "SerialInputDevicesModel.h"
#include "SerialInputsManager.h"
#include "SerialInputsModel.h"
#include "ArgumentWidget.h"
#include "UnitComboBox.h"
#include "lib/Units.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

// Counts message boxes only, in the order shown; edit dialogs are recorded in the same list and
// are skipped here. The list covers the whole test unless shown is cleared, so a second check in
// one test also sees the earlier boxes.
QStringList errorsShown(const RecordingAnswerer& answerer)
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& s : answerer.shown)
        if (s.className == QLatin1String("QMessageBox"))
            texts.append(s.text);
    return texts;
}

// Asks the form layout and not the widget, because isVisible() is false for each child of a dialog
// that was never shown. A field that is not in the form leaves row at -1 and counts as hidden.
bool rowVisible(QFormLayout* form, QWidget* field)
{
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(field, &row, &role);
    return row >= 0 && form->isRowVisible(row);
}

// The event goes straight to the view, so the view needs neither focus nor a shown window.
// sendEvent is synchronous: a dialog opened by the key has been answered by the time this returns.
void press(QWidget* view, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

// A context-menu request at a point of the view (the view's coordinates).
void menuAt(QAbstractItemView* view, const QPoint& position)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->mapToGlobal(position));
    QVERIFY(QCoreApplication::sendEvent(view, &event));
}

// A file that cannot be opened reads as empty text, so a check for some content in it fails just
// as it would for a file without that content.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Each test loads the global models from a short XML text, builds a page or dialog on them, and
// acts by key, menu or direct call. Dialogs do not wait for an operator: the answerer records
// them, and its respond callback can inspect or fill in the open dialog before returning the
// result code. The tests then compare the model, the page's tables and the saved XML. Since the
// models outlive each test, init and cleanup must bring them, the files and the recording hooks
// back to a known state.
class TstFieldBusPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void modbusTablesFollowTheSelection();
    void newFunctionDefaultsCancelAndOk();
    void functionDialogCouplingsAndChecks();
    void removalsTakeExactlyTheSelectedRowsAndAreRefusedWhileRecording();
    void newInterfaceIsHeldUntilOk();
    void serialPageDevicesAndChannels();
    void serialChannelDialogChecksNames();
    void modelErrorsAreShownOnce();

private:
    // Created by init and deleted by cleanup, so each test starts with empty lists of dialogs and
    // menus and with no callback left from the test before.
    RecordingAnswerer* answerer = nullptr;
};

void TstFieldBusPages::initTestCase()
{
    theUnits.init();
    // The models save into this directory, and several tests read the saved files back, so it has
    // to exist first.
    QDir().mkpath(theSettings.settingsDir.absolutePath());
}

void TstFieldBusPages::init()
{
    answerer = new RecordingAnswerer();
    // The models are global and still hold the rows of the test before.
    theModbusInterfacesModel.removeRows(0, theModbusInterfacesModel.rowCount());
    theSerialDevicesModel.removeRows(0, theSerialDevicesModel.rowCount());
    // The files go after the rows, so a test can take the mere existence of modbus.xml as proof
    // that something was saved.
    QFile::remove(theSettings.settingsDir.filePath(QStringLiteral("modbus.xml")));
    QFile::remove(theSettings.settingsDir.filePath(QStringLiteral("serialInputDevices.xml")));
}

void TstFieldBusPages::cleanup()
{
    // The hooks are static and a failed check leaves a test at once, before its own reset. Cleared
    // here, they cannot make the next test's removals be refused.
    ModbusInterfaceModel::runRecording = nullptr;
    SerialInputDevicesModel::runRecording = nullptr;
    delete answerer;
    answerer = nullptr;
}

void TstFieldBusPages::modbusTablesFollowTheSelection()
{
    theModbusInterfacesModel.loadFromString(QStringLiteral(
        "<modbus><interface name=\"A\"><function name=\"Flow\" slaveId=\"1\" functionCode=\"3\" address=\"31\"/>"
        "<function name=\"Temp\" slaveId=\"171\" functionCode=\"4\" address=\"4096\"/></interface>"
        "<interface name=\"B\"/></modbus>"));
    ModbusManager page;
    page.init();
    QCOMPARE(page.functionModel->rowCount(), 0);
    // With no interface shown New is offered but disabled, and "N" opens nothing.
    answerer->menuChoice = QString();
    menuAt(page.functionsTable, QPoint(5, 5));
    QCOMPARE(answerer->menus.last(), QStringList{QStringLiteral("New    -  N")});
    press(page.functionsTable, Qt::Key_N);
    QVERIFY(answerer->shown.isEmpty());

    page.interfacesTable->selectRow(0);
    QCOMPARE(page.functionModel->rowCount(), 2);
    // Column 2 shows slave and address in hexadecimal: slave 1 and address 31 give 1:1f, slave 171
    // and address 4096 give ab:1000.
    QCOMPARE(page.functionModel->index(0, 2).data().toString(), QStringLiteral("1:1f"));
    QCOMPARE(page.functionModel->index(1, 2).data().toString(), QStringLiteral("ab:1000"));
    QCOMPARE(page.functionModel->index(1, 1).data().toInt(), 4);
    QCOMPARE(page.functionModel->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Value"));
    // The interfaces table's menu: Edit and Delete on a row, import, export of the selection.
    const QPoint onRow = page.interfacesTable->visualRect(page.interfacesTable->model()->index(0, 0)).center();
    // visualRect gives viewport coordinates, while menuAt expects those of the view, which also
    // contains the headers. Without mapTo the point would be off by the size of the headers and
    // could miss the row.
    menuAt(page.interfacesTable, page.interfacesTable->viewport()->mapTo(page.interfacesTable, onRow));
    QCOMPARE(answerer->menus.last(),
             (QStringList{"Edit   -  Enter", "Delete -  Del", "New    -  N", "-", "Import file", "Export"}));

    page.interfacesTable->selectRow(1);
    QCOMPARE(page.functionModel->rowCount(), 0);
    page.interfacesTable->clearSelection();
    QCOMPARE(page.functionModel->shownInterface(), nullptr);
    // A removed interface leaves the functions table empty.
    page.interfacesTable->selectRow(0);
    // The interface removed is the one on show, so the functions table has to let go of it without
    // any change of selection by the operator.
    theModbusInterfacesModel.removeRows(0, 1);
    QCOMPARE(page.functionModel->rowCount(), 0);
}

void TstFieldBusPages::newFunctionDefaultsCancelAndOk()
{
    theModbusInterfacesModel.loadFromString(QStringLiteral("<modbus><interface name=\"A\"/></modbus>"));
    ModbusManager page;
    page.init();
    page.interfacesTable->selectRow(0);
    ModbusInterface* interface = theModbusInterfacesModel.interface(0);
    const QString file = theSettings.settingsDir.filePath(QStringLiteral("modbus.xml"));

    // This callback checks the defaults while the dialog is open, since after Cancel the new
    // function is no longer in reach.
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<ModbusFunctionDialog*>(d);
        if (!dialog)
            return 0;
        // Slave 1, "write single register", address 1, 0.1 s.
        const ModbusFunction* f = dialog->function;
        if (f->slaveId != 1 || f->functionCode != ModbusFunctionCode_writeSingleRegister || f->address != 1
            || f->responseWaitTime != 0.1 || !f->responseTextsEnabled)
            return -1;
        return int(QDialog::Rejected);
    };
    press(page.functionsTable, Qt::Key_N);
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.first().title, QStringLiteral("Modbus Function"));
    QCOMPARE(page.functionModel->rowCount(), 0);
    QCOMPARE(interface->functionList().size(), 0);
    // Neither loading from a string nor a cancelled New may write the file, which init had
    // removed.
    QVERIFY(!QFile::exists(file));

    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<ModbusFunctionDialog*>(d);
        dialog->nameLineEdit->setText(QStringLiteral("Pressure"));
        return int(QDialog::Accepted);
    };
    // Calls the action directly instead of pressing N; the key's path was covered above.
    page.functionModel->action_new();
    QCOMPARE(page.functionModel->rowCount(), 1);
    QCOMPARE(page.functionModel->index(0, 0).data().toString(), QStringLiteral("Pressure"));
    // The flag was true when the dialog opened. Here only the name was filled in, and after Ok the
    // flag is off.
    QVERIFY(!interface->functionList().first()->responseTextsEnabled);
    QVERIFY(readFile(file).contains(QStringLiteral("name=\"Pressure\"")));
}

void TstFieldBusPages::functionDialogCouplingsAndChecks()
{
    // Declared before the dialog, so the dialog is destroyed first, while the interface it refers
    // to still exists.
    ModbusInterface interface;
    auto* function = new ModbusFunction();
    function->setChildName(QStringLiteral("Mine"));
    interface.addFunction(function);
    ModbusFunctionDialog dialog(nullptr, function, &interface);
    // A write: the argument and output unit rows, no input unit.
    QVERIFY(rowVisible(dialog.form, dialog.argumentWidget));
    QVERIFY(rowVisible(dialog.form, dialog.outputUnitCombo));
    QVERIFY(!rowVisible(dialog.form, dialog.inputUnitCombo));
    // Selects by the stored function code and not by position, so the order of the entries does
    // not matter.
    dialog.codeCombo->setCurrentIndex(dialog.codeCombo->findData(int(ModbusFunctionCode_readHoldingRegisters)));
    // The dialog edits the function in place: the choice is written at once, without waiting for
    // Ok.
    QCOMPARE(function->functionCode, ModbusFunctionCode_readHoldingRegisters);
    QVERIFY(!rowVisible(dialog.form, dialog.argumentWidget));
    QVERIFY(!rowVisible(dialog.form, dialog.outputUnitCombo));
    QVERIFY(rowVisible(dialog.form, dialog.inputUnitCombo));
    // Called directly so that the preview is up to date when read. The text is slave 01, function
    // 03, then address 0001 and register count 0001 with the high byte first, and last the CRC.
    dialog.slot_updateQueryPreview();
    // 01 03 0001 0001 and the CRC crcmod's "modbus" gives: D5 CA.
    QCOMPARE(dialog.queryPreview->text().remove(QLatin1Char(' ')).toUpper(), QStringLiteral("010300010001D5CA"));

    // Multiplier 0, divider 0 and an empty name: three boxes, refused.
    function->multiplier = 0;
    function->divider = 0;
    dialog.nameLineEdit->setText(QString());
    // validate() returns true when it found something wrong, so true means that Ok is refused. It
    // does not stop at the first problem but shows one box for each.
    QVERIFY(dialog.validate());
    QCOMPARE(errorsShown(*answerer).size(), 3);
    QCOMPARE(errorsShown(*answerer).at(0), QStringLiteral("Multiplier is set to '0'. Did you mean '1'?"));
    QCOMPARE(errorsShown(*answerer).at(1), QStringLiteral("Divider can't be set to '0'. Did you mean '1'?"));
    function->multiplier = 2;
    function->divider = 4;
    dialog.existingNames = {QStringLiteral("Other")};
    dialog.nameLineEdit->setText(QStringLiteral("Other"));
    QVERIFY(dialog.validate());
    dialog.nameLineEdit->setText(QStringLiteral("Mine"));
    // The function's own name is accepted because it is not in existingNames, which lists the
    // names taken by others.
    QVERIFY(!dialog.validate());
}

void TstFieldBusPages::removalsTakeExactlyTheSelectedRowsAndAreRefusedWhileRecording()
{
    theModbusInterfacesModel.loadFromString(QStringLiteral(
        "<modbus><interface name=\"A\"><function name=\"F0\"/><function name=\"F1\"/><function name=\"F2\"/>"
        "<function name=\"F3\"/></interface><interface name=\"B\"/><interface name=\"C\"/>"
        "<interface name=\"D\"/></modbus>"));
    ModbusManager page;
    page.init();
    page.interfacesTable->selectRow(0);
    // Rows 2 and 0, selected in that order: the table hands them over ascending.
    auto* selection = page.functionsTable->selectionModel();
    selection->select(page.functionModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(page.functionModel->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(ListTableActions::selectedRows(page.functionsTable), (QList<int>{0, 2}));
    press(page.functionsTable, Qt::Key_Delete);
    // Rows 0 and 2 were F0 and F2. Had they been removed in ascending order without correction,
    // row 2 would have been F3 after F0 was gone, leaving F1 and F2.
    QCOMPARE(theModbusInterfacesModel.getUsedChannelNames(), (QList<QString>{"F1", "F3"}));
    QVERIFY(readFile(theSettings.settingsDir.filePath(QStringLiteral("modbus.xml"))).contains("F3"));

    // While a run records nothing is removed: later ids would shift.
    ModbusInterfaceModel::runRecording = [] { return true; };
    // The action returns true although it removed nothing, so the return value says nothing about
    // success; the row count below does.
    QVERIFY(page.functionModel->action_remove({0}));
    QCOMPARE(page.functionModel->rowCount(), 2);
    theModbusInterfacesModel.action_remove({1});
    QCOMPARE(theModbusInterfacesModel.rowCount(), 4);
    QVERIFY(errorsShown(*answerer).contains(QStringLiteral("Modbus functions cannot be removed while a run is recorded")));
    ModbusInterfaceModel::runRecording = nullptr;

    // Interfaces 3 and 1, selected in that order.
    page.interfacesTable->clearSelection();
    auto* interfaces = page.interfacesTable->selectionModel();
    interfaces->select(theModbusInterfacesModel.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    interfaces->select(theModbusInterfacesModel.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Works only because the recording hook was cleared above. Of A, B, C and D, rows 3 and 1 are
    // D and B. Taking row 1 first would leave three rows, and row 3 would no longer exist.
    press(page.interfacesTable, Qt::Key_Delete);
    QCOMPARE(theModbusInterfacesModel.rowCount(), 2);
    QCOMPARE(theModbusInterfacesModel.interface(0)->name, QStringLiteral("A"));
    QCOMPARE(theModbusInterfacesModel.interface(1)->name, QStringLiteral("C"));
}

void TstFieldBusPages::newInterfaceIsHeldUntilOk()
{
    bool heldWhileOpen = false;
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<ModbusInterfaceDialog*>(d);
        if (!dialog)
            return 0;
        // Sampled inside the callback, because the flag matters only while the dialog is open;
        // after Ok it must be off again.
        heldWhileOpen = dialog->interface->held;
        dialog->interface->name = QStringLiteral("New line");
        return int(QDialog::Rejected);
    };
    theModbusInterfacesModel.action_new();
    QVERIFY(heldWhileOpen);
    // The name written during the dialog goes with the cancelled interface, and no row remains.
    QCOMPARE(theModbusInterfacesModel.rowCount(), 0);
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<ModbusInterfaceDialog*>(d);
        dialog->interface->name = QStringLiteral("New line");
        return int(QDialog::Accepted);
    };
    // Set up after the cancelled New, so it counts only the signal of the accepted one.
    QSignalSpy selectLast(&theModbusInterfacesModel, &ModbusInterfaceModel::signal_selectLast);
    theModbusInterfacesModel.action_new();
    QCOMPARE(selectLast.size(), 1);
    QCOMPARE(theModbusInterfacesModel.rowCount(), 1);
    QVERIFY(!theModbusInterfacesModel.interface(0)->held);
    QCOMPARE(theModbusInterfacesModel.interface(0)->name, QStringLiteral("New line"));

    // Edit, then Cancel: the old values come back.
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<ModbusInterfaceDialog*>(d);
        dialog->interface->name = QStringLiteral("Changed");
        // Cancel is carried out on the dialog itself and not just returned as a code, so that the
        // dialog's own undoing of the edit takes place.
        d->reject();
        return int(QDialog::Rejected);
    };
    // True means that the row existed, even though the edit was cancelled. Row 1 below lies past
    // the only row and gives false.
    QVERIFY(theModbusInterfacesModel.action_edit(0, false));
    QCOMPARE(theModbusInterfacesModel.interface(0)->name, QStringLiteral("New line"));
    QVERIFY(!theModbusInterfacesModel.action_edit(1, true));
}

void TstFieldBusPages::serialPageDevicesAndChannels()
{
    theSerialDevicesModel.loadFromString(QStringLiteral(
        "<serialInputDevices><device name=\"D\"><channel name=\"Temp\" command=\"T?\" multiplier=\"2\"/>"
        "<channel name=\"Hum\" command=\"H?\"/></device><device name=\"E\"/></serialInputDevices>"));
    SerialInputsManager page;
    page.init();
    // Channels need a device: "N" without one does nothing.
    press(page.channelsTable, Qt::Key_N);
    QVERIFY(answerer->shown.isEmpty());
    page.devicesTable->selectRow(0);
    QCOMPARE(page.channelModel->rowCount(), 2);
    QCOMPARE(page.channelModel->columnCount(), 8);
    // Column 7 holds the command and column 4 the multiplier, as loaded for the first channel.
    QCOMPARE(page.channelModel->index(0, 7).data().toString(), QStringLiteral("T?"));
    QCOMPARE(page.channelModel->index(0, 4).data().toDouble(), 2.0);
    answerer->menuChoice = QString();
    // A point near the lower edge, below the two device rows: the menu there has no Edit or
    // Delete, unlike one opened on a row.
    menuAt(page.devicesTable, QPoint(1, page.devicesTable->height() - 2));
    QCOMPARE(answerer->menus.last(),
             (QStringList{"New    -  N", "-", "Import file", "Import from server", "Export"}));

    // New channel: polling paused while the dialog is open, then resumed; Ok adds and saves.
    SerialInputDevice* device = theSerialDevicesModel.device(0);
    bool pausedWhileOpen = false;
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<SerialInputChannelDialog*>(d);
        if (!dialog)
            return 0;
        // Read while the dialog is open; once press() returns, polling has been resumed and the
        // flag is off again.
        pausedWhileOpen = device->channelEditPause;
        dialog->nameLineEdit->setText(QStringLiteral("Press"));
        dialog->channel->command = QStringLiteral("P?");
        return int(QDialog::Accepted);
    };
    press(page.channelsTable, Qt::Key_N);
    QVERIFY(pausedWhileOpen);
    QVERIFY(!device->channelEditPause);
    QCOMPARE(page.channelModel->rowCount(), 3);
    // The new channel is appended after the two loaded ones, hence row 2.
    QCOMPARE(page.channelModel->index(2, 7).data().toString(), QStringLiteral("P?"));
    QVERIFY(readFile(theSettings.settingsDir.filePath(QStringLiteral("serialInputDevices.xml"))).contains("P?"));

    // Device edit: Cancel restores; the device is started again either way.
    answerer->respond = [&](QDialog* d) {
        auto* dialog = qobject_cast<SerialInputDeviceDialog*>(d);
        if (!dialog)
            return 0;
        // This is the device's own pause flag, separate from the one used while a channel is
        // edited.
        pausedWhileOpen = dialog->device->deviceEditPause;
        dialog->device->def.name = QStringLiteral("Renamed");
        d->reject();
        return int(QDialog::Rejected);
    };
    QVERIFY(theSerialDevicesModel.action_edit(0, false));
    QVERIFY(pausedWhileOpen);
    QVERIFY(!device->deviceEditPause);

    // A removed device empties the channels table; removal is refused while recording.
    SerialInputDevicesModel::runRecording = [] { return true; };
    // As with the Modbus functions, a refused removal also returns true, and the unchanged row
    // count shows the refusal.
    QVERIFY(page.channelModel->action_remove({0}));
    QCOMPARE(page.channelModel->rowCount(), 3);
    SerialInputDevicesModel::runRecording = nullptr;
    // The local pointer device refers to this row, so nothing below may use it.
    theSerialDevicesModel.action_remove({0});
    QCOMPARE(page.channelModel->rowCount(), 0);
    QCOMPARE(theSerialDevicesModel.rowCount(), 1);

    // The 257th device is refused.
    QString many = QStringLiteral("<serialInputDevices>");
    // 260 devices are offered and loading keeps 256, which brings the model exactly to its limit
    // for the New that follows.
    for (int i = 0; i < 260; ++i)
        many += QStringLiteral("<device name=\"%1\"/>").arg(i);
    theSerialDevicesModel.loadFromString(many + QStringLiteral("</serialInputDevices>"));
    QCOMPARE(theSerialDevicesModel.rowCount(), 256);
    // Drops what was recorded so far, so the comparison below sees only the box raised by New.
    answerer->shown.clear();
    answerer->respond = nullptr;
    theSerialDevicesModel.action_new();
    QCOMPARE(errorsShown(*answerer), QStringList{QStringLiteral("Maximum 256 devices are available")});
}

void TstFieldBusPages::serialChannelDialogChecksNames()
{
    SerialInputDevice device;
    // Channel and device are locals declared before the dialog, so they outlive it.
    SerialInputChannel channel;
    channel.setChildName(QStringLiteral("Temp"));
    SerialInputChannelDialog dialog(nullptr, &channel, &device);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Serial Input Channel"));
    dialog.existingNames = {QStringLiteral("Hum")};
    dialog.nameLineEdit->setText(QStringLiteral("Hum"));
    QVERIFY(dialog.validate());
    dialog.nameLineEdit->setText(QStringLiteral("Temp"));
    QVERIFY(!dialog.validate());
    // The name is valid at this point, so the refusal that follows comes from the multiplier
    // alone.
    channel.multiplier = 0;
    QVERIFY(dialog.validate());
    QVERIFY(errorsShown(*answerer).contains(QStringLiteral("Multiplier is set to '0'. Did you mean '1'?")));
}

// What the CAN-input, Modbus and serial-input models report reaches the
// operator, once, however often the program initialises them.
void TstFieldBusPages::modelErrorsAreShownOnce()
{
    // Initialising twice is the point of the test: if each call connected the error signals anew,
    // each message would appear in two boxes.
    for (int i = 0; i < 2; ++i) {
        FieldBus::initCanInputs();
        FieldBus::initModbus();
        FieldBus::initSerialInputs();
    }
    // Discards anything shown during initialisation, so only the three messages emitted below are
    // counted.
    answerer->shown.clear();
    emit theCanInputsModel.signal_emitError(QStringLiteral("CAN inputs failed"));
    emit theModbusInterfacesModel.signal_emitError(QStringLiteral("Modbus failed"));
    emit theSerialDevicesModel.signal_emitError(QStringLiteral("Serial inputs failed"));
    // Comparing the whole list checks number and order together: a doubled connection would give
    // six entries instead of three.
    QCOMPARE(errorsShown(*answerer), (QStringList{QStringLiteral("CAN inputs failed"), QStringLiteral("Modbus failed"),
                                                  QStringLiteral("Serial inputs failed")}));
}

QTEST_MAIN(TstFieldBusPages)
#include "tst_fieldbus_pages.moc"

