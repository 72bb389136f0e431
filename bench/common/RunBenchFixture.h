#pragma once

#include "RunDataTestSupport.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class SettingsFixture;

namespace RunFileTest {
class Database;
}

// What the benchmarks over a recorded run share: the program's state before
// a run file is loaded (the board's settings on the simulated link, the
// project and run tables on a database of their own, the test's analysis
// options, no memory limit), a private folder for the copies of the run file,
// and every run closed at the end, before that folder goes.
class RunBenchFixture
{
public:
    // The run file named first on the command line; empty (and `usage`
    // printed) when it is missing or fewer than `arguments` were given.
    static QString runFile(int argc, char** argv, int arguments, const char* usage);

    // After the application object exists.
    RunBenchFixture();
    ~RunBenchFixture();
    RunBenchFixture(const RunBenchFixture&) = delete;
    RunBenchFixture& operator=(const RunBenchFixture&) = delete;

    // False (and said why) when the board's settings did not get ready.
    bool start();
    // A file of the private folder.
    QString filePath(const QString& name) const;
    // A copy of `source` in the private folder as "run<index>.h5"; empty
    // when it could not be copied.
    QString copyRun(const QString& source, int index) const;

    RunDataTest::Options options;

private:
    std::unique_ptr<SettingsFixture> settings;
    QTemporaryDir dir;
    std::unique_ptr<RunFileTest::Database> database;
};
