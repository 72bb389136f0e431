// Arguments: their stored forms, the project fields and recorded runs they read,
// and what happens to them when the channel they use goes away.
#include "AbstractRunData.h"
#include "ActiveProjectSnapshot.h"
#include "Argument.h"
#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "LogCapture.h"
#include "ProjectFieldSource.h"
#include "RunChannel.h"
#include "VectorChannel.h"
#include "lib/Units.h"

#include <QDateTime>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Stands in for the functions model: the test's live channels, found by key.
class TestFamily : public ChannelFamily
{
public:
    // Goes by the key each setup holds at the moment of the call, so a renamed channel is found
    // under its new key. The loop dereferences the listed channels, so a channel must leave the
    // list through forget() before it is deleted.
    RunChannel* getChannelByKey(const QString& key) const override
    {
        for (RunChannel* channel : channels) {
            if (channel->setup->key == key)
                return channel;
        }
        return nullptr;
    }
    QList<AbstractChannel*> listChannelsForArgument(Quantity) const override { return {}; }
    QList<AbstractChannel*> getListForChannels() const override { return {}; }
    QList<RunChannel*> channels;
};

// Stands in for the project table: two numeric fields and a text field.
class TestProjects : public ProjectFieldSource
{
public:
    QVariant activeProjectDataRawById(int field) const override
    {
        if (!active)
            return QVariant();
        switch (field) {
        case 0:
            return 1200.0;
        case 1:
            return QStringLiteral("0.6");
        case 2:
            return QStringLiteral("not a number");
        default:
            return QVariant();
        }
    }
    // The position in the list is the field id, so the order has to match the switch in
    // activeProjectDataRawById(). An id outside 0 to 2 gives the word "invalid", not an empty
    // string.
    QString getDatabaseKey(int field) const override
    {
        static const QStringList keys = {QStringLiteral("mass"), QStringLiteral("wheelDiameter"),
                                         QStringLiteral("name")};
        return field >= 0 && field < keys.size() ? keys.at(field) : QStringLiteral("invalid");
    }
    // Inverse of getDatabaseKey() for ids 0 to 2. The bound must grow with the list of keys, or a
    // new field would not be found. An unknown key gives -1, the id the tests also use for "no
    // field".
    int getFieldIdFromKey(const QString& key) const override
    {
        for (int field = 0; field < 3; ++field) {
            if (getDatabaseKey(field) == key)
                return field;
        }
        return -1;
    }
    // A change here reaches the snapshot only with the next publishProjects(), so the two go
    // together in the tests.
    bool active = true;
};

class TestRun : public AbstractRunData
{
public:
    // QMap::value() gives a null pointer for an absent key and does not insert it; the "absent"
    // case in recordedRuns() depends on that.
    VectorChannel* getChannelByRunKey(const QString& key) const override { return vectors.value(key); }
    // Field 0 is 950 here but 1200 in TestProjects, so a check can tell whether a value came from
    // the recorded run or from the active project.
    QVariant getProjectInfoValue(int field, const QVariant& defaultValue) const override
    {
        return field == 0 ? QVariant(950.0) : defaultValue;
    }
    // Not owned: whoever inserts a vector keeps it alive for as long as the run is used.
    QMap<QString, VectorChannel*> vectors;
};

TestFamily g_family;
TestProjects g_projects;

// What the RUN tab does on a change of the active project: the table's fields,
// as numbers, published for every thread.
void publishProjects()
{
    // Without an active project the list of fields stays empty, instead of holding three zeros.
    ActiveProjectValues values;
    values.active = g_projects.active;
    if (values.active) {
        // Pushed in id order, so a value's position in the list equals its field id.
        for (int id = 0; id < 3; ++id)
            values.fields.push_back(g_projects.activeProjectDataRawById(id).toDouble());
    }
    theActiveProjectSnapshot.publish(values);
}
// Counts up over the whole program and is never reset, so channels made for different tests or
// data rows do not share a number.
int g_keys = 0;

