/*
 * Binds a form's editors straight to the definition of one input, so the slots read the edited
 * values from the definition and not from the widgets. A change of bus, mask, identifier or
 * time-out switch also rebuilds the model's parsing map, which keeps live decoding in step with
 * the form. Frame batches from the run thread are matched here against the same definition and
 * drive the bit preview, which therefore also works for an input that is not in the list yet.
 * Accepting goes through validate, whose true means refused; rejecting lets the base class restore
 * the values first and then brings the model's map and descriptions back in line.
 */
#include "CanInputDialog.h"

#include "CanIdLineEdit.h"
#include "CanInput.h"
#include "CanInputsModel.h"
#include "CanMaskLineEdit.h"
#include "CanMessagePreview.h"
#include "CanWord.h"
#include "ChannelSetup.h"
#include "ChannelSetupWidget.h"
#include "Channels.h"
#include "HwInfo.h"
#include "ParameterEditorManager.h"
#include "QuantityComboBox.h"
#include "RunThread.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>
#include <limits>

namespace {

// Decides the last argument of the channel editor: 1 with liteVariant, 2 without. The definition
// itself counts buses from 0.
bool singleCanBus()
{
    return theHwInfo.liteVariant;
}

} // namespace

// Works in three steps whose order matters: the rows are built, then their signals are connected,
// then the slots are called once by hand. The edited input must outlive the dialog, since the
// editors hold pointers into its definition and the destructor still uses its setup.
CanInputDialog::CanInputDialog(QWidget* parent, CanInput* edited)
    : AbstractParameterEditorDialog(parent)
    , input(edited)
    , def(&edited->def)
    , labelsAtOpen(edited->setup->labels.size())
{
    setWindowTitle(tr("CAN Input"));
    auto* box = new QHBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    box->addLayout(form);
    ParameterEditorManager* manager = parameterEditorManager;
    manager->layout = form;
    const double inf = std::numeric_limits<double>::infinity();

    nameLineEdit = manager->addEditor_channelName(tr("Name"), input);
    manager->addLayoutLine();
    channelSpinBox = manager->addEditor_withOffset(tr("Channel"), &def->channelId, 1, singleCanBus() ? 1 : 2);
    channelSpinBox->setToolTip(tr("CAN connector in the controller"));
    CanMaskLineEdit* maskEdit = manager->addEditor_canMask(tr("CAN ID mask (hex)"), &def->canMask);
    maskEdit->setToolTip(tr("Use when only part of the CAN ID needs to match.\nMessage CAN ID & mask == Channel CAN "
                            "ID & mask"));
    canIdEdit = manager->addEditor_canId(tr("CAN ID (hex|dec)"), &def->canId);
    compoundCheckBox = manager->addEditor(tr("Compound message"), &def->compoundMessage);
    // Kept in a list so that the one check box can enable or disable the three together.
    compoundEditors = {manager->addEditor(tr("Compound ID"), &def->compoundId, INT_MIN, INT_MAX),
                       manager->addEditor(tr("Compound Bit Offset"), &def->compoundIdBitOffset, INT_MIN, INT_MAX),
                       manager->addEditor(tr("Compound Bit Count"), &def->compoundIdBitCount, INT_MIN, INT_MAX)};
    manager->addLayoutLine();
    endiannessCombo = manager->addEditor(tr("Endianness"), &def->endianness);
    bitCountSpinBox = manager->addEditor(tr("Bit count"), &def->bitCount, 1, 64);
    byteOffsetSpinBox = manager->addEditor(tr("Byte offset"), &def->byteOffset, 0, 7);
    bitOffsetSpinBox = manager->addEditor(tr("Bit offset"), &def->bitOffset, 0, 63);
    manager->addEditor(tr("Signedness"), &def->isSigned);
    manager->addLayoutLine();
    preview = new CanMessagePreview(this);
    form->addRow(preview);
    manager->addLayoutLine();
    manager->addEditor(tr("Multiplier"), &def->multiplier, -inf, inf, 10);
    manager->addEditor(tr("Divider"), &def->divider, -inf, inf, 10);
    manager->addEditor(tr("Offset"), &def->offset, -inf, inf, 10);
    inputUnitCombo = manager->addEditor(tr("Input unit"), &def->inputUnit, input->setup->quantity);
    manager->addLayoutLine();
    timeoutCheckBox = manager->addEditor(tr("Enable timeout"), &def->timeoutEnable);
    timeoutTimeEditor = manager->addEditor(tr("Timeout [s]"), &def->timeoutTime, 0.0, inf, 3);
    // Quantity, unit and decimals given here are only the starting state; slot_channelSetupChanged
    // replaces them whenever the setup changes.
    timeoutValueEditor = manager->addEditor_withUnit(tr("After timeout value"), &def->timeoutValue,
                                                     input->setup->quantity, input->setup->unit, -inf, inf,
                                                     input->setup->decimals);
    manager->addLayoutLine();
    // The editor works on the qint32 field through a VehicleParamId pointer, so the enumeration
    // has to keep the size of that field.
    overrideCombo = manager->addEditor(tr("Vehicle Parameter override"),
                                       reinterpret_cast<VehicleParamId*>(&def->vehicleParamId));
    manager->addLayoutLine();
    form->addRow(buttonBox);

    channelSetupWidget = manager->addEditor(input->setup, true, true, box);

    resize(1000, height());

    // These connections come after the rows, so filling the editors with their first values does
    // not run the slots on a half-built form.
    connect(manager, &ParameterEditorManager::signal_parametersChanged, &theCanInputsModel,
            &CanInputsModel::slot_updateDescriptions);
    connect(input->setup, &ChannelSetup::signal_setupChanged, this, &CanInputDialog::slot_channelSetupChanged);
    connect(overrideCombo, &QComboBox::currentIndexChanged, this, &CanInputDialog::slot_overrideChanged);
    connect(channelSpinBox, &QSpinBox::valueChanged, this, &CanInputDialog::slot_channelIdChanged);
    connect(maskEdit, &CanMaskLineEdit::signal_maskChanged, this, &CanInputDialog::slot_canMaskChanged);
    connect(canIdEdit, &CanIdLineEdit::signal_canIdChanged, this, &CanInputDialog::slot_canIdChanged);
    connect(compoundCheckBox, &QCheckBox::stateChanged, this, &CanInputDialog::slot_compoundMessageEnabled);
    connect(timeoutCheckBox, &QCheckBox::stateChanged, this, &CanInputDialog::slot_timeoutEnableChanged);
    for (QSpinBox* spinBox : {bitCountSpinBox, byteOffsetSpinBox, bitOffsetSpinBox})
        connect(spinBox, &QSpinBox::valueChanged, this, &CanInputDialog::slot_updateExtractionMask);
    // The preview gets the new byte order from the combo box's index, not by way of the definition
    // as the other slots do.
    connect(endiannessCombo, &QComboBox::currentIndexChanged, preview, &CanMessagePreview::slot_setEndiannessInt);
    // Queued, so the batch is handled in the dialog's own thread, the only one that may touch its
    // widgets. Without a run thread the dialog still edits, but its preview gets no frames.
    if (theRunThread)
        connect(theRunThread, &RunThread::signal_newCanFrameBatch, this, &CanInputDialog::slot_newCanFrameBatch,
                Qt::QueuedConnection);

    // Values the input already had raise no signal, so each dependent state is set once here:
    // enabled rows, preview, units and the lock on quantity and labels.
    slot_compoundMessageEnabled();
    slot_timeoutEnableChanged();
    preview->slot_setEndianness(def->endianness);
    preview->setCanId(quint32(def->canId));
    slot_updateExtractionMask();
    preview->setPreviewUnknown();
    slot_channelSetupChanged();
    slot_overrideChanged();
}

