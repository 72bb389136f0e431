/*
 * Builds the page that shows the live UDS channel list and keeps it current, while the list itself
 * stays in theUDSChannelModel. init() connects the empty-list warning and the error report to the
 * model, has the channel file loaded, then puts a filtering proxy between the model and the table.
 * Edits, keys and the context menu go to the model; the two filter controls act on the proxy
 * alone. A timer asks the model to refresh the displayed values, so new readings reach the table
 * by polling.
 */
#include "UDSChannelsManager.h"

#include "Diagnostics.h"
#include "MultipleSortFilterProxyModel.h"
#include "MySettings.h"
#include "UDSChannelModel.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

UDSChannelsManager::UDSChannelsManager(QWidget* parent)
    : QWidget(parent)
{
}

void UDSChannelsManager::init()
{
    // The layout created below is installed on this widget at once, so it also marks the page as
    // built. A second call would otherwise add a second set of widgets and connections.
    if (layout())
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    pushButton_emptyListWarning =
        new QPushButton(tr("OBD channel list is empty. Add channels or import them from server."), this);
    QFont warningFont = pushButton_emptyListWarning->font();
    warningFont.setPointSize(16);
    warningFont.setWeight(QFont::Bold);
    pushButton_emptyListWarning->setFont(warningFont);
    Tools::setButtonTextColorWithPalette(pushButton_emptyListWarning, Qt::red);
    connect(pushButton_emptyListWarning, &QPushButton::clicked, &theUDSChannelModel,
            &UDSChannelModel::slot_action_importServer);
    layout->addWidget(pushButton_emptyListWarning);

    connect(&theUDSChannelModel, &QAbstractItemModel::rowsInserted, this,
            &UDSChannelsManager::slot_updateEmptyListWarningVisibility);
    connect(&theUDSChannelModel, &QAbstractItemModel::rowsRemoved, this,
            &UDSChannelsManager::slot_updateEmptyListWarningVisibility);
    connect(&theUDSChannelModel, &QAbstractItemModel::modelReset, this,
            &UDSChannelsManager::slot_updateEmptyListWarningVisibility);
    // Before the load: a channel file that does not parse is reported by the
    // load itself, and the operator must see that message.
    connect(&theUDSChannelModel, &UDSChannelModel::signal_emitError, this,
            &UDSChannelsManager::slot_showFunctionModelError);
    // The file may have been loaded at the settings' input stage already;
    // either way the warning follows the rows now present.
    Diagnostics::loadUdsChannelsOnce();
    slot_updateEmptyListWarningVisibility();

    auto* filterRow = new QHBoxLayout;
    lineEdit_filter = new QLineEdit(this);
    lineEdit_filter->setPlaceholderText(tr("Filter"));
    comboBox_availabilityFilter = new QComboBox(this);
    comboBox_availabilityFilter->addItems({tr("All"), tr("Available"), tr("Selected")});
    comboBox_availabilityFilter->setObjectName(QStringLiteral("OBDChannelAvailabilityFilter"));
    // Connected after addItems(), because filling an empty combo box moves its index from -1 to 0
    // and emits currentIndexChanged. Both slots use proxyModel unchecked, and it does not exist
    // yet at this point.
    connect(lineEdit_filter, &QLineEdit::textChanged, this, &UDSChannelsManager::slot_filterTextChanged);
    connect(comboBox_availabilityFilter, &QComboBox::currentIndexChanged, this,
            &UDSChannelsManager::slot_availabilityFilterChanged);
    filterRow->addWidget(lineEdit_filter);
    filterRow->addWidget(comboBox_availabilityFilter);
    layout->addLayout(filterRow);

    proxyModel = new MultipleSortFilterProxyModel(this);
    proxyModel->setSourceModel(&theUDSChannelModel);

    tableView = new QTableView(this);
    tableView->setModel(proxyModel);
    tableView->installEventFilter(&theUDSChannelModel);
    // A right click lands on the viewport, which the view's filters never see.
    tableView->viewport()->installEventFilter(this);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Hidden from the operator but still in the model, since the "Available" choice filters on
    // this column.
    tableView->setColumnHidden(UDSChannelModel::ColumnAvailability, true);
    tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view shows the proxy, so the index passed on is a proxy index, whose row differs from
    // the list's row once a filter hides something.
    connect(tableView, &QAbstractItemView::doubleClicked, &theUDSChannelModel, &UDSChannelModel::slot_doubleClicked);
    layout->addWidget(tableView);

    if (qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, &theUDSChannelModel, &UDSChannelModel::slot_saveToFile,
                Qt::UniqueConnection);
    // Kept after the proxy is created: restoring a stored choice changes the index and so runs
    // slot_availabilityFilterChanged().
    theSettings.connectComboBox(comboBox_availabilityFilter);

    refreshTimer = new QTimer(this);
    // Readings may arrive much faster than this; the table is brought up to date at most twice a
    // second.
    refreshTimer->setInterval(500);
    connect(refreshTimer, &QTimer::timeout, &theUDSChannelModel, &UDSChannelModel::slot_updateValueDisplay);
    refreshTimer->start();
}

bool UDSChannelsManager::eventFilter(QObject* watched, QEvent* event)
{
    // The same event is sent on to the table, where the model's event filter gets to see it.
    // Returning true ends its handling at the viewport, so one click is not processed twice.
    if (tableView && watched == tableView->viewport() && event->type() == QEvent::ContextMenu) {
        QCoreApplication::sendEvent(tableView, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UDSChannelsManager::slot_filterTextChanged(const QString& text)
{
    proxyModel->setFilter(UDSChannelModel::ColumnName, text);
}

void UDSChannelsManager::slot_availabilityFilterChanged(int index)
{
    // Both columns are cleared first so that the choices replace each other. Going from
    // "Available" to "Selected" would otherwise keep the availability filter and show just the
    // rows that match both. Index 0 stops here with neither filter set.
    proxyModel->setFilter(UDSChannelModel::ColumnAvailability, QString());
    proxyModel->setFilter(UDSChannelModel::ColumnPriority, QString());
    if (index == 1)
        proxyModel->setFilter(UDSChannelModel::ColumnAvailability, QStringLiteral("0"));
    else if (index == 2)
        proxyModel->setFilter(UDSChannelModel::ColumnPriority, QStringLiteral("1/"));
}

void UDSChannelsManager::slot_updateEmptyListWarningVisibility()
{
    // The button is null until init() has run. The count is the model's, not the proxy's, so a
    // filter that matches nothing does not raise the warning.
    if (pushButton_emptyListWarning)
        pushButton_emptyListWarning->setVisible(theUDSChannelModel.rowCount() == 0);
}

void UDSChannelsManager::slot_showFunctionModelError(QString errorString)
{
    Tools::showError(QStringLiteral("UDS ") + errorString);
}