// The caller owns the channel, although the family lists it as well. Call forget() before deleting
// it, otherwise the list keeps a pointer to freed memory.
RunChannel* makeChannel()
{
    auto* channel =
        new RunChannel(8, QStringLiteral("arg_live_%1"), ++g_keys, QStringLiteral("Arg %1"), Quantity::None);
    g_family.channels.append(channel);
    return channel;
}

// Takes the channel out of key lookup without deleting it, so arguments that already point at it
// are not affected by this step.
void forget(RunChannel* channel)
{
    g_family.channels.removeAll(channel);
}

QString keyOf(const RunChannel* channel)
{
    return channel->setup->key;
}

// QDomElement::attribute() gives an empty string both for a missing attribute and for an empty
// one. hasUnit tells them apart: a constant without a named unit still stores the attribute.
struct Stored {
    QString type;
    QString value;
    QString unitType;
    QString unit;
    bool hasUnit;
};

// The braces fill Stored by position, so its members and these expressions must stay in the same
// order. The element need not be appended to the document, since only its attributes are read.
Stored store(const Argument& argument)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("argument"));
    argument.writeToDomElement(&element);
    return {element.attribute(QStringLiteral("type")), element.attribute(QStringLiteral("value")),
            element.attribute(QStringLiteral("unitType")), element.attribute(QStringLiteral("unit")),
            element.hasAttribute(QStringLiteral("unit"))};
}

// Writes the argument into an element, as text, and reads it into a new one.
std::unique_ptr<Argument> throughXml(const Argument& argument)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("argument"));
    // toString() writes only what hangs in the document's tree; without this the text would lack
    // the element.
    document.appendChild(element);
    argument.writeToDomElement(&element);
    QDomDocument reread;
    reread.setContent(document.toString());
    const QDomElement parsed = reread.documentElement();
    auto copy = std::make_unique<Argument>();
    copy->parseDomElement(&parsed);
    // Comes after parsing because the key has to be read before a live channel can be found by it.
    copy->updateChannelPointer();
    return copy;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first and
// cleanupTestCase() last, and calls a test once for each row of its _data slot. The tests share
// the global family, project table and snapshot, so each one has to leave them as it found them.
class TestArguments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void newArgumentIsNull();
    void xmlRoundTrip_data();
    void xmlRoundTrip();
    void badXml();
    void typeAndSourceText_data();
    void typeAndSourceText();
    void constantInItsUnit();
    void projectFields();
    void setCopiesSourceAndQuantity();
    void keyChangesAreRelayed();
    void deletedChannelLeavesArgumentsReadingNaN();
    void copiesAndAssignmentsNeverDangle();
    void deletionWhileAnotherThreadReads();
    void recordedRuns();
};

void TestArguments::initTestCase()
{
    // The tests look up units by quantity and name, so the tables must be filled before the first
    // of them runs.
    theUnits.init();
    theChannels.registerFamily(Channels::Family_functions, &g_family);
    Argument::setProjectFieldSource(&g_projects);
    publishProjects();
}

void TestArguments::cleanupTestCase()
{
    // The source, the snapshot and the family are detached first, so nothing can look up a channel
    // while the leftovers are deleted. qDeleteAll() deletes the objects but leaves their pointers
    // in the list, hence its place at the end.
    Argument::setProjectFieldSource(nullptr);
    theActiveProjectSnapshot.clear();
    theChannels.registerFamily(Channels::Family_functions, nullptr);
    qDeleteAll(g_family.channels);
}

void TestArguments::newArgumentIsNull()
{
    const Argument argument;
    QVERIFY(std::isnan(argument.getValue()));
    // The description is "0" although the value is NaN, so the text cannot be used to tell a null
    // argument from a constant zero.
    QCOMPARE(argument.getDescription(), QStringLiteral("0"));
    const Stored stored = store(argument);
    QCOMPARE(stored.type, QStringLiteral("null"));
    QCOMPARE(stored.value, QString());
    QCOMPARE(stored.unitType, QStringLiteral("0"));
    QVERIFY(!stored.hasUnit);
}

