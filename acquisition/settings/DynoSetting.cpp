/*
 * Wraps one editor widget as a setting whose value can be read, written and compared with its
 * default in the same way for each supported kind. The editor is the source of truth: its change
 * signals first refresh a mutex-protected copy for other threads and then, for settings with an
 * MCU address, write the new value to the link. The widget type chosen at construction steers the
 * switches here, and the static casts rely on it matching the editor's real class. A new kind
 * therefore has to be added to each switch that should support it.
 */
#include "DynoSetting.h"

#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "DynoSettingsLossModelEditor.h"
#include "McuThread.h"
#include "PointVectorEditor.h"
#include "QuantityComboBox.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Unit.h"
#include "functions/Argument.h"
#include "lib/Tools.h"
#include "lib/StoredNumbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QThread>


namespace {

// Accepts a curve both as the editor hands it out (QList<QPointF>) and as a generic variant list
// of points. A variant that is no list gives an empty curve.
QList<QPointF> pointsOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<QPointF>>())
        return value.value<QList<QPointF>>();
    QList<QPointF> points;
    for (const QVariant& entry : value.toList())
        points.append(entry.toPointF());
    return points;
}

} // namespace

// The key takes the channel counted from 0 and the label counted from 1: channel 2 passes 2 to the
// key template and 3 to the label. Connecting sends nothing to the MCU, so the value the editor
// holds at this moment is written only once a later change occurs.
DynoSetting::DynoSetting(QWidget* widget, const QString& keyTemplate, const QString& label, SettingWidgetType type,
                         quint32 channel, quint32 mcuAddress)
    : widget(widget)
    , keyTemplate(keyTemplate)
    , key(Tools::optionalArg(keyTemplate, channel))
    , label(Tools::optionalArg(label, channel + 1))
    , widgetType(type)
    , mcuAddress(mcuAddress)
    , channel(channel)
{
    // Taken without the mutex, since no other thread can know this object yet.
    copy = editorValue();
    // The copy first, so that whoever the editor's change reaches next reads
    // the new value from any thread.
    followEditor();
    // Address 0 stands for a setting without a configuration word. Qt calls slots in the order
    // they were connected, which is why this follows followEditor().
    if (mcuAddress != 0)
        connectDispatch();
}

QString DynoSetting::generateIdStringForAnalyze(int n) const
{
    return Tools::optionalArg(keyTemplate, n);
}

