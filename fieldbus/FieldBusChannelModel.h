#pragma once

#include "ListTableActions.h"

#include <QAbstractTableModel>
#include <QList>

class RunChannel;

// The table of the channels of one interface or device on the Modbus and
// serial-input pages (the page's right-hand table): rows follow the shown
// group's list, the value columns follow every new sample, and Delete is
// refused while a run records. What a row shows, how the group stores its
// channels and how New and Edit pause it are the subclass's.
class FieldBusChannelModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    virtual void action_new() = 0;
    virtual bool action_edit(int row, bool checkOnly) = 0;
    bool action_remove(const QList<int>& rows);
    // These actions as the keys and menu of the page's table; New only while
    // a group is shown.
    ListTableActions::Actions tableActions();

Q_SIGNALS:
    void signal_saveRequest();

public Q_SLOTS:
    void slot_channelDataAndTimestampChanged();
    void slot_doubleClicked(const QModelIndex& index);

protected:
    // valueColumns: the first and last column that change with each sample.
    FieldBusChannelModel(int columns, int firstValueColumn, int lastValueColumn, QObject* parent);

    QObject* shownGroup() const { return group; }
    // Follows the group's channels; a removed group leaves an empty table,
    // not a dangling one.
    void setGroup(QObject* shown);
    // Appends to the shown group (which may refuse) and follows the channel.
    void appendChannel(RunChannel* channel);

    // The shown group's channels (never called without a group).
    virtual int groupChannelCount() const = 0;
    virtual RunChannel* groupChannel(int row) const = 0;
    virtual bool groupAddChannel(RunChannel* channel) = 0;
    virtual void groupRemoveChannel(int row) = 0;
    // One cell of a row, and the title of a column.
    virtual QVariant cell(int row, int column) const = 0;
    virtual QVariant columnTitle(int section) const = 0;
    // True (and the operator told) when removals are refused now.
    virtual bool removalRefused() const = 0;

private:
    int channelCount() const { return group ? groupChannelCount() : 0; }
    void connectChannel(RunChannel* channel);

    QObject* group = nullptr;
    const int columns;
    const int firstValueColumn;
    const int lastValueColumn;
};
