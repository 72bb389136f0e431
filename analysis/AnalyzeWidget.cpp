/*
 * Builds the ANALYZE tab and wires its parts together. init() first registers the compare-graph
 * setups in theVectorChannelSetupModel, then creates the loaded-run list with its table, then the
 * desktops, which are given that list and its selection model. Last it hands callbacks to
 * RunListModel and DesktopHooks, so that code without access to this widget can ask about the
 * loaded runs. The static functions translate between a master channel, its setup key and the run
 * channel behind it.
 */
#include "AnalyzeWidget.h"

#include "AnalyzeMdi.h"
#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "Channels.h"
#include "DesktopHooks.h"
#include "HeaderProxyStyle.h"
#include "LoadedRunListModel.h"
#include "LoadedRunsViewDelegate.h"
#include "MasterChannelId.h"
#include "MdiManager.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "RunListModel.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QSpinBox>
#include <QTableView>

namespace {

QString analysisKeyOf(ChannelId id)
{
    const RunChannel* channel = theChannels.getChannel(id, 0);
    return channel ? channel->generateVectorChannelKey(-1, QString(), Quantity(-1)) : QString();
}

ChannelSetup* templateOf(ChannelId id)
{
    const RunChannel* channel = theChannels.getChannel(id, 0);
    return channel ? channel->setup : nullptr;
}

} // namespace

void addSetupToGroup(ChannelGroupId group, ChannelId id)
{
    const RunChannel* channel = theChannels.getChannel(id, 0);
    // A channel without a setup has no quantity to build the key from, so it is left out of the
    // group without a message.
    if (!channel || !channel->setup)
        return;
    const QString key = channel->generateVectorChannelKey(-1, QString(), channel->setup->quantity);
    theVectorChannelSetupModel.addSetupToGroup(int(group), key, channel->setup);
}

