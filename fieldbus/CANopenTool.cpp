/*
 * Builds the dialog for one CANopen node on one bus, sends commands to it and decodes what it
 * answers. The request fields are the single source for the SDO: the preview, the frame sent and
 * the generated output message all read them through the same value getters. The command byte and
 * its four editors update each other, with updatingDetails breaking the loop. Received batches are
 * filtered by bus and node ID, then land in the TPDO displays or the response fields. The
 * generator slots turn the current node and request into CAN inputs and output messages, copying
 * the values at the moment of the click.
 */
#include "CANopenTool.h"

#include "CanDataHexEdit.h"
#include "CanIdLineEdit.h"
#include "CanInput.h"
#include "CanInputsModel.h"
#include "CanOutputMessage.h"
#include "CanOutputMessageModel.h"
#include "HexDataLineEdit.h"
#include "LayoutLine.h"
#include "RunThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Empty or unparsable text counts as 0, so a half-filled request can still be previewed and sent,
// with zeros in the missing fields.
uint32_t hexValue(const QLineEdit* edit)
{
    bool ok = false;
    const uint32_t v = edit->text().toUInt(&ok, 16);
    return ok ? v : 0;
}

QLabel* centredTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Packs the specifier into bits 5 to 7, the number of unused data bytes into bits 2 and 3, the
// expedited flag into bit 1 and the size flag into bit 0. Specifier 1 with 1 data byte and both
// flags gives 0x20 | 0x0C | 0x02 | 0x01 = 0x2F. A byte count outside 1 to 4 would spill out of its
// two bits, which is why the spin box is limited to that range.
uint8_t CANopenTool::sdoCommand(int specifier, int dataBytes, bool expedited, bool sizeSpecified)
{
    return uint8_t((specifier << 5) | ((4 - dataBytes) << 2) | (int(expedited) << 1) | int(sizeSpecified));
}

// Command 0x2F, index 0x1017, subindex 0 and data 5 give 2F 17 10 00 05 00 00 00. The casts to
// uint8_t keep just the low byte of each shifted value.
std::array<uint8_t, 8> CANopenTool::sdoRequestBytes(uint8_t command, uint16_t index, uint8_t subindex, uint32_t data)
{
    return {command,         uint8_t(index),       uint8_t(index >> 8),  subindex,
            uint8_t(data),   uint8_t(data >> 8),   uint8_t(data >> 16),  uint8_t(data >> 24)};
}

// Must stay in step with sdoRequestBytes: the command is the lowest byte and the data fills the
// upper half. The same example, 2F 17 10 00 05 00 00 00, becomes 0x000000050010172F. Each field is
// widened to 64 bits before its shift, otherwise the data would be shifted by its full width.
uint64_t CANopenTool::sdoRequestWord(uint8_t command, uint16_t index, uint8_t subindex, uint32_t data)
{
    return uint64_t(command) | uint64_t(index) << 8 | uint64_t(subindex) << 24 | uint64_t(data) << 32;
}

