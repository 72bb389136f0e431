/*
 * Keeps one list of points that a table, a plot and a characteristic reader share, and lets the
 * operator change it by keys, menus, CSV files, the clipboard or a linked editor. List operations
 * take the point lock and insert or remove columns through the model, so both views follow. The
 * model's change signals come back queued to slot_vectorChangedNotifier, which sends the list to
 * outside listeners once the lock is free. In the other direction getValue looks up an output
 * under the same lock and leaves the operating point for the red tracker lines. That marked point
 * can then be inserted into the list. Points are held in SI units, while the tracker values and
 * the model's edit values are in the units of the axes.
 */
#include "PointVectorEditor.h"

#include "Channels.h"
#include "DoubleSpinBoxDelegate.h"
#include "lib/DialogAnswerer.h"
#include "lib/InputDialogs.h"
#include "lib/PointVectorText.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "PointVectorEditorAxis.h"
#include "PointVectorModel.h"
#include "PointVectorPlotView.h"
#include "RunChannel.h"
#include "SelectionDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Holds the point lock for the editor's own list operations, and tells the
// model so, so that a cell written on the way does not lock again.
class PointsWriteLock
{
public:
    // The mutex is not recursive, so nothing that runs directly from a model signal during this
    // object's life may call getValue or create a second PointsWriteLock in the same thread.
    PointsWriteLock(std::mutex& mutex, PointVectorModel* model)
        : locker(mutex)
        , model(model)
    {
        // The mutex is already held here, because the member initialisers run before the
        // constructor body.
        model->ownerHoldsLock = true;
    }
    // The flag falls while the mutex is still held, since members are destroyed after the
    // destructor body. The next holder of the lock therefore never finds it left set.
    ~PointsWriteLock() { model->ownerHoldsLock = false; }

private:
    std::lock_guard<std::mutex> locker;
    PointVectorModel* model;
};

} // namespace

// Both tracker values start as NaN, which keeps the command "Insert current point" out of the menu
// and without effect until setTrackerPositionSI has stored a position.
PointVectorEditor::PointVectorEditor(QWidget* parent, const QString& xName, const QString& yName)
    : QWidget(parent)
    , trackerX(kNaN)
    , trackerY(kNaN)
{
    // The reader works on the same list object that the model edits, not on a copy, which is why
    // lookups and edits must share pointsMutex.
    reader = new CharacteristicReader;
    reader->init(&points);

    axes[PointVectorField_x] = nullptr;
    axes[PointVectorField_y] = nullptr;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);

    model = new PointVectorModel(this, &points);
    // Gives the model the mutex for cells the operator edits in the table, where no
    // PointsWriteLock is in place.
    model->setCellLock(&pointsMutex);
    // One selection model serves both the table and the plot, so a point picked in one is also the
    // current point in the other, and the commands need to ask in one place only.
    selectionModel = new QItemSelectionModel(model, this);
    model->setHeaderData(PointVectorField_x, Qt::Vertical, xName);
    model->setHeaderData(PointVectorField_y, Qt::Vertical, yName);

    axes[PointVectorField_x] = new PointVectorEditorAxis(this, PointVectorField_x);
    axes[PointVectorField_y] = new PointVectorEditorAxis(this, PointVectorField_y);
    for (PointVectorEditorAxis* axis : axes)
        connect(axis, &PointVectorEditorAxis::signal_axisSetupChanged, this, &PointVectorEditor::signal_setupChanged);

    plot = new PointVectorPlotView(this);
    table = new QTableView(this);
    delegate = new DoubleSpinBoxDelegate(this);
    layout->addWidget(plot, 1);
    layout->addWidget(table);

    // The points are the columns and x and y are the two rows, so the table grows sideways. That
    // is why the horizontal scroll bar is permanently shown and the vertical one is switched off.
    table->horizontalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setItemDelegate(delegate);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setModel(model);
    // Must follow setModel, which gives the view a fresh selection model of its own and would
    // replace the shared one.
    table->setSelectionModel(selectionModel);
    // Caps the table near its smallest height; the plot, with stretch factor 1, takes the rest of
    // the space.
    table->setMaximumHeight(table->minimumSizeHint().height() + 8);

    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    plot->setModel(model);
    plot->setSelectionModel(selectionModel);

    connect(plot, &QWidget::customContextMenuRequested, this, &PointVectorEditor::slot_plotContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &PointVectorEditor::slot_tableContextMenu);
    connect(selectionModel, &QItemSelectionModel::currentChanged, this, &PointVectorEditor::slot_currentCellChanged);
    table->installEventFilter(this);
    plot->installEventFilter(this);
    // Queued: the list operations announce while they hold the point lock,
    // and listeners of the editor may call getValue.
    connect(model, &QAbstractItemModel::columnsInserted, this, &PointVectorEditor::slot_vectorChangedNotifier,
            Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &PointVectorEditor::slot_vectorChangedNotifier,
            Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::dataChanged, this, &PointVectorEditor::slot_vectorChangedNotifier,
            Qt::QueuedConnection);

    // Created even when no tracker is wanted, so that showEvent and hideEvent can call
    // updateTrackerTimer without a null check. It stays stopped until the tracker is enabled and
    // the editor is shown.
    trackerTimer = new QTimer(this);
    trackerTimer->setInterval(kTrackerRefreshMs);
    connect(trackerTimer, &QTimer::timeout, this, &PointVectorEditor::takeUpTrackerPosition);

    // Starting limits in SI units: x from 0 upwards, y without bounds. slot_currentCellChanged
    // reads the limits back from the axes, translated, when it sets what the cell editor accepts.
    axes[PointVectorField_x]->slot_setRangeSI(0, kInfinity);
    axes[PointVectorField_y]->slot_setRangeSI(-kInfinity, kInfinity);
    setMinimumSize(400, 300);
}

