#pragma once

#include "AMdiGraph.h"
#include "AMdiUserGraphItem.h"

// The user graph of the analysis desktops: any analysis channel on each of
// the four value axes over the bottom axis's channel, one curve per loaded
// run and axis, every axis scaled to the data of the visible runs. The
// branding picture is drawn behind it only when the settings ask for it.
class AMdiUserGraph : public AMdiGraph<AMdiUserGraphItem>
{
    Q_OBJECT
public:
    explicit AMdiUserGraph(AbstractMdi* desktop);

    QStringList listChannelKeys() override;
    void parseDomElementChild(const QDomElement* setup) override;
    void writeToDomElementChild(QDomElement* setup) override;
    void updateRanges() override;

public Q_SLOTS:
    void slot_brandingChanged(const EnhancedPixmap& pixmap) override;

protected:
    AMdiGraphItem* appendItem(RunData* run) override;
    QList<std::pair<PlotAxis, int>> foundColorAxes() const override;
    void addAxisMenuEntries(MyMenu* menu, PlotAxis nearest, MenuEntries* entries) override;
    QStringList axisSyncNames() const override;
};
