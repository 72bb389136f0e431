#include "ChannelSetup.h"
#include "Channels.h"
#include "ObdOptions.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "VehicleParamId.h"
#include "lib/Units.h"

#include <QDomDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

class TestUdsChannel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void keepLastValueAndVehicleParameter();
    void lostVehicleLeavesTheParameterUnknown();
    void silentVehicleLeavesOnlyItsStaleNumbersUnknown();
    void vehicleParameterTakesItsQuantity_data();
    void vehicleParameterTakesItsQuantity();
    void infiniteEquationResultIsNoData_data();
    void infiniteEquationResultIsNoData();
    void statusNotifiesOnce();
    void xmlRoundTrip();
    void storedNumbersOutOfRange_data();
    void storedNumbersOutOfRange();
};

void TestUdsChannel::initTestCase()
{
    theUnits.init();
    theChannels.init();
}

void TestUdsChannel::cleanup()
{
    theObdOptions.keepLastValueOnFailedRead = false;
}

void TestUdsChannel::keepLastValueAndVehicleParameter()
{
    UDSChannel channel;
    channel.udsSetup.equation = "(A*256+B)/4";
    channel.udsSetup.priorityGroup = PriorityGroup_1;
    channel.udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    // In the parameter's quantity and SI unit: the numbers pass unchanged.
    channel.setup->quantity = Quantity::RotationalSpeed;
    channel.udsSetup.inputUnit = theUnits.getUnitByQuantityAndName(Quantity::RotationalSpeed, "rad/s");
    QVERIFY(channel.udsSetup.inputUnit);
    QVERIFY(!channel.updateAndCheckEquation(false));
    RunChannel* engineSpeed = theChannels.getVehicleParam(VehicleParamId_engineSpeed);

    QCOMPARE(channel.newByteData("1AF8", 1000), 1726.0);
    QCOMPARE(channel.getValue(), 1726.0);
    QCOMPARE(engineSpeed->getValue(), 1726.0);
    QVERIFY(channel.available);

    // A bad reply leaves value and vehicle parameter alone whatever the option says.
    QVERIFY(std::isnan(channel.newByteData("ZZ10", 1010)));
    QCOMPARE(channel.status(), UnexpectedReply);
    QCOMPARE(channel.getValue(), 1726.0);
    QVERIFY(!channel.available);

    // Unsupported by its bit: NaN stored, unless the last value is kept.
    channel.udsSetup.supportBit = 0;
    theObdOptions.keepLastValueOnFailedRead = true;
    QVERIFY(std::isnan(channel.newByteData("0E00", 1020)));
    QCOMPARE(channel.status(), NoData);
    QCOMPARE(channel.getValue(), 1726.0);
    theObdOptions.keepLastValueOnFailedRead = false;
    QVERIFY(std::isnan(channel.newByteData("0E00", 1030)));
    QVERIFY(std::isnan(channel.getValue()));
    QVERIFY(std::isnan(engineSpeed->getValue()));

    // A NaN the equation makes itself is stored even when keeping the last value.
    channel.udsSetup.supportBit = -1;
    QCOMPARE(channel.newByteData("0F00", 1040), 960.0);
    theObdOptions.keepLastValueOnFailedRead = true;
    QVERIFY(std::isnan(channel.newByteData("0F", 1050)));
    QVERIFY(std::isnan(channel.getValue()));
    QCOMPARE(channel.status(), NoData);

    // An empty equation fails every reply.
    channel.udsSetup.equation.clear();
    QVERIFY(channel.updateAndCheckEquation(false));
    theObdOptions.keepLastValueOnFailedRead = false;
    QVERIFY(std::isnan(channel.newByteData("0F00", 1060)));
    QCOMPARE(channel.status(), UnexpectedReply);
}

