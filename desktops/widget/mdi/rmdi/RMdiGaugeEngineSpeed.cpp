/*
 * Fixes the speed gauge to ChannelId_engineSpeed, with targets shown while
 * BrakeControllerChannel_engineSpeed is regulated.
 */
#include "RMdiGaugeEngineSpeed.h"

RMdiGaugeEngineSpeed::RMdiGaugeEngineSpeed(AbstractMdi* desktop)
    : RMdiGauge(desktop)
{
    makeSpeedGauge(ChannelId_engineSpeed);
}

void RMdiGaugeEngineSpeed::refreshTick(qint64 nowMs)
{
    refreshSpeedGauge(nowMs, BrakeControllerChannel_engineSpeed);
}
