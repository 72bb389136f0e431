/*
 * Edits one Argument through four linked fields: source type, quantity, value text and unit. Edits
 * reach the argument mainly through slot_validateAndUpdateArgument, which reads the text according
 * to the chosen type; the argument's own signals come back through
 * slot_updateWidgetToCurrentArgument. While showing is set, field changes are display only and
 * their slots write nothing, which keeps the two directions from feeding each other. Constants are
 * kept in SI and converted at the text field, while channels and project fields appear there as
 * keys.
 */
#include "ArgumentWidget.h"

#include "ArgumentLineEdit.h"
#include "Channels.h"
#include "Function.h"
#include "functions/Argument.h"
#include "functions/ArgumentType.h"
#include "functions/ProjectFieldSource.h"
#include "FunctionsModel.h"
#include "InputChannelsModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RunChannel.h"
#include "SelectionDialog.h"
#include "UnitComboBox.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIcon>

// Without an argument the widget makes its own. The parameter hides the member of the same name
// and may be null, so the body goes through this->argument.
ArgumentWidget::ArgumentWidget(QWidget* parent, Argument* argument)
    : QWidget(parent)
    , argument(argument ? argument : new Argument(this))
{
    // Building the editor only shows the argument.
    showing = true;
    connect(this->argument, &Argument::signal_updateWidget, this,
            &ArgumentWidget::slot_updateWidgetToCurrentArgument);
    connect(this->argument, &Argument::signal_argumentSourceKeyChanged, this,
            &ArgumentWidget::slot_updateWidgetToCurrentArgument);

    validator = new QDoubleValidator(this);
    // The C locale fixes the point as decimal separator, matching how slot_unitChanged writes
    // numbers and slot_validateAndUpdateArgument reads them.
    validator->setLocale(QLocale::c());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    typeCombo = new QComboBox(this);
    // The index of an entry is used directly as its ArgumentType, so the order here must follow
    // that enum.
    typeCombo->addItems({tr("null"), tr("constant"), tr("channel"), tr("proj. info")});
    quantityCombo = new QuantityComboBox(this);
    valueEdit = new ArgumentLineEdit(this);
    unitCombo = new UnitComboBox(this);
    layout->addWidget(typeCombo);
    layout->addWidget(quantityCombo);
    layout->addWidget(valueEdit);
    layout->addWidget(unitCombo);

    // Slots run in the order they were connected: the unit box has taken the new quantity before
    // quantityChosen runs.
    connect(quantityCombo, &QuantityComboBox::signal_quantityChanged, unitCombo, &UnitComboBox::slot_setQuantity);
    connect(quantityCombo, &QuantityComboBox::signal_quantityChanged, this, &ArgumentWidget::quantityChosen);
    connect(unitCombo, &UnitComboBox::signal_unitChanged, this, &ArgumentWidget::slot_unitChanged);
    connect(typeCombo, &QComboBox::currentIndexChanged, this, &ArgumentWidget::slot_typeChanged);
    // The first entry was selected while the items were added, before the connection existed, so
    // the matching field state is set up by hand.
    slot_typeChanged(typeCombo->currentIndex());

    valueEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(valueEdit, &QWidget::customContextMenuRequested, this,
            &ArgumentWidget::slot_valueContextMenuRequested);
    connect(valueEdit, &ArgumentLineEdit::signal_mouseDoubleClicked, this, &ArgumentWidget::slot_showValueSelector);
    connect(valueEdit, &QLineEdit::textChanged, this, &ArgumentWidget::slot_validateAndUpdateArgument);

    slot_updateWidgetToCurrentArgument();
    showing = false;
}

// A negative quantity lifts the lock and leaves the box on its present entry. Locking changes the
// display only; the argument takes the locked quantity with the next
// slot_validateAndUpdateArgument.
void ArgumentWidget::setLockedQuantity(Quantity quantity)
{
    lockedQuantity = int(quantity);
    if (lockedQuantity >= 0) {
        showing = true;
        quantityCombo->setQuantity(quantity);
        showing = false;
        quantityCombo->setEnabled(false);
    } else {
        quantityCombo->setEnabled(true);
    }
}

void ArgumentWidget::quantityChosen(Quantity quantity)
{
    if (!showing)
        argument->quantity = quantity;
}

