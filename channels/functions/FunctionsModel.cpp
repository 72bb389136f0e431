/*
 * Keeps an ordered list of functions and runs it in two ways: live, where a slot updates each
 * entry in list order, and over a recorded run, where the same order fills one sample vector per
 * function. Text from XML becomes functions through the operator table built in the constructor,
 * and goes back to XML when the save timer fires. Add, edit, remove and move restart that timer
 * after a change. The operator table must be sized before it is filled, and argument pointers are
 * refreshed after a file load, once the list is complete.
 */
#include "FunctionsModel.h"

#include "AbstractRunData.h"
#include "Argument.h"
#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "Function.h"
#include "FunctionAccessControl.h"
#include "FunctionDialog.h"
#include "FunctionWidget.h"
#include "ListTableActions.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "VectorChannel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QTimer>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

// isLiveModel() compares a model's address with this object, so error boxes from reportError()
// depend on which instance is speaking, not on a flag.
FunctionsModel theFunctionsModel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The run as the functions being recalculated see it: their own new vectors
// first (a function may use another one), then the run's recorded channels.
class RecalculationView : public AbstractRunData
{
public:
    RecalculationView(AbstractRunData* run, const QList<VectorChannel*>& vectors)
        : run(run)
        , vectors(vectors)
    {
    }
    // Searches linearly by run key. A vector without a setup is skipped, and a new vector hides a
    // recorded channel that has the same key.
    VectorChannel* getChannelByRunKey(const QString& key) const override
    {
        for (VectorChannel* vector : vectors) {
            if (vector->setup && vector->setup->runKey == key)
                return vector;
        }
        return run->getChannelByRunKey(key);
    }
    // Project info has no recalculated counterpart, so the request goes straight to the run.
    QVariant getProjectInfoValue(int field, const QVariant& defaultValue) const override
    {
        return run->getProjectInfoValue(field, defaultValue);
    }

private:
    AbstractRunData* run;
    // A reference, not a copy: the caller's list has to outlive the view, and vectors appended
    // after construction are found too.
    const QList<VectorChannel*>& vectors;
};

} // namespace

// tableActions() is called while the object is still being built. That works because it merely
// creates lambdas that capture this; none of them runs at that point.
FunctionsModel::FunctionsModel(QWidget* parent)
    : UserListModel(QStringLiteral("functions.xml"), QStringLiteral("Functions"), parent)
    , tableKeysAndMenu(tableActions())
{
    saveTimer = new QTimer(this);
    // Single shot with restart: start() on a running timer begins the 500 ms again, so a burst of
    // edits ends in one write, half a second after the last of them.
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &FunctionsModel::slot_saveToFile);
    buildOperatorTable();
    // This map is read in both directions, by type and by key, so the texts must stay distinct for
    // a type to survive the round trip.
    argumentTypeKeys.insert(ArgumentType_null, QStringLiteral("null"));
    argumentTypeKeys.insert(ArgumentType_constant, QStringLiteral("constant"));
    argumentTypeKeys.insert(ArgumentType_channel, QStringLiteral("channel"));
    argumentTypeKeys.insert(ArgumentType_projectInfo, QStringLiteral("projectInfo"));
}

// The list owns its functions; whatever addFunction() received is deleted here unless removeRows()
// did so before.
FunctionsModel::~FunctionsModel()
{
    qDeleteAll(functions);
    functions.clear();
}

bool FunctionsModel::isLiveModel() const
{
    return this == &theFunctionsModel;
}

// ---------------------------------------------------------------- operator table

