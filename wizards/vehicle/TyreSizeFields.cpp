/*
 * Builds the row of three spin boxes for a tyre size and hands back pointers to them. The widgets
 * belong to their Qt parents, so the returned object can be copied or dropped freely.
 */
#include "TyreSizeFields.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "MySettings.h"

TyreSizeFields TyreSizeFields::addToForm(QFormLayout* form, QWidget* parent, const QString& prefix)
{
    auto* title = new QLabel(tr("Tire size"), parent);
    title->setAlignment(Qt::AlignCenter);
    form->addRow(title);
    auto field = [&](const QString& key, double lowest, double highest, double step, int decimals, double value) {
        auto* box = new QDoubleSpinBox(parent);
        // The name is the settings key, so it must be set before the box is connected to the
        // settings.
        box->setObjectName(prefix + key);
        // The range comes before the value: a new spin box stops at 99.99 and would cut the
        // default width of 200.
        box->setRange(lowest, highest);
        box->setSingleStep(step);
        box->setDecimals(decimals);
        box->setValue(value);
        return box;
    };
    TyreSizeFields fields;
    fields.width = field(QStringLiteral("tireWidth"), 5, 1000, 5, 0, 200);
    fields.profile = field(QStringLiteral("tireProfile"), 5, 100, 5, 0, 40);
    fields.rim = field(QStringLiteral("rimDiameter"), 3, 50, 0.5, 1, 17);
    auto* sizeFrame = new QFrame(parent);
    sizeFrame->setFrameShape(QFrame::Box);
    auto* row = new QHBoxLayout(sizeFrame);
    // Adding the boxes to this layout moves them from parent to sizeFrame.
    row->addWidget(fields.width);
    row->addWidget(new QLabel(QStringLiteral("/"), sizeFrame));
    row->addWidget(fields.profile);
    row->addWidget(new QLabel(QStringLiteral("R"), sizeFrame));
    row->addWidget(fields.rim);
    form->addRow(sizeFrame);
    for (QDoubleSpinBox* box : {fields.width, fields.profile, fields.rim})
        theSettings.connectDoubleSpinBox(box);
    return fields;
}
