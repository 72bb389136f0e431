#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The small questions the pages ask, run through the dialog answerer.
class InputDialogs
{
public:
    InputDialogs() = delete;

    // Asks for a whole number in [minimum, maximum], starting at `value`;
    // false when the operator cancels.
    static bool askInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                       int maximum, int* result);
    // Asks for one of `items` (the first preselected); empty when cancelled.
    static QString chooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items);
};