void FunctionsModel::buildOperatorTable()
{
    // Must come before the registrations: registerOperator() drops an operator whose number lies
    // outside the table.
    operators.resize(OperatorCount);
    // The next two are markers cast into Quantity, not physical quantities. In an argument list,
    // {any, first} says that the second argument follows the quantity of the first.
    const Quantity any = static_cast<Quantity>(OperatorDescriptor::AnyQuantity);
    const Quantity first = static_cast<Quantity>(OperatorDescriptor::FirstArgumentQuantity);
    const Quantity none = Quantity::None;
    const Quantity time = Quantity::Time;
    const Quantity logic = Quantity::Logic;
    const Quantity fraction = Quantity::Fraction;

    // Takes no arguments, and is also what operatorFromKey() falls back to for an unknown key.
    registerOperator(Operator_false, QStringLiteral("0 (false)"), QStringLiteral("0 (false)"), {}, {}, any);
    registerOperator(Operator_assign, QStringLiteral("="), QStringLiteral("="), {QStringLiteral("=")}, {any}, first);
    registerOperator(Operator_add, QStringLiteral("+"), QStringLiteral("+"), {QStringLiteral("="), QStringLiteral("+")},
                     {any, first}, first);
    registerOperator(Operator_subtract, QStringLiteral("-"), QStringLiteral("-"),
                     {QStringLiteral("="), QStringLiteral("-")}, {any, first}, first);
    // Unlike a sum, a product is not tied to the quantity of its first argument, so both arguments
    // and the result are left open.
    registerOperator(Operator_multiply, QStringLiteral("*"), QStringLiteral("*"),
                     {QStringLiteral("="), QStringLiteral("*")}, {any, any}, any);
    registerOperator(Operator_divide, QStringLiteral("/"), QStringLiteral("/"),
                     {QStringLiteral("="), QStringLiteral("/")}, {any, any}, any);
    registerOperator(Operator_modulo, QStringLiteral("%"), QStringLiteral("%"),
                     {QStringLiteral("="), QStringLiteral("%")}, {any, any}, any);
    const char* const comparisons[] = {"==", "!=", ">", "<", ">=", "<="};
    // Needs the six comparison operators to be consecutive in the enum and in the order of this
    // array: i = 3 registers "<" as Operator_equal + 3. Reordering either one alone would attach
    // the keys to the wrong operators.
    for (int i = 0; i < 6; ++i) {
        const QString key = QLatin1String(comparisons[i]);
        registerOperator(static_cast<Operator>(Operator_equal + i), key, key, {QStringLiteral("="), key},
                         {any, first}, logic);
    }
    registerOperator(Operator_not, QStringLiteral("!"), QStringLiteral("!"), {QStringLiteral("= !")}, {logic}, logic);
    registerOperator(Operator_and, QStringLiteral("&&"), QStringLiteral("&&"),
                     {QStringLiteral("="), QStringLiteral("&&")}, {logic, logic}, logic);
    registerOperator(Operator_or, QStringLiteral("||"), QStringLiteral("||"),
                     {QStringLiteral("="), QStringLiteral("||")}, {logic, logic}, logic);
    // Translated through OperatorDescriptor when shown; the texts are marked here.
    registerOperator(Operator_hysteresis, QStringLiteral("hysteresis"), QT_TR_NOOP("hysteresis"),
                     {QT_TR_NOOP("source"), QT_TR_NOOP("1 if higher than"), QT_TR_NOOP("0 if lower than")},
                     {any, first, first}, logic);
    // The key and the shown name differ here. The key is what operatorFromKey() looks up, so the
    // name can be reworded freely while a changed key would no longer be recognised in stored
    // functions.
    registerOperator(Operator_timeHysteresis, QStringLiteral("time hysteresis"), QT_TR_NOOP("delay"),
                     {QT_TR_NOOP("source"), QT_TR_NOOP("delay")}, {logic, time}, logic);
    registerOperator(Operator_timeHysteresisTwoWay, QStringLiteral("time hysteresis two way"),
                     QT_TR_NOOP("delay two way"),
                     {QT_TR_NOOP("source"), QT_TR_NOOP("on delay"), QT_TR_NOOP("off delay")}, {logic, time, time},
                     logic);
    // The condition comes last so that argument 0 is a value: the second argument and the result
    // both take their quantity from argument 0.
    registerOperator(Operator_choose, QStringLiteral("choose"), QT_TR_NOOP("choose"),
                     {QT_TR_NOOP("if true"), QT_TR_NOOP("if false"), QT_TR_NOOP("condition")}, {any, first, logic},
                     first);
    registerOperator(Operator_min, QStringLiteral("min"), QT_TR_NOOP("min"),
                     {QT_TR_NOOP("value 1"), QT_TR_NOOP("value 2")}, {any, first}, first);
    registerOperator(Operator_max, QStringLiteral("max"), QT_TR_NOOP("max"),
                     {QT_TR_NOOP("value 1"), QT_TR_NOOP("value 2")}, {any, first}, first);
    registerOperator(Operator_clamp, QStringLiteral("clamp"), QT_TR_NOOP("clamp"),
                     {QT_TR_NOOP("source"), QT_TR_NOOP("min"), QT_TR_NOOP("max")}, {any, first, first}, first);
    registerOperator(Operator_toggle, QStringLiteral("toggle"), QT_TR_NOOP("toggle"), {QT_TR_NOOP("source")}, {logic},
                     logic);
    registerOperator(Operator_latchSR, QStringLiteral("latch SR"), QT_TR_NOOP("latch SR"),
                     {QT_TR_NOOP("set source"), QT_TR_NOOP("reset source")}, {logic, logic}, logic);
    registerOperator(Operator_integrate, QStringLiteral("integrate"), QT_TR_NOOP("integrate"),
                     {QT_TR_NOOP("source"), QT_TR_NOOP("reset source")}, {any, logic}, any);
    registerOperator(Operator_differentiate, QStringLiteral("differentiate"), QT_TR_NOOP("differentiate"),
                     {QT_TR_NOOP("source")}, {any}, any);
    // Shared by both controllers, which differ in key, name and output range but take the same
    // five inputs in the same order.
    const QList<QString> pidArguments = {QT_TR_NOOP("SP"), QT_TR_NOOP("PV"), QT_TR_NOOP("kP"), QT_TR_NOOP("kI"),
                                         QT_TR_NOOP("kD")};
    registerOperator(Operator_pid, QStringLiteral("PID controller"), QT_TR_NOOP("PID controller bipolar (-1.0÷1.0)"),
                     pidArguments, {any, first, none, none, none}, fraction);
    registerOperator(Operator_pidUnipolar, QStringLiteral("PID controller unipolar"),
                     QT_TR_NOOP("PID controller unipolar (0.0÷1.0)"), pidArguments, {any, first, none, none, none},
                     fraction);
    registerOperator(Operator_nanTo0, QStringLiteral("NANto0"), QT_TR_NOOP("NaN to 0"), {QStringLiteral("= ?")}, {any},
                     any);
    registerOperator(Operator_equation, QStringLiteral("equation"), QT_TR_NOOP("f(A,B,C,D,E)"),
                     {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                      QStringLiteral("E")},
                     {any, any, any, any, any}, any);
}

