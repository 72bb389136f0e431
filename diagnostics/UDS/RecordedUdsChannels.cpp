/*
 * Rebuilds a recorded run's channels in a private model and splits its UDS frames into one series
 * per channel, with the row number as the link: ids are collected in row order, and the parsed
 * times and values are read back by the same row.
 */
#include "RecordedUdsChannels.h"

#include "ChannelSetup.h"
#include "FrameRecords.h"
#include "FrameVectors.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"

RecordedUdsChannels::RecordedUdsChannels(const QString& xml)
    : channels(std::make_unique<UDSChannelModel>(nullptr, true))
{
    channels->loadFromString(xml, true);
}

RecordedUdsChannels::~RecordedUdsChannels() = default;

int RecordedUdsChannels::channelCount() const
{
    return channels->rowCount();
}

QList<RecordedChannelSeries> RecordedUdsChannels::split(const FrameVectors& frames) const
{
    QList<quint16> ids;
    for (int row = 0; row < channels->rowCount(); ++row)
        ids.append(channels->channel(row)->logId());
    QList<QList<double>> times;
    QList<QList<double>> values;
    UDSChannelModel::parseFrames(ids, frames.records<channelFrame_t>(FrameId_udsInputChannel),
                                 frames.count<channelFrame_t>(FrameId_udsInputChannel), &times, &values);
    QList<RecordedChannelSeries> series;
    for (int row = 0; row < channels->rowCount(); ++row) {
        const UDSChannel* channel = channels->channel(row);
        RecordedChannelSeries s;
        s.liveSetup = channel->setup;
        s.vectorKey = channel->generateVectorChannelKey(-1, QString(), static_cast<Quantity>(-1));
        s.sampling = channel->setup->sampling;
        // As live: a channel of another quantity never fed its parameter.
        s.vehicleParam = channel->feedsVehicleParameter() ? channel->udsSetup.vehicleParamId : -1;
        // value() gives an empty list for a row that has no parsed entry, so such a channel still
        // gets a series and the series stay in row order.
        s.times = times.value(row);
        s.values = values.value(row);
        series.append(s);
    }
    return series;
}
