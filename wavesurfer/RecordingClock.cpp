/*
 * Collects the run's start clock and a timestamp per sweep, turning what is missing, unreadable or
 * not finite into an absent value. The start is taken whole or not at all, while each sweep is
 * judged alone.
 */
#include "wavesurfer/RecordingClock.h"

#include "wavesurfer/FailureWatch.h"
#include "wavesurfer/Hdf5FileReader.h"

#include <cmath>
#include <limits>

namespace {
const int clockFields = 6;
}

RecordingClock RecordingClock::read(Hdf5FileReader &reader, const QStringList &sweepNames)
{
    RecordingClock clock;
    if (reader.exists("header/ClockAtRunStart")) {
        const QVector<double> fields = reader.readDoubleVector("header/ClockAtRunStart");
        // Five fields, or six with one NaN, leave runStart empty.
        bool finite = fields.size() == clockFields;
        for (double field : fields)
            finite = finite && std::isfinite(field);
        if (finite)
            clock.runStart = fields;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const QString &sweep : sweepNames) {
        const QString name = sweep + QStringLiteral("/timestamp");
        // A read that fails gives 0, which is a time: it is none.
        const FailureWatch watch(reader);
        const double time = reader.exists(name) ? reader.readDouble(name) : none;
        // NaN is appended too, so that positions keep matching sweepNames.
        clock.sweepTimes.append(std::isfinite(time) && !watch.failed() ? time : none);
    }
    return clock;
}
