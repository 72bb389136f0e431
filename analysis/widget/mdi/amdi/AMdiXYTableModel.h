#pragma once

#include "MdiXYTableModel.h"
#include "lib/StepOutcome.h"

#include <QPointer>
#include <QStringList>

class AMdiXYTable;
class LoadedRunListModel;
class QItemSelectionModel;

// What the X-Y table shows: the mean of the value channel per cell, a cell
// being a bin of the column channel and a bin of the row channel (bins are
// centre values; their midpoints are the cell bounds), over the selected
// runs. A centre filter and a transient filter keep samples of a moving
// operating point out of the means.
class AMdiXYTableModel : public MdiXYTableModel
{
    Q_OBJECT
public:
    explicit AMdiXYTableModel(AMdiXYTable* owner);
    ~AMdiXYTableModel() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void init(LoadedRunListModel* runs, QItemSelectionModel* selection);
    void setChannelSetup(XYMapAxis axis, ChannelSetup* setup);
    ChannelSetup* channelSetup(XYMapAxis axis) const { return setups[axis]; }
    void recalculate();
    QString generateReportTable() const;
    void exportToCSV();
    // The CSV of the table as shown; the outcome says why it was not
    // written, for the caller to tell.
    StepOutcome writeCSV(const QString& fileName) const;
    void copyToClipboard(QTableView* view) const;
    void parseDomElement(const QDomElement* setup);
    void writeToDomElement(QDomElement* setup) const;
    QStringList listChannelKeys() const;
    void showContextMenu(const QPoint& globalPos);
    // Runs the configuration dialog (filters) and recalculates.
    void configure(const QPoint& globalPos);

    AMdiXYTable* widget = nullptr;
    QPointer<LoadedRunListModel> runList;
    QPointer<QItemSelectionModel> runSelection;
    QStringList selectedRunFiles;

public Q_SLOTS:
    void slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void slot_selectionChanged();

protected:
    void bindAxisKey(XYMapAxis axis, const QString& key) override;
    void rebuild() override;
    void requestSave() override;
    void configureChannel(XYMapAxis axis) override;
    void chooseChannel(XYMapAxis axis) override;
};
