#pragma once

#include "SerialCommDir.h"
#include "SerialInputDeviceSetup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QDomElement;
class SerialInputChannel;
class SerialLine;

// One serial instrument: sends its init commands, then asks its channels for
// their numbers in turn, one command in flight, each value stamped with the
// moment its command had been completely written. GUI thread only.
class SerialInputDevice : public QObject
{
    Q_OBJECT
public:
    // Channels one device can tell apart in recordings (8-bit number).
    static constexpr int maxChannels = 256;
    // A channel whose command got no answer at all is asked again after this
    // long, doubled for each silence in a row up to `silentRetryMaxMs`: each
    // silent exchange holds the line for the late reply's time, which the
    // instrument's answering channels would otherwise lose once per round.
    static constexpr int silentRetryMs = 1000;
    static constexpr int silentRetryMaxMs = 8000;
    static constexpr int quietTailsToTrust = 20;

    SerialInputDevice();
    ~SerialInputDevice() override;

    void resetSocket();
    void executeNextCommand();
    QString portSettingsDescription() const;

    // Refused (false) beyond maxChannels.
    bool addChannel(SerialInputChannel* channel);
    void removeChannel(int index);
    const QList<SerialInputChannel*>& channelList() const { return channels; }

    void parseDomElement(const QDomElement* element, QList<QString>& usedNames);
    void writeSetupToDomElement(QDomElement* element) const;

    int currentChannelIndex() const { return currentIndex; }
    // Why its port is not open, for the operator; empty while it is.
    QString portAway() const;
    qint64 valueTimestamp() const;

    SerialInputDeviceSetup def;
    bool deviceEditPause = false;
    bool channelEditPause = false;

Q_SIGNALS:
    void signal_newDataToLog(SerialCommDir direction, const QByteArray& data, qint64 operationTime = 0);
    void signal_newData(double data, uint8_t channelId, qint64 timestamp);
    void signal_portAwayChanged();

public Q_SLOTS:
    // A fresh port with the settings as they are, then the init commands.
    void slot_deviceInit();
    // A command sent by hand (test or custom command): at once when the line
    // is free, else right after the reply being awaited, never into its wait.
    void writeCommand(const QString& command, float responseWaitTimeSI);

private:
    // The init commands again, on the port as it is (also after it reopened).
    void queueInitCommands();
    bool sendNow(const QString& command, float waitSeconds);
    // Every channel NaN (those not NaN yet), for the recorder too.
    void invalidateChannels();
    void readDataReceived(const QByteArray& reply);
    // Whether a whole text line is taken only once the line stayed quiet (or
    // brought only its copies) a wait after it: from a start until that held
    // `quietTailsToTrust` times in a row, and for good once the instrument
    // has said anything beside its replies.
    bool watchesTextTails() const;
    // The instrument said more than one reply to a command: from now on a
    // reply whose tail stayed quiet is followed by a wait for its repeat.
    void noteExtraReplies();
    void slot_tailChecked(bool replyWhole);
    // Decodes `reply` for the channel in flight (NaN when it has no number)
    // and lets the line go on; false when it had no number.
    bool takeChannelReply(const QByteArray& reply);

    // The next channel in turn that is not held back for its silence; -1
    // when all are (`heldTimer` then runs to the first one's time).
    int nextChannelToAsk();
    void noteAnswer(SerialInputChannel* channel, bool silent);

    QList<SerialInputChannel*> channels;
    struct Silence {
        int inARow = 0;
        qint64 askAgainAtMs = 0;
    };
    QHash<const SerialInputChannel*, Silence> silences;
    QElapsedTimer clock;
    QTimer heldTimer;
    QStringList initQueue;
    int currentIndex = -1;
    SerialLine* line = nullptr;
    int lastWaitMs = 0;
    // What the reply in flight answers.
    enum class InFlight { nothing, init, channel, manual } inFlight = InFlight::nothing;
    // A channel's reply held while the line is watched for its rest.
    QByteArray heldReply;
    bool extraRepliesSeen = false;
    int quietTextTails = 0;
    QString pendingCommand;
    float pendingWait = 0.0f;
    bool pendingManual = false;
};
