#pragma once

#include <QObject>

class AbstractMdiPlotAxis;
class QCheckBox;
class QCustomPlot;
class QDomElement;
class QFormLayout;

// The two scale choices of a live plot with a left and a right value axis
// (time plot, scatter plot): "align ticks" lines the right axis's ticks up
// with the left's; "synchronize scale" gives both the union of their ranges
// and excludes aligning. Stored as the "alignTicks" and "synchronizeScales"
// attributes of the widget's setup.
class LeftRightScales : public QObject
{
    Q_OBJECT
public:
    // The check boxes are made children of `dialogParent` (the widget's
    // configuration dialog); `addRows` puts them into its form.
    LeftRightScales(QCustomPlot* plot, AbstractMdiPlotAxis* left, AbstractMdiPlotAxis* right, QWidget* dialogParent);

    void addRows(QFormLayout* form);
    // Once per refresh, after the axes took their new values.
    void apply();
    void parseDomElement(const QDomElement* element);
    void writeToDomElement(QDomElement* element) const;

    QCheckBox* alignTicks = nullptr;
    QCheckBox* synchronizeScales = nullptr;

private:
    void restoreDefaultTicks();

    QCustomPlot* plot;
    AbstractMdiPlotAxis* left;
    AbstractMdiPlotAxis* right;
};
