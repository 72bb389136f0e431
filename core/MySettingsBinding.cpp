// Binding of Qt's own widget kinds to keys of the settings store and their
// change slots. The program's own widgets bind themselves beside their classes.

#include "MySettings.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>

namespace {

// Restores widgets from the settings store, then writes their later changes back. Binding builds a
// key from the prefix and the object name, loads a stored value with the widget's signals blocked,
// and only then connects the change slot. Except for headers and splitters, it ends by emitting
// the change signal by hand, which informs other listeners and also stores the current value, even
// when the key was missing. The slots rebuild the key from sender(), so an object name must be set
// before binding and stay unchanged. Header moves and resizes restart this delay, so a drag does
// not save at every step.
constexpr int kHeaderSaveDelayMs = 500;

} // namespace

QString MySettings::bindingKey(const QObject* widget) const
{
    // Two widgets with the same object name under one prefix would share a key and overwrite each
    // other's value.
    return keyPrefix + widget->objectName();
}

QString MySettings::senderKey() const
{
    const QObject* source = sender();
    // sender() is null when a slot is called directly instead of through a signal. The empty key
    // then makes setting_variant_ChangedSlot store nothing.
    return source ? bindingKey(source) : QString();
}

// --- Qt's own widget kinds -------------------------------------------------

