#include "MemoryInfo.h"

#include "PlatformMode.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <optional>

namespace {

// Files of /proc and /sys report no size: read whole rather than up to an
// end they do not know.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString under(const QString& root, const QString& path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

std::optional<quint64> memAvailableBytes(const QString& root)
{
    // "MemAvailable:    1234567 kB".
    const QList<QByteArray> lines = readWhole(under(root, QStringLiteral("proc/meminfo"))).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const quint64 kib = parts.value(0).toULongLong(&ok);
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

// A limit of "max" (v2) or the page-rounded largest number (v1) is none.
std::optional<quint64> limitBytes(const QByteArray& text)
{
    const QByteArray value = text.trimmed();
    bool ok = false;
    const quint64 bytes = value.toULongLong(&ok);
    if (!ok || bytes >= (quint64(1) << 60))
        return std::nullopt;
    return bytes;
}

struct GroupMount
{
    QString mountRoot;  // the folder of the hierarchy mounted there
    QString mountPoint; // where it is mounted
};

// The memory controller's mount: the unified (v2) hierarchy, or the v1
// hierarchy that holds the memory controller.
std::optional<GroupMount> memoryMount(const QString& root, bool v2)
{
    // "36 25 0:32 / /sys/fs/cgroup/memory rw,relatime shared:15 - cgroup cgroup rw,memory"
    const QList<QByteArray> lines = readWhole(under(root, QStringLiteral("proc/self/mountinfo"))).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> fields = line.left(dash).split(' ');
        const QList<QByteArray> tail = line.mid(dash + 3).split(' ');
        if (fields.size() < 5 || tail.isEmpty())
            continue;
        const bool match = v2 ? tail.at(0) == "cgroup2"
                              : tail.at(0) == "cgroup" && tail.size() >= 3 && tail.at(2).split(',').contains("memory");
        if (match)
            return GroupMount{QString::fromUtf8(fields.at(3)), QString::fromUtf8(fields.at(4))};
    }
    return std::nullopt;
}

// The process's group in the hierarchy: "0::/path" (v2), "4:memory:/path" (v1).
std::optional<QString> groupPath(const QString& root, bool v2)
{
    const QList<QByteArray> lines = readWhole(under(root, QStringLiteral("proc/self/cgroup"))).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const bool match = v2 ? parts.at(0) == "0" && parts.at(1).isEmpty() : parts.at(1).split(',').contains("memory");
        if (match)
            return QString::fromUtf8(line.mid(parts.at(0).size() + parts.at(1).size() + 2));
    }
    return std::nullopt;
}

// The page cache a group's usage counts that the kernel gives back on demand
// (clean file pages, active or not): memory a load can still have. The run
// file just written sits there; counted as used, it refused loads that fit.
quint64 reclaimableBytes(const QByteArray& stat, bool v2)
{
    quint64 file = 0;
    quint64 busy = 0;
    // v1 counts the group and its children under "total_": its usage does too.
    const QByteArray prefix = v2 ? QByteArray() : QByteArrayLiteral("total_");
    for (const QByteArray& line : stat.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const quint64 value = parts.at(1).toULongLong(&ok);
        if (!ok)
            continue;
        const QByteArray& key = parts.at(0);
        if (key == prefix + "active_file" || key == prefix + "inactive_file")
            file += value;
        else if (key == prefix + (v2 ? "file_dirty" : "dirty") || key == prefix + (v2 ? "file_writeback" : "writeback"))
            busy += value;
    }
    return file > busy ? file - busy : 0;
}

// What the limits of the process's group and of every group above it leave.
std::optional<quint64> groupAvailableBytes(const QString& root, bool v2)
{
    const std::optional<GroupMount> mount = memoryMount(root, v2);
    const std::optional<QString> path = groupPath(root, v2);
    if (!mount || !path)
        return std::nullopt;
    QString relative = *path;
    if (mount->mountRoot != QLatin1String("/") && relative.startsWith(mount->mountRoot))
        relative = relative.mid(mount->mountRoot.size());
    const QString top = under(root, mount->mountPoint);
    QString folder = QDir::cleanPath(top + QLatin1Char('/') + relative);
    // In a container the group's path is often the host's while the mount
    // shows the container's own group at its top.
    if (!QFileInfo(folder).isDir())
        folder = top;
    const QString limitName = v2 ? QStringLiteral("memory.max") : QStringLiteral("memory.limit_in_bytes");
    const QString usageName = v2 ? QStringLiteral("memory.current") : QStringLiteral("memory.usage_in_bytes");
    std::optional<quint64> tightest;
    for (QDir dir(folder);;) {
        const std::optional<quint64> limit = limitBytes(readWhole(dir.filePath(limitName)));
        bool ok = false;
        quint64 usage = readWhole(dir.filePath(usageName)).trimmed().toULongLong(&ok);
        if (limit && ok) {
            const quint64 reclaimable = reclaimableBytes(readWhole(dir.filePath(QStringLiteral("memory.stat"))), v2);
            usage = usage > reclaimable ? usage - reclaimable : 0;
            const quint64 left = *limit > usage ? *limit - usage : 0;
            tightest = tightest ? std::min(*tightest, left) : left;
        }
        if (QDir::cleanPath(dir.absolutePath()) == top || !dir.cdUp()
            || !dir.absolutePath().startsWith(top))
            break;
    }
    return tightest;
}

} // namespace

namespace MemoryInfo {

quint64 availableMiBUnder(const QString& root)
{
    const std::optional<quint64> system = memAvailableBytes(root);
    if (!system)
        return 0;
    quint64 bytes = *system;
    for (const bool v2 : {true, false}) {
        if (const std::optional<quint64> group = groupAvailableBytes(root, v2))
            bytes = std::min(bytes, *group);
    }
    return bytes / 1048576;
}

quint64 availableMiB()
{
    bool overridden = false;
    const quint64 forced = PlatformMode::testSwitch("ZEMBO_MEMORY_AVAILABLE_MIB").toULongLong(&overridden);
    if (overridden)
        return forced;
    // The running kernel's own figures, never a fixture of the system root.
    return availableMiBUnder(QStringLiteral("/"));
}

} // namespace MemoryInfo
