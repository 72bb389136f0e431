#pragma once

#include "FieldBusChannelModel.h"

class SerialInputChannel;
class SerialInputDevice;

// The channels of the device selected on the "Serial inputs" page: name,
// latest value with its time, unit, scaling and command. New and Edit pause
// the device's polling while their dialog is open and resume it afterwards.
class SerialInputsModel : public FieldBusChannelModel
{
    Q_OBJECT
public:
    explicit SerialInputsModel(QObject* parent = nullptr);

    void setDevice(SerialInputDevice* device);
    SerialInputDevice* shownDevice() const;

    void addChannel(SerialInputChannel* channel);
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
    SerialInputChannel* channel(int row) const;
};
