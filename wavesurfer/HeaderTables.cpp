#include "wavesurfer/HeaderTables.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
// The entries at the given positions, in order; positions past the end of the
// table are skipped, which leaves the result too short to be accepted.
template <typename Table>
Table entriesAt(const Table &table, const QVector<int> &positions)
{
    Table kept;
    for (int position : positions) {
        if (position < table.size())
            kept.append(table.at(position));
    }
    return kept;
}
}

// Flat headers of recent recordings list every AI channel but store samples
// (and sometimes scaling coefficients) only for the active ones.
void HeaderTables::keepActiveChannels(const QVector<double> &isActive)
{
    QVector<int> active;
    for (int i = 0; i < isActive.size(); ++i) {
        if (isActive.at(i) != 0)
            active.append(i);
    }
    if (isActive.size() != scales.size() || active.size() == isActive.size())
        return;

    names = entriesAt(names, active);
    units = entriesAt(units, active);
    scales = entriesAt(scales, active);
    if (coefficients.size() >= isActive.size())
        coefficients = entriesAt(coefficients, active);
    channelCount = active.size();
}

// Moves the entries of the i-th active channel to position i of every table.
// Positions below i then hold the active channels before it, and those from i
// on are still the analog channels as listed: the i-th active channel must be
// listed at i or after, and not among the active channels before it. Every
// position of each name is looked up once, since a header may list tens of
// thousands of channels; later users read only positions below channelCount.
QString HeaderTables::selectActiveChannels(const QStringList &activeNames)
{
    QHash<QString, QVector<int>> positions;
    for (int p = 0; p < names.size(); ++p)
        positions[names.at(p)].append(p);
    QSet<QString> selected;
    for (int i = 0; i < channelCount; ++i) {
        const QString &name = activeNames.at(i);
        if (selected.contains(name))
            return "Error: active channel listed more than once: " + name;
        selected.insert(name);
        const QVector<int> listed = positions.value(name);
        const auto at = std::lower_bound(listed.cbegin(), listed.cend(), i);
        if (at == listed.cend() && !listed.isEmpty())
            return "Error: active channels are not in the order of the analog channels: " + name;
        if (at == listed.cend())
            return "Error: active channel not found among the analog channels: " + name;
        const int e = *at;
        if (e == i)
            continue;
        const QString problem = shortTable(e + 1);
        if (!problem.isEmpty())
            return problem;
        names[i] = names.at(e);
        units[i] = units.at(e);
        scales[i] = scales.at(e);
        coefficients[i] = coefficients.at(e);
    }
    return QString();
}

QString HeaderTables::shortTable(int count) const
{
    QString table;
    if (names.size() < count)
        table = "channel names";
    else if (units.size() < count)
        table = "channel units";
    else if (scales.size() < count)
        table = "channel scales";
    else if (coefficients.size() < count)
        table = "rows of scaling coefficients";
    else
        return QString();
    return "Error: the header holds fewer " + table + " than channels";
}

QString HeaderTables::unusable(bool digitalConverted) const
{
    if (!(sampleRate > 0) || !qIsFinite(sampleRate))
        return "Error: sample rate is not a positive number: " + QString::number(sampleRate);
    if (channelCount == 0 && !(digitalConverted && !digitalNames.isEmpty()))
        return QString("Error: the header lists no channel to convert");
    // Every value is divided by its channel's scale.
    for (int i = 0; i < channelCount; ++i) {
        const double scale = recordedScales.value(i);
        if (scale == 0 || !qIsFinite(scale)) {
            return "Error: channel " + names.value(i) + " has an unusable scale: "
                    + QString::number(scale, 'g', 10);
        }
    }
    return QString();
}


QString HeaderTables::bounded(const QString &text, const QString &what)
{
    if (text.size() <= MaxTextLength)
        return text;
    if (!cutTexts.contains(what))
        cutTexts.append(what);
    // A character beyond the 16-bit range is kept whole or left out whole.
    return text.left(text.at(MaxTextLength - 1).isHighSurrogate() ? MaxTextLength - 1 : MaxTextLength);
}

QStringList HeaderTables::bounded(QStringList texts, const QString &what)
{
    for (QString &text : texts)
        text = bounded(text, what);
    return texts;
}
