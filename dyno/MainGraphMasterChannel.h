#pragma once

#include "StoredChoice.h"

// The x channel of the analysis graphs: engine speed, road speed or time. Its
// number is stored: the index of the ANALYZE tab's "comboBox_analyze_masterChannel"
// (kept in the settings), "masterChannelId" of a run file's "/previewData"
// and the "masterChannel" attribute of a result table in a desktop file.
// Numbers never change meaning.
enum class MainGraphMasterChannel : int {
    engineSpeed = 0,
    roadSpeed = 1,
    time = 2
};

template <>
struct StoredChoices<MainGraphMasterChannel> {
    static constexpr MainGraphMasterChannel all[] = {
        MainGraphMasterChannel::engineSpeed, MainGraphMasterChannel::roadSpeed, MainGraphMasterChannel::time};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every channel.
constexpr MainGraphMasterChannel mainGraphMasterChannelFromStored(int stored)
{
    return choiceFromStored<MainGraphMasterChannel>(stored);
}
