#pragma once

#include "BinFinder.h"
#include "XYMapAxis.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <qcustomplot.h>

#include <cmath>

class AbstractMdiWidget;
class ChannelSetup;
class MyMenu;
class QAction;
class QDialog;
class QDomElement;
class QLabel;
class QSpinBox;
class QTableView;

// What the RUN and ANALYZE X-Y tables share: the three channel setups, the
// cells (the mean of the value channel per bin of the column channel and bin
// of the row channel, row-major, NaN for a cell without samples) shown in the
// value setup's format on its colour scale, the headers, the filter dialog,
// the setup XML and the channel entries of the context menu. A side fills the
// means from its own source: live samples or the selected recorded runs.
class MdiXYTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // More cells than this would only exhaust memory on the board and stall
    // the view that sizes every cell.
    static constexpr int maxBinsPerAxis = 1000;

    // The filter dialog belongs to `owner`.
    explicit MdiXYTableModel(AbstractMdiWidget* owner);

    // Either is 2 while the table has no cells.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setLabels(QLabel* column, QLabel* row, QLabel* value, QLabel* info);
    // The mean of a cell by bin indices; NaN outside the table or without samples.
    double cellMean(int columnBin, int rowBin) const;
    // The bins row of a shown row (the highest bin on top with invertY).
    int dataRow(int row) const { return invertY ? rowCount() - 1 - row : row; }

    // Whether an axis's bins can make a table: finite, strictly rising, within the cap.
    static bool usableBins(const QList<double>& bins);
    // The bin of v, -1 outside the outer bin values; the finder's cursor then
    // stays on the nearest end, where the next lookup starts.
    static int binOf(BinFinder& finder, const QList<double>& bins, double v)
    {
        if (v < bins.first()) {
            finder.findBin(bins.first());
            return -1;
        }
        if (v > bins.last()) {
            finder.findBin(bins.last());
            return -1;
        }
        return finder.findBin(v);
    }
    // Whether both relative positions in the cell (BinFinder) lie in its centre
    // zone: 1 - 2 |position| reaches the centre filter's fraction on both axes.
    static bool centred(float relativeX, float relativeY, float fraction)
    {
        return 1.0f - 2.0f * std::fabs(relativeX) >= fraction && 1.0f - 2.0f * std::fabs(relativeY) >= fraction;
    }

    // Setup XML: the filters, invertY and the children "x", "y", "c" with
    // the channel keys of the rows, the columns and the value.
    void readSetup(const QDomElement* element);
    void writeSetup(QDomElement* element) const;

    ChannelSetup* setups[3] = {nullptr, nullptr, nullptr};
    QLabel* labels[3] = {nullptr, nullptr, nullptr};
    QLabel* infoLabel = nullptr;
    QList<double> means;
    // The cells' columns and rows; both 0 while the table has no cells.
    qint32 columnCountData = 0;
    qint32 rowCountData = 0;
    bool invertY = false;
    // The colour scale's range, display unit of the value channel.
    double colorLow;
    double colorHigh;
    // Its colour lookup fills a cache, hence mutable.
    mutable QCPColorGradient gradient;
    QDialog* configDialog = nullptr;
    QSpinBox* centerFilter = nullptr;
    QSpinBox* transientFilter = nullptr;

protected:
    // The entries a context menu has for the axis under the pointer.
    struct AxisEntries {
        int axis = -1; // none over the corner
        QString prefix;
        QAction* configureChannel = nullptr;
        QAction* bins = nullptr;
        QAction* colorScale = nullptr;
        QAction* invert = nullptr;
        QAction* choose = nullptr;
    };
    // Adds the channel entries of the axis under `globalPos` (the headers, the
    // cells or the corner of `view`) to `menu`.
    AxisEntries addAxisEntries(MyMenu* menu, QTableView* view, const QPoint& globalPos);
    // Carries out `chosen` when it is one of `entries`; false otherwise.
    bool runAxisEntry(QAction* chosen, const AxisEntries& entries);
    // The filter dialog at `globalPos`, modal.
    void runConfigDialog(const QPoint& globalPos);

    // The messages for missing channels ("Select ... channel"), one a line.
    QString missingChannelMessages() const;
    // The axis labels: each channel's name with unit, or that none is chosen.
    void showChannelNames();
    // Sizes the cells to the column and row setups' bins, all NaN; no cells
    // when either axis's bins cannot make a table. Returns why not.
    QString shapeCells();
    // The colour scale over the range the value setup gives for these means.
    void setColorRange(double lowestMean, double highestMean);
    QColor background(double mean) const;

    // The axis's channel as a stored key names it (empty: none).
    virtual void bindAxisKey(XYMapAxis axis, const QString& key) = 0;
    // After the bins or invertY changed.
    virtual void rebuild() = 0;
    virtual void requestSave() = 0;
    virtual void configureChannel(XYMapAxis axis) = 0;
    virtual void chooseChannel(XYMapAxis axis) = 0;

    AbstractMdiWidget* owner;
};
