#ifndef LOGLINE_H
#define LOGLINE_H

#include <QString>

#include <functional>

// One line of a file's log as the reader, the writer and the engine give it:
// how grave it is and what it means travel beside its words, so that nothing
// downstream reads them from the text.
//
// The lines that name the file or its document, or frame its block, are
// facts: a process that parses a recording sends only their kind (and for a
// document its summary), and the front end words them with the names it
// knows, so that no recording can have a line say it is another file's.
struct LogLine
{
    enum class Severity { Info, Note, Warning, Error };
    enum class Kind {
        Plain,
        // Ends in the digital lines left out; the front end names its switch
        // that would include them.
        DigitalLinesLeftOut,
        // "Error: Could not create a new file named: OUTPUT": another output
        // folder would mend it.
        OutputUnwritable,
        // The facts below are worded by words().
        Reading,
        Written,
        WrittenReplacing,
        Succeeded,
        SucceededNwb,
        WritePermissionHint,
        OutputIsInput,
        DocumentIncomplete,
        // The file is no HDF5 file: said of its path, then of its name.
        NotWaveSurferPath,
        NotWaveSurfer,
        DamagedHdf5,
        DocumentMissing,
        NotConfined,
        NoProcess,
        TooSlow,
        // A worker sent what no worker may: detail says what.
        BrokeProtocol,
        // A document unlike its own header: detail says how.
        DocumentRefused,
        // The system cannot write an NWB file through a descriptor.
        NwbUnavailable,
    };
    static const int kindCount = int(Kind::NwbUnavailable) + 1;

    // What a fact names: the recording, as the log names it and by its
    // path, and the document.
    struct Subject
    {
        QString name;
        QString path;
        QString output;
    };

    Severity severity = Severity::Info;
    QString text;
    Kind kind = Kind::Plain;
    // Of a fact: what the file itself tells (a document's summary, a
    // problem's reason); empty for most.
    QString detail;

    static bool isFact(Kind kind) { return kind > Kind::DigitalLinesLeftOut; }
    // A fact's line in its words, its severity its own.
    static LogLine fact(Kind kind, const Subject &subject, const QString &detail = QString());
};

using LogLineSink = std::function<void(const LogLine &line)>;

#endif
