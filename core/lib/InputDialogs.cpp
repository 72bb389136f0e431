/*
 * Asks for a whole number or one entry of a list through a QInputDialog on the stack, run by
 * DialogAnswerer::exec so that it can be answered without being shown.
 */
#include "InputDialogs.h"

#include "DialogAnswerer.h"

#include <QInputDialog>

bool InputDialogs::askInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                          int maximum, int* result)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // The range comes before the value, because the spin box clamps a value to the range it has at
    // that moment.
    dialog.setIntRange(minimum, maximum);
    dialog.setIntStep(1);
    dialog.setIntValue(value);
    // After a cancel *result is untouched, so callers must check the return value.
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return false;
    *result = dialog.intValue();
    return true;
}

QString InputDialogs::chooseItem(QWidget* parent, const QString& title, const QString& label,
                                 const QStringList& items)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    if (!items.isEmpty())
        dialog.setTextValue(items.first());
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}
