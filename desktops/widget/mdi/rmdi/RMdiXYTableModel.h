#pragma once

#include "BinFinder.h"
#include "MdiXYTableModel.h"

#include <QList>

class RMdiXYTable;
class RunChannel;

// The data of the live X-Y table: per cell of the row and column channels'
// bins the sum, count and mean of the value channel's samples taken while the
// operating point stayed in that cell (centre and dwell-time filters), and
// the colour scale of the means.
class RMdiXYTableModel : public MdiXYTableModel
{
    Q_OBJECT
public:
    explicit RMdiXYTableModel(RMdiXYTable* widget);

    void setChannel(XYMapAxis axis, RunChannel* channel);
    // One sample, all three values in display units.
    void addData(double columnValue, double rowValue, double value);
    void rebuildColorGradient();
    void parseDomElement(const QDomElement* element);
    void writeToDomElement(QDomElement* element);
    bool eventFilter(QObject* watched, QEvent* event) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The count of a cell by bin indices (for tests and tools).
    int cellCount(int columnBin, int rowBin) const;

    RMdiXYTable* widget;
    RunChannel* channels[3] = {nullptr, nullptr, nullptr};
    QList<double> sums;
    QList<qint32> counts;
    double lowestMean;
    double highestMean;
    BinFinder columnFinder;
    BinFinder rowFinder;
    qint32 currentColumnBin = -1;
    qint32 currentRowBin = -1;
    float relativeX = 0;
    float relativeY = 0;
    qint64 dwellStart;
    // False until a sample has been binned: the crosshair has nothing to show.
    bool hasCurrentCell = false;

Q_SIGNALS:
    void signal_requestSettingsSave();

public Q_SLOTS:
    void slot_rebuildDataContainers();
    void slot_clearData();

protected:
    void bindAxisKey(XYMapAxis axis, const QString& key) override;
    void rebuild() override { slot_rebuildDataContainers(); }
    void requestSave() override { emit signal_requestSettingsSave(); }
    void configureChannel(XYMapAxis axis) override;
    void chooseChannel(XYMapAxis axis) override;

private:
    QMetaObject::Connection setupConnections[3];
};