CanInputDialog::~CanInputDialog()
{
    // The setup editor hands its last pending edit to the setup while the
    // children go; the rows that follow it are gone by then.
    disconnect(input->setup, nullptr, this, nullptr);
}

void CanInputDialog::slot_compoundMessageEnabled()
{
    for (QSpinBox* spinBox : std::as_const(compoundEditors))
        spinBox->setEnabled(def->compoundMessage);
}

// Besides the check box's signal, the constructor calls this too, so opening the dialog already
// rebuilds the map once.
void CanInputDialog::slot_timeoutEnableChanged()
{
    timeoutTimeEditor->setEnabled(def->timeoutEnable);
    timeoutValueEditor->setEnabled(def->timeoutEnable);
    // The time-out check looks only at the inputs that have one.
    theCanInputsModel.rebuildParsingMap();
}

void CanInputDialog::slot_updateExtractionMask()
{
    preview->updateExtractionMask(def->bitCount, def->byteOffset, def->bitOffset);
}

void CanInputDialog::slot_channelSetupChanged()
{
    ChannelSetup* setup = input->setup;
    // The quantity goes first because a unit belongs to a quantity; a setup without a unit leaves
    // the editor with what the new quantity gave it.
    timeoutValueEditor->slot_setQuantity(setup->quantity);
    if (setup->unit)
        timeoutValueEditor->slot_setUnit(setup->unit);
    timeoutValueEditor->setDecimals(setup->decimals);
    inputUnitCombo->slot_setQuantity(setup->quantity);
}

