#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Writes one file in a thread of its own, text after text in the order they
// were given: the text of tens of thousands of CAN inputs and its write held
// the window for seconds. A text given while another waits replaces it (it
// holds everything the waiting one did), so an older text never lands over
// a newer one. Each write's outcome is kept for the owner's thread, which
// `done` (called in the writer's thread) tells to look.
class BackgroundFileWriter
{
public:
    using Write = std::function<bool(const QByteArray& utf8, QString* error)>;
    struct Outcome {
        quint64 changes = 0; // what the owner counted when it gave the text
        bool written = false;
        QString error;
    };

    BackgroundFileWriter(Write write, std::function<void()> done);
    // Writes what was given, then ends.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // `text` is made in the writer's thread, from copies it holds.
    void submit(std::function<QByteArray()> text, quint64 changes);
    // Returns once nothing waits or is being written (any thread but the
    // writer's): whoever writes the file itself next cannot be overtaken.
    void waitIdle();
    // The outcomes since the last call, oldest first.
    QList<Outcome> takeOutcomes();

private:
    void run();

    const Write write;
    const std::function<void()> done;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::function<void()> waiting;
    bool writing = false;
    bool ending = false;
    QList<Outcome> outcomes;
    std::thread thread;
};
