/*
 * Puts a table view on the analysis desktop and leaves the work to its model. `init` creates both
 * and wires them to the loaded runs; until then `model` is null, and the forwarding methods do
 * nothing or return an empty result. Keyboard, clipboard and menu events are filtered by the
 * model, while mouse events over the table's parts also pass through this widget.
 */
#include "AMdiResultTable.h"

#include "AMdiResultTableModel.h"

#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

AMdiResultTable::AMdiResultTable(AbstractMdi* desktop)
    : AbstractAMdiWidget(desktop)
{
    setMinimumSize(AbstractAMdiWidget::leastSize);
}

void AMdiResultTable::init(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    view = new QTableView(contentFrame);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    model = new AMdiResultTableModel(this);
    model->view = view;
    // Takes over the runs already loaded without announcing rows. The recalculation queued by the
    // model's constructor resets the model later and brings them into view.
    model->setModels(runs, selection);
    view->setModel(model);
    view->installEventFilter(model);
    installEventFilter(model);
    contentFrame->setFrameStyle(QFrame::NoFrame);
    contentLayout->addWidget(view);
    // The children cover the frame and would keep mouse moves to themselves, so each one is
    // tracked and filtered by this widget.
    for (QWidget* part : {static_cast<QWidget*>(view), view->viewport(),
                          static_cast<QWidget*>(view->horizontalScrollBar()),
                          static_cast<QWidget*>(view->verticalScrollBar()), view->horizontalHeader()->viewport(),
                          view->verticalHeader()->viewport()}) {
        part->setAttribute(Qt::WA_MouseTracking);
        part->installEventFilter(this);
    }
}

void AMdiResultTable::recalculate()
{
    if (model)
        model->recalculate();
}

QStringList AMdiResultTable::listChannelKeys()
{
    return model ? model->listChannelKeys() : QStringList();
}

void AMdiResultTable::parseDomElementChild(const QDomElement* setup)
{
    if (model)
        model->parseDomElement(setup);
}

void AMdiResultTable::writeToDomElementChild(QDomElement* setup)
{
    if (model)
        model->writeToDomElement(setup);
}

QString AMdiResultTable::generateReportTable() const
{
    return model ? model->generateResultTable() : QString();
}

QString AMdiResultTable::generateReportTableTransposed() const
{
    return model ? model->generateResultTableTransposed() : QString();
}
