#pragma once

#include "ChannelFamily.h"
#include "FrameRecords.h"
#include "ListTableActions.h"
#include "UserListModel.h"

#include <QList>
#include <QString>

class QDomElement;
class QTimer;

// The groups of polled serial channels (Modbus interfaces, serial
// instruments): their settings file, the table of the page's left-hand side,
// their channel family in the registry, and the numbering of every value for
// the run recorder (group index × 256 + channel index). The live model polls;
// a recorded run's model only gives the structure and sorts the run's
// samples: it opens no port and has no timer, so it may be built on a worker
// thread. What a group is, and the texts the operator sees, are the
// subclass's.
class FieldBusGroupModel : public UserListModel, public ChannelFamily
{
    Q_OBJECT
public:
    // Groups the recorder's 8-bit group number can tell apart.
    static constexpr int maxGroups = 256;

    ~FieldBusGroupModel() override;

    // Loads the settings file and starts the groups (the live model, once).
    void initLive();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Refused while a run records: later groups would be renumbered and
    // their earlier samples filed under other channels.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    void loadFromFile();
    void loadFromString(const QString& text);
    QString setupToString() const;
    QString setupToString(const QList<int>& rows) const;

    // ChannelFamily.
    RunChannel* getChannelByKey(const QString& key) const override;
    QList<AbstractChannel*> listChannelsForArgument(Quantity quantity) const override;
    QList<AbstractChannel*> getListForChannels() const override;

    int channelCount() const;
    QList<QString> getUsedChannelNames() const;
    int groupCount() const { return int(groups.size()); }
    // The channels of the group in a row, in recording order.
    int channelCountOf(int row) const { return groupChannelCount(groups.at(row)); }
    RunChannel* channelOf(int row, int index) const { return groupChannel(groups.at(row), index); }

    // The page's table actions: New (refused beyond the limit), Edit (false
    // for a row outside the list; checkOnly only asks), Delete of the rows
    // from the highest down, file import and export.
    virtual void action_new() = 0;
    virtual bool action_edit(int row, bool checkOnly) = 0;
    bool action_remove(const QList<int>& rows);
    void action_import();
    void action_export(const QList<int>& rows);
    // These actions as the keys and menu of the page's table, with "Import
    // from server" where the list has a library online.
    ListTableActions::Actions tableActions(std::function<void()> importServer = nullptr);

    void sortFrames(const QList<channelFrame_t>* frames, QList<QList<QList<double>>>* times,
                    QList<QList<QList<double>>>* values) const;

Q_SIGNALS:
    void signal_newData(double data, uint16_t id, qint64 timestamp);
    void signal_selectLast();

public Q_SLOTS:
    void slot_newGroupData(double data, uint8_t channelId, qint64 timestamp);
    void slot_saveToFile();
    void scheduleSave();

protected:
    // How a kind of group is stored: the settings file, its root element and
    // one group's element, and the word the log uses for the file.
    struct Format {
        QString fileName;
        QString rootElement;
        QString groupElement;
        QString logName;
    };
    // The operator's texts, in the subclass's words.
    enum class Text {
        tooMany,           // "Maximum 256 … are available"
        removalRefused,    // while a run records
        unreadableNotKept, // %1 the file, %2 why
        unreadableKept,    // %1 the file, %2 why, %3 where it was kept
        importTitle,
        exportTitle,
        exportFileName,
    };

    FieldBusGroupModel(const Format& format, bool forRunData, QObject* parent);

    QObject* groupAt(int row) const { return groups.value(row); }
    int rowOfGroup(QObject* group) const { return int(groups.indexOf(group)); }
    // The port column: the port's name, and why it is not open when it is not.
    static QString portCell(const QString& port, const QString& away);
    // False (and a message; the group deleted) beyond maxGroups.
    bool addGroup(QObject* group);

    // A new group read from its element (names already taken are listed).
    virtual QObject* groupFromElement(const QDomElement& element, QList<QString>& namesInUse) const = 0;
    virtual void writeGroup(const QObject* group, QDomElement* element) const = 0;
    // The live model's: new data reaches slot_newGroupData, and the group starts.
    virtual void startGroup(QObject* group) = 0;
    virtual int groupChannelCount(const QObject* group) const = 0;
    virtual RunChannel* groupChannel(const QObject* group, int index) const = 0;
    // Name, serial port, port settings.
    virtual QVariant groupCell(const QObject* group, int column) const = 0;
    virtual QString text(Text which) const = 0;
    // True while a run records (the program's hook; removals are refused).
    virtual bool runIsRecording() const = 0;

    // UserListModel.
    FileTexts fileTexts() const override;
    void editRow(int row) override;

    const bool forRunData;

private:
    const Format format;
    QList<QObject*> groups;
    QTimer* saveTimer = nullptr;
};
