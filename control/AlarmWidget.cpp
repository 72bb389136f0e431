/*
 * Collects alarms from channels and from the run thread in two maps with deadlines, and shows them
 * in a blinking label. A report adds or renews an entry and starts the blink timer; each tick
 * first drops expired entries, then switches the colour and rewrites the texts. Once both maps are
 * empty the timer is stopped, so a running timer is itself the mark that something is listed.
 */
#include "AlarmWidget.h"

#include "AlarmSoundPlayer.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "lib/Tools.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// The widget that channels made later are connected to. The QPointer turns null when that widget
// is destroyed, so the connector never reaches a dead one.
QPointer<AlarmWidget>& connectedWidget()
{
    static QPointer<AlarmWidget> widget;
    return widget;
}

// Read again at each red blink, so a changed option acts without a restart; a missing key counts
// as off.
bool soundOptionChecked()
{
    const QString key = theSettings.keyPrefix + QStringLiteral("checkBox_settings_alarmSound");
    return theSettings.value(key, 0).toInt() == Qt::Checked;
}

} // namespace

AlarmWidget::AlarmWidget(QWidget* parent)
    : QLabel(parent)
{
    qRegisterMetaType<SystemAlarmType>("SystemAlarmType");
    qRegisterMetaType<AlarmType>("AlarmType");
    setFrameShape(QFrame::Box);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setText(tr("No alarms"));
    // 200 px where the bar has the room; on a small screen it gives way down
    // to "No alarms" (an alarm's name stays in its tool tip), so the fields
    // after it, the clock among them, keep their places.
    setMaximumWidth(fullWidth);
    setMinimumWidth(std::min(fullWidth, fontMetrics().horizontalAdvance(text()) + 2 * frameWidth() + 8));

    blinkTimer = new QTimer(this);
    blinkTimer->setInterval(blinkIntervalMs);
    connect(blinkTimer, &QTimer::timeout, this, &AlarmWidget::slot_blinkTimer);
    player = new AlarmSoundPlayer(this);

    // Every live channel reports its alarms here: those made from now on
    // through the connector, those that exist already right away.
    connectedWidget() = this;
    RunChannel::setAlarmConnector([](RunChannel* channel) {
        if (AlarmWidget* widget = connectedWidget())
            connect(channel, &RunChannel::signal_alarm, widget, &AlarmWidget::slot_alarm, Qt::UniqueConnection);
    });
    // A channel met both here and through the connector is still connected once, thanks to
    // Qt::UniqueConnection.
    for (const QList<RunChannel*>* list : std::as_const(theChannels.channelLists)) {
        if (!list)
            continue;
        for (RunChannel* channel : *list) {
            if (channel)
                connect(channel, &RunChannel::signal_alarm, this, &AlarmWidget::slot_alarm, Qt::UniqueConnection);
        }
    }
    connectRunThread();
}

QSize AlarmWidget::sizeHint() const
{
    return {fullWidth, QLabel::sizeHint().height()};
}

AlarmWidget::~AlarmWidget()
{
    // If a newer widget has taken over the pointer, its connector must stay in place.
    if (connectedWidget() == this)
        RunChannel::setAlarmConnector(nullptr);
    // The lambdas use the map, which is destroyed before the QObject base would drop these
    // connections.
    for (const ChannelAlarm& alarm : std::as_const(channelAlarms))
        disconnect(alarm.destroyedConnection);
}

void AlarmWidget::connectRunThread()
{
    if (!theRunThread)
        return;
    // Without this a repeated call for the same thread would deliver each system alarm twice.
    disconnect(runThreadConnection);
    runThreadConnection =
        connect(theRunThread, &RunThread::signal_systemAlarm, this, &AlarmWidget::slot_systemAlarm);
}

bool AlarmWidget::isAlarmActive() const
{
    return blinkTimer->isActive();
}

QString AlarmWidget::systemAlarmDescription(int type)
{
    switch (type) {
    case SystemAlarmType_none:
        return QString();
    case SystemAlarmType_freqSignalFault:
        return tr("Freq signal fault");
    case SystemAlarmType_loadCellClipping:
        return tr("Load cell signal clipping");
    case SystemAlarmType_audioInputClipping:
        return tr("Audio input clipping. Reduce input level in system volume control");
    default:
        return tr("Unknown system alarm");
    }
}

void AlarmWidget::setSoundPlayer(AlarmSoundPlayer* newPlayer)
{
    // Passing the current player again must not delete it. Null is accepted and leaves the field
    // silent.
    if (newPlayer == player)
        return;
    delete player;
    player = newPlayer;
    if (player)
        player->setParent(this);
}

