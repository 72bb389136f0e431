/*
 * Holds the source of one input value and turns it into a number, a stored text or a display text.
 * The setters switch the source under one program-wide lock, keep the channel's list of users in
 * step, and emit only after the lock is released. Live readers go through getValue, while a
 * recalculation first calls initForRunDataProcessing and then reads sample by sample with
 * getValueS. Loading takes two steps for channels: parseDomElement keeps only the key, and a later
 * call binds it to a live or a recorded channel.
 */
#include "Argument.h"

#include "AbstractRunData.h"
#include "ActiveProjectSnapshot.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "ProjectFieldSource.h"
#include "RunChannel.h"
#include "VectorChannel.h"
#include "lib/Tools.h"
#include "lib/Units.h"

#include <QDateTime>
#include <QDebug>
#include <QDomElement>
#include <QPointer>
#include <mutex>
#include <shared_mutex>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Atomic because value readers in other threads may look at these without taking the binding lock.
std::atomic<ProjectFieldSource*> g_projectFieldSource {nullptr};
std::atomic<bool> g_developerMode {false};

// Indexed by ArgumentType, so the order must follow the enumeration. The same words are written to
// files as the "type" attribute, so changing one makes stored arguments with the old word load as
// null.
const char* const kTypeKeys[] = {"null", "constant", "channel", "projectInfo"};

// The channels' clock, so that time stamps of constants and of channels compare.
qint64 nowMs()
{
    return RunChannel::wallClock();
}

} // namespace

std::shared_mutex& Argument::bindingLock()
{
    // Never destroyed: channels and arguments owned by static objects unbind
    // during exit, in no fixed order with other statics.
    static std::shared_mutex* lock = new std::shared_mutex;
    return *lock;
}

Argument::Argument(QObject* parent)
    : QObject(parent)
    , unit(theUnits.getDefaultUnit(Quantity::None))
    , projectValue(kNaN)
{
}

// The QObject part starts fresh without a parent, since a QObject cannot be copied. The channel
// pointer is still null here, so copySourceLocked attaches whenever the other argument has a
// channel.
Argument::Argument(const Argument& other)
    : QObject(nullptr)
    , projectValue(kNaN)
{
    std::unique_lock<std::shared_mutex> locker(bindingLock());
    copySourceLocked(other);
}

// Same as the copy constructor, but from a pointer, which must not be null because it is
// dereferenced at once.
Argument::Argument(Argument* other)
    : QObject(nullptr)
    , projectValue(kNaN)
{
    std::unique_lock<std::shared_mutex> locker(bindingLock());
    copySourceLocked(*other);
}

Argument& Argument::operator=(const Argument& other)
{
    if (this == &other)
        return *this;
    std::unique_lock<std::shared_mutex> locker(bindingLock());
    copySourceLocked(other);
    return *this;
}

// Leaves the channel's list of users before the members go away; otherwise the channel would keep
// a pointer to a destroyed argument.
Argument::~Argument()
{
    std::unique_lock<std::shared_mutex> locker(bindingLock());
    detachLocked();
}

// Needs the exclusive lock, because it reads the other argument's source and may change the user
// lists of two channels: the one left and the one joined.
void Argument::copySourceLocked(const Argument& other)
{
    type = other.type;
    constant = other.constant;
    projectField = other.projectField;
    quantity = other.quantity;
    unit = other.unit;
    // With the same channel on both sides this argument is already listed and relayed, so nothing
    // is attached twice.
    if (other.channel != channel) {
        detachLocked();
        attachLocked(other.channel);
    }
}

void Argument::attachLocked(RunChannel* newChannel)
{
    // The pointer, the entry in the channel's users and the key relay belong together;
    // detachLocked undoes all three. The caller detaches first, or the old channel would still
    // list this argument.
    channel = newChannel;
    if (!channel)
        return;
    channel->users.append(this);
    // A channel without a setup has no key to follow, so no relay is made, and the later
    // disconnect then has nothing to undo.
    if (channel->setup)
        keyRelay = connect(channel->setup, &ChannelSetup::signal_keyChanged, this,
                           &Argument::signal_argumentSourceKeyChanged);
}