// Uses the operator's number as the row index and overwrites what the row held. Numbers outside
// the table are ignored without a message.
void FunctionsModel::registerOperator(Operator op, const QString& key, const QString& name,
                                      const QList<QString>& argumentNames, const QList<Quantity>& argumentQuantities,
                                      Quantity resultQuantity)
{
    if (op < 0 || op >= operators.size())
        return;
    OperatorDescriptor& row = operators[op];
    row.key = key;
    row.name = name;
    row.argumentNames = argumentNames;
    row.argumentQuantities = argumentQuantities;
    row.resultQuantity = resultQuantity;
    // Decided by enum position: the names from Operator_hysteresis onward are marked for
    // translation, the symbols before it are shown as they are. A new operator has to be placed on
    // the right side of that border.
    row.translatedName = op >= Operator_hysteresis;
    row.translatedArguments = op >= Operator_hysteresis && op <= Operator_timeHysteresisTwoWay;
}

// Scans the table in operator order and returns the first match. An unknown key gives
// Operator_false, so the caller cannot tell it from a stored "0 (false)".
Operator FunctionsModel::operatorFromKey(const QString& key) const
{
    for (int op = 0; op < operators.size(); ++op) {
        if (operators.at(op).key == key)
            return static_cast<Operator>(op);
    }
    return Operator_false;
}

