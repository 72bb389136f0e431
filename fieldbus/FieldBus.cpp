#include "FieldBus.h"

#include "AbstractLogWriter.h"
#include "CanInputsModel.h"
#include "CanOutputMessageModel.h"
#include "Channels.h"
#include "KX4Tool.h"
#include "ModbusInterfaceModel.h"
#include "RecordedCanInputs.h"
#include "RecordedFieldBusGroups.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "SerialInputDevicesModel.h"
#include "WizardButton.h"
#include "RunDataHooks.h"
#include "CANMonitor.h"
#include "CANopenTool.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QSet>

#include <memory>

namespace FieldBus {

namespace {

// Tools::showError is a plain function, and Qt refuses a unique connection to
// one (it warns and connects nothing: the models' errors went unseen), so
// each model is connected once, however often it is initialised.
template <typename Model>
void showErrorsOf(Model* model)
{
    static QSet<const QObject*> connected;
    if (connected.contains(model))
        return;
    connected.insert(model);
    QObject::connect(model, &Model::signal_emitError, model, &Tools::showError);
}

} // namespace

void registerHooks()
{
    // The CAN wizard buttons of the dyno settings: the button's instance is
    // the bus.
    WizardButton::registerOpener(SettingWizardId_canMonitor, [](WizardButton& button) {
        CANMonitor::openModal(button.window());
    });
    WizardButton::registerOpener(SettingWizardId_canOpenTool, [](WizardButton& button) {
        CANopenTool tool(button.window(), button.index);
        DialogAnswerer::exec(&tool);
    });

    theChannels.registerFamily(Channels::Family_canInputs, &theCanInputsModel);
    RunDataHooks::instance().modelFactories.insert(
        QStringLiteral("canParserSetup"),
        [](const QString& xml) -> RecordedChannelModel* { return new RecordedCanInputs(xml); });

    theChannels.registerFamily(Channels::Family_modbus, &theModbusInterfacesModel);
    theChannels.registerFamily(Channels::Family_serialDevices, &theSerialDevicesModel);
    RunDataHooks::instance().modelFactories.insert(
        QStringLiteral("modbusSetup"),
        [](const QString& xml) -> RecordedChannelModel* {
            return new RecordedFieldBusGroups(std::make_unique<ModbusInterfaceModel>(true), FrameId_modbus, xml);
        });
    RunDataHooks::instance().modelFactories.insert(
        QStringLiteral("serialInputDevicesSetup"),
        [](const QString& xml) -> RecordedChannelModel* {
            return new RecordedFieldBusGroups(std::make_unique<SerialInputDevicesModel>(true),
                                              FrameId_serialInputChannel, xml);
        });

    // "KX4 Tool" of the "CAN interface" group: the tool for that bus, modal.
    WizardButton::registerOpener(SettingWizardId_kx4Tool, [](WizardButton& button) {
        KX4Tool tool(&button, button.index);
        DialogAnswerer::exec(&tool);
    });

    static const auto recording = [] { return theRunThread && theRunThread->runActive.load(); };
    ModbusInterfaceModel::runRecording = recording;
    SerialInputDevicesModel::runRecording = recording;

    // Both families record while a run is active (queued: the writer lives in
    // the run thread).
    RunThread::hooks.connectSources.append([](AbstractLogWriter* writer) {
        // The run file keeps the CAN inputs fed from here on.
        theCanInputsModel.markRunStart(RunChannel::wallClock());
        return QList<QMetaObject::Connection>{
            QObject::connect(&theModbusInterfacesModel, &ModbusInterfaceModel::signal_newData, writer,
                             &AbstractLogWriter::slot_newModbusData, Qt::QueuedConnection),
            QObject::connect(&theSerialDevicesModel, &SerialInputDevicesModel::signal_newData, writer,
                             &AbstractLogWriter::slot_newSerialInputDeviceData, Qt::QueuedConnection)};
    });
}

void initCanInputs()
{
    showErrorsOf(&theCanInputsModel);
    theCanInputsModel.initLive();
}

void initCanOutputs()
{
    if (!theCanOutputMessageModel) {
        theCanOutputMessageModel = new CanOutputMessageModel(qApp);
        QObject::connect(theCanOutputMessageModel, &CanOutputMessageModel::signal_emitError, qApp, &Tools::showError);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, theCanOutputMessageModel,
                         &CanOutputMessageModel::slot_saveToFile);
    }
    theCanOutputMessageModel->loadFromFile();
}

void initModbus()
{
    showErrorsOf(&theModbusInterfacesModel);
    theModbusInterfacesModel.initLive();
}

void initSerialInputs()
{
    showErrorsOf(&theSerialDevicesModel);
    theSerialDevicesModel.initLive();
    theModbusInterfacesModel.updateArgumentPointers();
}

} // namespace FieldBus
