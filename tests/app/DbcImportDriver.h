#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

// A DBC import in the whole program in this process (MainWindowFixture), as
// the CAN inputs page starts it: from the event loop, while the GUI thread's
// turns are timed, and the remote control asked from a thread of its own
// until it serves what the import added.
class DbcImportDriver
{
public:
    // Times every turn of the GUI thread's event loop from now on.
    DbcImportDriver();

    // A DBC of `messages` × 10 signals "M<m> - S<s>" of 6 bits, each with
    // `labels` value labels (4 at the most): large enough that its parse
    // takes a moment.
    static QByteArray dbc(int messages, int labels = 0);
    static bool writeDbc(const QString& path, int messages, int labels = 0);
    // The remote key of the last signal of such a file.
    static QByteArray lastKey(int messages);

    // Imports `path` from the event loop, as the page's action does; true
    // when it was imported. The thread's turns go on meanwhile.
    static bool import(const QString& path, int timeoutMs = 600000);
    // Until a remote client (on a thread of its own, asking every few ms)
    // is served the setup of `key`; false when it was not within the time.
    static bool waitUntilServed(const QByteArray& key, int timeoutMs = 300000);

    // Since the driver was made or the last restart.
    qint64 elapsedMs() const { return clock.elapsed() - since; }
    // The longest turn in that time, the one still under way among them.
    qint64 longestTurnMs() const;
    // The same counted in the GUI thread's own processor time, which a busy
    // machine does not stretch by running other work in between; call from
    // the GUI thread.
    qint64 processorUs() const { return threadProcessorUs() - sinceProcessor; }
    qint64 longestTurnProcessorUs() const;
    void restart();

private:
    static qint64 threadProcessorUs();

    QElapsedTimer clock;
    QTimer ticks;
    qint64 since = 0;
    qint64 lastTick = 0;
    qint64 longest = 0;
    qint64 sinceProcessor = 0;
    qint64 lastTickProcessor = 0;
    qint64 longestProcessor = 0;
};
