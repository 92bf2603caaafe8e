#ifndef SWEEPSTART_H
#define SWEEPSTART_H

#include "conversion/PreviewEnvelope.h"

#include <QString>

// When a sweep of envelope began, in words: "started 12.345 s after the run
// began", with the clock's date and time before it when the recording holds
// the clock at the run's start. Empty for a sweep without a time.
QString sweepStartText(const PreviewEnvelope &envelope, int sweep);

#endif