const OperatorDescriptor& FunctionsModel::descriptor(int op) const
{
    // Static, because the method returns a reference: the empty descriptor for an out-of-range
    // number has to outlive the call.
    static const OperatorDescriptor empty;
    return op >= 0 && op < operators.size() ? operators.at(op) : empty;
}

QString FunctionsModel::getArgumentTypeKey(ArgumentType type) const
{
    return argumentTypeKeys.value(type, QStringLiteral("unknown"));
}

// The reverse of getArgumentTypeKey(), by a scan over the map's values. A key not in the map,
// including the "unknown" that method can return, becomes ArgumentType_null.
ArgumentType FunctionsModel::getArgumentTypeFromKey(const QString& key) const
{
    for (auto it = argumentTypeKeys.constBegin(); it != argumentTypeKeys.constEnd(); ++it) {
        if (it.value() == key)
            return it.key();
    }
    return ArgumentType_null;
}

// ---------------------------------------------------------------- table

int FunctionsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent means a view asks for the children of a cell, and there are
    // none.
    return parent.isValid() ? 0 : int(functions.size());
}

int FunctionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

// Text is built on request from the function at that row, so a view sees the current value
// whenever it repaints. The edit role gets the same text as the display role.
QVariant FunctionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= functions.size())
        return QVariant();
    const Function* function = functions.at(index.row());
    // The grey follows the function's own flag, whether or not the lock is in force at the moment;
    // refusedByLock() tests both.
    if (role == Qt::BackgroundRole)
        return function->manufacturerLock ? QVariant(QColor(Qt::gray)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return function->getChildName();
    case 1:
        return function->getDataTranslatedWithUnit();
    case 2:
        return function->description();
    default:
        return QVariant();
    }
}

// Refuses edits made in a cell; functions are changed through the dialog.
bool FunctionsModel::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}

QVariant FunctionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers count from zero: the first function is shown as 0.
    if (orientation == Qt::Vertical)
        return QStringLiteral("%1").arg(section);
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Value");
    case 2:
        return tr("Description");
    default:
        return QVariant();
    }
}

bool FunctionsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Compares the last row to go with the size. With 3 functions, row 2 and count 1 gives 2 and
    // passes; row 2 and count 2 gives 3 and is rejected before anything changes.
    if (row < 0 || count < 1 || row + count - 1 >= functions.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The index stays at row on purpose: after takeAt() the following functions move up by one, so
    // the next one to delete is at the same place.
    for (int i = 0; i < count; ++i)
        delete functions.takeAt(row);
    endRemoveRows();
    return true;
}

// ---------------------------------------------------------------- family

RunChannel* FunctionsModel::getChannelByKey(const QString& key) const
{
    return getFunctionByKey(key);
}

QList<AbstractChannel*> FunctionsModel::listChannelsForArgument(Quantity quantity) const
{
    return listFunctionsForArgument(quantity);
}

// Functions whose setup is marked hidden are left out here, yet listFunctionsForArgument() still
// offers them.
QList<AbstractChannel*> FunctionsModel::getListForChannels() const
{
    QList<AbstractChannel*> list;
    for (Function* function : functions) {
        if (!function->setup->hide)
            list.append(function);
    }
    return list;
}

QList<QString> FunctionsModel::getFunctionsList() const
{
    QList<QString> names;
    for (const Function* function : functions)
        names.append(function->getChildName());
    return names;
}