void TestArguments::xmlRoundTrip_data()
{
    QTest::addColumn<QString>("kind");
    // Its meaning depends on the kind: the value of a constant, or the field id of a project
    // field. The channel row does not use it, since the test body feeds 42 to the channel itself.
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<QString>("storedValue");
    QTest::addColumn<double>("readBack");

    QTest::newRow("null") << "null" << 0.0 << 0 << "" << "" << qQNaN();
    QTest::newRow("constant 1") << "constant" << 1.0 << 0 << "" << "1" << 1.0;
    // The stored number stays in SI whatever the unit: 2.5 m/s is written as 2.5, not as the 9
    // that km/h would show.
    QTest::newRow("constant 2.5 m/s in km/h") << "constant" << 2.5 << 2 << "km/h" << "2.5" << 2.5;
    // The text keeps six significant digits, so storing a constant can lose precision: 0.123456789
    // comes back as 0.123457.
    QTest::newRow("six significant digits") << "constant" << 0.123456789 << 0 << "" << "0.123457" << 0.123457;
    QTest::newRow("ten million") << "constant" << 1e7 << 0 << "" << "1e+07" << 1e7;
    QTest::newRow("temperature in degC") << "constant" << 300.0 << 9 << "°C" << "300" << 300.0;
    // The key is not known until the test makes its channel, so "%channel" is a placeholder that
    // the body replaces.
    QTest::newRow("channel") << "channel" << 42.0 << 30 << "" << "%channel" << 42.0;
    QTest::newRow("project field") << "projectInfo" << 0.0 << 22 << "" << "mass" << 1200.0;
    // Field -1 is stored as an empty key and keeps its type on reading. It reads 0, unlike a null
    // argument, which reads NaN.
    QTest::newRow("no project field") << "projectInfo" << -1.0 << 22 << "" << "" << 0.0;
}

void TestArguments::xmlRoundTrip()
{
    QFETCH(QString, kind);
    QFETCH(double, number);
    QFETCH(int, quantity);
    QFETCH(QString, unitName);
    QFETCH(QString, storedValue);
    QFETCH(double, readBack);

    // Declared before the arguments, so it is destroyed after them.
    std::unique_ptr<RunChannel> channel(makeChannel());
    channel->setData(42.0, QDateTime::currentMSecsSinceEpoch());
    Argument argument;
    argument.quantity = Quantity(quantity);
    argument.unit = theUnits.getUnitByQuantityAndName(Quantity(quantity), unitName);
    if (kind == QLatin1String("constant"))
        argument.setConstant(number, false);
    else if (kind == QLatin1String("channel"))
        argument.setChannel(channel.get(), false);
    else if (kind == QLatin1String("projectInfo"))
        argument.setProjectInfo(int(number), false);
    storedValue.replace(QStringLiteral("%channel"), keyOf(channel.get()));

    const Stored stored = store(argument);
    QCOMPARE(stored.type, kind);
    QCOMPARE(stored.value, storedValue);
    QCOMPARE(stored.unitType, QString::number(quantity));
    QCOMPARE(stored.hasUnit, kind == QLatin1String("constant"));
    if (stored.hasUnit)
        QCOMPARE(stored.unit, unitName);

    const std::unique_ptr<Argument> copy = throughXml(argument);
    QCOMPARE(copy->getType(), argument.getType());
    QCOMPARE(int(copy->quantity), quantity);
    QCOMPARE(copy->getSourceString(), storedValue);
    if (kind == QLatin1String("constant"))
        QCOMPARE(copy->unit->name, unitName);
    if (std::isnan(readBack))
        QVERIFY(std::isnan(copy->getValue()));
    else
        QCOMPARE(copy->getValue(), readBack);
    // The key has to lead back to the very same live channel, not to an equal one; the other kinds
    // must hold no channel at all.
    QCOMPARE(copy->getChannel(), kind == QLatin1String("channel") ? channel.get() : nullptr);
    forget(channel.get());
}

