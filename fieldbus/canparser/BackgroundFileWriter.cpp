/*
 * Keeps at most one waiting job under the mutex; the writer's thread takes it out and runs it
 * unlocked, so the owner can submit or collect outcomes during a slow write.
 */
#include "BackgroundFileWriter.h"

// The thread starts right here; it is declared last in the class so that run() finds the other
// members already made.
BackgroundFileWriter::BackgroundFileWriter(Write writeFile, std::function<void()> writeDone)
    : write(std::move(writeFile))
    , done(std::move(writeDone))
    , thread([this] { run(); })
{
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

void BackgroundFileWriter::submit(std::function<QByteArray()> text, quint64 changes)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Assigning drops a job still waiting, whose `changes` then get no outcome.
        waiting = [this, text = std::move(text), changes] {
            Outcome outcome;
            outcome.changes = changes;
            outcome.written = write(text(), &outcome.error);
            std::lock_guard<std::mutex> lock(mutex);
            outcomes.append(outcome);
        };
    }
    wake.notify_all();
}

void BackgroundFileWriter::waitIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !waiting && !writing; });
}

QList<BackgroundFileWriter::Outcome> BackgroundFileWriter::takeOutcomes()
{
    std::lock_guard<std::mutex> lock(mutex);
    QList<Outcome> taken;
    taken.swap(outcomes);
    return taken;
}

void BackgroundFileWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return waiting || ending; });
        // A text given before the end is still written: it may be the only
        // copy of an edit.
        if (!waiting)
            return;
        std::function<void()> job = std::move(waiting);
        // A moved-from function may still test as set, which would leave waitIdle waiting.
        waiting = nullptr;
        // Set before unlocking and cleared after `done`, so waitIdle sees no gap while a job is
        // under way.
        writing = true;
        lock.unlock();
        job();
        if (done)
            done();
        lock.lock();
        writing = false;
        idle.notify_all();
    }
}
