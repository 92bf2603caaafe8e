/*
 * Builds what is printed for one recording under --info, either as lines or as a JSON object. Both
 * forms draw on the same facts and the same held log, and LogLines words the log for both. text()
 * leaves the facts out when they were not read, whereas jsonText() returns an object in either
 * case, with ok false.
 */
#include "cli/InfoReport.h"

#include "cli/LogLines.h"
#include "conversion/JsonText.h"
#include "conversion/LogText.h"

#include <QJsonArray>

namespace {

QString number(double value)
{
    // Up to ten significant digits without trailing zeros: 20000 stays "20000" and 0.1 stays
    // "0.1".
    return QString::number(value, 'g', 10);
}

bool factsRead(const FileResult &result)
{
    return result.outcome.facts.ok;
}

// Call it only when the facts were read, since the durations divide by the sample rate.
QStringList factLines(const RecordingFacts &facts)
{
    QStringList lines;
    const QString version = facts.version.isEmpty() ? QString("No WaveSurfer version")
                                                    : "WaveSurfer " + facts.version;
    lines.append(version + ", " + facts.layout + " layout"
                 + (facts.layout == "trial" ? " (WaveSurfer before 0.8)" : ""));
    QString rate = "Sample rate: " + number(facts.sampleRate) + " Hz";
    if (facts.storedSampleRate != facts.sampleRate)
        rate += " (stored as " + number(facts.storedSampleRate) + " Hz)";
    lines.append(rate);
    lines.append(QString("Analog channels: %1").arg(facts.channels.size()));
    for (const RecordingFacts::Channel &channel : facts.channels) {
        lines.append("  " + channel.name + ": " + (channel.unit.isEmpty() ? "no unit" : channel.unit)
                     + ", scale " + number(channel.scale)
                     + (channel.coefficients ? ", scaling coefficients" : ", no scaling coefficients"));
    }
    QString digital = QString("Digital input lines: %1").arg(facts.digitalLines.size());
    if (!facts.digitalLines.isEmpty()) {
        digital += " (" + facts.digitalLines.join(", ") + ")"
                + (facts.digitalIncluded ? ", converted" : ", converted only with --digital");
    }
    lines.append(digital);
    lines.append(QString("Sweeps: %1").arg(facts.sweeps.size()));
    for (const RecordingFacts::Sweep &sweep : facts.sweeps) {
        if (!sweep.readable) {
            lines.append("  " + sweep.name + ": cannot be converted");
            continue;
        }
        // 100000 scans at 20000 Hz are printed as 5.000 s.
        lines.append(QString("  %1: %2 scans, %3 s").arg(sweep.name).arg(sweep.scans)
                     .arg(double(sweep.scans) / facts.sampleRate, 0, 'f', 3));
    }
    lines.append("Document: " + facts.documentSummary);
    return lines;
}

}

QByteArray InfoReport::text(const FileResult &result)
{
    QStringList lines = LogLines::texts(result.log.entries());
    // The facts' names come from the file: they print no lines of their own.
    if (factsRead(result)) {
        for (const QString &line : factLines(result.outcome.facts))
            lines += LogText::escaped(line);
    }
    QByteArray text;
    for (const QString &line : qAsConst(lines))
        text += line.toUtf8() + '\n';
    // The dashes close the block of a file without facts too.
    return text + "------\n";
}

QByteArray InfoReport::jsonText(const FileResult &result)
{
    const RecordingFacts &facts = result.outcome.facts;
    QJsonObject object = facts.toJson();
    QJsonArray sweeps;
    // Values read from a QJsonArray are copies, so the extended sweeps are gathered in a new array
    // that then replaces the old one.
    for (const QJsonValue &value : object.value("sweeps").toArray()) {
        QJsonObject sweep = value.toObject();
        sweep.insert("seconds", sweep.value("scans").toDouble() / facts.sampleRate);
        sweeps.append(sweep);
    }
    object.insert("sweeps", sweeps);
    object.insert("input", result.input);
    // Facts alone are not enough: a file whose outcome is incomplete is not ok either.
    object.insert("ok", factsRead(result) && result.outcome.complete());
    object.insert("log", QJsonArray::fromStringList(LogLines::texts(result.log.entries())));
    object.insert("warnings", QJsonArray::fromStringList(LogLines::warnings(result.log.entries())));
    const QString error = LogLines::firstError(result.log.entries());
    // A default QJsonValue is null, so the key is there even without an error.
    object.insert("error", error.isEmpty() ? QJsonValue() : QJsonValue(error));
    return JsonText::compact(object) + '\n';
}