void TestArguments::badXml()
{
    // A null log means that no message is checked for that case, not that none may appear.
    struct Case {
        const char* xml;
        ArgumentType type;
        int quantity;
        const char* log;
    };
    // What can be understood is kept: a bad constant turns null but keeps quantity 2, and an
    // unknown channel key keeps the channel type. An unknown quantity number becomes -1, while
    // text that is no number becomes 0.
    const Case cases[] = {
        {"<a type=\"constant\" value=\"abc\" unitType=\"2\" unit=\"mph\"/>", ArgumentType_null, 2,
         "error parsing argument"},
        {"<a type=\"xyz\" value=\"5\"/>", ArgumentType_null, 0, nullptr},
        {"<a type=\"constant\" value=\"5\" unitType=\"99\"/>", ArgumentType_constant, -1, nullptr},
        {"<a type=\"channel\" value=\"nope\" unitType=\"x\"/>", ArgumentType_channel, 0,
         "Channel with key 'nope' is invalid for argument"},
        {"<a type=\"projectInfo\" value=\"nothing\"/>", ArgumentType_projectInfo, 0, nullptr},
        {"<a/>", ArgumentType_null, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        QDomDocument document;
        document.setContent(QString::fromUtf8(c.xml));
        const QDomElement element = document.documentElement();
        Argument argument;
        argument.parseDomElement(&element);
        argument.updateChannelPointer();
        QCOMPARE(argument.getType(), c.type);
        QCOMPARE(int(argument.quantity), c.quantity);
        // Exactly one message for parsing and channel lookup together, so a fault reported by both
        // steps would fail here.
        if (c.log)
            QCOMPARE(log.count(QString::fromUtf8(c.log)), 1);
        // A project field that is not found reads 0, so it is left out of the NaN check together
        // with the constants.
        if (c.type != ArgumentType_constant && c.type != ArgumentType_projectInfo)
            QVERIFY(std::isnan(argument.getValue()));
        // Whatever was not understood is stored empty.
        if (c.type != ArgumentType_constant)
            QCOMPARE(argument.getSourceString(), QString());
    }
}

void TestArguments::typeAndSourceText_data()
{
    QTest::addColumn<QString>("text");
    // Compared with the enum as plain numbers: 0 is null, 1 constant, 2 channel and 3 project
    // field.
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value"); // NaN: reads NaN
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("invalidLogged");

    const double none = qQNaN();
    QTest::newRow("constant 1e3") << "constant:1e3" << 1 << 1000.0 << false << false;
    // Here a bad number gives a constant 0, whereas the same text in XML makes the argument null,
    // as badXml() checks.
    QTest::newRow("constant not a number") << "constant:abc" << 1 << 0.0 << false << false;
    // 7 is the constant the test sets beforehand: text without a type before a colon is refused
    // and leaves the argument unchanged.
    QTest::newRow("no colon") << "constant" << 1 << 7.0 << false << true;
    QTest::newRow("colon first") << ":5" << 1 << 7.0 << false << true;
    QTest::newRow("unknown type") << "xyz:5" << 0 << none << false << false;
    QTest::newRow("null") << "null:" << 0 << none << false << false;
    // Empty text is not refused like the two rows above that lack a type or colon; it resets the
    // argument to null without a message.
    QTest::newRow("empty") << "" << 0 << none << false << false;
    QTest::newRow("channel without key") << "channel:" << 2 << none << false << false;
    QTest::newRow("channel") << "channel:%channel" << 2 << 42.0 << true << false;
    QTest::newRow("unknown channel") << "channel:nope" << 2 << none << false << false;
    QTest::newRow("project field") << "projectInfo:mass" << 3 << 1200.0 << false << false;
    QTest::newRow("unknown project field") << "projectInfo:nothing" << 3 << 0.0 << false << false;
}

void TestArguments::typeAndSourceText()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(bool, bound);
    QFETCH(bool, invalidLogged);

    std::unique_ptr<RunChannel> channel(makeChannel());
    channel->setData(42.0, QDateTime::currentMSecsSinceEpoch());
    text.replace(QStringLiteral("%channel"), keyOf(channel.get()));

    LogCapture log;
    Argument argument;
    argument.setConstant(7.0, false);
    // Attached after the constant is set, so it counts only what the call under test emits.
    // Refused text must emit nothing.
    QSignalSpy shown(&argument, &Argument::signal_updateWidget);
    argument.setFromTypeKeyAndSourceString(text);
    QCOMPARE(int(argument.getType()), type);
    if (std::isnan(value))
        QVERIFY(std::isnan(argument.getValue()));
    else
        QCOMPARE(argument.getValue(), value);
    QCOMPARE(argument.getChannel() != nullptr, bound);
    QCOMPARE(log.count(QStringLiteral("Invalid source string")), invalidLogged ? 1 : 0);
    QCOMPARE(shown.size(), invalidLogged ? 0 : 1);

    // The stored text gives the same argument back.
    const QString stored = argument.typeKey() + QLatin1Char(':') + argument.getSourceString();
    // Starts as null, not as the constant 7, so equality shows that the text alone carries the
    // type and source. The "no colon" row, for example, goes through as "constant:7".
    Argument again;
    again.setFromTypeKeyAndSourceString(stored);
    QCOMPARE(again.getType(), argument.getType());
    QCOMPARE(again.getSourceString(), argument.getSourceString());
    QCOMPARE(again.getChannel(), argument.getChannel());
    forget(channel.get());
}

