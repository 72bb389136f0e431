#pragma once

#include "FieldBusGroupModel.h"

class SerialInputDevice;

// The serial instruments: "serialInputDevices.xml", the table of the serial
// inputs page, the channel family "S_" of the registry, and the numbering of
// every value for the run recorder (device × 256 + channel). The live model
// (`theSerialDevicesModel`) starts its devices; a recorded run's model only
// gives the structure and sorts the run's samples.
class SerialInputDevicesModel : public FieldBusGroupModel
{
    Q_OBJECT
public:
    static constexpr int maxDevices = maxGroups;

    explicit SerialInputDevicesModel(bool forRunData = false, QObject* parent = nullptr);

    bool addDevice(SerialInputDevice* device);
    SerialInputDevice* device(int row) const;
    int deviceCount() const { return groupCount(); }

    // New ("Maximum 256 devices are available" beyond the limit); Edit
    // starts the device anew afterwards, Ok or not. Imports come from files
    // and the online library; import and export take "serialInputDevices"
    // documents.
    void action_new() override;
    bool action_edit(int row, bool checkOnly) override;
    void action_importServer();

    // True while a run records (set by the program; removals are refused).
    static bool (*runRecording)();

protected:
    QObject* groupFromElement(const QDomElement& element, QList<QString>& namesInUse) const override;
    void writeGroup(const QObject* group, QDomElement* element) const override;
    void startGroup(QObject* group) override;
    int groupChannelCount(const QObject* group) const override;
    RunChannel* groupChannel(const QObject* group, int index) const override;
    QVariant groupCell(const QObject* group, int column) const override;
    QString text(Text which) const override;
    bool runIsRecording() const override;
};

extern SerialInputDevicesModel theSerialDevicesModel;
