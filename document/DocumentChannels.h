#ifndef DOCUMENTCHANNELS_H
#define DOCUMENTCHANNELS_H

#include <QString>
#include <QStringList>

class WaveSurferRecording;

// The channels a recording's documents hold: its analog channels, then the
// digital lines converted. Column titles carry the unit; lines have none.
namespace DocumentChannels {

int count(const WaveSurferRecording &recording);
QStringList names(const WaveSurferRecording &recording);
QStringList units(const WaveSurferRecording &recording);
QString columnTitle(const WaveSurferRecording &recording, int channel);

} // namespace DocumentChannels

#endif
