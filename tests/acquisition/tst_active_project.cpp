// The active project as other threads read it: while the GUI switches between
// projects, a reader gets all the fields of one of them, never a mix.
#include "ActiveProjectSnapshot.h"

#include <QTest>

#include <atomic>
#include <thread>

class TestActiveProject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aReaderNeverSeesTwoProjectsAtOnce();
};

namespace {

// Every field of project k carries k, so a mix shows as fields that disagree.
ActiveProjectValues project(int k)
{
    ActiveProjectValues values;
    values.active = true;
    values.projectId = k;
    values.mass = 1000.0 * k;
    values.driveWheels = k;
    values.drivetrainInertia = 1.5 * k;
    values.engineInertia = 0.25 * k;
    values.lossFromLoadFactor = 0.01 * k;
    values.wheelDiameter = 0.5 * k;
    return values;
}

bool whole(const ActiveProjectValues& v)
{
    if (!v.active)
        return v.projectId == -1 && v.mass == 0 && v.driveWheels == 0 && v.drivetrainInertia == 0
               && v.engineInertia == 0 && v.lossFromLoadFactor == 0 && v.wheelDiameter == 0;
    const ActiveProjectValues want = project(v.projectId);
    return v.mass == want.mass && v.driveWheels == want.driveWheels && v.drivetrainInertia == want.drivetrainInertia
           && v.engineInertia == want.engineInertia && v.lossFromLoadFactor == want.lossFromLoadFactor
           && v.wheelDiameter == want.wheelDiameter;
}

} // namespace

void TestActiveProject::aReaderNeverSeesTwoProjectsAtOnce()
{
    QVERIFY(whole(*theActiveProjectSnapshot.current()));
    const uint64_t before = theActiveProjectSnapshot.generation();

    // The operator switches between two projects and, now and then, to none,
    // until the reader has read many times while the switches went on and has
    // seen each of the three.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    int mixed = 0;
    std::atomic<int> seen[3] = {};
    std::thread reader([&] {
        while (!done.load()) {
            const std::shared_ptr<const ActiveProjectValues> v = theActiveProjectSnapshot.current();
            if (!whole(*v))
                ++mixed;
            ++seen[v->active ? v->projectId : 0];
            ++reads;
        }
    });
    // The reader starts under the writer: wait for its first read.
    while (reads.load() == 0)
        std::this_thread::yield();
    const auto readEnough = [&] {
        return reads.load() >= 200000 && seen[0].load() > 0 && seen[1].load() > 0 && seen[2].load() > 0;
    };
    for (int i = 0; !readEnough(); ++i) {
        if (i % 7 == 6)
            theActiveProjectSnapshot.clear();
        else
            theActiveProjectSnapshot.publish(project(1 + i % 2));
    }
    done.store(true);
    reader.join();
    QCOMPARE(mixed, 0);
    QVERIFY(theActiveProjectSnapshot.generation() > before);
}

QTEST_GUILESS_MAIN(TestActiveProject)
#include "tst_active_project.moc"
