#pragma once

// This process's resident memory as Linux reports it, for the memory test
// and the benchmarks that measure a peak.
namespace ProcessMemory {

// A field of "/proc/self/status" in KiB, named without its colon: "VmRSS"
// (resident now) or "VmHWM" (the peak resident size since the start or the
// last resetPeak). -1 where the file or the field cannot be read.
long statusKiB(const char* field);

// The peak resident size ("VmHWM") starts again from the present one
// (writing 5 to "/proc/self/clear_refs"). False where the kernel does not
// let this process do it: a peak read afterwards is then the process's
// whole-life peak.
bool resetPeak();

} // namespace ProcessMemory
