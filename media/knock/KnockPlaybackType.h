#pragma once

#include "StoredChoice.h"

// How the knock player plays a recorded channel: the audio as recorded, or
// band-pass filtered around the knock frequency and amplified. The player's
// combo box lists them in this order and the settings store its index.
// Numbers never change meaning.
enum class KnockPlaybackType : int {
    plain = 0,
    filteredAndAmplified = 1
};

template <>
struct StoredChoices<KnockPlaybackType> {
    static constexpr KnockPlaybackType all[] = {KnockPlaybackType::plain, KnockPlaybackType::filteredAndAmplified};
};

// The one conversion from the stored number (the combo box index). A number
// outside the known ones keeps its value, so it compares unequal to every type.
constexpr KnockPlaybackType knockPlaybackTypeFromStored(int stored)
{
    return choiceFromStored<KnockPlaybackType>(stored);
}