PointVectorEditor::~PointVectorEditor()
{
    // The views and the model are children, destroyed only after the point
    // list: they must not read it on their way out.
    delete table;
    delete plot;
    // The model lives on until the QWidget base destructor deletes the children, when the member
    // list is already gone, so its pointer is cleared first.
    model->points = nullptr;
    // Created without a parent, so it has to be deleted here.
    delete reader;
}

// Looks up y and leaves the pair (x, y) for the tracker within the same locked section, so the two
// always belong together. Drawing comes after the lock is released, which keeps the time other
// threads wait short.
double PointVectorEditor::getValue(double x)
{
    double y;
    bool moveTracker = false;
    {
        std::lock_guard<std::mutex> locker(pointsMutex);
        y = reader->getValue(x);
        // Relaxed order is enough because the flag guards no other data: a value read slightly
        // late costs one tracker update too many or too few.
        if (onScreen.load(std::memory_order_relaxed)) {
            pendingTrackerX = x;
            pendingTrackerY = y;
            moveTracker = true;
        }
    }
    if (moveTracker) {
        // Widgets may be touched in the GUI thread only. A call from there moves the tracker at
        // once; another thread just raises the flag, and the timer fetches the point. Several
        // points left between two ticks overwrite each other and the latest one is shown.
        if (QThread::currentThread() == thread())
            setTrackerPositionSI(x, y);
        else
            trackerPending.store(true, std::memory_order_release);
    }
    return y;
}

void PointVectorEditor::takeUpTrackerPosition()
{
    // The flag is cleared before the pair is read. A worker that leaves a new point after this
    // raises it again, so the next tick takes that point up; clearing it after the read could drop
    // such a point.
    if (!trackerPending.exchange(false, std::memory_order_acquire))
        return;
    double x;
    double y;
    {
        // The lock is held for copying the pair and no longer, as setTrackerPositionSI works on
        // the plot and needs no access to the list.
        std::lock_guard<std::mutex> locker(pointsMutex);
        x = pendingTrackerX;
        y = pendingTrackerY;
    }
    setTrackerPositionSI(x, y);
}