void TestArguments::constantInItsUnit()
{
    Argument argument;
    argument.quantity = Quantity::Speed;
    argument.unit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    argument.setConstant(2.5, false);
    QCOMPARE(argument.getValue(), 2.5); // SI, m/s
    // Only the text for display is converted: 2.5 m/s times 3.6 is 9 km/h, with six decimals.
    // getSourceString() below stays in SI.
    QCOMPARE(argument.getSourceStringForWidget(), QStringLiteral("9.000000"));
    QCOMPARE(argument.getSourceString(), QStringLiteral("2.5"));
    QCOMPARE(argument.getDescription(), QStringLiteral("Constant: 9.000000km/h"));
    const Stored stored = store(argument);
    QCOMPARE(stored.unit, QStringLiteral("km/h"));
}

void TestArguments::projectFields()
{
    Argument argument;
    argument.setProjectInfo(0, false);
    QCOMPARE(argument.getValue(), 1200.0);
    QCOMPARE(argument.getDescription(), QStringLiteral("Project: mass"));
    g_projects.active = false;
    publishProjects();
    // With no active project the field reads 0, not NaN, so a reader cannot tell this from a field
    // that holds zero.
    QCOMPARE(argument.getValue(), 0.0);
    g_projects.active = true;
    publishProjects();
    argument.setProjectInfo(1, false);
    QCOMPARE(argument.getValue(), 0.6);
    argument.setProjectInfo(2, false);
    QCOMPARE(argument.getValue(), 0.0);

    // The time-stamped read gives the value a recorded run cached, with the time of now.
    TestRun run;
    argument.setProjectInfo(0, false);
    // Takes 950 from the run. From here on getTimestampedValue() and getValueS() give that value,
    // while getValue() still follows the active project with 1200.
    argument.initForRunDataProcessing(&run);
    // Taken before the read, so the stamp can be bracketed between two clock readings without
    // assuming how long the call takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    double value = 0;
    qint64 stamp = 0;
    argument.getTimestampedValue(value, stamp);
    QCOMPARE(value, 950.0);
    QVERIFY(stamp >= before && stamp <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(argument.getValue(), 1200.0);
    QCOMPARE(argument.getValueS(5), 950.0);

    argument.setProjectInfo(-1, false);
    QCOMPARE(argument.getSourceString(), QString());
    QCOMPARE(argument.getDescription(), QStringLiteral("Project: invalid"));
}

void TestArguments::setCopiesSourceAndQuantity()
{
    std::unique_ptr<RunChannel> channel(makeChannel());
    Argument source;
    source.quantity = Quantity::Logic;
    source.setChannel(channel.get(), false);
    Argument target;
    target.unit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("mph"));
    QSignalSpy shown(&target, &Argument::signal_updateWidget);
    target.set(&source);
    QCOMPARE(target.getChannel(), channel.get());
    QCOMPARE(target.quantity, Quantity::Logic);
    QCOMPARE(target.unit->name, QStringLiteral("mph")); // the unit is not copied
    QCOMPARE(shown.size(), 1);
    // The users are source and target: set() registers the target with the channel as well as
    // copying the pointer.
    QCOMPARE(channel->userCount(), 2);
    source.setConstant(3.0, false);
    target.set(&source);
    QCOMPARE(target.getValue(), 3.0);
    // Both have let go: the source when it became a constant, the target when it took that
    // constant over. Changing to a project field differs, see copiesAndAssignmentsNeverDangle().
    QCOMPARE(channel->userCount(), 0);
    forget(channel.get());
}