// Needs a signal as its caller: on a direct call sender() is null and nothing is listed.
void AlarmWidget::slot_alarm(AlarmType type)
{
    if (auto* channel = qobject_cast<RunChannel*>(sender()))
        channelAlarm(channel, type);
}

void AlarmWidget::channelAlarm(RunChannel* channel, AlarmType type)
{
    if (!channel)
        return;
    // Each report moves the deadline: one at 10000 ms holds the entry until 12000, another at
    // 11500 until 13500.
    const qint64 deadline = RunChannel::wallClock() + channelAlarmHoldMs;
    auto it = channelAlarms.find(channel);
    if (it == channelAlarms.end()) {
        ChannelAlarm alarm;
        // A channel that goes away leaves the list at once; only its address
        // is used from then on, never the channel.
        alarm.destroyedConnection = connect(channel, &QObject::destroyed, this, [this, channel] {
            channelAlarms.remove(channel);
            checkRemainingAlarms();
        });
        it = channelAlarms.insert(channel, alarm);
    }
    it->type = type;
    it->deadline = deadline;
    startBlinking();
}

void AlarmWidget::slot_systemAlarm(int type)
{
    // A type already listed is overwritten, so a repeat only extends its time.
    systemAlarms.insert(type, RunChannel::wallClock() + systemAlarmHoldMs);
    startBlinking();
}

void AlarmWidget::startBlinking()
{
    if (blinkTimer->isActive()) {
        // Already blinking: a new alarm shows now, not with the next blink.
        updateTexts();
        return;
    }
    blinkTimer->start();
    // The field shows the alarm now, not a blink period later.
    slot_blinkTimer();
}

// The keys can be dereferenced here because the destroyed connection removes an entry together
// with its channel.
void AlarmWidget::checkTimeouts()
{
    const qint64 now = RunChannel::wallClock();
    for (auto it = channelAlarms.begin(); it != channelAlarms.end();) {
        if (now < it->deadline) {
            ++it;
            continue;
        }
        // Still in alarm by the channel's own account: keep it another hold time.
        if (it.key()->alarmState().alarmActive) {
            it->deadline = now + channelAlarmHoldMs;
            ++it;
            continue;
        }
        // A channel listed again later makes a new connection, so the old one must go with its
        // entry.
        disconnect(it->destroyedConnection);
        it = channelAlarms.erase(it);
    }
    for (auto it = systemAlarms.begin(); it != systemAlarms.end();) {
        if (now >= it.value())
            it = systemAlarms.erase(it);
        else
            ++it;
    }
    checkRemainingAlarms();
}

void AlarmWidget::checkRemainingAlarms()
{
    if (!channelAlarms.isEmpty() || !systemAlarms.isEmpty())
        return;
    if (!blinkTimer->isActive())
        return;
    blinkTimer->stop();
    setAutoFillBackground(false);
    setPalette(QPalette());
    setText(tr("No alarms"));
    setToolTip(QString());
}

QStringList AlarmWidget::alarmTexts() const
{
    QStringList texts;
    for (auto it = systemAlarms.cbegin(); it != systemAlarms.cend(); ++it)
        texts.append(systemAlarmDescription(it.key()));
    // Channels come in key order, which is by address and not by time of report.
    for (auto it = channelAlarms.cbegin(); it != channelAlarms.cend(); ++it) {
        const ChannelSetup* setup = it.key()->setup;
        texts.append(setup ? setup->getName() : QString());
    }
    return texts;
}

void AlarmWidget::updateTexts()
{
    const QStringList texts = alarmTexts();
    setToolTip(texts.join(QLatin1Char('\n')));
    // A channel's name thus wins over a system alarm, and is not necessarily the latest report.
    const QString last = texts.isEmpty() ? QString() : texts.constLast();
    const int room = contentsRect().width() - 2 * margin() - 4;
    setText(fontMetrics().elidedText(last, Qt::ElideRight, std::max(room, 0)));
}

void AlarmWidget::slot_blinkTimer()
{
    // This may empty the lists and stop the timer; the idle look is then set and must not be
    // painted over.
    checkTimeouts();
    if (!blinkTimer->isActive())
        return;
    // The phase changes every 250 ms, so the sound starts again every 500 ms.
    if (blinkPhaseOn) {
        Tools::setBackgroundColorWithPalette(this, QColor(255, 50, 50));
        if (player && soundOptionChecked())
            player->play();
    } else {
        setAutoFillBackground(false);
        setPalette(QPalette());
    }
    blinkPhaseOn = !blinkPhaseOn;
    updateTexts();
}