// Compares with the key in the function's setup, not with its name. Returns null when nothing
// matches, which callers have to handle.
Function* FunctionsModel::getFunctionByKey(const QString& key) const
{
    for (Function* function : functions) {
        if (function->setup->key == key)
            return function;
    }
    return nullptr;
}

QList<AbstractChannel*> FunctionsModel::listFunctionsForArgument(Quantity quantity) const
{
    QList<AbstractChannel*> list;
    for (Function* function : functions) {
        // A quantity of -1 switches the filter off and lists the functions of every quantity.
        if (int(quantity) == -1 || function->setup->quantity == quantity)
            list.append(function);
    }
    return list;
}

// loadFromFile() calls this once the whole list exists, so that an argument may name a function
// that stands further down. loadFromString() does not call it, which leaves that step to its
// caller.
void FunctionsModel::updateArgumentPointers()
{
    for (Function* function : std::as_const(functions))
        function->updateArgumentPointers();
}

// ---------------------------------------------------------------- actions

void FunctionsModel::addFunction(Function* function)
{
    const int row = int(functions.size());
    beginInsertRows(QModelIndex(), row, row);
    functions.append(function);
    endInsertRows();
}

// Connected separately from addFunction(), so both creators, the dialog and the XML loader, have
// to call it as well. Without it, a save request from the function itself would not start the
// timer.
void FunctionsModel::connectSaveRequests(Function* function)
{
    connect(function, &Function::signal_requestFunctionSetupSave, saveTimer, qOverload<>(&QTimer::start));
}

// Returns the new function, or null if a run refuses the change or the dialog is cancelled. The
// function joins the list after acceptance, so the live pass does not touch it while it is first
// being set up.
Function* FunctionsModel::action_newFunction(Quantity quantity)
{
    if (ChannelSetEdit::refusedDuringRun())
        return nullptr;
    const ChannelSetEdit editing(tr("the function dialog"));
    auto* function = new Function;
    function->setup->quantity = quantity;
    bool accepted = false;
    {
        // The editors hand their last edits to the function as they close,
        // so the dialog goes before a cancelled function is deleted.
        FunctionDialog dialog(function);
        dialog.setWindowTitle(tr("New Function"));
        // The complete list is right here because the new function is not in it yet;
        // action_editFunction() has to take the edited one out.
        dialog.functionWidget->setProhibitedFunctionNames(getFunctionsList());
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (accepted) {
        addFunction(function);
        connectSaveRequests(function);
        saveTimer->start();
        return function;
    }
    delete function;
    return nullptr;
}

// True means the caller must stop, and the operator has already been told. Both conditions are
// needed: the lock is in force and this function carries the flag.
bool FunctionsModel::refusedByLock(const Function* function) const
{
    if (!FunctionAccessControl::locked() || !function->manufacturerLock)
        return false;
    Tools::showInfo(tr("This function is locked by dyno manufacturer"));
    return true;
}

// The result says whether the action applies to the row, not whether something was changed: it
// stays true after a refusal or a cancel. With checkOnly the method returns before any box or
// dialog can open, so a caller may use it just to enable a command.
bool FunctionsModel::action_editFunction(int row, bool checkOnly)
{
    if (row < 0 || row >= functions.size())
        return false;
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    const ChannelSetEdit editing(tr("the function dialog"));
    Function* function = functions.at(row);
    if (refusedByLock(function))
        return true;
    Function backup(function);
    QList<QString> names = getFunctionsList();
    // The function's own name must not be prohibited, or accepting the dialog without renaming
    // would clash with itself.
    names.removeOne(function->getChildName());
    FunctionDialog dialog(function);
    dialog.functionWidget->setProhibitedFunctionNames(names);
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, 2));
        saveTimer->start();
    } else {
        function->set(&backup);
    }
    return true;
}

