#include "conversion/LogText.h"

#include <QDir>

namespace LogText {

namespace {

// Of no width: a name holding them looks like another name.
bool isInvisible(QChar c)
{
    const ushort u = c.unicode();
    return u == 0x00AD || (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF;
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

void appendEscaped(QString &text, const QString &part, int length)
{
    for (int i = 0; i < length; ++i) {
        const QChar c = part.at(i);
        if (needsEscape(c))
            text += escapeOf(c);
        else
            text += c;
    }
}

// The length of the UTF-8 character that starts at i, or 0 where none does:
// shortest forms only, no surrogates, nothing beyond U+10FFFF.
int characterLength(const QByteArray &bytes, int i)
{
    const uchar lead = uchar(bytes.at(i));
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = uchar(bytes.at(i + k));
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

// Bidirectional marks, embeddings, overrides and isolates are format
// characters with a direction of their own: they would reorder the text
// around them, a name's or a path's.
bool needsEscape(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph
            || (category == QChar::Other_Format && c.direction() != QChar::DirBN) || isInvisible(c);
}

QString escaped(const QString &line)
{
    const bool endsInLineFeed = line.endsWith(QLatin1Char('\n'));
    QString text;
    text.reserve(line.size());
    appendEscaped(text, line, endsInLineFeed ? line.size() - 1 : line.size());
    if (endsInLineFeed)
        text += QLatin1Char('\n');
    return text;
}

QString escapedBytes(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    int i = 0;
    while (i < bytes.size()) {
        int end = i;
        for (int length = 0; end < bytes.size() && (length = characterLength(bytes, end)) > 0; end += length) {
        }
        const QString part = QString::fromUtf8(bytes.constData() + i, end - i);
        appendEscaped(text, part, part.size());
        if (end < bytes.size())
            text += QStringLiteral("\\x%1").arg(uchar(bytes.at(end)), 2, 16, QLatin1Char('0'));
        i = end + 1;
    }
    return text;
}

QString withNativePath(const QString &line, const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return path.isEmpty() || native == path ? line : QString(line).replace(path, native);
}

QString cut(const QString &line, int most)
{
    if (line.size() <= most)
        return line;
    // A line cut once, by the worker's host, is not cut again.
    const int marked = line.indexOf(QStringLiteral("\u2026 [cut: "), qMax(0, line.size() - 48));
    if (marked >= 0 && marked <= most && line.endsWith(QLatin1String(" more characters]")))
        return line;
    const int kept = most > 0 && line.at(most - 1).isHighSurrogate() ? most - 1 : most;
    return line.left(kept) + QStringLiteral("\u2026 [cut: %1 more characters]").arg(line.size() - kept);
}

} // namespace LogText
