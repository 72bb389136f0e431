/*
 * Builds a filter strip above a table and translates between the rows the table shows and the rows
 * of the model behind it. The caller's model feeds a sorting and filtering proxy, which feeds the
 * table; clicks, selections, tooltips and menu requests travel back through sourceRow before they
 * are emitted. The constructor lays out the widgets, attachModel then supplies the model and
 * connects the events, and bindToSettings needs the object name set beforehand. The event filter
 * watches both the table and its viewport, since keys reach the first and most mouse events the
 * second.
 */
#include "SearchTableViewBase.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "MultipleSortFilterProxyModel.h"
#include "MySettings.h"
#include "MyTableViewSearchHeader.h"

SearchTableViewBase::SearchTableViewBase(QWidget* parent, bool fixedPitch)
    : QWidget(parent)
{
    // The font is set on this widget before the children are created, so they inherit it. Both
    // choices end up at 9 points.
    QFont tableFont = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    tableFont.setPointSize(9);
    setFont(tableFont);

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    tableView = new QTableView(this);
    tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The view's model is the proxy from the start and is never replaced here. The selection model
    // that attachModel connects to therefore exists already and stays the same when the source
    // model arrives.
    proxyModel = new MultipleSortFilterProxyModel(this);
    tableView->setModel(proxyModel);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSortingEnabled(true);
    tableView->verticalHeader()->hide();

    searchHeader = new MyTableViewSearchHeader(tableView, proxyModel);
    searchHeader->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both always show a vertical bar, so their columns line up.
    searchHeader->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    verticalLayout->addWidget(searchHeader);
    verticalLayout->addWidget(tableView);

    // Scrolling is mirrored in both directions. This does not loop, because a scroll bar emits
    // valueChanged only when its value really changes, so the echo of a move ends at once.
    connect(tableView->horizontalScrollBar(), &QScrollBar::valueChanged, searchHeader->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(searchHeader->horizontalScrollBar(), &QScrollBar::valueChanged, tableView->horizontalScrollBar(),
            &QScrollBar::setValue);
}

// Expects one call per widget: a second one would repeat the connections below, and each selection
// or double click would then be reported twice.
void SearchTableViewBase::attachModel(QAbstractItemModel* model)
{
    sourceModel = model;
    proxyModel->setSourceModel(model);
    // A column starts at least as wide as its title ("Correction standard"
    // was cut to "orrection standa"); widths the operator set and the
    // settings keep are restored over this.
    QHeaderView* header = tableView->horizontalHeader();
    // Runs after the source model is set, because the header has no sections before that. Columns
    // are only widened: with a hint of 120, a width of 100 becomes 120 and one of 150 stays.
    for (int section = 0; section < header->count(); ++section) {
        const int wanted = header->sectionSizeHint(section);
        if (header->sectionSize(section) < wanted)
            header->resizeSection(section, wanted);
    }
    // Raw values: numbers and time stamps sort by value, not by their text.
    proxyModel->setSortRole(Qt::UserRole);
    tableView->installEventFilter(this);
    // Mouse events over the cells (context menu, tooltip) reach the viewport, not the view.
    tableView->viewport()->installEventFilter(this);
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SearchTableViewBase::slot_selectionChangedHandler);
    connect(tableView, &QAbstractItemView::doubleClicked, this, &SearchTableViewBase::slot_doubleClickedDispatcher);
}

int SearchTableViewBase::sourceRow(const QModelIndex& proxyIndex) const
{
    // Empty space in the table gives an invalid index, so callers get -1 there instead of a row.
    if (!proxyIndex.isValid())
        return -1;
    const QModelIndex source = proxyModel->mapToSource(proxyIndex);
    return source.isValid() ? source.row() : -1;
}

