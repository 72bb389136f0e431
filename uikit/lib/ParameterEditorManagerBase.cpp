/*
 * Binds form widgets to raw memory. A row method saves the field's value, builds a widget that
 * shows it, connects the widget's change signal to a typed slot, records the widget's field and
 * adds the row. On an edit the slot asks Qt which widget sent the signal, looks up its field in
 * editorTargets, writes the new value and emits signal_parametersChanged. Nothing at run time ties
 * a field's type to its slot, so the field's address, the backup type and the connected slot have
 * to agree within the row method. Restoring walks the backups list and needs no widget.
 */
#include "ParameterEditorManagerBase.h"

#include "CanDataHexEdit.h"
#include "CanIdLineEdit.h"
#include "CanMaskLineEdit.h"
#include "ColorButton.h"
#include "HexDataLineEdit.h"
#include "LayoutLine.h"
#include "MyMenu.h"
#include "QuantityComboBox.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSerialPortInfo>
#include <QSpinBox>

#include <climits>

namespace {

// The form writes enumerations as 32-bit integers; Qt's serial enumerations
// must be that wide on every platform the program is built for.
static_assert(sizeof(QSerialPort::DataBits) == sizeof(qint32), "");
// These fields are written through a cast address as four bytes. A narrower enumeration would let
// such a write run into the member next to it.
static_assert(sizeof(QSerialPort::Parity) == sizeof(qint32), "");
static_assert(sizeof(QSerialPort::StopBits) == sizeof(qint32), "");
static_assert(sizeof(QSerialPort::FlowControl) == sizeof(qint32), "");
// A Quantity field is written by slot_quantity as a Quantity but restored as a qint32, so both
// have to cover the same bytes.
static_assert(sizeof(Quantity) == sizeof(qint32), "");

// Gives the untyped address its type back without a check. T must match the field the row mapped:
// a bool mapped to slot_int would get four bytes written over one.
template<class T>
T* as(void* target)
{
    return static_cast<T*>(target);
}

} // namespace

// The parent plays two parts: it owns this manager, and it is handed to the widgets the rows
// create, so editors made while layout is null still have an owner.
ParameterEditorManagerBase::ParameterEditorManagerBase(QWidget* parent)
    : QObject(parent)
    , editorParent(parent)
{
    // Makes the pointer type known to Qt under this exact spelling, which lookups by type name
    // need.
    qRegisterMetaType<const Unit*>("const Unit*");
}

ParameterEditorManagerBase::~ParameterEditorManagerBase() = default;

// Row methods call this before the editor exists, so the variant holds a copy that no edit has
// touched. Adding the same field twice keeps two entries, in row order. An empty writeBack leaves
// the restore to the type, which then has to be one that slot_restoreBackups handles.
void ParameterEditorManagerBase::addBackup(void* target, const QVariant& value, ParameterContainerType type,
                                           std::function<void(const ParameterBackup&)> writeBack)
{
    ParameterBackup backup;
    backup.target = target;
    backup.value = value;
    backup.type = type;
    backup.writeBack = std::move(writeBack);
    backups.append(backup);
}

// The key has to be the object that emits the change signal, since senderTarget looks up the
// sender. An editor has one field: mapping it again replaces the earlier one.
void ParameterEditorManagerBase::mapEditor(QObject* editor, void* target)
{
    editorTargets.insert(editor, target);
}

void ParameterEditorManagerBase::placeRow(const QString& label, QWidget* editor)
{
    // Checked before the label is made, so that without a form no label is left unplaced on the
    // parent widget.
    if (!layout)
        return;
    layout->addRow(new QLabel(label, editorParent), editor);
}

void ParameterEditorManagerBase::placeSpanningRow(QWidget* editor)
{
    if (layout)
        layout->addRow(editor);
}

// Qt sets sender() while a slot runs for a signal. A slot called directly, outside any signal,
// gets a null field here and so neither writes nor emits.
void* ParameterEditorManagerBase::senderTarget() const
{
    return editorTargets.value(sender(), nullptr);
}