// Masking keeps the bus at 0 or 1, matching bit 31 of a received frame's key. Only the window
// title counts from 1.
CANopenTool::CANopenTool(QWidget* parent, int canBus)
    : QDialog(parent)
    , bus(canBus & 1)
{
    setWindowTitle(tr("CANopen Tool (CAN %1)").arg(bus + 1));
    resize(900, 700);
    // Taller than the board's screen with its four groups: they scroll, and
    // the window's own buttons stay below them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);

    auto* nodeBox = new QGroupBox(tr("Node ID"), this);
    auto* nodeLayout = new QHBoxLayout(nodeBox);
    nodeIdSpinBox = new QSpinBox(nodeBox);
    // A node ID has to fit the low seven bits of an identifier. 0 is left out because it addresses
    // all nodes in network management and is not a node of its own.
    nodeIdSpinBox->setRange(1, 127);
    nodeIdSpinBox->setValue(1);
    nodeLayout->addWidget(nodeIdSpinBox);
    layout->addWidget(nodeBox);

    auto* nmtBox = new QGroupBox(tr("Network Management (NMT) (all nodes)"), this);
    auto* nmtGrid = new QGridLayout(nmtBox);
    auto* goOperational = new QPushButton(tr("Go operational"), nmtBox);
    auto* addStart = new QPushButton(tr("Add \"go operational\" command to CAN outputs"), nmtBox);
    auto* goPreOperational = new QPushButton(tr("Go pre-operational"), nmtBox);
    nmtGrid->addWidget(goOperational, 0, 0);
    nmtGrid->addWidget(addStart, 0, 1);
    nmtGrid->addWidget(goPreOperational, 1, 0);
    layout->addWidget(nmtBox);

    auto* syncBox = new QGroupBox(tr("Synchronization (SYNC)"), this);
    auto* syncLayout = new QHBoxLayout(syncBox);
    auto* sendSync = new QPushButton(tr("Send sync command"), syncBox);
    syncLayout->addWidget(sendSync);
    layout->addWidget(syncBox);

    auto* pdoBox = new QGroupBox(tr("Process Data Object (PDO)"), this);
    auto* pdoGrid = new QGridLayout(pdoBox);
    for (int n = 0; n < 4; ++n) {
        pdoGrid->addWidget(new QLabel(tr("TPDO %1").arg(n + 1), pdoBox), n, 0);
        tpdoDisplays[size_t(n)] = new CanDataHexEdit(pdoBox);
        tpdoDisplays[size_t(n)]->setReadOnly(true);
        tpdoDisplays[size_t(n)]->setCanData(0);
        pdoGrid->addWidget(tpdoDisplays[size_t(n)], n, 1);
        auto* addInput = new QPushButton(tr("Add CAN input"), pdoBox);
        // The row number travels with the button: the slots read this property from sender() to
        // learn which of the four PDOs was clicked.
        addInput->setProperty("channel", n);
        auto* addOutput = new QPushButton(tr("Add RPDO CAN output"), pdoBox);
        addOutput->setProperty("channel", n);
        pdoGrid->addWidget(addInput, n, 2);
        pdoGrid->addWidget(addOutput, n, 3);
        connect(addInput, &QPushButton::clicked, this, &CANopenTool::slot_addCanInput);
        connect(addOutput, &QPushButton::clicked, this, &CANopenTool::slot_addRPDOCanOutput);
    }
    layout->addWidget(pdoBox);

    auto* sdoBox = new QGroupBox(tr("Service Data Object (SDO)"), this);
    auto* sdoLayout = new QHBoxLayout(sdoBox);
    auto* request = new QFormLayout;
    request->setLabelAlignment(Qt::AlignRight);
    request->addRow(centredTitle(tr("Request"), sdoBox));
    specifierCombo = new QComboBox(sdoBox);
    // The position in this list is the specifier value that goes into the command byte, so the
    // entries must keep their order. "initiate upload" at index 2, for instance, yields 0x40 in
    // the top three bits. Value 7 has no entry.
    specifierCombo->addItems({tr("segment download"), tr("initiate download"), tr("initiate upload"),
                              tr("segment upload"), tr("abort transfer"), tr("block upload"), tr("block download")});
    specifierCombo->setCurrentIndex(1);
    dataBytesSpinBox = new QSpinBox(sdoBox);
    dataBytesSpinBox->setRange(1, 4);
    dataBytesSpinBox->setValue(1);
    expeditedCheckBox = new QCheckBox(sdoBox);
    expeditedCheckBox->setChecked(true);
    sizeSpecifiedCheckBox = new QCheckBox(sdoBox);
    sizeSpecifiedCheckBox->setChecked(true);
    requestCommand = new HexDataLineEdit(1, sdoBox);
    requestIndex = new HexDataLineEdit(2, sdoBox);
    requestSubindex = new HexDataLineEdit(1, sdoBox);
    requestData = new HexDataLineEdit(4, sdoBox);
    requestIndex->setValue(0);
    requestSubindex->setValue(0);
    requestData->setValue(0);
    requestId = new CanIdLineEdit(sdoBox);
    requestId->setReadOnly(true);
    requestBytes = new QLineEdit(sdoBox);
    requestBytes->setReadOnly(true);
    request->addRow(tr("CCS command specifier"), specifierCombo);
    request->addRow(tr("Data bytes"), dataBytesSpinBox);
    request->addRow(tr("Expedited transfer"), expeditedCheckBox);
    request->addRow(tr("Size specified"), sizeSpecifiedCheckBox);
    request->addRow(tr("Command"), requestCommand);
    request->addRow(tr("Index"), requestIndex);
    request->addRow(tr("Subindex"), requestSubindex);
    request->addRow(tr("Data"), requestData);
    request->addRow(new LayoutLine(sdoBox));
    request->addRow(tr("CAN ID (hex|dec)"), requestId);
    request->addRow(tr("CAN DATA (hex)"), requestBytes);
    request->addRow(new LayoutLine(sdoBox));
    auto* sendSdo = new QPushButton(tr("Send SDO"), sdoBox);
    auto* generateSdo = new QPushButton(tr("Generate SDO CAN Output"), sdoBox);
    request->addRow(sendSdo);
    request->addRow(generateSdo);
    auto* response = new QFormLayout;
    response->setLabelAlignment(Qt::AlignRight);
    response->addRow(centredTitle(tr("Response"), sdoBox));
    responseCommand = new HexDataLineEdit(1, sdoBox);
    responseIndex = new HexDataLineEdit(2, sdoBox);
    responseSubindex = new HexDataLineEdit(1, sdoBox);
    responseData = new HexDataLineEdit(4, sdoBox);
    for (HexDataLineEdit* edit : {responseCommand, responseIndex, responseSubindex, responseData})
        edit->setReadOnly(true);
    response->addRow(tr("Command"), responseCommand);
    response->addRow(tr("Index"), responseIndex);
    response->addRow(tr("Subindex"), responseSubindex);
    response->addRow(tr("Data"), responseData);
    sdoLayout->addLayout(request);
    sdoLayout->addLayout(response);
    layout->addWidget(sdoBox);

    connect(goOperational, &QPushButton::clicked, this, &CANopenTool::slot_commandGoOperational);
    connect(goPreOperational, &QPushButton::clicked, this, &CANopenTool::slot_commandGoPreOperational);
    connect(addStart, &QPushButton::clicked, this, &CANopenTool::slot_addGoOperationalToCANOutputs);
    connect(sendSync, &QPushButton::clicked, this, &CANopenTool::slot_commandSync);
    connect(sendSdo, &QPushButton::clicked, this, &CANopenTool::slot_sendSDO);
    connect(generateSdo, &QPushButton::clicked, this, &CANopenTool::slot_messageFromSDO);
    // The four editors rebuild the command byte, and a typed command byte sets the four editors
    // through slot_updateSDOCommandDetails. The preview hangs on the request fields and the node
    // ID alone, since any change of the editors reaches it through the command field.
    connect(specifierCombo, &QComboBox::currentIndexChanged, this, &CANopenTool::slot_updateSDOCommand);
    connect(dataBytesSpinBox, &QSpinBox::valueChanged, this, &CANopenTool::slot_updateSDOCommand);
    connect(expeditedCheckBox, &QCheckBox::stateChanged, this, &CANopenTool::slot_updateSDOCommand);
    connect(sizeSpecifiedCheckBox, &QCheckBox::stateChanged, this, &CANopenTool::slot_updateSDOCommand);
    connect(requestCommand, &QLineEdit::textChanged, this, &CANopenTool::slot_updateSDOCommandDetails);
    connect(nodeIdSpinBox, &QSpinBox::valueChanged, this, &CANopenTool::slot_updateSDOMessagePreview);
    for (HexDataLineEdit* edit : {requestCommand, requestIndex, requestSubindex, requestData})
        connect(edit, &QLineEdit::textChanged, this, &CANopenTool::slot_updateSDOMessagePreview);
    connect(nodeIdSpinBox, &QSpinBox::valueChanged, this, &CANopenTool::slot_nodeIdChanged);
    // Without a run thread the dialog still opens and builds requests, but no TPDO or SDO reply is
    // displayed. The queued connection makes the slot run in the dialog's own thread, where
    // widgets may be touched.
    if (theRunThread)
        connect(theRunThread, &RunThread::signal_newCanFrameBatch, this, &CANopenTool::slot_newCanFrameBatch,
                Qt::QueuedConnection);

    // The editors got their starting values before the signals were connected, so the command and
    // the preview are filled by hand once. The defaults give command 0x2F.
    slot_updateSDOCommand();
    slot_updateSDOMessagePreview();
}

