#pragma once

#include "NonFiniteReadings.h"
#include "RunChannel.h"
#include "lib/FieldBusEnums.h"

#include <QByteArray>
#include <QString>

class CanInputsModel;
class QDomElement;
class QXmlStreamWriter;
class Unit;

// What selects a CAN input's frames and how its bit field is scaled; the
// dialog edits it in place and keeps a copy to restore on Cancel. Each field
// is named after its attribute in "canInputs.xml".
struct CanInputDefinition {
    qint32 channelId = 0;
    quint32 canMask = 0xFFFFFFFFu;
    qint32 canId = 0;
    bool compoundMessage = false;
    qint32 compoundId = 0;
    qint32 compoundIdBitOffset = 56;
    qint32 compoundIdBitCount = 8;
    qint32 bitCount = 8;
    qint32 byteOffset = 0;
    qint32 bitOffset = 0;
    Endianness endianness = Endianness_big;
    Signedness isSigned = Signedness_unsigned;
    double multiplier = 1.0;
    double divider = 1.0;
    double offset = 0.0;
    const Unit* inputUnit = nullptr;
    bool timeoutEnable = false;
    double timeoutTime = 1.0;
    double timeoutValue = 0.0;
    qint32 vehicleParamId = -1;
};

// Field by field; a field added above belongs here too (a saved input whose
// new field changed would otherwise keep its old text).
bool operator==(const CanInputDefinition& a, const CanInputDefinition& b);
inline bool operator!=(const CanInputDefinition& a, const CanInputDefinition& b) { return !(a == b); }

// A live channel fed by one bit field of the CAN frames of one identifier
// (through a mask, optionally only for one multiplexer value) on bus 0 or 1.
// Its key is "C_" + name; its setup is its own. Live inputs are fed in the
// GUI thread; a recorded run's inputs only decode (parseData).
class CanInput : public RunChannel
{
    Q_OBJECT
public:
    CanInput();
    // Same definition and setup values; the caller names the copy.
    explicit CanInput(CanInput* source);

    QString getChildName() const override;
    void setChildName(const QString& name) override;

    // The value (SI) of one data word; ok false (and NaN) when the frame does
    // not carry this input's value.
    double parseData(quint64 data, bool* ok) const;
    bool newData(quint64 data, qint64 timestamp);
    // Time-out check, `now` in ms since the epoch.
    void update(qint64 now);
    // Bus in bit 31, identifier in bits 0 to 28.
    quint32 parsingMapKey() const;

    void parseDomElement(const QDomElement* element);
    // Its "canInput" element, as "canInputs.xml" and a run file hold it.
    void writeSetupToXmlStream(QXmlStreamWriter& writer) const;
    // That element as one entry of the list's file (UTF-8, indented as the
    // file has it), kept while the name, definition and setup stay as they
    // were: a save of tens of thousands of inputs writes again only the
    // texts of those that changed. In the thread that holds the list (an
    // import's worker while the import holds it).
    const QByteArray& savedText();
    bool savedTextCurrent() const;

    QString canIdAndCompoundString() const;
    QString timeoutString() const;

    bool received() const { return receivedFlag; }
    // When a frame last gave it a value (the time stamp of that value); 0
    // before any.
    qint64 lastFrameTime() const { return lastFrameAt; }
    // Frames whose scaled value was infinite, left out.
    NonFiniteReadings nonFinite;

    CanInputDefinition def;

    // The live list that keeps it, told of its setup's changes (it saves
    // them); none for a recorded run's input or one not yet added.
    void setOwner(CanInputsModel* model) { owner = model; }

private:
    CanInputsModel* owner = nullptr;
    // What savedText was made from; a setup change counts one more version.
    QByteArray savedTextBytes;
    CanInputDefinition savedTextDefinition;
    QString savedTextKey;
    quint64 setupVersion = 0;
    quint64 savedTextVersion = 0;
    bool receivedFlag = false;
    qint64 lastFrameAt = 0;
};