// Has to be called after each change of trackerEnabled or onScreen. The timer runs when both are
// true, so a hidden editor causes no periodic work.
void PointVectorEditor::updateTrackerTimer()
{
    if (trackerEnabled && onScreen.load())
        trackerTimer->start();
    else
        trackerTimer->stop();
}

void PointVectorEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onScreen.store(true);
    updateTrackerTimer();
}

void PointVectorEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen.store(false);
    updateTrackerTimer();
}

void PointVectorEditor::enableTracker()
{
    if (trackerEnabled)
        return;
    // Set before the items are built, because setTrackerPositionSI at the end of this method
    // returns at once while it is false.
    trackerEnabled = true;
    // The x text is centred on its line and not clipped to the axis rectangle, so near the right
    // end it reaches past the plot; the right margin of 20 leaves room for it.
    plot->plotLayout()->setMargins(QMargins(0, 0, 20, 0));
    QCPAxisRect* rect = plot->axisRect();

    trackerLineX = new QCPItemLine(plot);
    trackerLineX->setPen(QPen(Qt::red));
    // Mixed coordinates: x counts in plot units, y as a fraction of the axis rectangle, 0 at the
    // top and 1 at the bottom. The line from (x, 0) to (x, 1) thus spans the full height whatever
    // the y range is.
    for (QCPItemPosition* end : {trackerLineX->start, trackerLineX->end}) {
        end->setAxes(plot->xAxis, plot->yAxis);
        end->setAxisRect(rect);
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    trackerLineX->setLayer(QStringLiteral("overlay"));

    trackerLineY = new QCPItemLine(plot);
    trackerLineY->setPen(QPen(Qt::red));
    // The same with the roles exchanged: y counts in plot units and x runs from 0 at the left edge
    // to 1 at the right edge.
    for (QCPItemPosition* end : {trackerLineY->start, trackerLineY->end}) {
        end->setAxes(plot->xAxis, plot->yAxis);
        end->setAxisRect(rect);
        end->setTypeX(QCPItemPosition::ptAxisRectRatio);
        end->setTypeY(QCPItemPosition::ptPlotCoords);
    }
    trackerLineY->setLayer(QStringLiteral("overlay"));

    for (QCPItemText** text : {&trackerTextX, &trackerTextY}) {
        *text = new QCPItemText(plot);
        (*text)->setClipToAxisRect(false);
        (*text)->setPadding(QMargins(3, 3, 3, 3));
        (*text)->setBrush(QBrush(Qt::white));
        (*text)->setPen(QPen(Qt::red));
        (*text)->setLayer(QStringLiteral("overlay"));
    }
    trackerTextX->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The texts hang on the line ends, x below the bottom edge and y left of the left edge. Moving
    // a line carries its text along, so setTrackerPositionSI sets no text position.
    trackerTextX->position->setParentAnchor(trackerLineX->end);
    trackerTextY->setPositionAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trackerTextY->position->setParentAnchor(trackerLineY->start);

    // Gives the lines and texts a first position and replaces the NaN start values, so from here
    // on a current point can be inserted.
    setTrackerPositionSI(0, 0);
    updateTrackerTimer();
}

// GUI thread only. Takes SI values but stores trackerX and trackerY in the axes' units, the form
// in which action_insertCurrentPoint compares and writes them.
void PointVectorEditor::setTrackerPositionSI(double xSI, double ySI)
{
    if (!trackerEnabled)
        return;
    PointVectorEditorAxis* xAxis = axes[PointVectorField_x];
    PointVectorEditorAxis* yAxis = axes[PointVectorField_y];
    trackerX = xAxis->unit->getUnitValue(xSI);
    trackerY = yAxis->unit->getUnitValue(ySI);
    trackerTextX->setText(Tools::stringFromDouble(trackerX, xAxis->decimals));
    const QCPRange xRange = plot->xAxis->range();
    // With an axis range of 0 to 100 and a tracker at 120, the line stands at 100 while the text
    // says 120.
    const double x = std::clamp(trackerX, xRange.lower, xRange.upper);
    // The text keeps the value; the line stays inside the plot.
    trackerLineX->start->setCoords(x, 0);
    trackerLineX->end->setCoords(x, 1);
    trackerTextY->setText(Tools::stringFromDouble(trackerY, yAxis->decimals));
    trackerLineY->start->setCoords(0, trackerY);
    trackerLineY->end->setCoords(1, trackerY);
    // Queued, so several moves before the next event loop pass lead to one redraw.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void PointVectorEditor::slot_setVector(const QList<QPointF>& vector)
{
    // Qt's fuzzy point equality: a list that comes back from a mirror ends the echo.
    if (vector == points)
        return;
    // Columns are removed and inserted through the model so that the views and the selection
    // follow the new count; the values then go straight into the list, which is why the model must
    // announce the cells afterwards. The notifications are queued, so listeners see the finished
    // list and not the empty one in between.
    PointsWriteLock locker(pointsMutex, model);
    if (!points.isEmpty())
        model->removeColumns(0, int(points.size()));
    if (!vector.isEmpty())
        model->insertColumns(0, int(vector.size()));
    for (int i = 0; i < vector.size(); ++i)
        points[i] = vector.at(i);
    model->announceAllCellsChanged();
}

void PointVectorEditor::slot_vectorChangedNotifier()
{
    Q_EMIT signal_vectorChanged(points);
}

// True while a cell editor is open. The insert, delete and edit commands then do nothing, so
// columns do not shift under a cell that is being typed into.
bool PointVectorEditor::editing() const
{
    return delegate->editorOpen;
}

void PointVectorEditor::action_insertCurrentPoint()
{
    if (editing() || !std::isfinite(trackerX) || !std::isfinite(trackerY))
        return;
    int column = 0;
    {
        PointsWriteLock locker(pointsMutex, model);
        const int n = int(points.size());
        column = n;
        for (int i = 0; i < n; ++i) {
            // Finds the first point whose x is not below the tracker. With x = 10, 20, 30 a
            // tracker at 25 gives column 2, and one at 20 gives column 1, ahead of the equal
            // point. If all x are smaller or the list is empty, column stays n and the point is
            // appended.
            if (!(model->data(model->index(PointVectorField_x, i), Qt::EditRole).toDouble() < trackerX)) {
                column = i;
                break;
            }
        }
        model->insertColumns(column, 1);
        model->setData(model->index(PointVectorField_y, column), trackerY, Qt::EditRole);
        model->setData(model->index(PointVectorField_x, column), trackerX, Qt::EditRole);
    }
    // Done after the locked block, since a changed current cell runs slot_currentCellChanged
    // directly, and that reads the model.
    const QModelIndex index = model->index(PointVectorField_y, column);
    selectionModel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void PointVectorEditor::action_insertPoint(bool after)
{
    if (editing())
        return;
    // With column 2 current, "before" inserts at 2 and "after" at 3. Without a current cell the
    // column is -1, so "after" inserts at 0, which also works for an empty list.
    const int current = selectionModel->currentIndex().isValid() ? selectionModel->currentIndex().column() : -1;
    PointsWriteLock locker(pointsMutex, model);
    model->insertColumns(after ? current + 1 : current, 1);
}

void PointVectorEditor::action_deletePoints()
{
    if (editing())
        return;
    // The columns are collected before anything is removed, because removal changes the selection
    // itself. The set merges the x and y cells of one point, and its descending order keeps the
    // remaining numbers valid: for columns 1 and 3, 3 goes first and 1 still means the same point.
    std::set<int, std::greater<int>> columns;
    for (const QItemSelectionRange& range : selectionModel->selection()) {
        for (int column = range.left(); column <= range.right(); ++column)
            columns.insert(column);
    }
    PointsWriteLock locker(pointsMutex, model);
    for (int column : columns) {
        if (column >= 0 && column < points.size())
            model->removeColumns(column, 1);
    }
}

void PointVectorEditor::action_editCurrent()
{
    if (editing())
        return;
    // The cell editor belongs to the table, so Return pressed in the plot also opens it there, on
    // the shared current cell.
    table->edit(selectionModel->currentIndex());
}

// Sets the limits of the cell editor in advance, each time another cell becomes current. Limits
// and cell values are both in the unit of the axis.
void PointVectorEditor::slot_currentCellChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous);
    if (!current.isValid())
        return;
    if (current.row() == PointVectorField_y) {
        const PointVectorEditorAxis* axis = axes[PointVectorField_y];
        delegate->setRange(axis->getRangeMinTranslated(), axis->getRangeMaxTranslated());
        return;
    }
    // An x stays between its neighbours, so the points stay in order.
    const PointVectorEditorAxis* axis = axes[PointVectorField_x];
    const int column = current.column();
    const int n = model->columnCount();
    auto xAt = [this](int c) { return model->data(model->index(PointVectorField_x, c), Qt::EditRole).toDouble(); };
    // With x = 10, 20, 30 the middle point may move between 10 and 30. The first point has no left
    // neighbour and the last no right one, so there the limit of the axis applies.
    const double low = column > 0 ? xAt(column - 1) : axis->getRangeMinTranslated();
    const double high = column < n - 1 ? xAt(column + 1) : axis->getRangeMaxTranslated();
    delegate->setRange(low, high);
}

bool PointVectorEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the handling of the key, so the table does not also use the letter for
    // its own keyboard search. Other keys return false and reach the view as usual.
    if ((watched == table || watched == plot) && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_C:
            action_insertCurrentPoint();
            return true;
        case Qt::Key_I:
            action_insertPoint(false);
            return true;
        case Qt::Key_O:
            action_insertPoint(true);
            return true;
        case Qt::Key_Return:
            action_editCurrent();
            return true;
        case Qt::Key_Delete:
            action_deletePoints();
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PointVectorEditor::slot_tableContextMenu(const QPoint& pos)
{
    auto* menu = new MyMenu(this);
    QAction* insertCurrent = nullptr;
    if (std::isfinite(trackerX) && std::isfinite(trackerY))
        insertCurrent = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Insert current point -  C"));
    QAction* before = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Insert point before  -  I"));
    QAction* after = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Insert point after   -  O"));
    QAction* remove =
        menu->addAction(QIcon::fromTheme(QStringLiteral("list-remove")), tr("Delete points        -  DEL"));
    // The position of a table's context menu request is relative to the viewport, not to the table
    // with its headers, so it is mapped from there.
    QAction* picked = MyMenu::execForOwner(menu, table->viewport()->mapToGlobal(pos), MyMenu::Answer::byOperator);
    if (!picked)
        return;
    // insertCurrent is null when the entry was not offered. It cannot match by accident, as picked
    // is not null at this point.
    if (picked == insertCurrent)
        action_insertCurrentPoint();
    else if (picked == before)
        action_insertPoint(false);
    else if (picked == after)
        action_insertPoint(true);
    else if (picked == remove)
        action_deletePoints();
}

void PointVectorEditor::slot_plotContextMenu(const QPoint& pos)
{
    // The axis whose edge the click is nearer to; ties go to y.
    PointVectorEditorAxis* axis =
        plot->height() - pos.y() < pos.x() ? axes[PointVectorField_x] : axes[PointVectorField_y];
    auto* menu = new MyMenu(this);
    QAction* selectChannel = xChannelSelectable ? menu->addAction(tr("Select X channel")) : nullptr;
    QList<QAction*> unitEntries;
    const QList<QString> unitNames = theUnits.listUnitNames(axis->quantity);
    if (!unitNames.isEmpty()) {
        QMenu* units = menu->addSubMenu(tr("Select unit for") + QStringLiteral(" \"") + axis->label
                                       + QStringLiteral("\""));
        for (const QString& name : unitNames)
            unitEntries.append(units->addAction(name));
    }
    QAction* decimals = menu->addAction(tr("Set decimal count"));
    QAction* saveCsv = menu->addAction(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save to CSV file"));
    QAction* loadCsv = menu->addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Load from CSV file"));
    QAction* saveClipboard = menu->addAction(tr("Save to clipboard"));
    QAction* loadClipboard = menu->addAction(tr("Load from clipboard"));

    QAction* picked = MyMenu::execForOwner(menu, plot->mapToGlobal(pos), MyMenu::Answer::byOperator);
    if (!picked)
        return;
    if (picked == selectChannel) {
        SelectionDialog dialog(this, tr("Select Item"));
        dialog.setContent(theChannels.listChannelsForMdi());
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
            axes[PointVectorField_x]->setChannel(qobject_cast<RunChannel*>(dialog.getSelectedChannel()));
    } else if (unitEntries.contains(picked)) {
        // The name is looked up within the quantity of the clicked axis, the same quantity the
        // menu entries were listed from.
        axis->slot_setUnit(theUnits.getUnitByQuantityAndName(axis->quantity, picked->text()));
    } else if (picked == decimals) {
        askDecimals(axis);
    } else if (picked == saveCsv) {
        saveCsvFile();
    } else if (picked == loadCsv) {
        loadCsvFile();
    } else if (picked == saveClipboard) {
        saveToClipboard();
    } else if (picked == loadClipboard) {
        loadFromClipboard();
    }
}

void PointVectorEditor::askDecimals(PointVectorEditorAxis* axis)
{
    int decimals = 0;
    if (InputDialogs::askInt(this, tr("Set decimal count"), tr("Decimals"), axis->decimals, -1,
                             PointVectorEditorAxis::kMaxDecimals, &decimals))
        axis->slot_setDecimals(decimals);
}

bool PointVectorEditor::loadText(const QString& text, const QString& source)
{
    // Read whole or not at all: the points before a line that cannot be read
    // are not the characteristic the file holds.
    const PointVectorText::Table table = PointVectorText::readTable(text);
    if (!table.isRead()) {
        // A problem that belongs to no particular line has no positive line number; the message
        // then names the source alone.
        const QString where = table.line > 0 ? tr("line %1 of %2").arg(table.line).arg(source) : source;
        Tools::showError(tr("The characteristic was not loaded: %1: %2. The characteristic is unchanged.")
                             .arg(where, table.problem));
        return false;
    }
    slot_setVector(table.points);
    return true;
}

void PointVectorEditor::saveCsvFile()
{
    const QString name = thePathSaver.getSaveFileName(Path::savePointVectorCsv, tr("Save CSV characteristic"),
                                                      axes[PointVectorField_y]->label + QStringLiteral(".csv"));
    if (name.isEmpty())
        return;
    // Replaced whole or not at all: a full disk must not leave the file saved
    // before cut off while the operator is told nothing.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        Tools::showError(tr("Can't open file for writing"));
        return;
    }
    // Reading the list without the lock is allowed here: it is changed in the GUI thread only,
    // where this runs, and other threads merely read it.
    const QByteArray text = PointVectorText::toText(points).toUtf8();
    file.write(text);
    QString error;
    if (!SafeFileWriter::commit(file, text.size(), &error))
        Tools::showError(tr("Can't write file %1: %2").arg(name, error));
}

void PointVectorEditor::loadCsvFile()
{
    const QString name = thePathSaver.getOpenFileName(Path::openPointVectorCsv, tr("Load CSV characteristic"));
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        Tools::showError(tr("Can't open file for reading"));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    loadText(text, QDir::toNativeSeparators(name));
}

void PointVectorEditor::saveToClipboard()
{
    QApplication::clipboard()->setText(PointVectorText::toText(points), QClipboard::Clipboard);
}

void PointVectorEditor::loadFromClipboard()
{
    loadText(QApplication::clipboard()->text(QClipboard::Clipboard), tr("the clipboard"));
}

void PointVectorEditor::writeSetupToDomElement(QDomElement* element)
{
    // QDom elements have to be created by the document they are to live in, so it is taken from
    // the element passed in.
    QDomDocument document = element->ownerDocument();
    for (int i = 0; i < 2; ++i) {
        QDomElement child = document.createElement(QStringLiteral("axis_%1").arg(i));
        axes[i]->writeSetupToDomElement(&child);
        element->appendChild(child);
    }
    element->setAttribute(QStringLiteral("vector"), PointVectorText::toText(points));
}

void PointVectorEditor::parseDomElement(QDomElement* element)
{
    for (int i = 0; i < 2; ++i) {
        QDomElement child = element->firstChildElement(QStringLiteral("axis_%1").arg(i));
        // An axis without a stored element keeps its present setup.
        if (!child.isNull())
            axes[i]->parseDomElement(&child);
    }
    slot_setVector(PointVectorText::fromText(element->attribute(QStringLiteral("vector"))));
}

void PointVectorEditor::clonePointVectorEditor(PointVectorEditor* source, PointVectorEditor* mirror)
{
    connect(source, &PointVectorEditor::signal_vectorChanged, mirror, &PointVectorEditor::slot_setVector);
    connect(mirror, &PointVectorEditor::signal_vectorChanged, source, &PointVectorEditor::slot_setVector);
    {
        const QSignalBlocker blocker(mirror);
        mirror->slot_setVector(source->points);
    }
    // Tells the mirror's listeners at once. The source is among them, but gets a list equal to its
    // own and returns from slot_setVector, so the two do not call each other endlessly.
    Q_EMIT mirror->signal_vectorChanged(mirror->points);
}

// Restores first and connects afterwards, so a half-restored setup is not written back over the
// stored one. The key comes from the object name, which must therefore be set before this call.
void PointVectorEditor::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    if (settings.contains(key)) {
        const QSignalBlocker blocker(this);
        slot_setVector(settings.value(key).value<QList<QPointF>>());
    }
    for (int i = 0; i < 2; ++i) {
        PointVectorEditorAxis* axis = axes[i];
        const QString prefix = key + QStringLiteral("/%1/").arg(i);
        const QSignalBlocker blocker(axis);
        // The channel first: it sets the quantity in which the unit is looked up.
        if (settings.contains(prefix + QStringLiteral("channel")))
            axis->setChannelByKey(settings.value(prefix + QStringLiteral("channel")).toString());
        if (settings.contains(prefix + QStringLiteral("unit")))
            axis->setUnitFromName(settings.value(prefix + QStringLiteral("unit")).toString());
        if (settings.contains(prefix + QStringLiteral("decimals")))
            axis->slot_setDecimals(settings.value(prefix + QStringLiteral("decimals")).toInt());
    }
    connect(this, &PointVectorEditor::signal_vectorChanged, &settings,
            [this, &settings](const QList<QPointF>& changed) {
                // The key is worked out anew at each change instead of being captured, so it
                // follows the object name. With settings as the context object, the connection
                // ends when settings is destroyed.
                settings.setValue(settings.bindingKey(this), QVariant::fromValue(changed));
            });
    connect(this, &PointVectorEditor::signal_setupChanged, &settings, [this, &settings] {
        const QString current = settings.bindingKey(this);
        for (int i = 0; i < 2; ++i) {
            const PointVectorEditorAxis* axis = axes[i];
            const QString prefix = current + QStringLiteral("/%1/").arg(i);
            settings.setValue(prefix + QStringLiteral("unit"), axis->unitName());
            settings.setValue(prefix + QStringLiteral("decimals"), axis->decimals);
            const QString channel = axis->channelKey();
            if (channel.isEmpty())
                settings.remove(prefix + QStringLiteral("channel"));
            else
                settings.setValue(prefix + QStringLiteral("channel"), channel);
        }
    });
    // Both signals are sent once by hand: they write the present state, including defaults for
    // which nothing was stored, and bring other listeners up to date after the blocked restore.
    Q_EMIT signal_vectorChanged(vector());
    Q_EMIT signal_setupChanged();
}