// Like the other getters below, this parses the field's text on each call, so there is no separate
// copy of the request to keep up to date.
uint8_t CANopenTool::commandValue() const
{
    return uint8_t(hexValue(requestCommand));
}

uint16_t CANopenTool::indexValue() const
{
    return uint16_t(hexValue(requestIndex));
}

uint8_t CANopenTool::subindexValue() const
{
    return uint8_t(hexValue(requestSubindex));
}

uint32_t CANopenTool::dataValue() const
{
    return hexValue(requestData);
}

void CANopenTool::send(uint32_t identifier, const std::array<uint8_t, 8>& bytes)
{
    CanOutputMessage::sendFrame(uint8_t(bus), identifier, bytes.data());
}

void CANopenTool::slot_commandGoOperational()
{
    // Identifier 0 is the network management command: byte 0 is the order, here start, and byte 1
    // the node addressed, where 0 means every node. The node ID spin box therefore plays no part.
    send(0x000, {0x01, 0, 0, 0, 0, 0, 0, 0});
}

void CANopenTool::slot_commandGoPreOperational()
{
    // Same frame with the order to enter pre-operational, again for all nodes.
    send(0x000, {0x80, 0, 0, 0, 0, 0, 0, 0});
}

void CANopenTool::slot_commandSync()
{
    // The empty braces make eight zero bytes, as the array is value-initialised.
    send(0x080, {});
}