void Argument::detachLocked()
{
    if (!channel)
        return;
    channel->users.removeAll(this);
    disconnect(keyRelay);
    channel = nullptr;
}

QString Argument::keyFromType(int type)
{
    // Protects the table access below: an integer outside the enumeration, such as -1, yields
    // "unknown" instead of reading past the array.
    if (type < 0 || type > ArgumentType_projectInfo)
        return QStringLiteral("unknown");
    return QLatin1String(kTypeKeys[type]);
}

ArgumentType Argument::typeFromKey(const QString& key)
{
    for (int type = 0; type <= ArgumentType_projectInfo; ++type) {
        if (key == QLatin1String(kTypeKeys[type]))
            return static_cast<ArgumentType>(type);
    }
    // Unknown text, "unknown" included, falls back to null, so the callers here reach their
    // default branches only if the enumeration grows.
    return ArgumentType_null;
}

void Argument::setProjectFieldSource(ProjectFieldSource* source)
{
    g_projectFieldSource.store(source);
}

ProjectFieldSource* Argument::projectFieldSource()
{
    return g_projectFieldSource.load();
}

void Argument::setDeveloperMode(bool enabled)
{
    g_developerMode.store(enabled);
}

QString Argument::projectKey(int field) const
{
    if (ProjectFieldSource* source = projectFieldSource())
        return source->getDatabaseKey(field);
    return tr("invalid");
}

// ---------------------------------------------------------------- source

void Argument::setNull(bool notify)
{
    {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        detachLocked();
        type = ArgumentType_null;
    }
    if (notify)
        emit signal_updateWidget();
}

void Argument::setConstant(double value, bool notify)
{
    {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        detachLocked();
        // The constant is stored in SI units; the display unit is applied only when text is made
        // for the editor or the description.
        constant = value;
        type = ArgumentType_constant;
    }
    if (notify)
        emit signal_updateWidget();
}

// A null channel is accepted: the type becomes channel with nothing bound, and getValue then
// returns NaN.
void Argument::setChannel(RunChannel* newChannel, bool notify)
{
    {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        detachLocked();
        attachLocked(newChannel);
        type = ArgumentType_channel;
    }
    if (notify)
        emit signal_updateWidget();
}

void Argument::setProjectInfo(int field, bool notify)
{
    {
        // A channel binding stays: the channel keeps asking before it is removed.
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        type = ArgumentType_projectInfo;
        projectField = field;
    }
    if (notify)
        emit signal_updateWidget();
}

// Goes through the public setters, so unlike operator= it emits signal_updateWidget. It also
// leaves this argument's unit as it is.
void Argument::set(const Argument* other)
{
    ArgumentType otherType;
    double otherConstant;
    RunChannel* otherChannel;
    int otherField;
    {
        // The source is copied out first and the shared lock dropped, because the setters below
        // take the same lock exclusively and would deadlock inside this block.
        std::shared_lock<std::shared_mutex> locker(bindingLock());
        otherType = other->type;
        otherConstant = other->constant;
        otherChannel = other->channel;
        otherField = other->projectField;
    }
    switch (otherType) {
    case ArgumentType_null:
        setNull(true);
        break;
    case ArgumentType_constant:
        setConstant(otherConstant, true);
        break;
    case ArgumentType_channel:
        setChannel(otherChannel, true);
        break;
    case ArgumentType_projectInfo:
        setProjectInfo(otherField, true);
        break;
    default:
        qDebug() << "void Argument::set(const Argument*)" << "unhandled argument type";
        break;
    }
    quantity = other->quantity;
}

// Binds a recorded channel for getValueS only. A live channel binding is left alone, and getValue
// keeps using that one.
void Argument::setVectorChannel(VectorChannel* vector)
{
    {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        type = ArgumentType_channel;
    }
    vectorChannel = vector;
}

// Takes the exclusive lock itself, so the caller must not hold it. It also removes this argument
// from the channel's users, so a caller looping over that list sees it shrink.
void Argument::channelDeleted()
{
    bool wasChannel;
    {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        detachLocked();
        // The binding may be a leftover under a project field; then the shown source has not
        // changed and no editor needs a refresh. The type itself stays channel, so a bound
        // argument reads NaN from now on.
        wasChannel = type == ArgumentType_channel;
    }
    if (wasChannel)
        emit signal_updateWidget();
}