AnalyzeWidget::AnalyzeWidget(QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
{
    setOpaqueResize(false);
    setChildrenCollapsible(false);
    setObjectName(QStringLiteral("splitter_analyze"));
    setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #cccccc }"));
}

void AnalyzeWidget::init()
{
    // The list model doubles as the mark that init() has run: a second call would register the
    // setups and callbacks again and add a second table.
    if (loadedRunListModel)
        return;
    struct SetupRow {
        ChannelSetup** member;
        const char* key;
        const char* name;
        Quantity quantity;
        ChannelId templateId;
        ChannelGroupId group;
        QList<ChannelId> added;
        bool hidden;
    };
    const SetupRow rows[] = {
        {&powerSetup, "mainCompareGraph_power", QT_TR_NOOP("Engine Power"), Quantity::Power,
         ChannelId_enginePower, ChannelGroupId_power,
         {ChannelId_dynoLossPower, ChannelId_dynoOnWheelsPower, ChannelId_engineCorrectedPower}, true},
        {&torqueSetup, "mainCompareGraph_torque", QT_TR_NOOP("Engine Torque"), Quantity::Torque,
         ChannelId_engineTorque, ChannelGroupId_torque, {ChannelId_engineCorrectedTorque}, true},
        {&engineSpeedSetup, "mainCompareGraph_engineSpeed", QT_TR_NOOP("Engine Speed"), Quantity::RotationalSpeed,
         ChannelId_engineSpeed, ChannelGroupId_engineSpeed, {ChannelId_engineSpeed}, true},
        {&roadSpeedSetup, "mainCompareGraph_dynoSpeed", QT_TR_NOOP("Road Speed"), Quantity::Speed,
         ChannelId_dynoSpeed, ChannelGroupId_roadSpeed, {ChannelId_dynoSpeed}, true},
        {&timeSetup, "mainCompareGraph_time", QT_TR_NOOP("Selected Time"), Quantity::Time, ChannelId_selectedTime,
         ChannelGroupId_time, {ChannelId_selectedTime}, false},
    };
    for (const SetupRow& row : rows) {
        const QString key = QLatin1String(row.key);
        // QT_TR_NOOP only marks the names for translation, so tr() has to look them up here at run
        // time.
        ChannelSetup* setup =
            theVectorChannelSetupModel.getSetup(key, tr(row.name), row.quantity, templateOf(row.templateId));
        *row.member = setup;
        if (setup && row.hidden)
            setup->hide = true;
        theVectorChannelSetupModel.addSetupToGroup(int(row.group), key, setup);
        for (ChannelId id : row.added)
            addSetupToGroup(row.group, id);
    }

    loadedRunListModel = new LoadedRunListModel(this);
    tableView_loadedRuns = new QTableView(this);
    tableView_loadedRuns->setObjectName(QStringLiteral("tableView_loadedRuns"));
    tableView_loadedRuns->setModel(loadedRunListModel);
    tableView_loadedRuns->installEventFilter(loadedRunListModel);
    // Item views receive mouse and drag events on the viewport but key events on the view itself,
    // so the filter is needed on both.
    tableView_loadedRuns->viewport()->installEventFilter(loadedRunListModel);
    connect(tableView_loadedRuns, &QTableView::doubleClicked, loadedRunListModel,
            &LoadedRunListModel::slot_indexDoubleClicked);
    QHeaderView* header = tableView_loadedRuns->horizontalHeader();
    header->setStretchLastSection(true);
    tableView_loadedRuns->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableView_loadedRuns->verticalHeader()->hide();
    tableView_loadedRuns->setItemDelegate(new LoadedRunsViewDelegate(this));
    header->setObjectName(QStringLiteral("widget_analyze_loadedRunsTable/header"));
    header->setSectionsMovable(true);
    theSettings.connectHeaderView(header);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setDefaultAlignment(Qt::AlignCenter);
    // Made from the style's name, the proxy gets a base style of its own; given the application's
    // style object it would take ownership of it. setStyle() takes no ownership of the proxy, so
    // the header becomes the parent that deletes it.
    auto* headerStyle = new HeaderProxyStyle(QApplication::style()->name());
    headerStyle->setParent(header);
    header->setStyle(headerStyle);
    tableView_loadedRuns->setDragEnabled(true);
    tableView_loadedRuns->setAcceptDrops(true);
    tableView_loadedRuns->setDragDropMode(QAbstractItemView::DragDrop);
    tableView_loadedRuns->setDefaultDropAction(Qt::MoveAction);
    tableView_loadedRuns->setDragDropOverwriteMode(false);
    tableView_loadedRuns->setDropIndicatorShown(true);
    tableView_loadedRuns->setSortingEnabled(true);
    // Column -1 means no sort arrow; LoadedRunListModel::sort() returns at once for it, so the
    // rows keep their order.
    tableView_loadedRuns->sortByColumn(-1, Qt::AscendingOrder);
    const QPointer<QTableView> view = tableView_loadedRuns;
    connect(loadedRunListModel, &LoadedRunListModel::signal_resetSortOrderIndicator, this, [view] {
        if (view)
            view->sortByColumn(-1, Qt::AscendingOrder);
    });
    // Needs the model in the table: a header without sections ignores a request to hide one.
    loadedRunListModel->setView(tableView_loadedRuns);
    addWidget(tableView_loadedRuns);

    AnalyzeMdi::registerAnalyzeDesktop();
    // The selection model is the one setModel() created, so this has to come after it; a later
    // setModel() would replace it.
    AnalyzeMdi::setLoadedRuns(loadedRunListModel, tableView_loadedRuns->selectionModel());
    mdiManager = new MdiManager(this, MdiType_analyze);
    loadedRunListModel->desktopManager = mdiManager;
    addWidget(mdiManager);

    // The combo box is found through the window, so this widget must already sit in its main
    // window when init() is called.
    QComboBox* master = window()->findChild<QComboBox*>(QStringLiteral("comboBox_analyze_masterChannel"));
    if (master)
        connect(master, &QComboBox::currentIndexChanged, this, &AnalyzeWidget::slot_masterChannelChanged);
    mdiManager->initAfterSettings();
    // The slot is connected and the desktops are initialised by now, so an index change made here
    // runs slot_masterChannelChanged() with the desktops in place.
    if (master)
        theSettings.connectComboBox(master);
    // Until the operator moves the handle nothing is stored: the desktop
    // takes the room and the run table a band of a few rows (left to size
    // hints, the desktop came out as a strip). The desktop also gets what a
    // larger window adds.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // QSplitter shares out its real height in the ratio of these numbers: 120 to 480 gives the
    // table one fifth, about 200 pixels of 1000.
    setSizes({defaultRunTableHeight, 4 * defaultRunTableHeight});
    theSettings.connectSplitter(this);
    if (auto* fontSize = window()->findChild<QSpinBox*>(QStringLiteral("spinBox_analyzeRunTableContentFontSize"))) {
        connect(fontSize, &QSpinBox::valueChanged, this, &AnalyzeWidget::slot_updateTableValueFontSize);
        // valueChanged is not emitted for the value the box already holds, so the table takes that
        // one directly.
        slot_updateTableValueFontSize(fontSize->value());
    }

    // What the layers below ask of the list.
    const QPointer<LoadedRunListModel> model = loadedRunListModel;
    // The callbacks are stored outside this widget and may be called after the model is gone; the
    // QPointer then reads as null, and the answer is no run loaded or nothing to do.
    RunListModel::setLoadedRunQuery([model](const QString& file) { return model && model->isRunLoaded(file); });
    RunListModel::setLoadedRunRemover([model](const QString& file) {
        if (model)
            model->removeRunByFilename(file);
    });
    RunListModel::setLoadedRunsClearer([model] {
        if (model)
            model->removeAllRuns();
    });
    DesktopHooks* desktopHooks = DesktopHooks::instance();
    desktopHooks->loadedRuns = [model] {
        QList<PreviewRunVectors> runs;
        if (!model)
            return runs;
        for (const RunData* run : model->runs())
            runs.append(PreviewRunVectors{run->previewMaster, run->previewPower, run->previewWheelPower});
        return runs;
    };
    desktopHooks->masterChannelId = [] {
        return int(getChannelIdFromMainGraphMasterChannel(LoadedRunListModel::masterChannel()));
    };
    connect(loadedRunListModel, &LoadedRunListModel::signal_runCountChanged, desktopHooks,
            &DesktopHooks::signal_loadedRunsChanged);
}

// The peak columns 8 ... 11 append the engine speed when the master channel is engine speed, so
// their text changes with the channel and has to be announced. An empty list has no cells to
// announce, but the desktops are told in both cases.
void AnalyzeWidget::slot_masterChannelChanged()
{
    if (!loadedRunListModel)
        return;
    const int rows = loadedRunListModel->rowCount();
    if (rows > 0)
        emit loadedRunListModel->dataChanged(loadedRunListModel->index(0, LoadedRunListField::PeakLossPower),
                                             loadedRunListModel->index(rows - 1, LoadedRunListField::PeakEngineTorque));
    emit DesktopHooks::instance()->signal_loadedRunsChanged();
}

void AnalyzeWidget::slot_updateTableValueFontSize(int size)
{
    if (!tableView_loadedRuns || size <= 0)
        return;
    QFont font = tableView_loadedRuns->font();
    font.setPointSize(size);
    tableView_loadedRuns->setFont(font);
}

QString AnalyzeWidget::masterChannelKey(MainGraphMasterChannel channel)
{
    switch (channel) {
    case MainGraphMasterChannel::roadSpeed: return QStringLiteral("mainCompareGraph_dynoSpeed");
    case MainGraphMasterChannel::time: return QStringLiteral("mainCompareGraph_time");
    case MainGraphMasterChannel::engineSpeed: break;
    }
    // Reached by engineSpeed and by a value outside the enum. The three strings have to match the
    // keys in the rows of init().
    return QStringLiteral("mainCompareGraph_engineSpeed");
}

ChannelSetup* AnalyzeWidget::masterChannelSetup(MainGraphMasterChannel channel)
{
    // Looks up by key alone: the name, quantity and template were given when init() registered the
    // setup, so init() comes first.
    return theVectorChannelSetupModel.getSetup(masterChannelKey(channel), QString(), Quantity(-1), nullptr);
}

ChannelId AnalyzeWidget::getChannelIdFromMainGraphMasterChannel(MainGraphMasterChannel channel)
{
    return masterChannelId(channel);
}

ChannelSetup* AnalyzeWidget::getChannelFromQuickSelect(MainGraphMasterChannel channel)
{
    QString key;
    switch (channel) {
    case MainGraphMasterChannel::engineSpeed: key = QStringLiteral("engine_speed_ω"); break;
    case MainGraphMasterChannel::roadSpeed: key = QStringLiteral("dyno_speed_v"); break;
    // Here time is the fallback, unlike masterChannelKey(), which falls back to engine speed.
    default: key = QStringLiteral("selectedTime_t"); break;
    }
    return theVectorChannelSetupModel.getSetup(key, QString(), Quantity(-1), nullptr);
}

QString AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(const QString& key)
{
    if (key == masterChannelKey(MainGraphMasterChannel::roadSpeed))
        return analysisKeyOf(ChannelId_dynoSpeed);
    if (key == masterChannelKey(MainGraphMasterChannel::time))
        return analysisKeyOf(ChannelId_selectedTime);
    return analysisKeyOf(ChannelId_engineSpeed);
}