// The field is read at once, so it must not be null. Qt clamps the shown value to the range before
// the slot is connected, so a field outside the range keeps its value until an edit: with a
// minimum of 10, a field of 0 shows 10 and stays 0.
QSpinBox* ParameterEditorManagerBase::makeIntSpinBox(const QString& label, int* field, int min, int max)
{
    addBackup(field, QVariant(qint32(*field)), ParameterContainerType::Int);
    auto* spinBox = new QSpinBox(editorParent);
    spinBox->setRange(min, max);
    spinBox->setValue(*field);
    spinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    // valueChanged also fires for setValue called from code, which the baud-rate menu relies on.
    connect(spinBox, &QSpinBox::valueChanged, this, &ParameterEditorManagerBase::slot_int);
    mapEditor(spinBox, field);
    placeRow(label, spinBox);
    return spinBox;
}

QSpinBox* ParameterEditorManagerBase::addEditor(const QString& label, int* field, int min, int max)
{
    return makeIntSpinBox(label, field, min, max);
}

QSpinBox* ParameterEditorManagerBase::addEditor(const QString& label, QSerialPort::DataBits* field)
{
    // QSerialPort numbers its data bits by their count, from 5 to 8, so the spin box's number can
    // be stored as the enumeration value without a table.
    return makeIntSpinBox(label, reinterpret_cast<int*>(field), 5, 8);
}

QSpinBox* ParameterEditorManagerBase::addEditor_baudrate(const QString& label, int* field)
{
    // The range is wide because the menu only suggests rates; the operator may type one that is
    // not in it.
    QSpinBox* spinBox = makeIntSpinBox(label, field, 10, INT_MAX);
    spinBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(spinBox, &QWidget::customContextMenuRequested, this,
            &ParameterEditorManagerBase::slot_baudrate_contextMenu);
    return spinBox;
}

// The +1 here and the -1 in slot_intWithOffset have to stay a pair. A field of 3 shows 4, and
// typing 6 stores 5. The backup holds the unshifted 3, so the restore can treat it as a plain Int.
QSpinBox* ParameterEditorManagerBase::addEditor_withOffset(const QString& label, int* field, int min, int max)
{
    addBackup(field, QVariant(qint32(*field)), ParameterContainerType::Int);
    auto* spinBox = new QSpinBox(editorParent);
    spinBox->setRange(min, max);
    spinBox->setValue(*field + 1);
    spinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    connect(spinBox, &QSpinBox::valueChanged, this, &ParameterEditorManagerBase::slot_intWithOffset);
    mapEditor(spinBox, field);
    placeRow(label, spinBox);
    return spinBox;
}

QDoubleSpinBox* ParameterEditorManagerBase::addEditor(const QString& label, double* field, double min, double max,
                                                      int decimals)
{
    addBackup(field, QVariant(*field), ParameterContainerType::Double);
    auto* spinBox = new QDoubleSpinBox(editorParent);
    // Decimals come before the value because QDoubleSpinBox rounds to the decimals in force, two
    // by default. Set afterwards, a field of 0.1234 would already have been cut to 0.12.
    spinBox->setDecimals(decimals);
    spinBox->setRange(min, max);
    spinBox->setValue(*field);
    spinBox->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    connect(spinBox, &QDoubleSpinBox::valueChanged, this, &ParameterEditorManagerBase::slot_double);
    mapEditor(spinBox, field);
    placeRow(label, spinBox);
    return spinBox;
}

// The unit affects the display alone. The signal delivers the SI number, so slot_double can serve
// this row and the plain double row alike. A unit the operator picks here is not stored in the
// record; the ValueWithUnit overload does that.
SpinBoxWithUnit* ParameterEditorManagerBase::addEditor_withUnit(const QString& label, double* field,
                                                                Quantity quantity, const Unit* unit, double min,
                                                                double max, int decimals)
{
    addBackup(field, QVariant(*field), ParameterContainerType::Double);
    auto* spinBox = new SpinBoxWithUnit(editorParent, quantity);
    if (unit)
        spinBox->slot_setUnit(unit);
    spinBox->setRangeSI(min, max);
    spinBox->setDecimals(decimals);
    spinBox->setValueSI(*field);
    connect(spinBox, &SpinBoxWithUnit::signal_valueChangedSI, this, &ParameterEditorManagerBase::slot_double);
    mapEditor(spinBox, field);
    placeRow(label, spinBox);
    return spinBox;
}

