/*
 * Builds two side-by-side tables, one on the shared interface model and one on a function model
 * owned by the page. Selecting an interface drives the right table: the selection signal leads to
 * slot_deviceSelectionChanged(), which hands the chosen interface to the function model. Changes
 * to functions are saved through the interface model, because one file holds both.
 */
#include "ModbusManager.h"

#include "ListTableActions.h"
#include "ModbusFunctionModel.h"
#include "ModbusInterfaceModel.h"
#include "MySettings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>

ModbusManager::ModbusManager(QWidget* parent) : QWidget(parent) {}

QList<QString> ModbusManager::getUsedChannelNames()
{
    return theModbusInterfacesModel.getUsedChannelNames();
}

void ModbusManager::updateArgumentPointers()
{
    theModbusInterfacesModel.updateArgumentPointers();
}

void ModbusManager::init()
{
    // The function model doubles as the mark that the page is built, so a second call leaves
    // tables and connections alone.
    if (functionModel)
        return;
    ModbusInterfaceModel* model = &theModbusInterfacesModel;
    functionModel = new ModbusFunctionModel(this);
    connect(functionModel, &ModbusFunctionModel::signal_saveRequest, model, &ModbusInterfaceModel::slot_saveToFile);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    interfacesTable = new QTableView(this);
    interfacesTable->setModel(model);
    interfacesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    interfacesTable->horizontalHeader()->setObjectName(QStringLiteral("modbusManager_interfaceTable_header"));
    interfacesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    interfacesTable->horizontalHeader()->setStretchLastSection(true);
    interfacesTable->verticalHeader()->hide();
    connect(interfacesTable, &QTableView::doubleClicked, model, &ModbusInterfaceModel::slot_doubleClicked);
    layout->addWidget(interfacesTable);

    functionsTable = new QTableView(this);
    functionsTable->setModel(functionModel);
    functionsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    functionsTable->horizontalHeader()->setObjectName(QStringLiteral("modbusManager_functionsTable_header"));
    theSettings.connectHeaderView(functionsTable->horizontalHeader());
    functionsTable->horizontalHeader()->setStretchLastSection(true);
    functionsTable->verticalHeader()->hide();
    connect(functionsTable, &QTableView::doubleClicked, functionModel, &ModbusFunctionModel::slot_doubleClicked);
    layout->addWidget(functionsTable);

    // Saves at shutdown as well as on request.
    connect(qApp, &QCoreApplication::aboutToQuit, model, &ModbusInterfaceModel::slot_saveToFile);
    // The table is the context object, so the lambda is disconnected when the table is destroyed.
    // The row count is read when the signal arrives.
    connect(model, &ModbusInterfaceModel::signal_selectLast, interfacesTable,
            [this, model] { interfacesTable->selectRow(model->rowCount() - 1); });
    // Must follow setModel(), which gives the view a new selection model; a connection to an
    // earlier one would miss the selections.
    connect(interfacesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ModbusManager::slot_deviceSelectionChanged);

    interfaceActions = ListTableActions::attachTo(interfacesTable, model->tableActions());
    functionActions = ListTableActions::attachTo(functionsTable, functionModel->tableActions());
}

void ModbusManager::slot_deviceSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // Nothing newly selected empties the function table. Otherwise the first index is enough,
    // because whole rows are selected.
    if (selected.indexes().isEmpty()) {
        functionModel->setInterface(nullptr);
        return;
    }
    functionModel->setInterface(theModbusInterfacesModel.interface(selected.indexes().first().row()));
}
