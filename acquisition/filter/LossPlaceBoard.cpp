/*
 * Keeps the latest loss windows of the joined inputs in one ring, the oldest overwritten first,
 * where an input looks for others' windows of its own loss.
 */
#include "LossPlaceBoard.h"

int LossPlaceBoard::join()
{
    return inputs < inputCapacity ? inputs++ : -1;
}

bool LossPlaceBoard::othersJoined(int input) const
{
    return input >= 0 && inputs > 1;
}

void LossPlaceBoard::post(int input, const LossPlace::Window& window)
{
    // -1 marks an empty slot, so an input without a number posts nothing.
    if (input < 0)
        return;
    posted[next] = {input, window};
    next = (next + 1) % placeCapacity;
}

bool LossPlaceBoard::placedElsewhere(int input, const LossPlace::Window& window) const
{
    for (const Posted& other : posted) {
        if (other.input >= 0 && other.input != input && LossPlace::sameLoss(window, other.window))
            return true;
    }
    return false;
}

void LossPlaceBoard::narrow(int input, LossPlace::Window& window) const
{
    for (const Posted& other : posted) {
        if (other.input >= 0 && other.input != input)
            LossPlace::within(window, other.window);
    }
}

void LossPlaceBoard::clear()
{
    // `inputs` stays as it is, so numbers given by `join` remain valid.
    posted.fill(Posted{});
    next = 0;
}
