#pragma once

#include "FieldBusChannelModel.h"

class ModbusFunction;
class ModbusInterface;

// The functions of the interface selected on the Modbus page: name, code,
// slave and address, and the latest value with its time, following every
// transaction. New, Edit and Delete pause the interface while a dialog is
// open and resume its polling afterwards.
class ModbusFunctionModel : public FieldBusChannelModel
{
    Q_OBJECT
public:
    explicit ModbusFunctionModel(QObject* parent = nullptr);

    void setInterface(ModbusInterface* interface);
    ModbusInterface* shownInterface() const;

    void addFunction(ModbusFunction* function);
    void action_new() override;
    bool action_edit(int row, bool checkOnly) override;

protected:
    int groupChannelCount() const override;
    RunChannel* groupChannel(int row) const override;
    bool groupAddChannel(RunChannel* channel) override;
    void groupRemoveChannel(int row) override;
    QVariant cell(int row, int column) const override;
    QVariant columnTitle(int section) const override;
    bool removalRefused() const override;

private:
    ModbusFunction* function(int row) const;
};