// Two connections share one mapped field: one slot writes the number, the other the unit. The
// backup copies the whole pair, so a restore brings both back together. It copies the pointer and
// not the Unit, which therefore has to stay alive.
SpinBoxWithUnit* ParameterEditorManagerBase::addEditor_withUnit(const QString& label, ValueWithUnit* field,
                                                                Quantity quantity, double min, double max,
                                                                int decimals)
{
    addBackup(field, QVariant::fromValue(*field), ParameterContainerType::DoubleWithUnit);
    auto* spinBox = new SpinBoxWithUnit(editorParent, quantity);
    if (field->second)
        spinBox->slot_setUnit(field->second);
    spinBox->setRangeSI(min, max);
    spinBox->setDecimals(decimals);
    spinBox->setValueSI(field->first);
    connect(spinBox, &SpinBoxWithUnit::signal_valueChangedSI, this,
            &ParameterEditorManagerBase::slot_valueAndUnit_changedValue);
    connect(spinBox, &SpinBoxWithUnit::signal_unitChanged, this,
            &ParameterEditorManagerBase::slot_valueAndUnit_changedUnit);
    mapEditor(spinBox, field);
    placeRow(label, spinBox);
    return spinBox;
}

// The field is itself a pointer, so the mapped address is that of the record's const Unit*. An
// edit changes which Unit it points to and leaves the Unit objects alone.
UnitComboBox* ParameterEditorManagerBase::addEditor(const QString& label, const Unit** field, Quantity quantity)
{
    addBackup(field, QVariant::fromValue(*field), ParameterContainerType::UnitPointer);
    auto* comboBox = new UnitComboBox(editorParent);
    {
        // The combo announces the units it selects while it is set up.
        const QSignalBlocker blocker(comboBox);
        comboBox->slot_setQuantity(quantity);
        // With a null field the combo keeps whatever slot_setQuantity left selected, and the field
        // stays null until signal_unitChanged arrives.
        if (*field)
            comboBox->setUnit(*field);
    }
    connect(comboBox, &UnitComboBox::signal_unitChanged, this, &ParameterEditorManagerBase::slot_unitComboBox);
    mapEditor(comboBox, field);
    placeRow(label, comboBox);
    return comboBox;
}

QuantityComboBox* ParameterEditorManagerBase::addEditor(const QString& label, Quantity* field)
{
    // The cast makes the variant a plain int, which toInt reads back on restore.
    addBackup(field, QVariant(qint32(*field)), ParameterContainerType::Int);
    auto* comboBox = new QuantityComboBox(editorParent);
    {
        const QSignalBlocker blocker(comboBox);
        comboBox->setQuantity(*field);
    }
    connect(comboBox, &QuantityComboBox::signal_quantityChanged, this, &ParameterEditorManagerBase::slot_quantity);
    mapEditor(comboBox, field);
    placeRow(label, comboBox);
    return comboBox;
}

QCheckBox* ParameterEditorManagerBase::addEditor(const QString& label, bool* field)
{
    addBackup(field, QVariant(*field), ParameterContainerType::Bool);
    auto* checkBox = new QCheckBox(editorParent);
    checkBox->setChecked(*field);
    connect(checkBox, &QCheckBox::stateChanged, this, &ParameterEditorManagerBase::slot_bool);
    mapEditor(checkBox, field);
    placeRow(label, checkBox);
    return checkBox;
}

QLineEdit* ParameterEditorManagerBase::addEditor(const QString& label, QString* field)
{
    addBackup(field, QVariant(*field), ParameterContainerType::String);
    auto* lineEdit = new QLineEdit(editorParent);
    lineEdit->setText(*field);
    // textChanged, unlike textEdited, also fires for setText called from code. The serial-port
    // menu needs that to get its pick into the field.
    connect(lineEdit, &QLineEdit::textChanged, this, &ParameterEditorManagerBase::slot_lineEdit);
    mapEditor(lineEdit, field);
    placeRow(label, lineEdit);
    return lineEdit;
}

