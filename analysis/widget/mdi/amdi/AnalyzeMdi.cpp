/*
 * Builds the ANALYZE desktop and creates its analysis widgets. Registration hands the desktop and
 * widget factories to MdiWidgetTypes, and setLoadedRuns() stores the run list and selection that
 * addWidget() later passes to each widget's init(), so it has to be called before widgets are
 * added. Print ids are found by scanning the existing widgets rather than by a counter, which
 * frees an id as soon as its widget is gone.
 */
#include "AnalyzeMdi.h"

#include "AMdiColorMap.h"
#include "AMdiImage.h"
#include "AMdiMainGraph.h"
#include "AMdiResultTable.h"
#include "AMdiUserGraph.h"
#include "AMdiXYTable.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "MdiWidgetTypes.h"
#include "MySettings.h"

#include <QFile>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QItemSelectionModel>
#include <QSet>

namespace {

// Guarded pointers turn null when the model or the selection is destroyed, so no dangling address
// is handed to a new widget.
QPointer<LoadedRunListModel> g_runs;
QPointer<QItemSelectionModel> g_selection;

AbstractAMdiWidget* createOfType(int type, AbstractMdi* desktop)
{
    switch (type) {
    case AMdiWidgetType_mainGraph: return new AMdiMainGraph(desktop);
    case AMdiWidgetType_userGraph: return new AMdiUserGraph(desktop);
    case AMdiWidgetType_resultTable: return new AMdiResultTable(desktop);
    case AMdiWidgetType_colorMap: return new AMdiColorMap(desktop);
    case AMdiWidgetType_xyTable: return new AMdiXYTable(desktop);
    case AMdiWidgetType_image: return new AMdiImage(desktop);
    default: return nullptr;
    }
}

} // namespace

void AnalyzeMdi::registerAnalyzeDesktop()
{
    if (MdiWidgetTypes::hasDesktopFactory(MdiType_analyze))
        return;
    MdiWidgetTypes::registerDesktopFactory(MdiType_analyze,
                                           [](MdiManager* m) -> AbstractMdi* { return new AnalyzeMdi(m); });
    // The type is captured by value, as each factory runs long after the loop variable is gone.
    // Such a factory only constructs; init() and the print id come from addWidget().
    for (int type = 0; type < AMdiWidgetTypeCount; ++type)
        MdiWidgetTypes::registerFactory(MdiType_analyze, type,
                                        [type](AbstractMdi* d) { return createOfType(type, d); });
}

void AnalyzeMdi::setLoadedRuns(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    g_runs = runs;
    g_selection = selection;
}

AnalyzeMdi::AnalyzeMdi(MdiManager* desktopManager)
    : AbstractMdi(desktopManager, MdiType_analyze)
    , manager(desktopManager)
{
    if (!desktopFile)
        desktopFile = new QFile(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool AnalyzeMdi::offersWidgetType(int type) const
{
    return type >= 0 && type < AMdiWidgetTypeCount;
}

AbstractMdiWidget* AnalyzeMdi::addWidget(int type, const QRect& rect, bool)
{
    if (type < 0 || type >= AMdiWidgetTypeCount)
        return nullptr;
    // The id is chosen before the widget exists, so the widget's own default id of 0 cannot count
    // as taken.
    const int id = findFreePrintId(AMdiWidgetType(type));
    AbstractAMdiWidget* widget = createOfType(type, this);
    widget->init(g_runs, g_selection);
    widget->printId = id;
    placeWidget(widget, type, rect);
    return widget;
}

void AnalyzeMdi::setName(const QString& newName)
{
    setNameInFolder(newName, theSettings.desktopsAnalyzeDir.absolutePath());
}

int AnalyzeMdi::findFreePrintId(AMdiWidgetType type) const
{
    QSet<int> used;
    // Searching from the manager covers the widgets of all its desktops; without a manager only
    // this desktop is searched.
    QObject* root = manager ? static_cast<QObject*>(manager) : static_cast<QObject*>(const_cast<AnalyzeMdi*>(this));
    for (const AbstractAMdiWidget* widget : root->findChildren<AbstractAMdiWidget*>()) {
        if (widget->widgetType == type)
            used.insert(widget->printId);
    }
    // Takes the lowest gap: with 0, 1 and 3 in use the result is 2. The search ends at 1000.
    int id = 0;
    while (id < 1000 && used.contains(id))
        ++id;
    return id;
}

// Renumbers in two passes. Setting -1 first removes the imported ids from the search: if two
// widgets arrive with 0 and 1 while another desktop holds 0, they become 1 and 2. In a single pass
// the first would see 0 and 1 as taken and get 2.
void AnalyzeMdi::postImportActions()
{
    const QList<AbstractAMdiWidget*> found = findChildren<AbstractAMdiWidget*>();
    for (AbstractAMdiWidget* widget : found)
        widget->printId = -1;
    for (AbstractAMdiWidget* widget : found)
        widget->printId = findFreePrintId(AMdiWidgetType(widget->widgetType));
}

void AnalyzeMdi::paintEvent(QPaintEvent* event)
{
    // A scroll area's paint event belongs to its viewport, so the painter must be opened there.
    QPainter painter(viewport());
    paintBackground(&painter, event->region());
}
