#pragma once

#include "LossPlace.h"

#include <array>

// The places the run thread's frequency inputs found for losses of the link
// among words held back (LossPlace::Window, on the link's clock): a frame
// the link lost is lost for every input it carries, so each input's place
// narrows the others' (LossPlace::within), live as in the recalculation.
// The inputs catch up on the same transfers and give their verdicts within
// a few tens of milliseconds of each other; one that finds its loss not
// bridgeable on its own words waits that long for another's place of it
// (`placedElsewhere`). Run thread only; no allocation.
class LossPlaceBoard
{
public:
    // An input's number on the board (-1: the board is full).
    int join();
    // Whether another input than `input` may place its losses.
    bool othersJoined(int input) const;
    void post(int input, const LossPlace::Window& window);
    // Whether another input than `input` placed the loss of `window`.
    bool placedElsewhere(int input, const LossPlace::Window& window) const;
    // `window` narrowed by every other input's place of the same loss.
    void narrow(int input, LossPlace::Window& window) const;
    // At the sync every input starts afresh: places before it are of no
    // loss after it.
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
    int inputs = 0;
};
