/*
 * Frames an X-Y table of the analysis desktop: init() builds the labels, the table view and the
 * model inside the content frame, and the other methods hand their work to that model. Until
 * init() has run there is no model, so a setup parsed earlier is dropped, key lists and reports
 * come back empty and a recalculation does nothing.
 */
#include "AMdiXYTable.h"

#include "AMdiXYTableModel.h"
#include "Fonts.h"
#include "VerticalLabel.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

AMdiXYTable::AMdiXYTable(AbstractMdi* desktop)
    : AbstractAMdiWidget(desktop)
{
    setMinimumSize(AbstractAMdiWidget::leastSize);
}

void AMdiXYTable::init(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    // The grid takes the place of the base's vertical layout on the content frame.
    delete contentFrame->layout();
    // A widget holds one layout, so the old one had to go before the grid is made; its pointer is
    // cleared as it would dangle.
    contentLayout = nullptr;
    auto* grid = new QGridLayout(contentFrame);
    grid->setContentsMargins(0, 0, 0, 0);
    auto label = [](QLabel* l) {
        l->setFont(theFonts.normalFont);
        l->setAlignment(Qt::AlignCenter);
        l->setMouseTracking(true);
        return l;
    };
    QLabel* info = label(new QLabel(tr("Info text"), contentFrame));
    // Wrapped: one line wider than the widget was cut at its side.
    info->setWordWrap(true);
    QLabel* xLabel = label(new QLabel(tr("X LABEL"), contentFrame));
    auto* yLabel = new VerticalLabel(tr("Y LABEL"), contentFrame);
    yLabel->setVertical(true);
    label(yLabel);
    auto* cLabel = new VerticalLabel(tr("C LABEL"), contentFrame);
    cLabel->setVertical(true);
    label(cLabel);
    view = new QTableView(contentFrame);
    // The table sits in the middle column, with the Y name left of it, the C name right, the X
    // name above and the messages over all three columns.
    grid->addWidget(info, 0, 0, 1, 3);
    grid->addWidget(xLabel, 1, 1);
    grid->addWidget(yLabel, 2, 0);
    grid->addWidget(cLabel, 2, 2);
    grid->addWidget(view, 2, 1);

    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    model = new AMdiXYTableModel(this);
    view->setModel(model);
    view->installEventFilter(model);
    installEventFilter(model);
    // The desktop's move and resize handling sees the mouse over the table too.
    for (QWidget* w : {static_cast<QWidget*>(view), view->viewport(), static_cast<QWidget*>(view->horizontalScrollBar()),
                       view->horizontalHeader()->viewport(), view->verticalHeader()->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    // Takes the widget's filter off itself, which Qt ignores if none is set; the model's filter
    // stays.
    removeEventFilter(this);
    // Labels first: init() queues a recalculation, which writes to them.
    model->setLabels(xLabel, yLabel, cLabel, info);
    model->init(runs, selection);
}

void AMdiXYTable::recalculate()
{
    if (model)
        model->recalculate();
}

QStringList AMdiXYTable::listChannelKeys()
{
    return model ? model->listChannelKeys() : QStringList();
}

void AMdiXYTable::parseDomElementChild(const QDomElement* setup)
{
    if (model)
        model->parseDomElement(setup);
}

void AMdiXYTable::writeToDomElementChild(QDomElement* setup)
{
    if (model)
        model->writeToDomElement(setup);
}

QString AMdiXYTable::generateReportTable() const
{
    return model ? model->generateReportTable() : QString();
}
