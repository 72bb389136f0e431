#pragma once

#include "FieldBusGroupModel.h"

class ModbusInterface;

// The Modbus interfaces: "modbus.xml", the table of the Modbus page, the
// channel family "M_" of the registry, and the numbering of every value for
// the run recorder (interface index × 256 + function index). The live model
// (`theModbusInterfacesModel`) polls; a recorded run's model only gives the
// structure and sorts the run's samples.
class ModbusInterfaceModel : public FieldBusGroupModel
{
    Q_OBJECT
public:
    static constexpr int maxInterfaces = maxGroups;

    explicit ModbusInterfaceModel(bool forRunData = false, QObject* parent = nullptr);

    // False (and a message) when 256 interfaces exist already.
    bool addInterface(ModbusInterface* interface);
    ModbusInterface* interface(int row) const;
    int interfaceCount() const { return groupCount(); }

    void updateArgumentPointers();

    // New ("Maximum 256 interfaces are available" beyond the limit) holds the
    // new interface until Ok and then starts it; Edit pauses the interface
    // while its dialog is open. Import and export take "modbus" documents.
    void action_new() override;
    bool action_edit(int row, bool checkOnly) override;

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

extern ModbusInterfaceModel theModbusInterfacesModel;