bool FunctionsModel::editFunction(Function* function)
{
    // indexOf() gives -1 for a function that is not in this model, and action_editFunction() then
    // returns false without opening a dialog.
    return action_editFunction(int(functions.indexOf(function)), false);
}

bool FunctionsModel::action_removeFunction(int row, bool checkOnly)
{
    if (row < 0 || row >= functions.size())
        return false;
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    Function* function = functions.at(row);
    if (refusedByLock(function))
        return true;
    // Mind the negation: a true answer means the function stays.
    if (!function->confirmChannelRemoval()) {
        removeRows(row, 1);
        saveTimer->start();
    }
    return true;
}

bool FunctionsModel::action_moveUp(int row, bool checkOnly)
{
    // Row 0 has nothing above it, so the smallest row accepted is 1.
    if (row < 1 || row >= functions.size())
        return false;
    if (checkOnly)
        return true;
    functions.swapItemsAt(row - 1, row);
    // Reported as new contents of two rows, not as a move, so a view's selection by itself stays
    // on the row number. The swap also changes the order of evaluation, since the live pass and
    // the recalculation follow the list.
    emit dataChanged(index(row - 1, 0), index(row, 2));
    saveTimer->start();
    return true;
}

bool FunctionsModel::action_moveDown(int row, bool checkOnly)
{
    // Also covers the empty list: the size minus one is -1, so row 0 is refused.
    if (row < 0 || row >= functions.size() - 1)
        return false;
    if (checkOnly)
        return true;
    functions.swapItemsAt(row, row + 1);
    emit dataChanged(index(row, 0), index(row + 1, 2));
    saveTimer->start();
    return true;
}

void FunctionsModel::editRow(int row)
{
    action_editFunction(row, false);
}

ListTableActions::Actions FunctionsModel::tableActions()
{
    ListTableActions::Actions actions;
    // The result is dropped because the table needs none; the function starts with Quantity::None.
    actions.add = [this] { action_newFunction(Quantity::None); };
    actions.edit = [this](int row, bool checkOnly) { return action_editFunction(row, checkOnly); };
    actions.remove = [this](const QList<int>& rows) {
        // Told once, not once for each row.
        if (ChannelSetEdit::refusedDuringRun())
            return;
        for (int row : rows)
            action_removeFunction(row, false);
    };
    actions.removal = ListTableActions::Removal::pointedRow;
    actions.moveUp = [this](int row, bool checkOnly) { return action_moveUp(row, checkOnly); };
    actions.moveDown = [this](int row, bool checkOnly) { return action_moveDown(row, checkOnly); };
    return actions;
}

// Events of item views are offered to the table's keys and menu first. Returning true ends their
// processing, so the view does not see an event that was handled there; the rest go to the base
// class.
bool FunctionsModel::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(watched); view && tableKeysAndMenu.handleViewEvent(view, event))
        return true;
    return QAbstractTableModel::eventFilter(watched, event);
}

// ---------------------------------------------------------------- live pass

void FunctionsModel::slot_evaluateFunctions()
{
    // Read once, so that the functions of one pass share the same time however long the pass
    // takes. They are updated from the top down: a function runs after those above it have been
    // brought up to date.
    const qint64 now = RunChannel::wallClock();
    const qsizetype count = functions.size();
    for (qsizetype i = 0; i < count; ++i)
        functions.at(i)->update(now);
}

void FunctionsModel::slot_updateValueDisplay()
{
    // Without rows the last index below would be row -1, which is not a valid cell.
    if (functions.isEmpty())
        return;
    // Limited to the value column and the display role: names and descriptions do not change with
    // a live pass.
    emit dataChanged(index(0, 1), index(int(functions.size()) - 1, 1), {Qt::DisplayRole});
}

// ---------------------------------------------------------------- XML

void FunctionsModel::reportError(const QString& text) const
{
    // A recorded run's model may be read in a worker thread: no box there.
    if (isLiveModel())
        Tools::showError(text);
    else
        qDebug().noquote() << text;
}