void CANopenTool::slot_updateSDOCommand()
{
    // Two cases must leave the command byte alone: the editors are being set from that byte, or it
    // holds specifier 7, for which the combo box has no entry and stands at -1.
    if (updatingDetails || specifierCombo->currentIndex() < 0)
        return;
    requestCommand->setValue(sdoCommand(specifierCombo->currentIndex(), dataBytesSpinBox->value(),
                                        expeditedCheckBox->isChecked(), sizeSpecifiedCheckBox->isChecked()));
}

void CANopenTool::slot_updateSDOCommandDetails()
{
    const QString text = requestCommand->text();
    // With one digit typed the byte is not known yet, so the editors keep their values until both
    // digits are there.
    if (text.size() != 2)
        return;
    bool ok = false;
    const uint c = text.toUInt(&ok, 16);
    if (!ok)
        return;
    // Setting the editors must not write the byte back while it is typed.
    updatingDetails = true;
    const int specifier = int((c >> 5) & 7);
    // A command of 0xE0 has specifier 7, beyond the seven entries, and clears the selection
    // instead of showing a wrong one.
    specifierCombo->setCurrentIndex(specifier < specifierCombo->count() ? specifier : -1);
    // Undoes the packing in sdoCommand: 0x2F has 3 in these bits and shows 1 data byte, 0x40 has 0
    // and shows 4. Bit 4 has no editor; it survives in a typed command until one of the editors is
    // changed and the byte is rebuilt.
    dataBytesSpinBox->setValue(4 - int((c >> 2) & 3));
    expeditedCheckBox->setChecked((c & 2) != 0);
    sizeSpecifiedCheckBox->setChecked((c & 1) != 0);
    updatingDetails = false;
}

void CANopenTool::slot_updateSDOMessagePreview()
{
    // SDO requests to a node use 0x600 plus its ID, so node 5 is addressed at 0x605. slot_sendSDO
    // and slot_messageFromSDO compute the same identifier separately, so a change here has to be
    // made there too.
    requestId->setCanId(0x600 + nodeIdSpinBox->value());
    const auto bytes = sdoRequestBytes(commandValue(), indexValue(), subindexValue(), dataValue());
    QString text;
    for (uint8_t b : bytes)
        text += QString::asprintf(" %02X ", unsigned(b));
    requestBytes->setText(text);
}

void CANopenTool::slot_sendSDO()
{
    // Reads the fields again rather than the preview text, through the same helper, so the frame
    // sent has the bytes the preview shows.
    send(0x600u + uint32_t(nodeIdSpinBox->value()),
         sdoRequestBytes(commandValue(), indexValue(), subindexValue(), dataValue()));
}

void CANopenTool::slot_newCanFrameBatch(QList<canFrame_t> frames)
{
    for (const canFrame_t& frame : std::as_const(frames))
        newCanFrame(frame);
}

