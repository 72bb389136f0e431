#pragma once

// Worker pools whose threads serve only their own jobs run below the thread
// that hands the jobs out, so a long recalculation or draw never takes a core
// from the link and run threads. Linux keeps the nice value per thread: a
// thread is lowered once, at its first job, and stays so.
namespace ThreadPriority {

// Raises the calling thread's nice value by `increment` (to at most the
// lowest priority) the first time it is called on that thread; later calls
// on the same thread do nothing.
void lowerThisThreadOnce(int increment);

} // namespace ThreadPriority