void ArgumentWidget::slot_updateWidgetToCurrentArgument()
{
    // Restored at the end instead of cleared, because the constructor calls this with showing
    // already set.
    const bool wasShowing = showing;
    showing = true;
    typeCombo->setCurrentIndex(argument->getType());
    const Unit* unit = argument->unit;
    {
        // Mutes the unit box while quantity and unit change one after the other. Its slots still
        // run, so it follows the quantity; the argument's unit is set last so that it stands.
        const QSignalBlocker blocker(unitCombo);
        quantityCombo->setQuantity(lockedQuantity >= 0 ? static_cast<Quantity>(lockedQuantity) : argument->quantity);
        if (unit)
            unitCombo->setUnit(unit);
    }
    // The blocker's scope has ended, so this gets through. Sent even when the unit is unchanged,
    // as slot_unitChanged is what refreshes the value text.
    Q_EMIT unitCombo->signal_unitChanged(unitCombo->getUnit());
    showing = wasShowing;
}

void ArgumentWidget::slot_unitChanged(const Unit* unit)
{
    if (!showing)
        argument->unit = unit;
    // A constant in the chosen unit: another unit shows the same physical value.
    QString text;
    if (argument->getType() == ArgumentType_constant) {
        const double constant = argument->getConstant();
        // The text has six decimals: 10 m/s shows as 36.000000 in km/h, and 1.23456789 without a
        // unit as 1.234568.
        text = QString::number(unit ? unit->getUnitValue(constant) : constant, 'f', 6);
    } else {
        text = argument->getSourceString();
    }
    // Outside showing, a text that differs from the old one runs slot_validateAndUpdateArgument
    // through textChanged.
    valueEdit->setText(text);
}

void ArgumentWidget::slot_typeChanged(int type)
{
    const bool otherType = type != argument->getType();
    // Text of the old type means nothing under the new one. When the type came from the argument
    // itself the two agree and the text stays.
    if (otherType)
        valueEdit->clear();
    // Back to a plain editable field first, so each case below sets only what differs.
    valueEdit->setEnabled(true);
    valueEdit->setValidator(nullptr);
    valueEdit->setReadOnly(false);
    unitCombo->hide();
    switch (type) {
    case ArgumentType_null:
        valueEdit->clear();
        valueEdit->setEnabled(false);
        break;
    case ArgumentType_constant:
        valueEdit->setValidator(validator);
        unitCombo->show();
        break;
    case ArgumentType_channel:
    case ArgumentType_projectInfo:
        // Read-only stops typing, not setText: keys put in by code still announce textChanged and
        // are checked.
        valueEdit->setReadOnly(true);
        break;
    default:
        qDebug() << "void ArgumentWidget::slot_typeChanged(int)"
                 << "unhandled argument type";
        break;
    }
    // An empty value field announces no text change when it is cleared, yet
    // the argument must take the chosen source type.
    if (otherType && !showing && argument->getType() != type)
        slot_validateAndUpdateArgument();
}

// Writes the fields into the argument according to the chosen type. True means the input was
// rejected or the type is unknown; false means it was taken, or that showing is set and nothing
// was done.
bool ArgumentWidget::slot_validateAndUpdateArgument()
{
    if (showing)
        return false;
    const QString text = valueEdit->text();
    // A negative quantity means none is chosen; the argument then keeps the one it has.
    if (quantityCombo->currentQuantity() >= 0)
        argument->quantity = quantityCombo->currentQuantity();
    switch (typeCombo->currentIndex()) {
    case ArgumentType_null:
        argument->setNull(false);
        return false;
    case ArgumentType_constant: {
        const Unit* unit = unitCombo->getUnit();
        // Empty or unfinished text such as a lone minus sign reads as 0, which is then stored.
        // With km/h chosen, 36 is stored as 10 m/s.
        const double shown = QLocale::c().toDouble(text);
        argument->setConstant(unit ? unit->getSIValue(shown) : shown, false);
        return false;
    }
    case ArgumentType_channel: {
        RunChannel* channel = theChannels.getChannelByKey(text);
        if (channel) {
            argument->setChannel(channel, false);
            return false;
        }
        if (theFunctionsModel.keyOfUnreadFile(text) || theInputChannelsModel.keyOfUnreadFile(text)) {
            // The file that holds this channel could not be read (the
            // operator was told). The key stays as stored, so one bad file
            // does not wipe the settings that name its channels; repaired,
            // the next start binds them again.
            qDebug().noquote() << QStringLiteral("Channel key '%1' kept for argument %2: its file could not be read")
                                      .arg(text, objectName());
            argument->setChannel(nullptr, false);
            return false;
        }
        if (!text.isEmpty()) {
            Tools::showError(tr("Channel key '%1' is invalid for argument").arg(text));
            // Clearing runs this method once more through textChanged; the text is empty by then,
            // so no second message appears.
            valueEdit->clear();
            argument->setChannel(nullptr, false);
            return true;
        }
        argument->setChannel(nullptr, false);
        return false;
    }
    case ArgumentType_projectInfo: {
        ProjectFieldSource* source = Argument::projectFieldSource();
        // With no source set, the field is -1 and a key that is not empty is rejected like an
        // unknown one.
        const int field = source ? source->getFieldIdFromKey(text) : -1;
        if (field == -1 && !text.isEmpty()) {
            Tools::showError(tr("Project info key '%1' is invalid for argument").arg(text));
            valueEdit->clear();
            argument->setProjectInfo(-1, false);
            return true;
        }
        argument->setProjectInfo(field, false);
        return false;
    }
    default:
        qDebug() << "bool ArgumentWidget::slot_validateAndUpdateArgument()"
                 << "unhandled argument type";
        return true;
    }
}

