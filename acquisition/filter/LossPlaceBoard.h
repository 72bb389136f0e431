#pragma once

#include "LossPlace.h"

#include <array>

// The places the run thread's frequency inputs found for losses of the link
// among words held back (LossPlace::Window, on the board's clock since the
// sync): a frame the link lost is lost for every input it carries, so each
// input's place narrows the others' (LossPlace::within), live as in the
// recalculation. The inputs catch up on the same transfers and give their
// verdicts within a few words of each other; one that finds its loss not
// bridgeable on its own waits for those still waiting (`othersWaiting`).
// Run thread only; no allocation.
class LossPlaceBoard
{
public:
    // An input's number on the board (-1: the board is full).
    int join();
    // Input `input` finds its words held back and waits to know (or not).
    void setWaiting(int input, bool waiting);
    // Whether an input other than `input` is waiting.
    bool othersWaiting(int input) const;
    void post(int input, const LossPlace::Window& window);
    // `window` narrowed by every other input's place of the same loss.
    void narrow(int input, LossPlace::Window& window) const;
    // At the sync every input's clock starts again: places before it are
    // of no loss after it.
    void clear();

    static constexpr int inputCapacity = 8;
    // The places kept: several inputs, a few losses in one wait each.
    static constexpr int placeCapacity = 32;

private:
    struct Posted {
        int input = -1;
        LossPlace::Window window;
    };
    std::array<Posted, placeCapacity> posted{};
    int next = 0;
    std::array<bool, inputCapacity> waiting{};
    int inputs = 0;
};