void MySettings::connectCheckBox(QCheckBox* checkBox)
{
    const QString key = bindingKey(checkBox);
    if (contains(key)) {
        // The blocker has to end with this block: if it were still alive at the emit below, it
        // would swallow that signal too.
        const QSignalBlocker blocker(checkBox);
        // The state is kept as its number, 0, 1 or 2, so a partially checked box (1) survives a
        // restart.
        checkBox->setCheckState(static_cast<Qt::CheckState>(value(key).toInt()));
    }
    connect(checkBox, &QCheckBox::stateChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT checkBox->stateChanged(checkBox->checkState());
}

void MySettings::connectTabWidget(QTabWidget* tabWidget)
{
    const QString key = bindingKey(tabWidget);
    if (contains(key)) {
        const QSignalBlocker blocker(tabWidget);
        tabWidget->setCurrentIndex(value(key).toInt());
    }
    connect(tabWidget, &QTabWidget::currentChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT tabWidget->currentChanged(tabWidget->currentIndex());
}

void MySettings::connectSlider(QAbstractSlider* slider)
{
    const QString key = bindingKey(slider);
    if (contains(key)) {
        const QSignalBlocker blocker(slider);
        // A stored text that is no number reads as 0 here, and the slider then limits it to its
        // own range.
        slider->setValue(value(key).toInt());
    }
    connect(slider, &QAbstractSlider::valueChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT slider->valueChanged(slider->value());
}

void MySettings::connectSpinBox(QSpinBox* spinBox)
{
    const QString key = bindingKey(spinBox);
    if (contains(key)) {
        bool ok = false;
        const int stored = value(key).toInt(&ok);
        // An unreadable number leaves the value the page has set, instead of turning into 0.
        if (ok) {
            const QSignalBlocker blocker(spinBox);
            // The box limits the value to its range, so the range must be set before binding. With
            // a range of 0 to 10, a stored 25 shows as 10, and the emit below writes 10 back over
            // it.
            spinBox->setValue(stored);
        }
    }
    connect(spinBox, &QSpinBox::valueChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT spinBox->valueChanged(spinBox->value());
}

void MySettings::connectDoubleSpinBox(QDoubleSpinBox* spinBox)
{
    const QString key = bindingKey(spinBox);
    if (contains(key)) {
        bool ok = false;
        const double stored = value(key).toDouble(&ok);
        if (ok) {
            const QSignalBlocker blocker(spinBox);
            // The box also rounds to its decimals: with two decimals a stored 1.234 becomes 1.23
            // and is stored that way, so set the decimals before binding.
            spinBox->setValue(stored);
        }
    }
    connect(spinBox, &QDoubleSpinBox::valueChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT spinBox->valueChanged(spinBox->value());
    // setValue() does not emit editingFinished, so listeners that wait for the end of an edit get
    // their first value from this line.
    Q_EMIT spinBox->editingFinished();
}

void MySettings::connectLineEdit(QLineEdit* lineEdit)
{
    const QString key = bindingKey(lineEdit);
    if (contains(key)) {
        const QSignalBlocker blocker(lineEdit);
        lineEdit->setText(value(key).toString());
    }
    connect(lineEdit, &QLineEdit::textChanged, this, &MySettings::setting_LineEdit_ChangedSlot);
    Q_EMIT lineEdit->textChanged(lineEdit->text());
    Q_EMIT lineEdit->editingFinished();
}

// The store holds the result of encrypt(), and loading goes through decrypt(). The two must stay
// inverse, because the emit at the end encrypts the loaded text and writes it back during binding.
void MySettings::connectLineEditPassword(QLineEdit* lineEdit)
{
    const QString key = bindingKey(lineEdit);
    if (contains(key)) {
        const QSignalBlocker blocker(lineEdit);
        lineEdit->setText(decrypt(value(key).toString()));
    }
    connect(lineEdit, &QLineEdit::textChanged, this, &MySettings::setting_LineEditPassword_ChangedSlot);
    Q_EMIT lineEdit->textChanged(lineEdit->text());
    Q_EMIT lineEdit->editingFinished();
}

void MySettings::connectTextEdit(QPlainTextEdit* textEdit)
{
    const QString key = bindingKey(textEdit);
    if (contains(key)) {
        const QSignalBlocker blocker(textEdit);
        textEdit->setPlainText(value(key).toString());
    }
    connect(textEdit, &QPlainTextEdit::textChanged, this, &MySettings::setting_TextEdit_ChangedSlot);
    Q_EMIT textEdit->textChanged();
}

void MySettings::connectComboBox(QComboBox* comboBox)
{
    const QString key = bindingKey(comboBox);
    if (contains(key)) {
        const QSignalBlocker blocker(comboBox);
        // Versions before 2.25.0 stored the item's text; the re-announcement
        // below rewrites the key as the index. A text that no item has leaves
        // the page's choice rather than clearing the box.
        if (oldComboBoxFormat) {
            // runMigrationSteps sets the flag when the stored version is below 2.25.0, so it has
            // to run before combo boxes are bound. Otherwise the old text would be read as a
            // number and give index 0.
            const int index = comboBox->findText(value(key).toString(), Qt::MatchExactly);
            if (index >= 0)
                comboBox->setCurrentIndex(index);
        } else {
            comboBox->setCurrentIndex(value(key).toInt());
        }
    }
    connect(comboBox, &QComboBox::currentIndexChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT comboBox->currentTextChanged(comboBox->currentText());
    Q_EMIT comboBox->currentIndexChanged(comboBox->currentIndex());
}

// Stores the text instead of the index, so a saved choice survives reordered items. Only
// currentTextChanged is connected to the store; the index signal is emitted for other listeners.
void MySettings::connectComboBoxText(QComboBox* comboBox)
{
    const QString key = bindingKey(comboBox);
    if (contains(key)) {
        const QSignalBlocker blocker(comboBox);
        comboBox->setCurrentText(value(key).toString());
    }
    connect(comboBox, &QComboBox::currentTextChanged, this, &MySettings::setting_variant_ChangedSlot);
    Q_EMIT comboBox->currentTextChanged(comboBox->currentText());
    Q_EMIT comboBox->currentIndexChanged(comboBox->currentIndex());
}

void MySettings::connectHeaderView(QHeaderView* header)
{
    const QString key = bindingKey(header);
    if (contains(key)) {
        const QSignalBlocker blocker(header);
        header->restoreState(value(key).toByteArray());
        // The saved state carries resize mode and movability as well, so both are set after
        // restoreState(), which would otherwise bring back the old ones.
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setSectionsMovable(true);
    }
    connect(header, &QHeaderView::sectionMoved, this, &MySettings::setting_QHeaderView_ChangedSlot_Trigger);
    connect(header, &QHeaderView::sectionResized, this, &MySettings::setting_QHeaderView_ChangedSlot_Trigger);
    // A destroyed header must leave the save list before the timer runs.
    connect(header, &QObject::destroyed, this, [this](QObject* gone) { pendingHeaderViews.removeAll(gone); });
}

void MySettings::connectSplitter(QSplitter* splitter)
{
    const QString key = bindingKey(splitter) + QStringLiteral("/splitterSizes");
    if (contains(key)) {
        const QList<int> sizes = value(key).value<QList<int>>();
        // Sizes saved for another number of panes are ignored: a stored pair does not touch a
        // splitter that now has three. The panes must therefore be added before binding.
        if (sizes.size() == splitter->count()) {
            const QSignalBlocker blocker(splitter);
            splitter->setSizes(sizes);
        }
    }
    connect(splitter, &QSplitter::splitterMoved, this, &MySettings::setting_Splitter_ChangedSlot);
}

// --- change slots --------------------------------------------------------------

void MySettings::setting_variant_ChangedSlot(const QVariant& changed)
{
    // The signal's argument arrives converted to a QVariant, which lets check states, indexes,
    // numbers and combo box texts share this slot.
    const QString key = senderKey();
    if (!key.isEmpty())
        setValue(key, changed);
}

void MySettings::setting_LineEdit_ChangedSlot()
{
    if (auto* lineEdit = qobject_cast<QLineEdit*>(sender()))
        setValue(bindingKey(lineEdit), lineEdit->text());
}

void MySettings::setting_LineEditPassword_ChangedSlot()
{
    if (auto* lineEdit = qobject_cast<QLineEdit*>(sender()))
        setValue(bindingKey(lineEdit), encrypt(lineEdit->text()));
}

// textChanged of a QPlainTextEdit carries no text, so the slot reads it from the sender.
void MySettings::setting_TextEdit_ChangedSlot()
{
    if (auto* textEdit = qobject_cast<QPlainTextEdit*>(sender()))
        setValue(bindingKey(textEdit), textEdit->toPlainText());
}

void MySettings::setting_Splitter_ChangedSlot()
{
    if (auto* splitter = qobject_cast<QSplitter*>(sender()))
        setValue(bindingKey(splitter) + QStringLiteral("/splitterSizes"), QVariant::fromValue(splitter->sizes()));
}

void MySettings::setting_QHeaderView_ChangedSlot_Trigger()
{
    QObject* header = sender();
    if (!header)
        return;
    if (!pendingHeaderViews.contains(header))
        pendingHeaderViews.append(header);
    // start() on a running timer begins the wait anew: changes at 0, 100 and 200 ms lead to one
    // timeout at about 700 ms.
    headerSaveTimer->start(kHeaderSaveDelayMs);
}

void MySettings::setting_QHeaderView_ChangedSlot_Apply()
{
    for (QObject* object : std::as_const(pendingHeaderViews)) {
        if (auto* header = qobject_cast<QHeaderView*>(object))
            setValue(bindingKey(header), header->saveState());
    }
}

// Writes at once, without the timer. Section and order are also kept as plain numbers (ascending
// 0, descending 1) under their own subkeys, readable without decoding the header state.
void MySettings::setting_QHeaderView_SortOrderChanged()
{
    auto* header = qobject_cast<QHeaderView*>(sender());
    if (!header)
        return;
    const QString key = bindingKey(header);
    setValue(key + QStringLiteral("/sortSection"), header->sortIndicatorSection());
    setValue(key + QStringLiteral("/sortOrder"), static_cast<int>(header->sortIndicatorOrder()));
    setValue(key, header->saveState());
}
