/*
 * Builds the two tables of the page and links them: a selection in the device table decides which
 * device the channel model shows. The device table works directly on the global live model, while
 * the channel model belongs to the page. Changes to channels are saved through the device model,
 * because channels are stored with their device. init() has to run before a selection can be
 * handled, as it creates the channel model.
 */
#include "SerialInputsManager.h"

#include "ListTableActions.h"
#include "MySettings.h"
#include "SerialInputDevicesModel.h"
#include "SerialInputsModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>

SerialInputsManager::SerialInputsManager(QWidget* parent) : QWidget(parent) {}

QList<QString> SerialInputsManager::getUsedChannelNames()
{
    return theSerialDevicesModel.getUsedChannelNames();
}

void SerialInputsManager::init()
{
    // The channel model doubles as the mark that the page is built; a second call would otherwise
    // add another set of tables and connections.
    if (channelModel)
        return;
    SerialInputDevicesModel* model = &theSerialDevicesModel;
    channelModel = new SerialInputsModel(this);
    connect(channelModel, &SerialInputsModel::signal_saveRequest, model, &SerialInputDevicesModel::slot_saveToFile);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    devicesTable = new QTableView(this);
    devicesTable->setModel(model);
    devicesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    devicesTable->horizontalHeader()->setObjectName(QStringLiteral("serialInputsManager_devicesTable_header"));
    devicesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    devicesTable->horizontalHeader()->setStretchLastSection(true);
    devicesTable->verticalHeader()->hide();
    connect(devicesTable, &QTableView::doubleClicked, model, &SerialInputDevicesModel::slot_doubleClicked);
    layout->addWidget(devicesTable);

    channelsTable = new QTableView(this);
    channelsTable->setModel(channelModel);
    channelsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    channelsTable->horizontalHeader()->setObjectName(QStringLiteral("serialInputsManager_channelsTable_header"));
    theSettings.connectHeaderView(channelsTable->horizontalHeader());
    channelsTable->horizontalHeader()->setStretchLastSection(true);
    channelsTable->verticalHeader()->hide();
    connect(channelsTable, &QTableView::doubleClicked, channelModel, &SerialInputsModel::slot_doubleClicked);
    layout->addWidget(channelsTable);

    connect(qApp, &QCoreApplication::aboutToQuit, model, &SerialInputDevicesModel::slot_saveToFile);
    // The row count is read when the signal arrives, so it fits the table as it is then.
    connect(model, &SerialInputDevicesModel::signal_selectLast, devicesTable,
            [this, model] { devicesTable->selectRow(model->rowCount() - 1); });
    // Has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would stay with the old one.
    connect(devicesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SerialInputsManager::slot_deviceSelectionChanged);

    deviceActions =
        ListTableActions::attachTo(devicesTable, model->tableActions([model] { model->action_importServer(); }));
    channelActions = ListTableActions::attachTo(channelsTable, channelModel->tableActions());
}

// `selected` holds only what this change added to the selection. When it added nothing, as when
// the selection is cleared, the channel table is emptied.
void SerialInputsManager::slot_deviceSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.indexes().isEmpty()) {
        channelModel->setDevice(nullptr);
        return;
    }
    // The table shows the model without a proxy between them, so the view's row is also the
    // device's row.
    channelModel->setDevice(theSerialDevicesModel.device(selected.indexes().first().row()));
}
