#pragma once

#include <QString>
#include <QtGlobal>

// Memory the system can still hand out to this process, in MiB: the
// kernel's estimate ("MemAvailable" of /proc/meminfo), or, when the process
// runs in a control group whose memory limit is tighter, what that limit
// leaves (cgroup v2: "memory.max" less "memory.current"; v1:
// "memory.limit_in_bytes" less "memory.usage_in_bytes"), for the process's
// own group and every group above it. Loading and recalculating runs check
// it before they allocate, and the status bar shows it.
namespace MemoryInfo {

// ZEMBO_MEMORY_AVAILABLE_MIB, when set to a number, replaces the reading (tests).
// 0 when /proc/meminfo cannot be read.
quint64 availableMiB();

// The same read below `root` (the system's "/" for availableMiB): its
// "proc/meminfo", "proc/self/cgroup", "proc/self/mountinfo" and the control
// groups' folders at the mount points mountinfo names.
quint64 availableMiBUnder(const QString& root);

} // namespace MemoryInfo