// A read that fails (the adapter's "NO DATA", a time-out) and a lost
// vehicle or interface make the channel unknown: the vehicle parameter it
// feeds goes with it, or the engine speed would show the last number heard
// for as long as the vehicle stays silent.
void TestUdsChannel::lostVehicleLeavesTheParameterUnknown()
{
    auto* channel = new UDSChannel;
    channel->setChildName(QStringLiteral("RPM"));
    channel->udsSetup.equation = "(A*256+B)/4";
    channel->udsSetup.priorityGroup = PriorityGroup_1;
    channel->udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    channel->setup->quantity = Quantity::RotationalSpeed;
    channel->udsSetup.inputUnit = theUnits.getUnitByQuantityAndName(Quantity::RotationalSpeed, "rad/s");
    QVERIFY(!channel->updateAndCheckEquation(false));
    theUDSChannelModel.addChannels({channel});
    RunChannel* engineSpeed = theChannels.getVehicleParam(VehicleParamId_engineSpeed);

    for (const bool viaModel : {false, true}) {
        QCOMPARE(channel->newByteData("0DE0", 2000), 888.0);
        QCOMPARE(engineSpeed->getValue(), 888.0);
        if (viaModel)
            theUDSChannelModel.slot_resetChannelStatusAndValues(); // interface or vehicle lost
        else
            channel->setUnknown(2010); // a failed read
        QVERIFY(std::isnan(channel->getValue()));
        QVERIFY2(std::isnan(engineSpeed->getValue()), qPrintable(QString::number(engineSpeed->getValue())));
    }
    theUDSChannelModel.clear();
}

// The run thread finds the vehicle silent while the OBD thread may still be
// stuck in a read of a hanging adapter for seconds: every number older than
// the time-out turns unknown then, with the parameter it feeds, and one the
// vehicle gave since (a request it still answers) stands. The run thread
// never waits for the lock the OBD thread takes.
void TestUdsChannel::silentVehicleLeavesOnlyItsStaleNumbersUnknown()
{
    auto* rpm = new UDSChannel;
    rpm->setChildName(QStringLiteral("RPM"));
    rpm->udsSetup.equation = "(A*256+B)/4";
    rpm->udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    rpm->setup->quantity = Quantity::RotationalSpeed;
    rpm->udsSetup.inputUnit = theUnits.getUnitByQuantityAndName(Quantity::RotationalSpeed, "rad/s");
    auto* load = new UDSChannel;
    load->setChildName(QStringLiteral("Load"));
    load->udsSetup.equation = "A";
    for (UDSChannel* channel : {rpm, load}) {
        channel->udsSetup.priorityGroup = PriorityGroup_1;
        QVERIFY(!channel->updateAndCheckEquation(false));
    }
    theUDSChannelModel.addChannels({rpm, load});
    const auto cleared = qScopeGuard([] { theUDSChannelModel.clear(); });
    RunChannel* engineSpeed = theChannels.getVehicleParam(VehicleParamId_engineSpeed);

    QCOMPARE(rpm->newByteData("0DE0", 5000), 888.0);
    QCOMPARE(load->newByteData("66", 5003), 102.0);
    // The lock busy (the OBD thread handing over a reply): nothing changes,
    // and the caller asks again on its next step.
    theUDSChannelModel.mutex.lock();
    QVERIFY(!theUDSChannelModel.setUnknownWhereSilent(5001, 6001));
    theUDSChannelModel.mutex.unlock();
    QCOMPARE(rpm->getValue(), 888.0);

    QVERIFY(theUDSChannelModel.setUnknownWhereSilent(5001, 6001));
    QVERIFY(std::isnan(rpm->getValue()));
    QVERIFY(std::isnan(engineSpeed->getValue()));
    QCOMPARE(load->getValue(), 102.0); // newer than the time-out
    QVERIFY(theUDSChannelModel.setUnknownWhereSilent(5003, 6003));
    QVERIFY(std::isnan(load->getValue()));

    // The vehicle answers again before the run thread has heard it: the new
    // numbers stand.
    QCOMPARE(rpm->newByteData("0F00", 6010), 960.0);
    QVERIFY(theUDSChannelModel.setUnknownWhereSilent(5020, 6020));
    QCOMPARE(rpm->getValue(), 960.0);
    QCOMPARE(engineSpeed->getValue(), 960.0);
}

void TestUdsChannel::infiniteEquationResultIsNoData_data()
{
    QTest::addColumn<QString>("equation");
    QTest::addColumn<QByteArray>("good");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("+inf: a byte of 0 as divisor") << QStringLiteral("A/B") << QByteArray("0A02") << 5.0
                                                  << QByteArray("0500");
    QTest::newRow("-inf") << QStringLiteral("-A/B") << QByteArray("0A02") << -5.0 << QByteArray("0500");
    QTest::newRow("overflow") << QStringLiteral("A*1e307*B") << QByteArray("0A01") << 1e308 << QByteArray("0A02");
}