// An id from 0 to VehicleParamCount - 1 means the channel stands in for that vehicle parameter: it
// takes over the parameter's quantity, and quantity and labels are locked so that the two cannot
// drift apart. Other ids, such as the default -1, leave both free to edit.
void CanInputDialog::slot_overrideChanged()
{
    if (!channelSetupWidget)
        return;
    const int id = def->vehicleParamId;
    if (id >= 0 && id < VehicleParamCount) {
        const Quantity quantity = theChannels.getVehicleParam(id)->setup->quantity;
        if (channelSetupWidget->quantityCombo)
            channelSetupWidget->quantityCombo->setQuantity(quantity);
        channelSetupWidget->enableQuantityAndLabelsEditing(false);
    } else {
        channelSetupWidget->enableQuantityAndLabelsEditing(true);
    }
}

// The bus is part of the parsing key, so the map has to be made anew before frames reach the input
// by its new bus. Data shown so far came from the old bus and is dropped.
void CanInputDialog::slot_channelIdChanged()
{
    theCanInputsModel.rebuildParsingMap();
    preview->setPreviewUnknown();
}

void CanInputDialog::slot_canMaskChanged()
{
    theCanInputsModel.rebuildParsingMap();
    preview->setPreviewUnknown();
}

void CanInputDialog::slot_canIdChanged()
{
    theCanInputsModel.rebuildParsingMap();
    // The preview keeps its own copy of the identifier, which has to follow the edit.
    preview->setCanId(quint32(def->canId));
    preview->setPreviewUnknown();
}

// Key and mask are taken anew for each batch, so an edit applies from the next batch on. The
// multiplexer is not looked at: frames of the identifier are shown whatever compound value they
// carry.
void CanInputDialog::slot_newCanFrameBatch(QList<canFrame_t> frames)
{
    const quint32 key = input->parsingMapKey();
    // Bits 29 to 31 are compared whatever the mask says, which keeps the buses apart. With
    // identifier 0x120 on bus 0 and mask 0xFFFFFFF0, frames 0x120 to 0x12F match, while 0x120 on
    // bus 1 differs in bit 31.
    const quint32 mask = def->canMask | 0xE0000000u;
    bool matched = false;
    for (const canFrame_t& frame : std::as_const(frames)) {
        // The model's rule: the input's own identifier is not masked.
        if ((frame.canChannelAndId & mask) != key)
            continue;
        // Later matches overwrite earlier ones, so the last matching frame of the batch stays on
        // show.
        preview->setPreviewData(CanWord::orderedWord(frame.canData, def->endianness));
        matched = true;
    }
    // The bits are marked again once per batch, after the last data, and not for each frame.
    if (matched)
        slot_updateExtractionMask();
}

// Returns true to refuse. The checks do not stop at the first failure, so the operator is told of
// each problem in one go.
bool CanInputDialog::validate()
{
    bool refused = validateName();
    if (def->multiplier == 0.0) {
        Tools::showError(tr("Multiplier is set to '0'. Did you mean '1'?"));
        refused = true;
    }
    if (def->divider == 0.0) {
        Tools::showError(tr("Divider can't be set to '0'. Did you mean '1'?"));
        refused = true;
    }
    // A masked identifier would be 0 for any frame: an input with identifier 0 would match
    // whatever identifier came on its bus, and one with another identifier would match nothing.
    if (def->canMask == 0) {
        Tools::showError(tr("Mask is set to 0. Did you mean '0xffffffff'?"));
        refused = true;
    }
    // The field must end within the 64 data bits. Byte offset 6, bit offset 4 and 12 bits give 4 +
    // 48 + 12 = 64 and pass; 13 bits give 65 and are refused. The 64-bit sum cannot overflow,
    // whatever the fields hold.
    if (qint64(def->bitOffset) + qint64(def->byteOffset) * 8 + def->bitCount > 64) {
        Tools::showError(tr("You are trying to extract data out of range. Please check 'Bit count', 'Byte offset', "
                            "'Bit offset'."));
        refused = true;
    }
    if (!theCanInputsModel.labelsFit(input, labelsAtOpen))
        refused = true;
    const Quantity quantity = input->setup->quantity;
    // Only a warning: refused stays as it was, so Ok still goes through with such a scaling.
    if ((quantity == Quantity::Bitfield || quantity == Quantity::Enumerated)
        && (def->multiplier != 1.0 || def->divider != 1.0 || def->offset != 0.0))
        Tools::showError(tr("Your are using bitfield or enumerated quantity with\n multiplier!=1 || divider !=1 || "
                            "offset!=0"));
    return refused;
}

void CanInputDialog::reject()
{
    // Has to come first: the rebuild and the descriptions below read the definition, which holds
    // the edited values until the base class has put the old ones back.
    AbstractParameterEditorDialog::reject();
    // Frames go by the restored bus, mask and identifier from now on.
    theCanInputsModel.rebuildParsingMap();
    theCanInputsModel.slot_updateDescriptions();
}
