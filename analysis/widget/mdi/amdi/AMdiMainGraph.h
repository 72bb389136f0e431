#pragma once

#include "AMdiGraph.h"
#include "AMdiMainGraphItem.h"
#include "ChannelId.h"

// The analysis key of the registry's channel of that id, without instance suffix.
QString getBasicChannelKey(ChannelId id);

// The main graph of the analysis desktops: power and torque of every loaded
// run over engine speed, road speed or time, with peak labels, markers and two
// free outer axes. Power and torque axes start at zero and can share ticks or
// scale; the branding picture is always drawn behind it.
class AMdiMainGraph : public AMdiGraph<AMdiMainGraphItem>
{
    Q_OBJECT
public:
    explicit AMdiMainGraph(AbstractMdi* desktop);

    QStringList listChannelKeys() override;
    void parseDomElementChild(const QDomElement* setup) override;
    void writeToDomElementChild(QDomElement* setup) override;
    void updateRanges() override;

    bool showPeakLabels = false;

public Q_SLOTS:
    void slot_brandingChanged(const EnhancedPixmap& pixmap) override;
    // Moves the shown peak labels apart (PeakLabelLayout) for the plot's
    // size and ranges of this drawing; run by every layout of the plot.
    void slot_layOutPeakLabels();

protected:
    AMdiGraphItem* appendItem(RunData* run) override;
    void bindFixedAxes() override;
    QList<std::pair<PlotAxis, int>> foundColorAxes() const override;
    void addAxisMenuEntries(MyMenu* menu, PlotAxis nearest, MenuEntries* entries) override;
    QStringList axisSyncNames() const override;
    bool innerTicksFollowSync() const override { return true; }
};
