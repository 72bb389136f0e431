/*
 * Counts nested guards per thread; lines are about peers while any guard lives.
 */
#include "PeerLogLines.h"

namespace {
thread_local int t_peerDepth = 0;
} // namespace

PeerLogLines::PeerLogLines()
{
    ++t_peerDepth;
}

PeerLogLines::~PeerLogLines()
{
    --t_peerDepth;
}

bool PeerLogLines::active()
{
    return t_peerDepth > 0;
}