void Argument::updateChannelPointer()
{
    if (getType() != ArgumentType_channel)
        return;
    const QString key = sourceKey;
    // The pending key is used once: it is taken out before the lookup, so a second call has no key
    // left to resolve.
    sourceKey.clear();
    RunChannel* found = theChannels.getChannelByKey(key);
    if (found)
        setChannel(found, true);
    else if (!key.isEmpty())
        qDebug().noquote() << QStringLiteral("Channel with key '%1' is invalid for argument").arg(key);
}

// ---------------------------------------------------------------- reading

ArgumentType Argument::getType() const
{
    std::shared_lock<std::shared_mutex> locker(bindingLock());
    return type;
}

double Argument::getConstant() const
{
    std::shared_lock<std::shared_mutex> locker(bindingLock());
    return constant;
}

RunChannel* Argument::getChannel() const
{
    std::shared_lock<std::shared_mutex> locker(bindingLock());
    return channel;
}

int Argument::getProjectField() const
{
    std::shared_lock<std::shared_mutex> locker(bindingLock());
    return projectField;
}

// Returns NaN for a missing source, but 0.0 for a project field while no project is active.
// Callers that test for "no value" must allow for both.
double Argument::getValue() const
{
    int field = -1;
    {
        std::shared_lock<std::shared_mutex> locker(bindingLock());
        switch (type) {
        case ArgumentType_null:
            return kNaN;
        case ArgumentType_constant:
            return constant;
        case ArgumentType_channel:
            // The channel is read while the shared lock is held, since its destruction needs the
            // exclusive lock to unbind this argument first.
            return channel ? channel->getValue() : kNaN;
        case ArgumentType_projectInfo:
            // Only the field number is taken under the lock; the project lookup happens after its
            // release.
            field = projectField;
            break;
        default:
            qDebug() << "double Argument::getValue()" << "unhandled argument type";
            return 0.0;
        }
    }
    // From the published project, never from the table: this runs in the
    // trigger and run threads too, and the table may be re-selecting.
    const std::shared_ptr<const ActiveProjectValues> project = theActiveProjectSnapshot.current();
    return project->active ? project->field(field) : 0.0;
}

// Constants, unbound channels and null sources count as fresh at each call, so they get the
// current time; only a bound channel reports the time of its own data.
void Argument::getTimestampedValue(double& value, qint64& timestamp) const
{
    std::shared_lock<std::shared_mutex> locker(bindingLock());
    switch (type) {
    case ArgumentType_null:
        value = kNaN;
        timestamp = nowMs();
        break;
    case ArgumentType_constant:
        value = constant;
        timestamp = nowMs();
        break;
    case ArgumentType_channel:
        if (channel) {
            channel->getTimestampedData(value, timestamp);
        } else {
            value = kNaN;
            timestamp = nowMs();
        }
        break;
    case ArgumentType_projectInfo:
        // This is the value cached by updateProjectInfoValueForAnalyze, not a look at the active
        // project; it is NaN until a run has supplied one.
        value = projectValue;
        timestamp = nowMs();
        break;
    default:
        qDebug() << "void Argument::getTimestampedValue(double&, qint64&)" << "unhandled argument type";
        break;
    }
}

QString Argument::typeKey() const
{
    return keyFromType(getType());
}

QString Argument::getSourceString() const
{
    ArgumentType currentType;
    int field;
    {
        std::shared_lock<std::shared_mutex> locker(bindingLock());
        currentType = type;
        field = projectField;
        switch (type) {
        case ArgumentType_null:
            return QString();
        case ArgumentType_constant:
            // Six significant digits: 1234567.8 is stored as "1.23457e+06", so a constant can lose
            // precision through saving and loading.
            return QString::number(constant, 'g', 6);
        case ArgumentType_channel:
            // A key read from a file stays until the owner resolves it, so a
            // save made before the channels exist does not lose it.
            if (!channel)
                return sourceKey;
            return channel->setup ? channel->setup->key : QString();
        default:
            break;
        }
    }
    // Resolved after the lock is released, so the registered field source is not called while
    // holding it. Field -1 means no field and gives an empty text.
    if (currentType == ArgumentType_projectInfo)
        return field == -1 ? QString() : projectKey(field);
    qDebug() << "QString Argument::getSourceString()" << "unhandled argument type";
    return QString();
}

