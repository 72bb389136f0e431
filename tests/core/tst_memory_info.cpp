// The memory a process may still take: the kernel's MemAvailable, or what a
// control group's limit leaves when that is tighter, read from fixture
// trees laid out as /proc and /sys show them (v2 unified, v1 memory
// controller, a container whose group path is the host's, a parent group
// tighter than the process's own, page cache the kernel gives back).
#include "lib/MemoryInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The group files count in bytes, while the expected results are in MiB.
constexpr quint64 MiB = 1048576;

// Writes one fixture file below root, making the folders of its path first. It returns false when
// a folder or the file cannot be made or the write falls short. The file closes as the function
// returns, so its text is on disk before the code under test reads it.
bool put(const QString& root, const QString& path, const QByteArray& text)
{
    const QString full = root + QLatin1Char('/') + path;
    if (!QDir().mkpath(QFileInfo(full).path()))
        return false;
    QFile file(full);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The kernel's file counts in kB, hence the factor 1024: 370 MiB becomes 378880 kB. MemFree stays
// at 100000 kB, about 97 MiB, so reading the wrong line would give a visibly different result.
QByteArray meminfo(quint64 availableMiB)
{
    return "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    "
        + QByteArray::number(availableMiB * 1024) + " kB\nBuffers:           1000 kB\n";
}

using Files = QList<QPair<QString, QByteArray>>;

} // namespace

// Each row describes a small file tree and the MiB expected from it; the last slot covers a tree
// with nothing in it.
class TestMemoryInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void available_data();
    void available();
    void unreadableMeminfo();
};