void DynoSetting::followEditor()
{
    // refreshCopy takes no arguments, so what the signals carry is dropped and the value is read
    // anew from the editor. That lets one slot serve signals of different types.
    switch (widgetType) {
    case SettingWidgetType_spinBox:
        connect(static_cast<QSpinBox*>(widget), &QSpinBox::valueChanged, this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_doubleSpinBox:
        connect(static_cast<QDoubleSpinBox*>(widget), &QDoubleSpinBox::valueChanged, this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_spinBoxWithUnit:
        connect(static_cast<SpinBoxWithUnit*>(widget), &SpinBoxWithUnit::signal_valueChangedSI, this,
                &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_lineEdit:
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textChanged, this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_comboBox:
        connect(static_cast<QComboBox*>(widget), &QComboBox::currentIndexChanged, this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_checkBox:
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::stateChanged, this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_pointVectorEditor:
        connect(static_cast<PointVectorEditor*>(widget), &PointVectorEditor::signal_vectorChanged, this,
                &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_lossModelEditor:
        connect(static_cast<DynoSettingsLossModelEditor*>(widget), &DynoSettingsLossModelEditor::signal_lossModelChanged,
                this, &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_quantityComboBox:
        connect(static_cast<QuantityComboBox*>(widget), &QuantityComboBox::signal_quantityChanged, this,
                &DynoSetting::refreshCopy);
        break;
    case SettingWidgetType_argumentWidget: {
        // The editor writes the operator's choice into its argument first; the
        // argument announces changes that come from elsewhere.
        auto* editor = static_cast<ArgumentWidget*>(widget);
        // One edit can reach several of these connections, so signal_valueChanged may come more
        // than once for it.
        connect(editor->typeCombo, &QComboBox::currentIndexChanged, this, &DynoSetting::refreshCopy);
        connect(editor->valueEdit, &QLineEdit::textChanged, this, &DynoSetting::refreshCopy);
        connect(editor->unitCombo, &UnitComboBox::signal_unitChanged, this, &DynoSetting::refreshCopy);
        connect(editor->argument, &Argument::signal_updateWidget, this, &DynoSetting::refreshCopy);
        connect(editor->argument, &Argument::signal_argumentSourceKeyChanged, this, &DynoSetting::refreshCopy);
        break;
    }
    default:
        break;
    }
}

// Covers the kinds whose value fits a single integer or float. An editor of another kind that has
// an address gets the debug line and no connection, so nothing is ever written for it.
void DynoSetting::connectDispatch()
{
    switch (widgetType) {
    case SettingWidgetType_spinBox:
        connect(static_cast<QSpinBox*>(widget), &QSpinBox::valueChanged, this,
                &DynoSetting::slot_valueChangedDispatcherInt);
        break;
    case SettingWidgetType_comboBox:
        connect(static_cast<QComboBox*>(widget), &QComboBox::currentIndexChanged, this,
                &DynoSetting::slot_valueChangedDispatcherInt);
        break;
    case SettingWidgetType_checkBox:
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::stateChanged, this,
                &DynoSetting::slot_valueChangedDispatcherInt);
        break;
    case SettingWidgetType_doubleSpinBox:
        connect(static_cast<QDoubleSpinBox*>(widget), &QDoubleSpinBox::valueChanged, this,
                &DynoSetting::slot_valueChangedDispatcherFloat);
        break;
    case SettingWidgetType_spinBoxWithUnit:
        connect(static_cast<SpinBoxWithUnit*>(widget), &SpinBoxWithUnit::signal_valueChangedSI, this,
                &DynoSetting::slot_valueChangedDispatcherFloat);
        break;
    default:
        qDebug() << "trying to connect not supported interface setting type";
        break;
    }
}

void DynoSetting::slot_valueChangedDispatcherInt(int value)
{
    // Without a link the write is dropped, not kept for later. The cast keeps the bit pattern of
    // negative numbers: -1, the index of a combo box without a selection, goes out as 4294967295.
    if (theMCUThread)
        theMCUThread->setSetting(mcuAddress, static_cast<uint32_t>(value), static_cast<uint16_t>(channel));
}

void DynoSetting::slot_valueChangedDispatcherFloat(double value)
{
    // The word holds a single-precision number, so about seven significant digits of the editor's
    // value reach the MCU.
    if (theMCUThread)
        theMCUThread->setSettingFloat(mcuAddress, static_cast<float>(value), static_cast<uint16_t>(channel));
}

void DynoSetting::refreshCopy()
{
    // The editor is read before the lock is taken and the signal is sent after its release.
    // Readers in other threads thus wait for one assignment at most, and a slot that leads back to
    // the non-recursive mutex cannot deadlock.
    const QVariant current = editorValue();
    {
        QMutexLocker lock(&copyMutex);
        copy = current;
    }
    emit signal_valueChanged();
}

QVariant DynoSetting::value() const
{
    // thread() is the thread this object lives in, the GUI thread. Elsewhere the widget must not
    // be touched; the result is copied out of the member before the locker releases the mutex.
    if (QThread::currentThread() != thread()) {
        QMutexLocker lock(&copyMutex);
        return copy;
    }
    // Relies on the enumerators from spinBox to argumentWidget being contiguous and covering the
    // supported kinds. A kind placed outside that range would read as invalid here even if
    // editorValue() knew it.
    if (widgetType < SettingWidgetType_spinBox || widgetType > SettingWidgetType_argumentWidget) {
        qDebug() << "widget not supported";
        return QVariant();
    }
    return editorValue();
}

// The kind decides the variant's type: a combo box gives its index, not its text, and a box with a
// unit gives the SI value. The results are of the form setValue() accepts, so a value read here
// can be put back.
QVariant DynoSetting::editorValue() const
{
    switch (widgetType) {
    case SettingWidgetType_spinBox:
        return static_cast<QSpinBox*>(widget)->value();
    case SettingWidgetType_doubleSpinBox:
        return static_cast<QDoubleSpinBox*>(widget)->value();
    case SettingWidgetType_spinBoxWithUnit:
        return static_cast<SpinBoxWithUnit*>(widget)->getValueSI();
    case SettingWidgetType_lineEdit:
        return static_cast<QLineEdit*>(widget)->text();
    case SettingWidgetType_comboBox:
        return static_cast<QComboBox*>(widget)->currentIndex();
    case SettingWidgetType_checkBox:
        return static_cast<QCheckBox*>(widget)->isChecked();
    case SettingWidgetType_pointVectorEditor:
        // Wrapped by fromValue because a QList<QPointF> is not a QVariantList; pointsOf()
        // recognises this type directly.
        return QVariant::fromValue(static_cast<PointVectorEditor*>(widget)->vector());
    case SettingWidgetType_lossModelEditor:
        return QVariant::fromValue(static_cast<DynoSettingsLossModelEditor*>(widget)->lossModel());
    case SettingWidgetType_quantityComboBox:
        return int(static_cast<QuantityComboBox*>(widget)->currentQuantity());
    case SettingWidgetType_argumentWidget: {
        const Argument* argument = static_cast<ArgumentWidget*>(widget)->argument;
        // Type key and source joined by a colon, the same text setValue() passes back to the
        // argument.
        return QString(argument->typeKey() + QLatin1Char(':') + argument->getSourceString());
    }
    default:
        return QVariant();
    }
}

// Neither the copy nor the MCU is touched here; both follow from the editor's change signal.
// Setting the value a Qt editor already holds therefore sends nothing, and a spin box clamps a
// number outside its range, so value() may afterwards differ from the argument.
void DynoSetting::setValue(const QVariant& value)
{
    switch (widgetType) {
    case SettingWidgetType_spinBox:
        static_cast<QSpinBox*>(widget)->setValue(value.toInt());
        break;
    case SettingWidgetType_doubleSpinBox:
        static_cast<QDoubleSpinBox*>(widget)->setValue(value.toDouble());
        break;
    case SettingWidgetType_spinBoxWithUnit:
        static_cast<SpinBoxWithUnit*>(widget)->setValueSI(value.toDouble());
        break;
    case SettingWidgetType_lineEdit:
        static_cast<QLineEdit*>(widget)->setText(value.toString());
        break;
    case SettingWidgetType_comboBox:
        static_cast<QComboBox*>(widget)->setCurrentIndex(value.toInt());
        break;
    case SettingWidgetType_checkBox:
        static_cast<QCheckBox*>(widget)->setChecked(value.toBool());
        break;
    case SettingWidgetType_pointVectorEditor:
        static_cast<PointVectorEditor*>(widget)->slot_setVector(pointsOf(value));
        break;
    case SettingWidgetType_lossModelEditor:
        static_cast<DynoSettingsLossModelEditor*>(widget)->setLossModel(StoredNumbers::doublesOf(value));
        break;
    case SettingWidgetType_quantityComboBox:
        static_cast<QuantityComboBox*>(widget)->setQuantity(static_cast<Quantity>(value.toInt()));
        break;
    case SettingWidgetType_argumentWidget:
        static_cast<ArgumentWidget*>(widget)->argument->setFromTypeKeyAndSourceString(value.toString());
        break;
    default:
        qDebug() << "widget not supported";
        break;
    }
}

// Both sides are converted to the kind's own type before comparing, since the default may be
// stored as another type or be invalid: an invalid default equals index 0 or an unticked box.
bool DynoSetting::atDefault() const
{
    const QVariant current = editorValue();
    switch (widgetType) {
    case SettingWidgetType_spinBox:
    case SettingWidgetType_comboBox:
    case SettingWidgetType_quantityComboBox:
        return current.toInt() == defaultValue.toInt();
    case SettingWidgetType_doubleSpinBox:
    case SettingWidgetType_spinBoxWithUnit:
        return current.toDouble() == defaultValue.toDouble();
    case SettingWidgetType_checkBox:
        return current.toBool() == defaultValue.toBool();
    case SettingWidgetType_lineEdit:
        // Text, loss model and curve editors are not compared with defaultValue; being empty
        // counts as the default.
        return current.toString().isEmpty();
    case SettingWidgetType_lossModelEditor: {
        // A model without coefficients passes as well.
        for (double coefficient : StoredNumbers::doublesOf(current)) {
            if (coefficient != 0)
                return false;
        }
        return true;
    }
    case SettingWidgetType_pointVectorEditor:
        return pointsOf(current).isEmpty();
    // Argument editors end here and never count as being at their default.
    default:
        return false;
    }
}