QString Argument::getSourceStringForWidget() const
{
    // The editor shows a constant in its display unit with six decimals, so 0.5 without a unit
    // becomes "0.500000"; other sources use the stored text. The result must not be stored as the
    // value, which is in SI units.
    if (getType() == ArgumentType_constant) {
        const double shown = unit ? unit->getUnitValue(getConstant()) : getConstant();
        return QString::number(shown, 'f', 6);
    }
    return getSourceString();
}

QString Argument::getDescription() const
{
    ArgumentType currentType;
    double currentConstant;
    QString channelKey;
    bool bound;
    int field;
    {
        std::shared_lock<std::shared_mutex> locker(bindingLock());
        currentType = type;
        currentConstant = constant;
        // Kept apart from the key, so a bound channel without a setup shows an empty key while an
        // unbound one shows "null".
        bound = channel != nullptr;
        if (channel && channel->setup)
            channelKey = channel->setup->key;
        field = projectField;
    }
    switch (currentType) {
    case ArgumentType_null:
        return QStringLiteral("0");
    case ArgumentType_constant: {
        const double shown = unit ? unit->getUnitValue(currentConstant) : currentConstant;
        const QString unitName = unit ? unit->name : QString();
        return tr("Constant:") + QStringLiteral(" %1").arg(Tools::stringFromDouble(shown, 6) + unitName);
    }
    case ArgumentType_channel:
        return tr("Channel:") + QStringLiteral(" %1").arg(bound ? channelKey : QStringLiteral("null"));
    case ArgumentType_projectInfo:
        return tr("Project:") + QStringLiteral(" %1").arg(projectKey(field));
    default:
        qDebug() << "QString Argument::getDescription()" << "unhandled argument type";
        return QString();
    }
}

// ---------------------------------------------------------------- recorded runs

void Argument::initForRunDataProcessing(AbstractRunData* run)
{
    // Null and constant sources need no preparation. A channel source needs its pending key, so
    // this has to run on an argument whose key updateChannelPointer has not already consumed.
    const ArgumentType currentType = getType();
    if (currentType == ArgumentType_channel)
        updateChannelPointer_RunData(run);
    else if (currentType == ArgumentType_projectInfo)
        updateProjectInfoValueForAnalyze(run);
}

void Argument::updateChannelPointer_RunData(AbstractRunData* run)
{
    // The pending key is only read here, not cleared, so the same argument can be bound to another
    // run later.
    VectorChannel* vector = run ? run->getChannelByRunKey(sourceKey) : nullptr;
    if (vector) {
        setVectorChannel(vector);
    } else if (!sourceKey.isEmpty() && g_developerMode.load()) {
        qDebug().noquote() << QStringLiteral("Channel with key '%1' not available for function in runData. This "
                                             "message is OK for empty channels.")
                                  .arg(sourceKey);
    }
}

void Argument::updateProjectInfoValueForAnalyze(AbstractRunData* run)
{
    // A field the run does not hold comes back as an empty variant and becomes 0.0, not NaN.
    // Without a run the cached value stays as it was.
    if (run)
        projectValue = run->getProjectInfoValue(getProjectField(), QVariant()).toDouble();
}

// Reads one sample of a recalculation; constants and project fields give the same value for each
// index.
double Argument::getValueS(int index) const
{
    switch (getType()) {
    case ArgumentType_constant:
        return getConstant();
    case ArgumentType_channel: {
        if (!vectorChannel)
            return kNaN;
        const QList<double>& samples = vectorChannel->rawSamples();
        // Channels may hold fewer samples than the function walks through. With 100 samples, index
        // 99 is the last real value, and -1 or 100 gives NaN.
        return index >= 0 && index < samples.size() ? samples.at(index) : kNaN;
    }
    case ArgumentType_null:
        return kNaN;
    case ArgumentType_projectInfo:
        return projectValue;
    default:
        qDebug() << "double Argument::getValueS(int)" << "unhandled argument type";
        return 0.0;
    }
}