QPlainTextEdit* ParameterEditorManagerBase::addEditor_multiline(const QString& label, QString* field)
{
    addBackup(field, QVariant(*field), ParameterContainerType::String);
    auto* textEdit = new QPlainTextEdit(editorParent);
    textEdit->setPlainText(*field);
    connect(textEdit, &QPlainTextEdit::textChanged, this, &ParameterEditorManagerBase::slot_plainTextEdit);
    mapEditor(textEdit, field);
    placeRow(label, textEdit);
    return textEdit;
}

// The plain text row does the backup and the binding; this adds the menu. The field stays free
// text, so a port that is not plugged in can still be typed.
QLineEdit* ParameterEditorManagerBase::addEditor_serialPort(const QString& label, QString* field)
{
    QLineEdit* lineEdit = addEditor(label, field);
    lineEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lineEdit, &QWidget::customContextMenuRequested, this,
            &ParameterEditorManagerBase::slot_serialPort_contextMenu);
    return lineEdit;
}

QLineEdit* ParameterEditorManagerBase::addEditor(const QString& label, QByteArray* field)
{
    // The raw bytes are saved, not the shown text, so a restore brings back even bytes that are
    // not valid UTF-8.
    addBackup(field, QVariant(*field), ParameterContainerType::ByteArray);
    auto* lineEdit = new QLineEdit(editorParent);
    lineEdit->setText(QString::fromUtf8(*field));
    connect(lineEdit, &QLineEdit::textChanged, this, &ParameterEditorManagerBase::slot_lineEditByteArray);
    mapEditor(lineEdit, field);
    placeRow(label, lineEdit);
    return lineEdit;
}

ColorButton* ParameterEditorManagerBase::addEditor(const QString& label, QColor* field)
{
    addBackup(field, QVariant(*field), ParameterContainerType::Color);
    auto* button = new ColorButton(editorParent);
    button->setColor(*field);
    connect(button, &ColorButton::signal_colorChanged, this, &ParameterEditorManagerBase::slot_colorButton);
    mapEditor(button, field);
    placeRow(label, button);
    return button;
}

CanIdLineEdit* ParameterEditorManagerBase::addEditor_canId(const QString& label, int* field)
{
    addBackup(field, QVariant(qint32(*field)), ParameterContainerType::Int);
    auto* edit = new CanIdLineEdit(editorParent);
    edit->setCanId(*field);
    connect(edit, &CanIdLineEdit::signal_canIdChanged, this, &ParameterEditorManagerBase::slot_int);
    mapEditor(edit, field);
    placeRow(label, edit);
    return edit;
}

CanMaskLineEdit* ParameterEditorManagerBase::addEditor_canMask(const QString& label, quint32* field)
{
    addBackup(field, QVariant(*field), ParameterContainerType::UInt32);
    auto* edit = new CanMaskLineEdit(editorParent);
    edit->setCanMask(*field);
    // With this as the context object, sender() inside the lambda still reports the edit, which
    // slot_int needs to find the field. The cast keeps all 32 bits: 0xFFFFFFFF becomes -1, and
    // those bytes read as 0xFFFFFFFF again in the quint32 field.
    connect(edit, &CanMaskLineEdit::signal_maskChanged, this,
            [this](uint32_t mask) { slot_int(static_cast<int>(mask)); });
    mapEditor(edit, field);
    placeRow(label, edit);
    return edit;
}

HexDataLineEdit* ParameterEditorManagerBase::addEditor_hex16(const QString& label, int* field)
{
    addBackup(field, QVariant(qint32(*field)), ParameterContainerType::Int);
    auto* edit = new HexDataLineEdit(2, editorParent);
    edit->setValue(static_cast<unsigned int>(*field));
    connect(edit, &HexDataLineEdit::signal_valueChanged, this,
            [this](uint32_t value) { slot_int(static_cast<int>(value)); });
    mapEditor(edit, field);
    placeRow(label, edit);
    return edit;
}

CanDataHexEdit* ParameterEditorManagerBase::addEditor_canDataHex(const QString& label, quint64* field)
{
    addBackup(field, QVariant(qulonglong(*field)), ParameterContainerType::UInt64);
    auto* edit = new CanDataHexEdit(editorParent);
    edit->setCanData(*field);
    // The trip through qint64 loses nothing: data with its top bit set turns negative here, and
    // slot_qint64 converts it back to the same 64 bits.
    connect(edit, &CanDataHexEdit::signal_dataChanged, this,
            [this](unsigned long long data) { slot_qint64(static_cast<qint64>(data)); });
    mapEditor(edit, field);
    placeRow(label, edit);
    return edit;
}

