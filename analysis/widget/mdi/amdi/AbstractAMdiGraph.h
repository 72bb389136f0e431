#pragma once

#include "AbstractAMdiWidget.h"
#include "lib/PlotAxis.h"

#include <QList>

#include <functional>
#include <utility>

class AMdiGraphItem;
class ChannelSetup;
class ComparePlot;
class ComparePlotAxis;
class EnhancedPixmap;
class QMouseEvent;
class QModelIndex;
class RunData;

// What the main graph and the user graph share: a compare plot with five axes
// and one item per loaded run, in row order, following the run list's rows,
// colours, visibility and emphasis; cursors that move with the other graphs
// and fill the run table's readout columns; the mouse split between desktop
// and plot; the axes in the setup element; and the common part of the menu.
// The typed list of items lives in AMdiGraph<Item>.
class AbstractAMdiGraph : public AbstractAMdiWidget
{
    Q_OBJECT
public:
    // The entries of a context menu and what each one does when chosen.
    using MenuEntries = QList<std::pair<QAction*, std::function<void()>>>;

    explicit AbstractAMdiGraph(AbstractMdi* desktop);

    void recalculate() override;
    void init(LoadedRunListModel* runs, QItemSelectionModel* selection) override;

    ChannelSetup* axisChannelSetup(PlotAxis axis) const;
    void insertRow(int row);
    void removeRow(int row);
    virtual void updateRanges() = 0;
    void updateColors();
    void updateAxisFoundNotFoundColor();
    bool passMouseEventCheck(QMouseEvent* event);

    virtual int itemCount() const = 0;
    virtual AMdiGraphItem* itemAt(int row) const = 0;

    LoadedRunListModel* runList = nullptr;
    QItemSelectionModel* runSelection = nullptr;
    qint32 axisSync = 0;
    qint32 normalCurveThickness = 1;
    qint32 boldCurveThickness = 2;
    bool desktopPress = false;
    ComparePlot* plot = nullptr;

public Q_SLOTS:
    void slot_showContextMenu(const QPoint& pos);
    void slot_mousePress(QMouseEvent* event);
    void slot_mouseMove(QMouseEvent* event);
    void slot_mouseRelease(QMouseEvent* event);
    void slot_rowsInserted(const QModelIndex& parent, int first, int last);
    void slot_rowsRemoved(const QModelIndex& parent, int first, int last);
    void slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void slot_updateCurveSelectedStatus();
    void slot_updateValueFontSize();
    void slot_newTrackingLineXValue(double xValue);
    void slot_updateCurvesVisibility();
    virtual void slot_brandingChanged(const EnhancedPixmap& pixmap) = 0;

protected:
    // A new item for a run, appended to the typed list; the row's item taken
    // out of it.
    virtual AMdiGraphItem* appendItem(RunData* run) = 0;
    virtual AMdiGraphItem* takeItem(int row) = 0;
    // Binds the axes whose channels are fixed (once the plot exists).
    virtual void bindFixedAxes() {}
    // The axes coloured red until an item finds their channel, each with the
    // item's curve slot that holds that channel.
    virtual QList<std::pair<PlotAxis, int>> foundColorAxes() const = 0;
    // The menu entries of the axes near the click, ending where "Save graph
    // as image" follows.
    virtual void addAxisMenuEntries(MyMenu* menu, PlotAxis nearest, MenuEntries* entries) = 0;
    // The names of the synchronisation choices 0, 1 and 2.
    virtual QStringList axisSyncNames() const = 0;
    // A tick count chosen for an inner axis goes to both inner axes while
    // they are synchronised.
    virtual bool innerTicksFollowSync() const { return false; }

    // Axis entries: configure and hide when the axis has a channel, choose
    // always, tick count and grid when it has a channel.
    void addChannelAxisEntries(MyMenu* menu, PlotAxis axis, MenuEntries* entries);
    void chooseChannel(ComparePlotAxis* axis);
    void askTickCount(PlotAxis axis);
    void toggleGrid(ComparePlotAxis* axis);
    // The five axis elements of the setup.
    void parseAxes(const QDomElement* setup);
    void writeAxes(QDomElement* setup) const;
    // An attribute as a 32-bit integer: the fallback when missing, 0 when no number.
    static qint32 readInt(const QDomElement* element, const QString& name, qint32 fallback);

private:
    void askThickness(bool bold);
};