void SearchTableViewBase::selectRow(int row)
{
    // -1 stands for no row: it is only announced to listeners, and the table's own selection is
    // left as it is.
    if (row == -1) {
        Q_EMIT signal_selectionChanged(-1);
        return;
    }
    if (!sourceModel)
        return;
    // A row the filter hides, or one outside the model, has no proxy index, and the request is
    // dropped without a signal.
    const QModelIndex proxyIndex = proxyModel->mapFromSource(sourceModel->index(row, 0));
    if (!proxyIndex.isValid())
        return;
    // Without a Clear flag the row is added to what is already selected. The signal is not emitted
    // here; it follows from the selection change through slot_selectionChangedHandler.
    tableView->selectionModel()->setCurrentIndex(proxyIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SearchTableViewBase::sortByColumn(int column, Qt::SortOrder order)
{
    tableView->sortByColumn(column, order);
}

QList<int> SearchTableViewBase::selectedRows() const
{
    QList<int> rows;
    // The selection lists cells, not rows. Two selected rows of five columns give ten indexes, and
    // the check below reduces them to two entries.
    const QModelIndexList indexes = tableView->selectionModel()->selection().indexes();
    for (const QModelIndex& index : indexes) {
        const int row = sourceRow(index);
        if (!rows.contains(row))
            rows.append(row);
    }
    return rows;
}

void SearchTableViewBase::hideColumn(int column)
{
    tableView->hideColumn(column);
}

void SearchTableViewBase::slot_clearFilters()
{
    searchHeader->clearFilters();
}

void SearchTableViewBase::slot_selectionChangedHandler(const QItemSelection&, const QItemSelection&)
{
    const QModelIndexList indexes = tableView->selectionModel()->selection().indexes();
    // Reports one row even when several are selected, namely that of the first index in the whole
    // selection rather than the row just added. Use selectedRows for the full list.
    Q_EMIT signal_selectionChanged(indexes.isEmpty() ? -1 : sourceRow(indexes.first()));
}

void SearchTableViewBase::slot_doubleClickedDispatcher(const QModelIndex& index)
{
    Q_EMIT signal_doubleClicked(sourceRow(index));
}

bool SearchTableViewBase::eventFilter(QObject* watched, QEvent* event)
{
    const bool onTable = watched == tableView;
    // Other objects go straight to the base class. From here on, returning true consumes the
    // event, while false lets the watched object handle it.
    if (!onTable && watched != tableView->viewport())
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress: {
        if (!onTable)
            break;
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        // Navigation and select-all stay with the table; Escape goes on to
        // the window (a dialog holding the table closes with it).
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_A || key == Qt::Key_Escape)
            return false;
        // The derived class gets the key and the table never sees it, so the table's own
        // type-to-search does not start.
        reportKey(key, keyEvent->modifiers());
        return true;
    }
    case QEvent::Leave:
        if (!onTable)
            break;
        Q_EMIT signal_mouseLeaveEvent();
        return true;
    case QEvent::ContextMenu: {
        if (!isEnabled())
            return false;
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The position is taken from the global one because the event may come from the table or
        // its viewport, whose local coordinates differ. indexAt and columnAt expect viewport
        // coordinates.
        const QPoint position = tableView->viewport()->mapFromGlobal(menuEvent->globalPos());
        const int row = sourceRow(tableView->indexAt(position));
        const int column = tableView->columnAt(position.x());
        // The menu applies to the selection only if the click hit it. With rows 2 and 3 selected,
        // a click on row 3 reports both, while a click on row 7 or on empty space (-1) reports an
        // empty list.
        QList<int> rows = selectedRows();
        if (!rows.contains(row))
            rows.clear();
        Q_EMIT signal_contextMenuEvent(rows, column, menuEvent->globalPos());
        return true;
    }
    case QEvent::ToolTip: {
        // Over the cells only: a tooltip the cells do not take climbs on to the view.
        if (onTable)
            break;
        auto* helpEvent = static_cast<QHelpEvent*>(event);
        const QPoint position = tableView->viewport()->mapFromGlobal(helpEvent->globalPos());
        Q_EMIT signal_tooltipEvent(sourceRow(tableView->indexAt(position)), helpEvent->globalPos());
        // Passed on as well: a cell with a tooltip of its own (a long description) still shows it.
        return false;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchTableViewBase::bindToSettings(MySettings& settings)
{
    QHeaderView* header = tableView->horizontalHeader();
    // The settings key is derived from this name, so it has to be set before bindingKey is called.
    header->setObjectName(objectName() + QStringLiteral("/headerState"));
    const QString key = settings.bindingKey(header);
    if (settings.contains(key)) {
        // Blocking keeps the restore from announcing each section as moved or resized, which is
        // why the filter row is told explicitly afterwards.
        const QSignalBlocker blocker(header);
        header->restoreState(settings.value(key).toByteArray());
        // The saved state also contains the resize mode and whether sections can move, so both are
        // set again after restoring.
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setSectionsMovable(true);
        // The filter row follows the restored widths and order at once.
        searchHeader->slot_headerStructureChanged();
    }
    if (settings.contains(key + QStringLiteral("/sortSection"))) {
        const QSignalBlocker blocker(header);
        // Without a stored order the default 0 applies, which is ascending.
        sortByColumn(settings.value(key + QStringLiteral("/sortSection")).toInt(),
                     static_cast<Qt::SortOrder>(settings.value(key + QStringLiteral("/sortOrder"), 0).toInt()));
    }
    header->setDefaultAlignment(Qt::AlignCenter);
    // Connected only after the restore, so that loading the stored layout does not count as a
    // change to save.
    connect(header, &QHeaderView::sectionMoved, &settings, &MySettings::setting_QHeaderView_ChangedSlot_Trigger);
    connect(header, &QHeaderView::sectionClicked, &settings, &MySettings::setting_QHeaderView_SortOrderChanged);
    connect(header, &QHeaderView::sectionResized, &settings, &MySettings::setting_QHeaderView_ChangedSlot_Trigger);
    // A destroyed header must leave the save list before the timer runs.
    connect(header, &QObject::destroyed, &settings,
            [&settings](QObject* gone) { settings.pendingHeaderViews.removeAll(gone); });
}
