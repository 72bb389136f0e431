/*
 * Fixes the speed gauge to ChannelId_dynoSpeed, with targets shown while
 * BrakeControllerChannel_roadSpeed is regulated.
 */
#include "RMdiGaugeRoadSpeed.h"

RMdiGaugeRoadSpeed::RMdiGaugeRoadSpeed(AbstractMdi* desktop)
    : RMdiGauge(desktop)
{
    makeSpeedGauge(ChannelId_dynoSpeed);
}

void RMdiGaugeRoadSpeed::refreshTick(qint64 nowMs)
{
    refreshSpeedGauge(nowMs, BrakeControllerChannel_roadSpeed);
}