// The expected value is the smaller of MemAvailable and the room left in the tightest group, where
// room is the limit minus the usage, plus the page cache that can be given back. Rows without a
// memory.stat file add no page cache.
void TestMemoryInfo::available_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<quint64>("expected");
    // In a mountinfo line the fourth field is the root within the mounted file system and the
    // fifth the mount point; the type follows the dash.
    const QByteArray v2Mount = "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    // In v1 each controller here has its own mount, told apart by the last option. The cpu line is
    // there so that the memory mount has to be picked out.
    const QByteArray v1Mount = "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                               "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

    // With neither mountinfo nor cgroup present, MemAvailable alone decides.
    QTest::newRow("no group, MemAvailable") << Files{{"proc/meminfo", meminfo(370)}} << quint64(370);
    // The word "max" stands for no limit and must not be read as a number.
    QTest::newRow("v2 without a limit")
        << Files{{"proc/meminfo", meminfo(370)}, {"proc/self/mountinfo", v2Mount}, {"proc/self/cgroup", "0::/app\n"},
                 {"sys/fs/cgroup/app/memory.max", "max\n"}, {"sys/fs/cgroup/app/memory.current", "1000\n"}}
        << quint64(370);
    // 512 - 200 = 312 MiB are left in the group, less than the 2000 available.
    QTest::newRow("v2 limit tighter")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v2Mount},
                 {"proc/self/cgroup", "0::/app\n"},
                 {"sys/fs/cgroup/app/memory.max", QByteArray::number(512 * MiB) + "\n"},
                 {"sys/fs/cgroup/app/memory.current", QByteArray::number(200 * MiB) + "\n"}}
        << quint64(312);
    // The group would allow 312 MiB, but the machine has only 100.
    QTest::newRow("v2 limit looser")
        << Files{{"proc/meminfo", meminfo(100)},
                 {"proc/self/mountinfo", v2Mount},
                 {"proc/self/cgroup", "0::/app\n"},
                 {"sys/fs/cgroup/app/memory.max", QByteArray::number(512 * MiB) + "\n"},
                 {"sys/fs/cgroup/app/memory.current", QByteArray::number(200 * MiB) + "\n"}}
        << quint64(100);
    // The group itself has no limit, so the answer comes from its parent: 300 - 250 = 50 MiB.
    // Looking only at the process's own group would give 2000.
    QTest::newRow("v2 parent tighter than the group")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v2Mount},
                 {"proc/self/cgroup", "0::/user/app\n"},
                 {"sys/fs/cgroup/user/memory.max", QByteArray::number(300 * MiB) + "\n"},
                 {"sys/fs/cgroup/user/memory.current", QByteArray::number(250 * MiB) + "\n"},
                 {"sys/fs/cgroup/user/app/memory.max", "max\n"},
                 {"sys/fs/cgroup/user/app/memory.current", QByteArray::number(240 * MiB) + "\n"}}
        << quint64(50);
    // Usage can stand above the limit. The values are unsigned, so 100 - 120 has to end at 0 and
    // not wrap to a huge number.
    QTest::newRow("v2 over its limit")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v2Mount},
                 {"proc/self/cgroup", "0::/app\n"},
                 {"sys/fs/cgroup/app/memory.max", QByteArray::number(100 * MiB) + "\n"},
                 {"sys/fs/cgroup/app/memory.current", QByteArray::number(120 * MiB) + "\n"}}
        << quint64(0);
    // The run file just written is page cache the group's usage counts; the
    // kernel gives its clean pages back on demand, dirty ones not yet.
    QTest::newRow("v2 page cache is not used memory")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v2Mount},
                 {"proc/self/cgroup", "0::/app\n"},
                 {"sys/fs/cgroup/app/memory.max", QByteArray::number(500 * MiB) + "\n"},
                 {"sys/fs/cgroup/app/memory.current", QByteArray::number(480 * MiB) + "\n"},
                 {"sys/fs/cgroup/app/memory.stat",
                  "anon " + QByteArray::number(180 * MiB) + "\nfile " + QByteArray::number(300 * MiB)
                      + "\nactive_anon 1\nactive_file " + QByteArray::number(100 * MiB) + "\ninactive_file "
                      + QByteArray::number(200 * MiB) + "\nfile_dirty " + QByteArray::number(20 * MiB)
                      + "\nfile_writeback 0\n"}}
        << quint64(300);
    // The usage includes child groups, so the total_ entries are the ones that fit it; the small
    // plain values would change almost nothing. 500 - 480 leaves 20 MiB. The file pages are 100 +
    // 200 = 300, of which 15 dirty and 5 in writeback cannot be dropped yet, leaving 280. Together
    // that is 300.
    QTest::newRow("v1 page cache of the group and its children")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v1Mount},
                 {"proc/self/cgroup", "4:memory:/dyno\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.limit_in_bytes", QByteArray::number(500 * MiB) + "\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.usage_in_bytes", QByteArray::number(480 * MiB) + "\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.stat",
                  "cache 5\nactive_file 7\ninactive_file 9\ndirty 0\ntotal_active_file " + QByteArray::number(100 * MiB)
                      + "\ntotal_inactive_file " + QByteArray::number(200 * MiB) + "\ntotal_dirty "
                      + QByteArray::number(15 * MiB) + "\ntotal_writeback " + QByteArray::number(5 * MiB) + "\n"}}
        << quint64(300);
    // The cgroup file lists several hierarchies, and only the memory line gives the right path.
    // 1024 - 654 = 370 MiB.
    QTest::newRow("v1 limit tighter")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v1Mount},
                 {"proc/self/cgroup", "5:cpu:/\n4:memory:/dyno\n0::/\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.limit_in_bytes", QByteArray::number(1024 * MiB) + "\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.usage_in_bytes", QByteArray::number(654 * MiB) + "\n"}}
        << quint64(370);
    // v1 has no word for "no limit" but shows this number, the largest signed 64-bit value rounded
    // down to a 4096-byte page. The room it leaves is far above MemAvailable, which therefore
    // decides.
    QTest::newRow("v1 unlimited")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v1Mount},
                 {"proc/self/cgroup", "4:memory:/dyno\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.limit_in_bytes", "9223372036854771712\n"},
                 {"sys/fs/cgroup/memory/dyno/memory.usage_in_bytes", "1000\n"}}
        << quint64(2000);
    // The path in the cgroup file does not exist below the mount, so the limit has to be found at
    // the mount point itself: 700 - 300 = 400 MiB.
    QTest::newRow("v1 container: the host's path, the container's group at the mount")
        << Files{{"proc/meminfo", meminfo(2000)},
                 {"proc/self/mountinfo", v1Mount},
                 {"proc/self/cgroup", "4:memory:/docker/0123abcd\n"},
                 {"sys/fs/cgroup/memory/memory.limit_in_bytes", QByteArray::number(700 * MiB) + "\n"},
                 {"sys/fs/cgroup/memory/memory.usage_in_bytes", QByteArray::number(300 * MiB) + "\n"}}
        << quint64(400);
}

void TestMemoryInfo::available()
{
    // QFETCH is a macro, and the comma inside QPair<QString, QByteArray> would split its
    // arguments; the alias Files avoids that.
    QFETCH(Files, files);
    QFETCH(quint64, expected);
    // A fresh folder stands in for / in each row and is removed when the slot ends, so no file of
    // one row reaches the next and the machine's own memory and groups play no part.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const auto& file : files)
        QVERIFY(put(root.path(), file.first, file.second));
    QCOMPARE(MemoryInfo::availableMiBUnder(root.path()), expected);
}

// An empty tree has no meminfo, and the answer is then 0. The row over its limit expects the same
// number, so a caller cannot tell the two cases apart by the value.
void TestMemoryInfo::unreadableMeminfo()
{
    QTemporaryDir root;
    QCOMPARE(MemoryInfo::availableMiBUnder(root.path()), quint64(0));
}

QTEST_GUILESS_MAIN(TestMemoryInfo)
#include "tst_memory_info.moc"
