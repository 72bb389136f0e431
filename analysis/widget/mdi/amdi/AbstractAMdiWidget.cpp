/*
 * Gives analysis widgets a framed white content area, a print id stored in the setup element, and
 * recalculation on demand. A request sets a pending flag and starts a zero-interval timer; when
 * that fires, the rebuild runs if the widget is visible, otherwise the flag waits for the next
 * show or for recalculateIfPending(). The remaining functions help subclasses with closing menu
 * entries, the selected runs and the events of an embedded table.
 */
#include "AbstractAMdiWidget.h"

#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "RunData.h"
#include "lib/InputDialogs.h"

#include <QContextMenuEvent>
#include <QDomElement>
#include <QKeyEvent>
#include <QFrame>
#include <QItemSelectionModel>
#include <QTimer>
#include <QVBoxLayout>

AbstractAMdiWidget::AbstractAMdiWidget(AbstractMdi* desktop)
    : AbstractMdiWidget(desktop)
{
    recalculationTimer = new QTimer(this);
    recalculationTimer->setSingleShot(true);
    recalculationTimer->setInterval(0);
    connect(recalculationTimer, &QTimer::timeout, this, &AbstractAMdiWidget::slot_maybeRecalculate);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    contentFrame = new QFrame(this);
    contentFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The white Window colour is painted only because the frame fills its own background.
    contentFrame->setAutoFillBackground(true);
    QPalette palette = contentFrame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    // A plain box frame is drawn in the WindowText colour, so this sets the border to gray.
    palette.setColor(QPalette::WindowText, Qt::gray);
    contentFrame->setPalette(palette);
    // With tracking on, the frame gets move events even while no mouse button is held.
    contentFrame->setMouseTracking(true);
    contentFrame->installEventFilter(this);
    layout->addWidget(contentFrame);
    contentLayout = new QVBoxLayout(contentFrame);
    contentLayout->setContentsMargins(0, 0, 0, 0);
}

void AbstractAMdiWidget::init(LoadedRunListModel*, QItemSelectionModel*)
{
}

void AbstractAMdiWidget::parseDomElement(const QDomElement* setup)
{
    // Without the attribute the current id stays; text that is no number gives 0, so "7" reads as
    // 7 and "abc" as 0.
    if (setup->hasAttribute(QStringLiteral("printId"))) {
        bool ok = false;
        const int id = setup->attribute(QStringLiteral("printId")).toInt(&ok);
        printId = ok ? id : 0;
    }
    parseDomElementChild(setup);
}

void AbstractAMdiWidget::writeToDomElement(QDomElement* setup)
{
    setup->setAttribute(QStringLiteral("printId"), printId);
    writeToDomElementChild(setup);
}

void AbstractAMdiWidget::addPrintIdChangeAction(MyMenu* menu)
{
    // The id is copied into the label here, so a menu has to be built anew to show a changed id.
    QAction* action = menu->addAction(tr("Change Print ID / current = ") + QString::number(printId));
    connect(action, &QAction::triggered, this, &AbstractAMdiWidget::slot_changePrintId);
}

void AbstractAMdiWidget::addWidgetEntries(MyMenu* menu)
{
    addPrintIdChangeAction(menu);
    if (copyAction)
        menu->addAction(copyAction);
    menu->addSeparator();
    if (closeAction)
        menu->addAction(closeAction);
}

void AbstractAMdiWidget::slot_changePrintId()
{
    InputDialogs::askInt(this, tr("Change Print ID"), tr("Enter new Print ID"), printId, 0, 100, &printId);
}

// Starting the single-shot timer again only restarts it, so ten requests within one event handler
// lead to one timeout.
void AbstractAMdiWidget::slot_queueRecalculation()
{
    recalculationPending = true;
    recalculationTimer->start();
}

void AbstractAMdiWidget::runRecalculation()
{
    recalculate();
    ++recalculationCount;
    paintedSinceRecalculation = false;
    recalculationPending = false;
}

void AbstractAMdiWidget::recalculateIfPending()
{
    if (recalculationPending)
        runRecalculation();
}

// A timeout on a hidden widget leaves the flag set, which is what lets showEvent() catch up later.
void AbstractAMdiWidget::slot_maybeRecalculate()
{
    if (recalculationPending && isVisible())
        runRecalculation();
}

void AbstractAMdiWidget::showEvent(QShowEvent* event)
{
    // Rebuilding while the show event is handled makes the content current before the paint that
    // follows it.
    if (recalculationPending && isVisible())
        runRecalculation();
    AbstractMdiWidget::showEvent(event);
}

bool AbstractAMdiWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The content frame covers the widget: its paint is the widget's paint.
    if (watched == contentFrame && event->type() == QEvent::Paint)
        paintedSinceRecalculation = true;
    // The paint is only noted, not consumed, so the frame still draws itself.
    return AbstractMdiWidget::eventFilter(watched, event);
}

QList<int> AbstractAMdiWidget::selectedRunRows(const LoadedRunListModel* runs, const QItemSelectionModel* selection)
{
    QList<int> rows;
    if (!selection || !runs)
        return rows;
    // A selection lists an index per cell, so a run selected across five columns appears five
    // times; the contains() test keeps its row once. Rows beyond the model's present count are
    // dropped.
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (index.row() < runs->rowCount() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    return rows;
}

bool AbstractAMdiWidget::takeSelectedRunFiles(const LoadedRunListModel* runs, const QItemSelectionModel* selection,
                                              QStringList* files)
{
    QStringList now;
    for (int row : selectedRunRows(runs, selection)) {
        if (RunData* run = runs->runAt(row))
            now.append(run->fileName);
    }
    // Sorting makes the comparison independent of click order: selecting B then A gives the same
    // list as A then B, and the caller is told that nothing changed.
    now.sort(Qt::CaseSensitive);
    if (now == *files)
        return false;
    *files = now;
    return true;
}

bool AbstractAMdiWidget::handleTableEvent(QEvent* event, const std::function<void()>& copy,
                                          const std::function<void(const QPoint&)>& menu)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only the Ctrl bit is tested, so Ctrl+Shift+C copies as well.
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            copy();
            return true;
        }
        // Other keys are reported as unused, which lets the caller pass them on to the table.
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (selected)
            selectedContextMenu(menuEvent->globalPos());
        else
            menu(menuEvent->globalPos());
        return true;
    }
    return false;
}
