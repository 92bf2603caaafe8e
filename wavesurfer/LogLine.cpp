/*
 * Builds a log line from its kind, the names it concerns and a detail. LogLine::fact takes the
 * text from words() and the severity from severityOf(), then stores kind and detail beside them.
 * Both helpers depend on their arguments alone, so a new kind needs a case in words() and, unless
 * it is an error, one in severityOf().
 */
#include "wavesurfer/LogLine.h"

namespace {

QString words(LogLine::Kind kind, const LogLine::Subject &subject, const QString &detail)
{
    using Kind = LogLine::Kind;
    const QString notWaveSurfer = QStringLiteral("Not a WaveSurfer file. Must be in HDF5 (*.h5) format: ");
    // Without a default, a compiler's switch warning can name a kind that has no words yet.
    switch (kind) {
    // These two kinds get no words here: they leave the switch and reach the empty string at the
    // end.
    case Kind::Plain:
    case Kind::DigitalLinesLeftOut:
        break;
    case Kind::OutputUnwritable:
        return "Error: Could not create a new file named: " + subject.output;
    case Kind::Reading:
        return "Reading file: " + subject.name;
    case Kind::Written:
        return "Wrote " + subject.output + ": " + detail;
    case Kind::WrittenReplacing:
        return "Wrote " + subject.output + ": " + detail + " (replaced an older document)";
    case Kind::Succeeded:
        return QStringLiteral("Successfully converted file to new Stelvar file");
    case Kind::SucceededNwb:
        return QStringLiteral("Successfully converted file to new NWB file");
    case Kind::WritePermissionHint:
        // This text carries its own line break, which the other texts do not.
        return QStringLiteral("Make sure that you have write permission for the export directory.\n");
    case Kind::OutputIsInput:
        return "Error: the output path leads to the input file itself: " + subject.output;
    case Kind::DocumentIncomplete:
        return "Error: could not write the whole document, it was removed: " + subject.output;
    case Kind::NotWaveSurferPath:
        return notWaveSurfer + subject.path;
    case Kind::NotWaveSurfer:
        return notWaveSurfer + subject.name;
    case Kind::DamagedHdf5:
        return "The HDF5 file is damaged or incomplete and cannot be read: " + subject.name;
    case Kind::DocumentMissing:
        return "Error: the conversion worker reported a document that is not there: " + subject.output;
    case Kind::NotConfined:
        return "Error: the worker could not be confined: " + detail;
    case Kind::NoProcess:
        return QStringLiteral("Error: the conversion could not start: no process for it");
    case Kind::TooSlow:
        // The detail is the bare number, as the unit follows it: "30" reads "limit of 30 s".
        return "Error: the conversion took longer than its limit of " + detail + " s and was stopped: " + subject.name;
    case Kind::BrokeProtocol:
        // The detail must be a verb phrase that continues the sentence, and the file's name ends
        // it.
        return "Error: the conversion worker " + detail + ": " + subject.name;
    case Kind::DocumentRefused:
        return "Error: the conversion worker " + detail + ", it was removed: " + subject.output;
    case Kind::NwbUnavailable:
        return "Error: NWB files cannot be written on this system yet: " + subject.output;
    }
    return QString();
}

LogLine::Severity severityOf(LogLine::Kind kind)
{
    using Kind = LogLine::Kind;
    switch (kind) {
    case Kind::Reading:
    case Kind::Written:
    case Kind::WrittenReplacing:
    case Kind::Succeeded:
    case Kind::SucceededNwb:
    case Kind::WritePermissionHint:
    // The same refusal is worded by path and by name; only NotWaveSurfer, which falls to the
    // default, counts as an error.
    case Kind::NotWaveSurferPath:
        return LogLine::Severity::Info;
    case Kind::DigitalLinesLeftOut:
        return LogLine::Severity::Note;
    // A kind not listed above is an error, and so is Plain when it comes through fact(), although
    // the field's own default is Info.
    default:
        return LogLine::Severity::Error;
    }
}

} // namespace

LogLine LogLine::fact(Kind kind, const Subject &subject, const QString &detail)
{
    LogLine line;
    line.severity = severityOf(kind);
    line.text = words(kind, subject, detail);
    line.kind = kind;
    line.detail = detail;
    return line;
}