// ---------------------------------------------------------------- storing

QList<std::pair<QString, QString>> Argument::xmlAttributes() const
{
    QList<std::pair<QString, QString>> attributes = {
        {QStringLiteral("type"), typeKey()},
        {QStringLiteral("value"), getSourceString()},
        {QStringLiteral("unitType"), QString::number(int(quantity))},
    };
    // The unit is stored by name and only records how to display the constant; "value" stays in SI
    // units and must not be converted when read back.
    if (getType() == ArgumentType_constant)
        attributes.append({QStringLiteral("unit"), unit ? unit->name : QString()});
    return attributes;
}

void Argument::writeToDomElement(QDomElement* element) const
{
    for (const auto& attribute : xmlAttributes())
        element->setAttribute(attribute.first, attribute.second);
}

// Emits nothing, and an element without a "type" attribute loads as null. The quantity is read
// first, because the unit of a constant is looked up by quantity and name.
void Argument::parseDomElement(const QDomElement* element)
{
    const QString key = element->attribute(QStringLiteral("type"), QStringLiteral("null"));
    const QString value = element->attribute(QStringLiteral("value"), QStringLiteral("0"));
    quantity = Units::getQuantityFromXMLString(element->attribute(QStringLiteral("unitType"), QStringLiteral("0")));
    const ArgumentType newType = typeFromKey(key);

    switch (newType) {
    case ArgumentType_null: {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        type = ArgumentType_null;
        break;
    }
    case ArgumentType_constant: {
        bool ok = false;
        const double parsed = value.toDouble(&ok);
        {
            std::unique_lock<std::shared_mutex> locker(bindingLock());
            // Text that is not a number turns the argument into null and leaves the old constant
            // untouched, so bad input is not mistaken for zero.
            if (ok) {
                constant = parsed;
                type = ArgumentType_constant;
            } else {
                type = ArgumentType_null;
            }
        }
        if (!ok)
            qDebug() << "error parsing argument" << key << value;
        unit = theUnits.getUnitByQuantityAndName(quantity, element->attribute(QStringLiteral("unit")));
        break;
    }
    case ArgumentType_channel: {
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        type = ArgumentType_channel;
        // Only the key is kept, since the channels may not exist yet. The owner must call
        // updateChannelPointer or initForRunDataProcessing later to bind it.
        sourceKey = value;
        break;
    }
    case ArgumentType_projectInfo: {
        ProjectFieldSource* source = projectFieldSource();
        // Looked up before the lock is taken, so the field source is not called under it. Without
        // a registered source the field becomes -1.
        const int field = source ? source->getFieldIdFromKey(value) : -1;
        std::unique_lock<std::shared_mutex> locker(bindingLock());
        type = ArgumentType_projectInfo;
        projectField = field;
        break;
    }
    default:
        qDebug() << "void Argument::parseDomElement(const QDomElement*)" << "unhandled argument type";
        break;
    }
}

// Reads the "type:source" form and binds channels at once, so they must already exist; an unknown
// key leaves a channel source with nothing bound.
void Argument::setFromTypeKeyAndSourceString(const QString& text)
{
    if (text.isEmpty()) {
        setNull(true);
        return;
    }
    const int colon = text.indexOf(QLatin1Char(':'));
    // Rejects text with no colon or with nothing before it, and keeps the current source in that
    // case.
    if (colon < 1) {
        qDebug() << "void Argument::setFromTypeKeyAndSourceString(const QString&)" << "Invalid source string" << text;
        return;
    }
    // Only the first colon separates: "constant:9.81" has it at index 8 and splits into "constant"
    // and "9.81", while later colons stay part of the source.
    const QString source = text.mid(colon + 1);
    switch (typeFromKey(text.left(colon))) {
    case ArgumentType_null:
        setNull(true);
        break;
    case ArgumentType_constant:
        setConstant(source.toDouble(), true);
        break;
    case ArgumentType_channel:
        setChannel(theChannels.getChannelByKey(source), true);
        break;
    case ArgumentType_projectInfo: {
        ProjectFieldSource* fields = projectFieldSource();
        setProjectInfo(fields ? fields->getFieldIdFromKey(source) : -1, true);
        break;
    }
    default:
        break;
    }
}