bool FunctionsModel::keyOfUnreadFile(const QString& key) const
{
    return fileUnreadable() && key.startsWith(Function::keyPrefix());
}

// The first text is for a file that was set aside under a new name, which fills %3; the second is
// for one left in place, so it has no %3 and warns that saving is off.
UserListModel::FileTexts FunctionsModel::fileTexts() const
{
    return {tr("The functions file %1 could not be read (%2).\nIt was kept as %3; no functions were loaded."),
            tr("The functions file %1 could not be read (%2).\nNo functions were loaded; changes will not be saved "
               "until the file is repaired or removed.")};
}

void FunctionsModel::tellOperator(const QString& text)
{
    Tools::showError(text);
}

void FunctionsModel::loadFromFile()
{
    QString text;
    if (readFile(&text))
        loadFromString(text);
    // Runs even if nothing was read, so existing pointers are refreshed in that case too.
    updateArgumentPointers();
}

// Appends to the list without clearing it first, so calling it on a filled model merges the two
// sets. Text that is not well-formed XML leaves the list as it was.
void FunctionsModel::loadFromString(const QString& text)
{
    QDomDocument document;
    if (!document.setContent(text))
        return;
    const QDomNodeList roots = document.childNodes();
    for (int r = 0; r < roots.size(); ++r) {
        const QDomNode root = roots.at(r);
        // The document's child nodes can include the XML declaration and comments besides the root
        // element, so nodes with another name are passed over.
        if (root.nodeName() != QLatin1String("functions"))
            continue;
        for (QDomElement element = root.firstChildElement(QStringLiteral("function")); !element.isNull();
             element = element.nextSiblingElement(QStringLiteral("function"))) {
            auto* function = new Function;
            const QString name = element.attribute(QStringLiteral("name"));
            function->setChildName(name);
            function->equation = element.attribute(QStringLiteral("equation"));
            function->setOperatorFromKey(element.attribute(QStringLiteral("operator")));
            function->shellScript = element.attribute(QStringLiteral("shellScript"));
            bool ok = false;
            const int lock = element.attribute(QStringLiteral("manufacturerLock")).toInt(&ok);
            // A missing or non-numeric attribute leaves the function unlocked; a number other than
            // 0 locks it.
            function->manufacturerLock = ok && lock != 0;

            // The first function of a name wins. The check comes before the new one is added,
            // since otherwise it would find itself; the duplicate is deleted here because no list
            // owns it yet.
            if (getFunctionsList().contains(name)) {
                reportError(tr("Duplicated function name: ") + name);
                delete function;
                continue;
            }
            for (QDomElement argument = element.firstChildElement(QStringLiteral("argument")); !argument.isNull();
                 argument = argument.nextSiblingElement(QStringLiteral("argument"))) {
                const int id = argument.attribute(QStringLiteral("id")).toInt(&ok);
                // The id selects the argument slot, so the order of the elements does not matter.
                // A bad or out-of-range id is skipped, and slots that are not mentioned keep the
                // state the constructor gave them.
                if (ok && id >= 0 && id < function->arguments.size())
                    function->arguments.at(id)->parseDomElement(&argument);
            }
            const QDomElement setupElement = element.firstChildElement(QStringLiteral("variableSetup"));
            if (!setupElement.isNull())
                function->setup->parseChannelDomElement(&setupElement);
            // Connected after parsing, so a save request raised while the values are being read
            // cannot start the timer and rewrite the file that was just loaded.
            connectSaveRequests(function);
            addFunction(function);
        }
    }
}

QString FunctionsModel::setupToString() const
{
    // The root name has to be the one loadFromString() looks for; the list order is written as it
    // stands and so survives a reload.
    return xmlDocument(QStringLiteral("functions"), [this](QXmlStreamWriter& writer) {
        for (const Function* function : functions)
            writeFunction(writer, function);
    });
}

