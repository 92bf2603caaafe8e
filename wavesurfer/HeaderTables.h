#ifndef HEADERTABLES_H
#define HEADERTABLES_H

#include <QString>
#include <QStringList>
#include <QVector>

// A header's sample rate and channel tables, gathered apart from the
// recording so that a refused header leaves the recording as it was.
// Position i of every table describes one channel; users read positions
// below channelCount only.
struct HeaderTables
{
    // Flat: tables straight in the header group; grouped: in its Acquisition
    // group; trial: WaveSurfer before 0.8, whose sweeps are data sets named
    // trial_NNNN and whose samples have no scaling coefficients.
    enum class Layout { Flat, Grouped, Trial };

    Layout layout = Layout::Flat;
    // Empty for a header that stores none.
    QString version;
    double sampleRate = 0;
    // The rate as stored, before any correction.
    double recordedRate = 0;
    int channelCount = 0;
    QStringList names;
    QStringList units;
    QVector<double> scales;
    // A row per channel, lowest order first.
    QVector<QVector<double>> coefficients;
    bool calibrated = true;
    // The scales as the header stores them: the trial layout folds them into
    // its coefficients and divides by 1.
    QVector<double> recordedScales;
    // The active digital input lines, in header order; bit i of a sweep's
    // digital value is line i.
    QStringList digitalNames;

    // Header texts longer than this are cut to it. WaveSurfer's names, units
    // and versions are a few dozen characters, and a thousand keeps whole
    // any a person would give; but a log line shows them whole (the note of
    // digital lines left out, all in one), so a small file of compressed
    // megabyte names would give lines of megabytes.
    static constexpr int MaxTextLength = 1000;
    // What had a text cut, as the log names it ("channel names").
    QStringList cutTexts;
    // The text, or its first MaxTextLength characters, noting what was cut.
    QString bounded(const QString &text, const QString &what);
    QStringList bounded(QStringList texts, const QString &what);

    // Keeps the channels flagged active (a flat header's IsAIChannelActive).
    void keepActiveChannels(const QVector<double> &isActive);
    // Moves the active channels of a grouped header to the front; a text
    // when they cannot be found as listed.
    QString selectActiveChannels(const QStringList &activeNames);
    // A text when a table holds fewer than count entries.
    QString shortTable(int count) const;
    // A text when the documents would hold no usable time, no data at all
    // (digital lines count as data when they are converted) or a channel
    // whose scale no value can be divided by.
    QString unusable(bool digitalConverted = false) const;
};

#endif
