/*
 * Edits one signal through a form whose editors write straight into a private copy. After a change
 * the manager's signal leads to publish(), which hands a further copy to the message and asks for
 * a new preview. The copy must exist before the editors are added, because they are given pointers
 * to its fields. A change of argument can change the quantity, and then the units of the fallback
 * value and of the output follow.
 */
#include "CanOutputChannelDialog.h"

#include "Argument.h"
#include "CanOutputChannel.h"
#include "CanOutputMessage.h"
#include "ParameterEditorManager.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Tools.h"
#include "lib/Units.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMutexLocker>

#include <limits>

CanOutputChannelDialog::CanOutputChannelDialog(QWidget* parent, CanOutputMessage* owner, int channelIndex)
    : AbstractParameterEditorDialog(parent)
    , message(owner)
    , index(channelIndex)
{
    if (index < 0) {
        edited = std::make_unique<CanOutputChannel>();
    } else {
        // The copy is taken under the mutex because the signal list is shared with the trigger
        // thread; index must name an existing signal.
        QMutexLocker lock(&message->mutex);
        edited = std::make_unique<CanOutputChannel>(*message->channels.at(index));
    }
    setWindowTitle(tr("CAN Output"));
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    ParameterEditorManager* manager = parameterEditorManager;
    manager->layout = form;
    const double inf = std::numeric_limits<double>::infinity();
    CanOutputChannel* c = edited.get();
    const Quantity quantity = c->argument->quantity;
    shownQuantity = int(quantity);

    manager->addEditor(c->argument);
    fallbackEditor = manager->addEditor_withUnit(tr("Fallback value"), &c->fallbackValue, quantity, c->fallbackUnit,
                                                 -inf, inf, 10);
    outputUnitCombo = manager->addEditor(tr("Output unit"), &c->outputUnit, quantity);
    manager->addLayoutLine();
    manager->addEditor(tr("Offset"), &c->offset, -inf, inf, 10);
    manager->addEditor(tr("Multiplier"), &c->multiplier, -inf, inf, 10);
    manager->addEditor(tr("Divider"), &c->divider, -inf, inf, 10);
    manager->addLayoutLine();
    manager->addEditor(tr("Bit count"), &c->bitCount, 1, 64);
    manager->addEditor(tr("Byte offset"), &c->byteOffset, 0, 7);
    manager->addEditor(tr("Bit offset"), &c->bitOffset, 0, 63);
    manager->addEditor(tr("Signedness"), &c->isSigned);
    manager->addLayoutLine();
    manager->addEditor(tr("Comment"), &c->comment);
    form->addRow(buttonBox);

    // The fallback's unit is only how it is shown; the value stays SI.
    const Unit* fallbackUnitBackup = c->fallbackUnit;
    connect(fallbackEditor, &SpinBoxWithUnit::signal_unitChanged, this, [this](const Unit* unit) {
        edited->fallbackUnit = unit;
        publish();
    });
    // The unit handler above writes to the edited copy itself, so a cancel has to put the old unit
    // back here and publish it.
    connect(this, &QDialog::rejected, this, [this, fallbackUnitBackup] {
        edited->fallbackUnit = fallbackUnitBackup;
        publish();
    });
    connect(manager, &ParameterEditorManager::signal_parametersChanged, this, [this] {
        const Quantity now = edited->argument->quantity;
        // This runs on any parameter change, so the units are reset only when the quantity differs
        // from the one shown.
        if (int(now) != shownQuantity) {
            shownQuantity = int(now);
            fallbackEditor->slot_setQuantity(now);
            outputUnitCombo->slot_setQuantity(now);
        }
        publish();
    });
}

// Defined here, where CanOutputChannel is a complete type, because unique_ptr needs that to delete
// it.
CanOutputChannelDialog::~CanOutputChannelDialog() = default;

void CanOutputChannelDialog::publish()
{
    // A new signal reaches the message only when its dialog is accepted.
    if (index >= 0)
        message->replaceChannel(index, *edited);
    emit signal_updatePreview();
}

bool CanOutputChannelDialog::validate()
{
    // True means refused. All three checks run, so the operator sees each problem in one go.
    bool refused = false;
    if (edited->multiplier == 0.0) {
        Tools::showError(tr("Multiplier is set to '0'. Did you mean '1'?"));
        refused = true;
    }
    if (edited->divider == 0.0) {
        Tools::showError(tr("Divider can't be set to '0'. Did you mean '1'?"));
        refused = true;
    }
    // The editors' separate ranges still allow a field past the end of the word. Byte offset 7
    // with 8 bits gives 56 + 8 = 64 and passes; 9 bits give 65 and are refused.
    if (qint64(edited->bitOffset) + qint64(edited->byteOffset) * 8 + edited->bitCount > 64) {
        Tools::showError(tr("You are trying to extract data out of range. Please check 'Bit count', 'Byte offset', "
                            "'Bit offset'."));
        refused = true;
    }
    return refused;
}