// An equation that divides by a byte of 0 gives an infinity: as the engine
// speed it would be the vehicle parameter the engine's power is computed
// from. It is no data, as a reply without its bytes, and counted.
void TestUdsChannel::infiniteEquationResultIsNoData()
{
    QFETCH(QString, equation);
    QFETCH(QByteArray, good);
    QFETCH(double, value);
    QFETCH(QByteArray, bad);
    RunChannel* engineSpeed = theChannels.getVehicleParam(VehicleParamId_engineSpeed);
    UDSChannel channel;
    channel.udsSetup.equation = equation;
    channel.udsSetup.priorityGroup = PriorityGroup_1;
    channel.udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    channel.setup->quantity = Quantity::RotationalSpeed;
    channel.udsSetup.inputUnit = theUnits.getUnitByQuantityAndName(Quantity::RotationalSpeed, "rad/s");
    QVERIFY(!channel.updateAndCheckEquation(false));
    QCOMPARE(channel.newByteData(good, 1000), value);
    QCOMPARE(engineSpeed->getValue(), value);
    QCOMPARE(channel.status(), Ok);

    const double result = channel.newByteData(bad, 1010);
    QVERIFY2(std::isnan(result), qPrintable(QString::number(result)));
    QVERIFY(std::isnan(channel.getValue()));
    QVERIFY2(std::isnan(engineSpeed->getValue()), qPrintable(QString::number(engineSpeed->getValue())));
    QCOMPARE(channel.status(), NoData);
    QVERIFY(!channel.available);
    channel.newByteData(bad, 1020);
    QCOMPARE(channel.nonFinite.count(), 2);
}

void TestUdsChannel::vehicleParameterTakesItsQuantity_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("parameter"); // NaN: not fed

    // 0x0DE0 / 4 = 888 rpm from "(A*256+B)/4".
    QTest::newRow("rpm as a plain number: refused") << int(Quantity::None) << QString() << std::nan("");
    QTest::newRow("a road speed: refused") << int(Quantity::Speed) << QStringLiteral("km/h") << std::nan("");
    QTest::newRow("rotational speed in rpm") << int(Quantity::RotationalSpeed) << QStringLiteral("RPM")
                                             << 888.0 * 2.0 * M_PI / 60.0;
}

// A channel feeds a vehicle parameter its values converted to the
// parameter's SI unit; one of another quantity (rpm read as a plain number)
// would pass 888 rpm as 888 rad/s: it feeds nothing and says why.
void TestUdsChannel::vehicleParameterTakesItsQuantity()
{
    QFETCH(int, quantity);
    QFETCH(QString, unit);
    QFETCH(double, parameter);

    RunChannel* engineSpeed = theChannels.getVehicleParam(VehicleParamId_engineSpeed);
    engineSpeed->setDataWithoutFilter(std::nan(""), 0);
    UDSChannel channel;
    channel.setChildName(QStringLiteral("RPM"));
    channel.udsSetup.equation = "(A*256+B)/4";
    channel.udsSetup.priorityGroup = PriorityGroup_1;
    channel.udsSetup.vehicleParamId = VehicleParamId_engineSpeed;
    channel.setup->quantity = Quantity(quantity);
    channel.udsSetup.inputUnit =
        unit.isEmpty() ? theUnits.unitless : theUnits.getUnitByQuantityAndName(Quantity(quantity), unit);
    QVERIFY(channel.udsSetup.inputUnit);
    QVERIFY(!channel.updateAndCheckEquation(false));

    channel.newByteData("0DE0", 1000);
    channel.newByteData("0DE0", 1010);
    const double fed = engineSpeed->getValue();
    if (std::isnan(parameter)) {
        QVERIFY2(std::isnan(fed), qPrintable(QString::number(fed)));
        QVERIFY(!channel.feedsVehicleParameter());
        QVERIFY(channel.vehicleParameterRefusal().contains(QStringLiteral("VP_engineSpeed")));
    } else {
        QVERIFY2(std::abs(fed - parameter) < 1e-9, qPrintable(QString::number(fed)));
        QVERIFY(channel.feedsVehicleParameter());
        QVERIFY(channel.vehicleParameterRefusal().isEmpty());
    }
}

