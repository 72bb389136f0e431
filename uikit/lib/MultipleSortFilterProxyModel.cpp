/*
 * Shows the source rows that pass each non-empty column filter, and sorts them by value. setFilter
 * stores a text and starts a timer; the timer's slot recomputes allFiltersEmpty and invalidates
 * the filter, which makes the base class ask filterAcceptsRow again. filterAcceptsRow takes
 * prepared display texts from cell(), and lessThan takes folded keys from sortKey(); both stores
 * are filled on first use, inside const methods. They are indexed by source row number, so the
 * signals connected in setSourceModel have to empty them when rows change or move. Child rows of a
 * tree bypass both stores.
 */
#include "MultipleSortFilterProxyModel.h"

#include <QTimer>

#include <algorithm>

MultipleSortFilterProxyModel::MultipleSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    refilterTimer = new QTimer(this);
    refilterTimer->setSingleShot(true);
    refilterTimer->setInterval(1);
    connect(refilterTimer, &QTimer::timeout, this,
            &MultipleSortFilterProxyModel::slot_invalidateFilterUpdateAllFiltersEmptyFlag);
    setSortRole(Qt::UserRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void MultipleSortFilterProxyModel::setSourceModel(QAbstractItemModel* model)
{
    sourceModelSet = true;
    // The filter list gets its size only here. A null model gives 0 columns, which drops the
    // filters and makes setFilter ignore calls until a model with columns is set.
    const int columns = model ? model->columnCount() : 0;
    // Filters of columns that still exist stay in force.
    filters.resize(columns);
    for (const QMetaObject::Connection& connection : std::as_const(sourceConnections))
        disconnect(connection);
    sourceConnections.clear();
    forgetCells();
    if (model) {
        // Connected before the base connects its own handlers, so the kept
        // texts are forgotten before the base re-filters the rows concerned.
        using M = QAbstractItemModel;
        const auto all = [this] { forgetCells(); };
        // Entries are found by row number, so a signal that can shift or reorder rows drops them
        // all. dataChanged leaves the numbering intact and drops only the rows it names.
        sourceConnections << connect(model, &M::dataChanged, this, &MultipleSortFilterProxyModel::forgetRows)
                          << connect(model, &M::headerDataChanged, this, all)
                          << connect(model, &M::rowsInserted, this, all) << connect(model, &M::rowsRemoved, this, all)
                          << connect(model, &M::rowsMoved, this, all) << connect(model, &M::columnsInserted, this, all)
                          << connect(model, &M::columnsRemoved, this, all)
                          << connect(model, &M::columnsMoved, this, all) << connect(model, &M::modelReset, this, all)
                          << connect(model, &M::layoutChanged, this, all) << connect(model, &M::destroyed, this, all);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void MultipleSortFilterProxyModel::forgetCells()
{
    // Emptying the inner vectors makes cell() ask for the row count again on its next call, so a
    // store never keeps the size of an earlier row set.
    for (std::vector<CachedCell>& column : cells)
        column.clear();
    sortKeys.clear();
}

void MultipleSortFilterProxyModel::forgetRows(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (topLeft.parent().isValid())
        return; // only the top level is kept
    for (std::vector<CachedCell>& column : cells) {
        // Rows beyond the stored ones need no reset: with 100 rows kept, a change of rows 95 to
        // 120 clears 95 to 99. An empty store gives last = -1 and the loop does not run.
        const int last = std::min(bottomRight.row(), static_cast<int>(column.size()) - 1);
        for (int row = std::max(0, topLeft.row()); row <= last; ++row)
            column[size_t(row)].known = false;
    }
    const int last = std::min(bottomRight.row(), static_cast<int>(sortKeys.size()) - 1);
    for (int row = std::max(0, topLeft.row()); row <= last; ++row)
        sortKeys[size_t(row)].known = false;
}

// The pointer refers into the column's vector and holds only until that vector is resized or
// cleared, so callers use it at once. Null means the row is past the model's row count.
const SmartFilter::Cell* MultipleSortFilterProxyModel::cell(int row, int column) const
{
    const QAbstractItemModel* model = sourceModel();
    if (cells.size() < size_t(filters.size()))
        cells.resize(size_t(filters.size()));
    std::vector<CachedCell>& kept = cells[size_t(column)];
    if (row >= static_cast<int>(kept.size())) {
        const int rows = model->rowCount();
        if (row >= rows)
            return nullptr;
        // Sized for all rows in one step, so filtering a column row by row does not reallocate
        // each time; the new entries start as not known.
        kept.resize(size_t(rows));
    }
    CachedCell& entry = kept[size_t(row)];
    if (!entry.known) {
        entry.cell = SmartFilter::prepare(model->data(model->index(row, column), Qt::DisplayRole).toString());
        entry.known = true;
    }
    return &entry.cell;
}

void MultipleSortFilterProxyModel::setFilter(int column, const QString& text)
{
    if (column < 0 || column >= filters.size())
        return;
    SmartFilter& filter = filters[column];
    // An unchanged text returns before the timer starts, so it costs no filter pass.
    if (filter.text == text)
        return;
    filter.setupFilter(text);
    refilterTimer->start();
}

QString MultipleSortFilterProxyModel::filterText(int column) const
{
    return column >= 0 && column < filters.size() ? filters.at(column).text : QString();
}

void MultipleSortFilterProxyModel::slot_invalidateFilterUpdateAllFiltersEmptyFlag()
{
    // Has to be set before invalidateFilter, because filterAcceptsRow reads it during that pass: a
    // stale true would let every row through.
    allFiltersEmpty = std::all_of(filters.cbegin(), filters.cend(),
                                  [](const SmartFilter& filter) { return filter.text.isEmpty(); });
    invalidateFilter();
}

// The filters combine as a logical AND: the first one that rejects its cell hides the row. With
// texts in columns 0 and 2, column 1 is skipped and both others must match.
bool MultipleSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (allFiltersEmpty || !sourceModelSet)
        return true;
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return true;
    const int columns = std::min(model->columnCount(sourceParent), static_cast<int>(filters.size()));
    for (int column = 0; column < columns; ++column) {
        const SmartFilter& filter = filters.at(column);
        if (filter.text.isEmpty())
            continue;
        if (const SmartFilter::Cell* prepared = sourceParent.isValid() ? nullptr : cell(sourceRow, column)) {
            if (!filter.filter(*prepared))
                return false;
            continue;
        }
        // Reached for child rows, and when cell() has no entry for the row; the text is then read
        // from the model directly.
        const QString text = model->data(model->index(sourceRow, column, sourceParent), Qt::DisplayRole).toString();
        if (!filter.filter(text))
            return false;
    }
    return true;
}

void MultipleSortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    // Asked for anew (a header click): values the source changed without
    // telling (a live reading) are read again.
    sortKeys.clear();
    QSortFilterProxyModel::sort(column, order);
}

// Null leaves the comparison to the base class: for child rows, for locale-aware sorting, and for
// an index of another model. A change of column, case sensitivity or role empties the keys first,
// since they hold for one such combination.
const MultipleSortFilterProxyModel::SortKey* MultipleSortFilterProxyModel::sortKey(const QModelIndex& index) const
{
    if (index.parent().isValid() || isSortLocaleAware())
        return nullptr;
    const QAbstractItemModel* model = sourceModel();
    if (!model || index.model() != model)
        return nullptr;
    if (index.column() != sortKeysColumn || sortCaseSensitivity() != sortKeysCase || sortRole() != sortKeysRole) {
        sortKeys.clear();
        sortKeysColumn = index.column();
        sortKeysCase = sortCaseSensitivity();
        sortKeysRole = sortRole();
    }
    const int row = index.row();
    if (row >= static_cast<int>(sortKeys.size())) {
        const int rows = model->rowCount();
        if (row >= rows)
            return nullptr;
        sortKeys.resize(size_t(rows));
    }
    SortKey& key = sortKeys[size_t(row)];
    if (!key.known) {
        key.known = true;
        const QVariant value = model->data(index, sortKeysRole);
        key.isText = value.userType() == QMetaType::QString;
        key.text = value.toString();
        // Folded unit by unit, a case-insensitive comparison of two texts
        // is their plain comparison; surrogate pairs fold as whole code
        // points, which only the base's comparison does.
        if (key.isText && sortKeysCase == Qt::CaseInsensitive) {
            QString folded;
            folded.resize(key.text.size());
            const QChar* in = key.text.constData();
            QChar* out = folded.data();
            for (qsizetype i = 0; i < key.text.size() && key.isText; ++i) {
                const char16_t unit = in[i].unicode();
                // A surrogate ends the loop and clears isText, so this value is compared by the
                // base class; the half-folded text is discarded below.
                key.isText = !QChar::isSurrogate(unit);
                out[i] = QChar(char16_t(QChar::toCaseFolded(char32_t(unit))));
            }
            key.text = key.isText ? folded : QString();
        }
    }
    return &key;
}

bool MultipleSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // A sort of tens of thousands of rows compares close to a million pairs
    // in one turn of the window: each value is read and folded once.
    const SortKey* a = sortKey(left);
    // The columns are compared before sortKey(right) is called, because a call for another column
    // would clear the vector that a points into.
    const SortKey* b = a && a->isText && left.column() == right.column() ? sortKey(right) : nullptr;
    // Numbers end up here: 9 and 10 have isText false, so the base class compares them as values
    // and 9 comes first. A text paired with a number takes the same path.
    if (!b || !b->isText)
        return QSortFilterProxyModel::lessThan(left, right);
    return QtPrivate::compareStrings(a->text, b->text, Qt::CaseSensitive) < 0;
}