void TestArguments::keyChangesAreRelayed()
{
    std::unique_ptr<RunChannel> first(makeChannel());
    std::unique_ptr<RunChannel> second(makeChannel());
    Argument argument;
    QSignalSpy renamed(&argument, &Argument::signal_argumentSourceKeyChanged);
    argument.setChannel(first.get(), false);
    emit first->setup->signal_keyChanged();
    QCOMPARE(renamed.size(), 1);
    argument.setChannel(second.get(), false);
    emit first->setup->signal_keyChanged();
    // The count stays at 1 because moving to another channel must also cut the connection to the
    // old one's setup.
    QCOMPARE(renamed.size(), 1);
    emit second->setup->signal_keyChanged();
    QCOMPARE(renamed.size(), 2);
    forget(first.get());
    forget(second.get());
}

void TestArguments::deletedChannelLeavesArgumentsReadingNaN()
{
    RunChannel* channel = makeChannel();
    channel->setData(5.0, QDateTime::currentMSecsSinceEpoch());
    Argument argument;
    argument.setChannel(channel, false);
    QCOMPARE(argument.getValue(), 5.0);
    // Attached after setChannel(), so the one signal counted below comes from the deletion.
    QSignalSpy shown(&argument, &Argument::signal_updateWidget);

    forget(channel);
    delete channel;

    QCOMPARE(shown.size(), 1);
    QCOMPARE(argument.getType(), ArgumentType_channel);
    QCOMPARE(argument.getChannel(), nullptr);
    QVERIFY(std::isnan(argument.getValue()));
    // Starts at 0 so that the NaN below proves the call wrote it.
    double value = 0;
    qint64 stamp = 0;
    argument.getTimestampedValue(value, stamp);
    QVERIFY(std::isnan(value));
    QCOMPARE(argument.getDescription(), QStringLiteral("Channel: null"));
    // The key goes with the channel: storing the argument now writes an empty value, though its
    // type is still channel.
    QCOMPARE(store(argument).value, QString());
}

void TestArguments::copiesAndAssignmentsNeverDangle()
{
    RunChannel* channel = makeChannel();
    RunChannel* other = makeChannel();
    auto original = std::make_unique<Argument>();
    original->setChannel(channel, false);
    const Argument copied(*original);
    auto pointerCopy = std::make_unique<Argument>(original.get());
    Argument assigned;
    assigned.setChannel(other, false);
    assigned = *original; // re-pointed from `other` to `channel`
    Argument switched;
    switched.setChannel(channel, false);
    switched.setProjectInfo(0, false); // stays a user of the channel
    {
        // A copy that goes away first leaves nothing behind in the channel.
        const Argument shortLived(*original);
        // Six users: original, copied, pointerCopy, assigned, switched and shortLived. Leaving the
        // block takes off the last one.
        QCOMPARE(channel->userCount(), 6);
    }
    QCOMPARE(channel->userCount(), 5);
    QCOMPARE(other->userCount(), 0);
    QCOMPARE(copied.getChannel(), channel);
    QCOMPARE(assigned.getChannel(), channel);

    // An editor backup (setup copy) holds its gate the same way.
    channel->setup->alarmGate->setChannel(other, false);
    auto backup = std::make_unique<ChannelSetup>(*channel->setup);
    // One gate belongs to the channel's own setup and one to the backup, so copying a setup
    // registers a further user.
    QCOMPARE(other->userCount(), 2);

    forget(channel);
    delete channel;
    const QList<const Argument*> holders = {original.get(), &copied, pointerCopy.get(), &assigned, &switched};
    for (const Argument* argument : holders)
        QCOMPARE(argument->getChannel(), nullptr);
    QVERIFY(std::isnan(copied.getValue()));
    QCOMPARE(switched.getType(), ArgumentType_projectInfo);
    QCOMPARE(switched.getValue(), 1200.0);

    // The deleted channel's setup stays in the model; it and its copy still
    // hold their gates on `other`.
    QCOMPARE(other->userCount(), 2);
    // These two are destroyed after their channel, so their destructors must cope with a channel
    // that is already gone.
    original.reset();
    pointerCopy.reset();
    forget(other);
    delete other;
    // The backup outlives the channel its gate pointed to, and the gate must have been cleared by
    // the deletion.
    QCOMPARE(backup->alarmGate->getChannel(), nullptr);
}

