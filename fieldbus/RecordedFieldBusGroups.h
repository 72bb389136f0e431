#pragma once

#include "FrameId.h"
#include "RecordedChannelModel.h"

#include <memory>

class FieldBusGroupModel;

// The polled serial channels of one recorded run (Modbus functions or serial
// input channels), built from the run's setup of them ("modbusSetup",
// "serialInputDevicesSetup"): sorts the run's records of that kind into one
// series per channel. Opens no port and has no timer; may live on a worker
// thread.
class RecordedFieldBusGroups : public RecordedChannelModel
{
public:
    // `groups` is a recorded run's model (built for run data) of the kind
    // whose records are in the table `records`.
    RecordedFieldBusGroups(std::unique_ptr<FieldBusGroupModel> groups, FrameId records, const QString& xml);
    ~RecordedFieldBusGroups() override;

    int channelCount() const override;
    QList<RecordedChannelSeries> split(const FrameVectors& frames) const override;

    FieldBusGroupModel* model() const { return groups.get(); }

private:
    std::unique_ptr<FieldBusGroupModel> groups;
    const FrameId records;
};
