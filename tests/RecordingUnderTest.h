#ifndef RECORDINGUNDERTEST_H
#define RECORDINGUNDERTEST_H

#include "wavesurfer/WaveSurferRecording.h"

#include <QStringList>

// The reader must exist before the recording that refers to it.
struct ReaderHolder
{
    Hdf5FileReader reader;
};

// A recording with its own reader and a log kept as lines.
class RecordingUnderTest : private ReaderHolder, public WaveSurferRecording
{
public:
    using ReaderHolder::reader;

    RecordingUnderTest() : WaveSurferRecording(reader)
    {
        setLogSink([this](const LogLine &line) { logged.append(line.text); });
    }

    // As a text view shows the lines: a line feed inside a line starts another.
    QString toPlainText() const { return logged.join('\n'); }
    QStringList logLines() const
    {
        return logged.isEmpty() ? QStringList() : toPlainText().split('\n');
    }
    void clear() { logged.clear(); }

private:
    QStringList logged;
};

#endif