void TestUdsChannel::statusNotifiesOnce()
{
    auto* channel = new UDSChannel;
    theUDSChannelModel.addChannels({channel});
    QSignalSpy changed(&theUDSChannelModel, &UDSChannelModel::signal_channelChanged);
    channel->setStatusFromObdThread(NoData);
    channel->setStatusFromObdThread(NoData);
    QCOMPARE(changed.size(), 1);
    channel->setChildName("RPM");
    QCOMPARE(channel->setup->key, QString("UDS_RPM"));
    QCOMPARE(channel->getChildName(), QString("RPM"));
    theUDSChannelModel.clear();
}

void TestUdsChannel::xmlRoundTrip()
{
    UDSChannel original;
    original.setChildName("Boost");
    original.udsSetup.header = "7E0";
    original.udsSetup.command = "22F40C";
    original.udsSetup.prefixCommands = "ATSH7E0,ATST10";
    original.udsSetup.suffixCommands = "ATAR";
    original.udsSetup.equation = "S16(A*256+B)/10";
    original.udsSetup.priorityGroup = PriorityGroup(7);
    original.udsSetup.vehicleParamId = 3;
    original.udsSetup.supportBit = 5;
    QDomDocument doc;
    QDomElement element = doc.createElement("UDSChannel");
    original.writeSetupToDomElement(&element);
    QCOMPARE(element.attribute("uniqueId").toUInt(), uint(original.logId()));
    QVERIFY(!element.firstChildElement("variableSetup").isNull());

    UDSChannel copy;
    copy.parseDomElement(&element, true);
    QCOMPARE(copy.udsSetup.header, original.udsSetup.header);
    QCOMPARE(copy.udsSetup.command, original.udsSetup.command);
    QCOMPARE(copy.udsSetup.prefixCommands, original.udsSetup.prefixCommands);
    QCOMPARE(copy.udsSetup.suffixCommands, original.udsSetup.suffixCommands);
    QCOMPARE(copy.udsSetup.equation, original.udsSetup.equation);
    QCOMPARE(int(copy.udsSetup.priorityGroup), 7);
    QCOMPARE(copy.udsSetup.vehicleParamId, 3);
    QCOMPARE(copy.udsSetup.supportBit, 5);
    QCOMPARE(copy.logId(), original.logId());
    QCOMPARE(copy.udsSetup.inputUnit, theUnits.unitless);

    // `set` copies the user's settings, not the id.
    UDSChannel third(&copy);
    QCOMPARE(third.udsSetup.equation, original.udsSetup.equation);
    QVERIFY(third.logId() != copy.logId());
}

void TestUdsChannel::storedNumbersOutOfRange_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("bit");
    QTest::newRow("absent") << "" << 0 << -1 << -1;
    QTest::newRow("in range") << "priorityGroup=12 vehicleParamId=21 supportBit=7" << 12 << 21 << 7;
    QTest::newRow("too big") << "priorityGroup=13 vehicleParamId=22 supportBit=8" << 0 << -1 << -1;
    QTest::newRow("negative") << "priorityGroup=-1 vehicleParamId=-5 supportBit=-2" << 0 << -1 << -1;
    QTest::newRow("not numbers") << "priorityGroup=x vehicleParamId=y supportBit=z" << 0 << -1 << 0;
}

// A stored channel without a vehicle parameter must not feed engine speed
// (parameter 0); numbers outside their tables read as "none".
void TestUdsChannel::storedNumbersOutOfRange()
{
    QFETCH(QString, attributes);
    QFETCH(int, group);
    QFETCH(int, param);
    QFETCH(int, bit);
    QDomDocument doc;
    QDomElement element = doc.createElement("UDSChannel");
    for (const QString& pair : attributes.split(' ', Qt::SkipEmptyParts))
        element.setAttribute(pair.section('=', 0, 0), pair.section('=', 1));
    UDSChannel channel;
    channel.parseDomElement(&element, false);
    QCOMPARE(int(channel.udsSetup.priorityGroup), group);
    QCOMPARE(channel.udsSetup.vehicleParamId, param);
    QCOMPARE(channel.udsSetup.supportBit, bit);
}

QTEST_MAIN(TestUdsChannel)
#include "tst_uds_channel.moc"
