#include "LossPlaceBoard.h"

int LossPlaceBoard::join()
{
    return inputs < inputCapacity ? inputs++ : -1;
}

void LossPlaceBoard::setWaiting(int input, bool isWaiting)
{
    if (input >= 0 && input < inputs)
        waiting[input] = isWaiting;
}

bool LossPlaceBoard::othersWaiting(int input) const
{
    for (int i = 0; i < inputs; ++i) {
        if (i != input && waiting[i])
            return true;
    }
    return false;
}

void LossPlaceBoard::post(int input, const LossPlace::Window& window)
{
    if (input < 0)
        return;
    posted[next] = {input, window};
    next = (next + 1) % placeCapacity;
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
    posted.fill(Posted{});
    next = 0;
}