// The stored numbers travel as item data, so the items may stand in any order and their values may
// have gaps. With the stop-bits list 1, 3, 2, a field of 3 selects index 1, and picking index 2
// stores 2.
QComboBox* ParameterEditorManagerBase::addEditor_comboBox(const QString& label, qint32* field,
                                                          const QList<std::pair<int, QString>>& items)
{
    addBackup(field, QVariant(*field), ParameterContainerType::Int);
    auto* comboBox = new QComboBox(editorParent);
    int selected = 0;
    // Adding to an empty combo box makes Qt select the first item by itself. No slot is connected
    // yet, so the field is not touched.
    for (int i = 0; i < items.size(); ++i) {
        comboBox->addItem(QIcon(), items.at(i).second, QVariant(items.at(i).first));
        if (items.at(i).first == *field)
            selected = i;
    }
    comboBox->setCurrentIndex(items.isEmpty() ? -1 : selected);
    connect(comboBox, &QComboBox::currentIndexChanged, this, &ParameterEditorManagerBase::slot_comboBox);
    mapEditor(comboBox, field);
    placeRow(label, comboBox);
    return comboBox;
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, SamplingMode* field)
{
    // The glyphs show how each mode joins the samples; they are not translated.
    return addEnumEditor(label, field,
                         {{0, tr("sample and hold") + QStringLiteral(" ⋰⋱⋰⋱⋰⋱")},
                          {1, tr("interpolate") + QStringLiteral(" ∿∿∿")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, QSerialPort::Parity* field)
{
    // The numbers are QSerialPort's own and skip 1, so the list position cannot stand for the
    // value: even parity is at index 1 and stores 2.
    return addEnumEditor(label, field,
                         {{0, tr("No parity")},
                          {2, tr("Even parity")},
                          {3, tr("Odd parity")},
                          {4, tr("Space parity")},
                          {5, tr("Mark parity")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, QSerialPort::StopBits* field)
{
    // Listed by length, not by number: QSerialPort gives two stop bits the value 2 and one and a
    // half the value 3.
    return addEnumEditor(label, field, {{1, tr("One stop")}, {3, tr("One and half stop")}, {2, tr("Two stop")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, QSerialPort::FlowControl* field)
{
    return addEnumEditor(label, field,
                         {{0, tr("No flow control")}, {1, tr("Hardware control")}, {2, tr("Software control")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, Endianness* field)
{
    return addEnumEditor(label, field, {{0, tr("big endian")}, {1, tr("little endian")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, Signedness* field)
{
    return addEnumEditor(label, field, {{0, tr("unsigned")}, {1, tr("signed")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, NewLineType* field)
{
    return addEnumEditor(label, field,
                         {{0, QStringLiteral("CR")}, {1, QStringLiteral("CRLF")}, {2, tr("none")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, ReplyFormat* field)
{
    return addEnumEditor(label, field,
                         {{0, tr("Text decimal")},
                          {1, tr("Text hexadecimal")},
                          {2, tr("Binary big endian")},
                          {3, tr("Binary little endian")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, ModbusFunctionCode* field)
{
    // The stored number is the function code in the label, so 0x05 is stored as 5. No item carries
    // 0, so a field of 0 shows the first item and stays 0 until another is picked.
    return addEnumEditor(label, field,
                         {{1, tr("0x01 Read coils")},
                          {2, tr("0x02 Read discrete inputs")},
                          {3, tr("0x03 Read holding registers")},
                          {4, tr("0x04 Read input registers")},
                          {5, tr("0x05 Write single coil")},
                          {6, tr("0x06 Write single register")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, CommandFormat* field)
{
    return addEnumEditor(label, field, {{0, tr("Text")}, {1, tr("Binary hexadecimal")}});
}

QComboBox* ParameterEditorManagerBase::addEditor(const QString& label, PriorityGroup* field)
{
    // The position in priorityGroupNames() becomes the stored value, so that list has to follow
    // the order of the enumeration. A name inserted in the middle would shift the values of those
    // after it.
    QList<std::pair<int, QString>> items;
    const QStringList names = priorityGroupNames();
    for (int i = 0; i < names.size(); ++i)
        items.append({i, names.at(i)});
    return addEnumEditor(label, field, items);
}

void ParameterEditorManagerBase::addLayoutLine()
{
    // A separator is not returned, so the caller could not place it. Without a form none is made,
    // and a message says so, where an editor row stays silent.
    if (!layout) {
        qDebug() << "void ParameterEditorManager::addLayoutLine()"
                 << "Layout not set";
        return;
    }
    layout->addRow(new LayoutLine(editorParent));
}

// Writes the fields and not the editors, which go on showing the edited values. The bound records
// must still be alive here. A field with two rows ends up with the later row's backup, which
// differs from the first if the field changed between the two.
void ParameterEditorManagerBase::slot_restoreBackups()
{
    restoringBackups = true;
    for (const ParameterBackup& backup : std::as_const(backups)) {
        void* target = backup.target;
        // A row's own writeBack takes precedence over the type. It gets the whole backup, so it
        // can reach both the target and the saved value.
        if (backup.writeBack) {
            backup.writeBack(backup);
            continue;
        }
        switch (backup.type) {
        case ParameterContainerType::UnitPointer:
            *as<const Unit*>(target) = backup.value.value<const Unit*>();
            break;
        case ParameterContainerType::Double:
            *as<double>(target) = backup.value.toDouble();
            break;
        case ParameterContainerType::DoubleWithUnit:
            *as<ValueWithUnit>(target) = backup.value.value<ValueWithUnit>();
            break;
        case ParameterContainerType::Bool:
            *as<bool>(target) = backup.value.toBool();
            break;
        // Covers enumeration and Quantity fields too, as their rows save the number as a 32-bit
        // int.
        case ParameterContainerType::Int:
            *as<qint32>(target) = backup.value.toInt();
            break;
        case ParameterContainerType::UInt32:
            *as<quint32>(target) = backup.value.toUInt();
            break;
        case ParameterContainerType::UInt64:
            *as<quint64>(target) = backup.value.toULongLong();
            break;
        case ParameterContainerType::String:
            *as<QString>(target) = backup.value.toString();
            break;
        case ParameterContainerType::ByteArray:
            *as<QByteArray>(target) = backup.value.toByteArray();
            break;
        case ParameterContainerType::Color:
            *as<QColor>(target) = backup.value.value<QColor>();
            break;
        // The target is a live QShortcut and not a plain value, so the key has to go through
        // setKey for Qt to register it.
        case ParameterContainerType::KeySequence:
            as<QShortcut>(target)->setKey(backup.value.value<QKeySequence>());
            break;
        // Reached by a channel-model type whose row gave no writeBack. The field keeps its edited
        // value, and the loop goes on with the remaining backups.
        default:
            qDebug() << "void ParameterEditorManager::slot_restoreBackups()"
                     << "Unhandled ParameterContainerType" << static_cast<int>(backup.type);
            break;
        }
    }
    // Cleared before the signal, so a directly connected listener sees the restore as finished.
    restoringBackups = false;
    Q_EMIT signal_parametersChanged();
}

void ParameterEditorManagerBase::slot_unitComboBox(const Unit* unit)
{
    if (void* target = senderTarget()) {
        *as<const Unit*>(target) = unit;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_double(double value)
{
    if (void* target = senderTarget()) {
        *as<double>(target) = value;
        Q_EMIT signal_parametersChanged();
    }
}

// Stores 32 bits whichever way the field reads them, so it serves int and quint32 fields alike.
// The CAN-id, mask and hex16 rows end here as well as the spin boxes.
void ParameterEditorManagerBase::slot_int(int value)
{
    if (void* target = senderTarget()) {
        *as<qint32>(target) = value;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_qint64(qint64 value)
{
    if (void* target = senderTarget()) {
        *as<quint64>(target) = static_cast<quint64>(value);
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_intWithOffset(int value)
{
    if (void* target = senderTarget()) {
        *as<qint32>(target) = value - 1;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_quantity(Quantity quantity)
{
    if (void* target = senderTarget()) {
        *as<Quantity>(target) = quantity;
        Q_EMIT signal_parametersChanged();
    }
}

// Qt sends 0 for unchecked, 1 for partially checked and 2 for checked, so both non-zero states
// store true.
void ParameterEditorManagerBase::slot_bool(int state)
{
    if (void* target = senderTarget()) {
        *as<bool>(target) = state != Qt::Unchecked;
        Q_EMIT signal_parametersChanged();
    }
}

// The index sent by the signal is dropped, because the number to store is the current item's data
// and not its position.
void ParameterEditorManagerBase::slot_comboBox()
{
    auto* comboBox = qobject_cast<QComboBox*>(sender());
    void* target = senderTarget();
    if (!comboBox || !target)
        return;
    *as<qint32>(target) = comboBox->currentData(Qt::UserRole).toInt();
    Q_EMIT signal_parametersChanged();
}

void ParameterEditorManagerBase::slot_lineEdit(const QString& text)
{
    if (void* target = senderTarget()) {
        *as<QString>(target) = text;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_lineEditByteArray(const QString& text)
{
    if (void* target = senderTarget()) {
        *as<QByteArray>(target) = text.toLatin1();
        Q_EMIT signal_parametersChanged();
    }
}

// The signal of a QPlainTextEdit carries no text, so the sender is needed both as the widget to
// read from and as the key to the field.
void ParameterEditorManagerBase::slot_plainTextEdit()
{
    auto* textEdit = qobject_cast<QPlainTextEdit*>(sender());
    void* target = senderTarget();
    if (!textEdit || !target)
        return;
    *as<QString>(target) = textEdit->toPlainText();
    Q_EMIT signal_parametersChanged();
}

// Number and unit are stored separately, each followed by its own signal, so a listener cannot
// count on a change of both arriving at once.
void ParameterEditorManagerBase::slot_valueAndUnit_changedValue(double value)
{
    if (void* target = senderTarget()) {
        as<ValueWithUnit>(target)->first = value;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_valueAndUnit_changedUnit(const Unit* unit)
{
    if (void* target = senderTarget()) {
        as<ValueWithUnit>(target)->second = unit;
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_colorButton(const QColor& color)
{
    if (void* target = senderTarget()) {
        *as<QColor>(target) = color;
        Q_EMIT signal_parametersChanged();
    }
}

// Connected by the addEditor template in the header. The target is the QShortcut itself, so a new
// key takes effect at once, before the form is closed.
void ParameterEditorManagerBase::slot_shortcut(const QKeySequence& sequence)
{
    if (void* target = senderTarget()) {
        as<QShortcut>(target)->setKey(sequence);
        Q_EMIT signal_parametersChanged();
    }
}

void ParameterEditorManagerBase::slot_serialPort_contextMenu(const QPoint& pos)
{
    auto* lineEdit = qobject_cast<QLineEdit*>(sender());
    if (!lineEdit)
        return;
    auto* menu = new MyMenu(editorParent);
    // The ports are listed anew each time the menu opens, so a device plugged in meanwhile
    // appears.
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        menu->addAction(port.portName());
    // A null result leaves the text alone. Otherwise setText fires textChanged and slot_lineEdit
    // stores the name, so no write is needed here.
    if (QAction* picked = MyMenu::execForOwner(menu, lineEdit->mapToGlobal(pos), MyMenu::Answer::byOperator))
        lineEdit->setText(picked->text());
}

void ParameterEditorManagerBase::slot_baudrate_contextMenu(const QPoint& pos)
{
    auto* spinBox = qobject_cast<QSpinBox*>(sender());
    if (!spinBox)
        return;
    auto* menu = new MyMenu(editorParent);
    // QString::number writes bare digits without group separators, so toInt reads the same rate
    // back from the picked text.
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        menu->addAction(QString::number(rate));
    // The pick goes through the spin box, so the display follows and slot_int stores it. A rate
    // equal to the one shown fires no signal and writes nothing.
    if (QAction* picked = MyMenu::execForOwner(menu, spinBox->mapToGlobal(pos), MyMenu::Answer::byOperator))
        spinBox->setValue(picked->text().toInt());
}
