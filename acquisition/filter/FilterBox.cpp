/*
 * Owns the filter channels in groups, creates them for the connected board and hands them out by
 * group and index. Settings reach them through applyFilterSettings, which compares each channel's
 * cut-off with the one last applied. init needs theHwInfo filled in, and has to run before
 * pointers to channels are taken, because registering a group again deletes its old channels.
 */
#include "FilterBox.h"

#include "DynoSettingValues.h"
#include "FilterBoxChannel.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HwInfo.h"

#include <cmath>
#include <limits>

FilterBox* theRunThreadFilterBox = nullptr;

FilterBox::~FilterBox()
{
    for (auto& group : groups)
        qDeleteAll(group);
    for (auto& group : variableGroups)
        qDeleteAll(group);
    // Cleared only if it points at this bank, so destroying another instance leaves the one in use
    // published.
    if (theRunThreadFilterBox == this)
        theRunThreadFilterBox = nullptr;
}

void FilterBox::init()
{
    // Frequencies and rates get the same count, so one slot index finds both channels of an input.
    registerVariableSamplingChannel(InputDataVariableSamplingChannelId_frequencies, theHwInfo.mcuFreqSlots,
                                    DynoSettingId_freqInputFilter);
    registerVariableSamplingChannel(InputDataVariableSamplingChannelId_frequencyRates, theHwInfo.mcuFreqSlots,
                                    DynoSettingId_freqInputDiffFilter);
    // The rate given here sets the filter's time step: at 500 samples a second each sample stands
    // for 2 ms.
    registerChannel(InputDataChannelId_loadCells, theHwInfo.loadCells, 500, DynoSettingId_loadCellFilter);
    registerChannel(InputDataChannelId_analogInputs, theHwInfo.analogInputs, 500, DynoSettingId_ainFilter);
    registerChannel(InputDataChannelId_hpAnalogInputs, theHwInfo.hpAnalogInputs, 10, DynoSettingId_hpAinFilter);
}

void FilterBox::registerChannel(InputDataChannelId id, int count, int sampleRate, DynoSettingId cutoffSetting)
{
    if (id < 0 || id >= InputDataChannelIdCount)
        return;
    // The list owns its channels through plain pointers; clearing it without this would leak them.
    qDeleteAll(groups[id]);
    groups[id].clear();
    for (int i = 0; i < count; ++i)
        groups[id].append(new FilterBoxChannel(sampleRate, cutoffSetting));
}

void FilterBox::registerVariableSamplingChannel(InputDataVariableSamplingChannelId id, int count,
                                                DynoSettingId cutoffSetting)
{
    if (id < 0 || id >= InputDataVariableSamplingChannelIdCount)
        return;
    qDeleteAll(variableGroups[id]);
    variableGroups[id].clear();
    for (int i = 0; i < count; ++i)
        variableGroups[id].append(new FilterBoxVariableSamplingChannel(cutoffSetting));
}

namespace {

template<class Channel> void applyCutoffs(const QList<Channel*>& group, const DynoSettingValues& values)
{
    for (int i = 0; i < group.size(); ++i) {
        Channel* channel = group.at(i);
        // The position in the group is also the index under which the setting is looked up.
        const double cutoff = values.filterCutoff(channel->cutoffSetting, i);
        // NaN means no usable cut-off, and the channel keeps its present one. An unchanged value
        // is skipped because setting it would restart the settling and blank the output.
        // appliedCutoff starts as NaN, which equals nothing, so the first real cut-off is applied.
        if (std::isnan(cutoff) || cutoff == channel->appliedCutoff)
            continue;
        channel->setFilterCutoffFrequency(cutoff);
        channel->appliedCutoff = cutoff;
    }
}

} // namespace

void FilterBox::applyFilterSettings(const DynoSettingValues& values)
{
    for (const auto& group : variableGroups)
        applyCutoffs(group, values);
    for (const auto& group : groups)
        applyCutoffs(group, values);
}

FilterBoxChannel* FilterBox::channel(InputDataChannelId id, int index) const
{
    // The id is checked before it indexes the array, so the order of these conditions matters.
    if (id < 0 || id >= InputDataChannelIdCount || index < 0 || index >= groups[id].size())
        return nullptr;
    return groups[id].at(index);
}

FilterBoxVariableSamplingChannel* FilterBox::variableChannel(InputDataVariableSamplingChannelId id, int index) const
{
    if (id < 0 || id >= InputDataVariableSamplingChannelIdCount || index < 0 || index >= variableGroups[id].size())
        return nullptr;
    return variableGroups[id].at(index);
}

double FilterBox::loadCellValue(int index) const
{
    // An index without a load cell gives NaN, just as an unsettled filter does, so callers need a
    // single check.
    const FilterBoxChannel* c = channel(InputDataChannelId_loadCells, index);
    return c ? c->value() : std::numeric_limits<double>::quiet_NaN();
}
