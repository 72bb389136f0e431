// A run starts while the capture thread analyses a block: the run thread
// zeroes the knock count, flushes the input and connects the recorder. The
// block in flight was captured before the start: it must not be recorded
// (the next block is skipped, so it would stand alone before a gap) and its
// older knock total must not replace the zero the run starts with.
#include "AudioSource.h"
#include "ChannelId.h"
#include "Channels.h"
#include "HwInfo.h"
#include "PAThread.h"
#include "RunChannel.h"
#include "lib/Units.h"

#include <QTest>

#include <cmath>

namespace {

// Numbered blocks: every sample of block n is n, so a recorded block tells
// which one it was. The level filter settles on any constant input.
class NumberedSource : public AudioSource
{
public:
    bool openRecord(const QString&, const QString&, int, QString*) override { return true; }
    bool openPlayback(const QString&, QString*) override { return true; }
    void closeRecord() override {}
    void closePlayback() override {}
    bool recordOpen() const override { return true; }
    bool playbackOpen() const override { return false; }
    bool read(int16_t* samples, int count, QString*) override
    {
        ++block;
        for (int i = 0; i < count; ++i)
            samples[i] = int16_t(100 * block);
        return true;
    }
    bool write(const int16_t*, int, QString*) override { return true; }
    quint64 recordLatencyUs() override { return 0; }
    QString sourceName(int) override { return QString(); }

    int block = 0;
};

} // namespace

class TestAudioRunStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void runStartDuringABlock_data();
    void runStartDuringABlock();
};

void TestAudioRunStart::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
}

void TestAudioRunStart::runStartDuringABlock_data()
{
    QTest::addColumn<bool>("duringBlock");
    // Between blocks, the flushed block is the only one left out.
    QTest::newRow("between blocks") << false;
    QTest::newRow("while a block is analysed") << true;
}

void TestAudioRunStart::runStartDuringABlock()
{
    QFETCH(bool, duringBlock);
    auto* source = new NumberedSource;
    PAThread thread(0, std::unique_ptr<AudioSource>(source));
    RunChannel* count = theChannels.getChannel(ChannelId_audioKnockCount, 0);
    RunChannel* level = theChannels.getChannel(ChannelId_audioLevel, 0);
    QVERIFY(count && level);

    QList<int> recorded;
    bool recorderConnected = false;
    QObject::connect(&thread, &PAThread::signal_saveBuffer, [&](const AudioBlock& block) {
        if (recorderConnected)
            recorded.append(block.samples[0] / 100);
    });
    // What the run thread does at the start, in its order.
    const auto runStart = [&] {
        count->setDataWithoutFilter(0.0, 1);
        thread.flushNextBuffer();
        recorderConnected = true;
    };

    for (int b = 0; b < 3; ++b)
        thread.slot_checkStream();
    // Writes of the count from the run start on: only blocks captured after
    // it may count.
    int countWrites = -1;
    QObject::connect(count, &RunChannel::signal_newData, &thread, [&] { ++countWrites; }, Qt::DirectConnection);
    const auto start = [&] {
        runStart();
        countWrites = 0;
    };
    QMetaObject::Connection inFlight;
    if (duringBlock) {
        // The block's level is written before its count and its hand-over.
        inFlight = QObject::connect(level, &RunChannel::signal_newData, &thread, [&] {
            QObject::disconnect(inFlight);
            start();
        }, Qt::DirectConnection);
        thread.slot_checkStream();
        QCOMPARE(countWrites, 0);
    } else {
        start();
    }
    thread.slot_checkStream(); // the flushed block
    QCOMPARE(countWrites, 0);
    QCOMPARE(count->getValue(), 0.0);
    for (int b = 0; b < 3; ++b)
        thread.slot_checkStream();
    QCOMPARE(countWrites, 3);

    // Blocks 1..3 came before the run. Between blocks, 4 is flushed; during
    // one, 4 was in flight and 5 is flushed. The recording then runs on
    // without a gap.
    const QList<int> expected = duringBlock ? QList<int>{6, 7, 8} : QList<int>{5, 6, 7};
    QCOMPARE(recorded, expected);
}

QTEST_GUILESS_MAIN(TestAudioRunStart)
#include "tst_audio_run_start.moc"
