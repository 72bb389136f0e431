/*
 * Maps a desktop kind and a type id to the type's names and to the function that builds it. The
 * names sit in two constant tables, where the id is the row index, while the factories sit in
 * static stores that start empty and are filled by registration. A lookup before its registration
 * reports the type as not built and yields null. The same id means different types in the two
 * kinds, so the kind goes along with each call: "xyTable" is 7 for RUN and 4 for ANALYZE.
 */
#include "MdiWidgetTypes.h"

#include "rmdi/RMdiWidgetType.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QList>

#include <iterator>

namespace {

struct TypeName {
    const char* display;
    const char* xml;
};

// New rows go at the end, since inserting one in the middle would shift the ids of all rows after
// it.
const TypeName runTypes[] = {
    {QT_TRANSLATE_NOOP("MdiManager", "indicator"), "indicator"},
    {QT_TRANSLATE_NOOP("MdiManager", "number"), "number"},
    {QT_TRANSLATE_NOOP("MdiManager", "bar"), "bar"},
    {QT_TRANSLATE_NOOP("MdiManager", "gauge"), "gauge"},
    {QT_TRANSLATE_NOOP("MdiManager", "time plot"), "timePlot"},
    {QT_TRANSLATE_NOOP("MdiManager", "scatter plot"), "scatterPlot"},
    {QT_TRANSLATE_NOOP("MdiManager", "preview plot"), "previewPlot"},
    {QT_TRANSLATE_NOOP("MdiManager", "xy table"), "xyTable"},
    {QT_TRANSLATE_NOOP("MdiManager", "input button"), "inputButton"},
    {QT_TRANSLATE_NOOP("MdiManager", "input spin box"), "inputSpinBox"},
    {QT_TRANSLATE_NOOP("MdiManager", "input slider"), "inputSlider"},
    {QT_TRANSLATE_NOOP("MdiManager", "camera"), "camera"},
    {QT_TRANSLATE_NOOP("MdiManager", "audio spectrum"), "audioSpectrum"},
    {QT_TRANSLATE_NOOP("MdiManager", "command button"), "commandButton"},
    {QT_TRANSLATE_NOOP("MdiManager", "engine speed gauge"), "gaugeEngineSpeed"},
    {QT_TRANSLATE_NOOP("MdiManager", "road speed gauge"), "gaugeRoadSpeed"},
    {QT_TRANSLATE_NOOP("MdiManager", "image"), "image"},
};

// A type's row is found by its number, so the rows follow the numbers one
// for one: a kind added to the enum without its row here (or the other way
// round) would never be offered, and a desktop file naming it would show a
// placeholder.
constexpr bool numberedInOrder()
{
    int expected = 0;
    for (RMdiWidgetType type : StoredChoices<RMdiWidgetType>::all) {
        if (storedNumber(type) != expected++)
            return false;
    }
    return true;
}
// Both checks are needed: this one proves the enum has no gap or swap, the next that the row
// counts agree. Neither compares the names, so two swapped rows would still compile.
static_assert(numberedInOrder(), "RMdiWidgetType's list holds the numbers 0, 1, 2, ... in order");
static_assert(std::size(runTypes) == std::size(StoredChoices<RMdiWidgetType>::all),
              "every RMdiWidgetType has its row in runTypes, at its number");

// No enum is checked against these rows; the ids 0 to 5 follow from their order alone.
const TypeName analyzeTypes[] = {
    {QT_TRANSLATE_NOOP("MdiManager", "main graph"), "mainGraph"},
    {QT_TRANSLATE_NOOP("MdiManager", "user graph"), "userGraph"},
    {QT_TRANSLATE_NOOP("MdiManager", "result table"), "resultTable"},
    {QT_TRANSLATE_NOOP("MdiManager", "color map"), "colorMap"},
    {QT_TRANSLATE_NOOP("MdiManager", "XY table"), "xyTable"},
    {QT_TRANSLATE_NOOP("MdiManager", "image"), "image"},
};

const TypeName* table(MdiType type, int* n)
{
    if (type == MdiType_analyze) {
        *n = int(std::size(analyzeTypes));
        return analyzeTypes;
    }
    *n = int(std::size(runTypes));
    return runTypes;
}

// The stores are local statics, built on the first call, so a registration that runs during static
// initialisation of another source still finds a constructed hash.
QHash<int, MdiWidgetTypes::Factory>& factories(MdiType type)
{
    static QHash<int, MdiWidgetTypes::Factory> run;
    static QHash<int, MdiWidgetTypes::Factory> analyze;
    return type == MdiType_analyze ? analyze : run;
}

MdiWidgetTypes::DesktopFactory& desktopFactory(MdiType type)
{
    static MdiWidgetTypes::DesktopFactory run;
    static MdiWidgetTypes::DesktopFactory analyze;
    return type == MdiType_analyze ? analyze : run;
}

} // namespace

int MdiWidgetTypes::count(MdiType type)
{
    int n = 0;
    table(type, &n);
    return n;
}

QStringList MdiWidgetTypes::displayNames(MdiType type)
{
    int n = 0;
    const TypeName* t = table(type, &n);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names.append(QCoreApplication::translate("MdiManager", t[i].display));
    return names;
}

QStringList MdiWidgetTypes::xmlNames(MdiType type)
{
    int n = 0;
    const TypeName* t = table(type, &n);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names.append(QString::fromLatin1(t[i].xml));
    return names;
}

void MdiWidgetTypes::registerFactory(MdiType type, int id, Factory factory)
{
    // Valid ids are 0 to 16 for RUN and 0 to 5 for ANALYZE. Others are logged and dropped, so a
    // factory cannot exist without a name. Registering an id again replaces its earlier factory.
    if (id < 0 || id >= count(type)) {
        qCritical("A widget type numbered %d has no name among the %s desktop's types: not offered", id,
                  type == MdiType_analyze ? "ANALYZE" : "RUN");
        return;
    }
    factories(type).insert(id, std::move(factory));
}

bool MdiWidgetTypes::isBuilt(MdiType type, int id)
{
    const auto& f = factories(type);
    auto it = f.constFind(id);
    // An empty function counts as not built, because calling it in create() would throw. constFind
    // leaves the hash unchanged for unknown ids.
    return it != f.constEnd() && bool(it.value());
}

AbstractMdiWidget* MdiWidgetTypes::create(MdiType type, int id, AbstractMdi* desktop)
{
    if (!isBuilt(type, id))
        return nullptr;
    return factories(type).value(id)(desktop);
}

void MdiWidgetTypes::registerDesktopFactory(MdiType type, DesktopFactory factory)
{
    desktopFactory(type) = std::move(factory);
}

bool MdiWidgetTypes::hasDesktopFactory(MdiType type)
{
    return bool(desktopFactory(type));
}

AbstractMdi* MdiWidgetTypes::createDesktop(MdiType type, MdiManager* manager)
{
    const DesktopFactory& f = desktopFactory(type);
    return f ? f(manager) : nullptr;
}