void TestArguments::deletionWhileAnotherThreadReads()
{
    // A reader in another thread sees the channel alive or no channel, never
    // a deleted one.
    for (int round = 0; round < 20; ++round) {
        RunChannel* channel = makeChannel();
        channel->setData(1.0, QDateTime::currentMSecsSinceEpoch());
        Argument argument;
        argument.setChannel(channel, false);
        // Atomic because both threads use them. The reader captures these locals by reference, so
        // it has to be waited for before the round ends.
        std::atomic<bool> stop {false};
        std::atomic<int> reads {0};
        std::atomic<int> values {0};
        QThread* reader = QThread::create([&] {
            while (!stop.load()) {
                double value = argument.getValue();
                qint64 stamp = 0;
                argument.getTimestampedValue(value, stamp);
                // Counts the value of the time-stamped read, which overwrites the one from
                // getValue(); both calls are made in each pass to exercise both paths.
                if (!std::isnan(value))
                    ++values;
                ++reads;
            }
        });
        reader->start();
        // Makes sure the reader is well into its loop before the deletion, instead of still
        // starting up.
        QTRY_VERIFY(reads.load() > 50);
        forget(channel);
        delete channel;
        const int after = reads.load();
        // Another 50 passes show that the reader goes on working after the channel is gone.
        QTRY_VERIFY(reads.load() > after + 50);
        stop = true;
        reader->wait();
        delete reader;
        // Without this the round would also pass if the reader had seen nothing but NaN.
        QVERIFY(values.load() > 0);
        QVERIFY(std::isnan(argument.getValue()));
    }
}

void TestArguments::recordedRuns()
{
    VectorChannel vector(100.0, QString(), QString(), Quantity::None, 3, nullptr);
    (*vector.getRawData()) = {1.0, 2.0, 3.0};
    TestRun run;
    run.vectors.insert(QStringLiteral("engine_speed"), &vector);

    QDomDocument document;
    document.setContent(QStringLiteral("<a type=\"channel\" value=\"engine_speed\" unitType=\"11\"/>"));
    const QDomElement element = document.documentElement();
    Argument argument;
    argument.parseDomElement(&element);
    // Finds the vector by key in the run, not among the live channels, so updateChannelPointer()
    // is not called here.
    argument.initForRunDataProcessing(&run);
    QCOMPARE(argument.getVectorChannel(), &vector);
    QCOMPARE(argument.getValueS(0), 1.0);
    QCOMPARE(argument.getValueS(2), 3.0);
    // With three samples the valid indexes are 0 to 2; the first one past the end and a negative
    // one both read NaN.
    QVERIFY(std::isnan(argument.getValueS(3)));
    QVERIFY(std::isnan(argument.getValueS(-1)));

    Argument missing;
    document.setContent(QStringLiteral("<a type=\"channel\" value=\"absent\"/>"));
    const QDomElement absent = document.documentElement();
    missing.parseDomElement(&absent);
    missing.initForRunDataProcessing(&run);
    // The run has no vector under this key, so even index 0 reads NaN.
    QVERIFY(std::isnan(missing.getValueS(0)));

    Argument constant;
    constant.setConstant(4.0, false);
    constant.initForRunDataProcessing(&run);
    // A constant has no samples, so an index far beyond the vector's length still gives its value.
    QCOMPARE(constant.getValueS(100), 4.0);
    QVERIFY(std::isnan(Argument().getValueS(0)));
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestArguments)
#include "tst_arguments.moc"
