// Records read again per change of the correction standard, in the program's
// own setting: the runs in the runs table of a project, opened through the
// cache of opened runs, so that each calculation's run statistics reach the
// table, the project's statistics are recomputed a second later and passed
// into every run of the project, as the program does. The 600 s full-rate
// run of the recalculation benchmark (made by it once under the build
// folder) is copied twice; the standard is changed four times, each time
// both runs recalculated as the ANALYZE tab does and the project's
// statistics let settle. A change needs only the ambient records, printed
// beside. Figures only; nothing passes or fails.
// Usage: bench_correction_rereads <run file>
#include "FrameDescriptor.h"
#include "FrameType.h"
#include "LogDescriptor.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RunBenchFixture.h"
#include "RunData.h"
#include "RunListModel.h"
#include "lib/AllocatorTuning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

constexpr int copies = 2;
constexpr int changes = 4;

// The project's statistics follow a run's one second after its row changed.
void letStatisticsSettle()
{
    QTest::qWait(1500);
}

} // namespace

int main(int argc, char** argv)
{
    AllocatorTuning::restartTunedIfNeeded(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString source = RunBenchFixture::runFile(argc, argv, 2, "bench_correction_rereads <run file>");
    if (source.isEmpty())
        return 1;
    RunBenchFixture fixture;
    if (!fixture.start() || !theRunListModel || !theProjectListModel)
        return 1;
    fixture.options.standard = 1;
    theRunListModel->setProjectId(theProjectListModel->dataRawByRowAndId(0, ProjectListFields::id).toInt());

    QList<RunData*> runs;
    quint64 ambientBytes = 0;
    for (int i = 0; i < copies; ++i) {
        const QString file = fixture.copyRun(source, i);
        if (file.isEmpty() || theRunListModel->newRunFromFile(file) < 0)
            return 1;
        RunData* run = theOpenedRunsManager.getRunData(file);
        if (!run || run->loadAll() != 0 || run->calculateAll(false) != 0)
            return 1;
        const FrameDescriptor* ambient = theLogDescriptor.frameDescriptors.at(FrameId_ambient);
        ambientBytes += quint64(run->frames.recordCount(FrameId_ambient)) * quint64(ambient->frameType->recordSize);
        runs.append(run);
    }
    letStatisticsSettle();

    double total = 0;
    for (int change = 1; change <= changes; ++change) {
        fixture.options.standard = fixture.options.standard == 1 ? 2 : 1;
        quint64 before = 0;
        for (const RunData* run : std::as_const(runs))
            before += run->recordBytesRead;
        for (RunData* run : std::as_const(runs))
            run->calculateAll(false);
        letStatisticsSettle();
        quint64 after = 0;
        for (const RunData* run : std::as_const(runs))
            after += run->recordBytesRead;
        const double mib = double(after - before) / 1048576.0;
        total += mib;
        std::printf("correction change %d, %d runs of a project in the runs table: %.2f MiB of records re-read\n",
                    change, copies, mib);
    }
    std::printf("bytes re-read per correction change (project table present): %.2f MiB on average; "
                "the ambient records the change needs: %.2f MiB\n",
                total / changes, double(ambientBytes) / 1048576.0);
    return 0;
}