void CANopenTool::newCanFrame(const canFrame_t& frame)
{
    // Bit 31 carries the bus; frames of the other bus are dropped before the identifier is looked
    // at.
    if (int(frame.canChannelAndId >> 31) != bus)
        return;
    const uint32_t id = frame.canChannelAndId & 0x1FFFFFFFu;
    // The low seven bits are the node and the rest is the function: 0x285 is node 5 with function
    // 0x280. All higher bits stay in the function, so a 29-bit identifier such as 0x10000285 gives
    // 0x10000280 and matches no case below.
    if (int(id & 0x7F) != nodeIdSpinBox->value())
        return;
    const uint32_t function = id & ~0x7Fu;
    // canData holds frame byte 0 in its most significant byte.
    auto byte = [&frame](int k) { return uint32_t((frame.canData >> (56 - 8 * k)) & 0xFF); };
    switch (function) {
    case 0x180:
    case 0x280:
    case 0x380:
    case 0x480: {
        // The display takes a word with frame byte 0 lowest, the reverse of canData. Going from
        // byte 7 down to 0 leaves byte 0 at the bottom: a frame starting 34 12 followed by zeros
        // becomes 0x1234.
        uint64_t littleEndian = 0;
        for (int k = 7; k >= 0; --k)
            littleEndian = (littleEndian << 8) | byte(k);
        // Maps the function to its row: 0x380 gives (0x380 - 0x180) / 0x100 = 2, the third TPDO.
        tpdoDisplays[size_t((function - 0x180) / 0x100)]->setCanData(littleEndian);
        break;
    }
    // The reply is laid out like the request, low bytes first, so 17 10 in bytes 1 and 2 is index
    // 0x1017. It isn't matched against what was sent: each SDO reply of this node replaces the one
    // before.
    case 0x580:
        responseCommand->setValue(byte(0));
        responseIndex->setValue(byte(1) | byte(2) << 8);
        responseSubindex->setValue(byte(3));
        responseData->setValue(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
        break;
    default:
        break;
    }
}

// The values shown came from the previous node, so they are zeroed until the new one sends its
// TPDOs.
void CANopenTool::slot_nodeIdChanged(int)
{
    for (CanDataHexEdit* display : tpdoDisplays)
        display->setCanData(0);
}

namespace {

// Returns a new heap object; each caller passes it straight to the output message model and keeps
// no pointer. The little-endian setting goes with initialData as sdoRequestWord builds it, with
// frame byte 0 lowest.
CanOutputMessage* generatedMessage(int bus, quint32 canId, quint64 initialData, const QString& comment)
{
    auto* message = new CanOutputMessage();
    message->channelId = quint32(bus);
    message->canId = canId;
    message->endianness = Endianness_little;
    message->initialData = initialData;
    message->comment = comment;
    return message;
}

} // namespace

void CANopenTool::slot_addGoOperationalToCANOutputs()
{
    if (!theCanOutputMessageModel)
        return;
    // Initial data 1 in little-endian order puts 0x01 in byte 0 and zero in byte 1, the same start
    // order for all nodes that slot_commandGoOperational sends.
    theCanOutputMessageModel->addCANOutputMessage(generatedMessage(bus, 0x000, 1, QStringLiteral("CANopen start")));
}

void CANopenTool::slot_addRPDOCanOutput()
{
    // When called directly rather than by a button there is no sender, and the first PDO is taken.
    addRpdoCanOutput(sender() ? sender()->property("channel").toInt() : 0);
}

// Channel counts from 0 while the comment text counts from 1. Channel 2 with node 5 gives
// identifier 0x405 and the name RPDO 3. The data starts at zero.
void CANopenTool::addRpdoCanOutput(int channel)
{
    if (!theCanOutputMessageModel)
        return;
    const int node = nodeIdSpinBox->value();
    theCanOutputMessageModel->addCANOutputMessage(
        generatedMessage(bus, quint32(0x200 + 0x100 * channel + node), 0,
                         QStringLiteral("CANopen RPDO %1 - node %2").arg(channel + 1).arg(node)));
}

void CANopenTool::slot_messageFromSDO()
{
    if (!theCanOutputMessageModel)
        return;
    const int node = nodeIdSpinBox->value();
    const QString comment = QStringLiteral("CANopen RSDO - node %1 - index 0x%2 - sub index 0x%3")
                                .arg(QString::number(node, 16), QString::number(indexValue(), 16),
                                     QString::number(subindexValue(), 16));
    // Carries the same eight bytes slot_sendSDO would send now. Later edits in the dialog do not
    // reach the message.
    theCanOutputMessageModel->addCANOutputMessage(
        generatedMessage(bus, quint32(0x600 + node),
                         sdoRequestWord(commandValue(), indexValue(), subindexValue(), dataValue()), comment));
}

void CANopenTool::slot_addCanInput()
{
    addCanInput(sender() ? sender()->property("channel").toInt() : 0);
}

// The identifier is the one newCanFrame recognises for this row: channel 1 with node 5 gives
// 0x285. The new input is given to the model, and nothing here keeps or deletes it.
void CANopenTool::addCanInput(int channel)
{
    const int node = nodeIdSpinBox->value();
    auto* input = new CanInput();
    input->def.channelId = bus;
    input->def.canId = 0x180 + 0x100 * channel + node;
    input->def.endianness = Endianness_little;
    theCanInputsModel.addInputFromGenerator(input,
                                            QStringLiteral("CANopen TPDO %1 - node %2").arg(channel + 1).arg(node));
}
