#ifndef LOGLINE_H
#define LOGLINE_H

#include <QString>

#include <functional>

// One line of a file's log as the reader, the writer and the engine give it:
// how grave it is and what it means travel beside its words, so that nothing
// downstream reads them from the text.
struct LogLine
{
    enum class Severity { Info, Note, Warning, Error };
    // Lines a front end acts on, or completes in its own words.
    enum class Kind {
        Plain,
        // Ends in the digital lines left out; the front end names its switch
        // that would include them.
        DigitalLinesLeftOut,
        // The document could not be created where it was to go: another
        // output folder would mend it.
        OutputUnwritable,
    };

    Severity severity = Severity::Info;
    QString text;
    Kind kind = Kind::Plain;
};

using LogLineSink = std::function<void(const LogLine &line)>;

#endif