// The counterpart of loadFromString(): element and attribute names must match on both sides. The
// function's attributes come first because the stream writer accepts them only before child
// content.
void FunctionsModel::writeFunction(QXmlStreamWriter& writer, const Function* function)
{
    writer.writeStartElement(QStringLiteral("function"));
    writer.writeAttribute(QStringLiteral("name"), function->getChildName());
    writer.writeAttribute(QStringLiteral("operator"), function->getOperatorKey());
    writer.writeAttribute(QStringLiteral("equation"), function->equation);
    writer.writeAttribute(QStringLiteral("shellScript"), function->shellScript);
    writer.writeAttribute(QStringLiteral("manufacturerLock"), function->manufacturerLock ? QStringLiteral("1")
                                                                                          : QStringLiteral("0"));
    for (int i = 0; i < function->arguments.size(); ++i) {
        // An empty element needs no writeEndElement(); the attributes written next still belong to
        // it.
        writer.writeEmptyElement(QStringLiteral("argument"));
        writer.writeAttribute(QStringLiteral("id"), QString::number(i));
        for (const auto& attribute : function->arguments.at(i)->xmlAttributes())
            writer.writeAttribute(attribute.first, attribute.second);
    }
    writer.writeStartElement(QStringLiteral("variableSetup"));
    function->setup->writeSetupToXmlStream(writer);
    writer.writeEndElement();
    writer.writeEndElement();
}

void FunctionsModel::slot_saveToFile()
{
    writeFile(setupToString());
}

// ---------------------------------------------------------------- recorded runs

void FunctionsModel::calculateFunctionsForRunData(AbstractRunData* run)
{
    const VectorChannel* timeVector = run->getMainTimeVector();
    const int n = timeVector ? int(timeVector->rawSamples().size()) : 0;
    const double rate = timeVector ? timeVector->samplingRate : 0.0;
    // Infinite when there is no time vector and the rate is 0, but n is 0 then too and the sample
    // loop is not entered.
    const double period = 1.0 / rate;

    QList<VectorChannel*> vectors;
    QList<QList<double>*> samples;
    vectors.reserve(functions.size());
    samples.reserve(functions.size());
    for (Function* function : std::as_const(functions)) {
        const QString key = function->generateVectorChannelKey(-1, QString(), function->setup->quantity);
        auto* vector = new VectorChannel(rate, ChannelSetup::FlagFunction, key, function->setup, timeVector);
        QList<double>* data = vector->getRawData();
        // Gives the vector its full length up front, so that the loops below can write by index
        // and one function can read another's vector before it is computed.
        data->fill(0.0, n);
        vectors.append(vector);
        samples.append(data);
    }

    RecalculationView view(run, vectors);
    // A second loop, because each function may look up another one through the view: the vectors
    // of the whole list have to exist by now.
    for (Function* function : std::as_const(functions))
        function->initForRunDataCalculation(&view);

    const qsizetype count = functions.size();
    if (n > 0) {
        for (qsizetype f = 0; f < count; ++f)
            (*samples[f])[0] = functions.at(f)->getValue();
        for (int i = 1; i < n; ++i) {
            for (qsizetype f = 0; f < count; ++f)
                (*samples[f])[i] = samples[f]->at(i - 1);
            // Run time counted from zero, in milliseconds for a rate in samples per second, with
            // the fraction cut off. At a rate of 100, sample 250 gives 2500; at a rate of 3,
            // sample 1 gives 333.
            const qint64 t = qint64((double(i) * period) * 1000.0);
            for (qsizetype f = 0; f < count; ++f)
                (*samples[f])[i] = functions.at(f)->updateFromRunData(t, i);
        }
    }
    // Handed over after the last sample is written; nothing in this method deletes the vectors.
    run->setVectorGroup(ChannelId_functions, vectors);
}
