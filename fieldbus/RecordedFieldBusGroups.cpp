/*
 * Loads a group model from the run's setup text once, then turns the recorded frames into one flat
 * list of series, ordered by the model's groups and the channels within them.
 */
#include "RecordedFieldBusGroups.h"

#include "ChannelSetup.h"
#include "FieldBusGroupModel.h"
#include "FrameVectors.h"
#include "RunChannel.h"

RecordedFieldBusGroups::RecordedFieldBusGroups(std::unique_ptr<FieldBusGroupModel> groups, FrameId records,
                                               const QString& xml)
    : groups(std::move(groups))
    , records(records)
{
    // The parameter of the same name has been moved from by now, so only `this->groups` holds the
    // model.
    this->groups->loadFromString(xml);
}

// Defined here because the header only declares FieldBusGroupModel, and the unique_ptr needs the
// whole type to delete it.
RecordedFieldBusGroups::~RecordedFieldBusGroups() = default;

int RecordedFieldBusGroups::channelCount() const
{
    return groups->channelCount();
}

QList<RecordedChannelSeries> RecordedFieldBusGroups::split(const FrameVectors& frames) const
{
    const qsizetype n = frames.count<channelFrame_t>(records);
    const channelFrame_t* first = frames.records<channelFrame_t>(records);
    const QList<channelFrame_t> list = n > 0 ? QList<channelFrame_t>(first, first + n) : QList<channelFrame_t>();
    QList<QList<QList<double>>> times;
    QList<QList<QList<double>>> values;
    groups->sortFrames(&list, &times, &values);
    QList<RecordedChannelSeries> series;
    for (int g = 0; g < groups->groupCount(); ++g) {
        for (int c = 0; c < groups->channelCountOf(g); ++c) {
            const RunChannel* channel = groups->channelOf(g, c);
            RecordedChannelSeries s;
            s.liveSetup = channel->setup;
            s.vectorKey = channel->generateVectorChannelKey(-1, QString(), static_cast<Quantity>(-1));
            s.sampling = channel->setup->sampling;
            // Indexed by group, then channel: sortFrames must have made an entry for each channel
            // the model counts.
            s.times = times[g][c];
            s.values = values[g][c];
            series.append(s);
        }
    }
    return series;
}
