#pragma once

#include <QCoreApplication>
#include <QString>

class QDoubleSpinBox;
class QFormLayout;
class QWidget;

// A tyre size as its sidewall gives it (205/55 R16: width in mm, profile in
// per cent of the width, rim in inches) under a title, each field kept in the
// settings under prefix + "tireWidth", "tireProfile" and "rimDiameter".
class TyreSizeFields
{
    Q_DECLARE_TR_FUNCTIONS(TyreSizeFields)
public:
    // Adds the title and the row of the three fields to `form`, the fields
    // children of `parent`, and restores them from the settings.
    static TyreSizeFields addToForm(QFormLayout* form, QWidget* parent, const QString& prefix);

    QDoubleSpinBox* width = nullptr;
    QDoubleSpinBox* profile = nullptr;
    QDoubleSpinBox* rim = nullptr;
};
