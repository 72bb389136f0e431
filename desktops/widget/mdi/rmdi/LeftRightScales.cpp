/*
 * Relates the left and right y axes of a plot through two options that exclude each other: aligned
 * ticks or one common range. apply works on the ranges as they stand, so it has to be called again
 * after they change. Switching an option off gives each axis its default ticks and its own range
 * back.
 */
#include "LeftRightScales.h"

#include "AbstractMdiPlotAxis.h"

#include <QCheckBox>
#include <QDomElement>
#include <QFormLayout>
#include <qcustomplot.h>

#include <algorithm>

LeftRightScales::LeftRightScales(QCustomPlot* plot, AbstractMdiPlotAxis* left, AbstractMdiPlotAxis* right,
                                 QWidget* dialogParent)
    : QObject(dialogParent)
    , plot(plot)
    , left(left)
    , right(right)
{
    alignTicks = new QCheckBox(dialogParent);
    synchronizeScales = new QCheckBox(dialogParent);
    connect(alignTicks, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            restoreDefaultTicks();
    });
    connect(synchronizeScales, &QCheckBox::toggled, this, [this](bool on) {
        alignTicks->setEnabled(!on);
        // If it was checked, this fires its own handler, which restores the default ticks before
        // the scales are joined.
        if (on)
            alignTicks->setChecked(false);
        else
            restoreDefaultTicks();
    });
}

void LeftRightScales::addRows(QFormLayout* form)
{
    form->addRow(tr("Align left and right ticks"), alignTicks);
    form->addRow(tr("Synchronize left and right scale"), synchronizeScales);
}

void LeftRightScales::restoreDefaultTicks()
{
    left->setDefaultTicker();
    right->setDefaultTicker();
    left->updateAxisRange();
    right->updateAxisRange();
}

void LeftRightScales::apply()
{
    if (!plot->yAxis->visible() || !plot->yAxis2->visible())
        return;
    if (synchronizeScales->isChecked()) {
        const QCPRange a = plot->yAxis->range();
        const QCPRange b = plot->yAxis2->range();
        // The common range spans both: 0 to 10 and 5 to 20 become 0 to 20. Equal ranges queue no
        // replot, so a repeated call changes nothing.
        if (a != b) {
            const QCPRange u(std::min(a.lower, b.lower), std::max(a.upper, b.upper));
            plot->yAxis->setRange(u);
            plot->yAxis2->setRange(u);
            plot->replot(QCustomPlot::rpQueuedReplot);
        }
    } else if (alignTicks->isChecked()) {
        // Both ranges are first set from the data again, so the alignment does not start from what
        // an earlier call left.
        left->updateAxisRange();
        right->updateAxisRange();
        AbstractPlotAxis::alignLeftRightPlotAxis(left, right);
    }
}

void LeftRightScales::parseDomElement(const QDomElement* element)
{
    alignTicks->setChecked(element->attribute(QStringLiteral("alignTicks")).toInt() != 0);
    // When both are stored as 1, checking this box unchecks alignTicks and the common scale wins;
    // in the other order both would end up checked.
    synchronizeScales->setChecked(element->attribute(QStringLiteral("synchronizeScales")).toInt() != 0);
}

void LeftRightScales::writeToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("alignTicks"), alignTicks->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("synchronizeScales"), synchronizeScales->isChecked() ? 1 : 0);
}
