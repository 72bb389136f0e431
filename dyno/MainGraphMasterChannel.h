#pragma once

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

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every channel.
constexpr MainGraphMasterChannel mainGraphMasterChannelFromStored(int stored)
{
    return static_cast<MainGraphMasterChannel>(stored);
}

constexpr int storedNumber(MainGraphMasterChannel channel)
{
    return static_cast<int>(channel);
}
