#pragma once

#include "AudioSource.h"
#include "BiQuad.h"
#include "FrameRecords.h"
#include "KnockLevelFilter.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class PointVectorEditor;
class QTimer;

// The capture thread of one audio input: owns the input's record and playback
// streams, reads 2048-sample blocks back to back, plays them back live (plain
// or band-pass filtered and amplified), runs the knock detector and writes its
// live channels, and hands every processed block on by value.
//
// Settings reach it from other threads through `setSetup` and the atomic
// flags; the thread takes one consistent copy at the start of each block.
class PAThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int blockSamples = AudioBlock::sampleCount;
    static constexpr int ringBlocks = 256;
    static constexpr int sampleRate = 48000;
    // 5 ms after a counted knock are not tested again.
    static constexpr int knockHoldOff = 240;
    static constexpr float clipLimit = 0.95f;
    // Record latency that stops live playback, and below which it resumes.
    static constexpr quint64 latencySkipOnUs = 300001;
    static constexpr quint64 latencySkipOffUs = 100000;
    // How close to the length of the capture's buffer at the server the
    // latency comes when that buffer is full (see noteBufferFull).
    static constexpr quint64 fullBufferMarginUs = 3000000;

    enum PlaybackMode { PlaybackOff = 0, PlaybackDirect = 1, PlaybackFiltered = 2 };

    struct Setup {
        int playbackMode = PlaybackOff;
        double gain = 1.0;
        float bandpassFrequency = 6000.0f;
        float bandpassQ = 2.3f;
        double levelCutoff = 4000.0;
        // The engine-noise characteristic (any-thread lookups), and whether it has no points.
        PointVectorEditor* engineNoise = nullptr;
        bool engineNoiseEmpty = true;
    };

    // `source` null: the platform's source for this input.
    explicit PAThread(int input, std::unique_ptr<AudioSource> source = nullptr);
    ~PAThread() override;

    const int inputIndex;

    // Any thread. A new band-pass or level-filter set-up applies from the next block.
    void setSetup(const Setup& setup);
    // Restarts both filters at the next block (live processing switched on).
    void resetFilters();
    using Clock = std::chrono::steady_clock;
    // The run starts at `start`: the block being analysed is neither recorded
    // nor counted, nor is the next one read, nor any after it that was
    // captured before `start` (a capture behind then still has them at the
    // server), and the knock count reads 0 from now. Any thread.
    void flushNextBuffer(Clock::time_point start = Clock::now());
    void setMuted(bool muted) { muteFlag.store(muted); }
    bool muted() const { return muteFlag.load(); }
    // The running knock count starts again from 0.
    void resetKnockCount();
    bool latencySkipping() const { return latencySkip.load(); }

    // The newest block scaled to -1..1 (2048 floats), copied under the block mutex.
    void copyScaledBlock(float* out) const;

    // The playback block of the last processed block (filtered mode), for tests.
    const int16_t* filteredPlaybackBlock() const { return filtered.data(); }
    AudioSource* audioSource() const { return source.get(); }

    // The running knock count of this input.
    double knockCount() const { return knockTotal; }

    // What a run's stop got of the sound the capture had not read yet.
    struct ReadOut {
        // The audio thread took the request before the deadline.
        bool answered = false;
        int blocks = 0;
        // Of the time before the stop, what the server still held unread
        // when the read-out ended (deadline or read error).
        double unreadSeconds = 0.0;
    };
    // A run stops at `stop`. A capture that fell behind has the run's last
    // seconds still waiting at the sound server: the audio thread reads the
    // blocks captured before `stop`, processes them and hands them on
    // (`signal_saveBuffer`) as every block is, and this returns once it has;
    // at `deadline` it returns unanswered, and the audio thread reads no
    // further. Any thread but the audio thread.
    ReadOut readOutBefore(Clock::time_point stop, Clock::time_point deadline);

public Q_SLOTS:
    void slot_startReading();
    void slot_stopReading();
    void slot_checkStream();

Q_SIGNALS:
    // One processed block, as a copy: the ring slot is reused 256 blocks later.
    void signal_saveBuffer(const AudioBlock& block);
    void signal_systemAlarm(int type);

private:
    struct ReadOutRequest;
    void readOut(ReadOutRequest& request);
    int16_t* nextRingSlot();
    void takeSetup();
    void noteBufferFull(quint64 latencyUs);
    void noteLoss();
    Clock::time_point noteBlockRead(Clock::time_point askedAt, Clock::time_point readAt, quint64 latencyUs);
    bool capturedBeforeStart(Clock::time_point capturedFrom, Clock::duration* inRun);
    void processBlock(const int16_t* samples);

    std::unique_ptr<AudioSource> source;
    QTimer* checkTimer = nullptr;
    std::vector<int16_t> ring;
    int ringIndex = 0;
    std::vector<int16_t> filtered;
    AudioBlock outgoing;

    mutable QMutex blockMutex;
    std::vector<float> scaled;

    QMutex setupMutex;
    Setup pending;
    bool setupChanged = true;
    bool filterResetPending = false;

    // The audio thread's own copy.
    Setup current;
    float appliedFrequency = -1.0f;
    float appliedQ = -1.0f;
    double appliedCutoff = -1.0;
    BiQuad bandpass;
    KnockLevelFilter levelFilter;
    double knockTotal = 0.0;
    // Behind by the whole buffer at the server (told once per stretch). Read
    // by a run start too.
    std::atomic<bool> bufferFull{false};

    // Orders a block's knock count and hand-over against a run start: the
    // run thread zeroes the count and connects the recorder right after
    // `flushNextBuffer`, so a block analysed before it must not land after it.
    QMutex handOverMutex;
    // A run start: its first block still to be left out, then those left
    // out while they were captured before the start.
    enum class StartCut { None, FirstBlock, BeforeStart };
    std::atomic<StartCut> startCut{StartCut::None};
    std::atomic<bool> latencySkip{false};
    std::atomic<bool> muteFlag{false};
    std::atomic<bool> knockCountReset{false};
    // Since the last run start: when it flushed the input, the blocks handed
    // on since, and the stretches in which the server dropped samples or the
    // record stream was reopened (under the hand-over mutex).
    Clock::time_point flushedAt{};
    int handedOnSinceFlush = 0;
    // Of the blocks left out at the start, the time that lies in the run.
    Clock::duration leftOutOfRun{};
    int lostSinceFlush = 0;

    // When the record stream's blocks were captured (the audio thread's
    // own): the record stream is continuous, so block n of it ended at
    // `streamOrigin` + (n + 1) blocks; the origin is known from the stream's
    // opening, and from a read that waited for its block, which then ended
    // as the read returned (block `originBlock`, the last such).
    Clock::time_point streamOrigin{};
    bool streamOriginKnown = false;
    qint64 streamBlocks = 0;
    qint64 originBlock = 0;
};
