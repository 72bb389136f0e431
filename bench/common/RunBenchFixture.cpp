/*
 * Prepares and takes down the process-wide state a run benchmark needs. The constructor must come
 * before start(), which waits for the settings and only then creates the database and installs the
 * options.
 */
#include "RunBenchFixture.h"

#include "OpenedRunsManager.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"

#include <QFile>

#include <cstdio>

QString RunBenchFixture::runFile(int argc, char** argv, int arguments, const char* usage)
{
    if (argc < arguments || !QFile::exists(QString::fromLocal8Bit(argv[1]))) {
        std::printf("usage: %s\n", usage);
        return QString();
    }
    return QString::fromLocal8Bit(argv[1]);
}

RunBenchFixture::RunBenchFixture()
{
    RunFileTest::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
}

RunBenchFixture::~RunBenchFixture()
{
    // Runs are closed first, while the options, database and folder they may use still exist; the
    // members are destroyed only after this body.
    theOpenedRunsManager.closeAllRuns();
    RunAnalysisOptions::install(nullptr);
}

bool RunBenchFixture::start()
{
    if (!settings->start()) {
        std::printf("the board's settings did not get ready\n");
        return false;
    }
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1000000");
    return true;
}

QString RunBenchFixture::filePath(const QString& name) const
{
    return dir.filePath(name);
}

QString RunBenchFixture::copyRun(const QString& source, int index) const
{
    const QString copy = dir.filePath(QStringLiteral("run%1.h5").arg(index));
    // QFile::copy does not overwrite, so using an index twice returns an empty string.
    return QFile::copy(source, copy) ? copy : QString();
}
