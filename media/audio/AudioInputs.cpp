/*
 * Owns the table of audio controllers and hangs them into the run thread's hooks. audioInit
 * creates and initialises them, connectSources links their buffers to a log writer, audioFlush
 * marks a run's start, finishAudioRecording fetches what is still unread at its stop, and
 * stopAudioCapture ends the threads. The other hooks and the spectrum get the controllers through
 * controller() and skip an input that has none.
 */
#include "AudioInputs.h"

#include "AbstractLogWriter.h"
#include "AudioController.h"
#include "PAThread.h"
#include "RMdiAudioSpectrum.h"
#include "RunThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <atomic>
#include <chrono>

namespace {
// Filled by the run thread and also read from elsewhere, such as the spectrum's block source. The
// release store pairs with the acquire load in controller(), so a reader that sees the pointer
// also sees a fully built controller.
std::atomic<AudioController*> controllers[AudioInputs::inputCount] = {};
// How long a stop waits for the captures' read-out: 43 s of sound behind (the
// server's whole buffer) takes a fraction of a second to read.
constexpr std::chrono::milliseconds readOutLimit{5000};
} // namespace

namespace AudioInputs {

// Null for a number out of range as well as for an input whose controller does not exist, so
// callers need only one test.
AudioController* controller(int input)
{
    return input >= 0 && input < inputCount ? controllers[input].load(std::memory_order_acquire) : nullptr;
}

PAThread* captureThread(int input)
{
    AudioController* c = controller(input);
    return c ? c->paThread() : nullptr;
}

void install()
{
    // The RUN screen's spectrum shows input 0.
    RMdiAudioSpectrum::setBlockSource([](float* out) {
        PAThread* thread = captureThread(0);
        // With false, `out` has not been written and must not be used.
        if (!thread)
            return false;
        thread->copyScaledBlock(out);
        return true;
    });
    // Run thread, once the settings are ready.
    RunThread::hooks.audioInit = [] {
        RunThread* runThread = theRunThread;
        for (int input = 0; input < inputCount; ++input) {
            // A repeated audioInit keeps the existing controllers and only runs their init()
            // again.
            if (!controllers[input].load()) {
                auto* c = new AudioController(input, runThread);
                if (runThread) {
                    QObject::connect(c->paThread(), &PAThread::signal_systemAlarm, runThread,
                                     &RunThread::signal_systemAlarm);
                    // Empties the slot when the run thread's deletion takes the controller with
                    // it, so no one gets a dangling pointer and a later audioInit can fill it
                    // anew.
                    QObject::connect(c, &QObject::destroyed, [input] { controllers[input].store(nullptr); });
                }
                controllers[input].store(c, std::memory_order_release);
            }
        }
        // A separate loop, so every controller is in the table before the first init() runs.
        for (int input = 0; input < inputCount; ++input)
            controllers[input].load()->init();
    };
    RunThread::hooks.audioFlush = [] {
        // Taken once before the loop: a clock reading per input would let the recordings begin at
        // slightly different moments.
        const PAThread::Clock::time_point start = PAThread::Clock::now();
        for (int input = 0; input < inputCount; ++input) {
            if (AudioController* c = controller(input))
                c->flush(start);
        }
    };
    RunThread::hooks.stopAudioCapture = [] {
        for (int input = 0; input < inputCount; ++input) {
            if (AudioController* c = controller(input))
                c->stopPaThread();
        }
    };
    RunThread::hooks.finishAudioRecording = [] {
        const PAThread::Clock::time_point stop = PAThread::Clock::now();
        // One deadline for all inputs, not one each: if the first takes 3 of the 5 seconds, 2 are
        // left for the next, and the stop as a whole stays within the limit.
        const PAThread::Clock::time_point deadline = stop + readOutLimit;
        QStringList unread;
        for (int input = 0; input < inputCount; ++input) {
            AudioController* c = controller(input);
            // An input that is not recorded has nothing to lose at the stop and must not use up
            // the shared time.
            if (!c || !c->recordingEnabled())
                continue;
            const PAThread::ReadOut readOut = c->paThread()->readOutBefore(stop, deadline);
            if (readOut.blocks > 0)
                qDebug().noquote() << QStringLiteral("Audio input %1: %2 blocks the capture had not yet read "
                                                     "were read at the stop")
                                          .arg(input + 1)
                                          .arg(readOut.blocks);
            // Tested before the unread seconds, which count only if the capture has answered. An
            // input adds at most one message, and an empty list means no loss to report.
            if (!readOut.answered)
                unread.append(QCoreApplication::translate("AudioInputs",
                                                          "Audio input %1 did not answer at the stop: the sound "
                                                          "it had not yet read is missing from the end of the "
                                                          "run's recording.")
                                  .arg(input + 1));
            else if (readOut.unreadSeconds > 0.0)
                unread.append(QCoreApplication::translate("AudioInputs",
                                                          "Audio input %1: the last %2 s of the run's sound could "
                                                          "not be read in time and are missing from the end of "
                                                          "its recording.")
                                  .arg(input + 1)
                                  .arg(readOut.unreadSeconds, 0, 'f', 1));
        }
        return unread;
    };
    RunThread::hooks.connectSources.append([](AbstractLogWriter* writer) {
        // Returned so that the caller can cut exactly these connections again when the writer is
        // done.
        QList<QMetaObject::Connection> connections;
        for (int input = 0; input < inputCount; ++input) {
            AudioController* c = controller(input);
            if (!c || !c->recordingEnabled())
                continue;
            // Queued, so the buffers are handled in the writer's thread and the capture does not
            // wait for the writing. Input 0 goes to the slot ending in 1.
            connections.append(QObject::connect(c->paThread(), &PAThread::signal_saveBuffer, writer,
                                                input == 0 ? &AbstractLogWriter::slot_newAudioBuffer_1
                                                           : &AbstractLogWriter::slot_newAudioBuffer_2,
                                                Qt::QueuedConnection));
        }
        return connections;
    });
}

} // namespace AudioInputs
