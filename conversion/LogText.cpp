#include "conversion/LogText.h"

#include <QDir>

namespace LogText {

namespace {

// Bidirectional marks, embeddings, overrides and isolates are format
// characters with a direction of their own: they would reorder the text
// around them, a name's or a path's.
bool needsEscape(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph
            || (category == QChar::Other_Format && c.direction() != QChar::DirBN);
}

QString escapeOf(QChar c)
{
    switch (c.unicode()) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c.unicode() < 0x100)
        return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

} // namespace

QString escaped(const QString &line)
{
    const bool endsInLineFeed = line.endsWith(QLatin1Char('\n'));
    const int length = endsInLineFeed ? line.size() - 1 : line.size();
    QString text;
    text.reserve(line.size());
    for (int i = 0; i < length; ++i) {
        const QChar c = line.at(i);
        if (needsEscape(c))
            text += escapeOf(c);
        else
            text += c;
    }
    if (endsInLineFeed)
        text += QLatin1Char('\n');
    return text;
}

QString withNativePath(const QString &line, const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return path.isEmpty() || native == path ? line : QString(line).replace(path, native);
}

} // namespace LogText
