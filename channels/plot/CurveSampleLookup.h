#pragma once

#include <qcustomplot.h>

// A curve whose data container holds only what its pixels can show, with the
// full samples kept elsewhere: what must land on a true sample (a marker at
// a run time) asks the curve rather than its container.
class CurveSampleLookup
{
public:
    virtual ~CurveSampleLookup() = default;

    // The sample a marker at run time `time` sits on: the last one whose
    // parameter t is below `time`, the first when there is none; false when
    // the curve has no samples.
    virtual bool sampleBeforeTime(double time, QCPCurveData* sample) const = 0;
};