// Offers the channels or project fields that fit the unit box's quantity. The value field is not
// written here; the chosen key reaches it through the argument's signals. Null and constant have
// nothing to pick.
void ArgumentWidget::slot_showValueSelector()
{
    const Quantity quantity = unitCombo->getQuantity();
    switch (typeCombo->currentIndex()) {
    case ArgumentType_channel: {
        const QList<AbstractChannel*> channels = theChannels.listAllChannels(quantity);
        if (channels.isEmpty()) {
            Tools::showInfo(tr("No channel with type \"%2\" is available")
                                .arg(theUnits.quantityNames.value(int(quantity))));
            return;
        }
        SelectionDialog dialog(this, tr("Select Item"));
        dialog.setContent(channels);
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
            argument->setChannel(qobject_cast<RunChannel*>(dialog.getSelectedChannel()), true);
        break;
    }
    case ArgumentType_projectInfo: {
        ProjectFieldSource* source = Argument::projectFieldSource();
        if (!source)
            return;
        SelectionDialog dialog(this, tr("Select Item"));
        dialog.setContent(source->listKeysForArgument(quantity));
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
            argument->setProjectInfo(source->getFieldIdFromKey(dialog.getSelectedKey()), true);
        break;
    }
    default:
        break;
    }
}

void ArgumentWidget::slot_valueContextMenuRequested(const QPoint& pos)
{
    auto* menu = new MyMenu(this);
    QAction* choose = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Choose channel"));
    QAction* clear = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), tr("Clear"));
    QAction* editFunction = nullptr;
    QAction* newFunction = nullptr;
    if (typeCombo->currentIndex() == ArgumentType_channel) {
        Function* function = theFunctionsModel.getFunctionByKey(valueEdit->text());
        if (function)
            editFunction = menu->addAction(QIcon::fromTheme(QStringLiteral("accessories-text-editor")),
                                          tr("Edit function"));
        newFunction = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("New function"));
    }
    QAction* picked = MyMenu::execForOwner(menu, valueEdit->mapToGlobal(pos), MyMenu::Answer::byOperator);
    // Must come before the comparisons: actions that were not offered are null, and a dismissed
    // menu would otherwise match one of them.
    if (!picked)
        return;
    if (picked == choose) {
        slot_showValueSelector();
    } else if (picked == clear) {
        valueEdit->clear();
        // Clearing a field that is already empty announces no change, so the argument is updated
        // explicitly. After a real change this runs a second time with the same result.
        slot_validateAndUpdateArgument();
    } else if (picked == editFunction) {
        // Looked up again: the menu ran an event loop.
        if (Function* function = theFunctionsModel.getFunctionByKey(valueEdit->text()))
            theFunctionsModel.editFunction(function);
    } else if (picked == newFunction) {
        const Quantity quantity = quantityCombo->currentQuantity();
        // A box without a chosen quantity passes None. A null result leaves the argument as it
        // was.
        if (Function* function = theFunctionsModel.action_newFunction(quantity < 0 ? Quantity::None : quantity))
            argument->setChannel(function, true);
    }
}

// The widget needs its own object name before this call: the four names are built from it, and
// unnamed widgets would all share "/type" and the rest.
void ArgumentWidget::bindToSettings(MySettings& settings)
{
    const QString name = objectName();
    typeCombo->setObjectName(name + QStringLiteral("/type"));
    quantityCombo->setObjectName(name + QStringLiteral("/quantity"));
    unitCombo->setObjectName(name + QStringLiteral("/unit"));
    valueEdit->setObjectName(name + QStringLiteral("/value"));
    settings.connectComboBox(typeCombo);
    quantityCombo->bindToSettings(settings);
    unitCombo->bindToSettings(settings);
    // The value comes last because a change of type clears the field, and its text is read with
    // the type and unit selected at that moment.
    settings.connectLineEdit(valueEdit);
}
