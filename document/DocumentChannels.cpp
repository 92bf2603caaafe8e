/*
 * Puts a recording's columns in a single order, analog channels and then converted digital lines,
 * so that an index into names, units or columnTitle means the same channel.
 */
#include "document/DocumentChannels.h"

#include "wavesurfer/WaveSurferRecording.h"

namespace DocumentChannels {

int count(const WaveSurferRecording &recording)
{
    return recording.channelCount() + recording.convertedLineCount();
}

QStringList names(const WaveSurferRecording &recording)
{
    // mid takes what there is when a list is shorter than its count, so nothing here fails on
    // missing names.
    return recording.channelNames().mid(0, recording.channelCount())
            + recording.digitalLineNames().mid(0, recording.convertedLineCount());
}

// Digital lines have no unit: an empty text, which the format keeps apart from a null one.
QStringList units(const WaveSurferRecording &recording)
{
    QStringList units = recording.channelUnits().mid(0, recording.channelCount());
    for (int i = 0; i < recording.convertedLineCount(); ++i)
        units.append(QLatin1String(""));
    return units;
}

QString columnTitle(const WaveSurferRecording &recording, int channel)
{
    const int analog = recording.channelCount();
    if (channel >= analog)
        return recording.digitalLineNames().at(channel - analog);
    return recording.channelNames().at(channel) + " (" + recording.channelUnits().at(channel) + ")";
}

} // namespace DocumentChannels
