/*
 * Lets a racing simulator steer the test bench over UDP: its engine speed becomes the absorber's
 * target and its throttle, corrected for the speed error, drives the real one. Connecting sends a
 * handshake, the reply to it triggers the subscription, and the car updates that follow are
 * checked, converted and passed on one by one. The state member decides how a datagram is read. A
 * single-shot timer, restarted by each good answer, sets a fixed throttle when the simulator falls
 * silent.
 */
#include "SimConnector.h"

#include "PlatformMode.h"
#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "Channels.h"
#include "Fonts.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "TestModeContext.h"
#include "BuiltInChannel.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Falls back to 9996 if the switch is missing, is no number or lies outside 1 to 65535; "0" and
// "70000" both give 9996.
quint16 portFromEnvironment(const char* name)
{
    bool ok = false;
    const int port = PlatformMode::testSwitch(name).toInt(&ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : quint16(9996);
}

// Does not check the length: callers must have compared the datagram's size with the expected one
// first.
qint32 int32At(const QByteArray& data, int offset)
{
    return qFromLittleEndian<qint32>(data.constData() + offset);
}

// The bytes are put into host order as an integer and then copied into the float, since reading
// them through a float pointer would break aliasing and alignment rules. The length is the
// caller's duty here too.
float floatAt(const QByteArray& data, int offset)
{
    const quint32 bits = qFromLittleEndian<quint32>(data.constData() + offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

quint16 SimConnector::localPort()
{
    return portFromEnvironment("ZEMBO_SIMCONNECTOR_LOCAL_PORT");
}

quint16 SimConnector::remotePort()
{
    return portFromEnvironment("ZEMBO_SIMCONNECTOR_REMOTE_PORT");
}

// A request is three little-endian 32-bit integers; the first two stay zero and the operation is
// the third, at byte 8.
QByteArray SimConnector::request(Operation operation)
{
    QByteArray data(12, '\0');
    qToLittleEndian<qint32>(qint32(operation), data.data() + 8);
    return data;
}

// Reads up to 50 UTF-16 units, or 100 bytes, and keeps what stands before the first '%'. "abc%xyz"
// gives "abc"; without a '%' the whole field is returned. The loop condition needs both bytes of a
// unit, so a short datagram ends the text early instead of being read past its end.
QString SimConnector::nameField(const QByteArray& datagram, int offset)
{
    QString text;
    for (int i = 0; i < 50 && offset + 2 * i + 1 < datagram.size(); ++i)
        text.append(QChar(qFromLittleEndian<quint16>(datagram.constData() + offset + 2 * i)));
    return text.section(QLatin1Char('%'), 0, 0);
}

// A datagram of the wrong size returns before any field is read, which is what makes the fixed
// offsets below usable. Callers must look at valid before using the rest.
SimConnector::CarUpdate SimConnector::parseUpdate(const QByteArray& datagram)
{
    CarUpdate update;
    if (datagram.size() != updateSize)
        return update;
    update.throttle = floatAt(datagram, 56);
    update.rpm = floatAt(datagram, 68);
    update.gear = int32At(datagram, 76);
    // A record with a field that is no number, or an engine speed no engine
    // turns at, would steer the absorber into nonsense.
    update.valid = std::isfinite(update.throttle)
                   && BrakeController::inRange(BrakeRemoteTarget::engineSpeed, double(update.rpm) * M_PI / 30.0);
    return update;
}

// Speeds are in rad/s, throttle is a fraction, the result is percent. With gain 0.01 and throttle
// 0.3, an engine 10 rad/s below target gets (0.1 + 0.3) * 100 = 40 percent; one 10 rad/s above it
// gets 20. The result stays within 0 to 100.
double SimConnector::throttlePercent(double target, double actual, double gain, double throttle)
{
    // A stale engine speed would make even a zero gain NaN: the simulator's throttle alone then.
    const double correction = std::isfinite(actual) ? (target - actual) * gain : 0.0;
    const double percent = (correction + throttle) * 100.0;
    // std::clamp hands NaN through unchanged, so this has to be caught before clamping. What
    // remains is the simulator's own throttle, or 0 if that is not finite either.
    if (!std::isfinite(percent))
        return std::isfinite(throttle) ? std::clamp(throttle * 100.0, 0.0, 100.0) : 0.0;
    return std::clamp(percent, 0.0, 100.0);
}

// The address field is tied to the settings and the response timer exists before slot_connect() is
// called, as that reads the one and starts the other. The panel is then switched to speed control
// on engine speed, the channel for which the updates supply targets.
SimConnector::SimConnector(QWidget* parent)
    : AbstractTestDialog(parent)
{
    panel = TestModeContext::current().getPanel();
    engineSpeedChannel = BuiltInChannel::find(ChannelId_engineSpeed);
    gearChannel = BuiltInChannel::find(ChannelId_gearTarget);
    socket = new QUdpSocket(this);
    const bool bound = socket->bind(QHostAddress::Any, localPort());
    connect(socket, &QUdpSocket::readyRead, this, &SimConnector::slot_newSocketData);

    auto* form = new QFormLayout(this);
    lineEdit_ip = new QLineEdit(this);
    lineEdit_ip->setObjectName(QStringLiteral("simConnector_ip"));
    lineEdit_ip->setInputMethodHints(Qt::ImhDigitsOnly);
    theSettings.connectLineEdit(lineEdit_ip);
    form->addRow(tr("Assetto Corsa IP Address:"), lineEdit_ip);
    pushButton_connect = new QPushButton(tr("Connect"), this);
    connect(pushButton_connect, &QPushButton::clicked, this, [this] { slot_connect(false); });
    form->addRow(pushButton_connect);
    spinBox_gain = new QDoubleSpinBox(this);
    spinBox_gain->setObjectName(QStringLiteral("simConnector_revMatching_gain"));
    spinBox_gain->setRange(0, 100);
    spinBox_gain->setDecimals(6);
    spinBox_gain->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    spinBox_gain->setToolTip(tr("Add throttle if actual engine speed is below target"));
    theSettings.connectDoubleSpinBox(spinBox_gain);
    form->addRow(tr("Rev matching gain"), spinBox_gain);
    spinBox_throttleOnTimeout = new QDoubleSpinBox(this);
    spinBox_throttleOnTimeout->setObjectName(QStringLiteral("simConnector_throttleOnTimeout"));
    spinBox_throttleOnTimeout->setRange(0, 20);
    spinBox_throttleOnTimeout->setDecimals(1);
    spinBox_throttleOnTimeout->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    theSettings.connectDoubleSpinBox(spinBox_throttleOnTimeout);
    form->addRow(tr("Throttle on timeout [%]"), spinBox_throttleOnTimeout);
    label_status = new QLabel(this);
    label_status->setAlignment(Qt::AlignCenter);
    QFont big = theFonts.normalFont;
    big.setPointSize(20);
    label_status->setFont(big);
    label_status->setFrameStyle(QFrame::Box | QFrame::Plain);
    label_status->setLineWidth(2);
    form->addRow(label_status);
    label_info = new QLabel(this);
    label_info->setFrameStyle(QFrame::Box | QFrame::Plain);
    form->addRow(label_info);

    responseTimer = new QTimer(this);
    responseTimer->setSingleShot(true);
    responseTimer->setInterval(5000);
    connect(responseTimer, &QTimer::timeout, this, &SimConnector::slot_responseTimeout);

    if (bound) {
        // Quiet, because an address that is not filled in yet is no error when the window has just
        // opened.
        slot_connect(true);
    } else {
        label_status->setText(tr("Error"));
        label_info->setText(tr("UDP port %1: %2").arg(localPort()).arg(socket->errorString()));
    }
    if (panel) {
        panel->setChannel(BrakeControllerChannel_engineSpeed);
        panel->setMode(BrakeControllerMode_speed);
    }
    setWindowTitle(tr("Sim Connector"));
    resize(300, height());
}

// Tells the simulator to stop sending. The socket is a child of the dialog and is deleted after
// this body, so it can still be used here.
SimConnector::~SimConnector()
{
    const QHostAddress address(lineEdit_ip->text().trimmed());
    if (!address.isNull())
        socket->writeDatagram(request(Operation_dismiss), address, remotePort());
}

// A failed send is just logged. Both callers start the response timer afterwards, so the user sees
// it as a timeout.
void SimConnector::send(Operation operation)
{
    if (socket->writeDatagram(request(operation), peer, remotePort()) < 0)
        qDebug() << "Sim connector: request" << int(operation) << "not sent:" << socket->errorString();
}

// Starts the exchange from the beginning, also when already subscribed. An invalid address returns
// before peer and state are touched, so an existing connection carries on. Without a bound socket
// the error shown by the constructor stays in place.
void SimConnector::slot_connect(bool quiet)
{
    const QHostAddress address(lineEdit_ip->text().trimmed());
    if (address.isNull()) {
        if (!quiet)
            label_status->setText(tr("Invalid IP address"));
        return;
    }
    if (socket->state() != QAbstractSocket::BoundState)
        return;
    peer = address;
    label_status->setText(tr("Connecting"));
    state = State_handshakeSent;
    send(Operation_handshake);
    responseTimer->start();
}

void SimConnector::slot_newSocketData()
{
    // Datagrams that are not wanted are still taken out of the queue, because readyRead is not
    // emitted again while one is left unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (state == State_notConnected)
            continue;
        // Only the simulator we asked may steer the engine.
        QHostAddress sender = datagram.senderAddress();
        // A socket bound to Any may report an IPv4 sender in its IPv6-mapped form; the tolerant
        // comparison treats ::ffff:a.b.c.d and a.b.c.d as equal.
        bool sameAddress = sender.isEqual(peer, QHostAddress::TolerantConversion);
        if (!sameAddress || datagram.senderPort() != int(remotePort()))
            continue;
        handleDatagram(datagram.data());
    }
}

// The first datagram of the right size after a handshake request is taken as the reply: it fills
// the info label and leads to the subscription. Later ones are car updates. A reply of another
// size leaves the state as it is, so a correct one can still follow before or after the timeout.
void SimConnector::handleDatagram(const QByteArray& data)
{
    if (state == State_handshakeSent) {
        if (data.size() != handshakeSize) {
            label_status->setText(tr("Error"));
            label_info->setText(tr("Invalid response size %1 %2").arg(data.size()).arg(handshakeSize));
            return;
        }
        label_status->setText(tr("Connected"));
        label_info->setText(tr("Car name: ") + nameField(data, 0) + tr("\nDriver name: ") + nameField(data, 100)
                            + tr("\nTrack name: ") + nameField(data, 208) + tr("\nTrack config: ")
                            + nameField(data, 308));
        // A different identifier or version is logged and the subscription goes ahead; the size is
        // what decides whether the reply is accepted.
        if (int32At(data, 200) != 4242)
            qDebug() << Q_FUNC_INFO << "Identifier error" << int32At(data, 200);
        if (int32At(data, 204) != 1)
            qDebug() << Q_FUNC_INFO << "Version error" << int32At(data, 204);
        state = State_subscribed;
        send(Operation_subscribe);
        responseTimer->start();
        return;
    }
    if (data.size() != updateSize) {
        label_status->setText(tr("Error"));
        label_info->setText(tr("Invalid response size %1 %2").arg(data.size()).arg(updateSize));
        return;
    }
    const CarUpdate update = parseUpdate(data);
    if (!update.valid)
        return;
    // Restarted only for a valid update. Datagrams of the wrong size or with unusable values do
    // not count as a sign of life, so a stream of nothing else runs into the timeout after 5 s.
    responseTimer->start();
    if (data.at(0) != 'a')
        qDebug() << Q_FUNC_INFO << "Identifier error";
    if (int32At(data, 4) != updateSize)
        qDebug() << Q_FUNC_INFO << "Unknown data size" << int32At(data, 4);
    // Brings the status back after a timeout or an error as soon as a good update arrives.
    if (label_status->text() != tr("Connected")) {
        label_status->setText(tr("Connected"));
    }
    // From rpm to rad/s: 3000 rpm becomes 314.2.
    double target = update.rpm * 2.0 * M_PI / 60.0;
    // The panel's minimum engine speed is a floor. If it is 104.7 rad/s (1000 rpm) and the
    // simulator idles at 800 rpm (83.8), the target is 104.7, for the absorber and for the
    // throttle correction alike.
    if (panel && panel->spinBox_minEngineSpeed)
        target = std::max(target, panel->spinBox_minEngineSpeed->getValueSI());
    // Without the channel the speed is NaN, which throttlePercent() takes as "no correction".
    const double actual =
        engineSpeedChannel ? engineSpeedChannel->getValue() : std::numeric_limits<double>::quiet_NaN();
    if (theBrakeControllerThread)
        theBrakeControllerThread->externalEngineSpeedTarget.store(float(target));
    setThrottle(throttlePercent(target, actual, spinBox_gain->value(), update.throttle));
    if (gearChannel)
        gearChannel->setData(update.gear, QDateTime::currentMSecsSinceEpoch());
}

void SimConnector::setThrottle(double percent)
{
    const TestModeContext& context = TestModeContext::current();
    if (context.setThrottle)
        context.setThrottle(percent);
}

// Sets the throttle once and leaves the state and the last speed target alone. After a timeout
// while subscribed, the next valid update therefore takes over again without a new connect.
void SimConnector::slot_responseTimeout()
{
    setThrottle(spinBox_throttleOnTimeout->value());
    label_status->setText(tr("Timeout"));
    label_info->setText(tr("Timeout"));
}
